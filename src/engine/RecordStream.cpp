#include "engine/RecordStream.h"

#include <atomic>

#include "engine/EngineContext.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/BwavHeaderInfo.h"
#include "grafix/Grafix.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTime.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

FileMap *RecordStream::newFilesMap = nullptr;

namespace {

unsigned long long Hex(SampleNumber s) { return (unsigned long long)(long long)s; }

std::atomic<long (*)()> recordClock{nullptr};

long Now()
{
    long (*clock)() = recordClock.load();
    return clock ? clock() : RTXTime::RealTimeClock();
}

}  // namespace

void RecordStream::Clock(long (*clock)()) { recordClock = clock; }

RecordStream::RecordStream() = default;
RecordStream::~RecordStream() = default;

void RecordStream::ResetNewFiles()
{
    if (!newFilesMap)
        newFilesMap = new FileMap(0);
    newFilesMap->Reset();
}

FileMap *RecordStream::NewFilesMap()
{
    if (!newFilesMap)
        newFilesMap = new FileMap(0);
    return newFilesMap;
}

bool RecordStream::Debug() const { return MORVA_recordDebug.Track(track) != 0; }

void RecordStream::CountError() const
{
    if (theRI8)
        theRI8->IncErrorHostRecord(theRI8->Track2Group(track));
}

void RecordStream::LogEntry(const Playlist &entry) const
{
    Printf("***Rec(%02x): CLUST=%08lxH IN=%08lxH OUT=%08lxH\n", unsigned(track), entry.Cluster().ID(), entry.InSample(),
           entry.OutSample());
}

void RecordStream::PrevDisk(unsigned char disk)
{
    prevDisk = disk;
    lastCluster = 0;
    lastFid = FileID(0ul);
    lastRegionStart = SampleNumber(0);
    lastStartOffset = SampleNumber(0);
}

void RecordStream::Cue(SampleNumber sample)
{
    Close();
    position = sample;
}

void RecordStream::RecClust(Playlist *entry)
{
    if (!entry)
        return;
    if (!entry->IsSilent())
        StoreCluster(*entry);
    else if (entry->PunchOut())
        PunchOutEvent(*entry);
    else
        PunchInEvent(*entry);
}

void RecordStream::PunchOutEvent(const Playlist &entry)
{
    if (!RTX_CHECK(recFile)) {
        LogEntry(entry);
        CountError();
    }
    if (theRI8)
        theRI8->WaveRecordOut(track);
    fadeFlags |= kPunchOutFlag;
    const bool hard = entry.OutFade() != 0;
    if (hard)
        fadeFlags |= kFadeOutFlag;
    const unsigned long count = (entry.OutSample() & Playlist::kSampleMask) - entry.InSample();
    Close();
    if (Debug())
        Printf("Rec(%02x): SILENCE: PUNCH OUT=%08lxH [%09llx] %s\n", unsigned(track), count, Hex(position),
               hard ? "(NON-SEAMLESS)" : "");
}

void RecordStream::PunchInEvent(const Playlist &entry)
{
    if (!RTX_CHECK(!recFile)) {
        LogEntry(entry);
        CountError();
        Close();
    }
    if (theRI8)
        theRI8->WaveRecordIn(track);
    fadeFlags = kPunchInFlag;
    punchClock = Now();
    // The punch-in carries the 48-bit position in its two 24-bit
    // words, the high part in the in word.
    position = SampleNumber(
        (long long)(((unsigned long long)(entry.InSample() & 0xFFFFFF) << 24) | (entry.OutSample() & 0xFFFFFF)));
    if (Debug())
        Printf("Rec(%02x): SILENCE: PUNCH IN=%09llxH\n", unsigned(track), Hex(position));
}

