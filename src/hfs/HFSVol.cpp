/*
 * Adapts an HFS volume to the file manager: paths with a drive letter or slashes become colon
 * paths, the engine works on them, and its 0 or -1 comes back as a status. Mount comes first,
 * since it fills `vol`. A folder is read whole into `listing`; the select and find methods then
 * move `cursor` over that list without reading the medium, and the path builders climb from the
 * cursor or from `dirID`. Methods holding the shared semaphore call others that take it too, so
 * its holder must be able to take it again.
 */
#include "hfs/HFSVol.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "hfs/HFS.h"
#include "hfs/HFSDirMatch.h"
#include "hfs/HFSFileBuffer.h"
#include "hfs/MacWrap.h"
#include "model/FileID.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "scsi/SDevice.h"
#include "volume/VolumeKind.h"

// Every path of the manager names an item from the volume's top, while a
// colon path is taken from the engine's current folder, which a listing
// moves: each call on a path puts the engine at the root first.
namespace {

constexpr err::Code kNotFound = err::EntryNotFound;

// An engine result (0 or -1) as a status.
err::Code Result(int rc) { return err::ToCode(rc); }

// A converted path whose first two characters are colons names a folder
// from the root: the engine takes it with one colon less.
const char *FromRoot(const char *path) { return path[0] == ':' && path[1] == ':' ? path + 1 : path; }

}  // namespace

HFSVolume::HFSVolume(int volumeID, int fileSysType) : FileVolume(volumeID, fileSysType) {}

HFSVolume::~HFSVolume()
{
    if (vol)
        (void)Unmount(1);  // a failed write-back is the engine's to log; the record is let go below
    if (vol && fileSysType == kHfsPlusVolume)
        delete vol;
    vol = nullptr;
    ClearListing();
}

// -1 stands for no device; mounting and formatting turn it into NoVolume before they reach the
// engine.
int HFSVolume::EngineDevice() const { return device ? deviceID : -1; }

void HFSVolume::ClearListing()
{
    listing.empty();
    // The cursor points at an entry of the list just emptied, so the two are always reset
    // together.
    cursor = nullptr;
}

// ------------------------------------------------------------ geometry

unsigned long HFSVolume::BytesPerCluster() const { return vol ? (unsigned long)vol->mdb.drAlBlkSiz : 0; }

unsigned long HFSVolume::SamplesPerCluster() const
{
    unsigned ratio = FileSystem::ByteRatio();
    // Guards the division below. With a ratio of 0 no samples fit, and UnusedBytesPerCluster then
    // reports the whole cluster.
    if (ratio == 0)
        return 0;
    // The streaming engine's cluster boundary: whole blocks of 16 samples.
    return (BytesPerCluster() / ratio) & ~15ul;
}

unsigned long HFSVolume::UnusedBytesPerCluster() const
{
    // A cluster of 32768 bytes at 3 bytes a sample holds 10922 samples, cut to 10912 (682 blocks
    // of 16). Those take 32736 bytes, so 32 are left unused.
    return BytesPerCluster() - SamplesPerCluster() * FileSystem::ByteRatio();
}

err::Code HFSVolume::GetCapacity()
{
    if (!vol)
        return err::NoVolume;
    // Multiplied in 64 bits: 65535 blocks of 65536 bytes already exceed a signed 32-bit number.
    // The cast to uint32_t keeps a size with its top bit set from turning negative.
    capacity = (long long)vol->mdb.drNmAlBlks * (long long)(uint32_t)vol->mdb.drAlBlkSiz;
    return err::NoError;
}

long long HFSVolume::FreeBytes()
{
    if (!vol)
        return -1;
    return (long long)vol->mdb.drFreeBks * (long long)(uint32_t)vol->mdb.drAlBlkSiz;
}

unsigned long HFSVolume::FreeKBytes(int)
{
    if (!vol)
        return 0;
    // Divides before multiplying to keep the product small, so it counts whole kilobytes per
    // block: 100 free blocks of 6144 bytes give 600.
    return (unsigned long)vol->mdb.drFreeBks * ((uint32_t)vol->mdb.drAlBlkSiz / 1024);
}

