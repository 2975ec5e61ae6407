// The track solo and zoom solo, the solo mode, the edit mask, the audio
// mute with its end time, the sync offset and the per-track mute, through
// the real command queue with an engine double that logs its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/ControllerFixture.h"
#include "control/LoggingRI8.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"
#include "support/RecordingPageView.h"
#include "support/WaitUntil.h"

namespace controltest {
namespace {

// The engine takes a lifted solo as a mask with every track set, not as an empty one, so the tests
// that expect all tracks to play compare the log against this text.
const PhysicalChannelMask kAll = PhysicalChannelMask::AllTracks();
const std::string kAllHex = LoggingRI8::Hex(kAll);

// Track numbers count from 0: Tracks({5}) is the mask whose first word is 0x20, as the stray-bits
// step further down relies on.
PhysicalChannelMask Tracks(std::initializer_list<int> tracks)
{
    PhysicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}

// A link unit that keeps what the controller hands it.
class RecordingLink : public RovazUriz {
public:
    // The tests never hand the object to the controller: constructing it with its role is enough
    // for the controller's calls to arrive here, so where a test declares its link decides which
    // commands the link sees.
    RecordingLink(bool master, bool broadcast) { Role(master, false, broadcast); }
    int TrackSolo(PhysicalChannelMask m, int empty) override
    {
        calls.push_back("TrackSolo " + LoggingRI8::Hex(m) + " " + std::to_string(empty));
        return 0;
    }
    int EditMask(PhysicalChannelMask m, int slave) override
    {
        calls.push_back("EditMask " + LoggingRI8::Hex(m) + " " + std::to_string(slave));
        return 0;
    }
    int MuteAudio(int mute) override
    {
        calls.push_back("MuteAudio " + std::to_string(mute));
        return 0;
    }
    int TrackArm(int track, int *handled) override
    {
        calls.push_back("TrackArm " + std::to_string(track));
        *handled = 0;
        return 0;
    }
    // Tracks from 24 up belong to unit `upperSlave` (its track less 24).
    int WhichSlave(int track, int &local) const override
    {
        // Track 30 gives local 6 on unit upperSlave. A track below 24 gives unit 0 and local -1,
        // so with upperSlave left at 0 the upper tracks report the same unit as the master's own.
        local = track >= 24 ? track - 24 : -1;
        return track >= 24 ? upperSlave : 0;
    }
    // Only index 1 can name an active slave. Every other index answers -1, so a case has one
    // active slave at most.
    int ActiveSlave(int index) const override { return index == 1 ? activeSlave : -1; }
    std::vector<std::string> calls;  // controller task, read when it is idle
    int upperSlave = 0;
    int activeSlave = -1;
};

class SoloTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The logging engine takes the plain double's place before the
        // task starts.
        engine.reset();
        engine = std::make_unique<LoggingRI8>();
        grafix = Grafix::Create(0);
    }
    void TearDown() override
    {
        // The zoom solo test leaves this global at 0 after its second pass. It outlives the
        // fixture, so without the reset later tests would run with the other panel model.
        MORVA_veroZadirFlag = 1;
        Grafix::Quit();
        ControllerTest::TearDown();
    }
    // The cast holds because SetUp put a LoggingRI8 in place of the plain double. A test that
    // swaps the engine for another type must not use this helper or EngineLog.
    LoggingRI8 *Engine() { return static_cast<LoggingRI8 *>(engine.get()); }
    // Keeps the lines that begin with the prefix, in call order. The prefix is not a whole word,
    // so a longer call name starting the same way would match too. The log runs from the last
    // ClearLog, which is why tests clear it before the command they check.
    std::vector<std::string> EngineLog(const std::string &prefix)
    {
        std::vector<std::string> v;
        for (const auto &line : Engine()->Log())
            if (line.rfind(prefix, 0) == 0)
                v.push_back(line);
        return v;
    }
    // The last light the controller set for a key: 1, 0, or -1 for none.
    int LastLight(unsigned key)
    {
        // Later calls overwrite earlier ones, so the result is the final state since the last
        // ClearCalls, and -1 means that the key was not touched in that time.
        int on = -1;
        for (const auto &c : controller->Calls())
            if (c.name == "ButtonLight" && c.words[0] == key)
                on = int(c.words[1]);
        return on;
    }
    Grafix *grafix = nullptr;
    morva::test::RecordingScreen views;
};

