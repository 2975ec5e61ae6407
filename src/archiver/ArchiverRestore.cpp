// The restore of audio files onto the audio disks under new identifiers,
// and of a whole legacy tape. Every audio file of a set comes back on the
// disk of the track group whose tracks use it, its old identifier noted
// against the new one in the restore map, which the merge of the restored
// projects reads to rewrite their regions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "archiver/Archiver.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/NetVolume.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "model/DataSet.h"
#include "model/FileID.h"
#include "model/FlatMap.h"
#include "model/TrackConfig.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "util/UtilHooks.h"
#include "volume/DirMatch.h"
#include "volume/FTPFileBuffer.h"
#include "volume/FileBuffer.h"
#include "volume/VolumeKind.h"

namespace {

// Bounds both group loops of RestoreAudioFile, so groups 0 to 7 are tried.
constexpr int kGroupCount = 8;

// Rounds up to whole 512-byte blocks: 0 bytes give 0, 512 give 1, 513 give 2. The 64-bit parameter
// keeps the added 511 from wrapping at a 32-bit size.
unsigned long BlocksOf(unsigned long long bytes) { return (unsigned long)((bytes + 511) / 512); }

// The part of a path after its drive letter ("C:rest" gives "rest").
const char *AfterDriveLetter(const char *path)
{
    // The first character is tested before the second, so an empty path is not read past its end.
    // A null path comes back as null.
    if (path && path[0] && path[1] == ':')
        return path + 2;
    return path;
}

// Chooses between copying from directory entry to directory entry and reading the source by its
// path. A null volume gives false, so callers need not test archiveVolume first.
bool IsNativeOrFat32(const FileVolume *volume)
{
    return volume &&
           (volume->IsAudioVolume() || volume->FileSysType() == kAudioVolume || volume->FileSysType() == kFat32Volume);
}

}  // namespace

// The file of a path on a volume, with its folder; false when missing.
// The search asks for plain files (the match mask's 0x01): its 0x20 asks
// for folders, which no audio file is.
static bool FindOnVolume(FileVolume *volume, const char *path, Directory **dir, DirEntry **entry)
{
    constexpr unsigned char kPlainFiles = 0x01;
    *dir = nullptr;
    *entry = nullptr;
    if (!volume || !path)
        return false;
    DirMatch match;
    if (volume->InitFindFirst(&match, path, kPlainFiles) != err::NoError)
        return false;
    // Entry and folder are both fetched while the search is still open; the search is then closed
    // whether or not they were found.
    DirEntry *e = match.FindFirst(0);
    Directory *d = match.Dir();
    volume->DeInitFindFirst(&match);
    if (!e || !d)
        return false;
    *dir = d;
    *entry = e;
    return true;
}

// The number of blocks to pass for a file that is not restored, which depends on how the set was
// laid out. In block layout a file of 1000 bytes takes 2 blocks.
unsigned long Archiver::RestoreSkipBlocks(unsigned long size, int blockLayout) const
{
    if (blockLayout)
        return BlocksOf(size);
    // Cluster layout: the file fills whole clusters of the restore
    // folder's volume.
    const unsigned long long cluster = saveDirsVolume && saveDirsVolume->BytesPerCluster()
                                           ? saveDirsVolume->BytesPerCluster()
                                           : (unsigned long long)bufferSize;
    // With clusters of 32768 bytes, a file of 40000 bytes fills two, so 65536 bytes or 128 blocks
    // are passed. The sum is done in 64 bits because cluster is, and a size of 0 stays 0.
    const unsigned long long whole = (size + cluster - 1) / cluster * cluster;
    return BlocksOf(whole);
}

