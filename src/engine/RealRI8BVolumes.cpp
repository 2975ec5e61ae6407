// RealRI8B: the recorder's audio volumes — mounting them into the disk
// groups, the folder layout on each, the held folders and their accessors,
// the passes over every mounted volume, volume initialisation, the project
// folder's clean-up and loading the system image from a volume.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "audio/Audio.h"
#include "engine/EngineContext.h"
#include "engine/RealRI8B.h"
#include "engine/RecordStream.h"
#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/Partition.h"
#include "grafix/Grafix.h"
#include "grafix/WaveFormCache.h"
#include "model/Prefs.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"
#include "storage/Storage.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"
#include "volume/FileImage.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

namespace {

// Mount hands this to TracksPerDisk before a volume joins. With 24, group 0 covers tracks 0 to 23
// and group 1 would start at track 24, cut off at kTracks.
constexpr int kTracksPerDisk = 24;
// The file part of these patterns is there so that the search opens the folder. HoldFolders and
// SetUpWaveforms take match.Dir() and do not ask whether a file matched.
constexpr char kAudioPattern[] = "\\AUDIO\\*.SND";
constexpr char kBackupPattern[] = "\\BACKUP\\*.SND";
constexpr char kRestorePattern[] = "\\RESTORE\\*.SND";
constexpr char kProjectPattern[] = "\\PROJECTS\\*.*";
constexpr char kRecoveryPattern[] = "\\RECOVERY\\*.*";
constexpr char kWavePattern[] = "\\WAVEFORM\\*.*";
// Below this much installed memory the waveform overviews stay as they are.
constexpr uint64_t kWaveMemory = 67108864;
// kHidden and kVisibleFolder are FAT attribute bits given to new or existing folders; kFindFolders
// is an argument for IsFile and must not be passed as an attribute.
constexpr unsigned char kHidden = 0x02;
constexpr unsigned char kVisibleFolder = 0x10;
constexpr unsigned char kFindFolders = 0x20;
constexpr int kDummyBytes = 512;

// Hooks into the archiver and the edit lock. Mount and Unmount test each pointer before calling
// it, so either works with a hook left null.
RealRI8B::MountPeers peers;

// The value of a hexadecimal digit, -1 for any other character.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Whether a project folder keeps a file: the system record, or a project
// file numbered 1 to 999 with ".TXT" or ".BIN" in its name.
bool IsProjectFile(const char *name)
{
    if (std::strcmp(name, "SYSTEM.TXT") == 0 || std::strcmp(name, "SYSTEM.BIN") == 0)
        return true;
    if (std::strncmp(name, "PROJ", 4) != 0)
        return false;
    // The number ends at the first character that is not a digit: PROJ012.TXT gives 12 and is
    // kept, PROJ1000.BIN gives 1000 and is refused, and PROJ.TXT gives no number at all. The
    // comparison is case-sensitive.
    int n = 0;
    if (std::sscanf(name, "PROJ%d", &n) != 1 || n < 1 || n > 999)
        return false;
    return std::strstr(name, ".TXT") || std::strstr(name, ".BIN");
}

// The disk slot the preferences name for recording; -1 without them.
int PreferredDiskID()
{
    // Without a context or preferences the -1 travels on as the wanted disk, and the callers put
    // it through ValidVolumeID before using it as an index.
    const EngineContext *view = EngineContext::Current();
    const Prefs *prefs = view ? view->Prefs() : nullptr;
    return prefs ? prefs->SingleDiskConfigID() : -1;
}

// The mount's result: the codes the controller acts on pass, every other
// failure is 1.
err::Code MountResult(err::Code status)
{
    // NoVolume and DirectoryNotFound, for example, both leave as UnknownError, so the log lines
    // written by the failing step are where the actual reason can be read.
    switch (status) {
    case err::NoError:
    case err::WrongOpSystem:
    case err::DiskInWrongIDSlot:
    case err::ProjectCountsDiffer:
    case err::AudioFilesNotWritten: return status;
    default: return err::UnknownError;
    }
}

}  // namespace

// The whole set is replaced, so a hook left null in the new set is no longer called even if an
// earlier set had it.
void RealRI8B::Peers(const MountPeers &installed) { peers = installed; }

long RealRI8B::DriveKBytes(const class BootSector *bs)
{
    // A boot sector with a sector size of zero would divide by zero below.
    if (!bs || bs->BytesPerSector() == 0)
        return 0;
    unsigned long perSector = bs->BytesPerSector();
    unsigned long long total = bs->TotalSectors();
    // Dividing or multiplying by a whole ratio avoids fractions: 512-byte sectors give total / 2,
    // 4096-byte sectors give total * 4. The product is formed in 64 bits and narrowed at the
    // return.
    unsigned long long kb = perSector <= 1024 ? total / (1024 / perSector) : total * (perSector / 1024);
    return long(kb);
}

// Resets the books of one group but leaves volumes[] and the held folders alone. A currentVolume
// of -1 is what lets JoinGroup0 make the next volume the current one.
void RealRI8B::ClearGroup(int group)
{
    DiskGroup &g = groups[group];
    g.installed = 0;
    g.diskTotal = 0;
    g.diskFree = 0;
    g.currentVolume = -1;
    g.mask = PhysicalChannelMask();
}

