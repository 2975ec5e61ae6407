// The timecode, biphase, level, format and routing settings, the preference
// reset, and varispeed: its conversions against an independent reference,
// the switch and the factor, and the mute around a speed change that
// crosses 51 kHz while tracks are live.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "control/RateFixture.h"
#include "settings/EngineGlobals.h"

namespace controltest {
namespace {

// Runs a shell command and returns what it wrote to standard output; standard error is not
// collected. The raw wait status from pclose goes to *status, but only once the pipe has opened.
// If popen fails, the result is empty and *status keeps the caller's value, so the caller must set
// it to something that reads as failure.
std::string RunCapture(const std::string &command, int *status)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    // A line longer than 511 characters arrives in several pieces, which join up again in out.
    // Reading to the end before pclose lets the command finish writing.
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    *status = pclose(pipe);
    return out;
}

// ---- biphase and the one-line settings ----------------------------------------

TEST_F(RateTest, ABiphaseRateChangeKeepsTheBiphasePosition)
{
    Start(false);
    // The start-up's call counts as a change: the counter is put back.
    EXPECT_EQ(engine->Settings("SetBiphaseCounter").size(), 1u);
    Clear();
    // Picks a rate that differs from the current one, so the first call is sure to be a change: 0
    // gives 1, and anything else gives 0.
    const int first = controller->SyncBiphaseRate() == 0 ? 1 : 0;
    engine->biphaseCounter = 123456;
    ASSERT_EQ(controller->BiphaseRate(first), err::NoError);
    // The order matters as well as the content: the rate goes out first, then the counter value
    // held before the change.
    EXPECT_EQ(engine->Settings(),
              (std::vector<std::string>{"SetBiphaseRate " + std::to_string(first), "SetBiphaseCounter 123456"}));
    // The counter runs on; the same rate again leaves it alone.
    engine->biphaseCounter = 777;
    Clear();
    ASSERT_EQ(controller->BiphaseRate(first), err::NoError);
    EXPECT_EQ(engine->Settings(), std::vector<std::string>{"SetBiphaseRate " + std::to_string(first)});
    Clear();
    // The counter put back is 777, the value at the time of this change, not the 123456 of the
    // earlier one.
    ASSERT_EQ(controller->BiphaseRate(first + 1), err::NoError);
    EXPECT_EQ(engine->Settings(),
              (std::vector<std::string>{"SetBiphaseRate " + std::to_string(first + 1), "SetBiphaseCounter 777"}));
    EXPECT_EQ(controller->SyncBiphaseRate(), first + 1);
}

TEST_F(RateTest, EachOneLineSettingIsStoredAndPassedOn)
{
    Start();
    SampleNumber counter(4242);
    // Each row holds the setter to run, a getter for the value it should have stored, and the one
    // engine line it should cause. The biphase counter has no stored value to compare here, so its
    // getter returns a fixed 0 to match.
    struct Row {
        const char *name;
        std::function<err::Code()> run;
        std::function<int()> stored;
        int value;
        std::string line;
    } rows[] = {
        {"biphase bus", [&] { return controller->BiphaseBus(3); }, [&] { return controller->SyncBiphaseBus(); }, 3,
         "SetBiphaseBus 3"},
        {"biphase counter", [&] { return controller->BiphaseCounter(&counter); }, [] { return 0; }, 0,
         "SetBiphaseCounter 4242"},
        {"freewheel frames", [&] { return controller->FreewheelFrames(25); },
         [&] { return controller->SyncFreewheelFrames(); }, 25, "SetFreewheelFrames 25"},
        {"video rate", [&] { return controller->VideoRate(2); }, [&] { return controller->SyncVideoRef(); }, 2,
         "SetVideoRate 2"},
        {"sync output", [&] { return controller->SyncOutput(1); }, [&] { return P()->SyncOutput(); }, 1,
         "SetSyncOutput 1"},
        {"sync frames", [&] { return controller->SyncFrames(6); }, [&] { return P()->SyncFrames(); }, 6,
         "SetSyncFrames 6"},
        {"write verify", [&] { return controller->WriteVerifyFlag(1); }, [&] { return P()->WriteVerifyFlag(); }, 1,
         "SetVerifyFlag 1"},
        {"timecode rate", [&] { return controller->SmpteRate(3); }, [&] { return controller->SmpteRate(); }, 3,
         "SetSMPTERate 3"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Clear();
        ASSERT_EQ(r.run(), err::NoError);
        EXPECT_EQ(r.stored(), r.value);
        // Comparing the whole list, not searching it, makes an extra engine call fail the row too.
        EXPECT_EQ(engine->Settings(), std::vector<std::string>{r.line});
    }
    // A null pointer is answered with a refusal instead of being read through.
    EXPECT_EQ(controller->BiphaseCounter(nullptr), err::CommandRefused);
    EXPECT_EQ(controller->StartTime(nullptr), err::CommandRefused);
}

TEST_F(RateTest, TheAnalogueLevelsFollowTheConverters)
{
    Start();
    // levels packs both directions. On 16-bit converters bit 0 puts the input at -10 and bit 1 the
    // output, otherwise +4. On 24-bit ones bits 2-3 select the input and bits 4-5 the output, as
    // 18 plus twice the code: (1 << 2) | (2 << 4) | 3 gives input 20 and output 22, with the low
    // two bits ignored.
    struct Row {
        const char *name;
        int bits, levels, in, out;
    } rows[] = {
        {"16-bit, both +4", 16, 0, 4, 4},
        {"16-bit, input -10", 16, 1, -10, 4},
        {"16-bit, output -10", 16, 2, 4, -10},
        {"16-bit ignores the full-scale bits", 16, 0x3C, 4, 4},
        {"24-bit, +18 both", 24, 0, 18, 18},
        {"24-bit, input +24 output +20", 24, (3 << 2) | (1 << 4), 24, 20},
        {"24-bit, input +20 output +22", 24, (1 << 2) | (2 << 4) | 3, 20, 22},
        {"no card reads as 24-bit", 0, 2 << 2, 22, 18},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The card lives for one row: it is destroyed at the end of each pass, so the row with 0
        // bits runs with none.
        std::unique_ptr<RateAudio> card;
        if (r.bits) {
            card = std::make_unique<RateAudio>();
            card->analogBits = r.bits;
        }
        Clear();
        ASSERT_EQ(controller->AudioLevel(r.levels), err::NoError);
        // The preference keeps the value as given, including bits that the present converters
        // ignore.
        EXPECT_EQ(P()->AudioLevel(), r.levels);
        EXPECT_EQ(engine->Settings(),
                  std::vector<std::string>{"SetAnalogLevels " + std::to_string(r.in) + " " + std::to_string(r.out)});
    }
}

// Kept at namespace scope so that the peer, a lambda without captures, can count its calls.
int gEditsOpened = 0;

TEST_F(RateTest, AnAudioFormatChangeOpensTheEditsAndCuesAnEmptySong)
{
    Controller::InstallEnableEditsPeer([] { ++gEditsOpened; });
    Start();
    // Zeroed after the start-up, so that only calls from the format changes below are counted.
    gEditsOpened = 0;
    morva::test::LogCapture log;
    const int format = engine->AudioFormat();
    // Asking for the format already in use is a success that logs one line and sends the engine
    // nothing.
    ASSERT_EQ(controller->AudioFormat(format), err::NoError);
    EXPECT_EQ(log.Count("Audio Format unchanged at " + std::to_string(format) + "\n"), 1);
    EXPECT_TRUE(engine->Settings().empty());

    // Cleared first, so the 1 read back below has to come from the format change.
    MORVA_allowEditsFlag = 0;
    Clear();
    // Flipping the lowest bit gives a different format whatever the current one is: 0 becomes 1
    // and 1 becomes 0.
    ASSERT_EQ(controller->AudioFormat(format ^ 1), err::NoError);
    EXPECT_EQ(engine->Settings(), std::vector<std::string>{"SetAudioFormat " + std::to_string(format ^ 1)});
    EXPECT_EQ(S()->AudioFormat(), format ^ 1);
    EXPECT_EQ(MORVA_allowEditsFlag.load(), 1);
    EXPECT_EQ(gEditsOpened, 1);
    EXPECT_EQ(engine->Downloads().size(), 48u) << "an empty song is cued again";
    // The peer is installed through the class, not through one controller, so it is removed here
    // to keep it from later tests in the same process.
    Controller::InstallEnableEditsPeer(nullptr);
}

TEST_F(RateTest, RoutingAnswersTheEnginesStatusAndTheResetAppliesFactoryPreferences)
{
    Start();
    // The double's prepared result must come back through IORouting unchanged, with the engine
    // asked exactly once.
    engine->ioRoutingResult = int(err::CantExecuteCommand);
    EXPECT_EQ(controller->IORouting(), err::CantExecuteCommand);
    EXPECT_EQ(engine->Settings("SetIORouting").size(), 1u);

    // Both values differ from the factory ones, 0 and 40, so the reset has something to change. 40
    // is (2 << 2) | (2 << 4), which means +22 both ways on 24-bit converters and +4 both ways on
    // 16-bit ones.
    P()->SyncFrames(7);
    P()->AudioLevel(0);
    Clear();
    (void)controller->ResetPrefs();  // no system volume here: the save's own status
    EXPECT_EQ(P()->SyncFrames(), 0);
    EXPECT_EQ(P()->AudioLevel(), 40);
    EXPECT_EQ(engine->Settings("SetSyncFrames"), std::vector<std::string>{"SetSyncFrames 0"});
    EXPECT_EQ(CallsAt("SlaveSyncFlag", 0).size(), 1u);
    bool recalled = false;
    for (const auto &c : controller->Calls())
        recalled = recalled || c.name == "RecallPrefs";
    EXPECT_TRUE(recalled);

    // Compared as a difference, because earlier steps may already have reset the link.
    const int resets = link->SyncResets();
    ASSERT_EQ(controller->ForceSyncReset(), err::NoError);
    EXPECT_EQ(link->SyncResets(), resets + 1);
}

// ---- varispeed -----------------------------------------------------------------------

TEST_F(RateTest, VarispeedConversionsAgreeWithAnIndependentReference)
{
    // Writes one line per case, holding the conversion, the project rate, the input and the
    // controller's result, then has a separate script judge the file. The test therefore needs
    // python3 at the path below and the script in the test data directory.
    Start();
    const std::string path = ::testing::TempDir() + "varispeed_cases.txt";
    std::ofstream out(path);
    // Counts just the frequency-to-factor lines; it guards against a sweep that wrote almost
    // nothing and would still be judged good.
    long lines = 0;
    for (long rate : {32000L, 44100L, 48000L, 96000L, 192000L}) {
        ASSERT_EQ(controller->SampleRate(rate, 1), err::NoError);
        const long r = long(controller->SampleRate());
        // In hundredths of a percent, so this runs from -100 % to +100 %.
        for (int p = -10000; p <= 10000; p += 37)
            out << "p2f " << r << " " << p << " " << controller->PercentToFreq(p) << "\n";
        for (int c = -2400; c <= 2400; c += 7)
            out << "c2f " << r << " " << c << " " << controller->CentsToFreq(c) << "\n";
        // Covers an octave either side of the rate. The step scales with it, 48000 / 997 + 1 = 49
        // Hz at 48 kHz, giving each rate a similar number of cases.
        for (long f = r / 2; f <= 2 * r; f += r / 997 + 1) {
            out << "f2p " << r << " " << f << " " << controller->FreqToPercent((unsigned long)f) << "\n";
            out << "f2c " << r << " " << f << " " << controller->FreqToCents((unsigned long)f) << "\n";
            lines += 2;
        }
        // Zero lies outside the sweep and has no logarithm, so it gets a line of its own.
        out << "f2c " << r << " 0 " << controller->FreqToCents(0) << "\n";
        lines += 1;
    }
    // Closing flushes the buffered lines; without it the script could read a cut-off file.
    out.close();
    ASSERT_GT(lines, 1000);
    // Stays -1 if the command cannot be launched, which then fails the status check.
    int status = -1;
    std::string verdict =
        RunCapture("/usr/bin/python3 " + std::string(MORVA_TEST_DATA) + "/varispeed_reference.py " + path, &status);
    EXPECT_EQ(status, 0) << verdict;
    // A search limited to position 0 asks whether the output starts with "OK ".
    EXPECT_EQ(verdict.rfind("OK ", 0), 0u) << verdict;
    std::remove(path.c_str());
}

TEST_F(RateTest, VarispeedConversionsAtTheirEdges)
{
    Start();
    ASSERT_EQ(controller->SampleRate(), 48000ul);
    // Both sides are long long so that unsigned frequencies and signed factors compare in one
    // type. As worked examples, 47999 Hz is -0.2 hundredths of a percent and truncates to 0, and
    // 100 cents is 48000 × 2^(1/12) = 50854.2, read as 50854.
    struct Row {
        const char *name;
        long long got, want;
    } rows[] = {
        {"no offset in percent", (long long)controller->PercentToFreq(0), 48000},
        {"R in percent", (long long)controller->FreqToPercent(48000), 0},
        {"no offset in cents", (long long)controller->CentsToFreq(0), 48000},
        {"R in cents", (long long)controller->FreqToCents(48000), 0},
        {"100 hundredths", (long long)controller->PercentToFreq(100), 48480},
        {"48480 Hz", (long long)controller->FreqToPercent(48480), 100},
        {"47999 Hz truncates toward zero", (long long)controller->FreqToPercent(47999), 0},
        {"-1200 cents", (long long)controller->CentsToFreq(-1200), 24000},
        {"+1200 cents", (long long)controller->CentsToFreq(1200), 96000},
        {"100 cents", (long long)controller->CentsToFreq(100), 50854},
        {"-4.2 cents reads -4", (long long)controller->FreqToCents(47884), -4},
        {"+4.2 cents reads 4", (long long)controller->FreqToCents(48117), 4},
        {"0 Hz saturates", (long long)controller->FreqToCents(0), -2147483648LL},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.got, r.want) << r.name;
    // The units preference decides how a factor is read: 1 means cents, 0 hundredths of a percent.
    // So 1200 cents doubles 48000 to 96000, while 100 hundredths adds 1 % for 48480.
    P()->VariSpeedUnits(1);
    EXPECT_EQ(controller->FactorToFreq(1200), 96000ul);
    EXPECT_EQ(controller->FreqToFactor(24000), -1200) << "an octave down is -1200, not moved up";
    EXPECT_EQ(controller->FreqToFactor(47520), -17) << "-1.00 % is -17.4 cents: the nearest cent";
    P()->VariSpeedUnits(0);
    EXPECT_EQ(controller->FactorToFreq(100), 48480ul);
    EXPECT_EQ(controller->FreqToFactor(48480), 100);
}

TEST_F(RateTest, AZeroFactorLeavesVarispeedAndItsLightOff)
{
    Start();
    morva::test::LogCapture log;
    S()->VariSpeedFactor(0);
    ASSERT_EQ(controller->VariSpeedFlag(1), err::NoError);
    EXPECT_EQ(log.Count("VariSpeed: Factor is 0; leaving varispeed off\n"), 1);
    EXPECT_EQ(S()->VariSpeedFlag(), 0);
    bool lightOff = false;
    // Each matching call overwrites the result, so the last one decides: the light may change on
    // the way but must end off.
    for (const auto &c : controller->Calls())
        if (c.name == "ButtonLight" && c.words.size() == 2 && c.words[0] == 68)
            lightOff = c.words[1] == 0;
    EXPECT_TRUE(lightOff);
    EXPECT_TRUE(engine->Settings().empty()) << "the engine already runs at R";

    // Setting the factor to 0 while on switches it off.
    S()->VariSpeedFactor(100);
    ASSERT_EQ(controller->VariSpeedFlag(1), err::NoError);
    ASSERT_EQ(S()->VariSpeedFlag(), 1);
    ASSERT_EQ(controller->VariSpeedFactor(0), err::NoError);
    EXPECT_EQ(log.Count("VariSpeed: Factor is 0; turning varispeed off\n"), 1);
    EXPECT_EQ(S()->VariSpeedFlag(), 0);
    // Switching off also returns the engine to the plain project rate.
    EXPECT_EQ(engine->PlaySpeed(), 48000ul);
}

TEST_F(RateTest, ASpeedChangeAcross51kHzMutesLiveTracksForItsSettle)
{
    Start();
    S()->VariSpeedFactor(730);  // 51504 Hz at 48 kHz
    PhysicalChannelMask live(0x3, 0);
    engine->EngineArm(live);
    engine->Monitor(live);
    Clear();
    ASSERT_EQ(controller->VariSpeedFlag(1), err::NoError);
    // The mute must come before the speed change and the restore after it.
    EXPECT_EQ(engine->Settings(), (std::vector<std::string>{"MonitorMute 0", "PlaySpeed 51504", "MonitorRestore"}));
    EXPECT_EQ(Sleeps(1200000), 1);
    EXPECT_EQ(engine->ArmMask(), live) << "restored";
    EXPECT_EQ(engine->MonitorMask(), live);

    // Back below 51 kHz with nothing live: at once.
    engine->EngineArm(PhysicalChannelMask());
    engine->Monitor(PhysicalChannelMask());
    Clear();
    // This goes from 51504 back to 48000 and so crosses 51 kHz too; with no live tracks there is
    // nothing to mute.
    ASSERT_EQ(controller->VariSpeedFlag(0), err::NoError);
    EXPECT_EQ(engine->Settings(), std::vector<std::string>{"PlaySpeed 48000"});
    EXPECT_EQ(Sleeps(1200000), 0);

    // Live tracks, but no 51 kHz crossing: at once too.
    engine->Monitor(live);
    S()->VariSpeedFactor(200);
    Clear();
    // 48000 and 48960 both lie below 51 kHz, so monitored tracks alone do not bring on the mute.
    ASSERT_EQ(controller->VariSpeedFlag(1), err::NoError);
    EXPECT_EQ(engine->Settings(), std::vector<std::string>{"PlaySpeed 48960"});
    EXPECT_EQ(Sleeps(1200000), 0);
}

TEST_F(RateTest, ANewFactorReachesTheEngineAtOnceOnlyWhileRolling)
{
    Start();
    S()->VariSpeedFactor(100);
    ASSERT_EQ(controller->VariSpeedFlag(1), err::NoError);
    Clear();
    // Varispeed is already on here, so it is the stopped transport that holds the new speed back.
    ASSERT_EQ(controller->VariSpeedFactor(200), err::NoError);
    EXPECT_EQ(S()->VariSpeedFactor(), 200);
    EXPECT_TRUE(engine->Settings().empty()) << "stopped: the next switch brings it";
    controller->State(Controller::Playing, 0);
    ASSERT_EQ(controller->VariSpeedFactor(300), err::NoError);
    EXPECT_EQ(engine->Settings(), std::vector<std::string>{"PlaySpeed 49440"});
    // An unsoloed link slave keeps the factor but not the speed.
    link->Slave(true);
    Clear();
    // The state is still Playing, so being a link slave is what keeps 49920 Hz from the engine.
    ASSERT_EQ(controller->VariSpeedFactor(400), err::NoError);
    EXPECT_EQ(S()->VariSpeedFactor(), 400);
    EXPECT_TRUE(engine->Settings().empty());
}

TEST_F(RateTest, ASpeedOutsideTheEnginesRangeIsRefused)
{
    RateAudio card;
    card.minVCO = 40000;
    card.maxVCO = 60000;  // 51000 at 48 kHz on these converters
    Start();
    ASSERT_EQ(engine->MaxVariSpeedRate(), 51000ul);
    morva::test::LogCapture log;
    // Set on the song directly, since the controller's own setter refuses this factor; the switch
    // has to make its own range check.
    S()->VariSpeedFactor(730);
    Clear();
    EXPECT_EQ(controller->VariSpeedFlag(1), err::CommandRefused);
    EXPECT_EQ(S()->VariSpeedFlag(), 0);
    // The refusal comes before the link or the engine hears of the change.
    EXPECT_TRUE(link->Parameters().empty());
    EXPECT_TRUE(engine->Settings().empty());
    EXPECT_EQ(log.Count("refused"), 1);

    // At 48 kHz these ask for 51504 Hz, above the 51000 limit, and 38400 Hz, below the lower one.
    for (int factor : {730, -2000}) {
        // Puts back a valid factor before each try, so the check below shows that a refusal leaves
        // the stored one alone.
        S()->VariSpeedFactor(100);
        EXPECT_EQ(controller->VariSpeedFactor(factor), err::CommandRefused) << factor;
        EXPECT_EQ(S()->VariSpeedFactor(), 100) << factor;
    }
    // Earlier refusals leave nothing behind: a factor within range is accepted and 48000 × 1.02 =
    // 48960 reaches the engine.
    EXPECT_EQ(controller->VariSpeedFactor(200), err::NoError);
    EXPECT_EQ(controller->VariSpeedFlag(1), err::NoError);
    EXPECT_EQ(engine->PlaySpeed(), 48960ul);
}

}  // namespace
}  // namespace controltest
