/*
 * Implements what the volume kinds share: the table of open data sets, space and backup
 * accounting, project saving and name mapping. Public calls such as OpenExistingDataSet and
 * DeleteDataSet consult the table first and then hand the medium's work to the kind's "v" methods,
 * which run without the table's lock. Data sets opened under one name share a handle, and the file
 * closes when the last holder leaves. Backup bytes have a lock of their own. The end of the code
 * holds page alignment, the boot volume's name and the list that owns the volumes.
 */
#include "zu2424/Volume.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "zu2424/AttributeList.h"
#include "zu2424/DataSet.h"
#include "zu2424/DataSetHandle.h"
#include "zu2424/EngineTypes.h"
#include "zu2424/Project.h"
#include "zu2424/SoundFileList.h"
#include "zu2424/TLEventListWriter.h"
#include "zu2424/VolumeManager.h"
#include "zu2424rt/MrError.h"
#include "zu2424rt/OsInterface.h"
#include "zu2424rt/OsTime.h"

const char *VolumeTypeName(VolumeType type)
{
    static const char *const kNames[] = {"MEMORY", "NON_STD", "WAVEFRAME", "HFS",
                                         "AKAI",   "FAT-32",  "FAIRLIGHT", "BACKUP"};
    const int i = int(type);
    // A value outside the table, such as 8 or -1, gives an empty string, so the result can be
    // printed without a null test.
    return i >= 0 && i < int(sizeof kNames / sizeof kNames[0]) ? kNames[i] : "";
}

namespace {

// Copies at most cMaxDataSetName characters: data-set names come from
// files and folder listings, and the buffers they go to hold that many.
void CopyDataSetName(const char *src, char *out)
{
    if (out == nullptr)
        return;
    std::snprintf(out, cMaxDataSetName + 1, "%s", src != nullptr ? src : "");
}

}  // namespace

Volume::Volume(const char *name, DeviceHandle *handle, unsigned char partition)
    : TwStringHashNode(name), mHandle(handle), mPartition(partition)
{
    mOpenedFilesLock.obtain();
    mOpenedFiles = new OpenedFiles;
    mOpenedFilesLock.release();
}

Volume::~Volume()
{
    mOpenedFilesLock.obtain();
    delete mOpenedFiles;
    mOpenedFiles = nullptr;
    mOpenedFilesLock.release();
}

void Volume::CloseOpenedFiles()
{
    mOpenedFilesLock.obtain();
    delete mOpenedFiles;
    // A fresh table takes the old one's place at once, because the other methods use mOpenedFiles
    // without testing it for null.
    mOpenedFiles = new OpenedFiles;
    mOpenedFilesLock.release();
}

// ---- defaults of the virtual operations -----------------------------------------

void Volume::GetJustFileName(const char *path, char *out) { CopyDataSetName(path, out); }

// By default offset and size stay as they are, and 4 is the alignment.
int32_t Volume::GetDataAlignmentSize(long long &, unsigned long &) { return 4; }

long long Volume::GetUserSpaceAvailable()
{
    const long long base = SupportsHoles() ? mSpaceAvailable.load() : GetAvailableSpace();
    // A fifteenth of the total is held back from users. With a total of 1500 and 250 free, the
    // reserve is 100 and 150 is reported; with 100 or less free the result is 0, not a negative
    // number.
    const long long reserve = mSpaceTotal.load() / 15;
    return base > reserve ? base - reserve : 0;
}

long long Volume::GetLastAvailableSpace(unsigned char ignoreBackups)
{
    long long space = GetUserSpaceAvailable();
    if (ignoreBackups == 0) {
        const long long pending = GetBytesToBackup();
        // Data still waiting for backup counts as used space: 150 available with 40 pending leaves
        // 110, and pending bytes equal to or above the space leave 0.
        space = pending < space ? space - pending : 0;
    }
    return space;
}