// The sizes are added to what the group already holds, so ClearGroup must have run first;
// otherwise mounting the same disk again would count it twice.
void RealRI8B::JoinGroup0(int id, FileVolume *volume)
{
    DiskGroup &g = groups[0];
    g.installed = 1;
    volumes[id] = volume;
    long size = DriveKBytes(volume->BootSector());
    g.diskTotal = g.diskTotal.Load() + size;
    Printf("           Drive size = %ld, Group total = %ld\n", size, g.diskTotal.Load());
    long reserve = long(ReservedDiskSpace(volume));
    // The space kept in reserve is not offered as free. With 5000 KB free and 8000 KB reserved the
    // volume adds 0, not -3000, which would eat into the space of others in the group.
    long freeKb = long(volume->FreeKBytes(1)) - reserve;
    g.diskFree = g.diskFree.Load() + (freeKb > 0 ? freeKb : 0);
    // The new volume becomes current when the group has none, or when the current one has less
    // free space than its own reserve. Otherwise the current volume stays.
    int current = g.currentVolume;
    if (current == -1 || (ValidVolumeID(current) && volumes[current] &&
                          long(volumes[current]->FreeKBytes(1)) < long(ReservedDiskSpace(volumes[current]))))
        g.currentVolume = id;
    int perDisk = TracksPerDisk();
    PhysicalChannelMask mask;
    for (int t = 0; t < perDisk && t < kTracks; ++t)
        mask.SetTrack(t);
    g.mask = mask;
    Printf("TracksPerDisk=%06lx %06lx\n", mask.Mask(0), mask.Mask(1));
}

// Clearing the slot along with the lock count makes a second release of the same slot do nothing,
// so the count cannot drop twice for one hold.
void RealRI8B::Release(Directory **slot)
{
    if (Directory *dir = *slot) {
        dir->DecLockCount();
        *slot = nullptr;
    }
}

void RealRI8B::ReleaseAudioFolder(int id)
{
    // The audio mark comes off while our lock still holds the folder; after Release the slot no
    // longer gives access to it.
    if (Directory *dir = audioDirs[id]) {
        dir->AnAudioDir(0);
        Release(&audioDirs[id]);
    }
}

// The audio folder takes its own path because it also carries the audio mark; the other tables
// just need their lock dropped. Empty slots are passed over, so this may be called for a volume
// with nothing held.
void RealRI8B::ReleaseFolders(int id)
{
    ReleaseAudioFolder(id);
    for (Directory **table : {backupDirs, restoreDirs, projectDirs, recoveryDirs, waveDirs})
        Release(&table[id]);
}

// Fills one table with a locked folder for each mounted volume, dropping the hold of an earlier
// mount first. It stops at the first volume without the folder: the ones before it stay held, and
// the ones after it are not touched.
err::Code RealRI8B::HoldFolders(Directory **table, const char *pattern, bool audio)
{
    err::Code status = err::NoError;
    for (int id = 0; id < kVolumeIDs && status == err::NoError; ++id) {
        if (!volumes[id])
            continue;
        if (audio)
            ReleaseAudioFolder(id);
        else
            Release(&table[id]);
        DirMatch match;
        status = volumes[id]->InitFindFirst(&match, pattern, 0);
        // A search can succeed without yielding a folder. Turning that into an error keeps a null
        // pointer from being stored and locked below.
        if (status == err::NoError && !match.Dir())
            status = err::DirectoryNotFound;
        if (status != err::NoError) {
            Printf("Can't find %d:%s dir [%s]\n", id, pattern, ErrorText(status));
            break;
        }
        // Each hold recorded here is balanced by Release, which needs the pointer in the table to
        // find the folder again.
        table[id] = match.Dir();
        table[id]->IncLockCount();
        if (audio)
            table[id]->AnAudioDir(1);
    }
    return status;
}

err::Code RealRI8B::HoldAudioFolders() { return HoldFolders(audioDirs, kAudioPattern, true); }

// Points a group's cluster stream at a volume; -1, or a volume that fails the mounted-audio test,
// leaves it without one. The stream is reset before its volume changes. No clusters are fetched
// here: that is RefillGroupStream's part.
void RealRI8B::BindGroupStream(int group, int volume)
{
    if (group < 0 || group >= kVolumeIDs)
        return;
    ClusterStream &stream = clusterStreams[group];
    stream.Reset();
    FileVolume *bound = ValidVolumeID(volume) && IsMountedAudioVolume(volume) ? volumes[volume] : nullptr;
    stream.Volume(bound);
    if (!bound)
        return;
    // The group's record streams make their next files on that volume.
    const int perDisk = TracksPerDisk();
    // With 24 tracks per disk group 0 sets streams 0 to 23. The kTracks test stops a higher group
    // from running past the end of recordStreams.
    for (int t = group * perDisk; t < (group + 1) * perDisk && t < kTracks; ++t)
        recordStreams[t].PrevDisk((unsigned char)volume);
}

err::Code RealRI8B::RefillGroupStream(int group)
{
    // A stream that BindGroupStream left without a volume has nothing to fetch, which counts as
    // success. Unmount relies on this when it calls here after unbinding.
    if (group < 0 || group >= kVolumeIDs || !clusterStreams[group].GetVolume())
        return err::NoError;
    return MoreClusts((unsigned char)group, 1);
}

