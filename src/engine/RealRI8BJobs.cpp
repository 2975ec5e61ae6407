// RealRI8B: the whole-disk file jobs the controller runs over every audio
// folder — clearing and setting the marks of the files projects use,
// sharing files between projects, deleting (reclaiming) or parking the
// files no project uses, renumbering files after their entry index and
// erasing everything — and the disk-full state of group 0.
//
// Every change to an entry is made to the entry the folder shows and, in
// a folder that keeps real entries (broadcast-wave volumes), to the real
// entry as well: only real entries reach the disk there.
#include <cstdio>
#include <cstring>

#include "engine/RealRI8B.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "model/ClusterMap.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/DirMatch.h"
#include "volume/FileVolume.h"

namespace {

constexpr unsigned char kArchive = DirEntry::kArchive;
constexpr int kWidthByte = 0;    // byte 14
constexpr int kProjectHigh = 1;  // byte 15
constexpr int kProjectLow = 2;   // byte 16
constexpr unsigned char kManyProjects = 0xFF;
constexpr unsigned long kLibBit = 0x00800000ul;
constexpr unsigned long kFileNumMask = 0x007FFFFFul;

// The entry's twin on disk in a folder that keeps real entries; null when
// there is none (or it is empty).
DirEntry *RealTwin(Directory *dir, DirEntry *e)
{
    if (!dir->HasRealEntries())
        return nullptr;
    DirEntry *r = dir->RealEntry(dir->EntryIndex(e));
    return r && !r->IsEmpty() ? r : nullptr;
}

// Applies a change to the entry and to its real twin, and marks it dirty.
template <typename Change>
void Touch(Directory *dir, DirEntry *e, Change change)
{
    change(e);
    if (DirEntry *r = RealTwin(dir, e))
        change(r);
    dir->SetDirty(e);
}

void SetArchive(Directory *dir, DirEntry *e, bool on)
{
    Touch(dir, e, [on](DirEntry *x) { x->Attrib(uint8_t(on ? (x->Attrib() | kArchive) : (x->Attrib() & ~kArchive))); });
}

// A plain file entry of an audio folder: not empty, no long-name part, no
// folder or label.
bool IsFileEntry(const DirEntry *e)
{
    return e && !e->IsEmpty() && !e->IsLongFilename() && !e->IsSubdir() && !e->IsVolume();
}

bool HasExtension(const DirEntry *e, const char *ext3) { return std::memcmp(e->Ext(), ext3, 3) == 0; }

// The identifier an audio file's name holds ("%lx" of up to 8 digits);
// false when the name is not hexadecimal.
bool NameID(const DirEntry *e, unsigned long *id)
{
    char name[9] = {};
    std::memcpy(name, e->Name(), 8);
    for (char &c : name)
        if (c == ' ')
            c = 0;
    return std::sscanf(name, "%lx", id) == 1;
}

// Renames the entry's 8-character name to the identifier's "%08lx".
void NameAfter(Directory *dir, DirEntry *e, unsigned long id)
{
    char name[16];
    std::snprintf(name, sizeof name, "%08lx", id);
    dir->NameEntry(e, name);
}

void SetExtension(Directory *dir, DirEntry *e, const char *ext)
{
    Touch(dir, e, [ext](DirEntry *x) {
        // A real entry whose header is linked keeps its own extension: the
        // header is found by it.
        if (x->IsSubdir() || std::memcmp(x->Ext(), "WAV", 3) != 0)
            x->Ext(ext);
    });
}

// The one walk of the jobs below: visit(volume, dir) for every volume id
// that has a mounted volume and a held audio folder, in id order, until a
// visit answers a failure; that failure, else NoError.
template <typename Visit>
err::Code ForEachAudioFolder(FileVolume *const *volumes, Directory *const *dirs, Visit visit)
{
    for (int id = 0; id < RI8::kVolumeIDs; ++id) {
        if (!volumes[id] || !dirs[id])
            continue;
        if (err::Code rc = visit(volumes[id], dirs[id]))
            return rc;
    }
    return err::NoError;
}

// visit(entry) for every entry of the folder that matches `pattern`, until
// a visit answers a failure; that failure, else NoError.
template <typename Visit>
err::Code ForEachMatch(Directory *dir, const char *pattern, Visit visit)
{
    DirMatch match(dir, pattern, 0, true);
    for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0))
        if (err::Code rc = visit(e))
            return rc;
    return err::NoError;
}

