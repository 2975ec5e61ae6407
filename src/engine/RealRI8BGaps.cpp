// Gaps in the host audio path: the counters of a run (the card's periods,
// late buffers and lost records, the audio thread's missed periods) logged
// at every stop and at quit, and the takes a run with a gap recorded (a
// gap in the host path, or late disk writes); the cluster writes a stalled
// disk made the streaming engine hold back, written before a stop, a cue,
// an unmount or the quit goes on.
#include <cstdio>

#include "audio/Audio.h"
#include "engine/RealRI8B.h"
#include "rtx/RTXDebug.h"
#include "storage/Storage.h"

namespace {

void LogCounts(const char *when, const HostPathCounts &c)
{
    // Failed transfers are named only when there were some: the line reads
    // as before on a sound run.
    char failed[48] = "";
    if (c.failedTransfers != 0)
        std::snprintf(failed, sizeof failed, ", %llu failed transfers", (unsigned long long)c.failedTransfers);
    // A run without a gap says so in the log only; one with a gap is news
    // for the user.
    auto log = c.HasGap() ? &RTXDebug::Printf : &RTXDebug::LogOnly;
    log("Audio: %s: %llu periods, %llu late buffers, %llu lost records, %llu missed periods%s%s\n", when,
        (unsigned long long)(c.fromCard ? c.periods : c.threadPeriods), (unsigned long long)c.lateBuffers,
        (unsigned long long)c.lostRecords, (unsigned long long)c.missedPeriods, failed,
        c.fromCard ? "" : " (the card keeps no counts)");
}

}  // namespace

void RealRI8B::BeginRunCounts()
{
    if (!theAudio)
        return;
    if (theAudio->ReadHostPathCounts(&runStart) != err::NoError)
        return;
    runCounting = true;
    runDiskWrites = ErrorDiskWrite();
    runTakeCount = 0;
    runTakesUnnamed = 0;
    for (FileID &fid : runLastTake)
        fid = FileID(0ul);
    for (int t = 0; t < kTracks; ++t)
        NoteRunTake(t);
}

void RealRI8B::NoteRunTake(int track)
{
    if (!runCounting || track < 0 || track >= kTracks)
        return;
    const FileID fid = recordStreams[track].Fid();
    if (fid.ID() == 0 || fid.ID() == runLastTake[track].ID())
        return;
    runLastTake[track] = fid;
    if (runTakeCount < kRunTakes)
        runTakes[runTakeCount++] = {track, fid};
    else
        ++runTakesUnnamed;
}

void RealRI8B::LogRunCounts(bool atQuit)
{
    HostPathCounts now;
    if (!theAudio || theAudio->ReadHostPathCounts(&now) != err::NoError)
        return;
    if (runCounting) {
        runCounting = false;
        const HostPathCounts run = now.Since(runStart);
        LogCounts(atQuit ? "run ended at quit" : "run ended", run);
        // A late disk write drops what the track recorded for a cluster:
        // the take has a gap of silence there.
        if (run.HasGap() || ErrorDiskWrite() != runDiskWrites) {
            // A take is named by its file's number, the base name of its
            // file on every kind of volume.
            for (int i = 0; i < runTakeCount; ++i)
                Printf("Audio: take %08lX of track %d has a gap\n", runTakes[i].fid.ID() & 0xFFFFFFul,
                       runTakes[i].track + 1);
            if (runTakesUnnamed > 0)
                Printf("Audio: %d more takes of the run have a gap\n", runTakesUnnamed);
        }
    }
    if (atQuit)
        LogCounts("at quit, since start", now);
}

void RealRI8B::WriteHeldClusters(bool last, long long waitMicros)
{
    if (!theStorage || !theStorage->HoldsWrites())
        return;
    const PhysicalChannelMask left =
        theStorage->WriteHeldClusters(waitMicros < 0 ? M_HeldWritesWaitUs.Load() : waitMicros);
    for (int t = 0; t < kTracks; ++t) {
        if (!left.Track(t))
            continue;
        const RecordStream &stream = recordStreams[t];
        const FileID fid = stream.Fid().ID() != 0 ? stream.Fid() : stream.LastFid();
        if (last)
            Printf("Audio: take %08lX of track %d is not all on disk: the disk took no writes\n", fid.ID() & 0xFFFFFFul,
                   t + 1);
        else
            Printf("Audio: take %08lX of track %d waits for the disk: its last clusters are not written yet\n",
                   fid.ID() & 0xFFFFFFul, t + 1);
    }
}

void RealRI8B::LogQuitCounts()
{
    if (theRealRI8B) {
        theRealRI8B->LogRunCounts(true);
        return;
    }
    HostPathCounts now;
    if (theAudio && theAudio->ReadHostPathCounts(&now) == err::NoError)
        LogCounts("at quit, since start", now);
}