// The steps are chained through status: once one fails, the later ones guarded by it are skipped.
// The cache check, the base class's mount and the closing archiver reset run regardless, so the
// books and the archiver are settled after a failed mount too.
err::Code RealRI8B::Mount()
{
    if (peers.archiverResetDevice)
        peers.archiverResetDevice();
    // The groups must be empty before MountPreferredVolume, because JoinGroup0 adds to their
    // totals.
    for (int g = 0; g < kGroups; ++g)
        ClearGroup(g);
    // Set before mounting: JoinGroup0 builds the group's track mask from this number, and
    // BindGroupStream later derives the group's record streams from it.
    TracksPerDisk(kTracksPerDisk);
    MORVA_stressTracks = kTracksPerDisk;

    const int wanted = PreferredDiskID();
    // The outcome is kept aside, not acted on yet, so that the op sys volume is mounted even when
    // the recording disk is absent.
    const bool mounted = MountPreferredVolume(wanted);
    MountOpSysVolume();
    err::Code status = ChooseSaveVolume(wanted);
    if (status == err::NoError)
        status = PrepareVolumes();
    // PrepareVolumes has to come first: it creates missing folders, which HoldFolders would
    // otherwise report as DirectoryNotFound.
    if (status == err::NoError)
        status = HoldAllFolders();
    if (status == err::NoError)
        SetUpWaveforms();
    // A failed cache check is logged and does not change the mount's result.
    PrintError(CheckVolumes(1), "Mount: CheckVolumes");
    if (status == err::NoError)
        status = BindGroups();
    // Both file checks read the folder tables filled by HoldAllFolders, so they cannot move ahead
    // of it.
    if (status == err::NoError)
        status = CheckAudioFiles();
    if (status == err::NoError)
        status = CheckProjectFiles();
    (void)RI8::Mount();  // the base keeps the books: NoError
    // ChooseSaveVolume looks at the slot, which an earlier mount may have filled. This test makes
    // the result a failure when the present mount did not bring in the volume itself.
    if (status == err::NoError && !mounted)
        status = err::NoVolume;
    if (peers.archiverReset)
        peers.archiverReset();
    return MountResult(status);
}

// Returns false with volumes[] unchanged when there is no storage, no storage tracks, no file
// system, no valid slot or no volume. On success JoinGroup0 has entered the volume in the slot
// table and in group 0.
bool RealRI8B::MountPreferredVolume(int wanted)
{
    if (!theStorage || theStorage->NumTracks() == 0 || !theFileSystem || !ValidVolumeID(wanted))
        return false;
    // Mounting again drops the volume's folder cache: the folders held
    // from an earlier mount go first, while they still exist.
    ReleaseFolders(wanted);
    FileVolume *volume = theFileSystem->MountVolume(wanted, MORVA_readOnlyFlag, 0);
    if (!volume)
        return false;
    JoinGroup0(wanted, volume);
    return true;
}

// The op sys volume is optional for the mount: a missing or unmountable one is at most logged. The
// pointer is kept even when mounting fails, which is why UpdateVolumes asks IsMounted before
// writing to it.
void RealRI8B::MountOpSysVolume()
{
    if (!theFileSystem)
        return;
    opSysVolume = theFileSystem->Volume(FileSystem::OpSysVolume());
    if (opSysVolume && !opSysVolume->IsMounted()) {
        Printf("Mount op sys volume\n");
        if (err::Code rc = opSysVolume->Mount(0))
            Printf("Can't mount op sys volume [%s]\n", ErrorText(rc));
    }
}

err::Code RealRI8B::ChooseSaveVolume(int wanted)
{
    if (ValidVolumeID(wanted) && volumes[wanted]) {
        // saveVolume is set before SetChannelsPerDisk, which reads its cluster size to work out
        // the channel count.
        saveVolume = volumes[wanted];
        if (theStorage)
            theStorage->CurrentAudioDeviceID(saveVolume->DeviceID());
        Printf("Save volume: %s\n", saveVolume->DriveLabel());
        SetAllTracksMask();
        SetChannelsPerDisk();
        return err::NoError;
    }
    // Without a save volume the storage engine is given device 0, and the NoVolume returned here
    // stops the remaining guarded steps of Mount.
    if (theStorage)
        theStorage->CurrentAudioDeviceID(0);
    Printf("No save volume found\n");
    return err::NoVolume;
}

// Clears the storage engine's track grouping, returns reserved clusters and makes sure the folders
// exist. BindGroups sends the new grouping later, once the folders are held.
err::Code RealRI8B::PrepareVolumes()
{
    if (theStorage) {
        err::Code status = theStorage->GroupTracks(0, PhysicalChannelMask(), 1);
        if (status != err::NoError) {
            PrintError(status, "Storage GroupTracks( CLEAR )");
            return status;
        }
    }
    PrintError(ResetSpaceOnVolumes(), "Mount: ResetSpaceOnVolumes");
    // Mode 0 creates no waveform folder, though CreateFolders still hides one that is there. The
    // first volume whose folders cannot be made ends the mount's preparation.
    for (int id = 0; id < kVolumeIDs; ++id)
        if (volumes[id])
            if (err::Code status = CreateDirectories(volumes[id], id, 0, 0))
                return status;
    return err::NoError;
}

// The waveform folder is left out on purpose of this chain: a missing folder here fails the mount,
// while SetUpWaveforms treats its own as optional.
err::Code RealRI8B::HoldAllFolders()
{
    err::Code status = HoldAudioFolders();
    if (status == err::NoError)
        status = HoldFolders(backupDirs, kBackupPattern, false);
    if (status == err::NoError)
        status = HoldFolders(restoreDirs, kRestorePattern, false);
    if (status == err::NoError)
        status = HoldFolders(projectDirs, kProjectPattern, false);
    if (status == err::NoError)
        status = HoldFolders(recoveryDirs, kRecoveryPattern, false);
    return status;
}

// For each installed group the storage engine learns the track mask first, then the cluster stream
// gets its volume, then it is refilled. Refilling before binding would return at once, because the
// stream would have no volume.
err::Code RealRI8B::BindGroups()
{
    err::Code status = err::NoError;
    for (int g = 0; g < kGroups && status == err::NoError; ++g) {
        if (!groups[g].installed.Load())
            continue;
        if (theStorage) {
            status = theStorage->GroupTracks((unsigned char)g, groups[g].mask.Load(), 0);
            if (status != err::NoError) {
                PrintError(status, "Vesk GroupTracks");
                break;
            }
        }
        int current = groups[g].currentVolume;
        // The current volume must still pass the mounted-audio test; if not, -1 unbinds the stream
        // and the refill that follows does nothing.
        BindGroupStream(g, current >= 0 && IsMountedAudioVolume(current) ? current : -1);
        status = RefillGroupStream(g);
        Printf(" Group %d disk:  %d\n", g, current);
    }
    return status;
}

