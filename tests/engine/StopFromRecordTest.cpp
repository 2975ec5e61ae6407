// A take recorded from the transport keys, through the controller's own
// record and stop on the whole engine (SessionFixture.h): record from
// stop on an empty track, roll, stop. The stop must end the take as the
// engine's own punch-out does: the track's record stream finishes its file
// (broadcast-wave header and data size), and the controller takes the take
// into the song as one undoable RECORD level. The file's samples are the
// card's input and libsndfile reads it.
#include <algorithm>

#include "SessionFixture.h"
#include "WavePlacement.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "support/FsckTails.h"
#include "support/LogCapture.h"

using namespace recordtest;

namespace {

constexpr unsigned long kNow = 0xFFFFFFFFul;

// A case: whether the cards punch at the samples asked (live record) or
// on the play lists' cluster grid, and whether the test locates before the
// record.
struct Case {
    sessiontest::VolumeKind kind;
    bool liveRecord;
    bool locate;
    const char *name;
    uint64_t diskMB = nativeengine::kDiskMB;  // the recording disk's size
    // For the disk size cases: how far into its last cluster the take is
    // stopped.
    long long stopInCluster = 0;
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class StopFromRecord : public sessiontest::SessionOn<Case> {
protected:
    uint64_t DiskMB() const override { return GetParam().diskMB; }
    // The song's tracks on the engine, `tracks` armed with the pattern
    // inputs, the transport cued at `cue`.
    void Prepare(int tracks, long long cue, bool locate)
    {
        UseSong();
        PlaySong();
        PhysicalChannelMask armed;
        for (int t = 0; t < tracks; ++t) {
            armed.SetTrack(t);
            Card()->SetInput(t, {sim::ChannelInput::Pattern});
        }
        if (locate) {
            ASSERT_EQ(Pumped([&] { return engine->Cue(SampleNumber(cue)); }), 0);
        }
        controller.CurSample(SampleNumber(cue));
        // Armed as the arm keys do in stop: the tracks monitor their inputs.
        controller.Arm(armed);
        ASSERT_EQ(engine->Arm(PhysicalChannelMask(), armed, SampleNumber::Immediate()), 0);
    }
    // RECORD from stop, `periods` card periods, then STOP, all through the
    // controller.
    void RecordAndStop(int periods)
    {
        // The first start since start-up locates first, which waits for
        // the card.
        ASSERT_EQ(Pumped([&] { return controller.DoRecord(kNow); }), 0);
        ASSERT_EQ(controller.State(), Controller::Recording);
        Service();
        for (int i = 0; i < periods; ++i) {
            ASSERT_TRUE(morva::test::WaitUntil([&] { return Card()->Transport().rolling; }));
            ASSERT_TRUE(StepOnce());
            Service();
        }
        ASSERT_EQ(Pumped([&] { return controller.DoStop(0); }), 0);
        ASSERT_EQ(controller.State(), Controller::Stopped);
    }
    // The take's file as libsndfile reads it: its samples at the region's
    // offset must be the pattern input where the region plays timeline
    // samples from `in` up to `out` (exclusive) and zero before and after
    // (the silence the cards recorded into the take's first and last
    // clusters). The first `fade` samples from `in` are left out (a
    // crossfade from what lay there before).
    void ExpectFileHoldsTheTake(int track, const Region &r, long long in, long long out, long long fade = 0)
    {
        std::string wav;
        const std::string info = WaveInfo(r.File(), &wav);
        EXPECT_NE(info.find("Channels    : 1"), std::string::npos) << info;
        const std::string raw = wav + ".raw";
        int status = 0;
        const std::string conv = nativetest::Run("sndfile-convert -pcm24 " + wav + " " + raw, &status);
        ASSERT_EQ(status, 0) << conv;
        const std::vector<unsigned char> got = ReadAll(raw);
        const long long from = (long long)r.StartSample(), length = (long long)r.Length();
        const size_t at = size_t((long long)r.FileOffset() * 3);
        // libsndfile reads the frames the header declares, which end at
        // the stop: what the region plays after the header's end is the
        // silence the stop left in the take's last cluster.
        const long long declared = std::min(length, (long long)(got.size() / 3) - (long long)r.FileOffset());
        ASSERT_GE(declared, std::min(length, out - from)) << info;
        ASSERT_LE(at, got.size()) << info;
        const std::vector<unsigned char> want = Pattern(track, from, from + length);
        long long wrong = 0, firstWrong = -1, loud = 0, firstLoud = -1;
        for (long long i = 0; i < declared; ++i) {
            const long long p = from + i;
            const size_t b = size_t(i * 3);
            if (p < in || p >= out) {
                if (got[at + b] != 0 || got[at + b + 1] != 0 || got[at + b + 2] != 0) {
                    firstLoud = firstLoud < 0 ? p - in : firstLoud;
                    ++loud;
                }
            } else if (p >= in + fade &&
                       !std::equal(want.begin() + long(b), want.begin() + long(b + 3), got.begin() + long(at + b))) {
                firstWrong = firstWrong < 0 ? i : firstWrong;
                ++wrong;
            }
        }
        EXPECT_EQ(loud, 0) << "track " << track << ": audio outside the record, first at " << firstLoud
                           << " from the record point";
        EXPECT_EQ(wrong, 0) << "track " << track << ", first at " << firstWrong << " of " << length;
    }
    // The same for a region in the middle of a take: one of the take's own
    // file plays the input from its punch-in to its punch-out; a crossfade
    // file's region (made empty, so with no punch span of its own) plays
    // it throughout.
    void ExpectFileHoldsTheTake(int track, const Region &r)
    {
        const long long in = (long long)r.PunchStart(), out = (long long)r.PunchEnd() + 1;
        if (out > in)
            ExpectFileHoldsTheTake(track, r, in, out);
        else
            ExpectFileHoldsTheTake(track, r, (long long)r.StartSample(), (long long)r.EndSample() + 1);
    }

    // `periods` card periods; with `read` the heartbeat's share reads the
    // card messages after each.
    void Roll(int periods, bool read = true)
    {
        for (int i = 0; i < periods; ++i) {
            ASSERT_TRUE(morva::test::WaitUntil([&] { return Card()->Transport().rolling; }));
            ASSERT_TRUE(StepOnce());
            if (read)
                Service();
        }
    }
    // Each track's take in the song, at least `least[t]` samples long: the
    // region in its middle.
    std::vector<Region> MiddleRegions(const std::vector<long long> &least)
    {
        std::vector<Region> middles;
        for (int t = 0; t < kTracks; ++t) {
            SCOPED_TRACE(t);
            const RegionList *list = controller.TheSong().RegionList(t);
            EXPECT_FALSE(list->IsEmpty());
            if (list->IsEmpty())
                continue;
            const long long start = (long long)list->StartSample(), end = (long long)list->EndSample();
            EXPECT_GE(end - start, least[size_t(t)]);
            const Region *middle = list->FindRegion(SampleNumber((start + end) / 2));
            EXPECT_NE(middle, nullptr);
            if (middle)
                middles.push_back(*middle);
        }
        return middles;
    }
    // The takes' files on the disk hold the input (libsndfile), and every
    // cluster of the volume is in a file (fsck.fat reclaims nothing, and
    // finds nothing but the tails of the takes' last metaclusters, which
    // lie past the stop).
    void ExpectTakesInTheirFiles(const std::vector<Region> &takes)
    {
        ASSERT_EQ(takes.size(), size_t(kTracks));
        ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
        ASSERT_EQ(vol->Update(1), 0);
        for (int t = 0; t < kTracks; ++t)
            ExpectFileHoldsTheTake(t, takes[size_t(t)]);
        int status = 0;
        const std::string fsck = FsckReport(&status);
        EXPECT_EQ(morva::test::FsckBeyondMetaTails(fsck), "") << fsck;
        EXPECT_EQ(fsck.find("Reclaimed"), std::string::npos) << fsck;
    }

    // Plays `periods` periods from `cue`: each track plays its pattern
    // input wherever `take(p)` holds and silence elsewhere, sample for
    // sample, except inside crossfade windows (`fading(p)`), where it may
    // be anything between.
    template <class Take, class Fading>
    void ExpectPlays(long long cue, int periods, Take take, const char *where, Fading fading)
    {
        SCOPED_TRACE(where);
        const auto got = PlayBack(cue, periods);
        for (int t = 0; t < kTracks; ++t) {
            const std::vector<unsigned char> &bytes = got[size_t(t)];
            ASSERT_GE(bytes.size(), size_t(3 * (periods - 4) * Audio::BufferSamples())) << "track " << t;
            long long wrong = 0, firstWrong = -1;
            for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
                const long long p = cue + (long long)(i / 3);
                if (fading(p))
                    continue;
                const uint32_t raw = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16;
                const uint32_t want = take(p) ? sim::HostAudioPlane::PatternSample(t, p) & 0xFFFFFF : 0;
                if (raw != want) {
                    firstWrong = firstWrong < 0 ? p : firstWrong;
                    ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << "track " << t << ", first at " << firstWrong;
        }
    }
    // RECORD while the transport plays: PLAY from the cue, `before`
    // periods, RECORD, `periods` periods, STOP, through the controller.
    void RecordWhileRolling(int before, int periods)
    {
        ASSERT_EQ(Pumped([&] { return controller.DoPlay(1, kNow); }), 0);
        Service();
        ASSERT_NO_FATAL_FAILURE(Roll(before));
        ASSERT_EQ(Pumped([&] { return controller.DoRecord(kNow); }), 0);
        ASSERT_EQ(controller.State(), Controller::Recording);
        Service();
        ASSERT_NO_FATAL_FAILURE(Roll(periods));
        ASSERT_EQ(Pumped([&] { return controller.DoStop(0); }), 0);
        ASSERT_EQ(controller.State(), Controller::Stopped);
    }
    // Every track's take file and the regions of the song that play it
    // agree, as a workstation reads the file: its time reference places
    // each region's first sample where the region starts, libsndfile's
    // frame count ends at the stop, in the cluster the regions end in, and
    // the pattern input lies where the regions play it. The cards began
    // recording at `recordedFrom` (by default the record-in mark); the
    // timeline position where each track's data end goes to `ends`.
    void ExpectTakeFilesAgreeWithTheirRegions(long long recordedFrom = -1, std::vector<long long> *ends = nullptr)
    {
        ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
        ASSERT_EQ(vol->Update(1), 0);
        const Song &song = controller.TheSong();
        const long long punchIn = recordedFrom >= 0 ? recordedFrom : (long long)controller.MarkRecIn();
        const long long punchOut = (long long)controller.MarkRecOut();
        const long long spc = (long long)vol->SamplesPerCluster();
        for (int t = 0; t < kTracks; ++t) {
            SCOPED_TRACE(t);
            const RegionList *list = song.RegionList(t);
            ASSERT_FALSE(list->IsEmpty());
            const Region *middle =
                list->FindRegion(SampleNumber(((long long)list->StartSample() + (long long)list->EndSample()) / 2));
            ASSERT_NE(middle, nullptr);
            const FileID take = middle->File();
            const waveplace::Placement placed = waveplace::Place(CopyOut(Hex8(take.ID()) + ".WAV"));
            waveplace::ExpectWellFormed(placed);
            const long long dataEnd = placed.timeReference + SampleNumber::ZeroBias() + placed.frames;
            if (ends)
                ends->push_back(dataEnd);
            long long reaches = 0, stop = -1;
            for (void *pos = list->GetHeadPosition(); pos;) {
                const Region *r = list->GetNext(pos);
                if (r->File().ID() != take.ID())
                    continue;
                SCOPED_TRACE((long long)r->StartSample());
                // Where the take's own region ends its punch, in the file.
                if ((long long)r->PunchEnd() >= (long long)r->PunchStart() && (long long)r->PunchEnd() > 0)
                    stop = (long long)r->FileOffset() + (long long)r->PunchEnd() + 1 - (long long)r->StartSample();
                EXPECT_EQ(placed.timeReference,
                          (long long)r->StartSample() - (long long)r->FileOffset() - SampleNumber::ZeroBias())
                    << placed.report;
                reaches = std::max(reaches, (long long)r->FileOffset() + (long long)r->Length());
                // What the region plays of the record, judged on the placed
                // file.
                const long long from = std::max((long long)r->StartSample(), punchIn);
                const long long to = std::min({(long long)r->EndSample() + 1, punchOut, dataEnd});
                if (to > from) {
                    const waveplace::Placement content =
                        waveplace::Place(CopyOut(Hex8(take.ID()) + ".WAV"), t, SampleNumber(from), to - from);
                    EXPECT_EQ(content.matches, to - from) << content.report;
                }
            }
            // The data hold what was recorded, from the file's frame 0 to
            // the stop, and no more: the punch ends there, or on the edit
            // grid point after a stop off the grid. The cards record whole
            // clusters, and a region may play on over the silence the stop
            // left in its last cluster (that cluster played whole, or its
            // end put on the grid), never into a cluster past the data.
            EXPECT_LE(placed.frames, stop) << placed.report;
            EXPECT_LT(stop - placed.frames, 16) << placed.report;
            EXPECT_EQ((placed.frames - 1) / spc, (reaches - 1) / spc) << placed.report << "regions reach " << reaches;
        }
    }
    void RecordFromStop(bool locate);
    void PunchOutThenStop(bool locate, bool read);
    void TakeInWhileAnotherTrackRecords(bool locate);
};

void StopFromRecord::RecordFromStop(bool locate)
{
    const long long cue = (long long)SampleNumber(0).Bias() + 48000;
    ASSERT_NO_FATAL_FAILURE(Prepare(kTracks, cue, locate));
    const int periods = int(3 * vol->SamplesPerCluster() / Audio::BufferSamples());
    ASSERT_NO_FATAL_FAILURE(RecordAndStop(periods));

    EXPECT_EQ(engine->OpenRecordStreams(), 0);
    EXPECT_TRUE(engine->ClosingTakes().IsZero());
    EXPECT_FALSE(engine->IsNewRegions());
    EXPECT_EQ(engine->ErrorHostRecord(), 0);
    Song &song = controller.TheSong();
    ASSERT_EQ(song.UndoLevel(), 1);
    EXPECT_EQ(song.UndoOperation(song.UndoLevel()), 1);
    // Each track holds the take from where the record began, about the
    // periods rolled long (its ends may be crossfades from silence, laid as
    // fade files); the middle plays the take's own file.
    std::vector<Region> takes, heads;
    for (int t = 0; t < kTracks; ++t) {
        SCOPED_TRACE(t);
        const RegionList *list = song.RegionList(t);
        ASSERT_FALSE(list->IsEmpty());
        const long long start = (long long)list->StartSample(), end = (long long)list->EndSample();
        // A track's regions keep their clusters nearly full for the disks'
        // sake, so the take's list may begin up to a cluster before the
        // record point, holding what lay there before (here silence), never
        // audio from before it. Without live record the cards record whole
        // clusters on the play lists' grid and the take plays its first
        // cluster whole, the silence before the record point included;
        // with it the cards punch hard at the sample and the take's ends
        // are crossfade files of whole clusters.
        EXPECT_GE(start, cue - (long long)vol->SamplesPerCluster());
        EXPECT_LE(start, cue);
        EXPECT_GE(end - start, (long long)(periods - 4) * Audio::BufferSamples());
        const Region *middle = list->FindRegion(SampleNumber((start + end) / 2));
        ASSERT_NE(middle, nullptr);
        takes.push_back(*middle);
        heads.push_back(*list->FindRegion(SampleNumber(start)));
    }

    ASSERT_EQ(Pumped([&] { return controller.DoUndoEdit(); }), 0);
    for (int t = 0; t < kTracks; ++t)
        EXPECT_TRUE(song.RegionList(t)->IsEmpty()) << t;
    EXPECT_EQ(song.UndoFlag(1), 1);

    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    // The region the take begins with plays silence up to the record
    // point and the input from the end of its crossfade (a few
    // milliseconds with live record) on.
    for (int t = 0; t < kTracks; ++t) {
        ExpectFileHoldsTheTake(t, takes[size_t(t)]);
        ExpectFileHoldsTheTake(t, heads[size_t(t)], cue, (long long)takes[size_t(t)].PunchEnd() + 1,
                               GetParam().liveRecord ? 512 : 0);
    }
    // Every chain is one a reader can follow. (fsck.fat still counts the
    // rest of a take's last metacluster as too long a chain for the file
    // when the stop leaves that cluster less than two thirds full.)
    int status = 0;
    const std::string fsck = FsckReport(&status);
    EXPECT_EQ(fsck.find("out of range"), std::string::npos) << fsck;
    EXPECT_EQ(fsck.find("Bad"), std::string::npos) << fsck;
}

// The tracks leave record at once while the cards roll (the arm keys'
// punch-out) and the stop follows before any card message of the
// punch-out is read: the stop still waits for each track's punch-out, so
// the take reaches the song whole, in one level, however late the
// punch-outs come in. Without `read` the engine has not even read the
// take's first clusters (a loaded machine: the heartbeat has not run since
// the cards reported them), so no record stream has a file open yet; a
// take the stop did not wait for would reach the song only at a later
// stop, and the take-in in between would delete its file as one no region
// names, leaving its clusters in no file.
void StopFromRecord::PunchOutThenStop(bool locate, bool read)
{
    const long long cue = (long long)SampleNumber(0).Bias() + 48000;
    ASSERT_NO_FATAL_FAILURE(Prepare(kTracks, cue, locate));
    // Located already, the record waits for nothing: the cards roll only
    // as the test steps them.
    if (read) {
        ASSERT_EQ(Pumped([&] { return controller.DoRecord(kNow); }), 0);
    } else {
        ASSERT_EQ(controller.DoRecord(kNow), 0);
    }
    Service();
    const int periods = int(2 * vol->SamplesPerCluster() / Audio::BufferSamples());
    ASSERT_NO_FATAL_FAILURE(Roll(periods, read));
    if (read) {
        ASSERT_EQ(engine->OpenRecordStreams(), kTracks);
    }
    PhysicalChannelMask armed;
    for (int t = 0; t < kTracks; ++t)
        armed.SetTrack(t);
    ASSERT_EQ(engine->Arm(PhysicalChannelMask(), armed, SampleNumber::Immediate()), 0);
    EXPECT_EQ(engine->ClosingTakes(), armed);
    // The next period carries the punch-outs; the test reads no message
    // before the stop does.
    ASSERT_TRUE(StepOnce());
    ASSERT_EQ(Pumped([&] { return controller.DoStop(0); }), 0);
    ASSERT_EQ(controller.State(), Controller::Stopped);

    EXPECT_EQ(engine->OpenRecordStreams(), 0);
    EXPECT_TRUE(engine->ClosingTakes().IsZero());
    EXPECT_FALSE(engine->IsNewRegions()) << "a take left for a later stop";
    Song &song = controller.TheSong();
    ASSERT_EQ(song.UndoLevel(), 1);
    EXPECT_EQ(song.UndoOperation(1), 1);
    for (int t = 0; t < kTracks; ++t)
        EXPECT_TRUE(song.UndoMask(1).Track(t)) << t;
    const std::vector<long long> least(size_t(kTracks), (long long)(periods - 4) * Audio::BufferSamples());
    ExpectTakesInTheirFiles(MiddleRegions(least));
}

// One track leaves record while the other goes on, and its take is taken
// into the song before the other's ends (as a stop that gave up waiting
// for a punch-out does): the take-in deletes the new files no region names,
// but not the file the other track is still recording into. That take
// reaches the song at the stop, whole, in its own file.
void StopFromRecord::TakeInWhileAnotherTrackRecords(bool locate)
{
    const long long cue = (long long)SampleNumber(0).Bias() + 48000;
    ASSERT_NO_FATAL_FAILURE(Prepare(kTracks, cue, locate));
    ASSERT_EQ(Pumped([&] { return controller.DoRecord(kNow); }), 0);
    Service();
    const int periods = int(2 * vol->SamplesPerCluster() / Audio::BufferSamples());
    ASSERT_NO_FATAL_FAILURE(Roll(periods));
    ASSERT_EQ(engine->OpenRecordStreams(), kTracks);
    PhysicalChannelMask first, all;
    first.SetTrack(0);
    for (int t = 0; t < kTracks; ++t)
        all.SetTrack(t);
    ASSERT_EQ(engine->Arm(all & ~first, all, SampleNumber::Immediate()), 0);
    ASSERT_NO_FATAL_FAILURE(Roll(1));
    ASSERT_TRUE(engine->IsNewRegions());
    ASSERT_EQ(engine->OpenRecordStreams(), kTracks - 1);
    controller.AsyncNewRegions();
    ASSERT_FALSE(controller.TheSong().RegionList(0)->IsEmpty());
    ASSERT_NO_FATAL_FAILURE(Roll(periods));
    ASSERT_EQ(Pumped([&] { return controller.DoStop(0); }), 0);
    ASSERT_EQ(controller.State(), Controller::Stopped);
    EXPECT_FALSE(engine->IsNewRegions());

    // Track 0 recorded the first periods, the others all of them.
    std::vector<long long> least;
    for (int t = 0; t < kTracks; ++t)
        least.push_back((long long)((t == 0 ? 1 : 2) * periods - 4) * Audio::BufferSamples());
    ExpectTakesInTheirFiles(MiddleRegions(least));
}

// Record from stop on two empty tracks, stop after a few periods: no
// stream is left open, and each track holds the take, in one RECORD level
// that undo takes away.
TEST_P(StopFromRecord, AStopFromRecordFinishesTheTakeAndTakesItIntoTheSong)
{
    if (!GetParam().liveRecord) {
        ASSERT_EQ(audio->SetPlaybackTracks(24, 0, PhysicalChannelMask::AllTracks()), 0);
    }
    RecordFromStop(GetParam().locate);
}

TEST_P(StopFromRecord, AStopRightAfterThePunchOutWaitsForTheTakesToClose)
{
    if (!GetParam().liveRecord) {
        ASSERT_EQ(audio->SetPlaybackTracks(24, 0, PhysicalChannelMask::AllTracks()), 0);
    }
    PunchOutThenStop(GetParam().locate, true);
}

TEST_P(StopFromRecord, APunchOutBeforeAnyClusterIsReadStillWaitsForEveryTake)
{
    if (!GetParam().locate)
        GTEST_SKIP()
            << "the first record since start-up waits for the cards, and the clusters rolled meanwhile are read";
    if (!GetParam().liveRecord) {
        ASSERT_EQ(audio->SetPlaybackTracks(24, 0, PhysicalChannelMask::AllTracks()), 0);
    }
    PunchOutThenStop(GetParam().locate, false);
}

TEST_P(StopFromRecord, ATakeInLeavesTheFileATrackStillRecordsInto)
{
    // With live record the take's ends are crossfades, and laying them
    // hands an edit over, which stops the transport.
    if (GetParam().liveRecord)
        GTEST_SKIP() << "a crossfaded take-in stops the transport";
    ASSERT_EQ(audio->SetPlaybackTracks(24, 0, PhysicalChannelMask::AllTracks()), 0);
    TakeInWhileAnotherTrackRecords(GetParam().locate);
}

// With live record the cards punch at the samples asked; without it (the
// unit's own setting) the record clusters follow the play lists' cluster
// grid. The first record since start-up, with nothing located yet (no
// project loaded): the cards stand at their power-on position and the
// track buffers hold no play lists. The record locates to the controller's
// position first, so the clusters carry their samples and the take is one
// region a track, not empty regions and a file per cluster.
// Each track's list after a record from stop keeps the card's edit grid
// and its cluster fill rules (every cluster a region plays, its first and
// last included, at least the fill ratio full), as a later crossfaded edit
// of the track asserts. Without live record the cards record whole
// clusters on the timeline's grid and the take, laid seamless, plays the
// silence they recorded before the record point and after the stop, so
// that its first and last clusters play whole; with live record the seams
// are rendered as whole clusters.
TEST_P(StopFromRecord, ARecordFromStopKeepsEveryListOnTheGridAndFull)
{
    if (!GetParam().liveRecord) {
        ASSERT_EQ(audio->SetPlaybackTracks(24, 0, PhysicalChannelMask::AllTracks()), 0);
    }
    const long long cue = (long long)SampleNumber(0).Bias() + 48000;
    ASSERT_NO_FATAL_FAILURE(Prepare(kTracks, cue, GetParam().locate));
    const int periods = int(3 * vol->SamplesPerCluster() / Audio::BufferSamples());
    ASSERT_NO_FATAL_FAILURE(RecordAndStop(periods));
    const Song &song = controller.TheSong();
    for (int t = 0; t < kTracks; ++t)
        sessiontest::ExpectListKeepsItsRules(song, t);
}

// A take recorded from stop, then a crossfaded erase of its middle and the
// erase undone: no list check fails on the way ("RLIST … BAD!"), and at
// each step the card plays exactly the input where the take was recorded
// and silence around it, outside the crossfade windows. With live record
// laying the take renders its ends into fade files, and the reclaim after
// it trims the take's file to the clusters the list still plays and maps
// the list's regions onto what is left: the engine must play the mapped
// list, not the spans it held before the trim. Without it the take has no
// crossfaded ends: it plays exactly from the record point to the stop.
TEST_P(StopFromRecord, ATakeFromStopPlaysExactlyThroughAnEraseAndItsUndo)
{
    if (!GetParam().liveRecord) {
        ASSERT_EQ(audio->SetPlaybackTracks(24, 0, PhysicalChannelMask::AllTracks()), 0);
    }
    const long long spc = (long long)vol->SamplesPerCluster();
    const long long cue = (long long)SampleNumber(0).Bias() + 48000;
    ASSERT_NO_FATAL_FAILURE(Prepare(kTracks, cue, GetParam().locate));
    const int periods = int(3 * spc / Audio::BufferSamples());
    morva::test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(RecordAndStop(periods));
    Song &song = controller.TheSong();
    const long long r0 = (long long)controller.MarkRecIn(), r1 = (long long)controller.MarkRecOut();
    for (int t = 0; t < kTracks; ++t)
        ASSERT_NO_FATAL_FAILURE(sessiontest::ExpectListKeepsItsRules(song, t));
    EXPECT_GE(r1 - r0, (long long)(periods - 4) * Audio::BufferSamples());
    // With live record the take's ends are crossfades from and into
    // silence, a few milliseconds about the record-in and record-out.
    const bool fades = GetParam().liveRecord;
    const long long edge = 512;
    auto atEnds = [&](long long p) { return fades && (std::abs(p - r0) <= edge || std::abs(p - r1) <= edge); };
    const long long from = r0 - 2 * spc;
    const int play = int((r1 + 2 * spc - from) / Audio::BufferSamples());
    auto take = [&](long long p) { return p >= r0 && p < r1; };
    ExpectPlays(from, play, take, "recorded", atEnds);

    // Erase one cluster in the take's middle with a 50 ms crossfade.
    const long long x = 2400, a = r0 + spc, b = r0 + 2 * spc;
    PhysicalChannelMask both;
    for (int t = 0; t < kTracks; ++t)
        both.SetTrack(t);
    NPEData *npe = system.NPE();
    npe->FromTracks(both);
    npe->FromStart(SampleNumber(a));
    npe->FromEnd(SampleNumber(b));
    npe->FromRef(SampleNumber::Invalid());
    npe->EditXfadeCount(int(x));
    npe->XfadeType(0);
    ASSERT_EQ(Pumped([&] { return controller.DoNPEErase(nullptr); }), 0);
    for (int t = 0; t < kTracks; ++t)
        ASSERT_NO_FATAL_FAILURE(sessiontest::ExpectListKeepsItsRules(song, t));
    ExpectPlays(
        from, play, [&](long long p) { return take(p) && (p < a - x / 2 || p > b + x / 2); }, "erased",
        // A window's gain ramp reaches its end one sample after the window.
        [&](long long p) {
            return atEnds(p) || (p >= a - x / 2 && p <= a + x / 2) || (p >= b - x / 2 && p <= b + x / 2);
        });

    ASSERT_EQ(Pumped([&] { return controller.DoUndoEdit(); }), 0);
    for (int t = 0; t < kTracks; ++t)
        ASSERT_NO_FATAL_FAILURE(sessiontest::ExpectListKeepsItsRules(song, t));
    ExpectPlays(from, play, take, "undone", atEnds);
    EXPECT_EQ(log.Count(" BAD!"), 0) << log.Text();
    if (fades)
        return;
    // The take's own file is still whole: its header declares every frame
    // from its first cluster to the stop, the input from the record point.
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    for (int t = 0; t < kTracks; ++t) {
        const RegionList *list = song.RegionList(t);
        ASSERT_EQ(list->GetCount(), 1) << t;
        ExpectFileHoldsTheTake(t, *list->GetHead(), r0, r1);
    }
}

// A take's own file and the regions that play it agree on where its audio
// starts and how long it is, on every track, for a record from stop and
// for one while the transport plays.
TEST_P(StopFromRecord, ATakesFileAndItsRegionsAgreeWhereItStartsAndHowLongItIs)
{
    if (!GetParam().liveRecord) {
        ASSERT_EQ(audio->SetPlaybackTracks(24, 0, PhysicalChannelMask::AllTracks()), 0);
    }
    const long long cue = (long long)SampleNumber(0).Bias() + 432000;
    ASSERT_NO_FATAL_FAILURE(Prepare(kTracks, cue, GetParam().locate));
    const int periods = int(3 * vol->SamplesPerCluster() / Audio::BufferSamples()) + 7;
    ASSERT_NO_FATAL_FAILURE(RecordAndStop(periods));
    ASSERT_NO_FATAL_FAILURE(ExpectTakeFilesAgreeWithTheirRegions());
}

TEST_P(StopFromRecord, ATakeWhileRollingAndItsFileAgreeWhereItStartsAndHowLongItIs)
{
    if (!GetParam().liveRecord) {
        ASSERT_EQ(audio->SetPlaybackTracks(24, 0, PhysicalChannelMask::AllTracks()), 0);
    }
    const long long cue = (long long)SampleNumber(0).Bias() + 432000;
    ASSERT_NO_FATAL_FAILURE(Prepare(kTracks, cue, GetParam().locate));
    const int periods = int(3 * vol->SamplesPerCluster() / Audio::BufferSamples()) + 7;
    ASSERT_NO_FATAL_FAILURE(RecordWhileRolling(41, periods));
    ASSERT_NO_FATAL_FAILURE(ExpectTakeFilesAgreeWithTheirRegions());
}

// A record from stop ended off the card's edit grid (its cue and so its
// stop 7 samples past a grid point), on recording disks of the sizes the
// unit makes, from the smallest it accepts to large ones: the size changes
// the volume's cluster count, its table's length and where its free
// clusters lie. The stop falls early in the take's last cluster (which the
// take then plays whole) or late in it (too full to be played whole: the
// take's end goes to the grid). Whatever the size, no list check
// fails on the way ("BAD!" or an assertion), every list keeps its grid and
// fill rules, the song plays the input exactly where it was recorded and
// silence around it, the take's file places and declares its audio as its
// regions play it, and fsck.fat finds nothing but the metacluster tails.
class StopOnEveryDiskSize : public StopFromRecord {};

TEST_P(StopOnEveryDiskSize, AStopOffTheEditGridKeepsTheListsWholeAndPlaysTheTakeExactly)
{
    ASSERT_EQ(audio->SetPlaybackTracks(24, 0, PhysicalChannelMask::AllTracks()), 0);
    const long long spc = (long long)vol->SamplesPerCluster();
    // 7 samples past a grid point and 7,175 into a cluster: the card's
    // periods of 8,192 samples end 7,175, 15,367, 23,559 and 31,751
    // samples into a cluster, the last of these fuller than a region may
    // leave a cluster it does not play whole.
    const long long cue = (long long)SampleNumber(0).Bias() + 4 * spc + 7175;
    ASSERT_NO_FATAL_FAILURE(Prepare(kTracks, cue, GetParam().locate));
    morva::test::LogCapture log;
    ASSERT_EQ(Pumped([&] { return controller.DoRecord(kNow); }), 0);
    ASSERT_EQ(controller.State(), Controller::Recording);
    Service();
    // Three clusters on, where the case asks in the cluster; the stop
    // lands there or a period later.
    const long long rolling = (long long)Card()->Transport().position;
    ASSERT_NO_FATAL_FAILURE(RollTo((rolling / spc + 3) * spc + GetParam().stopInCluster));
    ASSERT_EQ(Pumped([&] { return controller.DoStop(0); }), 0);
    ASSERT_EQ(controller.State(), Controller::Stopped);
    const Song &song = controller.TheSong();
    for (int t = 0; t < kTracks; ++t)
        ASSERT_NO_FATAL_FAILURE(sessiontest::ExpectListKeepsItsRules(song, t));
    EXPECT_EQ(log.Count(" BAD!"), 0) << log.Text();
    EXPECT_EQ(log.Count("ASSERT"), 0) << log.Text();
    EXPECT_EQ(log.Count("ERRORS DETECTED"), 0) << log.Text();

    // The cards recorded from the cue to the stop; the marks lie on the
    // grid points about them.
    std::vector<long long> ends;
    ASSERT_NO_FATAL_FAILURE(ExpectTakeFilesAgreeWithTheirRegions(cue, &ends));
    const long long r0 = (long long)controller.MarkRecIn(), r1 = (long long)controller.MarkRecOut();
    EXPECT_LE(r0, cue);
    EXPECT_LT(cue - r0, 16);
    for (long long end : ends) {
        EXPECT_EQ(end, ends.front()) << "every track stops at the same sample";
        EXPECT_NE(end % 16, 0) << "the stop lies off the grid";
        EXPECT_LE(end, r1);
        EXPECT_LT(r1 - end, 16);
    }
    ASSERT_FALSE(ends.empty());
    const long long stop = ends.front();

    // The song plays exactly what was recorded where it was recorded, and
    // silence around it.
    const long long from = r0 - spc;
    const int play = int((r1 + spc - from) / Audio::BufferSamples());
    ExpectPlays(
        from, play, [&](long long p) { return p >= cue && p < stop; }, "recorded", [](long long) { return false; });

    int status = 0;
    const std::string fsck = FsckReport(&status);
    EXPECT_EQ(morva::test::FsckBeyondMetaTails(fsck), "") << fsck;
}

// The sizes: the smallest disk the unit makes (the FAT32 minimum at 32 KiB
// clusters), the default disk, and two large ones; the cards record as the
// unit sets them (no live record), so the take is one region of its own
// file, the last of them after a first record since start-up.
INSTANTIATE_TEST_SUITE_P(
    , StopOnEveryDiskSize,
    ::testing::Values(
        Case{sessiontest::VolumeKind::BroadcastWave, false, true, "Smallest2049MBStopEarlyInTheCluster", 2049, 7175},
        Case{sessiontest::VolumeKind::BroadcastWave, false, true, "Smallest2049MBStopLateInTheCluster", 2049, 31751},
        Case{sessiontest::VolumeKind::BroadcastWave, false, true, "Default4096MBStopEarlyInTheCluster", 4096, 7175},
        Case{sessiontest::VolumeKind::BroadcastWave, false, true, "Default4096MBStopLateInTheCluster", 4096, 31751},
        Case{sessiontest::VolumeKind::BroadcastWave, false, true, "Large65536MBStopLateInTheCluster", 65536, 31751},
        Case{sessiontest::VolumeKind::BroadcastWave, false, false, "Large262144MBStopEarlyInTheCluster", 262144, 7175}),
    sessiontest::CaseName());

INSTANTIATE_TEST_SUITE_P(, StopFromRecord,
                         ::testing::Values(Case{sessiontest::VolumeKind::BroadcastWave, true, true, "LiveRecord"},
                                           Case{sessiontest::VolumeKind::BroadcastWave, false, true,
                                                "WithoutLiveRecord"},
                                           Case{sessiontest::VolumeKind::BroadcastWave, false, false,
                                                "FirstRecordSinceStartUpLocatesFirst"}),
                         sessiontest::CaseName());

}  // namespace
