// A recording that fills the volume, through the controller's own record
// and heartbeat on the whole engine (SessionFixture.h): the volume keeps
// only a little room above the engine's reserve, the cards record the
// pattern inputs until the record streams find no cluster left, and the
// heartbeat stops the transport. The take made up to there stays in the
// song and on the disk (libsndfile reads the pattern back, fsck.fat and
// mdir judge the volume), and the root page's next tick says why the
// record stopped, once.
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

#include "SessionFixture.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/MessageDialog.h"
#include "menu/MainDialog.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "support/LogCapture.h"

using namespace recordtest;

namespace {

constexpr unsigned long kNow = 0xFFFFFFFFul;
// The clusters a group's record stream keeps ahead for the cards.
constexpr long long kStreamCache = 64;
// The samples a punch crossfades the take with what the track held.
constexpr long long kFade = 256;

// How many tracks record, and how many clusters above the reserve the
// volume has left when the record starts.
struct FullCase {
    int tracks;
    long long room;
    const char *name;
};
void PrintTo(const FullCase &c, std::ostream *os) { *os << c.name; }

class DiskFullRecord : public sessiontest::Session, public ::testing::WithParamInterface<FullCase> {
protected:
    void SetUp() override
    {
        Session::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(Mount(sessiontest::VolumeKind::BroadcastWave));
        display = std::make_unique<Display>(nullptr);
        manager = std::make_unique<DialogManager>();
        root = MainDialog::Make();
        manager->PushDialog(root);
    }
    void TearDown() override
    {
        if (engine)
            for (int t = 0; t < RealRI8B::kTracks; ++t)
                (void)engine->SetRegionList(t, nullptr);
        manager.reset();
        display.reset();
        Session::TearDown();
    }

    void TickRoot() { manager->HandleEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0)); }
    // The page on top as "LINE0/LINE1", or the dialog's description.
    std::string Page() const
    {
        auto *text = dynamic_cast<TwoLineText *>(manager->CurDialog());
        return text ? std::string(text->Line(0)) + "/" + text->Line(1) : DescribeDialog(manager->CurDialog());
    }
    // Fills the volume with one file of whole clusters, leaving `clusters`
    // of the engine's clusters free above its reserve.
    void LeaveRoom(unsigned long long clusters)
    {
        const unsigned long long cluster = (unsigned long long)vol->SamplesPerCluster() * 3;
        const unsigned long long reserve = (unsigned long long)engine->ReservedDiskSpace(vol) * 1024;
        const unsigned long long free = vol->FreeBytes();
        ASSERT_GT(free, reserve + clusters * cluster);
        const unsigned long long fill = (free - reserve - clusters * cluster) / cluster * cluster;
        ASSERT_EQ(vol->ReserveFile("\\FILL.BIN", (long long)fill), 0);
        ASSERT_EQ(vol->Update(1), 0);
    }

    std::unique_ptr<Display> display;
    std::unique_ptr<DialogManager> manager;
    Dialog *root = nullptr;
    morva::test::LogCapture log;
};