// Returns nothing because no problem here may fail the mount. It holds each volume's waveform
// folder, adds up the clusters and lets the cache size its track buffers from that sum.
void RealRI8B::SetUpWaveforms()
{
    if (RTXMemory::InstalledMemory() < kWaveMemory) {
        Printf("Not enough memory for waves\n");
        return;
    }
    unsigned long totalClusters = 0;
    int found = 0;
    for (int id = 0; id < kVolumeIDs; ++id) {
        if (!volumes[id])
            continue;
        // A folder held by an earlier mount is let go first, so a mount
        // again does not hold it twice.
        Release(&waveDirs[id]);
        DirMatch match;
        err::Code rc = volumes[id]->InitFindFirst(&match, kWavePattern, 0);
        if (rc == err::NoError && !match.Dir())
            rc = err::DirectoryNotFound;
        // The search ends at the first volume without the folder. Volumes already found stay held
        // and counted, so the cache can still be set up for them.
        if (rc != err::NoError) {
            Printf("Can't find %d:%s dir [%s]\n", id, kWavePattern, ErrorText(rc));
            break;
        }
        waveDirs[id] = match.Dir();
        waveDirs[id]->IncLockCount();
        ++found;
        if (const class BootSector *bs = volumes[id]->BootSector())
            totalClusters += (unsigned long)bs->NumClusters();
    }
    // With no folder found, or with waveforms switched off by flag, the cache is made inactive and
    // the drawing flag cleared, so the two agree.
    if (found == 0 || MORVA_grafixWaveDisableFlag.load(std::memory_order_relaxed)) {
        if (MORVA_grafixWaveDisableFlag.load(std::memory_order_relaxed))
            Printf("Waveforms have been disabled by request\n");
        if (waveFormCache)
            waveFormCache->MakeInactive();
        MORVA_grafixWaveFlag = 0;
        return;
    }
    if (!waveFormCache || !saveVolume)
        return;
    // Old buffers go before new ones are allocated, so mounting again does not keep both sets.
    waveFormCache->DeleteTrackBuffers();
    ResetWaveClusterLists();
    // The factor is 4 when the audio cards report an interleave of 1 at 192000, and 1 in the other
    // cases, including when there is no audio object.
    int factor = theAudio && theAudio->InterleaveFactor(192000) == 1 ? 4 : 1;
    waveFormCache->EditLogFlag(&MORVA_debugFlag[9]);
    // The result of the allocation is itself the flag, so zero both turns the drawing off and
    // leads to the message about memory below.
    MORVA_grafixWaveFlag = waveFormCache->AllocateTrackBuffers(totalClusters, saveVolume->BytesPerCluster(), factor);
    if (MORVA_grafixWaveFlag) {
        if (theGrafix)
            theGrafix->ChangeTracks(LogicalChannelMask::AllTracks());
        Printf("Let the special effects begin\n");
    } else {
        Printf("Not enough memory for waves and this drive size\n");
    }
}

