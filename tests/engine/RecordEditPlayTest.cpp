// Record, edit and play back end to end, the way a session goes: two tracks
// armed with auto punch between mark-in and mark-out record their inputs
// (each sample the track's number over the timeline position: a ramp)
// through the stepped simulated card; the controller takes the recording
// in, cuts a range of track 0 (closing the gap), pastes the cut onto track
// 1, moves a range of track 0 past its end, undoes all three and redoes
// them; then the whole engine plays the song to the card's capture.
//
// What the card played is judged three ways:
//   every sample      equals, byte for byte, what the track's region list
//                     names on the disk image;
//   outside windows   equals the ramp value the timeline model of the
//                     edits names (silence where nothing lies);
//   inside windows    agrees with the numpy model of the crossfades
//                     (tests/engine/data/crossfade_model.py).
// fsck.fat judges the volume at the end; on a broadcast-wave volume
// libsndfile reads the take and a file the edits rendered.
//
// The edit points lie on the card's edit grid, as the marks a user sets do.
#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "ClipboardFixture.h"
#include "SessionFixture.h"
#include "WavePlacement.h"
#include "audio/Audio.h"
#include "control/EditPrimitives.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "support/Files.h"

using namespace recordtest;

namespace {

constexpr long long kX = 960;  // the edits' crossfade, in samples
// The render's gain ramp reaches unity one sample past its window: that
// sample is held to what the list names only.
constexpr long long kRampEnd = 1;

// Where a timeline sample's audio comes from: the ramp of a track's input
// at a position, or silence.
struct Source {
    int track = -1;  // -1: silence
    long long at = 0;
};

// A crossfade window of the played song and what the numpy model mixes in
// it: `in` fades in, `out` fades out ("-" for silence).
struct Window {
    int track;
    long long start, length;
    std::string in, out;
    const char *what;
};

// A session: the volume, how far past the edit grid each edit point is
// asked (0 to 15; a link or a dialog may give such points, and each edit
// works on the grid position below, which the model uses), and the take's
// length (0: two clusters and 6,400 samples).
struct Case {
    sessiontest::VolumeKind kind;
    long long off;
    long long take;
    const char *name;
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class RecordEditPlay : public sessiontest::SessionOn<Case> {
protected:
    void TearDown() override
    {
        for (auto &[name, list] : kept)
            DestroyKept(list);
        SessionOn::TearDown();
    }
    static void DestroyKept(RegionList *list)
    {
        if (!list)
            return;
        list->DestroyAll();
        delete list;
    }

    // ---- the disk image ----------------------------------------------------------

    const std::vector<uint64_t> &ClusterBytes(FileID fid)
    {
        auto it = clusterBytes.find(fid.ID());
        if (it != clusterBytes.end())
            return it->second;
        return clusterBytes[fid.ID()] = crossfadetest::FileClusterBytes(*engine, vol, fid);
    }
    // The 24-bit sample a list names at t, read from the image (0: silence).
    uint32_t Named(const RegionList *list, long long t)
    {
        const long long byte = clipboardtest::ImageByteOf(
            list, t, spc, 3, [this](FileID f) -> const auto & { return ClusterBytes(f); });
        if (byte == clipboardtest::kPastFile)
            ADD_FAILURE() << "sample " << t << " lies past its file";
        if (byte < 0)
            return 0;
        if (!imageIn.is_open())
            imageIn.open(image, std::ios::binary);
        imageIn.clear();
        imageIn.seekg(std::streamoff(byte));
        unsigned char raw[3] = {};
        imageIn.read(reinterpret_cast<char *>(raw), 3);
        return uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16;
    }

    // ---- fade files and snapshots -----------------------------------------------

    // The fade files of every edit so far. Each edit starts a new map of
    // the files it makes, and its close empties that map, so the map alone
    // may be empty here: every file the engine made that is not one of the
    // recorded takes is an edit's too.
    void GatherFadeFiles()
    {
        if (FileMap *m = Fade::NewFilesMap())
            for (int i = 0; i < m->Count(); ++i)
                fadeIds.insert(m->Entry(i)->newID.ID());
        std::set<unsigned long> takes;
        for (const auto &[name, list] : kept)
            if (name.rfind("take", 0) == 0 && list)
                for (void *pos = list->GetHeadPosition(); pos;)
                    if (const Region *r = list->GetNext(pos))
                        takes.insert(r->File().ID());
        for (unsigned long id : engine->madeFiles)
            if (!takes.count(id))
                fadeIds.insert(id);
    }
    // A copy of `list` moved by `shift` samples, kept as `name`.
    void Keep(const std::string &name, const RegionList *list, long long shift = 0)
    {
        RegionList *copy = list->Duplicate();
        ASSERT_NE(copy, nullptr) << name;
        if (shift > 0)
            copy->MoveRegionsForward(SampleNumber(shift));
        else if (shift < 0)
            copy->MoveRegionsBackward(SampleNumber(-shift));
        DestroyKept(kept[name]);
        kept[name] = copy;
    }
    // The recorded take of a track as the engine queued it for the punch.
    void KeepTake(const std::string &name, int track)
    {
        const RegionList *queued = engine->NewRegions(track);
        ASSERT_NE(queued, nullptr) << name;
        ASSERT_FALSE(queued->IsEmpty()) << name;
        Keep(name, queued);
    }
    std::string Describe(const std::string &name, const RegionList &list)
    {
        std::ostringstream out;
        for (void *pos = list.GetHeadPosition(); pos;) {
            const Region *r = list.GetNext(pos);
            out << "region " << name << " " << (long long)r->StartSample() << " " << (long long)r->Length() << " "
                << (long long)r->FileOffset() << " " << (fadeIds.count(r->File().ID()) ? 1 : 0);
            for (uint64_t b : ClusterBytes(r->File()))
                out << " " << b;
            out << "\n";
        }
        return out.str();
    }
    // A list's regions as positions, lengths, files and offsets: equal
    // texts are equal lists.
    static std::string Layout(const RegionList *list)
    {
        std::ostringstream out;
        for (void *pos = list->GetHeadPosition(); pos;) {
            const Region *r = list->GetNext(pos);
            out << (long long)r->StartSample() << "+" << (long long)r->Length() << "@" << r->File().ID() << ":"
                << (long long)r->FileOffset() << " ";
        }
        return out.str();
    }

    // The window starts a lay of start..end (inclusive) makes with the
    // crossfades `in` and `out`: where the new material fades in and out.
    static std::pair<long long, long long> Windows(long long start, long long end, long long in, long long out)
    {
        RegionList scratch(10);
        SampleNumber is, ie, os, oe;
        scratch.CalcExtremes(SampleNumber(start), SampleNumber(end), (unsigned long)in, (unsigned long)out, &is, &ie,
                             &os, &oe);
        return {(long long)is, (long long)os};
    }
    // The numpy model's verdict on a window of the song as it is.
    std::string ModelSays(const Window &w)
    {
        std::ostringstream lines;
        const long long from = w.start, to = w.start + w.length - 1;
        lines << "image " << image << "\nformat " << spc << " 3\nrange " << from << " " << to << "\n"
              << Describe("after", *controller.TheSong().RegionList(w.track));
        for (const std::string &name : {w.in, w.out})
            if (name != "-")
                lines << Describe(name, *kept.at(name));
        lines << "fade " << from << " " << to << " " << w.start << " " << w.length << " " << w.in << " " << w.out
              << "\ncheck after\n";
        morva::test::TempDir dir("record-edit-play-model");
        const std::string path = dir.Path() + "/model.txt";
        std::ofstream(path) << lines.str();
        int status = 0;
        return nativetest::Run("/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) +
                                   "/tests/engine/data/crossfade_model.py < " + path,
                               &status);
    }

    // ---- the pending edit -----------------------------------------------------------

    void Range(int track, long long from, long long to) { clipboardtest::SetRange(system.NPE(), track, from, to, kX); }
    void Target(int track, long long at) { clipboardtest::SetTarget(system.NPE(), track, at); }

    // Track t's card output from `cue` on: byte-exact to what its list
    // names at every sample; outside `windows` (widened by the run-on) the
    // ramp value of `model`. Departures from the model are reported as runs
    // (first and last sample, played minus model at the first).
    void ExpectPlayed(int track, const std::vector<unsigned char> &got, long long cue, long long samples,
                      const std::vector<Window> &windows, const std::function<Source(long long)> &model)
    {
        EXPECT_GE((long long)got.size(), samples * 3) << "track " << track;
        if ((long long)got.size() < samples * 3)
            return;
        const RegionList *list = controller.TheSong().RegionList(track);
        int unnamed = 0;
        struct Run {
            long long first, last, diff;
        };
        std::vector<Run> runs;
        for (long long k = 0; k < samples && unnamed < 4; ++k) {
            const long long t = cue + k;
            const uint32_t heard = uint32_t(got[size_t(3 * k)]) | uint32_t(got[size_t(3 * k + 1)]) << 8 |
                                   uint32_t(got[size_t(3 * k + 2)]) << 16;
            const uint32_t named = Named(list, t);
            if (heard != named) {
                ADD_FAILURE() << "track " << track << " sample " << t << ": played " << heard << ", the list names "
                              << named;
                ++unnamed;
                continue;
            }
            bool inWindow = false;
            for (const Window &w : windows)
                inWindow = inWindow || (w.track == track && t >= w.start && t < w.start + w.length + kRampEnd);
            if (inWindow)
                continue;
            const Source s = model(t);
            const uint32_t want = s.track < 0 ? 0 : sim::HostAudioPlane::PatternSample(s.track, s.at) & 0xFFFFFF;
            if (heard == want)
                continue;
            if (!runs.empty() && runs.back().last == t - 1)
                runs.back().last = t;
            else
                runs.push_back({t, t, (long long)heard - (long long)want});
        }
        for (const Run &r : runs)
            ADD_FAILURE() << "track " << track << " plays off the model from " << r.first << " to " << r.last << " ("
                          << r.last - r.first + 1 << " samples; played - model = " << r.diff << " at the first)";
    }

    void RecordCutPasteMoveUndoRedoPlay(const Case &c);

    std::map<std::string, RegionList *> kept;
    std::set<unsigned long> fadeIds;
    std::map<unsigned long, std::vector<uint64_t>> clusterBytes;
    std::ifstream imageIn;
    long long spc = 0;
};

void RecordEditPlay::RecordCutPasteMoveUndoRedoPlay(const Case &c)
{
    const bool wav = c.kind == sessiontest::VolumeKind::BroadcastWave;
    const long long off = c.off;
    UseSong();
    Song &song = controller.TheSong();
    spc = (long long)vol->SamplesPerCluster();
    ASSERT_GE((long long)vol->BytesPerAudioCluster(), 3 * spc);  // 24-bit samples
    const long long zero = SampleNumber::ZeroBias();
    const long long takeLength = c.take > 0 ? c.take : 2 * spc + 6400;
    const long long cue = zero + 48000, markIn = cue + 6400, markOut = markIn + takeLength;

    // The recorded takes are the judge's reference for the punch windows.
    // The punch renders each take into new files, and with super reclaim on
    // (the unit's default) the take files nothing names any more are then
    // deleted and their clusters reused: reclaim stays off here, its own
    // tests judge it.
    controller.Prefs()->SuperReclaimFlag(0);
    // Auto punch between the marks on two armed tracks.
    controller.Prefs()->AutoPunchFlag(1);
    controller.MarkIn(SampleNumber(markIn));
    controller.MarkOut(SampleNumber(markOut));
    const long long markedIn = controller.MarkIn(), markedOut = controller.MarkOut();
    ASSERT_GT(markedOut, markedIn);
    ASSERT_NO_FATAL_FAILURE(Record(kTracks, cue, markedIn, markedOut));
    // Input monitoring off: the card plays the song.
    ASSERT_EQ(engine->Arm(PhysicalChannelMask(), PhysicalChannelMask(), SampleNumber::Immediate()), 0);
    for (int t = 0; t < kTracks; ++t)
        ASSERT_NO_FATAL_FAILURE(KeepTake("take" + std::to_string(t), t));
    ASSERT_EQ(Pumped([&] { return controller.NPEPunchIn(); }), err::NoError);
    GatherFadeFiles();
    const long long r0 = controller.MarkRecIn(), r1 = controller.MarkRecOut();
    ASSERT_EQ(r0, markedIn);
    ASSERT_LE(r1, markedOut);
    ASSERT_GT(r1, markedOut - 64);
    const long long in = (long long)M_XfadeTime2Count(system.NPE()->PunchXfadeTime(), 48000);
    const long long out = (long long)M_XfadeTime2Count(system.NPE()->DonePunchXfadeTime(), 48000);
    ASSERT_GT(in, 0);
    ASSERT_GT(out, 0);
    for (int t = 0; t < kTracks; ++t) {
        ASSERT_NO_FATAL_FAILURE(Keep("p" + std::to_string(t), song.RegionList(t)));
    }

    // Cut [cutFrom, cutTo) of track 0: the rest of the track closes up.
    // Edit points lie on the card's edit grid, as the marks a user sets do.
    auto grid = [](long long p) { return (long long)theAudio->EditBoundary(SampleNumber(p), 0); };
    const long long length = r1 - r0;
    const long long cutFrom = grid(r0 + length / 8), cutLength = grid(length / 10), cutTo = cutFrom + cutLength;
    Range(0, cutFrom + off, cutTo + off);
    ASSERT_EQ(Pumped([&] { return controller.DoNPECut(nullptr); }), 0);
    GatherFadeFiles();
    ASSERT_NO_FATAL_FAILURE(Keep("c0", song.RegionList(0)));
    // The cut pasted onto track 1 at `at`, over the take.
    const long long at = grid(r0 + 4 * length / 10);
    Target(1, at + off);
    ASSERT_EQ(Pumped([&] { return controller.DoNPEPaste(nullptr); }), 0);
    GatherFadeFiles();
    // [moveFrom, moveTo) of track 0 moved past the track's end.
    const long long moveFrom = grid(r0 + length / 2), moveLength = cutLength, moveTo = moveFrom + moveLength;
    const long long dest = grid(r1 - cutLength + length / 10);
    Range(0, moveFrom + off, moveTo + off);
    Target(0, dest + off);
    ASSERT_EQ(Pumped([&] { return controller.DoNPEMove(nullptr); }), 0);
    GatherFadeFiles();
    const std::string edited[kTracks] = {Layout(song.RegionList(0)), Layout(song.RegionList(1))};

    // Three undos give the recording back as it was laid; three redos the
    // edits.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Pumped([&] { return controller.DoUndoEdit(); }), 0) << i;
    EXPECT_EQ(song.UndoOperation(song.UndoLevel()), 1);
    for (int t = 0; t < kTracks; ++t)
        EXPECT_EQ(Layout(song.RegionList(t)), Layout(kept.at("p" + std::to_string(t)))) << "undone, track " << t;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Pumped([&] { return controller.DoRedoEdit(); }), 0) << i;
    for (int t = 0; t < kTracks; ++t)
        EXPECT_EQ(Layout(song.RegionList(t)), edited[t]) << "redone, track " << t;