// Names a file entry of an audio folder after its index `i`, keeping the
// shared-file bit, and notes the change in the map; a long-name part is
// cleared, an entry that names no audio file is skipped.
void NameAfterIndex(Directory *dir, DirEntry *e, int i, FileMap *map)
{
    if (!e || e->IsEmpty())
        return;
    if (e->IsLongFilename()) {
        Touch(dir, e, [](DirEntry *x) {
            std::memset(x->Bytes(), 0, DirEntry::kSize);
            x->MakeEmpty();
        });
        return;
    }
    char name[16];
    e->MakeFilename(name);
    if (!IsFileEntry(e) || !HasExtension(e, "SND")) {
        Printf("Skipping '%s'\n", name);
        return;
    }
    unsigned long old = 0;
    if (!NameID(e, &old)) {
        Printf("sscanf() failed on '%s'\n", name);
        return;
    }
    if ((old & kFileNumMask) == (unsigned long)i)
        return;
    const unsigned long now = (old & kLibBit) | (unsigned long)i;
    NameAfter(dir, e, now);
    if (map)
        map->Add(old, now);
}

// visit(index, entry) for every entry of the folder past "." and "..".
template <typename Visit>
void ForEachEntry(Directory *dir, Visit visit)
{
    for (int i = 2; i < dir->EntryCount(); ++i)
        visit(i, dir->Entry(i));
}

}  // namespace

err::Code RealRI8B::RemoveAudioEntry(Directory *dir, DirEntry *e) { return dir->RemoveEntry(e, 1); }

// The stream logs a refused send ("Can't send more clusters"); the group asks
// again at its next request.
void RealRI8B::AskForClusters(int group) { (void)MoreClusts((unsigned char)group, 1); }

// ---- the disk-full state ---------------------------------------------------

err::Code RealRI8B::UpdateDiskFull(int mode)
{
    DiskGroup &g = groups[0];
    if (!g.installed.Load())
        return err::NoError;
    // A volume at or below its reserve adds nothing: it must not hide the
    // room of the others, nor leave the state stuck once it is full.
    long sum = 0;
    for (FileVolume *volume : volumes) {
        if (!volume)
            continue;
        long d = long(volume->FreeKBytes(mode)) - long(ReservedDiskSpace(volume));
        if (d > 0)
            sum += d;
    }
    g.diskFree = sum;
    const PhysicalChannelMask tracks = GroupMask(0);
    const bool marked = !(fullGroupsMask & tracks).IsZero();
    if (!marked && sum <= 0) {
        fullGroupsMask = fullGroupsMask | tracks;
    } else if (marked && sum > 0) {
        fullGroupsMask = fullGroupsMask & ~tracks;
        AskForClusters(0);
    }
    return err::NoError;
}

// ---- marks -----------------------------------------------------------------

err::Code RealRI8B::ClearMarks()
{
    err::Code status = err::NoError;
    if (saveVolume) {
        for (int id = 0; id < kVolumeIDs; ++id) {
            if (volumes[id] != saveVolume || !projectDirs[id])
                continue;
            err::Code rc = saveVolume->AttribFile("\\PROJECTS\\*.*", kArchive, 0);
            // An empty project folder has nothing to clear.
            if (rc != err::NoError && rc != err::FileNotFound)
                status = rc;
        }
    }
    // Every folder is cleared; the project folder's failure is the answer.
    (void)ForEachAudioFolder(volumes, audioDirs, [status](FileVolume *, Directory *dir) {
        ForEachEntry(dir, [dir, status](int, DirEntry *e) {
            if (!IsFileEntry(e))
                return;
            if (e->IsArchive())
                SetArchive(dir, e, false);
            if (status == err::NoError && e->IsExtraUsed())
                Touch(dir, e, [](DirEntry *x) { x->ResetExtra(); });
        });
        return err::NoError;
    });
    return status;
}