void HFSVolume::Dump() const
{
    RTXDebug::Printf("\nFILE VOLUME");
    RTXDebug::Printf("%-20s = %c:\n", "VolumeID", driveLetter);
}

// ------------------------------------------------------------ mount

err::Code HFSVolume::Mount(int)
{
    // Mounting twice is harmless: the existing record stays and nothing is read again.
    if (vol)
        return err::NoError;
    const int dev = EngineDevice();
    if (dev < 0)
        return err::NoVolume;
    if (fileSysType == kHfsPlusVolume) {
        // Shown only: a record of our own with the wrapper MDB's values.
        auto *record = new (std::nothrow) hfsvol;
        if (!record)
            return kUnsupported;
        record->deviceId = dev;
        // Partition number 0 means that none was found; the volume then counts as mounted, but
        // nothing is filled in from a wrapper.
        if (int p = hpGetHFSPartNum(0, dev); p != 0) {
            std::strncpy(record->mdb.drVN, hpGetVolumeName(0, dev, p), 27);
            // strncpy writes no terminator when it cuts the name at 27 characters, so the last
            // byte of the 28-byte field is set by hand.
            record->mdb.drVN[27] = 0;
            record->mdb.drNmAlBlks = hpGetNmAlBlks(0, dev, p);
            record->mdb.drAlBlkSiz = int32_t(hpGetAlBlkSiz(0, dev, p));
            record->mdb.drFreeBks = hpGetFreeBks(0, dev, p);
        }
        vol = record;
    } else {
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        // The two tries differ only in the second argument, 0 and then 1; the mount fails when
        // both do.
        vol = hfs_mount("", 0, 1, dev);
        if (!vol)
            vol = hfs_mount("", 1, 1, dev);
        if (!vol)
            return err::NoVolume;
    }
    if (device) {
        SetVolumeName(vol->mdb.drVN);
        unsigned long count = 0, size = 0;
        int type = 0, tagged = 0;
        // When the drive check fails or reports size 0, sectorSize keeps its earlier value. The
        // mount still succeeds, and the cluster calls test for 0 before dividing by it.
        if (device->CheckDrive(&count, &size, &type, &tagged) == err::NoError && size != 0)
            sectorSize = size;
    }
    (void)GetCapacity();  // mounted: cannot fail
    return err::NoError;
}

// Both arguments are ignored: the volume gets a fixed name. Formatting neither mounts the volume
// nor changes `vol`.
err::Code HFSVolume::Initialize(const char *, unsigned short)
{
    const int dev = EngineDevice();
    if (dev < 0)
        return err::NoVolume;
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    return Result(hfs_format("", 0, 0, "DURIVUZE", 0, nullptr, dev));
}

// As Initialize, but with the volume name that marks a data medium.
err::Code HFSVolume::InitForHFSData()
{
    const int dev = EngineDevice();
    if (dev < 0)
        return err::NoVolume;
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    return Result(hfs_format("", 0, 0, "MAC_HFS", 0, nullptr, dev));
}

// Neither overload touches the medium; both report NoVolume, mounted or not.
err::Code HFSVolume::TransferSystem(const char *)
{
    RTXDebug::Printf("Can't transfer syatem for hfs Yet");
    return err::NoVolume;
}

err::Code HFSVolume::TransferSystem(const FileImage *)
{
    RTXDebug::Printf("Can't transfer syatem for hfs Yet");
    return err::NoVolume;
}

err::Code HFSVolume::Unmount(int)
{
    if (!vol)
        return err::NoVolume;
    if (fileSysType == kHfsPlusVolume) {
        // No engine mount: the record is the adapter's own.
        delete vol;
        // Clearing the pointer keeps the destructor from deleting the record a second time.
        vol = nullptr;
        return err::NoError;
    }
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    int rc = hfs_umount(vol);
    // The engine lets go of the record also when its write-back failed.
    vol = nullptr;
    return Result(rc);
}

err::Code HFSVolume::Update()
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    // Without an engine mount there is nothing to write back, which counts as success.
    if (!Engine())
        return err::NoError;
    return Result(hfs_flush(vol));
}

// ------------------------------------------------------------ paths

