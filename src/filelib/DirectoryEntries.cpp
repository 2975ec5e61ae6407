// Directory: creating real entries, renaming, resetting, removing and
// moving entries. In a folder with real entries the real entry at the same
// index follows every change the text names.
#include <cstring>

#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTime.h"
#include "volume/FileVolume.h"
#include "volume/TextEncoding.h"

namespace {

// Works on the entries of one folder, found by comparing their 11-byte names, and on pairs of
// folders when an entry moves. A change goes into the text entry, then into the real entry at the
// same index where there is one, and SetDirty marks the entry for writing. Clusters are freed
// through the FAT while the entry still leads to them. Several methods hold FileSystem::SyncSem
// and call others that take it again, as the two MoveEntry forms do, so its holder must be able to
// enter it twice.
void Stamp(DirEntry *e)
{
    e->Date(RTXTime::GetDOSDate(nullptr));
    e->Time(RTXTime::GetDOSTime(nullptr));
}

}  // namespace

// Scans from index 0 and returns the first match. The 11 bytes span name and extension in one run,
// so the caller must pass the padded form, not "A.B"; case counts too. Selector 1 passes over
// entries that are not IsNormal, while 0 takes any short entry in use.
DirEntry *Directory::FindEntry(const uint8_t *name11, int selector) const
{
    for (int i = 0; i < entryCount; ++i) {
        DirEntry *e = Entry(i);
        // Long-name parts hold UCS-2 text where a short entry has its name, so comparing them
        // could give a chance match.
        if (!e || e->IsEmpty() || e->IsLongFilename())
            continue;
        if (selector == 1 && !e->IsNormal())
            continue;
        if (std::memcmp(e->Name(), name11, 11) == 0)
            return e;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Real entries alone.

DirEntry *Directory::CreateRealEntry(const char *name, const char *ext, unsigned char attrib, bool)
{
    if (!HasRealEntries())
        return nullptr;
    DirEntry *r = NewRealEntry(0);
    if (!r)
        return nullptr;
    // Clearing comes before the setters: it wipes whatever the slot held, and size and first
    // cluster then stay zero.
    std::memset(r, 0, sizeof *r);
    r->Name(name);
    r->Ext(ext);
    r->Attrib(attrib);
    Stamp(r);
    return r;
}

DirEntry *Directory::CreateRealEntry(const char *pattern, unsigned char attrib)
{
    if (!HasRealEntries())
        return nullptr;
    DirEntry *r = NewRealEntry(0);
    if (!r)
        return nullptr;
    std::memset(r, 0, sizeof *r);
    r->Pattern(pattern);
    r->Attrib(attrib);
    Stamp(r);
    return r;
}

// Copies name, attributes, time and size, but leaves the first cluster zero, so the new real entry
// does not share the chain of `from`.
DirEntry *Directory::CreateRealEntry(DirEntry *from)
{
    if (!HasRealEntries() || !from)
        return nullptr;
    DirEntry *r = NewRealEntry(0);
    if (!r) {
        RTXDebug::Printf("CAN'T CREATE EMPTY FILE");
        return nullptr;
    }
    std::memset(r, 0, sizeof *r);
    std::memcpy(r->Name(), from->Name(), 11);
    r->Attrib(from->Attrib());
    r->DateTime(from->DateTime());
    r->Size(from->Size());
    return r;
}

// ---------------------------------------------------------------------------
// Names.

void Directory::Pattern(DirEntry *e, const char *pattern)
{
    if (!e)
        return;
    e->Pattern(pattern);
    // EntryIndex turns the pointer into a position, which is the one link between a text entry and
    // its real entry.
    if (HasRealEntries())
        if (DirEntry *r = RealEntry(EntryIndex(e)))
            r->Pattern(pattern);
}

void Directory::NameEntry(DirEntry *e, const char *name)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!e)
        return;
    e->Name(name);
    if (HasRealEntries())
        if (DirEntry *r = RealEntry(EntryIndex(e)))
            r->Name(name);
    SetDirty(e);
}