// The old identifier is the key for both trackMap and restoreMap. Outside backup format 5 it is
// read from the name as hexadecimal digits up to the dot: "0200001A.SND" gives 0x0200001a.
unsigned long Archiver::OldFileID(::DataSet *set, const std::string &shortName)
{
    if (!set || set->BackupFormat() != 5)
        return std::strtoul(shortName.c_str(), nullptr, 16);
    // A fresh map replaces the previous one on every call for a format 5 set. Reaching the end of
    // the file counts as a good load; after another error the name is not looked up.
    flatMap = std::make_unique<::FlatMap>();
    const int loaded = LoadFlatMap(saveDirsVolume, "\\RESTORE", "MAP.TXT");
    if (loaded == err::NoError || loaded == err::EndOfFile) {
        const int id = flatMap->LookupFileID(shortName.c_str());
        if (id > 0)
            return (unsigned long)id;
    }
    // A file the map does not name gets an id that neither the restore
    // map nor the map file holds: an id the map names belongs to a real
    // file of the set that may come later, and taking it would have that
    // file skipped as restored and its projects play this file's audio.
    unsigned long id = 2;
    unsigned long ignored = 0;
    // With 2 in the restore map and 3 in the map file, the result is 4. The id is not reserved
    // here: it counts as taken once RestoreAudioFile has added it to restoreMap.
    while (restoreMap->Lookup(id, &ignored) || flatMap->LookupFileName(int(id)) != nullptr)
        ++id;
    RTXDebug::Printf("Restore:  can't map file ID:  assigning new id %08lx\n", id);
    return id;
}

// The unit the directory's tape transfers talk to: the device behind the
// archive volume (the volume's own id when it names none).
static int TapeUnit(int volumeId)
{
    FileVolume *volume = theFileSystem ? theFileSystem->Volume(volumeId) : nullptr;
    return volume && volume->DeviceID() >= 0 ? volume->DeviceID() : volumeId;
}

// Passes a file's data on the medium without restoring it: a tape is
// moved past it, a disk set needs nothing.
int Archiver::PassFile(const std::string &display, unsigned long blocks)
{
    // The tape is read in sequence, so the block count must match what the file occupies there;
    // otherwise the next read would begin in the wrong place.
    if (DiskBackupFlag())
        return err::NoError;
    return SkipBlocks(display.c_str(), int(blocks));
}