int HFSVolume::ConvertPathName(char *out, const char *path)
{
    // Gives the engine's form of a path and its length, or -1 when it is longer than kPathMax;
    // `out` is then empty. A null path gives length 0. `out` must hold kPathMax + 1 bytes.
    out[0] = 0;
    if (!path)
        return 0;
    char text[kPathMax + 2];
    size_t n = 0;
    auto put = [&](const char *s) {
        for (; *s; s++) {
            // Lets at most one character beyond the limit into `text`, which has room for it; the
            // test after the copying then rejects the path.
            if (n > size_t(kPathMax))
                return false;
            text[n++] = *s;
        }
        return true;
    };
    bool fits;
    // A leading slash keeps the whole path. Otherwise everything before the first colon is dropped
    // as a drive, and a bare name gets a colon in front: "/Music" and "Music" both become
    // ":Music", while "D:/Music" becomes "::Music", the double colon that FromRoot shortens.
    if (path[0] == '\\' || path[0] == '/')
        fits = put(path);
    else if (const char *colon = std::strchr(path, ':'))
        fits = put(colon);
    else
        fits = put(":") && put(path);
    if (!fits || n > size_t(kPathMax))
        return -1;
    for (size_t i = 0; i < n; i++)
        out[i] = text[i] == '\\' || text[i] == '/' ? ':' : text[i];
    out[n] = 0;
    return int(n);
}

// ------------------------------------------------------------ files

err::Code HFSVolume::GetFileBuffer(FileBuffer **out, const char *path, int mode, bool, bool)
{
    if (!out)
        return err::BadValue;
    *out = nullptr;
    if (!Engine())
        return err::NoVolume;
    char name[kPathMax + 1];
    if (ConvertPathName(name, path) < 0)
        return kUnsupported;
    // Drops the extra colon that a drive letter with a slash leaves: "D:/Take" arrives here as
    // "::Take" and goes on as ":Take".
    const char *p = name[1] == ':' ? name + 1 : name;
    // The buffer is handed out unopened and belongs to the caller; FileOpen is the call that also
    // opens it.
    auto *buffer = new (std::nothrow) HFSFileBuffer(ZString(p), mode, vol);
    if (!buffer)
        return err::NoMemory;
    *out = buffer;
    return err::NoError;
}

err::Code HFSVolume::FileOpen(FileBuffer **out, const char *path, int mode, bool longName, bool ftp)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    err::Code rc = GetFileBuffer(out, path, mode, longName, ftp);
    if (rc != err::NoError)
        return rc;
    rc = (*out)->Open(false);
    if (rc != err::NoError) {
        // The caller gets either an open buffer or null, so after a failure there is nothing to
        // release.
        delete *out;
        *out = nullptr;
    }
    return rc;
}

err::Code HFSVolume::FileClose(FileBuffer *file)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!Engine())
        return err::NoVolume;
    if (!file)
        return err::FileNotFound;
    err::Code rc = file->Close();
    // When closing fails the buffer is not deleted and stays the caller's. Past this point it is
    // gone, even if the flush below reports an error.
    if (rc != err::NoError)
        return rc;
    delete file;
    return Update();
}

err::Code HFSVolume::CreateFile(const char *path, unsigned char)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!Engine())
        return err::NoVolume;
    char name[kPathMax + 1];
    if (ConvertPathName(name, path) < 0)
        return kUnsupported;
    (void)hfs_setcwd(vol, kRootID);  // the root always exists
    // Tries to open first, so an existing file is reported as success and is not created anew.
    // Only a name that cannot be opened is created, with a fixed type and creator.
    hfsfile *f = hfs_open(vol, name);
    if (!f)
        f = hfs_create(vol, name, "TEXT", "UNIX");
    if (!f)
        return err::FileOpenError;
    return Result(hfs_close(f));
}

err::Code HFSVolume::RemoveFile(const char *path)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!Engine())
        return err::NoVolume;
    char name[kPathMax + 1];
    if (ConvertPathName(name, path) < 0)
        return kUnsupported;
    (void)hfs_setcwd(vol, kRootID);  // the root always exists
    int rc = hfs_delete(vol, name);
    (void)Update();  // the delete's result is the answer; a failed flush shows at the next one
    return Result(rc);
}