err::Code Directory::RenameEntry(DirEntry *e, const char *pattern)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!e)
        return err::FileNotFound;
    // A scratch entry brings the pattern into the 11-byte form FindEntry compares. The entry being
    // renamed is not exempt, so giving it the name it already has returns DuplicateFilename.
    DirEntry wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.Pattern(pattern);
    if (FindEntry(wanted.Name(), 0))
        return err::DuplicateFilename;
    // Only real entries are written, so the real entry takes the new name
    // too. One whose header is linked ("WAV", shown as "SND") keeps its
    // extension: without it the header would not be found again.
    DirEntry *r = nullptr;
    if (HasRealEntries()) {
        r = RealEntry(EntryIndex(e));
        if (!r)
            return err::FileWriteError;
        // From here on a non-null `r` means a linked header whose name still has to be set; the
        // other cases clear it.
        if (r->IsEmpty()) {
            r = nullptr;
        } else if (std::memcmp(r->Ext(), "WAV", 3) == 0) {
            // Refused before either entry has changed, so the pair stays in step.
            if (std::memcmp(wanted.Ext(), "SND", 3) != 0)
                return err::CantExecuteCommand;
        } else {
            r->Pattern(pattern);
            r = nullptr;
        }
    }
    e->Pattern(pattern);
    // Copies the 8 name bytes alone. Renamed to SNARE with SND, the text entry reads "SNARE   SND"
    // and the real one "SNARE   WAV".
    if (r)
        std::memcpy(r->Name(), e->Name(), 8);
    SetDirty(e);
    return err::NoError;
}

// ---------------------------------------------------------------------------
// Resetting, freeing and removing.

DirEntry *Directory::ResetEntry(const char *name, const char *ext, unsigned char attrib)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    DirEntry wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.Name(name);
    wanted.Ext(ext);
    DirEntry *e = FindEntry(wanted.Name(), 1);
    if (!e)
        return CreateEntry(name, ext, attrib, 0);
    // The chain must go before FirstCluster is set to 0 below; after that the entry no longer
    // leads to it.
    if (FAT *fat = Table())
        fat->FreeEntryChain(*e);
    e->Attrib(attrib);
    Stamp(e);
    e->Size(0);
    FirstCluster(e, 0);
    SetDirty(e);
    return e;
}

DirEntry *Directory::ResetEntry(const char *pattern, unsigned char attrib)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    DirEntry wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.Pattern(pattern);
    // With selector 1 an entry of this name that is not IsNormal is left alone, and the call goes
    // on to CreateEntry.
    DirEntry *e = FindEntry(wanted.Name(), 1);
    if (!e)
        return CreateEntry(pattern, attrib);
    if (FAT *fat = Table())
        fat->FreeEntryChain(*e);
    e->Attrib(attrib);
    Stamp(e);
    e->Size(0);
    FirstCluster(e, 0);
    SetDirty(e);
    return e;
}

void Directory::FreeClusterChain(DirEntry *e)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!e)
        return;
    if (FAT *fat = Table())
        fat->FreeEntryChain(*e);
    SetDirty(e);
}

// With freeChain 0 the entry goes but its clusters stay allocated, for a caller that still needs
// them.
err::Code Directory::RemoveEntry(DirEntry *e, int freeChain)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    int index = EntryIndex(e);
    if (!e || index < 0)
        return err::FileNotFound;
    FAT *fat = Table();
    DirEntry *r = HasRealEntries() ? RealEntry(index) : nullptr;
    if (freeChain && fat) {
        // With the real entry's chain go the header cluster and the audio.
        if (r && fat->IsValidCluster(fat->FirstCluster(r)))
            fat->FreeEntryChain(*r);
        else
            fat->FreeEntryChain(*e);
    }
    // The long-name parts lie just before the short entry and would otherwise stay behind naming
    // nothing.
    RemoveLFNRun(index);
    e->MakeEmpty();
    SetDirty(e);
    if (r)
        r->MakeEmpty();
    // Keeps nextNewEntry from pointing past the freed slot: at 40, removing index 12 brings it
    // down to 12.
    if (nextNewEntry > index)
        nextNewEntry = index;
    return err::NoError;
}