    // The sources the windows mix, as lists on the image.
    ASSERT_NO_FATAL_FAILURE(Keep("p0cut", kept.at("p0"), -cutLength));
    ASSERT_NO_FATAL_FAILURE(Keep("take0cut", kept.at("take0"), -cutLength));
    ASSERT_NO_FATAL_FAILURE(Keep("c0moved", kept.at("c0"), dest - moveFrom));
    ASSERT_NO_FATAL_FAILURE(Keep("clip", kept.at("p0"), at - cutFrom));

    // The punch fades in from silence over [r0, r0 + in) and out into it
    // over [r1 - out, r1).
    const long long punchIn = r0, punchOut = r1 - out;
    const long long far = r1 + 100 * spc;
    const long long cutWindow = Windows(cutFrom, far, kX, kX).first;
    const auto [moveOutWindow, moveInWindow] = Windows(moveFrom, moveTo - 1, kX, kX);
    const auto [destIn, destOut] = Windows(dest, dest + moveLength - 1, kX, kX);
    const auto [pasteIn, pasteOut] = Windows(at, at + cutLength - 1, kX, kX);
    const std::vector<Window> windows = {
        {0, punchIn, in, "take0", "-", "track 0 punch-in"},
        {0, cutWindow, kX, "p0cut", "p0", "track 0 cut"},
        {0, punchOut - cutLength, out, "-", "take0cut", "track 0 punch-out, closed up"},
        {0, moveOutWindow, kX, "-", "c0", "track 0 move source, start"},
        {0, moveInWindow, kX, "c0", "-", "track 0 move source, end"},
        {0, destIn, kX, "c0moved", "c0", "track 0 move destination, start"},
        {0, destOut, kX, "c0", "c0moved", "track 0 move destination, end"},
        {1, punchIn, in, "take1", "-", "track 1 punch-in"},
        {1, pasteIn, kX, "clip", "p1", "track 1 paste, start"},
        {1, pasteOut, kX, "p1", "clip", "track 1 paste, end"},
        {1, punchOut, out, "-", "take1", "track 1 punch-out"},
    };