err::Code HFSVolume::RenameFile(const char *from, const char *to)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!Engine())
        return err::NoVolume;
    char a[kPathMax + 1], b[kPathMax + 1];
    if (ConvertPathName(a, from) < 0 || ConvertPathName(b, to) < 0)
        return kUnsupported;
    (void)hfs_setcwd(vol, kRootID);  // the root always exists
    return Result(hfs_rename(vol, a, b));
}

// The rename takes a full destination path, so it can also carry an item into another folder.
err::Code HFSVolume::MoveFile(const char *from, const char *to) { return RenameFile(from, to); }

long long HFSVolume::FileSize(const char *path)
{
    if (!Engine())
        return -1;
    char name[kPathMax + 1];
    if (ConvertPathName(name, path) < 0)
        return -1;
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    (void)hfs_setcwd(vol, kRootID);  // the root always exists
    hfsdirent ent;
    // Folders have no size here and give -1, like a missing file. The result covers the data fork
    // alone; the resource fork is not added.
    if (hfs_stat(vol, name, &ent) != 0 || ent.flags == HFS_ISDIR)
        return -1;
    return (long long)ent.u.file.dsize;
}

err::Code HFSVolume::CopyFile(const char *to, const Directory *dir, const DirEntry *entry, ProgressReporter *reporter)
{
    // Passes on the entry's whole size, starting from 0; a null entry gives size 0 and is not
    // dereferenced here.
    return CopyFile(to, dir, entry, 0, entry ? (long long)entry->Size() : 0, reporter);
}

// ------------------------------------------------------------ folders

err::Code HFSVolume::CreateDir(const char *path, int, bool)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!Engine())
        return err::NoVolume;
    char name[kPathMax + 1];
    if (ConvertPathName(name, path) < 0)
        return kUnsupported;
    (void)hfs_setcwd(vol, kRootID);  // the root always exists
    int rc = hfs_mkdir(vol, name);
    (void)Update();  // as RemoveFile
    // Rereads the current listing so that a folder created in it shows up. The path is copied
    // first because ListInto writes curPath. The reread also moves the cursor back to the first
    // entry.
    char again[kPathMax + 1];
    std::snprintf(again, sizeof again, "%s", curPath);
    (void)GetDirectory(again, 0, 0);  // a listing that fails is empty and logged
    return Result(rc);
}

err::Code HFSVolume::RemoveDir(const char *path, int, bool)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!Engine())
        return err::NoVolume;
    char name[kPathMax + 1];
    if (ConvertPathName(name, path) < 0)
        return kUnsupported;
    (void)hfs_setcwd(vol, kRootID);  // the root always exists
    int rc = hfs_rmdir(vol, name);
    (void)Update();  // as RemoveFile
    return Result(rc);
}

err::Code HFSVolume::ChangeDir(const char *path)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    char name[kPathMax + 1];
    if (ConvertPathName(name, path) < 0)
        return kUnsupported;
    if (!vol)
        return kUnsupported;
    if (!Engine())
        return err::NoVolume;
    (void)hfs_setcwd(vol, kRootID);  // the root always exists
    // Moves the engine's folder only: the listing, the cursor and `dirID` stay. The effect lasts
    // until the next call that takes a path, which returns the engine to the root.
    return Result(hfs_chdir(vol, FromRoot(name)));
}

err::Code HFSVolume::CopyDir(const char *, const char *, int, ProgressReporter *)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    return vol ? kUnsupported : err::NoVolume;
}

err::Code HFSVolume::CountEntries(const char *, int *entries, int *damaged, long long *bytes, int)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    // The outputs are set to -1 before anything else, so a caller that ignores the status does not
    // take them for a count.
    if (entries)
        *entries = -1;
    if (damaged)
        *damaged = -1;
    if (bytes)
        *bytes = -1;
    return vol ? kUnsupported : err::NoVolume;
}

err::Code HFSVolume::CountMatches(char *, int *count)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (count)
        *count = -1;
    return vol ? kUnsupported : err::NoVolume;
}

