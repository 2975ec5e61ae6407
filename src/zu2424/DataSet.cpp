/*
 * Carries out file operations by joining a volume, which moves the data, with a handle, which
 * holds size, cursor and attributes. The constructors find the volume first, then open or create
 * through it and keep the handle it returns; a failure at either step leaves the handle null. An
 * operation loads the handle, takes its resource, calls the volume or handle, and releases the
 * resource before it returns. Reads and writes also update the handle's cursor, and writes its
 * size, before that release, so both match the data moved.
 */
#include "zu2424/DataSet.h"

#include <cstring>

#include "zu2424/AttributeList.h"
#include "zu2424/DataSetHandle.h"
#include "zu2424/Volume.h"
#include "zu2424/VolumeManager.h"

namespace {

// Both look-ups answer null when there is no volume manager, so a data set built that early simply
// stays without a handle.
Volume *DefaultVolume(VolumeType type)
{
    return gVolumeManager != nullptr ? gVolumeManager->GetDefaultVolume(type) : nullptr;
}

Volume *NamedVolume(const char *name)
{
    return gVolumeManager != nullptr && name != nullptr ? gVolumeManager->FindVolume(name) : nullptr;
}

// Bytes of `count` items of `size`, or false when that overflows or the
// end past `offset` would.
bool EndOf(long long offset, unsigned long size, unsigned long count, long long &end)
{
    unsigned long bytes = 0;
    // The product must fit a signed 64-bit value before the cast, or it would turn negative and
    // pass for a small end. Offset 100 with 6 items of 4 bytes gives 124. Callers may use `end`
    // only after a true result, since a failed addition leaves a wrapped value there.
    if (__builtin_mul_overflow(size, count, &bytes) || bytes > static_cast<unsigned long>(INT64_MAX))
        return false;
    return !__builtin_add_overflow(offset, static_cast<long long>(bytes), &end);
}

}  // namespace

mxDataSet::mxDataSet(const char *name, VolumeType type, unsigned char mode, unsigned char create)
    : mName(ZuStrDup(name))
{
    // The volume has to be stored before OpenDataSet, which takes it from GetVolume().
    Bind(DefaultVolume(type));
    if (GetVolume() != nullptr)
        OpenDataSet(mode, create);
}

mxDataSet::mxDataSet(const char *name, const char *volumeName, unsigned char mode, unsigned char create)
    : mName(ZuStrDup(name)), mVolumeName(ZuStrDup(volumeName))
{
    // Stored directly, not through Bind: mVolumeName already holds the caller's name, and Bind
    // would overwrite that pointer without freeing it.
    mVolume.store(NamedVolume(volumeName));
    if (GetVolume() != nullptr)
        OpenDataSet(mode, create);
}

mxDataSet::mxDataSet(const char *name, Volume *volume, unsigned char mode, unsigned char create) : mName(ZuStrDup(name))
{
    Bind(volume);
    if (volume != nullptr)
        OpenDataSet(mode, create);
}

mxDataSet::mxDataSet(const char *file, const char *root, const char *volumeName, unsigned char mode,
                     unsigned char create)
    : mVolumeName(ZuStrDup(volumeName))
{
    Volume *volume = NamedVolume(volumeName);
    mVolume.store(volume);
    // Zeroed so that mName becomes an empty string, not null, when no volume is found; the check
    // below then skips the open.
    char name[cMaxDataSetName + 1] = {};
    if (volume != nullptr)
        volume->FileNameAndRootToDataSetName(file, root, name);
    mName = ZuStrDup(name);
    if (volume != nullptr && name[0] != '\0')
        OpenDataSet(mode, create);
}

mxDataSet::mxDataSet(VolumeType type, unsigned char mode, unsigned long size)
{
    Volume *volume = DefaultVolume(type);
    Bind(volume);
    if (volume == nullptr)
        return;
    // mName takes over the generated string without copying it, and the destructor frees it with
    // delete[]. It is set before the create call because the volume is handed this object too.
    mName = volume->GenerateUniqueDataSetName();
    mHandle.store(volume->CreateNewDataSet(mName, this, mode, size));
}

mxDataSet::mxDataSet(const char *volumeName, unsigned char mode, unsigned long size) : mVolumeName(ZuStrDup(volumeName))
{
    Volume *volume = NamedVolume(volumeName);
    mVolume.store(volume);
    if (volume == nullptr)
        return;
    mName = volume->GenerateUniqueDataSetName();
    mHandle.store(volume->CreateNewDataSet(mName, this, mode, size));
}

mxDataSet::~mxDataSet()
{
    if (mName != nullptr) {
        // Closing comes before the names are freed, as the volume receives this object and may
        // still read them. It is called even when mHandle is null; only a missing name or volume
        // skips it.
        if (Volume *volume = GetVolume())
            volume->CloseDataSet(this);
    }
    delete[] mName;
    delete[] mVolumeName;
}

