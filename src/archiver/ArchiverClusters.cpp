// The cluster-by-cluster restore: each restored project of the restore
// folder is converted by reading the audio its regions use straight out of
// the set's audio files on the archive volume, one cluster at a time, into
// new audio files on the audio disks. Each run of regions without a gap
// becomes one new file and one region of the converted project. In archive
// read mode 1 a project whose high-rate tracks were stored as two or four
// sub-tracks is joined back, sample by sample, into one track, and every
// time position is multiplied by that ratio.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/NetVolume.h"
#include "file/StreamingLayer.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "model/LocatePoint.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"
#include "volume/FTPFileBuffer.h"
#include "volume/FileBuffer.h"
#include "volume/VolumeKind.h"

namespace {

// Shared by all Archiver objects, hence atomic. ConvertRegion reads it both to decide when a new
// output file starts and as the size it passes to GetNewFile.
std::atomic<long long> fileLimit{Archiver::kClusterFileBytes};
std::atomic<bool> refuseBuffers{false};

// A zeroed buffer, or null when memory (or the test seam) refuses it.
std::unique_ptr<unsigned char[]> NewZeroed(size_t bytes)
{
    if (refuseBuffers.load())
        return nullptr;
    // The nothrow form turns a failed allocation into a null that RestoreProjectClusters can
    // report as out of memory; with plain new an exception would leave the restore instead.
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes ? bytes : 1]());
}

// Reads `length` bytes, or as many as the source has left (*got): a read
// may hand over less than it was asked for before the end (an FTP download
// gives what has arrived), so the reads go on until the length is reached
// or a read gives nothing. A failure after some bytes came ends the reads
// with those bytes, which the caller reports as a short read.
err::Code ReadFully(FileBuffer *file, unsigned char *into, long long length, long long *got)
{
    *got = 0;
    // The cast to int below loses nothing, because the callers here ask for at most one cluster or
    // one scratch buffer, and both sizes are ints.
    while (*got < length) {
        int n = 0;
        const err::Code rc = file->Read(into + *got, int(length - *got), &n);
        if (rc != err::NoError)
            return *got > 0 ? err::NoError : rc;
        if (n <= 0)
            break;
        *got += n;
    }
    return err::NoError;
}

// Moves a source that is read from its start on by `bytes`, reading them
// into `scratch` and dropping them; a source that ends first is a read
// error.
err::Code SkipForward(FileBuffer *file, long long bytes, unsigned char *scratch, int scratchBytes)
{
    // With 100000 bytes to drop and a scratch of 65536, the first pass reads 65536 and the second
    // 34464. The scratch contents are overwritten on each pass, so the caller can lend the buffer
    // it is about to read into.
    while (bytes > 0) {
        const long long step = std::min<long long>(bytes, scratchBytes);
        long long got = 0;
        if (const err::Code rc = ReadFully(file, scratch, step, &got); rc != err::NoError)
            return rc;
        if (got < step)
            return err::FileReadError;
        bytes -= got;
    }
    return err::NoError;
}

}  // namespace

// Zero or a negative value brings back the default, kClusterFileBytes, so the stored limit stays
// positive as long as that default is.
void Archiver::ClusterFileLimit(long long bytes) { fileLimit.store(bytes > 0 ? bytes : kClusterFileBytes); }
long long Archiver::ClusterFileLimit() { return fileLimit.load(); }
void Archiver::RefuseRestoreBuffers(bool refuse) { refuseBuffers.store(refuse); }