// Finds the old id, passes files that are not wanted, picks a group, copies the file whole or in
// pieces, then duplicates it for further groups. A result of 0 lets the set go on, and it is also
// returned after a file that could not be read. Cancelling, the end of the tape and full disks
// return their code, as does a failure while passing a file.
int Archiver::RestoreAudioFile(::DataSet *set, const char *path, unsigned long size, int blockLayout, bool network)
{
    const long long started = RTXSystem::Time();
    const std::string whole = path ? path : "";
    // Either separator ends the folder part: "AUDIO\0200001A.SND" splits into "AUDIO" and
    // "0200001A.SND". The display form joins them with a forward slash, while the copy routines
    // get the path as it came.
    const size_t slash = whole.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : whole.substr(0, slash);
    const std::string shortName = slash == std::string::npos ? whole : whole.substr(slash + 1);
    const std::string display = folder.empty() ? shortName : folder + "/" + shortName;
    const unsigned long blocks = BlocksOf(size);
    // Counted before the checks below, so files that are passed over are included.
    totalBlockCount += blocks;

    const unsigned long oldId = OldFileID(set, shortName);
    const TrackConfig *config = set ? set->TrackConfiguration() : nullptr;
    const bool linear = config && config->LinearMapFlag() != 0;
    const int flag = set ? set->SelectedFlag() : 0;
    PhysicalChannelMask fileTracks;
    // Normally a file is wanted when trackMap knows its old id. With a linear map and a selection
    // flag other than 2 or 4, files are wanted without an entry there, and the group is then
    // chosen without fileTracks.
    const bool used = trackMap && trackMap->Lookup(oldId, &fileTracks) != 0;

    // Files no selected project uses, and files restored already.
    if (!(linear && flag != 2 && flag != 4) && !used)
        return PassFile(display, RestoreSkipBlocks(size, blockLayout));
    unsigned long restoredAs = 0;
    // A second file with the same old id gets no second copy, but its data must still be passed to
    // reach what follows on a tape.
    if (restoreMap->Lookup(oldId, &restoredAs)) {
        RTXDebug::Printf("Skipping file %s, already restored as %08lx.SND\n", display.c_str(), restoredAs);
        return PassFile(display, RestoreSkipBlocks(size, blockLayout));
    }

    // The group whose tracks use the file.
    RI8 *engine = theRI8;
    const int oldGroup = int(FileID(oldId).GroupID());
    int group = -1;
    int track = -1;
    // A linear set goes to the group of track 0.
    if (engine && linear) {
        group = engine->Track2Group(0);
        track = engine->Group2Track(group);
    } else if (engine) {
        // The lowest group that shares a track with the file and has a valid first track wins. A
        // file used in groups 2 and 5 is read into group 2 here and copied to 5 further down.
        for (int g = 0; g < kGroupCount; ++g)
            if (!(engine->GroupMask(g) & fileTracks).IsZero() && engine->IsValidTrack(engine->Group2Track(g))) {
                group = g;
                track = engine->Group2Track(g);
                break;
            }
    }
    if (group >= 0 && group != oldGroup)
        RTXDebug::Printf("Group Remap %s: Old=%02x New=%02x\n", display.c_str(), unsigned(oldGroup), unsigned(group));
    if (group < 0 || !engine || !engine->IsValidTrack(track)) {
        RTXDebug::Printf("Skipping %s [NO VOLUME] ...\n", display.c_str());
        // The file has nowhere to go, but its data is still passed and, when that succeeds,
        // reported, so the progress moves on by the same blocks.
        const unsigned long pass = RestoreSkipBlocks(size, blockLayout);
        const int rc = PassFile(display, pass);
        if (rc == err::NoError && reporter)
            (void)reporter->Report(pass, RTXSystem::Time() - started);
        return rc;
    }

    int rc = err::NoError;
    FileID newId;
    Directory *firstDir = nullptr;
    DirEntry *firstEntry = nullptr;
    {
        // Just the folder and entry pointers are kept. The AudioFile itself is deleted at the end
        // of this block, before the data is copied, so the code relies on both pointers outliving
        // it.
        std::unique_ptr<AudioFile> file(engine->GetNewFile(&newId, track, size, 0, 0));
        if (file) {
            firstDir = file->Dir();
            firstEntry = file->Entry();
        }
    }
    if (firstEntry && firstDir) {
        // Both marks are set before the copy, so they stand even when it fails partway.
        restoredData = 1;
        restoredPartial = 1;
        rc = CopyWholeAudio(firstDir, firstEntry, whole, display, shortName, size, blockLayout, network);
        // The old id goes into the map whatever the copy's result: a file
        // cut short keeps what was read, and the merge (or the recovery
        // of unused audio) finds it by its new id.
        restoreMap->Add(oldId, newId.ID());
    } else {
        // No whole copy exists after a split. Clearing both pointers makes the loop for further
        // groups end with DiskFull instead of copying from half a pair.
        firstDir = nullptr;
        firstEntry = nullptr;
        rc = SplitAudio(group, track, oldId, whole, display, size, blockLayout, network);
    }

    // Copies for the further groups whose tracks use the file.
    if (rc == err::NoError && !IsAborting() && !linear) {
        // Starting after the chosen group is enough, because the search above has already turned
        // down the lower ones. The source is the copy just made on disk, so the medium is read
        // once.
        for (int g = group + 1; g < kGroupCount && rc == err::NoError; ++g) {
            if ((engine->GroupMask(g) & fileTracks).IsZero())
                continue;
            const int t = engine->Group2Track(g);
            if (!firstEntry || !engine->IsValidTrack(t)) {
                rc = err::DiskFull;
                break;
            }
            FileID copyId;
            std::unique_ptr<AudioFile> copy(engine->GetNewFile(&copyId, t, size, 0, 0));
            if (!copy || !copy->Entry() || !copy->Dir()) {
                rc = err::DiskFull;
                break;
            }
            rc = copy->Dir()->CopyEntry(copy->Entry(), firstDir, firstEntry, reporter.get());
            // Added whatever the result of the copy, as for the first file. One old id can
            // therefore have several new ids, one for each group that got a copy.
            restoreMap->Add(oldId, copyId.ID());
        }
    }

    if (rc == err::NoError)
        return 0;
    RTXDebug::Printf("Can't restore %s [%s]\n", display.c_str(), ErrorText(rc));
    // Set when a file fails to come back in full; DoReset clears it.
    restoredAudio = 1;
    // Three results end the restore by returning their code. Other errors, such as FileNotFound
    // from CopyWholeAudio, cost one message and return 0, so the next file is still tried.
    switch (rc) {
    // No error code is stored here: DoAbort sets UserCancelled itself when none is present.
    case err::UserCancelled: return rc;
    case err::EndOfFile:
        Message("END OF TAPE HIT!");
        CheckSense(rc);
        ErrorCode(rc);
        return rc;
    case err::DiskFull:
        Message("DISKS ARE FULL!");
        CheckSense(rc);
        ErrorCode(rc);
        return rc;
    default: Message("CAN'T READ FILE\n%.16s", shortName.c_str()); return 0;
    }
}