    // The timeline model: the ramp of track k at timeline position p.
    auto recorded = [&](int k, long long p) { return p >= r0 && p < r1 ? Source{k, p} : Source{}; };
    auto cut0 = [&](long long t) { return recorded(0, t < cutFrom ? t : t + cutLength); };
    auto model0 = [&](long long t) {
        if (t >= dest && t < dest + moveLength)
            return cut0(moveFrom + t - dest);
        if (t >= moveFrom && t < moveTo)
            return Source{};
        return cut0(t);
    };
    auto model1 = [&](long long t) {
        return t >= at && t < at + cutLength ? recorded(0, cutFrom + t - at) : recorded(1, t);
    };

    ASSERT_EQ(vol->Update(1), 0);
    const long long samples = dest + moveLength + kX + 2000 - cue;
    PlaySong();
    const std::vector<std::vector<unsigned char>> played = PlayBack(cue, samples / Audio::BufferSamples() + 4);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Card()->LateBuffers(), 0u);
    ExpectPlayed(0, played[0], cue, samples, windows, model0);
    ExpectPlayed(1, played[1], cue, samples, windows, model1);
    for (const Window &w : windows) {
        const std::string verdict = ModelSays(w);
        EXPECT_EQ(verdict.rfind("OK", 0), 0u) << w.what << " at " << w.start << ":\n" << verdict;
    }

    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    if (wav) {
        // The take as recorded, and what plays in the middle of track 1
        // after the edits.
        const Region *take = kept.at("take1")->GetHead();
        const Region *played = song.RegionList(1)->FindRegion(SampleNumber(r0 + 3 * length / 4));
        ASSERT_NE(played, nullptr);
        for (const Region *r : {take, played}) {
            const std::string info = WaveInfo(r->File());
            EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
        }
        // Every file the session left, takes and the files the edits
        // rendered, is a well-formed RIFF that ends where its chunks do,
        // and a take's file places its region where it was recorded.
        for (const auto &[name, placed] : waveplace::PlaceEvery(image, home.Path() + "/every")) {
            SCOPED_TRACE(name);
            waveplace::ExpectWellFormed(placed);
        }
        for (int t = 0; t < kTracks; ++t) {
            const Region *r = kept.at("take" + std::to_string(t))->GetHead();
            const waveplace::Placement placed = waveplace::Place(CopyOut(Hex8(r->File().ID()) + ".WAV"));
            EXPECT_EQ(placed.timeReference,
                      (long long)r->StartSample() - (long long)r->FileOffset() - SampleNumber::ZeroBias())
                << placed.report;
            EXPECT_GE(placed.frames, (long long)r->FileOffset() + (long long)r->Length()) << placed.report;
        }
    }
    Fsck();
}