// Closes what an earlier run left open, allocates the buffers, then hands each matching project
// file of the restore folder to ConvertProject. The first error ends the walk. Failures are
// reported through ErrorCode or Message, as there is no return value.
void Archiver::RestoreProjectClusters(int backupFormat, int clusterBytes)
{
    ClusterRestore &c = clusters;
    restoreMap->Reset();
    for (int k = 0; k < kSubTracks; ++k) {
        CloseClusterSource(k);
        c.readBuffers[k].reset();
    }
    CloseClusterOutput(true);
    // A caller that knows no cluster size passes zero or less and gets the archiver's own buffer
    // size instead. The buffers below and all source offsets are computed from this value, so it
    // must match the cluster layout of the set's audio files.
    c.clusterBytes = clusterBytes > 0 ? clusterBytes : bufferSize;
    for (int k = 0; k < kSubTracks; ++k) {
        c.readBuffers[k] = NewZeroed(size_t(c.clusterBytes));
        if (!c.readBuffers[k]) {
            RTXDebug::Printf("Restore:  no memory for read buffer\n");
            ErrorCode(err::NoMemory);
            Message(" OUT OF MEMORY");
            return;
        }
    }
    // Interleaving puts one cluster's samples from each sub-track into this buffer before a single
    // write, so it needs room for one cluster per sub-track.
    archiveBuffer = NewZeroed(size_t(c.clusterBytes) * kSubTracks);
    archiveBufferBytes = archiveBuffer ? c.clusterBytes * kSubTracks : 0;
    if (!archiveBuffer) {
        RTXDebug::Printf("Restore:  no memory for archive buffer\n");
        ErrorCode(err::NoMemory);
        Message(" OUT OF MEMORY");
        return;
    }
    State(kRestoringFiles);

    int rc = err::NoError;
    Directory *folder = catalogDir;
    // A null folder skips the loop and leaves rc at NoError. Stopping() is asked before each
    // entry, so a stop between two projects begins no further conversion.
    for (int i = 0; folder && i < folder->EntryCount() && rc == err::NoError && !Stopping(); ++i) {
        DirEntry *e = folder->Entry(i);
        if (!e || e->IsEmpty() || e->IsLongFilename() || e->IsSubdir())
            continue;
        const std::string name = e->GetFilename();
        // "PROJ" and ".TMP" make eight characters together, so the minimum of nine asks for at
        // least one character between them: PROJ1.TMP passes and PROJ.TMP does not.
        if (name.size() < 9 || name.compare(0, 4, "PROJ") != 0 || name.compare(name.size() - 4, 4, ".TMP") != 0)
            continue;
        rc = ConvertProject(backupFormat, name);
    }

    // CloseClusterOutput(false) can leave an output file open with nothing in it for a later
    // region to use. No region follows here, so passing true closes that file and removes its
    // directory entry.
    CloseClusterOutput(true);
    if (rc == err::NoError) {
        c.logicalTrack = 0;
        c.writePosition = SampleNumber::Invalid();
        exportStart = SampleNumber::Invalid();
        exportEnd = SampleNumber::Invalid();
        return;
    }
    // A cancel and a wait for the next medium are not faults of the disk or the network, so both
    // return without a message.
    if (rc != err::UserCancelled && rc != err::WaitingForTapeOrDisk) {
        char text[34];
        std::snprintf(text, sizeof text, "CANT RESTORE PRJ");
        if (Device() == FileSystem::kNetworkID)
            Message(" NETWORK ERROR  \n%s", text);
        else
            Message("  DISK ERROR    \n%s", text);
        RTXDebug::Printf("Restore: error %d [%s] to device %c\n", rc, ErrorText(rc), DeviceLetter());
    }
}