// ---- the solo table --------------------------------------------------------------

TEST_F(SoloTest, TrackSoloSwitchPendingRecordingAndOff)
{
    Start();
    Engine()->ClearLog();  // the start-up's recalls
    RecordingLink link(true, true);

    // Switched on before any track is chosen: lit, every track still plays.
    EXPECT_EQ(controller->TrackSolo(1, -1), err::NoError);
    // The solo is now pending: the flag and the light are on, but with no track chosen the engine
    // must hear nothing, or it would be given an empty solo.
    EXPECT_EQ(controller->TrackSoloFlag(), 1);
    EXPECT_EQ(LastLight(84), 1);
    EXPECT_TRUE(EngineLog("SetTrackSolo").empty());
    auto sent = link.Parameters();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].number, 18);
    EXPECT_EQ(sent[0].value, 1);
    EXPECT_EQ(sent[0].extra1, 1u);  // pending resolved from the empty selector

    // Choosing track 3 (interlock): the engine gets the solo at once.
    EXPECT_EQ(controller->SetTrackSolo(3, 1), err::NoError);
    // In interlock the release does not take the track out: the mask still holds 3 afterwards. The
    // momentary mode in the next test empties it on the same call.
    EXPECT_EQ(controller->SetTrackSolo(3, 0), err::NoError);
    EXPECT_EQ(controller->SoloMask(), Tracks({3}));
    EXPECT_EQ(link.calls.back(), "TrackSolo " + LoggingRI8::Hex(Tracks({3})) + " 0");

    // Off: every track plays, the mask is kept for next time.
    Engine()->ClearLog();
    EXPECT_EQ(controller->TrackSolo(0, 0), err::NoError);
    EXPECT_EQ(EngineLog("SetTrackSolo"), std::vector<std::string>{"SetTrackSolo " + kAllHex});
    EXPECT_EQ(controller->SoloMask(), Tracks({3}));
    EXPECT_EQ(LastLight(84), 0);

    // On again with the selector holding track 3: the mask goes at once.
    Engine()->ClearLog();
    EXPECT_EQ(controller->TrackSolo(1, -1), err::NoError);
    EXPECT_EQ(EngineLog("SetTrackSolo"), std::vector<std::string>{"SetTrackSolo " + LoggingRI8::Hex(Tracks({3}))});

    // While recording it refuses: -1, which the sender hands back as 32767;
    // the link parameter has gone out already.
    controller->State(Controller::Recording, 0);
    // Cleared so that the count at the end covers the refused call alone.
    link.ClearParameters();
    Engine()->ClearLog();
    EXPECT_EQ(controller->TrackSolo(0, 0), 32767);
    // The refused call asked for off, so a flag still at 1 shows that the solo state was left as
    // it was.
    EXPECT_EQ(controller->TrackSoloFlag(), 1);
    EXPECT_TRUE(EngineLog("SetTrackSolo").empty());
    EXPECT_EQ(link.Parameters().size(), 1u);
}