bool HFSVolume::IsFile(const char *path, unsigned char)
{
    if (!Engine())
        return false;
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    char name[kPathMax + 1];
    if (ConvertPathName(name, path) < 0)
        return false;
    (void)hfs_setcwd(vol, kRootID);  // the root always exists
    int rc = hfs_isfile(vol, FromRoot(name));
    // The lookup moved the engine to the root; this returns it to the folder of the last own
    // listing. A `dirID` of 0 means none was listed yet.
    if (dirID != 0)
        (void)hfs_setcwd(vol, dirID);  // a folder removed since the listing leaves the root
    return rc == 1;
}

// ------------------------------------------------------------ listing

err::Code HFSVolume::ListInto(CDList<HFSDirEntry> &list, const char *path, bool own)
{
    // Emptied before any check, so a failed listing leaves an empty list and not the previous
    // folder's entries. `own` is true for the volume's own list; a match's list leaves `cursor`
    // and `dirID` alone, though it still changes curPath and the engine's folder.
    list.empty();
    if (own)
        cursor = nullptr;
    if (!Engine())
        return fileSysType == kHfsPlusVolume && vol ? err::NoVolume : kUnsupported;
    char name[kPathMax + 1];
    if (ConvertPathName(name, path) < 0) {
        RTXDebug::Printf("Path %s not found", path ? path : "");
        return kUnsupported;
    }
    // Compares the pointers, not the text: a caller may pass curPath itself, and snprintf must not
    // copy a buffer onto itself.
    if (path != curPath)
        std::snprintf(curPath, sizeof curPath, "%s", path ? path : "");
    (void)hfs_setcwd(vol, kRootID);  // the root always exists
    hfsdir *dir = hfs_opendir(vol, name);
    if (!dir) {
        RTXDebug::Printf("Path %s not found", curPath);
        return kUnsupported;
    }
    if (own)
        dirID = dir->dirid;
    (void)hfs_setcwd(vol, dir->dirid);  // just opened
    err::Code rc = err::NoError;
    hfsdirent ent;
    while (hfs_readdir(dir, &ent) == 0) {
        // Entries with this Finder flag are left out here, so no select or find method ever meets
        // them.
        if (ent.fdflags & 0x4000)
            continue;
        auto *e = new (std::nothrow) HFSDirEntry(&ent);
        // Running out of memory stops the reading but keeps the entries gathered so far, so the
        // list can be partial when the status is an error.
        if (!e) {
            RTXDebug::Printf("%s: not enough memory\n", ent.name);
            rc = kUnsupported;
            break;
        }
        list.addToTail(e);
    }
    (void)hfs_closedir(dir);  // a listing's close frees it
    if (own)
        cursor = list.peekHead();
    return rc;
}

err::Code HFSVolume::GetDirectory(const char *path, int, int) { return ListInto(listing, path, true); }

err::Code HFSVolume::GetDirectory(HFSDirMatch *match, const char *path, int, int)
{
    if (!match)
        return kUnsupported;
    return ListInto(match->List(), path, false);
}

namespace {

// The pattern as the folder to list: "*.*" is the root; the text from the
// last slash on (a file pattern) is cut off.
void FindPath(char *out, size_t size, const char *pattern)
{
    if (!pattern || std::strcmp(pattern, "*.*") == 0)
        std::snprintf(out, size, ":");
    else if (pattern[0] == '\\' || pattern[0] == '/')
        std::snprintf(out, size, "%s", pattern);
    else
        std::snprintf(out, size, ":%s", pattern);
    if (char *slash = std::strrchr(out, '/'))
        *slash = 0;
}

}  // namespace

err::Code HFSVolume::InitFindFirst(const char *pattern, unsigned char)
{
    // Room for a path of kPathMax characters, the colon FindPath may put in front and the
    // terminator.
    char path[kPathMax + 2];
    FindPath(path, sizeof path, pattern);
    return GetDirectory(path, 1, 0);
}

err::Code HFSVolume::InitFindFirst(HFSDirMatch *match, const char *pattern, unsigned char)
{
    char path[kPathMax + 2];
    FindPath(path, sizeof path, pattern);
    return GetDirectory(match, path, 1, 0);
}

// ------------------------------------------------------------ selection

bool HFSVolume::IsDir(const HFSDirEntry *e) { return e->Entry().flags == HFS_ISDIR; }