// One PROJ*.TMP of the restore folder converted and saved under its name.
int Archiver::ConvertProject(int backupFormat, const std::string &name)
{
    // songs[0] holds the project as archived and songs[1] the one being built. CloseClusterOutput
    // appends its regions to songs[1], so both must stay in place until the last output file is
    // closed.
    ClusterRestore &c = clusters;
    songs[0] = std::make_unique<Song>(SampleNumber(0), 0, "");
    Song *archive = songs[0].get();
    int rc = LoadSong(saveDirsVolume, "\\RESTORE", name.c_str(), archive);
    if (rc != err::NoError) {
        RTXDebug::Printf("RestoreLegacyProjects: can't load %s [%s]\n", name.c_str(), ErrorText(rc));
        return rc;
    }
    // The same file is loaded a second time so that everything except the audio regions carries
    // over unchanged. The region lists are emptied next and filled again as output files are
    // closed.
    songs[1] = std::make_unique<Song>(SampleNumber(0), 0, "");
    Song *converted = songs[1].get();
    rc = LoadSong(saveDirsVolume, "\\RESTORE", name.c_str(), converted);
    if (rc != err::NoError)
        return rc;
    for (int t = 0; t < kTracks; ++t)
        if (RegionList *list = converted->RegionList(t))
            list->DestroyAll();
    // Only the current region lists are converted, so the undo levels loaded with the project are
    // cleared rather than kept with regions that were not converted.
    for (int level = 0; level < converted->UndoDimension(); ++level)
        converted->UndoReset(level);

    const int format = archive->AudioFormat();
    if (format != 0 && format != 2) {
        // No sample width is known for any other format: converting would
        // cut the audio at the wrong sample boundaries.
        RTXDebug::Printf("RestoreLegacyProjects: %s audio format %d not converted\n", name.c_str(), format);
        return err::ProjectLoadError;
    }
    c.bitsPerSample = format == 2 ? 24 : 16;
    c.bytesPerSample = c.bitsPerSample / 8;
    // A cluster need not be filled with whole samples: 65536 bytes at 3 bytes a sample give 21845
    // samples and one byte over, before ValidClusterBoundary makes its own adjustment.
    // RestoreAudioClusters reads the remainder as a spare tail and does not write it.
    c.clusterSamples = int(FileSystem::Streaming().ValidClusterBoundary(unsigned(c.clusterBytes / c.bytesPerSample)));
    // ConvertRegion divides by clusterSamples and takes remainders with it, so zero must not get
    // past this point.
    if (c.clusterSamples <= 0)
        return err::BadValue;
    // The ratio stays 1 unless the archive read mode is 1. In that mode 192000 gives 4, 96000
    // gives 2 and 48000 gives 1.
    c.trackRatio = 1;
    if (theController && theController->ArchiveReadMode() == 1) {
        const long rate = archive->SampleRate();
        c.trackRatio = rate > 96000 ? 4 : rate > 48000 ? 2 : 1;
    }
    RTXDebug::Printf("%s %x BytesPerCluster %x SamplesPerCluster TrackRatio %d\n", name.c_str(),
                     unsigned(c.clusterBytes), unsigned(c.clusterSamples), c.trackRatio);

    c.fileStart = SampleNumber::Invalid();
    c.writePosition = SampleNumber::Invalid();
    c.regionEnd = SampleNumber::BeyondEndOfTime();
    c.bytesWritten = 0;
    c.logicalTrack = 0;
    RI8 *engine = theRI8;
    // t counts tracks of the converted project and p the first archived track that feeds each one.
    // With a ratio of 4, t = 1 starts at p = 4, and RestoreAudioClusters finds tracks 5 to 7
    // itself. The first track the engine does not know ends the loop.
    for (int t = 0, p = 0; p < kTracks && rc == err::NoError; ++t, p = t * c.trackRatio) {
        if (Stopping() || !engine || !engine->IsValidTrack(p))
            break;
        c.logicalTrack = t;
        RegionList *list = archive->RegionList(p);
        if (!list)
            break;
        if (list->IsEmpty())
            continue;
        for (void *pos = list->GetHeadPosition(); pos && rc == err::NoError;) {
            Region *region = list->GetNext(pos);
            rc = ConvertRegion(backupFormat, t, region);
        }
        // A run of regions ends with its track, so the file is closed before the next track
        // changes logicalTrack. The close result counts only when no earlier error is waiting to
        // be returned.
        const int closed = CloseClusterOutput(false);
        if (rc == err::NoError)
            rc = closed;
        // An invalid write position makes ConvertRegion treat the next track's first region as a
        // gap, which sets a new file start.
        c.fileStart = SampleNumber::Invalid();
        c.writePosition = SampleNumber::Invalid();
        c.regionEnd = SampleNumber::BeyondEndOfTime();
    }
    // The track loop leaves rc at NoError when it breaks off for a stop. Without this the
    // half-filled song would be saved over the project file below.
    if (rc == err::NoError && Stopping())
        rc = err::UserCancelled;

    // Locate points are in sub-track samples, like the regions. The bias is taken off before
    // scaling and put back after it, otherwise the bias would be multiplied too. With a ratio of
    // 2, a point 48000 samples from zero moves to 96000.
    if (c.trackRatio != 1) {
        auto scale = [&](LocatePoint *point) {
            if (!point)
                return;
            SampleNumber s = point->SongOffset().Unbias();
            s.ConvertFromInterleaved(c.trackRatio);
            point->SongOffset(s.Bias());
        };
        scale(converted->Point(-1, 0));
        scale(converted->Point(-2, 0));
        for (int n = 0; n < Song::kMaxUserPoint; ++n)
            scale(converted->Point(n, 0));
    }
    // The converted song replaces the file it was loaded from, so it is written only after every
    // track has gone through without an error.
    if (rc == err::NoError)
        rc = SaveSong(saveDirsVolume, "\\RESTORE", name.c_str(), converted);
    c.logicalTrack = 0;
    c.fileStart = SampleNumber::Invalid();
    c.writePosition = SampleNumber::Invalid();
    c.regionEnd = SampleNumber::BeyondEndOfTime();
    return rc;
}