char *Volume::GenerateUniqueDataSetName() { return OsInterface::GetTemporaryFileName(); }

// Null makes CreateNewDataSet fail, so a kind that can create data sets must override this.
DataSetHandle *Volume::vCreateNewDataSet(const char *, mxDataSet *, unsigned char, unsigned long) { return nullptr; }

void Volume::vFileNameAndRootToDataSetName(const char *file, const char *, char *out) { CopyDataSetName(file, out); }

long long Volume::GetPosition(DataSetHandle *handle) { return handle != nullptr ? handle->GetCursorPosition() : 0; }

unsigned long Volume::WriteToEnd(DataSetHandle *handle, unsigned long itemSize, unsigned long itemCount,
                                 const void *buf)
{
    if (handle == nullptr)
        return 0;
    // The present size serves as the write offset, so a data set of 100 bytes is written from
    // offset 100 on.
    return WriteData(handle, handle->GetDataSetSize(), itemSize, itemCount, buf, false);
}

void Volume::FillQueryList(EDLFormat, TrackQueryList *) {}

SoundFileList *Volume::CreateSoundFileList() { return new SoundFileList(0); }

SoundFileList *Volume::GetSoundFileListInRootDir(const char *) { return new SoundFileList(0); }

FileList *Volume::GetFileListInRootDir(const char *) { return new FileList; }

mxProject *Volume::CreateProject(EDLFormat, const char *name, const char *, const char *)
{
    std::string id = GetVolumeName();
    id += ':';
    id += name != nullptr ? name : "";
    // Volume "SFX" and name "Mix" give "SFX:Mix", used both as the project's identifier and as its
    // data-set name. The spec starts as not on disk, and the new project is clean with no tracks,
    // so UpdateTLProject skips it until both have been set.
    auto *spec = new FileSpec(GetVolumeName(), id.c_str(), new AttributeList, 0);
    return new mxProject(id.c_str(), name, spec);
}

bool Volume::UpdateTLProject(mxProject *project, FileSpec *spec)
{
    // False here means there was nothing to save: a clean project, or one without tracks, leaves
    // its file untouched.
    if (project == nullptr || !project->IsDirty() || project->GetNumTracks() == 0)
        return false;
    TLEventListWriter::UpdateTLProject(project);
    if (spec != nullptr && spec->OnDisk() == 0)
        spec->SetOnDisk(1);
    return true;
}

bool Volume::UpdateProject(mxProject *project, FileSpec *spec)
{
    if (WriteProtected() || project == nullptr || project->GetEDLFormat() != kEDLOpenRI)
        return false;
    return UpdateTLProject(project, spec);
}

bool Volume::DeleteProject(EDLFormat, const char *projectId)
{
    mxProject *project = gVolumeManager != nullptr ? gVolumeManager->FindProject(projectId) : nullptr;
    if (project == nullptr)
        return false;
    FileSpec *spec = project->GetFirstFileSpec();
    // The manager's search covers all volumes, so the project may live elsewhere. Unlike that
    // search, this comparison respects letter case.
    if (spec == nullptr || spec->GetVolumeName() == nullptr || std::strcmp(spec->GetVolumeName(), GetVolumeName()) != 0)
        return false;
    // A project file that is there but cannot go (it is open) stays on
    // disk, and the caller hears so.
    if (DataSetExists(spec->GetDataSetName()) && !DeleteDataSet(spec->GetDataSetName()))
        return false;
    // A file that was already absent also counts as success. The project stays in the manager's
    // list; just its spec is marked as not on disk.
    spec->SetOnDisk(0);
    return true;
}

void Volume::GetTimeStampString(mxDataSet *, char *out)
{
    if (out != nullptr)
        GetCurrentStampString(out);
}

int64_t Volume::GetModificationTime(mxDataSet *ds)
{
    // Unless a kind overrides GetTimeStampString, the stamp is the current time and not one kept
    // with the data set.
    char stamp[20] = {};
    GetTimeStampString(ds, stamp);
    return OsTime::StampToUnix(stamp);
}