// ---------------------------------------------------------------------------
// Moving.

err::Code Directory::MoveEntry(DirEntry *dst, Directory *from, DirEntry *src)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!dst || !from || !src)
        return err::FileNotFound;
    *dst = *src;
    // The copy took the first cluster along, so the chain now belongs to `dst`. The source is
    // emptied without freeing anything, and both folders must use the same allocation table.
    src->MakeEmpty();
    SetDirty(dst);
    from->SetDirty(src);
    return err::NoError;
}

err::Code Directory::MoveEntry(Directory *from, DirEntry *src)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!from || !src)
        return err::FileNotFound;
    if (from == this)
        return err::NoError;
    if (FindEntry(src->Name(), 0))
        return err::DuplicateFilename;
    // The long name goes along: a new run here, the old one deleted there.
    int srcIndex = from->EntryIndex(src);
    char shortText[20], longText[256];
    // MakeFileName falls back to the short text when it finds no long name, so two equal strings
    // mean there is none to carry over.
    bool hasLong = srcIndex >= 0 && from->MakeFileName(shortText, longText, srcIndex) == 0 &&
                   std::strcmp(shortText, longText) != 0;
    if (hasLong) {
        unsigned char ucs2[512];
        // CreateLFNEntries copies whole 26-byte parts, so bytes behind the name reach the folder
        // too and must be fill characters.
        std::memset(ucs2, 0xFF, sizeof ucs2);
        int length = utf8_to_unicode(longText, ucs2, sizeof ucs2);
        if (length > 0)
            CreateLFNEntries(reinterpret_cast<const char *>(src->Name()), reinterpret_cast<char *>(ucs2), length);
    }
    // The slot is taken after the parts, because a long name must stand in front of its short
    // entry. The short name moves unchanged, so the checksum in the parts still fits.
    DirEntry *slot = NewEntry(hasLong ? 1 : 0);
    if (!slot)
        return err::NoMemory;
    // Done only once a slot is there: in a full folder the source keeps its long name.
    if (srcIndex >= 0)
        from->RemoveLFNRun(srcIndex);
    return MoveEntry(slot, from, src);
}

// The source describes a whole file, header included. It moves into the real entry at the index of
// `dst`, and `dst` is then derived from that as the audio alone.
err::Code Directory::MoveAudioEntry(DirEntry *dst, Directory *from, DirEntry *src)
{
    if (!dst || !from || !src)
        return err::FileNotFound;
    // The new entry takes a short name of its own: a long name the file had
    // in its old folder goes, or it would be left there naming nothing.
    if (const int srcIndex = from->EntryIndex(src); srcIndex >= 0)
        from->RemoveLFNRun(srcIndex);
    FAT *fat = Table();
    if (HasRealEntries() && fat) {
        DirEntry *r = RealEntry(EntryIndex(dst));
        if (!r)
            return err::FileNotFound;
        err::Code rc = MoveEntry(r, from, src);
        if (rc != 0)
            return rc;
        // RenameEntry recognises a linked header by this extension.
        std::memcpy(r->Ext(), "WAV", 3);
        r->Attrib(0);
        *dst = *r;
        std::memcpy(dst->Ext(), "SND", 3);
        dst->Attrib(0);
        // The header takes one cluster, which the audio size leaves out. With 32768-byte clusters
        // a file of 100000 bytes shows 67232; one of 20000 shows 0 instead of wrapping below zero.
        dst->Size(r->Size() >= BytesPerCluster() ? uint32_t(r->Size() - BytesPerCluster()) : 0);
        fat->FirstRealCluster(dst, fat->FirstAudioCluster(r));
        SetDirty(dst);
        return err::NoError;
    }
    err::Code rc = MoveEntry(dst, from, src);
    dst->Attrib(0);
    return rc;
}