// Steps 5 to 7 of one region: a new output file at a gap or before the
// size limit, then the region's audio from where the output stands.
int Archiver::ConvertRegion(int backupFormat, int t, Region *region)
{
    ClusterRestore &c = clusters;
    int rc = err::NoError;
    const long long start = (long long)region->StartSample();
    const long long length = (long long)region->Length();
    // With the output standing at sample 1000, a region that starts at 1200 leaves a gap and one
    // that starts at 1000 continues the run. One that starts at 900 continues it too, and the part
    // already written is skipped when the source position is worked out.
    const bool gap = c.writePosition.IsInvalid() || start > (long long)c.writePosition;
    // Region lengths count samples of one sub-track, so the file grows by the ratio as well: 48000
    // samples at ratio 2 and 3 bytes a sample take 288000 bytes.
    const unsigned long long grows = (unsigned long long)length * c.trackRatio * c.bytesPerSample;
    if (gap || c.bytesWritten + grows > (unsigned long long)ClusterFileLimit()) {
        // If the open file is still empty, this call keeps it open and the new start below applies
        // to it, so no second file is created.
        rc = CloseClusterOutput(false);
        c.fileStart = region->StartSample();
        c.writePosition = region->StartSample();
        c.regionEnd = SampleNumber(start + length);
    }
    if (rc != err::NoError || Stopping())
        return rc;
    // Measured from the write position rather than the region's start. With a file offset of 500,
    // a start of 900 and the output at 1000, reading begins at source sample 600.
    const long long sourcePosition = (long long)region->FileOffset() + (long long)c.writePosition - start;
    // Samples do not run on across a cluster's spare tail, so the byte offset is built from whole
    // clusters plus a remainder. With 65536-byte clusters of 21845 samples at 3 bytes each, sample
    // 50000 lies in cluster 2 at sample 6310, which is byte 18930 of that cluster and byte 150002
    // of the file, not 150000.
    c.firstClusterOffset = (long long)c.bytesPerSample * (sourcePosition % c.clusterSamples);
    const long long sourceOffset = sourcePosition / c.clusterSamples * c.clusterBytes + c.firstClusterOffset;
    // EndSample is the last sample that belongs to the region; regionEnd is the first one after
    // it, so the copy loop can run while writePosition is below it.
    c.regionEnd = SampleNumber((long long)region->EndSample() + 1);
    // A buffer still open here means the region continues the current run, or that an empty file
    // was kept, and its audio goes into that file.
    if (!c.outBuffer) {
        FileID id;
        std::unique_ptr<AudioFile> file(theRI8 ? theRI8->GetNewFile(&id, t, (unsigned long)ClusterFileLimit(), 0, 0)
                                               : nullptr);
        if (!file || !file->Entry() || !file->Dir()) {
            Message(" NO OUTPUT FILE");
            RTXDebug::Printf("Restore: Can't create new file\n");
            return err::FileOpenError;
        }
        FileBuffer *buffer = FileBuffer::NewBuffer(file->Dir(), file->Entry(), FileBuffer::kWrite, false);
        if (!buffer) {
            Message("NO BUFFER MEMORY");
            RTXDebug::Printf("Restore: NO BUFFER MEMORY\n");
            return err::NoMemory;
        }
        rc = buffer->Open(false);
        if (rc != err::NoError) {
            delete buffer;
            return rc;
        }
        // The shared state takes over the file only after the open has succeeded. On the earlier
        // returns outBuffer stays null, and a later CloseClusterOutput finds nothing to close.
        c.outId = id;
        c.outFile = std::move(file);
        c.outBuffer = buffer;
        c.bytesWritten = 0;
    }
    if (Stopping())
        return err::NoError;
    const int copied = RestoreAudioClusters(backupFormat, t, region, SampleNumber(sourceOffset));
    if (copied != err::NoError) {
        // What was written stays, in the open file and its region; the
        // project goes on with its next region, and the set ends partial
        // so the merge asks first.
        restoredPartial = 1;
        restoredAudio = 1;
        if (copied == err::UserCancelled)
            return copied;
    }
    return err::NoError;
}