// The whole file into one new entry.
int Archiver::CopyWholeAudio(Directory *dir, DirEntry *entry, const std::string &path, const std::string &display,
                             const std::string &shortName, unsigned long size, int blockLayout, bool network)
{
    // There are three sources: a tape is read at its current position, a native or FAT32 volume is
    // copied entry to entry, and the rest is read by path through the archive buffer.
    if (!DiskBackupFlag())
        return dir->RestoreAudioEntry(TapeUnit(Device()), entry, size, blockLayout, reporter.get());
    const unsigned long clusterBytes = dir->Volume() ? dir->Volume()->BytesPerCluster() : 0;
    const char *rest = AfterDriveLetter(path.c_str());
    if (Device() != FileSystem::kNetworkID && IsNativeOrFat32(archiveVolume)) {
        Directory *from = nullptr;
        DirEntry *found = nullptr;
        if (!FindOnVolume(archiveVolume, rest, &from, &found)) {
            RTXDebug::Printf("Can't find %s\n", display.c_str());
            return err::FileNotFound;
        }
        return dir->CopyAudioEntry(entry, from, found, reporter.get());
    }
    // The copy below is told that the buffer is one cluster long, so it must hold at least that.
    // If the volume names no cluster size, bufferSize takes its place both here and in the call.
    if (!archiveBuffer || clusterBytes == 0 || int(clusterBytes) > archiveBufferBytes)
        if (MakeArchiveBuffer(clusterBytes ? clusterBytes : (unsigned long)bufferSize) != err::NoError)
            return err::NoMemory;
    RTXDebug::Printf("COPY %s [%08lx]\n", shortName.c_str(), size);
    return dir->CopyAudioEntry(entry, rest, archiveBuffer.get(), int(clusterBytes ? clusterBytes : bufferSize), network,
                               reporter.get());
}

err::Code Archiver::MakeArchiveBuffer(unsigned long bytes)
{
    // The new buffer is allocated before the old one is freed, so both exist for a moment. If the
    // allocation fails, the old buffer is gone too and the recorded size is 0, which keeps size
    // and pointer in step.
    archiveBuffer.reset(new (std::nothrow) unsigned char[bytes ? bytes : 1]());
    archiveBufferBytes = archiveBuffer ? int(bytes) : 0;
    return archiveBuffer ? err::NoError : err::NoMemory;
}