// For constructors that have not set mVolumeName yet, because the old pointer is not freed here.
// With a null volume the name stays null.
void mxDataSet::Bind(Volume *volume)
{
    mVolume.store(volume);
    if (volume != nullptr)
        mVolumeName = ZuStrDup(volume->GetVolumeName());
}

DataSetHandle *mxDataSet::OpenDataSet(unsigned char mode, unsigned char create)
{
    Volume *volume = GetVolume();
    if (volume == nullptr || mName == nullptr)
        return nullptr;
    DataSetHandle *h =
        create != 0 ? volume->CreateNewDataSet(mName, this, mode, 0) : volume->OpenExistingDataSet(mName, this, mode);
    // A refusal stores null over any earlier handle.
    mHandle.store(h);
    return h;
}

void mxDataSet::SetVolumeName(const char *name)
{
    // Copied before the old name is freed, so passing the result of GetVolumeName() works. The
    // volume itself does not change.
    char *copy = ZuStrDup(name);
    delete[] mVolumeName;
    mVolumeName = copy;
}

long long mxDataSet::GetDataSetSize()
{
    // The handle is loaded once into a local, so obtain and release act on the same object even if
    // mHandle is cleared in between. The other operations follow the same pattern.
    DataSetHandle *h = GetDataSetHandle();
    if (h == nullptr)
        return 0;
    h->ObtainHandleResource();
    const long long size = h->GetDataSetSize();
    h->ReleaseHandleResource();
    return size;
}

long long mxDataSet::GetDisplacementSize()
{
    DataSetHandle *h = GetDataSetHandle();
    if (h == nullptr)
        return 0;
    h->ObtainHandleResource();
    const long long size = h->GetDisplacementSize();
    h->ReleaseHandleResource();
    return size;
}

long long mxDataSet::vGetDataSetPosition()
{
    DataSetHandle *h = GetDataSetHandle();
    Volume *volume = GetVolume();
    if (h == nullptr || volume == nullptr)
        return 0;
    h->ObtainHandleResource();
    const long long position = volume->GetPosition(h);
    h->ReleaseHandleResource();
    return position;
}

unsigned long mxDataSet::vDataSetRead(long long offset, unsigned long itemSize, unsigned long itemCount, void *buf)
{
    DataSetHandle *h = GetDataSetHandle();
    if (h == nullptr)
        return 0;
    h->ObtainHandleResource();
    // The cursor is read only once the resource is held, because another data set sharing the
    // handle may move it.
    if (offset < 0)
        offset = h->GetCursorPosition();
    Volume *volume = GetVolume();
    const unsigned long n = volume != nullptr ? volume->ReadData(h, offset, itemSize, itemCount, buf) : 0;
    long long end = offset;
    // The end follows from the items really read: 100 items of 4 bytes at offset 4096 put the
    // cursor at 4496, however many were asked for. When nothing is read, the cursor still moves to
    // the offset.
    if (EndOf(offset, itemSize, n, end))
        h->UpdateCursorPosition(end);
    h->ReleaseHandleResource();
    return n;
}

unsigned long mxDataSet::vDataSetWrite(long long offset, unsigned long itemSize, unsigned long itemCount,
                                       const void *buf, bool overview)
{
    DataSetHandle *h = GetDataSetHandle();
    if (h == nullptr)
        return 0;
    h->ObtainHandleResource();
    if (offset < 0)
        offset = h->GetCursorPosition();
    Volume *volume = GetVolume();
    long long end = 0;
    unsigned long n = 0;
    // The limit is tested against the whole request before any byte is written, so a request that
    // is too long is refused, not shortened.
    if (volume != nullptr && EndOf(offset, itemSize, itemCount, end) && end <= volume->MaxFileLength())
        n = volume->WriteData(h, offset, itemSize, itemCount, buf, overview);
    // Computed again from the items written, as the volume may write fewer: 6 of 10 four-byte
    // items at offset 100 end at 124, not 140.
    if (n > 0 && EndOf(offset, itemSize, n, end)) {
        h->UpdateDataSetSize(end);
        h->UpdateCursorPosition(end);
    }
    h->ReleaseHandleResource();
    return n;
}

unsigned long mxDataSet::vDataSetSequentialWrite(unsigned long itemSize, unsigned long itemCount, const void *buf)
{
    DataSetHandle *h = GetDataSetHandle();
    if (h == nullptr)
        return 0;
    h->ObtainHandleResource();
    Volume *volume = GetVolume();
    long long end = 0;
    unsigned long n = 0;
    // The size is read under the resource, so the limit is checked against the end that sharers
    // have already agreed on.
    if (volume != nullptr && EndOf(h->GetDataSetSize(), itemSize, itemCount, end) && end <= volume->MaxFileLength())
        n = volume->WriteToEnd(h, itemSize, itemCount, buf);
    const long long bytes = static_cast<long long>(itemSize * n);
    if (n > 0) {
        // The cursor advances from where it was and does not jump to the end of the file: with
        // size 1000 and cursor 200, three items of 4 bytes give 1012 and 212.
        h->UpdateCursorPosition(h->GetCursorPosition() + bytes);
        h->UpdateDataSetSize(h->GetDataSetSize() + bytes);
    }
    h->ReleaseHandleResource();
    return n;
}