void RecordStream::StoreCluster(Playlist &entry)
{
    const bool fadeIn = entry.InFade() != 0;
    const bool fadeOut = entry.OutFade() != 0;
    entry.InFade(0);
    entry.OutFade(0);
    const unsigned long in = entry.InSample() & Playlist::kSampleMask;
    const unsigned long out = entry.OutSample() & Playlist::kSampleMask;
    const unsigned long count = out - in;
    const ClusterID cluster = entry.Cluster();

    // A cluster of another disk than the open file's ends the file and is
    // not stored.
    const bool foreign = recFile && !SameDisk(cluster.DiskID());
    if (recFile)
        CloseAtFileEnd(in);

    if (fadeIn)
        fadeFlags |= kFadeInFlag;
    if (fadeOut)
        fadeFlags |= kFadeOutFlag;
    if (Debug())
        Printf("Rec(%02x): CLUST=%08lxH IN=%06lxH %sOUT=%06lxH %s\n", unsigned(track), cluster.ID(), in,
               fadeIn ? "(NON-SEAMLESS) " : "", out, fadeOut ? "(NON-SEAMLESS)" : "");

    if (!foreign && cluster.ID() == lastCluster)
        Repunch(entry);
    if (!recFile && !foreign)
        OpenTakeFile(cluster, in);
    if (recFile)
        AddToTakeFile(cluster, out);

    position += (long long)count;
    lastOutSample = out;
    lastCluster = cluster.ID();
    DriftCheck();
}

void RecordStream::CloseAtFileEnd(unsigned long in)
{
    FileVolume *volume = recFile->Volume();
    if (volume && recFile->Size() >= volume->MaxFileSize()) {
        if (Debug())
            Printf("Rec(%02x): LIMITING FILE SIZE to %08lxH bytes\n", unsigned(track), volume->MaxFileSize());
        Close();
    } else if (in != 0) {
        if (Debug())
            Printf("Rec(%02x): NEW FILE! InSample=%06lxH\n", unsigned(track), in);
        Close();
    } else if (volume && lastOutSample != volume->SamplesPerCluster()) {
        if (Debug())
            Printf("Rec(%02x): NEW FILE! lastOutSample=%06lxH\n", unsigned(track), lastOutSample);
        Close();
    }
}

void RecordStream::OpenTakeFile(ClusterID cluster, unsigned long in)
{
    repunch = false;
    FileID made;
    AudioFile *file = nullptr;
    FileVolume *target = theRI8 ? theRI8->Volume(prevDisk) : nullptr;
    if (target && (unsigned long)target->DeviceID() != cluster.DiskID()) {
        // The cluster can join no file of the recording volume.
        Printf("Rec(%02x): CLUSTER %08lxH NOT ON DISK %d\n", unsigned(track), cluster.ID(), target->DeviceID());
        CountError();
    } else if (theRI8) {
        file = theRI8->GetNewVolumeFile({.volume = prevDisk, .fid = &made, .track = track, .start = position});
        if (!file) {
            Printf("Rec(%02x): PUNCH IN FAILED TO OPEN FILE\n", unsigned(track));
            CountError();
        }
    }
    if (!file)
        return;
    // The header's origination date and time: the second the recording
    // began, at the punch-in (the file is made only once the cards hand
    // over its first cluster), or now when no punch-in was seen.
    if (BwavHeaderInfo *header = file->HeaderInfo())
        header->recordTime = punchClock ? punchClock : Now();
    recFile.reset(file);
    fid = made;
    regionStart = position;
    if (!MORVA_stressFlag)
        NewFilesMap()->Add(fid.ID(), fid.ID());
    startOffset = SampleNumber((long long)in);
    RTX_ASSERT(!recFile->Volume() || (long long)startOffset < (long long)recFile->Volume()->SamplesPerCluster());
}

void RecordStream::AddToTakeFile(ClusterID cluster, unsigned long out)
{
    unsigned long raw = cluster.RawCluster();
    const unsigned long bytes = FileSystem::Samples2Bytes(SampleNumber((long long)out));
    int flags = repunch ? RFATFile::kPunchIn : RFATFile::kMustBeReserved;
    const bool continuing = repunch;
    const err::Code rc = recFile->AddCluster(&raw, bytes, &flags);
    repunch = false;
    if (rc != 0 && (long long)position == (long long)regionStart) {
        // Nothing was recorded into this region: no empty region is
        // made, and a file made for it alone goes again.
        Printf("Rec(%02x): Invalid cluster ID = %08lxH\n", unsigned(track), cluster.ID());
        CountError();
        Discard(!continuing);
    } else if (rc == 0) {
        if (flags & RFATFile::kNewChain) {
            Region partial(regionStart, fid, SampleNumber(0), SampleNumber(0));
            if (theRI8)
                theRI8->AddNewPartialRegion(&partial, track, recFile->Volume() ? recFile->Volume()->DeviceID() : 0);
        }
    } else {
        Printf("Rec(%02x): Invalid cluster ID = %08lxH\n", unsigned(track), cluster.ID());
        CountError();
        Close();
    }
}