TEST_P(DiskFullRecord, TheRecordStopsKeepsTheTakeAndTheRootPageSaysWhyOnce)
{
    const FullCase &c = GetParam();
    const int tracks = c.tracks;
    const long long spc = (long long)vol->SamplesPerCluster();
    const long long roomClusters = c.room;
    ASSERT_NO_FATAL_FAILURE(LeaveRoom((unsigned long long)roomClusters));

    UseSong();
    PhysicalChannelMask armed;
    for (int t = 0; t < tracks; ++t) {
        (void)engine->SetRegionList(t, controller.TheSong().RegionList(t));
        armed.SetTrack(t);
        Card()->SetInput(t, {sim::ChannelInput::Pattern});
    }
    const long long cue = (long long)SampleNumber(0).Bias() + 48000;
    controller.CurSample(SampleNumber(cue));
    controller.Arm(armed);
    ASSERT_EQ(engine->Arm(PhysicalChannelMask(), armed, SampleNumber::Immediate()), 0);

    ASSERT_EQ(Pumped([&] { return controller.DoRecord(kNow); }), 0);
    ASSERT_EQ(controller.State(), Controller::Recording);
    Service();
    // The controller's heartbeat after every period, as its task runs it;
    // a heartbeat that stops the transport waits for the card, so the
    // pump steps it meanwhile.
    const long long most = (roomClusters + 2 * kStreamCache) * spc / tracks + spc;
    const int limit = int(most / Audio::BufferSamples()) + 40;
    int periods = 0;
    for (; periods < limit && controller.State() == Controller::Recording; ++periods) {
        ASSERT_TRUE(morva::test::WaitUntil([&] { return Card()->Transport().rolling; }));
        ASSERT_TRUE(StepOnce());
        Service();
        ASSERT_EQ(Pumped([&] { return int(controller.DoTick()); }), 0);
        // The root page ticks on while recording and has nothing to say
        // before the stop.
        if (controller.State() == Controller::Recording) {
            TickRoot();
            EXPECT_EQ(manager->CurDialog(), root) << Page();
        }
    }
    ASSERT_EQ(controller.State(), Controller::Stopped) << "still recording after " << periods << " periods\n"
                                                       << log.Text();
    EXPECT_EQ(controller.ReportCount(Controller::OutOfSpace), 1);
    EXPECT_EQ(engine->OpenRecordStreams(), 0);
    EXPECT_FALSE(Card()->Transport().rolling);
    EXPECT_EQ(engine->DiskFree(0), 0);

    // The root page's next tick shows why, once.
    EXPECT_EQ(controller.DiskFullPunchOutFlag(), 1);
    TickRoot();
    EXPECT_EQ(Page(), "NO DISK SPACE/CAN'T RECORD");
    EXPECT_EQ(controller.DiskFullPunchOutFlag(), 0);
    manager->PopDialogs(1);
    for (int i = 0; i < 3; ++i)
        TickRoot();
    EXPECT_EQ(manager->CurDialog(), root) << "shown once: " << Page();

    // The take is in the song as one record level, on every track, in
    // regions without a gap, no longer than the room the volume had and
    // the clusters kept ahead.
    Song &song = controller.TheSong();
    ASSERT_EQ(song.UndoLevel(), 1);
    EXPECT_EQ(song.UndoOperation(1), 1);
    std::vector<std::vector<Region>> lists(static_cast<size_t>(tracks));
    std::vector<std::string> names;
    for (int t = 0; t < tracks; ++t) {
        SCOPED_TRACE(t);
        const RegionList *list = song.RegionList(t);
        ASSERT_FALSE(list->IsEmpty());
        const long long start = (long long)list->StartSample(), end = (long long)list->EndSample();
        EXPECT_GE(end - start, 16 * spc / tracks);
        EXPECT_LE(end - start, most);
        long long at = start;
        for (void *pos = list->GetHeadPosition(); pos;) {
            const Region *r = list->GetNext(pos);
            EXPECT_EQ((long long)r->StartSample(), at) << "a gap in the take";
            at = (long long)r->StartSample() + (long long)r->Length();
            lists[size_t(t)].push_back(*r);
            const std::string name = Hex8(r->File().ID()) + ".WAV";
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    }

    // libsndfile reads the take's files. Laid end to end, a track's
    // regions hold the card's input without a hole from the punch-in to
    // the stop, and only the punches' crossfades with the empty track
    // around it: silence before the punch-in and after the punch-out.
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    const std::map<std::string, WaveReading> waves = ReadWaves(names);
    for (int t = 0; t < tracks; ++t) {
        SCOPED_TRACE(t);
        std::vector<unsigned char> take;
        for (const Region &r : lists[size_t(t)]) {
            const WaveReading &w = waves.at(Hex8(r.File().ID()) + ".WAV");
            EXPECT_EQ(w.infoStatus, 0) << w.info;
            EXPECT_NE(w.info.find("Sample Rate : 48000"), std::string::npos) << w.info;
            EXPECT_NE(w.info.find("Bit Width     : 24"), std::string::npos) << w.info;
            ASSERT_EQ(w.convertStatus, 0) << w.info;
            const size_t at = size_t((long long)r.FileOffset() * 3), bytes = size_t((long long)r.Length() * 3);
            ASSERT_GE(w.raw.size(), at + bytes) << w.info;
            take.insert(take.end(), w.raw.begin() + long(at), w.raw.begin() + long(at + bytes));
        }
        const long long first = (long long)lists[size_t(t)].front().StartSample();
        const long long samples = (long long)take.size() / 3;
        auto zero = [&](long long i) {
            return !take[size_t(i * 3)] && !take[size_t(i * 3 + 1)] && !take[size_t(i * 3 + 2)];
        };
        auto input = [&](long long i) {
            const std::vector<unsigned char> p = Pattern(t, first + i, first + i + 1);
            return std::equal(p.begin(), p.end(), take.begin() + long(i * 3));
        };
        // The input from the end of the punch-in's crossfade on.
        const long long in = cue - first;
        ASSERT_GE(in, 0);
        ASSERT_LT(in + kFade, samples);
        for (long long i = 0; i < in; ++i)
            ASSERT_TRUE(zero(i)) << "before the punch-in at " << i;
        long long end = in + kFade;
        while (end < samples && input(end))
            ++end;
        EXPECT_GE(end - in, 16 * spc / tracks) << "the input ends at " << end;
        // Then the punch-out's crossfade, and silence to the region's end.
        long long quiet = samples;
        while (quiet > end && zero(quiet - 1))
            --quiet;
        EXPECT_LE(quiet - end, kFade) << "the input breaks off at " << end << " of " << samples
                                      << ", the silence starts at " << quiet;
    }

    // The volume stays one a reader can follow, with the fill and the
    // takes, and no cluster marked used outside a file.
    int status = 0;
    const std::string fsck = FsckReport(&status);
    EXPECT_EQ(status, 0) << fsck;
    EXPECT_EQ(fsck.find("Reclaimed"), std::string::npos) << fsck << log.Text();
    const std::string rootDir = nativetest::Mtools("mdir", image, "-a ::/", &status);
    EXPECT_EQ(status, 0) << rootDir;
    EXPECT_NE(rootDir.find("FILL     BIN"), std::string::npos) << rootDir;
    const std::string audio = nativetest::Mtools("mdir", image, "-a ::/AUDIO", &status);
    EXPECT_EQ(status, 0) << audio;
    for (const std::string &name : names)
        EXPECT_NE(audio.find(name.substr(0, 8) + " WAV"), std::string::npos) << name << "\n" << audio;
}

// A little more room than one cache lets the take run until the cards ask
// for more and the volume has none left above its reserve; more tracks
// share the clusters, and the room left varies where the last request
// falls.
INSTANTIATE_TEST_SUITE_P(Room, DiskFullRecord,
                         ::testing::Values(FullCase{2, kStreamCache + 8, "TwoTracks"},
                                           FullCase{24, kStreamCache + 5, "EveryTrack"}),
                         [](const ::testing::TestParamInfo<FullCase> &info) { return info.param.name; });

}  // namespace