// ---- open data sets ------------------------------------------------------------

DataSetHandle *Volume::OpenExistingDataSet(const char *name, mxDataSet *ds, unsigned char mode)
{
    if (ds == nullptr)
        return nullptr;
    // The table is keyed by the data set's own name, while `name` goes to the kind's open call.
    // CloseDataSet searches by the same data-set name, so it must not change while the data set is
    // open.
    const char *key = ds->GetDataSetName();
    mOpenedFilesLock.obtain();
    if (OpenedDataSet *entry = mOpenedFiles->Find(key)) {
        // The sharer joins the handle as first opened; its own `mode` has no effect.
        entry->AddDataSetReference(ds);
        DataSetHandle *shared = entry->GetHandle();
        mOpenedFilesLock.release();
        return shared;
    }
    mOpenedFilesLock.release();

    // The kind opens without the lock: opening may wait on the medium.
    DataSetHandle *opened = vOpenExistingDataSet(name, ds, mode);
    if (opened == nullptr)
        return nullptr;

    mOpenedFilesLock.obtain();
    // The first look-up is stale because the lock was dropped for the open. If threads A and B
    // both missed and A has stored its entry, B finds it here, joins it and gives up its own
    // handle.
    OpenedDataSet *entry = mOpenedFiles->Find(key);
    DataSetHandle *result = opened;
    if (entry != nullptr) {
        // Another thread opened the name meanwhile: share its handle.
        entry->AddDataSetReference(ds);
        result = entry->GetHandle();
    } else {
        mOpenedFiles->Put(new OpenedDataSet(key, opened, ds, this));
    }
    mOpenedFilesLock.release();
    // Deleted after the lock is released, so closing the file does not hold up other users of the
    // table.
    if (result != opened)
        delete opened;  // closes the second open of the file
    return result;
}

DataSetHandle *Volume::CreateNewDataSet(const char *name, mxDataSet *ds, unsigned char mode, unsigned long size)
{
    if (ds == nullptr)
        return nullptr;
    DataSetHandle *made = vCreateNewDataSet(name, ds, mode, size);
    if (made == nullptr)
        return nullptr;
    // Created anew, so not shared with an entry that may hold the name: the
    // kind decided what creating an open name means. CloseDataSet finds
    // each data set's own entry.
    mOpenedFilesLock.obtain();
    mOpenedFiles->Put(new OpenedDataSet(ds->GetDataSetName(), made, ds, this));
    mOpenedFilesLock.release();
    return made;
}

void Volume::CloseDataSet(mxDataSet *ds)
{
    if (ds == nullptr)
        return;
    OpenedDataSet *removed = nullptr;
    // One holding for the look-up and the change: an entry found is still
    // there when it is changed.
    mOpenedFilesLock.obtain();
    // Searched by holder as well as name, since CreateNewDataSet can leave two entries with the
    // same name.
    OpenedDataSet *entry = mOpenedFiles->FindHolder(ds->GetDataSetName(), ds);
    if (entry != nullptr) {
        // With other sharers left, just this data set's reference goes and the file stays open.
        // The last holder takes the whole entry out.
        if (entry->DataSets().Size() > 1) {
            entry->RemoveDataSetReference(ds);
            DataSetHandle *handle = entry->GetHandle();
            // The handle must not reach a closed data set.
            if (handle != nullptr && handle->GetDataSet() == ds)
                handle->SetDataSet(entry->DataSets().Head());
            ds->InvalidateHandle();
        } else {
            mOpenedFiles->Remove(entry);
            removed = entry;
        }
    }
    mOpenedFilesLock.release();
    // The entry is out of the table by now, so no other thread can find it, and the close runs
    // without the lock.
    delete removed;  // closes the file
}