unsigned long RecordStream::ContinuableCluster() const
{
    if (!lastCluster || !lastFid || !theRI8)
        return 0;
    const ClusterID cluster{lastCluster};
    std::unique_ptr<AudioFile> opened;
    AudioFile *file = recFile.get();
    if (!file) {
        opened.reset(theRI8->GetFile(lastFid));
        file = opened.get();
    }
    if (!file || (file->Volume() && (unsigned long)file->Volume()->DeviceID() != cluster.DiskID()))
        return 0;
    return file->IsLastCluster(cluster.RawCluster()) ? lastCluster : 0;
}

void RecordStream::Repunch(const Playlist &entry)
{
    RTX_ASSERT(lastCluster);
    RTX_ASSERT(lastFid);
    RTX_ASSERT(!recFile);
    if (recFile || !lastFid || !theRI8)
        return;
    recFile.reset(theRI8->GetFile(lastFid));
    if (!recFile) {
        // The last file is gone (deleted since): the punch records into a
        // new file instead.
        Printf("Rec(%02x): REPUNCH: FILE %08lxH NOT FOUND, NEW FILE\n", unsigned(track), lastFid.ID());
        return;
    }
    if (!RTX_CHECK(!recFile->Volume() || (unsigned long)recFile->Volume()->DeviceID() == entry.Cluster().DiskID())) {
        // Never linked into a chain of another disk: a new file takes it.
        CountError();
        recFile.reset();
        return;
    }
    RTX_ASSERT(recFile->Size());
    const unsigned long raw = entry.Cluster().RawCluster();
    if (recFile->IsLastCluster(raw)) {
        fid = lastFid;
        regionStart = position;
        startOffset = SampleNumber((long long)lastStartOffset + ((long long)regionStart - (long long)lastRegionStart));
        repunch = true;
        if (Debug())
            Printf("Rec(%02x): REPUNCH: FID=%08lxH OFFSET=%09llxH\n", unsigned(track), fid.ID(), Hex(startOffset));
    } else {
        Printf("Rec(%02x): REPUNCH ERROR: Invalid/Not Last Cluster (%08lx)\n", unsigned(track), raw);
        recFile.reset();
    }
}

bool RecordStream::SameDisk(unsigned long disk)
{
    FileVolume *volume = recFile->Volume();
    if (!volume || (unsigned long)volume->DeviceID() == disk)
        return true;
    // A cluster of another disk can never join this file's chain: the file
    // ends here with what it holds.
    Printf("Rec(%02x): CLUSTER OF DISK %lu, FILE %08lxH ON DISK %d\n", unsigned(track), disk, fid.ID(),
           volume->DeviceID());
    CountError();
    Close();
    return false;
}

void RecordStream::Discard(bool deleteFile)
{
    recFile.reset();
    if (deleteFile && theRI8)
        PrintError(theRI8->DeleteFile(fid, 0), "Rec: discarded take not deleted");
    fid = FileID(0ul);
    regionStart = SampleNumber(0);
    startOffset = SampleNumber(0);
    fadeFlags = 0;
    repunch = false;
}

void RecordStream::DriftCheck()
{
    if (!theRI8)
        return;
    const long long engine = (long long)theRI8->CurSample();
    const long long stream = (long long)position;
    if (engine - stream > kDriftLimit) {
        Printf("Rec(%02x): Stream[%09llx] lags  RI8[%09llx] by %09llx\n", unsigned(track), Hex(position),
               (unsigned long long)engine, (unsigned long long)(engine - stream));
        CountError();
    } else if (stream - engine > kDriftLimit) {
        Printf("Rec(%02x): Stream[%09llx] leads RI8[%09llx] by %09llx\n", unsigned(track), Hex(position),
               (unsigned long long)engine, (unsigned long long)(stream - engine));
        CountError();
    }
}