// A file too large for any one disk of group 0, in pieces over the
// removable audio disks, each piece a partial entry of the restore map.
int Archiver::SplitAudio(int group, int track, unsigned long oldId, const std::string &path, const std::string &display,
                         unsigned long size, int blockLayout, bool network)
{
    RTXDebug::Printf("Splitting TAPE\\%s across multiple disks\n", display.c_str());
    RI8 *engine = theRI8;
    int rc = err::NoError;
    unsigned long remaining = size;
    SampleNumber offset(0);
    // Drives are tried by id from 0, and the walk ends at the first id that is not removable. A
    // size of 0 makes no piece and gives no error.
    for (int id = 0; rc == err::NoError && remaining > 0 && theFileSystem && theFileSystem->IsRemovable(id, 1); ++id) {
        Directory *audio = engine->AudioDir(id);
        FileVolume *volume = audio ? audio->Volume() : nullptr;
        // For a group other than 0 no drive is accepted, so a file with data left ends in DiskFull
        // below.
        if (group != 0 || !volume)
            continue;
        const unsigned long freeKbytes = volume->FreeKBytes(1);
        const unsigned long reserve = engine->ReservedDiskSpace(volume);
        // The values are unsigned: without this test a reserve larger than the free space would
        // wrap into a huge room.
        if (freeKbytes <= reserve)
            continue;
        const unsigned long long roomKbytes = freeKbytes - reserve;
        const unsigned long cluster = volume->BytesPerCluster() ? volume->BytesPerCluster() : 1;
        // A piece that fills the room must end on a cluster boundary, since the next piece is
        // placed by whole clusters.
        if (((roomKbytes * 1024) % cluster) != 0)
            AssertFailedLine("( ( freeKbytes * 1024 ) % volume->BytesPerCluster() ) == 0", "archiver/archrest",
                             __LINE__, 0);
        unsigned long piece = remaining;
        // The remainder is rounded up to kilobytes before comparing. With 100000 bytes left, 98 KB
        // are needed; a room of 64 KB gives a piece of 65536 bytes and leaves 34464 for the next
        // drive.
        if (roomKbytes < (remaining + 1023ul) / 1024) {
            piece = (unsigned long)(roomKbytes * 1024);
            RTXDebug::Printf("Drive %d has room for %lx of %lx bytes\n", id, piece, remaining);
        }
        FileID newId;
        std::unique_ptr<AudioFile> file(engine->GetNewVolumeFile({.volume = id,
                                                                  .fid = &newId,
                                                                  .track = track,
                                                                  .bytes = piece,
                                                                  .rate = 0,
                                                                  .bytesPerSample = 0,
                                                                  .start = SampleNumber(0)}));
        if (!file || !file->Entry() || !file->Dir()) {
            rc = err::DiskFull;
            break;
        }
        Directory *dir = file->Dir();
        DirEntry *entry = file->Entry();
        // Where this piece begins in the source file. The disk copies need it; the tape call takes
        // no offset, as the tape simply reads on from the last piece.
        const unsigned long byteOffset = FileSystem::Samples2Bytes(offset);
        if (!DiskBackupFlag()) {
            rc = dir->RestoreEntry(TapeUnit(Device()), entry, piece, blockLayout, reporter.get());
        } else {
            RTXDebug::Printf("Copying [OFF=%08lxH SIZE=%08lxH] of %s ...\n", byteOffset, piece, display.c_str());
            const char *rest = AfterDriveLetter(path.c_str());
            Directory *from = nullptr;
            DirEntry *found = nullptr;
            // Copying a range between entries also requires IsRFSAligned(), which CopyWholeAudio
            // does not ask for. Other sources are read by path.
            if (archiveVolume && archiveVolume->IsRFSAligned() && IsNativeOrFat32(archiveVolume) &&
                Device() != FileSystem::kNetworkID) {
                rc = FindOnVolume(archiveVolume, rest, &from, &found)
                         ? dir->CopyEntry(entry, from, found, (long long)byteOffset, (long long)piece, reporter.get(),
                                          0, 0)
                         : err::FileNotFound;
            } else {
                rc = CopyRangeFromPath(dir, entry, rest, byteOffset, piece, network);
            }
        }
        restoredData = 1;
        restoredPartial = 1;
        if (rc == err::NoError) {
            remaining -= piece;
            const unsigned long samplesPerCluster = volume->SamplesPerCluster() ? volume->SamplesPerCluster() : 1;
            // The piece's position in the whole file, in clusters. At 10000 samples per cluster, a
            // first piece of two clusters is noted as starting at 0 and moves offset to 20000, so
            // the next piece starts at cluster 2.
            const unsigned long firstCluster =
                (unsigned long)(((long long)offset + samplesPerCluster - 1) / samplesPerCluster);
            const unsigned long clusters = (piece + cluster - 1) / cluster;
            restoreMap->AddPartial(oldId, newId.ID(), firstCluster, clusters);
            // Advances by whole clusters rather than by the bytes copied. The two differ just for
            // a last piece that does not fill its cluster, and offset is not used after that.
            offset += (long long)clusters * (long long)samplesPerCluster;
        }
    }
    // The drives ran out before the file did. The pieces already written stay in the restore map.
    if (rc == err::NoError && remaining > 0)
        rc = err::DiskFull;
    return rc;
}