bool Volume::DataSetExists(const char *name)
{
    mOpenedFilesLock.obtain();
    const bool open = mOpenedFiles->Find(name) != nullptr;
    mOpenedFilesLock.release();
    // An open data set counts as existing without asking the medium.
    return open || vDataSetExists(name);
}

bool Volume::DataSetExists(const char *file, const char *root)
{
    char name[cMaxDataSetName + 1] = {};
    FileNameAndRootToDataSetName(file, root, name);
    return DataSetExists(name);
}

bool Volume::DeleteDataSet(const char *name)
{
    // A missing data set returns false quietly, whereas an open one also raises an error.
    if (!DataSetExists(name))
        return false;
    mOpenedFilesLock.obtain();
    const bool open = mOpenedFiles->Find(name) != nullptr;
    mOpenedFilesLock.release();
    if (open) {
        Global<MrError>::GlobalPointer()->Raise(kMrErrFailed, "Trying to delete opened file");
        return false;
    }
    return vDeleteDataSet(name);
}

void Volume::FileNameAndRootToDataSetName(const char *file, const char *root, char *out)
{
    if (out == nullptr)
        return;
    // Emptied first, so a kind that writes nothing leaves a valid empty name.
    out[0] = '\0';
    vFileNameAndRootToDataSetName(file, root, out);
}

uint32_t Volume::OpenedCount()
{
    mOpenedFilesLock.obtain();
    const uint32_t n = mOpenedFiles->Size();
    mOpenedFilesLock.release();
    return n;
}

uint32_t Volume::SharersOf(const char *name)
{
    mOpenedFilesLock.obtain();
    OpenedDataSet *entry = mOpenedFiles->Find(name);
    // Counts the sharers of the one entry Find returns; another entry with the same name is not
    // added in.
    const uint32_t n = entry != nullptr ? entry->DataSets().Size() : 0;
    mOpenedFilesLock.release();
    return n;
}

DataSetHandle *Volume::GetOpenedHandle(const char *name)
{
    mOpenedFilesLock.obtain();
    OpenedDataSet *entry = mOpenedFiles->Find(name);
    // Adds no reference, so the handle lasts only as long as the data sets that hold the entry.
    DataSetHandle *handle = entry != nullptr ? entry->GetHandle() : nullptr;
    mOpenedFilesLock.release();
    return handle;
}

// ---- backups -------------------------------------------------------------------

void Volume::ResetBytesToBackup()
{
    mDataLock.obtain();
    mBytesToBackup = 0;
    mDataLock.release();
}

void Volume::IncrementBytesToBackup(long long bytes)
{
    mDataLock.obtain();
    mBytesToBackup += bytes;
    mDataLock.release();
}

void Volume::DecrementBytesToBackup(long long bytes)
{
    mDataLock.obtain();
    // Stops at zero: taking 500 from 300 pending leaves 0, so GetLastAvailableSpace cannot gain
    // space from a negative count.
    mBytesToBackup = bytes < mBytesToBackup ? mBytesToBackup - bytes : 0;
    mDataLock.release();
}

long long Volume::GetBytesToBackup()
{
    mDataLock.obtain();
    const long long n = mBytesToBackup;
    mDataLock.release();
    return n;
}

// ---- names and stamps ------------------------------------------------------------

void Volume::GetCurrentStampString(char *out)
{
    if (out != nullptr)
        OsTime::UnixToStamp(out, OsTime::GetTimeUnix());
}

