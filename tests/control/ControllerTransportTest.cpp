// The transport state, the stored and the read position, and the LCD's
// time and locate-point lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/SMPTE.h"
#include "control/ControllerFixture.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/link/RovazUriz.h"
#include "remote/sony/SonyTransceiver.h"
#include "support/LogCapture.h"

namespace controltest {
namespace {

// Stored positions carry this bias, so song zero is kZero and a small raw value such as 0x100 lies
// before the origin.
constexpr long long kZero = SampleNumber::ZeroBias();

// A link unit with the role a test gives it.
class TestLink : public RovazUriz {
public:
    // With both flags false the unit exists but takes no part in a link, which is how the
    // standalone case is made.
    TestLink(bool master, bool slave, bool soloed) : soloed(soloed) { Role(master || slave, slave, true); }
    bool IsSoloed() const override { return soloed; }
    bool soloed;
};

class TransportTest : public ControllerTest {
protected:
    std::string Line(int line) { return display.Lcd()->Line(line); }
    // The controller is never told about this display. Being a fixture member keeps it alive for
    // the whole test, so the controller's lines can be read back through Line.
    Display display{nullptr};
};

TEST(GetExactSMPTEFrequency, RatesByCodeAndThirtyOutsideTheTable)
{
    // The fractions are computed in long double, as the comparison below is exact. A rounded 29.97
    // would fail it.
    const long double ntsc = 30000.0L / 1001.0L, film = 24000.0L / 1001.0L;
    struct Case {
        int code;
        long double fps;
    } cases[] = {{0, 24}, {1, 25}, {2, ntsc}, {3, ntsc}, {4, 30}, {5, 30}, {6, film}, {7, film}, {8, 30}, {-1, 30}};
    // Codes 0-7 are the table, with the two fractional rates listed twice each. 8 and -1 lie just
    // outside it and read as 30.
    for (const auto &c : cases)
        EXPECT_EQ(GetExactSMPTEFrequency(c.code), c.fps) << c.code;
}

// PrevState holds the state before the latest call, one step of history.
TEST_F(TransportTest, StateKeepsThePreviousState)
{
    controller->State(Controller::Playing, 0);
    controller->State(Controller::Winding, 0);
    EXPECT_EQ(controller->State(), Controller::Winding);
    EXPECT_EQ(controller->PrevState(), Controller::Playing);
}

TEST_F(TransportTest, WhileWindingOnlyAnUnsoloedLinkSlaveTakesAPosition)
{
    struct Case {
        const char *name;
        bool master, slave, soloed;
        bool taken;
    } cases[] = {
        {"standalone", false, false, false, false},
        {"master", true, false, false, false},
        {"unsoloed slave", false, true, false, true},
        {"soloed slave", false, true, true, false},
    };
    for (const auto &c : cases) {
        TestLink link(c.master, c.slave, c.soloed);
        // Leaves the winding state of the previous row first. Otherwise the starting position of
        // 100 could itself be refused and the row would begin from an old value.
        controller->State(Controller::Stopped, 0);
        controller->CurSample(SampleNumber(kZero + 100));
        controller->State(Controller::Winding, 0);
        controller->CurSample(SampleNumber(kZero + 5000));
        // A refused position is dropped without an error, so the stored 100 is what shows it.
        EXPECT_EQ(controller->CurSample().Sample(), kZero + (c.taken ? 5000 : 100)) << c.name;
    }
}

TEST_F(TransportTest, APositionBeforeTheOriginIsLoggedAndKept)
{
    morva::test::LogCapture log;
    controller->CurSample(SampleNumber(0x100));
    EXPECT_EQ(controller->CurSample().Sample(), 0x100);
    // The log prints the raw biased value as nine hex digits. The position is stored all the same.
    EXPECT_EQ(log.Count("CUR = 000000100"), 1);
}

// Positions that stay before the origin (a reverse play past song zero
// updates the position on every tick) are logged once on the way there,
// and again only after the position came back.
TEST_F(TransportTest, APositionBeforeTheOriginIsLoggedOncePerVisit)
{
    struct Case {
        const char *name;
        // In the second row 0x300 logs and 0x200 is silent, kZero ends the visit, then 0x100 logs
        // again and 0x80 is silent: two lines. kZero itself does not count as before the origin,
        // as the third row shows.
        std::vector<long long> positions;
        int lines;
    } cases[] = {
        {"stays before the origin", {0x300, 0x200, 0x100, 0x80}, 1},
        {"leaves and comes back", {0x300, 0x200, kZero, kZero + 10, 0x100, 0x80}, 2},
        {"never before the origin", {kZero, kZero + 1, kZero + 2}, 0},
    };
    for (const auto &c : cases) {
        // The row before may have ended ahead of the origin, and its visit would swallow the first
        // line of this one. The reset comes before the capture starts, so it cannot add to the
        // count.
        controller->CurSample(SampleNumber(kZero));
        morva::test::LogCapture log;
        for (long long p : c.positions)
            controller->CurSample(SampleNumber(p));
        EXPECT_EQ(log.Count("CUR = "), c.lines) << c.name << "\n" << log.Text();
        EXPECT_EQ(controller->CurSample().Sample(), c.positions.back()) << c.name;
    }
}

TEST_F(TransportTest, AnAsynchronousProjectAddsTheSynchronousSlip)
{
    controller->Song()->AsynchronousPlayback(1);
    controller->SyncSlipSamples(SampleNumber(10));
    controller->CurSample(SampleNumber(kZero + 1000));
    // The slip of 10 is added to the position given: 1000 + 10.
    EXPECT_EQ(controller->CurSample().Sample(), kZero + 1010);
    // While a stop sample is set, the position read is that sample plus the slip, 500 + 10,
    // however far the position given has moved on.
    controller->SyncStopSample(SampleNumber(kZero + 500));
    controller->CurSample(SampleNumber(kZero + 2000));
    EXPECT_EQ(controller->CurSample().Sample(), kZero + 510);
    // Only clips play while the synchronous tracks are stopped.
    engine->rolling = 1;
    EXPECT_EQ(controller->IsRolling(), 0);
    // An invalid stop sample means that the synchronous tracks run, so the engine's rolling flag
    // counts again.
    controller->SyncStopSample(SampleNumber::Invalid());
    EXPECT_EQ(controller->IsRolling(), 1);
}

TEST_F(TransportTest, AHardwarePositionMoreThanATwentiethOfASecondAwayIsReplaced)
{
    // 48 kHz: the limit is 2400 samples either way.
    struct Case {
        long long offset;
        bool taken;
    } cases[] = {{2400, true}, {2401, false}, {-2400, true}, {-2401, false}, {0, true}};
    for (const auto &c : cases) {
        morva::test::LogCapture log;
        // The reference position is stored while stopped. Switching to Playing afterwards is what
        // makes GetCurSample look at the hardware.
        controller->State(Controller::Stopped, 0);
        controller->CurSample(SampleNumber(kZero + 100000));
        controller->State(Controller::Playing, 0);
        // The limit is 48000 / 20 = 2400 samples and is inclusive: 2400 is accepted and 2401 is
        // not, the same in both directions.
        engine->hardwareSample = SampleNumber(kZero + 100000 + c.offset);
        engine->hardwareCounter = 0x777;
        SampleNumber s;
        unsigned long counter = 0;
        long long time = 0;
        EXPECT_EQ(controller->GetCurSample(&s, &counter, &time), err::NoError);
        EXPECT_EQ(s.Sample(), kZero + 100000 + (c.taken ? c.offset : 0)) << c.offset;
        // Position and counter go together. When the hardware sample is refused, the counter also
        // falls back to the engine's last one, so the pair never mixes two sources.
        EXPECT_EQ(counter, c.taken ? 0x777ul : engine->lastCounter) << c.offset;
        EXPECT_EQ(log.Count("GetCurSample inaccurate"), c.taken ? 0 : 1) << c.offset;
    }
}

TEST_F(TransportTest, StoppedOrWindingReadsTheStoredPositionAndLastCounter)
{
    controller->CurSample(SampleNumber(kZero + 42));
    // Far from the stored 42, so a read of the hardware would show at once.
    engine->hardwareSample = SampleNumber(kZero + 999999);
    for (auto state : {Controller::Stopped, Controller::Winding}) {
        controller->State(state, 0);
        SampleNumber s;
        unsigned long counter = 0;
        // Starts at a value the clock would not give, so the check below proves that the time is
        // filled in even though no hardware is read.
        long long time = -1;
        EXPECT_EQ(controller->GetCurSample(&s, &counter, &time), err::NoError);
        EXPECT_EQ(s.Sample(), kZero + 42);
        EXPECT_EQ(counter, engine->lastCounter);
        EXPECT_EQ(time, RTXClock::Now());
    }
}

TEST_F(TransportTest, ACueFakesTheTimecodeFromStartToTargetOverTheFixedCueTime)
{
    controller->Prefs()->SonyFakeSmpteOutCue(1);
    // 800 ms in microseconds, the unit of the clock as well, hence the factor 1000 on elapsedMs
    // below.
    engine->fixedCueMicros = 800000;
    long long begun = RTXClock::Now();
    // The position is linear in time. 400 of 800 ms covers half of 48000 samples; backwards, 200
    // ms is a quarter, so 48000 - 12000 = 36000. After 800 ms it stays at the target.
    struct Case {
        long long start, target;
        long long elapsedMs;
        long long want;
    } cases[] = {
        {kZero, kZero + 48000, 0, kZero},
        {kZero, kZero + 48000, 400, kZero + 24000},  // half-way at half the time
        {kZero, kZero + 48000, 800, kZero + 48000},
        {kZero, kZero + 48000, 5000, kZero + 48000},  // held at the target
        {kZero + 48000, kZero, 200, kZero + 36000},   // backwards
        {kZero + 7, kZero + 7, 200, kZero + 3},       // no distance: the stored position
    };
    for (const auto &c : cases) {
        // A stored position of 3 matches none of the faked results, so reading it proves that the
        // cue was not used.
        controller->CurSample(SampleNumber(kZero + 3));
        engine->StartCue(SampleNumber(c.start), SampleNumber(c.target), begun);
        RTXClock::Set(begun + c.elapsedMs * 1000);
        SampleNumber s;
        EXPECT_EQ(controller->GetCurSample(&s, nullptr, nullptr), err::NoError);
        EXPECT_EQ(s.Sample(), c.want) << c.start << "->" << c.target << " at " << c.elapsedMs;
    }
    // The preference off: the position is not faked.
    controller->Prefs()->SonyFakeSmpteOutCue(0);
    SampleNumber s;
    EXPECT_EQ(controller->GetCurSample(&s, nullptr, nullptr), err::NoError);
    EXPECT_EQ(s.Sample(), kZero + 3);
}

TEST_F(TransportTest, ACueAndGoReadsTheCueSampleLessTheTicksLeft)
{
    controller->Prefs()->SonyFakeSmpteOutCueAndGo(1);
    // The counter has 24 bits, so the distance is 0x1000010 - 0xFFFFF0 = 0x20. A plain subtraction
    // without the wrap would give a large negative number.
    engine->lastCounter = 0xFFFFF0;  // 0x20 before a go at 0x000010, across the wrap
    engine->StartCueAndGo(SampleNumber(kZero + 48000), 0x000010, 1);
    SampleNumber s;
    EXPECT_EQ(controller->GetCurSample(&s, nullptr, nullptr), err::NoError);
    EXPECT_EQ(s.Sample(), kZero + 48000 - 0x20);
    // Direction 0 runs backwards, so the ticks left are added: the position comes down to the cue
    // sample from above.
    engine->StartCueAndGo(SampleNumber(kZero + 48000), 0x000010, 0);
    EXPECT_EQ(controller->GetCurSample(&s, nullptr, nullptr), err::NoError);
    EXPECT_EQ(s.Sample(), kZero + 48000 + 0x20);
}

TEST_F(TransportTest, PunchingIsAllowedByTheLeadToTheMark)
{
    Song *song = controller->Song();
    // The song keeps the raw pointers; the test does not delete the points.
    song->AddPoint(new LocatePoint(SampleNumber(kZero + 48000), -1, "", 0));  // mark-in
    song->AddPoint(new LocatePoint(SampleNumber(kZero + 4800), -2, "", 0));   // mark-out
    // At 48 kHz mark-in lies 48000 samples or 1000 ms ahead of song zero and mark-out 4800 samples
    // or 100 ms. A lead equal to the minimum is enough and one millisecond more is refused. At the
    // mark or past it, the lead counts as a flat 200 ms.
    struct Case {
        int which;
        long long hardware;
        unsigned minimumMs;
        int want;
    } cases[] = {
        {-1, kZero, 1000, 1},                                    // a second ahead
        {-1, kZero, 1001, 0},       {-2, kZero, 100, 1},         // 100 ms ahead
        {-2, kZero, 101, 0},        {-2, kZero + 9600, 200, 1},  // behind: counts as 200 ms
        {-2, kZero + 9600, 201, 0}, {-2, kZero + 4800, 200, 1},  // at the mark: behind too
        {-3, kZero, 0, 0},                                       // not a punch point
    };
    for (const auto &c : cases) {
        // The lead is measured from the hardware position; the stored position is never set in
        // this test.
        engine->hardwareSample = SampleNumber(c.hardware);
        EXPECT_EQ(controller->IsPunchingAllowed(c.which, c.minimumMs), c.want)
            << c.which << " " << c.hardware - kZero << " " << c.minimumMs;
    }
}

TEST_F(TransportTest, InstantRecordNeedsForwardRollingAndTheArmMode)
{
    // All conditions are met first, then one at a time is broken and put back, so each zero below
    // has a single cause.
    controller->Prefs()->ArmMode(1);
    controller->State(Controller::Playing, 0);
    EXPECT_EQ(controller->IsInstantRecordMode(), 1);
    engine->engineDirection = 0;
    EXPECT_EQ(controller->IsInstantRecordMode(), 0);
    engine->engineDirection = 1;
    controller->Prefs()->ArmMode(0);
    EXPECT_EQ(controller->IsInstantRecordMode(), 0);
    controller->Prefs()->ArmMode(1);
    controller->State(Controller::Winding, 0);
    EXPECT_EQ(controller->IsInstantRecordMode(), 0);
}

TEST_F(TransportTest, TheTimeLineCarriesTheLinkAndNinePinMarks)
{
    // A slave shows this ID as its mark, the 3 in the rows below.
    controller->Prefs()->RovazUrizID(3);
    // The marks fill the last two columns. The link mark takes the right one, and S moves left to
    // make room; without a link S stands on the right. A soloed unit or an overridden 9-pin shows
    // its mark while the flash flag is on.
    struct Case {
        const char *name;
        bool link, master, soloed, sony, override_;
        int flash;
        const char *marks;
    } cases[] = {
        {"standalone", false, false, false, false, false, 0, "  "},
        {"9-pin only", false, false, false, true, false, 0, " S"},
        {"9-pin overridden", false, false, false, true, true, 0, "  "},
        {"9-pin overridden, flash", false, false, false, true, true, 1, " S"},
        {"master", true, true, false, false, false, 0, " M"},
        {"master with 9-pin", true, true, false, true, false, 0, "SM"},
        {"soloed master, flash off", true, true, true, false, false, 0, "  "},
        {"soloed master, flash on", true, true, true, false, false, 1, " M"},
        {"slave", true, false, false, false, false, 0, " 3"},
        {"slave with 9-pin", true, false, false, true, false, 0, "S3"},
        {"soloed slave, flash off", true, false, true, false, false, 0, "  "},
    };
    char time[SampleCounter::kTextSize];
    // Format takes samples from song zero without the bias, while ShowSMPTE takes the biased
    // position. Both mean one second at 48 kHz.
    controller->Counter()->Format(time, 48000, 0, 0);
    char want14[32];
    // Padded to 14 columns, which leaves two of the 16 for the marks.
    std::snprintf(want14, sizeof want14, "%-14s", time);
    for (const auto &c : cases) {
        // Built for link rows and destroyed at the end of each pass, so a standalone row never
        // sees the unit of the row before.
        std::unique_ptr<TestLink> link;
        if (c.link)
            link = std::make_unique<TestLink>(c.master, !c.master, c.soloed);
        SonyTransceiver sony(nullptr);
        sony.Enable(c.sony);
        sony.LocalOverride(c.override_);
        controller->FlashFlag(c.flash);
        controller->ShowSMPTE(SampleNumber(kZero + 48000));
        EXPECT_EQ(Line(0), std::string(want14) + c.marks) << c.name;
    }
}

TEST_F(TransportTest, TheLocateLineNamesThePoint)
{
    // IDs 105 and 106 are the two ends of one pair and both show 03; their type picks IN or OUT
    // and the name is not used. An ordinary point has three digits and eight characters of name,
    // so "A LONG NAME" is cut to "A LONG N". ID 0 leaves number and name blank, and a label
    // replaces LOC.
    struct Case {
        int id, type;
        const char *name, *label;
        const char *want;
    } cases[] = {
        {105, -1, "ignored", nullptr, "LOC:IN 03 "},
        {106, -2, "ignored", nullptr, "LOC:OUT 03 "},
        {7, 0, "VERSE", nullptr, "LOC:007 VERSE   "},
        {7, 0, "A LONG NAME", nullptr, "LOC:007 A LONG N"},
        {-1, 0, "", nullptr, nullptr},  // reserved name, checked below
        {0, 0, "", nullptr, "LOC:            "},
        {12, 0, "X", "GO", "GO:012 X       "},
    };
    for (const auto &c : cases) {
        // Clears what the previous row wrote, so leftover characters cannot pass for this row's
        // text.
        display.Lcd()->Clear();
        controller->ShowDisplay(c.id, c.type, c.name, c.label);
        std::string want;
        if (c.want) {
            want = c.want;
        } else {
            char head[32];
            // The expected text takes the name from the song's own list, so the test does not
            // repeat the wording.
            std::snprintf(head, sizeof head, "LOC:%s  ", Song::ReservedName(c.id));
            want = std::string(head) + "        ";
        }
        // Brings the shorter expectations up to the full width of the display line, since Line
        // returns the trailing spaces too.
        want.resize(LCD::kColumns, ' ');
        EXPECT_EQ(Line(1), want) << c.id << "/" << c.type;
    }
    // A point, and none.
    LocatePoint point(SampleNumber(kZero), 9, "CHORUS", 0);
    controller->ShowDisplay(&point, nullptr);
    EXPECT_EQ(Line(1), "LOC:009 CHORUS  ");
    // No point gives the same blank line as ID 0.
    controller->ShowDisplay(nullptr, nullptr);
    EXPECT_EQ(Line(1), std::string("LOC:") + std::string(12, ' '));
}

TEST_F(TransportTest, TheExternalLineTakesTheSyncOffsetOff)
{
    (void)engine->SetSyncOffset(SampleNumber(48000), 0);
    // With sign 0 the offset is subtracted, 96000 - 48000 = 48000, and the line ends in "+". With
    // sign 1 it is added, giving 144000 and "-".
    controller->CurSample(SampleNumber(kZero + 96000));
    controller->ShowExtSMPTE();
    char time[SampleCounter::kTextSize];
    controller->Counter()->Format(time, 48000, 0, 0);
    char want[40];
    std::snprintf(want, sizeof want, "%-14s +", time);
    // 14 columns of time, a space and the sign make exactly 16; the cut guards against a longer
    // time text.
    EXPECT_EQ(Line(1), std::string(want).substr(0, 16));
    (void)engine->SetSyncOffset(SampleNumber(48000), 1);
    controller->ShowExtSMPTE();
    controller->Counter()->Format(time, 144000, 0, 0);
    std::snprintf(want, sizeof want, "%-14s -", time);
    EXPECT_EQ(Line(1), std::string(want).substr(0, 16));
}

TEST_F(TransportTest, ABadDisplayModeFailsTheAssertionAndWritesNothing)
{
    morva::test::LogCapture log;
    controller->DisplayMode(3);
    // An invalid mode has no counter, so the display code must cope with null before it formats
    // anything.
    EXPECT_EQ(controller->Counter(), nullptr);
    controller->ShowSMPTE(SampleNumber(kZero));
    EXPECT_EQ(Line(0), std::string(16, ' '));
    // Several calls can log the assertion, so the test asks for at least one line and not an exact
    // number.
    EXPECT_GE(log.Count("displayMode"), 1);
    // The mode is still invalid here. Asking for a counter by an explicit mode does not depend on
    // the current one.
    for (int mode = 0; mode < Controller::DISPLAY_MAX; ++mode)
        EXPECT_NE(controller->Counter(mode), nullptr) << mode;
}

TEST_F(TransportTest, RecordTimeFallsBackToTrackOneWhenTheTracksSayNothing)
{
    // The start values "x" and -1 show that both outputs are written even when the call returns
    // false, so a caller does not keep an old time on the display.
    char text[SampleCounter::kTextSize] = "x";
    int minutes = -1;
    // No disk group carries the tracks: nothing to say, 0 left.
    EXPECT_FALSE(controller->FormatRecordTime(0, PhysicalChannelMask(), text, &minutes));
    EXPECT_EQ(minutes, 0);
    EXPECT_NE(std::string(text), "x");
}

}  // namespace
}  // namespace controltest