TEST_P(RecordEditPlay, TakeCutPastedMovedUndoneAndRedonePlaysTheModel) { RecordCutPasteMoveUndoRedoPlay(GetParam()); }

using sessiontest::VolumeKind;
INSTANTIATE_TEST_SUITE_P(, RecordEditPlay,
                         ::testing::Values(
                             // Headerless takes on a native volume.
                             Case{VolumeKind::Native, 0, 0, "NativeTake"},
                             // A native take of 60,000 samples: its punch-out falls in the last
                             // period of its third cluster, and the whole take is laid and plays.
                             Case{VolumeKind::Native, 0, 60000, "NativeLongTake"},
                             // Broadcast-wave takes on a volume whose clusters the card records
                             // on the timeline's cluster grid.
                             Case{VolumeKind::BroadcastWave, 0, 0, "BroadcastWaveTake"},
                             // Every edit point asked 4 + 16k samples past the grid (a cut 20
                             // samples past a 32-sample boundary): the edits snap each point
                             // down, so everything after an edit lies exactly where the model
                             // of the snapped edit puts it.
                             Case{VolumeKind::Native, 4, 0, "NativeTakeEditedOffTheGrid"},
                             Case{VolumeKind::BroadcastWave, 13, 0, "BroadcastWaveTakeEditedOffTheGrid"}),
                         sessiontest::CaseName());

}  // namespace