// Step 6: the open output file closed and made a region of the converted
// song; with `discard` (the end of a conversion) an empty one is removed.
int Archiver::CloseClusterOutput(bool discard)
{
    ClusterRestore &c = clusters;
    if (!c.outBuffer)
        return err::NoError;
    // An empty file stays open for the next region unless the caller discards it, so a region that
    // produced no audio does not use up a file.
    if (c.bytesWritten == 0 && !discard)
        return err::NoError;
    int rc = err::NoError;
    FileVolume *volume = c.outFile ? c.outFile->Volume() : nullptr;
    if (c.bytesWritten > 0 && c.outFile) {
        c.outFile->Size((unsigned long)c.bytesWritten);
        // Timeline positions are kept biased: the ratio scales the
        // distance from the timeline's zero.
        SampleNumber start = c.fileStart.Unbias();
        start.ConvertFromInterleaved(c.trackRatio);
        start = start.Bias();
        if (theRI8) {
            RI8::FileInfo info;
            info.length = (unsigned long)c.bytesWritten;
            info.offset = 0;
            info.start = start;
            info.track = c.logicalTrack;
            info.project = 0;
            info.originatorKind = 2;
            info.flattened = 0;
            (void)theRI8->UpdateFileInfo(c.outFile.get(), info);
        }
        // After a posted error or a stop the song gets no region, but the file keeps its size and
        // the engine has already been told about it.
        if (ErrorCode() == 0 && !Stopping() && songs[1]) {
            // The write position counts samples of one sub-track. From 1000 to 49000 at ratio 2
            // the region becomes 96000 samples long, which matches the 288000 bytes written at 3
            // bytes a sample.
            SampleNumber length((long long)c.writePosition - (long long)c.fileStart);
            length.ConvertFromInterleaved(c.trackRatio);
            auto *region = new Region(start, c.outId, SampleNumber(0), length);
            RegionList *list = songs[1]->RegionList(c.logicalTrack);
            // The region still belongs to this function if the track has no list, so it is deleted
            // here; once added to the list it must not be.
            if (!region || !list) {
                delete region;
                rc = err::NoMemory;
            } else {
                list->AddTail(region, DelRegion);
            }
        }
    }
    // The buffer is deleted here only when no volume closed it or the close failed. After a
    // successful FileClose through the volume it must not be deleted again.
    const err::Code closed = volume ? volume->FileClose(c.outBuffer) : c.outBuffer->Close();
    if (!volume || closed != err::NoError)
        delete c.outBuffer;
    c.outBuffer = nullptr;
    if (rc == err::NoError)
        rc = closed;
    // With no bytes written this point is reached only when discarding, and the file's directory
    // entry is then removed so that no empty audio file stays on the disk.
    if (c.bytesWritten > 0)
        RTXDebug::Printf("%08lX.SND [%llx]\n", c.outId.ID(), c.bytesWritten);
    else if (c.outFile && c.outFile->Dir() && c.outFile->Entry())
        (void)c.outFile->Dir()->RemoveEntry(c.outFile->Entry(), 1);
    c.outFile.reset();
    c.bytesWritten = 0;
    return rc;
}

// Can be called on a slot that was never opened, which is why callers loop over all the slots. As
// with the output, the buffer is deleted here unless the volume closed it successfully.
void Archiver::CloseClusterSource(int k)
{
    ClusterRestore::Source &s = clusters.sources[k];
    if (s.file) {
        if (s.volume) {
            if (s.volume->FileClose(s.file) != err::NoError)
                delete s.file;
        } else {
            (void)s.file->Close();
            delete s.file;
        }
    }
    // Resetting the slot also clears its streamed flag, volume and path. A streamed flag left over
    // would make the next source skip forward by reading instead of seeking.
    s = ClusterRestore::Source{};
}