// The steps run in order on one controller, and each starts from the mode and mask the one before
// left behind. Releasing track 5 needs the press before it, and the interlock step needs the mask
// of the additive one, so a step cannot be moved or dropped alone.
TEST_F(SoloTest, SoloMasksModesAndTheLastRelease)
{
    Start();
    // The engine list must match exactly: an empty list means that the step may send no solo at
    // all, as when interlock keeps the mask {5}.
    struct Step {
        const char *what;
        std::function<int()> act;
        int result;
        PhysicalChannelMask soloAfter;
        std::vector<std::string> engine;  // SetTrackSolo calls
    };
    const std::string t5 = "SetTrackSolo " + LoggingRI8::Hex(Tracks({5}));
    PhysicalChannelMask empty;
    PhysicalChannelMask five = Tracks({5});
    // The additive step makes two calls and reports the sum of their results.
    std::vector<Step> steps = {
        {"momentary clears the mask", [&] { return controller->SoloMode(2); }, 0, empty, {"SetTrackSolo " + kAllHex}},
        {"press 5", [&] { return controller->SetTrackSolo(5, 1); }, 0, five, {t5}},
        {"release the last track",
         [&] { return controller->SetTrackSolo(5, 0); },
         0,
         empty,
         {"SetTrackSolo " + kAllHex}},
        {"additive: press 5", [&] { return controller->SoloMode(1) + controller->SetTrackSolo(5, 1); }, 0, five, {t5}},
        {"interlock keeps the mask", [&] { return controller->SoloMode(0); }, 0, five, {}},
        {"whole empty mask as it is",
         [&] {
             // The second argument decides what an empty mask means to the engine: 0 sends it as
             // it is, 1 sends the mask of all tracks instead. The controller's own mask stays
             // empty both times, so the two steps differ only in the engine's log.
             PhysicalChannelMask m;
             return controller->SetSoloMask(&m, 0);
         },
         0,
         empty,
         {"SetTrackSolo " + LoggingRI8::Hex(empty)}},
        {"whole empty mask, all wanted",
         [&] {
             PhysicalChannelMask m;
             return controller->SetSoloMask(&m, 1);
         },
         0,
         empty,
         {"SetTrackSolo " + kAllHex}},
        {"whole mask with stray bits",
         [&] {
             // Bits 24 to 31 of each word stand for no track and must be dropped. 0xFF000020
             // leaves 0x20, which is track 5, and 0xFF000000 leaves nothing, so the mask counts as
             // {5} and not as an empty one.
             PhysicalChannelMask m(0xFF000020, 0xFF000000);
             return controller->SetSoloMask(&m, 1);
         },
         0,
         five,
         {t5}},
    };
    for (const auto &s : steps) {
        Engine()->ClearLog();
        EXPECT_EQ(s.act(), s.result) << s.what;
        EXPECT_EQ(controller->SoloMask(), s.soloAfter) << s.what;
        EXPECT_EQ(EngineLog("SetTrackSolo"), s.engine) << s.what;
    }
    // The mode is kept in the preferences. The last step to set it was the interlock one, and the
    // whole-mask steps after it must not change it.
    EXPECT_EQ(controller->Prefs()->SoloMode(), 0);
}

TEST_F(SoloTest, ZoomSoloLightFollowsThePanelModelAndTheScreenIsTold)
{
    Start();
    // Model 1 lights key 427 and model 0 lights key 84, the key that the track solo lights as
    // well.
    for (int model : {1, 0}) {
        MORVA_veroZadirFlag = model;
        // Without this the second pass would still find the 427 light of the first, and the check
        // that the other model's key was left alone would read 0 instead of -1.
        controller->ClearCalls();
        EXPECT_EQ(controller->SetZoomTrackSolo(2, 1), err::NoError);
        EXPECT_EQ(controller->ZoomTrackSolo(1, 0), err::NoError);
        EXPECT_EQ(LastLight(model ? 427 : 84), 1) << model;
        EXPECT_EQ(LastLight(model ? 84 : 427), -1) << model;
        EXPECT_EQ(grafix->ZoomSolo(), 1);
        EXPECT_EQ(views.page.VertZoomSoloShown(), 1);
        EXPECT_EQ(controller->ZoomTrackSolo(0, 0), err::NoError);
        EXPECT_EQ(LastLight(model ? 427 : 84), 0) << model;
        EXPECT_EQ(grafix->ZoomSolo(), 0);
        EXPECT_EQ(views.page.VertZoomSoloShown(), 0);
        // Releases the track so that the second pass starts from the same selection as the first.
        EXPECT_EQ(controller->SetZoomTrackSolo(2, 0), err::NoError);
    }
    // While recording the zoom solo changes nothing and answers 0.
    controller->State(Controller::Recording, 0);
    Engine()->ClearLog();
    EXPECT_EQ(controller->ZoomTrackSolo(1, 0), err::NoError);
    EXPECT_EQ(controller->ZoomTrackSoloFlag(), 0);
    EXPECT_TRUE(Engine()->Log().empty());
}

// ---- audio mute -----------------------------------------------------------------