// The order matters: held clusters are written, then each volume is reclaimed, updated, stripped
// of its folder holds and unmounted, and last the groups are cleared. Failures on a volume are
// logged and the loop goes on, so one bad disk does not keep the others mounted.
err::Code RealRI8B::Unmount(int eject)
{
    // Recorded clusters a stalled disk held back reach it while its
    // volume is still there.
    WriteHeldClusters(true);
    if (peers.archiverResetDevice)
        peers.archiverResetDevice();
    FileSystem::MirrorActive(0);
    MORVA_allowEditsFlag = 1;
    if (peers.enableEdits)
        peers.enableEdits();
    for (int id = 0; id < kVolumeIDs; ++id) {
        if (FileVolume *volume = volumes[id]) {
            // The clusters still reserved for recording go back before the
            // table is written for the last time, so the disk leaves with
            // no reservation marks in its table (the next mount would free
            // them too, but other readers see them as broken chains).
            (void)volume->ReclaimReservedClusters(1);
            // The forced update writes the audio folder's broadcast-wave
            // headers queued by the last takes, while the folder is still
            // the audio folder: released, it no longer writes them.
            if (err::Code status = volume->Update(1))
                Printf("Can't update volume %c: [%s]\n", volume->DriveLetter(), ErrorText(status));
        }
        // Outside the volume test, so that holds are dropped for an empty slot too. It must stay
        // ahead of the unmount, while the folders still belong to a mounted volume.
        ReleaseFolders(id);
        if (FileVolume *volume = volumes[id]) {
            volume->EjectFlag(eject);
            // The update above wrote what there was; the volume leaves the
            // engine either way.
            if (err::Code rc = volume->Unmount(0))
                Printf("Can't unmount volume %c: [%s]\n", volume->DriveLetter(), ErrorText(rc));
            // The slot is emptied even after a failed unmount; from here on Volume() returns null
            // for it and IsMountedAudioVolume returns 0.
            volumes[id] = nullptr;
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        // The slots are already empty, and -1 takes the stream off the volume that has just been
        // unmounted.
        BindGroupStream(g, -1);
        (void)RefillGroupStream(g);  // unbound from its volume: NoError
        ClearGroup(g);
    }
    fullGroupsMask = PhysicalChannelMask();
    SetAllTracksMask();
    // The base class's status is what the caller gets; a volume that could not be updated or
    // unmounted shows up in the log alone.
    err::Code status = RI8::Unmount(eject);
    if (peers.archiverReset)
        peers.archiverReset();
    if (peers.archiverResetDevice)
        peers.archiverResetDevice();
    if (waveFormCache && waveFormCache->Active())
        waveFormCache->DeleteTrackBuffers();
    return status;
}

// These accessors return null for a number out of range as well as for an empty slot. The folder
// pointers are borrowed: the lock behind them lasts until ReleaseFolders, so they must not be kept
// across a mount or unmount.
FileVolume *RealRI8B::Volume(int volume) const { return ValidVolumeID(volume) ? volumes[volume] : nullptr; }

Directory *RealRI8B::AudioDir(int volume) const { return ValidVolumeID(volume) ? audioDirs[volume] : nullptr; }
Directory *RealRI8B::ProjectDir(int volume) const { return ValidVolumeID(volume) ? projectDirs[volume] : nullptr; }
Directory *RealRI8B::BackupDir(int volume) const { return ValidVolumeID(volume) ? backupDirs[volume] : nullptr; }
Directory *RealRI8B::RestoreDir(int volume) const { return ValidVolumeID(volume) ? restoreDirs[volume] : nullptr; }
Directory *RealRI8B::RecoveryDir(int volume) const { return ValidVolumeID(volume) ? recoveryDirs[volume] : nullptr; }
Directory *RealRI8B::WaveDir(int volume) const { return ValidVolumeID(volume) ? waveDirs[volume] : nullptr; }

int RealRI8B::IsMountedAudioVolume(int volume) const
{
    if (!ValidVolumeID(volume) || !theFileSystem || !volumes[volume])
        return 0;
    // The slot counts as mounted while the file system still has the very same object under that
    // number. A pointer to a volume since replaced fails the comparison.
    FileVolume *known = theFileSystem->Volume(volume);
    return known && known == volumes[volume] && known->IsAudioVolume() ? 1 : 0;
}

// Both outputs are written even when the result is false, so either may be null then. Group 0
// alone is consulted.
bool RealRI8B::CurrentAudioDir(FileVolume **volume, Directory **dir) const
{
    int id = groups[0].currentVolume;
    *volume = Volume(id);
    *dir = AudioDir(id);
    return *volume && *dir;
}

DirEntry *RealRI8B::GetEntry(Directory *dir, int index) const
{
    // Indexes 0 and 1 are refused because a FAT subfolder starts with its "." and ".." entries.
    // Deleted or unused entries and the pieces of long file names are refused below, since none of
    // them stands for a file.
    if (!dir || index <= 1 || index >= dir->EntryCount())
        return nullptr;
    DirEntry *e = dir->Entry(index);
    if (!e || e->IsEmpty() || e->IsLongFilename())
        return nullptr;
    return e;
}

// ---- folder layout ---------------------------------------------------------

err::Code RealRI8B::CreateFolders(FileVolume *volume, bool waves)
{
    if (!volume)
        return err::NoVolume;
    // Shared by both lambdas: after the first failure each later call returns at once, so the
    // status returned is that of the folder that failed.
    err::Code status = err::NoError;
    auto hiddenFolder = [&](const char *path, bool make) {
        if (status != err::NoError)
            return;
        // An existing folder is not recreated but gets the hidden attribute again, in case it was
        // made visible. With make false a missing folder is simply left missing.
        if (!volume->IsFile(path, kFindFolders)) {
            if (!make)
                return;
            Printf("Creating %s dir\n", path);
            status = volume->CreateDir(path, kHidden, false);
        } else {
            status = volume->AttribFile(path, kHidden, 1);
        }
    };
    for (const char *path : {"\\AUDIO", "\\PROJECTS", "\\RECOVERY", "\\BACKUP", "\\RESTORE"})
        hiddenFolder(path, true);
    hiddenFolder("\\WAVEFORM", waves);

    auto newFolder = [&](const char *path, int attributes) {
        // True means the folder was created by this very call; an existing folder and a failure
        // both give false.
        if (status != err::NoError || volume->IsFile(path, kFindFolders))
            return false;
        Printf("Creating %s dir\n", path);
        status = volume->CreateDir(path, attributes, false);
        return status == err::NoError;
    };
    newFolder("\\USER", kVisibleFolder);
    newFolder("\\TEMP", kHidden);
    // The inner folder is made just when \RECYCLED is new. One that was already on the disk is
    // left as it is.
    if (newFolder("\\RECYCLED", kHidden))
        newFolder("\\RECYCLED\\_BEOS_", kHidden);
    return status;
}

// The second and fourth arguments are ignored. Mode 2 adds the waveform folder and its files;
// other modes create the common folders and the dummy file. What exists already is kept, so
// calling it at every mount is harmless to existing files.
err::Code RealRI8B::CreateDirectories(FileVolume *volume, int, int mode, int)
{
    if (!volume)
        return err::NoVolume;
    const bool waves = mode == 2;
    err::Code status = CreateFolders(volume, waves);

    if (waves && status == err::NoError) {
        const long long bytes = (long long)volume->FreeKBytes(1);
        char name[32];
        for (const char *format : {"\\WAVEFORM\\WAVE%1x%1x.RAW", "\\RESTORE\\WAVE%1x%1x.RAW"}) {
            // The two zeros make WAVE00.RAW in each of the two folders. A file that is already
            // there keeps its present size.
            std::snprintf(name, sizeof name, format, 0u, 0u);
            if (status != err::NoError || volume->IsFile(name, 1))
                continue;
            Printf("Creating %s file\n", name);
            status = volume->ReserveFile(name, bytes);
        }
    }

    const char *dummy = "\\BACKUP\\DUMMY";
    if (status == err::NoError && !volume->IsFile(dummy, 0)) {
        Printf("Creating %s file\n", dummy);
        FileBuffer *file = nullptr;
        status = volume->FileOpen(&file, dummy, FileBuffer::kWrite, false, false);
        if (status == err::NoError && file) {
            char spaces[kDummyBytes];
            std::memset(spaces, ' ', sizeof spaces);
            int done = 0;
            status = file->Write(spaces, kDummyBytes, &done);
            // A write that reports success but stores fewer than 512 bytes is an error too.
            if (status == err::NoError && done != kDummyBytes)
                status = err::FileWriteError;
            // The file is closed even when the write failed, and the write's error takes
            // precedence over the one from closing.
            const err::Code closed = volume->FileClose(file);
            if (closed != err::NoError)
                delete file;  // a failed close leaves the handle to us
            if (status == err::NoError)
                status = closed;
        } else if (status == err::NoError) {
            // An open that reports success without handing back a file would otherwise pass for a
            // dummy file written.
            status = err::FileOpenError;
        }
    }
    return status;
}

// Looks through each held audio folder for a file whose name does not begin with '0' and stops at
// the first. The code it returns is among those MountResult lets through, and wrongDiskID tells
// the caller which slot it was.
err::Code RealRI8B::CheckAudioFiles()
{
    // Reset first, so that a passing check does not leave the slot of an earlier failure behind.
    wrongDiskID = -1;
    for (int id = 0; id < kVolumeIDs; ++id) {
        if (!volumes[id] || !audioDirs[id])
            continue;
        DirMatch match(audioDirs[id], "*.SND", 0, true);
        for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
            char name[16];
            e->MakeFilename(name);
            if (name[0] == '0')
                continue;
            // The digit is decoded for the log alone: a name starting with 'A' shows fileIndex 10,
            // one starting with 'G' shows -1.
            Printf("Wrong Disk Slot! %d:\\AUDIO\\%s fileIndex=%d diskIndex=%d\n", id, name, HexDigit(name[0]), 0);
            wrongDiskID = id;
            return err::DiskInWrongIDSlot;
        }
    }
    return err::NoError;
}