// Kind 1 takes files, kind 2 folders, any other value both.
bool HFSVolume::Passes(const HFSDirEntry *e, int kind)
{
    if (kind == 1)
        return !IsDir(e);
    if (kind == 2)
        return IsDir(e);
    return true;
}

// The common end of the selections. `count` is always set to 0. Only a found entry moves the
// cursor, so a failed search keeps the old selection. `out` must have room for the entry's name,
// which is copied without a limit.
err::Code HFSVolume::Select(char *out, HFSDirEntry *e, unsigned long *count)
{
    if (count)
        *count = 0;
    if (!e)
        return kNotFound;
    cursor = e;
    if (out)
        std::strcpy(out, e->Name());
    return err::NoError;
}

err::Code HFSVolume::SelectFile(char *out, const char *name, int kind, unsigned long *count)
{
    // The name must match exactly, upper and lower case included; a null name selects nothing.
    return Select(out,
                  name
                      ? Scan(listing.peekHead(), true,
                             [&](const HFSDirEntry *e) { return Passes(e, kind) && std::strcmp(e->Name(), name) == 0; })
                      : nullptr,
                  count);
}

err::Code HFSVolume::SelectFirstFile(char *out, int kind, unsigned long *count)
{
    return Select(out, Scan(listing.peekHead(), true, [&](const HFSDirEntry *e) { return Passes(e, kind); }), count);
}

err::Code HFSVolume::SelectLastFile(char *out, int kind, unsigned long *count)
{
    return Select(out, Scan(listing.peekTail(), false, [&](const HFSDirEntry *e) { return Passes(e, kind); }), count);
}

err::Code HFSVolume::SelectNextFile(char *out, char letter, int kind, unsigned long *count)
{
    // tolower is undefined for negative values, so the character goes through unsigned char first,
    // here and for the names below. An 'm' finds both "Music" and "mix" after the cursor; the
    // search does not wrap.
    const int want = std::tolower((unsigned char)letter);
    return Select(out,
                  cursor ? Scan(listing.next(cursor), true,
                                [&](const HFSDirEntry *e) {
                                    return Passes(e, kind) && std::tolower((unsigned char)e->Name()[0]) == want;
                                })
                         : nullptr,
                  count);
}

err::Code HFSVolume::SelectNextFile(char *out, int kind, unsigned long *count, bool wrap)
{
    if (!cursor)
        return Select(out, nullptr, count);
    // With files A and C around folder B, the cursor on C and kind 1, the first scan finds nothing
    // and the wrapping scan gives A.
    auto take = [&](const HFSDirEntry *e) { return Passes(e, kind); };
    HFSDirEntry *e = Scan(listing.next(cursor), true, take);
    // Past the end, a wrapping step goes on from the top, as far as the
    // entry it started from.
    if (!e && wrap)
        e = Scan(listing.peekHead(), true, [&](const HFSDirEntry *x) { return take(x) || x == cursor; });
    // The wrapping scan also stops at the starting entry, whether or not it is of the wanted kind.
    // It counts as the result only when it is: a lone file selects itself again, but a folder does
    // not when files were asked for.
    return Select(out, e && (e != cursor || take(e)) ? e : nullptr, count);
}

err::Code HFSVolume::SelectPrevFile(char *out, int kind, unsigned long *count)
{
    return Select(out,
                  cursor ? Scan(listing.prev(cursor), false, [&](const HFSDirEntry *e) { return Passes(e, kind); })
                         : nullptr,
                  count);
}

int HFSVolume::FindFrom(HFSDirEntry *from, bool folder)
{
    // Moves the cursor only on a hit, so a loop over FindNext or FindNextDir ends with the cursor
    // on the last match.
    HFSDirEntry *e = Scan(from, true, [&](const HFSDirEntry *x) { return IsDir(x) == folder; });
    if (e)
        cursor = e;
    return e ? 1 : 0;
}

int HFSVolume::FindFirst() { return FindFrom(listing.peekHead(), false); }

int HFSVolume::FindNext() { return cursor ? FindFrom(listing.next(cursor), false) : 0; }

int HFSVolume::FindFirstDir() { return FindFrom(listing.peekHead(), true); }

int HFSVolume::FindNextDir() { return cursor ? FindFrom(listing.next(cursor), true) : 0; }