// The source of one sub-track's region: the first of the set's names for
// its file id that the archive folder holds, opened the way the archive
// volume is read.
int Archiver::OpenClusterSource(int k, unsigned long id, long long *offset)
{
    ClusterRestore &c = clusters;
    const bool network = Device() == FileSystem::kNetworkID && NetworkTransfer();
    // The order decides which file wins when the folder holds several forms for one id: a wave
    // file is taken before an SND file.
    const char *forms[] = {"%08lX.WAV", "%08lx.wav", "%08lx.snd", "%08lX.SND"};
    char name[32] = "";
    std::string path;
    auto pathOf = [&](const char *n) { return std::string(archiveDirPath) + "/" + n; };
    auto exists = [&](const char *n) {
        if (!archiveVolume)
            return ::access(pathOf(n).c_str(), R_OK) == 0;  // a host folder without a volume object
        // For media format 7 the volume is asked by bare file name, otherwise by full path. The
        // opens further down use the same split, so a name found here is opened the same way.
        if (mediaFormat == 7)
            return archiveVolume->IsFile(n, 0);
        return archiveVolume->IsFile(pathOf(n).c_str(), 0);
    };
    bool found = false;
    for (const char *form : forms) {
        std::snprintf(name, sizeof name, form, id);
        if (exists(name)) {
            found = true;
            // The name is eight hex digits and a dot, so index 9 is the first letter of the
            // extension: in 0012ABCD.WAV it is the W.
            if (name[9] == 'W' || name[9] == 'w')
                *offset += c.clusterBytes;  // a wave file's first cluster is its header
            break;
        }
    }
    if (!found) {
        char other[32];
        // The second try flips one bit of the id, so 00012345.SND is looked for as 00812345.SND.
        // It is an SND name, so the offset is not moved past a wave header.
        std::snprintf(other, sizeof other, "%08lX.SND", id ^ 0x800000ul);
        RTXDebug::Printf("Can't find %s try %s\n", pathOf(name).c_str(), pathOf(other).c_str());
        if (exists(other)) {
            std::snprintf(name, sizeof name, "%s", other);
            found = true;
        }
    }
    if (!found)
        return err::FileOpenError;
    path = pathOf(name);
    ClusterRestore::Source &s = c.sources[k];
    err::Code rc = err::NoError;
    if (network) {
        auto *file =
            new (std::nothrow) FTPFileBuffer(ZString(NetVolume::ServerPath(path.c_str()).c_str()), FileBuffer::kRead,
                                             theFileSystem ? theFileSystem->NetVolumeConnectionInfo(0) : nullptr);
        rc = file ? file->Open(false) : err::NoMemory;
        RTXDebug::Printf("FTP Read from %s rc %d\n", name, int(rc));
        if (rc == err::NoError) {
            s.file = file;
            // Tells RestoreAudioClusters to reach the region by reading and dropping bytes,
            // because this buffer cannot seek.
            s.streamed = true;
        } else {
            delete file;
        }
    } else if (archiveVolume && mediaFormat == 7) {
        FileBuffer *file = nullptr;
        rc = archiveVolume->FileOpen(&file, name, FileBuffer::kRead, true, false);
        RTXDebug::Printf("HFS Read from %s rc %d\n", name, int(rc));
        if (rc == err::NoError && file) {
            s.file = file;
            s.volume = archiveVolume;
        } else {
            delete file;
        }
    } else if (archiveVolume && (archiveVolume->IsAudioVolume() || archiveVolume->FileSysType() == kAudioVolume ||
                                 archiveVolume->FileSysType() == kFat32Volume)) {
        FileBuffer *file = nullptr;
        rc = archiveVolume->FileOpen(&file, path.c_str(), FileBuffer::kRead, true, false);
        if (rc == err::NoError && file) {
            s.file = file;
            s.volume = archiveVolume;
        } else {
            delete file;
        }
    } else {
        auto *file = new (std::nothrow) BeOSFileBuffer(ZString(path.c_str()), FileBuffer::kRead);
        rc = file ? file->Open(false) : err::NoMemory;
        if (rc == err::NoError)
            s.file = file;
        else
            delete file;
    }
    // An open that answers NoError but hands back no buffer is turned into an error, so a caller
    // that gets NoError can use s.file without checking it.
    if (rc != err::NoError || !s.file) {
        if (rc == err::NoError)
            rc = err::FileOpenError;
        RTXDebug::Printf("%s open error %d [%s]\n", path.c_str(), int(rc), ErrorText(rc));
        return rc;
    }
    s.path = path;
    RTXDebug::Printf("RESTORE %d%s [%llx]\n", k, name,
                     (unsigned long long)c.bytesPerSample *
                         (unsigned long long)((long long)c.regionEnd - (long long)c.writePosition));
    return err::NoError;
}