// Compares the project folders of every ordered pair of volumes, so a file absent on either side
// is found: the pair 0,1 finds what 1 lacks, the pair 1,0 what 0 lacks. Differences are logged and
// the result stays NoError; with one volume there is nothing to compare.
err::Code RealRI8B::CheckProjectFiles()
{
    for (int a = 0; a < kVolumeIDs; ++a) {
        if (!volumes[a] || !projectDirs[a])
            continue;
        for (int b = 0; b < kVolumeIDs; ++b) {
            if (b == a || !volumes[b] || !projectDirs[b])
                continue;
            DirMatch match(projectDirs[a], "PROJ*.*", 0, true);
            for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
                char name[16];
                e->MakeFilename(name);
                // The file's own name serves as the pattern, so the search on the other volume
                // looks for that exact name.
                DirMatch other(projectDirs[b], name, 0, true);
                if (!other.FindFirst(0))
                    Printf("CrossedProjects: No match for %c:%s\\%s on drive %c\n", volumes[a]->DriveLetter(),
                           "\\PROJECTS", name, volumes[b]->DriveLetter());
            }
        }
    }
    return err::NoError;
}

// ---- passes over the mounted volumes ---------------------------------------

int RealRI8B::AreVolumesDirty() const
{
    for (FileVolume *volume : volumes)
        if (volume && volume->IsDirty())
            return 1;
    return opSysVolume && opSysVolume->IsDirty() ? 1 : 0;
}

err::Code RealRI8B::MakeDirtyVolumes()
{
    // Marks the first root entry dirty without altering what it holds; a volume without a root
    // folder is skipped.
    for (FileVolume *volume : volumes)
        if (volume)
            if (Directory *root = volume->RootDir())
                root->SetDirty(root->Entry(0));
    return err::NoError;
}

// One dirty volume is enough to have them all written. The pass stops at the first failure, so
// volumes after it, including the op sys volume, wait for a later call.
err::Code RealRI8B::UpdateVolumes()
{
    if (!AreVolumesDirty())
        return err::NoError;
    err::Code status = err::NoError;
    // Forced: a broadcast-wave audio folder (and the headers queued for it)
    // is written only by a forced update, and the table written with it
    // must not name chains that no entry on the disk holds yet.
    auto update = [&](FileVolume *volume) {
        status = volume->Update(1);
        if (status != err::NoError)
            Printf("Can't update volume %c: [%s]\n", volume->DriveLetter(), ErrorText(status));
    };
    for (int id = 0; id < kVolumeIDs && status == err::NoError; ++id)
        if (volumes[id])
            update(volumes[id]);
    if (status == err::NoError && opSysVolume && opSysVolume->IsMounted())
        update(opSysVolume);
    return status;
}

// Unlike UpdateVolumes this goes on after a failure, so each volume gets its check, and the first
// error is the one returned.
err::Code RealRI8B::CheckVolumes(int flag)
{
    err::Code status = err::NoError;
    for (FileVolume *volume : volumes) {
        if (!volume)
            continue;
        err::Code rc = volume->CheckCache(flag);
        if (status == err::NoError)
            status = rc;
    }
    return status;
}

err::Code RealRI8B::ResetSpaceOnVolumes()
{
    // Every volume is tried.
    for (FileVolume *volume : volumes)
        if (volume)
            (void)volume->ReclaimReservedClusters(1);  // a kept reservation is freed at the next mount
    return err::NoError;
}

unsigned long RealRI8B::VolumeSeconds(int volume) const
{
    FileVolume *v = Volume(volume);
    // A volume without a held audio folder cannot take recordings, so it counts as having 0 KB
    // free.
    unsigned long kb = v && AudioDir(volume) ? v->FreeKBytes(1) : 0;
    return Kbytes2Seconds(kb);
}