// A byte range of a host (or FTP) file into an entry, through the archive
// buffer.
int Archiver::CopyRangeFromPath(Directory *dir, DirEntry *entry, const char *path, unsigned long offset,
                                unsigned long length, bool network)
{
    // FTP is used when the caller asks for the network and the transfer itself is FTP; otherwise
    // the path is opened as a host file.
    std::unique_ptr<FileBuffer> in(OpenSourcePath(path, network && FtpTransfer()));
    if (!in)
        return err::FileOpenError;
    std::unique_ptr<FileBuffer> out(FileBuffer::NewBuffer(dir, entry, FileBuffer::kWrite, false));
    err::Code rc = out ? out->Open(false) : err::FileOpenError;
    if (rc == err::NoError) {
        const unsigned long cluster = dir->Volume() ? dir->Volume()->BytesPerCluster() : (unsigned long)bufferSize;
        if (!archiveBuffer || int(cluster) > archiveBufferBytes)
            rc = MakeArchiveBuffer(cluster);
        if (rc == err::NoError)
            rc = Directory::CopyEntry(out.get(), in.get(), (long long)offset, (long long)length, archiveBuffer.get(),
                                      int(cluster), reporter.get());
        // Closing can fail after a good copy, so its result counts, but an earlier copy error is
        // kept in preference.
        const err::Code closed = out->Close();
        if (rc == err::NoError)
            rc = closed;
    }
    (void)in->Close();
    if (rc == err::NoError) {
        // The size is that of the range, not of the source file, and is set once both copy and
        // close have succeeded. SetDirty marks the entry as changed.
        entry->Size(length);
        dir->SetDirty(entry);
    }
    return rc;
}

// A host file, or with `ftp` the network volume's file by its server
// path, opened for reading; null when it cannot be.
FileBuffer *Archiver::OpenSourcePath(const char *path, bool ftp)
{
    FileBuffer *file = nullptr;
    if (ftp)
        file = new (std::nothrow) FTPFileBuffer(ZString(NetVolume::ServerPath(path).c_str()), FileBuffer::kRead,
                                                theFileSystem ? theFileSystem->NetVolumeConnectionInfo(0) : nullptr);
    else
        file = new (std::nothrow) BeOSFileBuffer(ZString(path), FileBuffer::kRead);
    // The caller owns the returned buffer and gets it already open. One that fails to open is
    // deleted here, so null is the sole sign of failure.
    if (file && file->Open(false) != err::NoError) {
        delete file;
        file = nullptr;
    }
    return file;
}

// ---------------------------------------------------------------- legacy tape