// Up to eight characters of `src` (fewer when `out` cannot hold them with
// their terminator), each mapped in turn:
//   - a character below 32 taken as a signed char (so also every byte from
//     128 up) gets 33 added; any other character that is not printable
//     (127) gets 95 added;
//   - then a space becomes "_", "." becomes "-", "\" and "/" become "%".
// A first character of "-" becomes "~", and an empty result is "~".
int Volume::MakeShortFileName(const char *src, char *out, int outSize)
{
    constexpr int kShortLength = 8;
    if (outSize <= 7 || out == nullptr)
        return 0;
    if (src == nullptr)
        src = "";
    // A buffer of 8 leaves room for seven characters and the terminator; from 9 up the limit is
    // eight. For example, "a.b/c d" becomes "a-b%c_d" and 7 is returned.
    const int limit = outSize - 1 < kShortLength ? outSize - 1 : kShortLength;
    int n = 0;
    for (; n < limit && src[n] != '\0'; ++n) {
        signed char c = static_cast<signed char>(src[n]);
        // The shift comes before the switch, so its result is mapped again: a carriage return, 13,
        // becomes 46, which is ".", and then "-". In first place that turns into "~" below.
        if (c < 32)
            c = static_cast<signed char>(c + 33);
        else if (!std::isprint(static_cast<unsigned char>(c)))
            c = static_cast<signed char>(c + 95);
        switch (c) {
        case ' ': c = '_'; break;
        case '.': c = '-'; break;
        case '\\':
        case '/': c = '%'; break;
        default: break;
        }
        out[n] = static_cast<char>(c);
    }
    out[n] = '\0';
    if (out[0] == '-' || n == 0) {
        out[0] = '~';
        // An empty source gives "~" with length 1, so a buffer that passed the size check always
        // receives a name.
        if (n == 0)
            out[n = 1] = '\0';
    }
    return n;
}

// ---- the kinds the manager makes before their layers exist ------------------------

int32_t PagedVolume::GetDataAlignmentSize(long long &offset, unsigned long &size)
{
    const long long page = mPageSize;
    if (offset >= 0) {
        // Moves the start back to its page boundary and grows the size by the same amount, so the
        // end of the range stays put. With a page of 4096, offset 5000 and size 3000 become offset
        // 4096 and size 3904.
        const long long rest = offset % page;
        offset -= rest;
        size += static_cast<unsigned long>(rest);
    }
    // Rounds up to whole pages: 3904 becomes 4096, and an exact multiple is unchanged. A negative
    // offset skips the step above, but its size is still rounded.
    const unsigned long pages = (size + static_cast<unsigned long>(page) - 1) / static_cast<unsigned long>(page);
    size = pages * static_cast<unsigned long>(page);
    // The minimum applies after rounding, so a size of 0, which makes no pages, still ends up as
    // mMinIOSize.
    if (size < mMinIOSize)
        size = mMinIOSize;
    return static_cast<int32_t>(mAlignment);
}

const char *StandardVolume::DefaultNativeVolumeName()
{
    // Worked out once, on the first call, so the name stays the same for the whole run even if the
    // status-change time of /boot moves. If stat fails the name is "boot[0]".
    static const char *const name = [] {
        struct stat st {};
        const long created = stat("/boot", &st) == 0 ? long(st.st_ctime) : 0;
        static char buffer[cMaxVolumeName + 1];
        std::snprintf(buffer, sizeof buffer, "boot[%ld]", created);
        return buffer;
    }();
    return name;
}

VolumeList::~VolumeList()
{
    // Out of the name table first: its buckets must not reach deleted nodes.
    while (Volume *v = mOrder.GetHead()) {
        Remove(v);
        delete v;
    }
}

void VolumeList::AddVolume(Volume *volume)
{
    // The name table serves look-ups and mOrder keeps the order of adding. Both must hold the same
    // volumes, because the destructor walks mOrder to empty the table.
    Put(volume);
    mOrder.PutTail(volume);
}

void VolumeList::RemoveVolume(Volume *volume)
{
    // Taken out of both structures but not deleted, so the volume is the caller's again; one still
    // listed is deleted with the list.
    Remove(volume);
    mOrder.Remove(volume);
}

Volume *VolumeList::FindVolume(const char *name)
{
    if (name == nullptr)
        return nullptr;
    return static_cast<Volume *>(Get(name));
}