TEST_F(SoloTest, TimedAudioMuteIsLiftedByTheFirstHeartbeatAfterItsEnd)
{
    Start();
    // Plays one heartbeat to its end. The count is read before the ticks so that the wait cannot
    // miss the change, and since it may rise while the heartbeat is still at work, the empty
    // command is queued behind it. A failed ASSERT leaves only this lambda, not the test.
    auto heartbeat = [&] {
        int before = controller->TickCount();
        ASSERT_TRUE(tick->Advance(4));
        ASSERT_TRUE(morva::test::WaitUntil([&] { return controller->TickCount() > before; }));
        ASSERT_EQ(controller->Nothing(), err::NoError);  // the heartbeat has finished
    };
    const RI8 *e = Engine();

    EXPECT_EQ(controller->MuteAudio(1, 2000000), err::NoError);
    EXPECT_EQ(e->MuteAudio(), 1);
    // Times are in microseconds. Only an upper bound is checked, because the clock may have moved
    // on between the command and this read.
    EXPECT_EQ(controller->AudioMuteEndTime() - RTXSystem::Time() <= 2000000, true);
    // 1.9 s leaves the mute on and a further 0.2 s makes 2.1 s, past its end. Moving the clock
    // does not lift the mute by itself; the heartbeat that follows compares the time.
    RTXClock::Advance(1900000);
    heartbeat();
    EXPECT_EQ(e->MuteAudio(), 1) << "still within the two seconds";
    RTXClock::Advance(200000);
    heartbeat();
    EXPECT_EQ(e->MuteAudio(), 0);
    // Exactly one call each way: the heartbeat inside the two seconds must not send the mute
    // again.
    EXPECT_EQ(EngineLog("MuteAudio"), (std::vector<std::string>{"MuteAudio 1", "MuteAudio 0"}));

    // Until unmuted: no heartbeat lifts it, however late.
    Engine()->ClearLog();
    EXPECT_EQ(controller->MuteAudio(1, 0xFFFFFFFFul), err::NoError);
    // An hour in microseconds, 3600000000, is more than a signed 32-bit int holds, so the product
    // is formed as long long.
    RTXClock::Advance(3600LL * 1000000);
    heartbeat();
    EXPECT_EQ(e->MuteAudio(), 1);
    EXPECT_EQ(controller->MuteAudio(0, 0xFFFFFFFFul), err::NoError);
    EXPECT_EQ(e->MuteAudio(), 0);
}

TEST_F(SoloTest, MuteTracksStopsMutesAndLocatesBackToWhereItWas)
{
    Start();
    // Sample numbers carry a bias, while the engine's log prints them without it. That is why the
    // cue is looked for as @48000.
    SampleNumber here(SampleNumber::ZeroBias() + 48000);
    controller->CurSample(here);
    // The rolling engine and the playing state are set by hand rather than through Play, and the
    // log is cleared after them, so it holds only what MuteTracks causes.
    engine->rolling = 1;
    controller->State(Controller::Playing, 0);
    Engine()->ClearLog();
    LogicalChannelMask mute;
    mute.SetTrack(1);
    mute.SetTrack(30);
    EXPECT_EQ(controller->MuteTracks(&mute), err::NoError);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    // The stop reaches the engine first, then the mask, then the cue back
    // to where the transport was, which the engine plays with the mask.
    std::vector<std::string> log = Engine()->Log();
    // Gives the index of the first line with the prefix, or the size of the log when there is
    // none. That lets one bound on the cue do for all three: if pause comes before mask, mask
    // before cue and cue lies inside the log, each of them was found.
    auto find = [&](const std::string &prefix) {
        return std::find_if(log.begin(), log.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }) -
               log.begin();
    };
    auto pause = find("Pause"), muted = find("MuteTracksMask"), cue = find("Cue @48000");
    ASSERT_LT(cue, (long)log.size()) << ::testing::PrintToString(log);
    EXPECT_LT(pause, muted) << ::testing::PrintToString(log);
    EXPECT_LT(muted, cue) << ::testing::PrintToString(log);
    EXPECT_EQ(log[size_t(muted)], "MuteTracksMask " + LoggingRI8::Hex(Tracks({1, 30})));
    LogicalChannelMask status;
    controller->GetMuteStatus(&status);
    EXPECT_EQ(status, mute);
}