// The file system may replace the volume object, so pointers to the old one in the slot table and
// in saveVolume are moved to the new one; left alone they would still refer to the old object.
err::Code RealRI8B::ResetVolume(int volume)
{
    if (!ValidVolumeID(volume) || !theFileSystem)
        return err::NoError;
    FileVolume *old = theFileSystem->Volume(volume);
    FileVolume *fresh = theFileSystem->ResetVolume(volume, -1, -1, kUnknownVolume);
    // Without the test of old, a null old volume would match each empty slot and the new volume
    // would be entered in all of them.
    for (FileVolume *&slot : volumes)
        if (old && slot == old)
            slot = fresh;
    if (old && saveVolume == old)
        saveVolume = fresh;
    return err::NoError;
}

// Adds each archived file's sectors plus one: two files of 100 and 50 sectors give 152. Volumes
// without a held audio folder add nothing.
unsigned long RealRI8B::BlockCount() const
{
    unsigned long blocks = 0;
    for (int id = 0; id < kVolumeIDs; ++id) {
        Directory *dir = AudioDir(id);
        if (!dir)
            continue;
        for (int i = 0; i < dir->EntryCount(); ++i) {
            const DirEntry *e = dir->Entry(i);
            if (e && !e->IsEmpty() && !e->IsLongFilename() && e->IsArchive())
                blocks += e->SectorCount() + 1;
        }
    }
    return blocks;
}

// The first rule that applies wins: the stress flag, then an explicit number of extra tracks, then
// live recording, which keeps the plain count, and last the cluster size of the save volume.
void RealRI8B::SetChannelsPerDisk()
{
    const int perDisk = TracksPerDisk();
    const unsigned long clusterBytes = saveVolume ? saveVolume->BytesPerCluster() : 0;
    const EngineContext *view = EngineContext::Current();
    const Prefs *prefs = view ? view->Prefs() : nullptr;
    int n = perDisk;
    if (MORVA_stressFlag) {
        n = 2 * perDisk;
    } else if (MORVA_seemlessTracks >= 0) {
        n = perDisk + MORVA_seemlessTracks;
    } else if (!LiveRecordMode()) {
        // With 24 tracks per disk, clusters of 98304 bytes or more give 48. From 65536 up the
        // preference gives 48; without it audio format 2 gives 32 and other formats 36. Smaller
        // clusters, or no save volume, leave 24.
        if (clusterBytes >= 98304)
            n = perDisk * 2;
        else if (clusterBytes >= 65536)
            n = prefs && prefs->Seamless64k() ? perDisk * 2 : perDisk + (AudioFormat() == 2 ? 8 : 12);
    }
    Storage::ChannelsPerDisk(n);
    Printf("Storage: %d channels per disk\n", n);
}

// The requested number is recorded even if that slot has no volume; the stream is then left
// unbound. The stream is not refilled here, so a caller that needs clusters from the new disk has
// to call RefillGroupStream.
err::Code RealRI8B::SwitchVolume(int group, int volume)
{
    if (!ValidGroup(group))
        return err::NoError;
    Printf("Switching group %d from disk %d: to disk %d:\n", group, groups[group].currentVolume.Load(), volume);
    groups[group].currentVolume = volume;
    BindGroupStream(group, ValidVolumeID(volume) && volumes[volume] ? volume : -1);
    return err::NoError;
}

// Sweeps the held project folders of the mounted volumes: PROJ012.TXT and SYSTEM.BIN stay, while
// PROJ0.TXT or NOTES.TXT is removed. Failures are passed over and the result is NoError in any
// case.
err::Code RealRI8B::CleanupProjects()
{
    for (int id = 0; id < kVolumeIDs; ++id) {
        Directory *dir = ProjectDir(id);
        if (!volumes[id] || !dir)
            continue;
        DirMatch match(dir, "*.*", 0, true);
        for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
            // A folder's entry alone is never removed: its files would be
            // left without a parent.
            if (e->IsSubdir() || e->IsVolume())
                continue;
            char name[16];
            e->MakeFilename(name);
            if (IsProjectFile(name))
                continue;
            Printf("Deleting \\PROJECTS\\%s ...\n", name);
            (void)dir->RemoveEntry(e, 1);  // a file that will not go stays; the sweep goes on
        }
        // The sweep is tidying only: a folder that cannot be written now
        // is written by the volume's next update.
        (void)volumes[id]->Update(0);
    }
    return err::NoError;
}

// ---- disks -----------------------------------------------------------------