long long mxDataSet::vDataSetBlastHole(long long offset, long long length)
{
    DataSetHandle *h = GetDataSetHandle();
    Volume *volume = GetVolume();
    if (h == nullptr || volume == nullptr)
        return 0;
    h->ObtainHandleResource();
    const long long result = volume->BlastHole(h, offset, length);
    h->ReleaseHandleResource();
    return result;
}

void mxDataSet::vDataSetCommitWrites()
{
    DataSetHandle *h = GetDataSetHandle();
    Volume *volume = GetVolume();
    if (h == nullptr || volume == nullptr)
        return;
    h->ObtainHandleResource();
    volume->CommitWrites(h);
    h->ReleaseHandleResource();
}

void mxDataSet::vDataSetTruncate(long long length)
{
    DataSetHandle *h = GetDataSetHandle();
    Volume *volume = GetVolume();
    if (h == nullptr || volume == nullptr)
        return;
    h->ObtainHandleResource();
    volume->Truncate(h, length);
    h->ReleaseHandleResource();
}

const char *mxDataSet::GetAttributeValue(const char *name)
{
    DataSetHandle *h = GetDataSetHandle();
    if (h == nullptr)
        return nullptr;
    h->ObtainHandleResource();
    AttributeList *list = h->GetAttributeList();
    const char *value = list != nullptr ? list->GetAttributeValue(name) : nullptr;
    h->ReleaseHandleResource();
    return value;
}

void mxDataSet::SetAttributeValue(const char *name, const char *value)
{
    DataSetHandle *h = GetDataSetHandle();
    if (h == nullptr)
        return;
    h->ObtainHandleResource();
    // Checked and created under the resource, so two sharers cannot each install a list of their
    // own.
    if (h->GetAttributeList() == nullptr)
        h->UpdateAttributeList(new AttributeList);
    h->GetAttributeList()->SetAttributeValue(name, value, 1);
    h->ReleaseHandleResource();
}

bool mxDataSet::StoreAttributes()
{
    DataSetHandle *h = GetDataSetHandle();
    Volume *volume = GetVolume();
    if (h == nullptr || volume == nullptr)
        return false;
    h->ObtainHandleResource();
    // The list is null when the handle has none, and it goes to the volume as it is.
    const bool stored = volume->StoreAttributes(this, h->GetAttributeList());
    h->ReleaseHandleResource();
    return stored;
}

void mxDataSet::LoadAttributes()
{
    DataSetHandle *h = GetDataSetHandle();
    Volume *volume = GetVolume();
    if (h == nullptr || volume == nullptr)
        return;
    h->ObtainHandleResource();
    volume->LoadAttributes(this);
    h->ReleaseHandleResource();
}

void mxDataSet::GetTimeStampString(char *out)
{
    if (out == nullptr)
        return;
    // Cleared ahead of the checks, so the early return below also leaves a terminated string.
    out[0] = '\0';
    DataSetHandle *h = GetDataSetHandle();
    Volume *volume = GetVolume();
    if (h == nullptr || volume == nullptr)
        return;
    h->ObtainHandleResource();
    volume->GetTimeStampString(this, out);
    h->ReleaseHandleResource();
}

void mxDataSet::SetTimeStampString(const char *stamp)
{
    DataSetHandle *h = GetDataSetHandle();
    Volume *volume = GetVolume();
    if (h == nullptr || volume == nullptr)
        return;
    h->ObtainHandleResource();
    volume->SetTimeStampString(this, stamp);
    h->ReleaseHandleResource();
}

int64_t mxDataSet::GetModificationTime()
{
    DataSetHandle *h = GetDataSetHandle();
    Volume *volume = GetVolume();
    if (h == nullptr || volume == nullptr)
        return 0;
    h->ObtainHandleResource();
    const int64_t t = volume->GetModificationTime(this);
    h->ReleaseHandleResource();
    return t;
}

void mxDataSet::InvalidateHandle()
{
    DataSetHandle *h = GetDataSetHandle();
    if (h == nullptr)
        return;
    // Waits for an operation that holds the resource to finish before the pointer is cleared. The
    // release goes through the local, since mHandle is null by then.
    h->ObtainHandleResource();
    mHandle.store(nullptr);
    h->ReleaseHandleResource();
}

// The destructor then skips CloseDataSet. mHandle is left as it is, so GetDataSetSize still asks
// the handle, while reads and writes answer 0.
void mxDataSet::InvalidateVolume() { mVolume.store(nullptr); }