RecordStream::Span RecordStream::RecordedSpan() const
{
    long long start = regionStart, offset = startOffset, end = position;
    // Only a punch inside the file's clusters moves an end: a take that
    // went on into further files has its punch-in in the first of them
    // and its punch-out in the last.
    const long long in = punchInSample, out = recordedEnd;
    if (in != 0 && in > start && in < end) {
        offset += in - start;
        start = in;
    }
    if (out != 0 && out > start && out < end)
        end = out;
    return {SampleNumber(start), SampleNumber(offset), end - start};
}

void RecordStream::Close()
{
    if (recFile) {
        RTXSemaphoreBlock songLock(Grafix::SongSem());
        const Span span = RecordedSpan();
        const SampleNumber length(span.length);
        Region region(span.start, fid, span.offset, length);
        if ((long long)punchInSample != 0 && (long long)punchOutSample != 0) {
            region.PunchStart(punchInSample);
            region.PunchEnd(punchOutSample);
        }
        if (Debug())
            Printf("Rec(%02x): Add [F%08lx S%09llx O%09llx E%09llx L%09llx] [I%09llx O%09llx]\n", unsigned(track),
                   fid.ID(), Hex(span.start), Hex(span.offset), Hex(region.EndSample()), Hex(length),
                   Hex(region.PunchStart()), Hex(region.PunchEnd()));
        if ((long long)length <= 0) {
            // Clusters that carried no samples make no region: an empty
            // region would break the track's list when the take is laid.
            // The file stays as it is on the disk.
            Printf("Rec(%02x): EMPTY REGION OF FILE %08lxH NOT TAKEN\n", unsigned(track), fid.ID());
            CountError();
        } else if (!MORVA_stressFlag) {
            if (theRI8) {
                const EngineContext *view = EngineContext::Current();
                const long long b = view ? view->AudioBytesPerSample() : (long long)FileSystem::ByteRatio();
                // The cards hand over whole clusters: a broadcast-wave take
                // holds the frames from its frame 0 up to the stop, and what
                // its last cluster holds after them is no part of it. The
                // header declares what the file holds, so other tools read
                // the take and no silence after it. (A headerless file's
                // clusters carry unused bytes: it keeps whole clusters.)
                // A cluster may end in unused bytes: whole clusters count
                // their own size, the last one its frames.
                const FileVolume *volume = recFile->Volume();
                const long long frames = (long long)span.offset + span.length;
                const long long spc = volume ? (long long)volume->SamplesPerCluster() : 0;
                const long long recorded =
                    spc > 0 ? frames / spc * (long long)volume->BytesPerAudioCluster() + frames % spc * b : frames * b;
                if (volume && volume->IsNativeBWAV() && recorded > 0 && (long long)recFile->Size() > recorded)
                    recFile->Size((unsigned long)recorded);
                // The header rewrite answers NoError on every volume.
                (void)theRI8->UpdateFileInfo(recFile.get(), {.length = (unsigned long)((long long)length * b),
                                                             .offset = (unsigned long)((long long)span.offset * b),
                                                             .start = span.start,
                                                             .track = track});
                theRI8->AddNewRegion(&region, track, fadeFlags);
                theRI8->AddNewWaveRegion(&region, track, 1);
            }
        } else if (theRI8) {
            recFile.reset();
            PrintError(theRI8->DeleteFile(fid, 0), "Rec: stress take not deleted");
        }
        lastFid = fid;
        lastRegionStart = regionStart;
        lastStartOffset = startOffset;
    }
    recFile.reset();
    fid = FileID(0ul);
    regionStart = SampleNumber(0);
    startOffset = SampleNumber(0);
    fadeFlags = 0;
    lastOutSample = 0;
    punchInSample = SampleNumber(0);
    punchOutSample = SampleNumber(0);
    recordedEnd = SampleNumber(0);
    punchClock = 0;
    repunch = false;
    if (theRI8)
        theRI8->GenerateWaveEntries();
}