err::Code RealRI8B::MarkRegion(Region *region, int format, int project, ClusterMap *map)
{
    FileVolume *volume = nullptr;
    Directory *dir = nullptr;
    const unsigned long fid = region ? region->File().ID() : 0;
    DirEntry *e = nullptr;
    if (region && CurrentAudioDir(&volume, &dir))
        e = GetEntry(dir, int(region->File().FileNum()));
    if (!e) {
        Printf("MarkFile( %08lx ): FILE NOT FOUND!\n", fid);
        return err::FileNotFound;
    }
    const unsigned char high = (unsigned char)((project >> 8) & 0xFF);
    const unsigned char low = (unsigned char)(project & 0xFF);
    if (!e->IsArchive()) {
        Touch(dir, e, [high, low](DirEntry *x) {
            x->Attrib(uint8_t(x->Attrib() | kArchive));
            x->Extra(kProjectHigh, high);
            x->Extra(kProjectLow, low);
        });
    } else if (e->Extra(kProjectHigh) != high || e->Extra(kProjectLow) != low) {
        Touch(dir, e, [](DirEntry *x) {
            x->Extra(kProjectHigh, kManyProjects);
            x->Extra(kProjectLow, kManyProjects);
        });
    }
    if (format == 0 || format == 2) {
        const unsigned char width = format == 2 ? 0x18 : 0x10;
        Touch(dir, e, [width](DirEntry *x) { x->Extra(kWidthByte, width); });
    }
    return map ? map->MarkRegion(region) : err::NoError;
}

err::Code RealRI8B::MapSharedFiles(FileMap *map)
{
    return ForEachAudioFolder(volumes, audioDirs, [map](FileVolume *, Directory *dir) {
        ForEachEntry(dir, [dir, map](int, DirEntry *e) {
            unsigned long old = 0;
            if (!IsFileEntry(e) || !e->IsArchive() || !NameID(e, &old))
                return;
            const bool many = e->Extra(kProjectHigh) == kManyProjects && e->Extra(kProjectLow) == kManyProjects;
            const bool shared = (old & kLibBit) != 0;
            if (shared == many)
                return;
            const unsigned long now = many ? (old | kLibBit) : (old & ~kLibBit);
            Printf("MapFiles: %08lx.SND -> %08lx.SND [File is now %s]\n", old, now, many ? "shared" : "local");
            NameAfter(dir, e, now);
            if (map)
                map->Add(old, now);
        });
        return err::NoError;
    });
}

// ---- reclaiming and parking ------------------------------------------------

err::Code RealRI8B::ReclaimSpace()
{
    fullGroupsMask = PhysicalChannelMask();
    err::Code status = ForEachAudioFolder(volumes, audioDirs, [this](FileVolume *volume, Directory *dir) {
        err::Code status = ForEachMatch(dir, "*.SND", [this, dir](DirEntry *e) {
            char name[16];
            e->MakeFilename(name);
            if (e->IsArchive()) {
                SetArchive(dir, e, false);
                return err::NoError;
            }
            const unsigned long size = e->Size();
            unsigned long fid = 0;
            NameID(e, &fid);
            err::Code rc = RemoveAudioEntry(dir, e);
            if (rc != err::NoError) {
                Printf("RealRI8B::ReclaimSpace(): %s[%08lx] (%9lu bytes) = %04xH [%s]\n", name, fid, size, unsigned(rc),
                       ErrorText(rc));
                return rc;
            }
            Printf("ReclaimSpace: Delete %s [%lx]\n", name, size);
            return err::NoError;
        });
        // What was done before a failure stays done, so it is written too.
        err::Code rc = volume->Update(0);
        return status != err::NoError ? status : rc;
    });
    for (int g = 0; g < kGroups && status == err::NoError; ++g)
        if (groups[g].installed.Load())
            AskForClusters(g);
    return status;
}

