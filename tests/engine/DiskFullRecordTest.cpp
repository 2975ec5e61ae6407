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

class DiskFullRecord : public sessiontest::Session {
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

TEST_F(DiskFullRecord, TheRecordStopsKeepsTheTakeAndTheRootPageSaysWhyOnce)
{
    const long long spc = (long long)vol->SamplesPerCluster();
    // The record streams keep a cache of clusters ahead for the cards,
    // taken from the volume up front: a little more room than one cache
    // lets the take run until the cards ask for more and the volume has
    // none left above its reserve.
    const long long roomClusters = kStreamCache + 8;
    ASSERT_NO_FATAL_FAILURE(LeaveRoom((unsigned long long)roomClusters));

    UseSong();
    PlaySong();
    PhysicalChannelMask armed;
    for (int t = 0; t < kTracks; ++t) {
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
    const long long most = (roomClusters + 2 * kStreamCache) * spc / kTracks;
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

    // The take is in the song as one record level, on every track, and
    // is no longer than the room the volume had and the clusters kept
    // ahead.
    Song &song = controller.TheSong();
    ASSERT_EQ(song.UndoLevel(), 1);
    EXPECT_EQ(song.UndoOperation(1), 1);
    std::vector<Take> takes;
    for (int t = 0; t < kTracks; ++t) {
        SCOPED_TRACE(t);
        const RegionList *list = song.RegionList(t);
        ASSERT_FALSE(list->IsEmpty());
        const long long start = (long long)list->StartSample(), end = (long long)list->EndSample();
        EXPECT_GE(end - start, 16 * spc);
        EXPECT_LE(end - start, most);
        const Region *middle = list->FindRegion(SampleNumber((start + end) / 2));
        ASSERT_NE(middle, nullptr);
        takes.push_back({*middle, t});
    }

    // libsndfile reads each take's file with the card's input in it.
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    std::vector<std::string> names;
    for (const Take &take : takes)
        names.push_back(Hex8(take.region.File().ID()) + ".WAV");
    const std::map<std::string, WaveReading> waves = ReadWaves(names);
    for (const Take &take : takes) {
        SCOPED_TRACE(take.track);
        const Region &r = take.region;
        const WaveReading &w = waves.at(Hex8(r.File().ID()) + ".WAV");
        EXPECT_EQ(w.infoStatus, 0) << w.info;
        EXPECT_NE(w.info.find("Sample Rate : 48000"), std::string::npos) << w.info;
        EXPECT_NE(w.info.find("Bit Width     : 24"), std::string::npos) << w.info;
        ASSERT_EQ(w.convertStatus, 0) << w.info;
        const long long from = (long long)r.StartSample(), length = (long long)r.Length();
        const size_t at = size_t((long long)r.FileOffset() * 3), bytes = size_t(length * 3);
        ASSERT_GE(w.raw.size(), at + bytes) << w.info;
        const std::vector<unsigned char> piece(w.raw.begin() + long(at), w.raw.begin() + long(at + bytes));
        const std::vector<unsigned char> want = Pattern(take.track, from, from + length);
        EXPECT_TRUE(piece == want) << "track " << take.track << ", " << length << " samples";
        EXPECT_TRUE(std::any_of(piece.begin(), piece.end(), [](unsigned char b) { return b != 0; }))
            << "the take is silence";
    }

    // The volume stays one a reader can follow, with the fill and the takes.
    int status = 0;
    const std::string fsck = FsckReport(&status);
    EXPECT_EQ(status, 0) << fsck;
    const std::string root = nativetest::Mtools("mdir", image, "-a ::/", &status);
    EXPECT_EQ(status, 0) << root;
    EXPECT_NE(root.find("FILL     BIN"), std::string::npos) << root;
    const std::string audio = nativetest::Mtools("mdir", image, "-a ::/AUDIO", &status);
    EXPECT_EQ(status, 0) << audio;
    for (const std::string &name : names)
        EXPECT_NE(audio.find(name.substr(0, 8) + " WAV"), std::string::npos) << name << "\n" << audio;
}

}  // namespace
