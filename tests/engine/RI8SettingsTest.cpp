// Rates and timeline limits, playback tracks and live recording, timecode,
// sync and digital settings, the usable-I/O check and the timecode output.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/SMPTE.h"
#include "dialog/DialogManager.h"
#include "dialog/MessagePages.h"
#include "engine/EngineTestSupport.h"
#include "file/FileSystem.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXClock.h"
#include "rtx/TickFixture.h"
#include "settings/EngineGlobals.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"
#include "sync/Synchronize.h"

using namespace enginetest;

namespace {

// The settings card with one channel a track at every rate.
class PlainRateAudio : public enginetest::SettingsAudio {
public:
    unsigned long InterleaveFactor(unsigned long) const override { return 1; }
};

// Records what the settings hand to the overridable steps.
class SettingsEngine : public OpenEngine {
public:
    err::Code SetXfadeTime(unsigned long play, unsigned long start, unsigned long stop) override
    {
        xfades.push_back({play, start, stop});
        return RI8::SetXfadeTime(play, start, stop);
    }
    void SetSMPTEOut(SampleNumber s) override { smpteOut.push_back((long long)s); }
    int GetDirection() override { return direction; }
    void SetChannelsPerDisk() override { ++channelsPerDisk; }
    void SavedMasks(PhysicalChannelMask arm, PhysicalChannelMask monitor)
    {
        savedArmMask = arm;
        savedMonitorMask = monitor;
    }
    PhysicalChannelMask SavedArm() const { return savedArmMask; }
    struct Xfade {
        unsigned long play, start, stop;
        bool operator==(const Xfade &o) const { return play == o.play && start == o.start && stop == o.stop; }
    };
    std::vector<Xfade> xfades;
    std::vector<long long> smpteOut;
    int direction = 1;
    int channelsPerDisk = 0;
};

// The synchroniser for one test.
struct ScopedSynchronizer {
    ScopedSynchronizer() { Synchronize::Create(0); }
    ~ScopedSynchronizer() { Synchronize::Destroy(); }
    Synchronize *operator->() const { return theSynchronizer; }
};

std::string RunPython(const std::string &script, const std::string &input)
{
    morva::test::TempDir dir("engine-ref");
    std::string in = dir.Path() + "/cases.txt";
    std::ofstream(in) << input;
    FILE *p = popen(("/usr/bin/python3 " + script + " < " + in).c_str(), "r");
    if (!p)
        return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace

TEST(RI8Settings, PlaybackTracksAndLiveRecordingAt192k)
{
    SettingsAudio audio;
    RateController controller(192000);  // four channels a track
    controller.SDQFactor(4);            // quad wire, as the rate change sets it
    System system;
    system.NPE()->PlayXfadeTime(11);
    system.NPE()->PunchXfadeTime(22);
    system.NPE()->DonePunchXfadeTime(33);
    controller.UseSystem(&system);
    ScopedSynchronizer sync;
    SettingsEngine e;
    e.SavedMasks(PhysicalChannelMask(0xFFFFFF, 0xFF), PhysicalChannelMask(0x00F00F, 0));
    controller.Prefs()->LiveRecord192Mode(0);
    controller.Prefs()->PlaybackTracksMode(1);

    morva::test::LogCapture log;
    (void)e.SetSampleRate(192000, 192000, nullptr);
    EXPECT_EQ(audio.ioRate, 192000);
    EXPECT_EQ(audio.rateMultiplier, 4);
    // 24 card tracks at four channels a track: six installed tracks.
    EXPECT_EQ(e.InstalledAudioTracksMask(), PhysicalChannelMask(0x3F, 0));
    EXPECT_EQ(e.PlaybackTracks(), 12);
    EXPECT_EQ(e.PlaybackTracksMask(), PhysicalChannelMask(0xFFF000, 0));
    EXPECT_EQ(e.LiveRecordMode(), 0);
    EXPECT_EQ(audio.playbackCalls, 1);
    EXPECT_EQ(audio.playback.count, 12);
    EXPECT_EQ(audio.playback.mask, PhysicalChannelMask(0xFFF000, 0));
    // The installed tracks outside the playback tracks go off line.
    EXPECT_EQ(controller.OfflineMask(), PhysicalChannelMask(0x3F, 0));
    EXPECT_EQ(log.Count("OfflineMask = 00003f 000000"), 1);
    // The saved masks keep only playback tracks.
    EXPECT_EQ(e.SavedArm(), PhysicalChannelMask(0xFFF000, 0));
    EXPECT_EQ(e.channelsPerDisk, 1);
    EXPECT_EQ(e.PlaySpeed(), 192000u);
    EXPECT_EQ(sync->SampleRate(), 192000u);
    EXPECT_TRUE(e.xfades.empty());

    // The same rate again changes nothing and tells the card nothing.
    (void)e.SetSampleRate(192000, 192000, nullptr);
    EXPECT_EQ(audio.playbackCalls, 1);
    EXPECT_EQ(e.channelsPerDisk, 1);

    // Live recording on: short punch crossfades, all 24 tracks play.
    controller.Prefs()->LiveRecord192Mode(1);
    (void)e.SetSampleRate(192000, 192000, nullptr);
    EXPECT_EQ(e.LiveRecordMode(), 1);
    EXPECT_EQ(e.PlaybackTracks(), 24);
    EXPECT_EQ(audio.playback.live, 1);
    ASSERT_EQ(e.xfades.size(), 1u);
    EXPECT_EQ(e.xfades[0], (SettingsEngine::Xfade{11, 5, 5}));
    // Back to 48 kHz: the edit parameters' three times again.
    controller.Rate(48000);
    (void)e.SetSampleRate(48000, 48000, nullptr);
    EXPECT_EQ(e.LiveRecordMode(), 0);
    ASSERT_EQ(e.xfades.size(), 2u);
    EXPECT_EQ(e.xfades[1], (SettingsEngine::Xfade{11, 22, 33}));
    EXPECT_EQ(e.InstalledAudioTracksMask(), PhysicalChannelMask(0xFFFFFF, 0));
}

TEST(RI8Settings, PlaybackModesAbove96k)
{
    struct Case {
        int mode;
        LogicalChannelMask pref;
        PhysicalChannelMask want;
    } cases[] = {
        {0, {}, PhysicalChannelMask(0x000FFF, 0)},
        {1, {}, PhysicalChannelMask(0xFFF000, 0)},
        // Any other mode: the preference's logical tracks, four channels each.
        {2, LogicalChannelMask(0x5, 0), PhysicalChannelMask(0xF0F, 0)},
    };
    for (const Case &c : cases) {
        SettingsAudio audio;
        RateController controller(192000);
        controller.Prefs()->LiveRecord192Mode(0);
        controller.Prefs()->PlaybackTracksMode(c.mode);
        controller.Prefs()->PlaybackTracksMask(c.pref);
        SettingsEngine e;
        (void)e.SetSampleRate(192000, 192000, nullptr);
        EXPECT_EQ(e.PlaybackTracksMask(), c.want) << c.mode;
        EXPECT_EQ(e.PlaybackTracks(), 12) << c.mode;
    }
}

TEST(RI8Settings, TimelineLimitsAgreeWithAnExactReference)
{
    // Edit points every 1000 samples, one channel a track at every rate:
    // the per-track rate the engine reads is the song's.
    PlainRateAudio audio;
    RateController controller;
    SettingsEngine e;
    const unsigned long rates[] = {44100, 48000, 96000, 192000};
    std::ostringstream input;
    std::vector<long long> ours;
    for (int code = 0; code < 8; ++code) {
        for (unsigned long rate : rates) {
            controller.TheSong().SmpteRate(code);
            (void)e.SetSampleRate(rate, rate, nullptr);
            input << code << ' ' << rate << '\n';
            ours.push_back((long long)e.FirstWrapSample());
            ours.push_back((long long)e.LastWrapSample());
            ours.push_back((long long)e.FirstValidSample());
            ours.push_back((long long)e.LastValidSample());
            // SetSMPTERate moves only the last two, to the same values.
            controller.Rate(long(rate));
            e.Valid(0, 0);
            (void)e.SetSMPTERate(code);
            EXPECT_EQ((long long)e.LastValidSample(), ours[ours.size() - 1]) << code << " " << rate;
        }
    }
    // On a card that takes two or four channels a track above 48 kHz the
    // per-track rate is 48 kHz, and so are the limits.
    {
        SettingsAudio interleaving;
        for (unsigned long rate : {96000ul, 192000ul}) {
            controller.TheSong().SmpteRate(5);
            controller.Rate(long(rate));
            EXPECT_EQ(controller.SampleRate(), 48000u);
            (void)e.SetSampleRate(controller.SampleRate(), rate, nullptr);
            long long last = (long long)e.LastValidSample();
            controller.Rate(48000);
            (void)e.SetSampleRate(48000, 48000, nullptr);
            EXPECT_EQ((long long)e.LastValidSample(), last) << rate;
        }
    }
    std::istringstream reference(RunPython(std::string(MORVA_TEST_DATA) + "/timeline_reference.py", input.str()));
    size_t checked = 0;
    long long want;
    while (reference >> want) {
        ASSERT_LT(checked, ours.size());
        EXPECT_EQ(ours[checked], want) << "code " << checked / 16 << " limit " << checked % 4;
        ++checked;
    }
    EXPECT_EQ(checked, ours.size());
}

TEST(RI8Settings, SettingsTable)
{
    SettingsAudio audio;
    RateController controller;
    ScopedSynchronizer sync;
    RovazUriz link;
    SettingsEngine e;
    morva::test::LogCapture log;

    // Digital formats: two-channel in bit 0, multi-track above bit 1.
    controller.TheSong().EightBusMode(1);
    (void)e.SetDigitalFormat(0x21);
    EXPECT_EQ(log.Count("SetDigitalFormat = MADI (2-ch = S/PDIF)"), 1);
    EXPECT_EQ(sync->DigitalFormat(), 1);
    EXPECT_EQ(sync->MultiTrackDigitalInFormat(), 0x20);
    EXPECT_EQ(audio.eightBus, 1);
    (void)e.SetDigitalFormat(0x0C);
    EXPECT_EQ(log.Count("SetDigitalFormat = None (2-ch = AES/EBU)"), 1);
    EXPECT_EQ(sync->MultiTrackDigitalInFormat(), 0x0C);  // passed on all the same

    // Sync output: 2 is neither choice.
    (void)e.SetSyncOutput(1);
    EXPECT_EQ(Synchronize::BNCOut(), 1);
    (void)e.SetSyncOutput(2);
    EXPECT_EQ(log.Count("SetSyncOutput = WORDCLOCK"), 1);
    EXPECT_EQ(Synchronize::BNCOut(), 1);

    // Freewheel: frames at the exact frame rate, truncated.
    struct Freewheel {
        int code;
        long long us;
    } freewheel[] = {{1, 1000000}, {2, 834166}};
    for (const Freewheel &f : freewheel) {
        controller.TheSong().SmpteRate(f.code);
        (void)e.SetFreewheelFrames(25);
        EXPECT_EQ(sync->MaxFreewheelMicroSecs(), f.us) << f.code;
    }

    // Sync reference 8: internal, realigned, lock indication hidden.
    (void)e.SetSynchronizer(8);
    EXPECT_EQ(e.GetSynchronizer(), 8);
    EXPECT_EQ(sync->SyncMaster(), 8);
    EXPECT_EQ(link.MasterRealignFlag(), 1);
    EXPECT_EQ(link.ShowPllLock(), 0);
    EXPECT_EQ(sync->PLLLockHidden(), 1);
    (void)e.SetSynchronizer(1);
    EXPECT_EQ(link.MasterRealignFlag(), 0);
    EXPECT_EQ(link.ShowPllLock(), 1);
    EXPECT_EQ(sync->PLLLockHidden(), 0);

    // Unknown codes are logged as such and passed on.
    (void)e.SetSMPTERate(9);
    EXPECT_EQ(log.Count("SetSMPTERate = Unknown"), 1);
    EXPECT_EQ(sync->SmpteRate(), 9);
    (void)e.SetVideoRate(6);
    EXPECT_EQ(log.Count("SetVideoRate = Unknown"), 1);
    EXPECT_EQ(sync->VideoRate(), 6);
    (void)e.SetVideoRate(5);
    EXPECT_EQ(log.Count("SetVideoRate = SLOW PAL (Pulldown)"), 1);

    (void)e.SetSMPTELockSpeed(1);
    EXPECT_EQ(sync->SmpteLockSpeed(), 3);
    (void)e.SetSMPTELockSpeed(0);
    EXPECT_EQ(sync->SmpteLockSpeed(), 1);
    (void)e.SetSyncOffset(SampleNumber(0x1234), 1);
    EXPECT_EQ((long long)e.SyncOffset(), 0x1234);
    EXPECT_EQ(e.SyncSignFlag(), 1);
    EXPECT_EQ(log.Count("SetSyncOffset = - 000001234"), 1);
    controller.Reference(2);
    (void)e.SetSynchronizerChase();
    EXPECT_EQ(e.GetTimecodeSource(), 2);
    EXPECT_EQ(sync->TimecodeSource(), 2);
    (void)e.SetAnalogLevels(-3, 4);
    EXPECT_EQ(audio.inLevel, -3);
    EXPECT_EQ(audio.outLevel, 4);
    EXPECT_EQ(log.Count("SetAnalogueLevels: -3 +4"), 1);
    EXPECT_EQ((long long)e.GetBiphaseCounter(), 0x4000000);
}

TEST(RI8Settings, VarispeedLimits)
{
    struct Case {
        const char *name;
        long rate;
        unsigned long analogIn, analogOut;
        int mirror;
        unsigned long want;
    } cases[] = {
        {"48 kHz, 48 kHz converters: at most 51000", 48000, 48000, 48000, 0, 51000},
        {"96 kHz, 48 kHz converters: the card's value", 96000, 48000, 48000, 0, 55000},
        {"48 kHz, 96 kHz converters: at most 102000", 48000, 96000, 96000, 0, 55000},
        {"48 kHz, 192 kHz converters: the card's value", 48000, 192000, 192000, 0, 55000},
        {"192 kHz: the full VCO", 192000, 48000, 48000, 0, 110000},
        {"mirroring: half the full VCO, capped", 48000, 48000, 48000, 1, 51000},
        {"mirroring at 96 kHz: half the full VCO", 96000, 48000, 48000, 1, 55000},
    };
    for (const Case &c : cases) {
        PlainRateAudio audio;  // the song's rate is the per-track rate
        audio.analogIn = c.analogIn;
        audio.analogOut = c.analogOut;
        RateController controller(c.rate);
        SettingsEngine e;
        int saved = FileSystem::MirrorActive();
        FileSystem::MirrorActive(c.mirror);
        EXPECT_EQ(e.MaxVariSpeedRate(), c.want) << c.name;
        FileSystem::MirrorActive(saved);
        EXPECT_EQ(e.MinVariSpeedRate(), 24000u);
    }
    // On a card that takes two channels a track at 96 kHz each channel runs
    // at 48 kHz: the 48 kHz cap holds.
    {
        SettingsAudio interleaving;
        RateController controller(96000);
        SettingsEngine e;
        EXPECT_EQ(e.MaxVariSpeedRate(), 51000u);
    }
    // A card allowing more stays capped at 48 kHz too.
    SettingsAudio audio;
    audio.max24VCO = 200000;
    RateController controller(48000);
    SettingsEngine e;
    EXPECT_EQ(e.MaxVariSpeedRate(), 51000u);
}

TEST(RI8Settings, DigitalRoutingTracks)
{
    SettingsAudio audio;
    RateController controller(96000);  // two channels a track: 24 logical
    controller.SDQFactor(2);           // dual wire, as the rate change sets it
    ScopedSynchronizer sync;
    SettingsEngine e;
    ::Song &song = controller.TheSong();
    song.DigitalInAllTracksFlag(0);
    song.DigitalInTracksPref(LogicalChannelMask(0x5, 0));
    song.DigitalInLeft(3);
    song.DigitalInRight(23);
    song.DigitalOutLeft(24);  // beyond the 24 logical tracks
    song.DigitalOutRight(30);
    morva::test::LogCapture log;
    (void)e.SetDigitalRouting(0x04 | 0x02);
    // Logical tracks 0 and 2 are physical 0, 1 and 4, 5.
    EXPECT_EQ(sync->DigitalTracks(), PhysicalChannelMask(0x33, 0));
    EXPECT_EQ(log.Count("SetDigitalRouting = 06 (Tracks = 000005 000000)"), 1);
    EXPECT_EQ(sync->AESTrack(0), 3);
    EXPECT_EQ(sync->AESTrack(1), 23);
    EXPECT_EQ(sync->AESTrack(2), -1);
    EXPECT_EQ(sync->AESTrack(3), -1);
    EXPECT_EQ(sync->AESTrack(4), 2);
    // No multi-track input enabled: no tracks routed.
    (void)e.SetDigitalRouting(0x02);
    EXPECT_TRUE(sync->DigitalTracks().IsZero());
    // All valid tracks when the song says so.
    song.DigitalInAllTracksFlag(1);
    (void)e.SetDigitalRouting(0x10);
    EXPECT_EQ(sync->GetDigitalInTracksPref(), controller.ValidAudioTracks());
}

// The settle waits follow a virtual clock that the tick moves.
class RI8TdifTest : public morva::test::TickTest {
protected:
    morva::test::VirtualClock clock;
};

TEST_F(RI8TdifTest, TdifRoutingWithRephaseSettlesAndResynchronisesTheLink)
{
    SettingsAudio audio;
    RateController controller;
    ScopedSynchronizer sync;
    RovazUriz link;
    SettingsEngine e;
    controller.Prefs()->TdifRephaseFlag(1);
    std::thread routing([&] { (void)e.SetDigitalRouting(0x08); });
    ASSERT_TRUE(morva::test::WaitUntil([] { return RTXClock::Sleepers() == 1; }));
    ASSERT_TRUE(tick->Advance(28));
    EXPECT_EQ(link.SyncResets(), 0);
    ASSERT_TRUE(tick->Advance(1));
    routing.join();
    EXPECT_EQ(link.SyncResets(), 1);
    // Switching TDIF off rephases once more; after that, nothing.
    std::thread off([&] { (void)e.SetDigitalRouting(0x00); });
    ASSERT_TRUE(morva::test::WaitUntil([] { return RTXClock::Sleepers() == 1; }));
    ASSERT_TRUE(tick->Advance(29));
    off.join();
    EXPECT_EQ(link.SyncResets(), 2);
    (void)e.SetDigitalRouting(0x00);
    EXPECT_EQ(link.SyncResets(), 2);
    // Without the rephase preference nothing waits.
    controller.Prefs()->TdifRephaseFlag(0);
    (void)e.SetDigitalRouting(0x08);
    EXPECT_EQ(link.SyncResets(), 2);
}

// The settle waits follow a virtual clock that the tick moves.
class RI8ConfigureIOTest : public morva::test::TickTest {
protected:
    morva::test::VirtualClock clock;
};

TEST_F(RI8ConfigureIOTest, UsableIOAndTheWarning)
{
    DialogManager dialogs;
    RateController controller;
    controller.StartedUp(1);
    auto taken = [&] {
        std::string text;
        for (const auto &m : dialogtest::ShowMessages(dialogs))
            text += m.line0 + "|" + m.line1 + ";";
        return text;
    };
    {
        // No converters and no digital interface: the warning.
        SettingsAudio audio;
        audio.analogBits = 0;
        SettingsEngine e;
        MORVA_initStatus = 0;
        (void)e.ConfigureIO();
        EXPECT_EQ(taken(), "NO ANALOGUE/DIG |I/O AT THIS CFG;");
        EXPECT_EQ(audio.Mutes(), std::vector<int>{1});
        EXPECT_EQ(analogIOMuteFlag.Load(), 1);
        // During start-up (a non-zero status) no warning.
        MORVA_initStatus = 444;
        (void)e.ConfigureIO();
        EXPECT_EQ(taken(), "");
        MORVA_initStatus = 0;
        // A digital interface at the rate is enough.
        audio.aesChannels = 2;
        audio.aesRate = 48000;
        (void)e.ConfigureIO();
        EXPECT_EQ(taken(), "");
    }
    {
        // Usable converters after a mute: unmute, then one reset pulse.
        SettingsAudio audio;
        SettingsEngine e;
        analogIOMuteFlag = 1;
        morva::test::LogCapture log;
        std::thread configuring([&] { (void)e.ConfigureIO(); });
        ASSERT_TRUE(morva::test::WaitUntil([] { return RTXClock::Sleepers() == 1; }));
        ASSERT_TRUE(tick->Advance(29));
        ASSERT_TRUE(morva::test::WaitUntil([&] { return RTXClock::Sleepers() == 1 && audio.Mutes().size() == 2; }));
        ASSERT_TRUE(tick->Advance(29));
        configuring.join();
        EXPECT_EQ(audio.Mutes(), (std::vector<int>{0, 1, 0}));
        EXPECT_EQ(analogIOMuteFlag.Load(), 0);
        EXPECT_EQ(log.Count("***Reset Analogue I/O"), 1);
        EXPECT_EQ(log.Count("***ConfigureIO Analogue: installed = 1, rateOK = 1, modeOK = 1"), 1);
        EXPECT_EQ(taken(), "");
    }
}

TEST(RI8SMPTEOut, StartAndStopHandTheSynchroniserItsTime)
{
    SettingsAudio audio;
    audio.grid = 1;  // every sample is an edit point
    RateController controller(48000);
    controller.TheSong().SmpteRate(1);  // 25 fps: 1920 samples a frame
    ScopedSynchronizer sync;
    SettingsEngine e;
    const long long bias = 0x4000000;
    // Ten seconds and half a frame into the song.
    controller.CurSample(SampleNumber(bias + 480000 + 960));
    auto sample = [](int s, int f, int sub) { return SMPTE(0, 0, s, f, sub, 1).GetSample(48000); };

    struct Case {
        const char *name;
        int video, direction;
        int s, f, sub;    // the time handed to the synchroniser
        long long out;    // the sample handed to SetSMPTEOut
        long long start;  // startSmpteOutSample
    } cases[] = {
        {"forward", 0, 1, 10, 3, 0, bias + sample(10, 3, 0) - 80, (bias + sample(10, 3, 0) - 80 + 1600) / 10 * 10},
        {"reverse", 0, 0, 9, 22, 99, bias + sample(9, 22, 99) + 400, (bias + sample(9, 22, 99) + 400 - 1600) / 10 * 10},
        {"video forward", 1, 1, 10, 2, 0, bias + sample(10, 2, 0) - 800 + 1, (bias + sample(10, 2, 0) + 80) / 10 * 10},
        {"video reverse", 1, 0, 9, 23, 0, bias + sample(9, 23, 0) + 800 + 1, (bias + sample(9, 23, 0) - 80) / 10 * 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        (void)e.SetSynchronizer(c.video ? 3 : 0);
        e.direction = c.direction;
        e.smpteOut.clear();
        e.StartSMPTEOut();
        const SMPTE &t = sync->SMPTEOutTime();
        EXPECT_EQ(t.GetSeconds(), c.s);
        EXPECT_EQ(t.GetFrames(), c.f);
        EXPECT_EQ(t.GetSubFrames(), c.sub);
        EXPECT_EQ(sync->SMPTEOutForward(), c.direction);
        EXPECT_EQ(sync->SMPTEOutStep(), 1);
        EXPECT_EQ(sync->SMPTEOutBoundary(), 1);
        EXPECT_TRUE(sync->SMPTEOutInt());
        ASSERT_EQ(e.smpteOut.size(), 1u);
        EXPECT_EQ(e.smpteOut[0], c.out);
        EXPECT_EQ((long long)e.StartSmpteOutSample(), c.start);
    }

    // Stop without the static output: the output ends.
    controller.Prefs()->StaticSmpteOutFlag(0);
    e.smpteOut.clear();
    e.StopSMPTEOut(SampleNumber::Invalid());
    EXPECT_EQ(e.smpteOut, std::vector<long long>{-2});
    EXPECT_FALSE(sync->SMPTEOutInt());
    // With it: the stopped time keeps being sent, step 0, no boundary.
    controller.Prefs()->StaticSmpteOutFlag(1);
    e.smpteOut.clear();
    e.direction = 0;
    e.StopSMPTEOut(SampleNumber(bias + 48000 * 5));
    EXPECT_EQ(e.smpteOut, std::vector<long long>{-1});
    EXPECT_TRUE(sync->SMPTEOutInt());
    EXPECT_EQ(sync->SMPTEOutStep(), 0);
    EXPECT_EQ(sync->SMPTEOutBoundary(), 0);
    EXPECT_EQ(sync->SMPTEOutForward(), 0);  // the direction of play
    EXPECT_EQ(sync->SMPTEOutTime().GetSeconds(), 5);
    EXPECT_EQ(sync->SMPTEOutTime().GetFrames(), 0);
}