// On a broadcast-wave volume only the entry the engine shows is parked:
// the entry on disk keeps "WAV", the extension by which its header cluster
// is found, since a parked "~ND" entry would come back from the disk with
// the header counted as audio. The controller never makes such a volume
// portable; a remount there shows the files as "SND" again, which is what
// ConvertAll would do.
err::Code RealRI8B::MakePortable()
{
    return ForEachAudioFolder(volumes, audioDirs, [](FileVolume *volume, Directory *dir) {
        // Parking cannot fail: every entry is visited.
        (void)ForEachMatch(dir, "*.SND", [dir](DirEntry *e) {
            if (e->IsArchive()) {
                SetArchive(dir, e, false);
                return err::NoError;
            }
            char name[16];
            e->MakeFilename(name);
            Printf("Rename %s\n", name);
            SetExtension(dir, e, "~ND");
            return err::NoError;
        });
        return volume->Update(0);
    });
}

// ---- renumbering -----------------------------------------------------------

err::Code RealRI8B::ConvertAll(FileMap *map)
{
    // Pass 1: six-digit names widened to eight, parked files back.
    err::Code status = ForEachAudioFolder(volumes, audioDirs, [](FileVolume *volume, Directory *dir) {
        err::Code rc = ForEachMatch(dir, "??????.SND", [dir](DirEntry *e) {
            unsigned long n = 0;
            if (!NameID(e, &n))
                return err::NoError;
            char name[16], wide[16];
            e->MakeFilename(name);
            std::snprintf(wide, sizeof wide, "%08lx.SND", n & kFileNumMask);
            err::Code rc = dir->RenameEntry(e, wide);
            if (rc != err::NoError)
                Printf("Can't rename '%s' [%04xH]\n", name, unsigned(rc));
            return rc;
        });
        if (rc != err::NoError)
            return rc;
        // Taking a parked file back cannot fail: every entry is visited.
        (void)ForEachMatch(dir, "*.~ND", [dir](DirEntry *e) {
            char name[16];
            e->MakeFilename(name);
            Printf("Rename %s\n", name);
            SetExtension(dir, e, "SND");
            return err::NoError;
        });
        return volume->Update(0);
    });
    if (status != err::NoError)
        return status;
    // Pass 2: every file named after its entry index.
    return ForEachAudioFolder(volumes, audioDirs, [map](FileVolume *volume, Directory *dir) {
        ForEachEntry(dir, [dir, map](int i, DirEntry *e) { NameAfterIndex(dir, e, i, map); });
        return volume->Update(0);
    });
}

// ---- erasing ---------------------------------------------------------------

err::Code RealRI8B::EraseAll()
{
    for (int id = 0; id < kVolumeIDs; ++id) {
        FileVolume *volume = volumes[id];
        if (!volume)
            continue;
        // An empty folder answers "not found"; nothing is lost by that.
        // Any other failure is logged and the erase goes on with the rest.
        for (const char *files : {"\\AUDIO\\*.*", "\\PROJECTS\\*.*", "\\RECOVERY\\*.*"})
            if (err::Code rc = volume->RemoveFile(files); rc != err::FileNotFound && rc != err::NoError)
                Printf("Can't erase %c:%s [%s]\n", volume->DriveLetter(), files, ErrorText(rc));
        if (!audioDirs[id])
            continue;
        ReleaseAudioFolder(id);
        if (err::Code rc = volume->RemoveDir("\\AUDIO", 1, false))
            Printf("Can't remove %c:\\AUDIO [%s]\n", volume->DriveLetter(), ErrorText(rc));
        // A folder that could not be made is reported by the search below.
        (void)volume->CreateDir("\\AUDIO", 2, false);
        DirMatch match;
        err::Code rc = volume->InitFindFirst(&match, "\\AUDIO\\*.SND", 0);
        if (rc == err::NoError && match.Dir()) {
            audioDirs[id] = match.Dir();
            audioDirs[id]->IncLockCount();
            audioDirs[id]->AnAudioDir(1);
        } else {
            Printf("Can't find %d:%s dir [%s]\n", id, "\\AUDIO\\*.SND", ErrorText(rc));
        }
    }
    return ReclaimSpace();
}