void Archiver::RestoreOldAudio()
{
    if (DiskBackupFlag()) {
        // A legacy set lives on tape only: nothing is read from a disk.
        AssertFailedLine("!diskBackupFlag", "archiver/archrest", __LINE__, 0);
        return;
    }
    ::DataSet *set = catalog->DataSet(0);
    if (!set) {
        ErrorCode(err::FileNotFound);
        return;
    }
    RTXDebug::Printf("Restoring OLD '%s' COUNT=%08lxH\n", set->Name(), set->BlockCount());
    // An id left from an earlier restore would make RestoreAudioFile skip a file of this tape as
    // already restored.
    restoreMap->Reset();
    reporter->Reset();
    // The test avoids an unsigned wrap when more blocks have been counted already than the set
    // holds; the total is then 0.
    reporter->TotalBlocks(set->BlockCount() > totalBlockCount ? set->BlockCount() - totalBlockCount : 0);
    State(kRestoringFiles);
    Directory *restoreDir = catalogDir;

    // The tape alternates between a directory and the files it lists, so entries must be read or
    // passed in order before the next directory can be read. The end of file in place of a
    // directory ends the tape normally.
    for (int index = 0; ErrorCode() == 0 && !Stopping(); ++index) {
        err::Code rc = oldDirectory->Read(Device());
        if (rc == err::EndOfFile)
            break;
        if (rc != err::NoError) {
            Message("ERR READING TAPE\nDIRECTORY");
            ErrorCode(rc);
            CheckSense(rc);
            Eject(0);
            return;
        }
        for (int i = 0; i < oldDirectory->EntryCount() && ErrorCode() == 0 && !Stopping(); ++i) {
            const DirEntry *e = oldDirectory->Entry(i);
            const std::string name = e->GetFilename();
            if (name.find(".SND") != std::string::npos) {
                FileID id(std::strtoul(name.c_str(), nullptr, 16));
                char renamed[32];
                std::snprintf(renamed, sizeof renamed, "%s", name.c_str());
                // For a beta header the group part of the id is replaced by the directory's
                // position on the tape, from 0. The name is rebuilt as well, because
                // RestoreAudioFile takes the old id from the name.
                if (oldHeader->IsBeta()) {
                    id.GroupID((unsigned long)index);
                    std::snprintf(renamed, sizeof renamed, "%08lx.SND", id.ID());
                }
                (void)RestoreAudioFile(set, renamed, e->Size(), 0, false);
                // The result can be dropped: the end of the tape and full disks are stored in
                // ErrorCode, which the loop conditions test.
                continue;
            }
            const size_t dot = name.find('.');
            std::string base = name.substr(0, dot);
            std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
            // Renamed to PROJ01.TXT so that RenumberOldProjects, which accepts names beginning
            // with PROJ, handles it as project 1.
            if (name == "PLAYLIST.TXT") {
                base = "PROJ01";
                ext = "TXT";
            }
            DirEntry *to = restoreDir ? restoreDir->ResetEntry(base.c_str(), ext.c_str(), 0) : nullptr;
            // Without a restore folder, or when it gives no entry, the file is treated as a full
            // disk. Unlike a single unreadable audio file, a failure here ends the whole restore.
            rc = to ? restoreDir->RestoreEntry(TapeUnit(Device()), to, e->Size(), 0, reporter.get()) : err::DiskFull;
            if (rc != err::NoError) {
                RTXDebug::Printf("Can't restore %s to RESTORE\\%s.%s [%s]\n", name.c_str(), base.c_str(), ext.c_str(),
                                 ErrorText(rc));
                Message("ERR RESTORE FILE\n%.16s", name.c_str());
                CheckSense(rc);
                ErrorCode(rc);
                Eject(0);
                return;
            }
        }
    }
    if (ErrorCode() != 0 || Stopping() || !restoreDir)
        return;
    RenumberOldProjects(set, restoreDir);
}

// The legacy project files take the numbers the set gives them.
void Archiver::RenumberOldProjects(::DataSet *set, Directory *restoreDir)
{
    for (int i = 0; i < restoreDir->EntryCount(); ++i) {
        DirEntry *e = restoreDir->Entry(i);
        if (!e || e->IsEmpty() || e->IsLongFilename() || e->IsSubdir())
            continue;
        const std::string name = e->GetFilename();
        // Nine characters is the shortest fit, as in PROJ1.TXT: the prefix, one digit and the
        // extension.
        if (name.size() < 9 || name.compare(0, 4, "PROJ") != 0 || name.compare(name.size() - 4, 4, ".TXT") != 0)
            continue;
        // Reading stops at the dot, so PROJ07.TXT gives 7. A name without digits after the prefix
        // gives 0 and is left alone.
        const int n = std::atoi(name.c_str() + 4);
        if (n == 0) {
            RTXDebug::Printf("Ignoring invalid %s\n", e->GetFilename().c_str());
            continue;
        }
        // A result of 0 means the set does not list this project; its file keeps its .TXT name.
        const int k = set->NewIndex(n);
        if (k == 0) {
            RTXDebug::Printf("RestoreOld:: Unknown proj=%02d [NOT IN SET]\n", n);
            continue;
        }
        RTXDebug::Printf("RestoreOld:: \\RESTORE\\PROJ%02d.TXT -> \\RESTORE\\PROJ%02d.TMP\n", n, k);
        char pattern[16];
        // The new number goes under .TMP because its .TXT name may still belong to a file not yet
        // visited: with 1 becoming 2, PROJ02.TXT can still be waiting. A renamed entry also no
        // longer passes the .TXT test above, so it is not renumbered twice.
        std::snprintf(pattern, sizeof pattern, "PROJ%02d.TMP", k % 100);
        e->Pattern(pattern);
        restoreDir->SetDirty(e);
    }
}