TEST_F(SoloTest, SyncOffsetGoesToTheSongTheLinkAndTheEngine)
{
    Start();
    Engine()->ClearLog();  // the start-up's recalls
    RecordingLink link(true, true);
    SampleNumber offset(SampleNumber::ZeroBias() + 1234);
    EXPECT_EQ(controller->SyncOffset(&offset, 1), err::NoError);
    EXPECT_EQ(controller->Song()->SyncOffset().Sample(), offset.Sample());
    EXPECT_EQ(controller->Song()->SyncSignFlag(), 1);
    EXPECT_EQ(EngineLog("SetSyncOffset"), std::vector<std::string>{"SetSyncOffset 1234 1"});
    auto sent = link.Parameters();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].number, 26);
    // The link gets the raw sample number with its bias, and the sign flag in extra1, while the
    // engine's log line above shows the same offset as a plain 1234.
    EXPECT_EQ(sent[0].value, offset.Sample());
    EXPECT_EQ(sent[0].extra1, 1u);
}

// ---- the edit mask ---------------------------------------------------------------

TEST_F(SoloTest, TrackEditTogglesOwnTracksAndOnALinkMasterOnlyTheActiveSlaves)
{
    Start();
    // A standalone unit: a valid track toggles.
    EXPECT_EQ(controller->SetTrackEdit(30), err::NoError);
    EXPECT_EQ(controller->PhysEditMask(), Tracks({30}));
    EXPECT_EQ(controller->SetTrackEdit(30), err::NoError);
    EXPECT_TRUE(controller->PhysEditMask().IsZero());

    // A broadcasting link master with 24 tracks of its own.
    Engine()->Tracks(24);
    controller->RovazUrizFlag(1);
    RecordingLink link(true, true);
    struct Case {
        const char *what;
        // A track from 24 up belongs to upperSlave and toggles when that is also the active slave:
        // 2 and 2 toggles, 3 and 2 does not. The last column of input is the upper view, which
        // withholds track 30 even then.
        int track, upperSlave, activeSlave, tracks49_96;
        bool toggles;
    } cases[] = {
        {"own track", 5, 2, 2, 0, true},
        {"the active slave's track", 30, 2, 2, 0, true},
        {"another slave's track", 30, 3, 2, 0, false},
        {"no unit carries it", 30, 0, -1, 0, false},
        {"upper view leaves the slave's track alone", 30, 2, 2, 1, false},
        {"upper view: the first slave track still toggles", 24, 2, 2, 1, true},
    };
    for (const auto &c : cases) {
        link.upperSlave = c.upperSlave;
        link.activeSlave = c.activeSlave;
        controller->Tracks49_96Light(c.tracks49_96);
        link.calls.clear();
        LogicalChannelMask none;
        // Every case must begin with an empty edit mask, since SetTrackEdit toggles and a track
        // left from the case before would be switched off. The link's calls are cleared again
        // afterwards, so that only the toggle is counted.
        EXPECT_EQ(controller->SetEditMask(&none, 0), err::NoError);
        link.calls.clear();
        // A track that may not toggle is no error to the caller. Only the unchanged mask and the
        // silent link show it.
        EXPECT_EQ(controller->SetTrackEdit(c.track), err::NoError) << c.what;
        EXPECT_EQ(controller->PhysEditMask().Track(c.track), c.toggles ? 1 : 0) << c.what;
        EXPECT_EQ(link.calls.size(), c.toggles ? 1u : 0u) << c.what;
    }
    controller->Tracks49_96Light(0);
}

TEST_F(SoloTest, EditFlagGoesToTheLinkFirst)
{
    Start();
    RecordingLink link(true, true);
    EXPECT_EQ(controller->SetEditFlag(2), err::NoError);
    EXPECT_EQ(controller->EditFlag(), 2);
    auto sent = link.Parameters();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].number, 30);
    EXPECT_EQ(sent[0].value, 2);
}

}  // namespace
}  // namespace controltest