bool HFSVolume::IsSubdir() { return cursor && IsDir(cursor); }

err::Code HFSVolume::SetToParentDir(char *out, const char *name, const char *, unsigned long *count)
{
    if (count)
        *count = 0;
    // Searches the folders of the current listing and reads nothing new. The cursor stays on the
    // folder that matched, or on the last folder seen when none did.
    for (int found = FindFirstDir(); found; found = FindNextDir())
        if (name && std::strcmp(cursor->Name(), name) == 0) {
            if (out)
                std::strcpy(out, cursor->Name());
            return err::NoError;
        }
    return kNotFound;
}

err::Code HFSVolume::OpenCurrentDirectory(char *path, char *name, unsigned long *count)
{
    if (count)
        *count = 0;
    // The cursor has to be on a folder, but the new path is built from the `name` argument, so
    // callers must pass the selected entry's name.
    if (!IsSubdir())
        return kNotFound;
    char next[kPathMax + 2];
    int n = path && *path ? std::snprintf(next, sizeof next, "%s/%s", path, name ? name : "")
                          : std::snprintf(next, sizeof next, "/%s", name ? name : "");
    // snprintf returns the length it wanted, so this also catches a path cut to fit `next`.
    // "/Music" and "Takes" give "/Music/Takes"; an empty path gives "/Takes".
    if (n < 0 || n > kPathMax)
        return kUnsupported;
    // `path` needs room for kPathMax + 1 bytes. It is extended before the folder is listed and
    // stays so if the listing fails.
    if (path)
        std::strcpy(path, next);
    err::Code rc = GetDirectory(next, 0, 0);
    char folder[32] = "";
    unsigned long id = dirID;
    if (Engine())
        (void)hfs_dirinfo(vol, &id, folder);  // the name only tells the log
    RTXDebug::Printf("Dir Name %s ID: %d", folder, int(dirID));
    return rc;
}

// ------------------------------------------------------------ path names

err::Code HFSVolume::Walk(unsigned long id, char *out, size_t size, bool trailing)
{
    // Climbs from folder `id` to the root, collecting names from the innermost outwards, and then
    // appends them to `out` in reverse. For Takes inside Music, names[0] is "Takes" and names[1]
    // is "Music". The root itself adds nothing.
    char names[kMaxDepth][32];
    int depth = 0;
    int rc = 0;
    while (id != kRootID && rc == 0) {
        // Bounds the climb by the array's size, which also ends it when damaged parent ids form a
        // circle.
        if (depth == kMaxDepth)
            return kUnsupported;  // deeper than any path the recorder writes
        // The call replaces the id it is given with the parent's id, so it works on a copy, and
        // `id` moves up only on success.
        unsigned long parent = id;
        rc = hfs_dirinfo(vol, &parent, names[depth]);
        if (rc == 0) {
            depth++;
            id = parent;
        }
    }
    size_t n = std::strlen(out);
    for (int i = depth - 1; i >= 0; i--) {
        const bool last = i == 0;
        int w = std::snprintf(out + n, size - n, "%s%s", names[i], !last || trailing ? "\\" : "");
        // A result as large as the space left means the text was cut. Checking each step also
        // keeps `size - n` from wrapping below zero.
        if (w < 0 || size_t(w) >= size - n)
            return kUnsupported;
        n += size_t(w);
    }
    return Result(rc);
}