// Opens one source per sub-track, then copies a cluster at a time until writePosition reaches
// regionEnd: read every sub-track, join them if there are several, write, advance. The caller sets
// writePosition, regionEnd and firstClusterOffset beforehand. All sources are closed again on
// success and on failure.
int Archiver::RestoreAudioClusters(int, int track, Region *region, SampleNumber sourceOffset)
{
    ClusterRestore &c = clusters;
    if (!c.outBuffer)
        return err::NoError;
    Song *archive = songs[0].get();
    const int ratio = c.trackRatio;
    const int bps = c.bytesPerSample;
    const long long audioBytes = (long long)c.clusterSamples * bps;
    long long offsets[kSubTracks] = {};
    int rc = err::NoError;

    for (int k = 0; k < ratio && rc == err::NoError; ++k) {
        Region *r = region;
        if (!archive) {
            rc = err::ProjectLoadError;
            break;
        }
        // The region passed in belongs to the first sub-track. The others are looked up at the
        // write position on the neighbouring tracks: ratio 4 and track 2 use archived tracks 8 to
        // 11. One that is missing fails the region, since no joined sample could be completed.
        if (k > 0) {
            const int p = track * ratio + k;
            RegionList *list = archive->RegionList(p);
            r = list ? list->FindRegion(c.writePosition) : nullptr;
            if (!r) {
                RTXDebug::Printf("no region for interleave audio track %d\n", p + 1);
                rc = err::ProjectLoadError;
                break;
            }
        }
        // Each sub-track starts from the same offset but keeps its own copy, because
        // OpenClusterSource adds a header cluster only for those stored as wave files.
        offsets[k] = (long long)sourceOffset;
        rc = OpenClusterSource(k, r->File().ID(), &offsets[k]);
    }

    while (rc == err::NoError && !Stopping() && (long long)c.regionEnd > (long long)c.writePosition) {
        const long long t0 = RTXSystem::Time();
        const long long left = (long long)bps * ((long long)c.regionEnd - (long long)c.writePosition);
        const long long fco = c.firstClusterOffset;
        // A read that takes the last audio sample of the cluster takes its
        // spare tail too, so the next read starts at the next cluster; only
        // audio samples are written.
        const long long audioLeft = audioBytes - fco;
        // With 65536-byte clusters holding 65535 audio bytes and a start at byte 18930, a long
        // region reads 46606 bytes and writes 46605. If only 30000 bytes are left, both are 30000
        // and the tail is not touched.
        const long long chunk = left >= audioLeft ? (long long)c.clusterBytes - fco : left;
        const long long each = std::min(left, audioLeft);
        for (int k = 0; k < ratio && rc == err::NoError; ++k) {
            ClusterRestore::Source &s = c.sources[k];
            // Offsets are nonzero only on the first pass. They are cleared after each write, and
            // the following reads simply carry on from where the last one ended.
            if (offsets[k] != 0) {
                // A download cannot seek: it is read from its start and the
                // bytes before the region are dropped.
                rc = s.streamed ? SkipForward(s.file, offsets[k], c.readBuffers[k].get(), c.clusterBytes)
                                : s.file->Seek((unsigned long)offsets[k]);
                if (rc != err::NoError) {
                    RTXDebug::Printf("File %s seek Exception %d [%s]\n", s.path.c_str(), rc, ErrorText(rc));
                    break;
                }
            }
            // The data is placed at its own position within the cluster, so buffer indexes equal
            // cluster offsets; the tail check below relies on this.
            unsigned char *into = c.readBuffers[k].get() + fco;
            long long got = 0;
            rc = ReadFully(s.file, into, chunk, &got);
            // A source that gives nothing at all is an error, while one that ends partway is
            // filled up with silence below.
            if (rc != err::NoError || got <= 0) {
                if (rc == err::NoError)
                    rc = err::FileReadError;
                RTXDebug::Printf("%s read error %d [%s]\n", s.path.c_str(), rc, ErrorText(rc));
                break;
            }
            if (got < chunk) {
                RTXDebug::Printf("%s read error: %x of %x bytes read\n", s.path.c_str(), unsigned(got),
                                 unsigned(chunk));
                // Zeros in place of the missing bytes keep the region at its full length and the
                // sub-tracks in step with each other. The restore is marked partial and goes on.
                std::memset(into + got, 0, size_t(chunk - got));
                restoredPartial = 1;
                restoredAudio = 1;
            }
            // A diagnostic only: when the read reached the cluster's end, the first nonzero byte
            // of the spare tail is logged. It changes neither the audio nor the result.
            if (fco + chunk == c.clusterBytes && MORVA_ioDebugFlag && bps == 3) {
                for (long long b = audioBytes; b < c.clusterBytes; ++b)
                    if (c.readBuffers[k][size_t(b)] != 0) {
                        RTXDebug::Printf("Restore %s sample %09llx + %x = %x s/b 0\n", s.path.c_str(),
                                         (unsigned long long)(long long)c.writePosition, unsigned(b),
                                         unsigned(c.readBuffers[k][size_t(b)]));
                        break;
                    }
            }
        }
        if (rc != err::NoError)
            break;
        const long long toWrite = each * ratio;
        int put = 0;
        if (ratio == 1) {
            rc = c.outBuffer->Write(c.readBuffers[0].get() + fco, int(toWrite), &put);
            if (rc != err::NoError || put != int(toWrite)) {
                if (rc == err::NoError)
                    rc = err::FileWriteError;
                RTXDebug::Printf("file write %d of %d error %d [%s]\n", put, int(toWrite), rc, ErrorText(rc));
            }
        } else {
            const unsigned char *subs[kSubTracks];
            for (int k = 0; k < ratio; ++k)
                subs[k] = c.readBuffers[k].get() + fco;
            // The count is in samples per sub-track. Two sub-tracks a and b come out as a0 b0 a1
            // b1, and the output takes ratio times the bytes read from each.
            InterleaveSamples(archiveBuffer.get(), subs, ratio, bps, each / bps);
            rc = c.outBuffer->Write(archiveBuffer.get(), int(toWrite), &put);
            if (rc != err::NoError || put != int(toWrite)) {
                if (rc == err::NoError)
                    rc = err::FileWriteError;
                RTXDebug::Printf("archiveBuf write %d of %d error %d [%s]\n", put, int(toWrite), rc, ErrorText(rc));
            }
        }
        if (rc != err::NoError)
            break;
        // The position moves by samples of one sub-track, while bytesWritten counts the joined
        // output: 46605 bytes from each of two 3-byte sub-tracks advance it by 15535 samples and
        // add 93210 bytes.
        c.writePosition += each / bps;
        c.bytesWritten += (unsigned long long)toWrite;
        // Only the first cluster of a region can start partway in; every later pass begins at a
        // cluster boundary.
        c.firstClusterOffset = 0;
        for (long long &o : offsets)
            o = 0;
        const long long elapsed = RTXSystem::Time() - t0;
        // Progress is counted in blocks of 512 bytes, and a pass too short to fill one or to
        // measure is not reported. An error in the reporter's answer becomes this method's result
        // and ends the copy.
        if (reporter && toWrite >= 512 && elapsed > 0) {
            const err::Code answer = reporter->Report((unsigned long)(toWrite / 512), elapsed);
            if (answer != err::NoError && rc == err::NoError)
                rc = answer;
        }
        // A pass that wrote nothing would leave writePosition unchanged and the loop would repeat
        // without end, so it is turned into a write error.
        if (toWrite == 0 && rc == err::NoError)
            rc = err::FileWriteError;
    }

    for (int k = 0; k < kSubTracks; ++k)
        CloseClusterSource(k);
    if (rc != err::NoError)
        RTXDebug::Printf("Restore Audio err code %d [%s]\n", rc, ErrorText(rc));
    return rc;
}