err::Code RealRI8B::InitDisk(const DiskSetup &setup)
{
    const int volume = setup.volume, clusterBytes = setup.clusterBytes, metaClusters = setup.metaClusters;
    const int kind = setup.kind;
    const bool waves = setup.waves;
    const char *label = setup.label;
    if (!theFileSystem)
        return err::NoVolume;
    // A new file system drops the volume's folder cache: let go of the
    // folders still held on it first.
    if (ValidVolumeID(volume) && (kind == 1 || kind == 8 || kind == 16 || kind == 32 || kind == 64))
        ReleaseFolders(volume);
    err::Code status = err::NoError;
    // Kinds 1, 64 and 8 share one format and differ in the label; 8, the archive disk, also goes
    // without folders. Kinds 16 and 32 make HFS and FAT32 volumes. A new kind must be added to the
    // test above as well, or its old folders stay locked during the format.
    switch (kind) {
    case 1:
    case 64:
    case 8: {
        const char *name = kind == 1 ? "!MORVA!" : kind == 64 ? "MORVA_BWAV" : "!ARCHIVE!";
        status = theFileSystem->InitializeVolume(volume, FileSystem::kFormatDisk, 0, clusterBytes, name, nullptr, 0, 0,
                                                 metaClusters);
        if (status == err::NoError && kind != 8) {
            FileVolume *v = theFileSystem->Volume(volume);
            if (!v) {
                status = err::NoVolume;
            } else {
                // The folders can be created on a mounted volume alone, so it is mounted here if
                // formatting did not leave it so.
                status = v->IsMounted() ? err::NoError : v->Mount(0);
                if (status == err::NoError)
                    status = CreateDirectories(v, volume, waves ? 2 : 0, 0);
            }
        }
        break;
    }
    case 16:
        status =
            theFileSystem->InitializeVolume(volume, FileSystem::kFormatDisk, 2, clusterBytes, "HFS", nullptr, 0, 0, 1);
        break;
    case 32:
        status = theFileSystem->InitializeVolume(volume, FileSystem::kFormatDisk, 1, clusterBytes,
                                                 label && label[0] ? label : "FAT32", nullptr, -1, 1, 1);
        if (status == err::NoError)
            Printf("Export volume %d initialized\n", volume);
        else
            Printf("Can't initialize export disk [%s]\n", ErrorText(status));
        break;
    // An unknown kind returns here, before the unmount below, so a volume nobody formatted stays
    // mounted.
    default: return err::NoError;
    }
    // The initialization's status is the result; a failed unmount is logged.
    if (FileVolume *v = ValidVolumeID(volume) ? theFileSystem->Volume(volume) : nullptr)
        if (err::Code rc = v->Unmount(0))
            Printf("Can't unmount volume %d [%s]\n", volume, ErrorText(rc));
    // After a known kind the volume has been asked to unmount, whether or not the format
    // succeeded, so it has to be mounted again before use.
    return status;
}

// An archive disk copies the metadata cluster count of the save volume, or takes 1 without one.
// The second argument is ignored, and the setup fields not named here keep their defaults.
err::Code RealRI8B::InitArchiveDisk(int volume, int, int clusterBytes)
{
    int metaClusters = 1;
    if (saveVolume && saveVolume->BootSector())
        metaClusters = int(saveVolume->BootSector()->MetaClusters());
    return InitDisk({.volume = volume, .clusterBytes = clusterBytes, .metaClusters = metaClusters, .kind = 8});
}

// Loads the system files from the volume named by the first letter of path. The caller's image
// array must hold kSystemFiles entries when the firmware files are wanted, and two otherwise. The
// volume is unmounted at the end, even if it was mounted before the call.
err::Code RealRI8B::LoadSystem(const char *path, FileImage *image, int skipFiles, int flag)
{
    if (!path || !image || !theFileSystem)
        return err::NoVolume;
    const int id = FileSystem::LetterToVolume(path[0]);
    FileVolume *volume = ValidVolumeID(id) ? theFileSystem->Volume(id) : nullptr;
    err::Code status = volume ? volume->Mount(0) : err::NoVolume;
    if (!volume || status != err::NoError || !volume->IsMounted()) {
        Printf("No volume '%s' mounted\n", path);
        // A mount that claims success but leaves the volume unmounted is reported as NoVolume, so
        // the caller does not take untouched images for loaded ones.
        return status != err::NoError ? status : err::NoVolume;
    }
    // Files from index 2 up are skipped for a floppy or when skipFiles is set; the first two are
    // tried in each case.
    const bool firmware = !FileSystem::IsFloppy(id) && !skipFiles;
    const class BootSector *bs = volume->BootSector();
    for (int i = 0; i < FileImage::kSystemFiles; ++i) {
        if (i > 1 && !firmware)
            break;
        const char *name = FileImage::Fname(i);
        char file[32];
        std::snprintf(file, sizeof file, "\\%s", name);
        err::Code rc = volume->LoadFile(file, &image[i], i > 1 && flag);
        if (rc != err::NoError && i == 0 && bs) {
            // The boot loader lives in the reserved sectors: rebuild it
            // from the boot sector and the sectors that follow it.
            const unsigned long blocks = bs->ReservedSectors();
            if (image[0].Grow((unsigned long)blocks * FileImage::kBlockSize) && image[0].Block(0)) {
                // The first block comes from the boot sector already in memory, so the read loop
                // below starts at 1.
                std::memcpy(image[0].Block(0), bs->DataBytes(), FileImage::kBlockSize);
                // The bias shifts a sector number within the partition to its place on the disk;
                // without a partition it is 0. The sectors are read one to a block, which works
                // when both sizes agree; otherwise the blocks after the first stay as Grow left
                // them.
                const unsigned long bias = bs->Part() ? bs->Part()->Bias() : 0;
                if (bs->BytesPerSector() == FileImage::kBlockSize)
                    for (unsigned long b = 1; b < blocks; ++b)
                        // An unreadable sector stays as the grown image left it.
                        (void)volume->ReadSectors(image[0].Block(int(b)), bias + b, 1);
            }
        } else if (rc != err::NoError && i == 1 && bs && bs->Part()) {
            // When the second file is missing, the partition sector held in memory stands in for
            // it, one block long.
            image[1].Grow(bs->Part()->DataBytes(), FileImage::kBlockSize);
        }
        // A file that is simply absent is not logged, since the first two have substitutes; other
        // errors are named even when a substitute was used.
        if (rc != err::NoError && rc != err::FileNotFound)
            Printf("Can't load '%s%-14s'. rc=%04xH [%s]\n", path, name, unsigned(rc), ErrorText(rc));
    }
    // The images were only read; a failed unmount is logged.
    if (volume->IsMounted())
        if (err::Code rc = volume->Unmount(0))
            Printf("Can't unmount volume %c: [%s]\n", volume->DriveLetter(), ErrorText(rc));
    // A file that failed to load does not change this result, so the caller has to look at the
    // images themselves to know what was read.
    return err::NoError;
}