err::Code HFSVolume::MakePathName(char *out)
{
    if (!out)
        return kUnsupported;
    constexpr size_t kSize = kPathMax + 1;
    char text[kSize];
    std::snprintf(text, sizeof text, "%c:\\", driveLetter);
    err::Code rc;
    if (cursor) {
        // Entries stay in memory, so a cursor alone does not prove that the volume is still
        // mounted.
        if (!Engine())
            return err::NoVolume;
        const hfsdirent &ent = cursor->Entry();
        // A folder's path ends in its own name, so the climb starts at its own id. A file's starts
        // at its parent, and the file name is added below.
        rc = Walk(IsDir(cursor) ? ent.cnid : ent.parid, text, sizeof text, false);
        // Text cut to fit fills the buffer to its last character; that tells running out of room
        // from other failures with the same code.
        if (rc == kUnsupported && std::strlen(text) >= kSize - 1)
            return rc;
        if (!IsDir(cursor)) {
            size_t n = std::strlen(text);
            // Below 4 characters the text is just the drive, such as "D:\", which already ends in
            // a backslash; a file in a subfolder needs one before its name.
            int w = n < 4 ? std::snprintf(text + n, kSize - n, "%s", ent.name)
                          : std::snprintf(text + n, kSize - n, "\\%s", ent.name);
            if (w < 0 || size_t(w) >= kSize - n)
                return kUnsupported;
        }
        RTXDebug::Printf("HFS:File Name: %s", text);
    } else if (dirID != 0) {
        if (!Engine())
            return err::NoVolume;
        rc = Walk(dirID, text, sizeof text, true);
    } else {
        return kNotFound;
    }
    // `out` is written only past this test, so a path that does not fit leaves the caller's buffer
    // as it was. It must hold kPathMax + 1 bytes.
    if (rc == kUnsupported)
        return rc;
    std::strcpy(out, text);
    return rc;
}

err::Code HFSVolume::MakeDirName(char *out)
{
    if (!out)
        return kUnsupported;
    out[0] = 0;
    if (!Engine())
        return err::NoVolume;
    // A copy, because the engine overwrites the id with the parent's and `dirID` must keep naming
    // the listed folder.
    unsigned long id = dirID;
    (void)hfs_dirinfo(vol, &id, out);  // an unknown folder leaves the name empty
    return err::NoError;
}

err::Code HFSVolume::MakeLongFileName(char *out)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    // With a null `out` the call only tells whether an entry is selected.
    if (!cursor)
        return kNotFound;
    if (out)
        std::strcpy(out, cursor->Name());
    return err::NoError;
}

err::Code HFSVolume::GetShortName(const char *longName, char *shortName)
{
    RTXDebug::Printf("HFSVolume::GetShortName");
    // HFS names have no short form, so the long name is copied whole; `shortName` must be large
    // enough for it.
    if (longName && shortName)
        std::strcpy(shortName, longName);
    return err::NoError;
}

// ------------------------------------------------------------ sectors

err::Code HFSVolume::ReadCluster(void *buffer, unsigned long cluster)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!vol)
        return err::NoVolume;
    // Without a sector size there is nothing to divide by: the call reports success and leaves the
    // buffer as it was.
    if (!device || sectorSize == 0)
        return err::NoError;
    return ReadSectors(buffer, cluster, unsigned((uint32_t)vol->mdb.drAlBlkSiz / sectorSize));
}

err::Code HFSVolume::WriteCluster(const void *buffer, unsigned long cluster) const
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!vol)
        return err::NoVolume;
    if (!device || sectorSize == 0)
        return err::NoError;
    // The count is the sectors in one allocation block: 32768 bytes on 512-byte sectors give 64.
    return WriteSectors(buffer, cluster, unsigned((uint32_t)vol->mdb.drAlBlkSiz / sectorSize));
}

err::Code HFSVolume::WriteClusters(const void *buffer, unsigned long first, unsigned long sectors) const
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!vol)
        return err::NoVolume;
    // The last argument counts device sectors, not clusters, and goes to the device unscaled.
    return WriteSectors(buffer, first, unsigned(sectors));
}

// The device's own sector size: an HFS volume has no FAT boot sector to
// take it from.
err::Code HFSVolume::ReadSectors(void *buffer, unsigned long sector, unsigned int count)
{
    if (!device)
        return err::NoError;
    // The sector size is narrowed to 16 bits here, so it must stay below 65536.
    return device->ReadSectors(buffer, sector, (unsigned short)sectorSize, int(count));
}

err::Code HFSVolume::WriteSectors(const void *buffer, unsigned long sector, unsigned int count) const
{
    if (!device)
        return err::NoError;
    return device->WriteSectors(buffer, sector, (unsigned short)sectorSize, int(count));
}

// Cluster 0 is the answer for every argument, as it is for the reserved cluster below.
ClusterID HFSVolume::RawAudioCluster(unsigned long) { return ClusterID(0ul); }
ClusterID HFSVolume::ReservedAudioCluster() { return ClusterID(0ul); }
