// The service pages on the simulated panel: keys in, LCD lines, lights and
// meters out. The register pages talk to an audio double that records
// every register call and answers reads from its own memory; the tests of
// the panel hardware read the display's lights and meters; the level page
// reads the engine's peak readings as the test sets them; the check pages
// run on the controller of the transport fixture.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "audio/Audio.h"
#include "dialog/DiagnosticDialogs.h"
#include "dialog/DialogKeysFixture.h"
#include "dialog/HardwareRegisterDialogs.h"
#include "dialog/HardwareTestDialogs.h"
#include "panel/Buttons.h"
#include "panel/QuelTables.h"
#include "rtx/RTXDriver.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"

namespace {

using namespace panelkey;

// Registers and memories by (device, address); every call recorded as
// "R device address flag" or "W device address value mask".
class RegistersAudio : public Audio {
public:
    // A register the test never wrote reads as 0, because operator[] creates the missing entry.
    // The Pellucor test relies on this when it reads P and expects 000000H.
    err::Code ReadHardwareRegister(int device, int reg, int *value, int flag) override
    {
        calls.push_back("R " + std::to_string(device) + " " + Hex(reg) + " " + std::to_string(flag));
        *value = memory[{device, reg}];
        return err::NoError;
    }
    // The mask goes into the record only; the stored value is the whole value, so a later read
    // returns what was written whatever the mask.
    err::Code WriteHardwareRegister(int device, int reg, int value, int mask) override
    {
        calls.push_back("W " + std::to_string(device) + " " + Hex(reg) + " " + Hex(value) + " " + Hex(mask));
        memory[{device, reg}] = value;
        return err::NoError;
    }
    // Lower case without leading zeros, and negative numbers as their unsigned pattern: a mask of
    // -1 is recorded as ffffffff. Eight digits and the terminator fit the buffer.
    static std::string Hex(int v)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%x", unsigned(v));
        return text;
    }
    // Keyed by device as well as address, so the same address on two devices holds two values.
    std::map<std::pair<int, int>, int> memory;
    std::vector<std::string> calls;
};

// The 21 segments of a meter's pattern as the meters keep it.
constexpr unsigned long kSegments = (1ul << TrackMeters::kSegments) - 1;

unsigned Letter(char c) { return kLetterA + unsigned(c - 'A'); }
// Takes '0' to '9' and upper-case letters: '5' gives kDigit0 + 5, 'A' gives kLetterA. Hex digits
// must be typed in upper case, although the pages show them in lower case.
unsigned Digit(char c) { return c >= 'A' ? Letter(c) : kDigit0 + unsigned(c - '0'); }

class ServicePagesTest : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        dialogtest::DialogKeysTest::SetUp();
        // The register pages hand their last space, address and value to each other through this
        // global. Clearing it makes each test start from zero fields, whatever test ran before.
        hwreg::Last() = hwreg::LastValues();
        // The double is a member of the fixture, so the global pointer has to be put back in
        // TearDown before the fixture is destroyed.
        savedAudio = theAudio;
        theAudio = &audio;
        // 0 chooses the first panel model, with 7 LED rows and 111 keys; the tests of the second
        // model, with 10 rows and 168 keys, set 1 themselves.
        MORVA_veroZadirFlag = 0;
        // Lies under the page being tested, so that a page which closed can be recognised by
        // CurDialog() being the root again.
        root = new Dialog(0, 0, 0);
        Open(root);
    }
    void TearDown() override
    {
        theAudio = savedAudio;
        MORVA_veroZadirFlag = 0;
        // The peaks are global to the engine, so a level left here would show up in the next
        // test's reading.
        for (auto &level : RI8_PeakLevel)
            level = 0;
        dialogtest::DialogKeysTest::TearDown();
    }
    // One tap per character into the focused field. Digits enter from the right: "10" in a
    // six-digit address reads 000010H.
    void Type(const std::string &digits)
    {
        for (char c : digits)
            Tap(Digit(c));
    }
    bool Lit(unsigned code) const { return theDisplay->Led()->ButtonLight(code) != 0; }
    TrackMeters *Meters() const { return theDisplay->Meters(); }

    RegistersAudio audio;
    Audio *savedAudio = nullptr;
    Dialog *root = nullptr;
};

// ---- the register pages ---------------------------------------------------------------------

TEST_F(ServicePagesTest, PellucorWriteThenReadAtTheSameAddressShowsTheValueAndStaysOpen)
{
    Open(new WritePellucorDialog(0));
    EXPECT_EQ(Lcd(0), "WRITE  X:000000H");
    Tap(kRight);  // the address
    Type("10");
    Tap(kRight);  // the value
    Type("123456");
    Tap(kEnter);
    // Space X is device 2, and the page writes with all mask bits set.
    ASSERT_EQ(audio.calls, std::vector<std::string>{"W 2 10 123456 ffffffff"});
    EXPECT_GT(log.Count("Write Pellucor( X:000010H ) = 123456H"), 0);
    EXPECT_NE(dynamic_cast<WritePellucorDialog *>(manager->CurDialog()), nullptr) << "the page stays open";
    Tap(kCancel);

    // Opens on the address the write page used, carried over by hwreg::Last(), but the value stays
    // as x's until ENTER has read it.
    Open(new ReadPellucorDialog(0));
    EXPECT_EQ(Lcd(0), "READ   X:000010H");
    EXPECT_EQ(Lcd(1), "   VALUE:xxxxxxH");
    Tap(kEnter);
    EXPECT_EQ(Lcd(1), "   VALUE:123456H");
    EXPECT_GT(log.Count("Read Pellucor( X:000010H ) = 123456H"), 0);
    Tap(kEnter);  // the same address again
    // Two R records for two ENTERs: the page goes to the hardware each time and does not repeat
    // the value it already shows.
    EXPECT_EQ(audio.calls, (std::vector<std::string>{"W 2 10 123456 ffffffff", "R 2 10 0", "R 2 10 0"}));
    EXPECT_NE(dynamic_cast<ReadPellucorDialog *>(manager->CurDialog()), nullptr);
    // Y and P are devices 3 and 4.
    Tap(kUp);
    Tap(kEnter);
    Tap(kUp);
    Tap(kEnter);
    EXPECT_EQ(audio.calls.back(), "R 4 10 0");
    // Y was read before P, so its record is the last but one.
    EXPECT_EQ(audio.calls[audio.calls.size() - 2], "R 3 10 0");
    EXPECT_GT(log.Count("Read Pellucor( P:000010H ) = 000000H"), 0);
}

TEST_F(ServicePagesTest, OlfinOutAfterAnInOpensOnTheRegisterAndFF)
{
    // Of 0x1234 only 0x34 reaches the LCD and the log.
    audio.memory[{0, 0x1A0}] = 0x1234;  // the chip's read keeps the low 8 bits
    Open(new InOlfinDialog(0));
    EXPECT_EQ(Lcd(0), "IN OLFN: 000H   ");
    Type("1A0");
    Tap(kEnter);
    EXPECT_EQ(Lcd(1), "  VALUE:  34H   ");
    EXPECT_GT(log.Count("OLFIN IN( 01a0H ) = 34H"), 0);
    Tap(kCancel);
    // The value handed on is FF and not the 34 just read, while the register 1A0 is kept; the OUT
    // page below opens on both.
    EXPECT_EQ(hwreg::Last().olfinVal, 0xFF);

    Open(new OutOlfinDialog(0));
    EXPECT_EQ(Lcd(0), "OUT OLFN: 1a0H  ");
    EXPECT_EQ(Lcd(1), "   VALUE:  ffH  ");
    Tap(kRight);
    Type("5A");
    Tap(kEnter);
    EXPECT_EQ(audio.calls.back(), "W 0 1a0 5a ffffffff");
    EXPECT_GT(log.Count("OLFIN OUT( 01a0H ) = 5aH"), 0);
}

TEST_F(ServicePagesTest, SyncCardRegistersAreDeviceFiveAndTheMADICardSix)
{
    audio.memory[{6, 0x20}] = 0x0000ABCD;
    Open(new ReadSyncProcRegDialog(0));
    EXPECT_EQ(Lcd(0), "READ TQ8 S:0000H");
    // The space can be chosen by its letter: M selects the MADI card, so the read goes to device
    // 6, where the value was stored above.
    Tap(Letter('M'));
    Tap(kRight);
    Type("20");
    Tap(kEnter);
    EXPECT_EQ(audio.calls.back(), "R 6 20 0");
    EXPECT_EQ(Lcd(1), " VALUE:0000abcdH");
    EXPECT_GT(log.Count("Read MADI( 0020H ) = 0000abcdH"), 0);
    Tap(kCancel);

    Open(new WriteSyncProcRegDialog(0));  // the read's space, address and value
    EXPECT_EQ(Lcd(0), "WRITE TQ M:0020H");
    EXPECT_EQ(Lcd(1), " VALUE:0000abcdH");
    // Changing the space keeps the address and value, so what was read from device 6 is written to
    // device 5.
    Tap(Letter('S'));
    Tap(kEnter);
    EXPECT_EQ(audio.calls.back(), "W 5 20 abcd ffffffff");
    EXPECT_GT(log.Count("Write TQ8( 0020H ) = 0000abcdH"), 0);
}

// ---- the meter test -------------------------------------------------------------------------

TEST_F(ServicePagesTest, MeterTestAutomaticRunVisitsEachModeInTurnAndGivesTheDisplayBack)
{
    // Set to 1 beforehand so that both changes can be seen: the page turns it to 0 while it runs
    // and must return it to 1 on CANCEL.
    theDisplay->BitmaskFlag(1);
    auto *page = new MeterTestDialog(0);
    Open(page);
    EXPECT_EQ(Lcd(0), "   METER TEST   ");
    EXPECT_EQ(Lcd(1), "1-ROW  R:01 TK01");
    EXPECT_EQ(Meters()->BallisticsFlag(), 0);
    EXPECT_EQ(theDisplay->BitmaskFlag(), 0);
    // The light helpers count tracks from 1 and the meter calls from 0, so the last track is
    // EditLight(tracks) but Peak(tracks - 1).
    const int tracks = theController->NumViewableTracks();

    // Row 0 of 1-ROW lights every EDIT light; row 11 holds peak 8 on every track.
    Tick();
    EXPECT_TRUE(Lit(hwtest::EditLight(1)));
    EXPECT_TRUE(Lit(hwtest::EditLight(tracks)));
    EXPECT_FALSE(Lit(hwtest::SoloLight(1)));

    // A mode is added only when it differs from the last one, so the list holds the order of
    // visits and not one entry per tick.
    std::vector<int> modes{page->CurMode()};
    int topRow = 0, topTrack = 0;
    bool sawPeak = false;
    // The loop normally ends when the fourth entry arrives, the return to the first mode. The tick
    // limit only keeps a stalled run from looping forever: with 48 tracks it is 5 * 198 = 990
    // ticks.
    for (int i = 0; i < 5 * (50 + 2 * tracks + 50 + 2) && modes.size() < 4; ++i) {
        Tick();
        if (page->CurMode() != modes.back())
            modes.push_back(page->CurMode());
        // Row() counts from 0, so 10 is the row shown as R:11, and Peak() 7 is the eighth peak.
        // Power must be 0 because this row holds a peak without a bar.
        if (page->CurMode() == MeterTestDialog::kOneRow && page->Row() == 10)
            sawPeak = Meters()->Peak(0) == 7 && Meters()->Peak(tracks - 1) == 7 && Meters()->Power(0) == 0;
        if (page->CurMode() != MeterTestDialog::kOneCol)
            topRow = std::max(topRow, page->Row());
        else
            topTrack = std::max(topTrack, page->Track());
        // Track() 2 is the third track: meter 2 carries the bar and the lights numbered 3 are on,
        // while the neighbours stay dark.
        if (page->CurMode() == MeterTestDialog::kOneCol && page->Track() == 2) {
            EXPECT_EQ(Meters()->Power(2), 22) << "the full bar";
            EXPECT_EQ(Meters()->Power(1), 0);
            EXPECT_TRUE(Lit(hwtest::TrackLight(3)) && Lit(hwtest::ArmLight(3)) && Lit(hwtest::EditLight(3)));
            EXPECT_FALSE(Lit(hwtest::EditLight(2)));
        }
    }
    // The run goes through three of the four modes that STOP can step through, then starts over.
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(topRow, 25);
    EXPECT_EQ(topTrack, tracks - 1);
    EXPECT_TRUE(sawPeak);

    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(Meters()->BallisticsFlag(), 1);
    EXPECT_EQ(theDisplay->BitmaskFlag(), 1);
}

TEST_F(ServicePagesTest, MeterTestStopStepsTheModesAndOneLedRowsShareTheTopSegment)
{
    auto *page = new MeterTestDialog(0);
    Open(page);
    Tap(kStop);  // stops the run
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
        // The first STOP only ended the run and left the page on 1-ROW, so these four taps make
        // one full cycle and finish on 1-ROW again.
        Tap(kStop);
        shown.push_back(Lcd(1).substr(0, 6));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"1-COL ", "ALLCOL", "1-LED ", "1-ROW "}));
    EXPECT_FALSE(page->Automatic());
    for (int i = 0; i < 3; ++i)
        Tap(kStop);  // back to 1-LED
    ASSERT_EQ(page->CurMode(), MeterTestDialog::kOneLed);
    // In this mode the meters are driven by segment masks, which is why the checks below read
    // Bitmask() and not Power() or Peak().
    EXPECT_EQ(theDisplay->BitmaskFlag(), 1);
    Tap(kRight);  // track 2

    // Row 3 (R:04): TRACK and ARM of the selected track only.
    for (int i = 0; i < 3; ++i)
        Tap(kUp);
    EXPECT_EQ(Lcd(1), "1-LED  R:04 TK02");
    EXPECT_TRUE(Lit(hwtest::TrackLight(2)) && Lit(hwtest::ArmLight(2)));
    EXPECT_FALSE(Lit(hwtest::EditLight(2)) || Lit(hwtest::TrackLight(1)));
    Tap(kUp);  // row 4: segment 1
    // The selected segment is the bit cleared from the full mask. With 21 segments the full mask
    // is 0x1FFFFF, and clearing bit 1 leaves 0x1FFFFD.
    EXPECT_EQ(Meters()->Bitmask(1), kSegments & ~(1ul << 1));
    std::vector<unsigned long> masks;
    // Stops on row 22 so that the three taps after it record rows 23, 24 and 25.
    while (page->Row() != 22)
        Tap(kUp);
    for (int i = 0; i < 3; ++i) {
        Tap(kUp);  // rows 23, 24, 25
        masks.push_back(Meters()->Bitmask(1));
    }
    // Row 4 clears bit 1, so row 23 clears bit 20, the last of the 21. Rows 24 and 25 have no
    // segment of their own and stay on bit 20.
    const unsigned long top = kSegments & ~(1ul << 20);
    EXPECT_EQ(masks, (std::vector<unsigned long>{top, top, top}));
    EXPECT_EQ(Meters()->Bitmask(0), kSegments);
    Tap(kUp);  // 25 wraps to 0
    EXPECT_EQ(page->Row(), 0);
    Tap(kLeft);
    Tap(kLeft);  // track 1 wraps to the last
    EXPECT_EQ(page->Track(), theController->NumViewableTracks() - 1);
    Tap(kPlay);  // the run again from 1-ROW
    EXPECT_TRUE(page->Automatic());
    EXPECT_EQ(Lcd(1), "1-ROW  R:01 TK01");
    EXPECT_FALSE(Went(1)) << "PLAY belongs to the test";
}

// ---- the LED test ---------------------------------------------------------------------------

TEST_F(ServicePagesTest, LedTestLightsEveryLightOfTheTableOrNone)
{
    // Must be 0 at the start, or the 1 after opening and the 0 after CANCEL would not show that
    // the page sets and clears it.
    ASSERT_EQ(DIALOG_sessionControllerTestFlag, 0);
    auto *page = new LedTestDialog(0);
    Open(page);
    EXPECT_EQ(DIALOG_sessionControllerTestFlag, 1);
    EXPECT_EQ(page->Rows(), 7);
    EXPECT_EQ(Lcd(0), "LEDS: ALL ON    ");
    EXPECT_EQ(Lcd(1), "R01 C01         ");
    const auto &rows = quel::M_QuelI_LEDTables();
    // Counts over the same table as the total below, so a code listed twice would count twice on
    // both sides and the comparison would still hold.
    auto count = [&] {
        int on = 0;
        for (const auto &row : rows)
            for (unsigned code : row)
                on += Lit(code) ? 1 : 0;
        return on;
    };
    int all = 0;
    for (const auto &row : rows)
        all += int(row.size());
    EXPECT_EQ(count(), all);
    Tap(kStop);
    // The first STOP ends the automatic run, the second steps from ALL ON to ALL OFF.
    Tap(kStop);
    EXPECT_EQ(Lcd(0), "LEDS: ALL OFF   ");
    EXPECT_EQ(count(), 0);
    Tap(kStop);
    Tap(kStop);
    Tap(kStop);  // 1 LED
    Tap(kDown);
    Tap(kRight);
    EXPECT_EQ(Lcd(1), "R02 C02 TRACK 10");
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(Lit(Buttons::ButtonValue("TRACK 10")));
    Tap(kLeft);
    Tap(kLeft);  // column 0 wraps to the row's last light
    // The row and column numbers take 8 of the 16 places, so the light's name is cut to its first
    // 8 characters.
    EXPECT_EQ(Lcd(1), "R02 C09 TRACK SO");
    Tap(kUp);
    Tap(kUp);  // row 0 wraps to the last: the segments
    EXPECT_EQ(page->Row(), 6);
    Tap(kCancel);
    EXPECT_EQ(DIALOG_sessionControllerTestFlag, 0);
}

TEST_F(ServicePagesTest, LedTestAutomaticRunStepsRowsThenLightsAndTheSecondModelHasTenRows)
{
    auto *page = new LedTestDialog(0);
    Open(page);
    std::vector<int> modes{page->CurMode()};
    for (int i = 0; i < 5 * 400 && modes.size() < 6; ++i) {
        Tick();
        if (page->CurMode() != modes.back())
            modes.push_back(page->CurMode());
        // Row 1, column 3 counted from 0 is R02 C04, two lights after TRACK 10 at R02 C02, hence
        // TRACK 12.
        if (page->CurMode() == LedTestDialog::kOneRow && page->Row() == 1 && page->Column() == 3) {
            EXPECT_TRUE(Lit(Buttons::ButtonValue("TRACK 12")) && !Lit(Buttons::ButtonValue("TRACK 1")));
        }
    }
    EXPECT_EQ(modes, (std::vector<int>{0, 1, 2, 3, 4, 0}));
    Tap(kCancel);

    // Set before the page is created, so that it opens with the second model's table.
    MORVA_veroZadirFlag = 1;
    auto *second = new LedTestDialog(0);
    Open(second);
    EXPECT_EQ(second->Rows(), 10);
    EXPECT_TRUE(Lit(Buttons::ButtonValue("TRACK 48")));
    Tap(kCancel);
}

// ---- the key test ---------------------------------------------------------------------------

TEST_F(ServicePagesTest, KeyTestCountsEachKeyOnceUntilAllAreDone)
{
    auto *page = new KeyTestDialog(0);
    Open(page);
    EXPECT_EQ(DIALOG_sessionControllerTestFlag, 1);
    EXPECT_EQ(Lcd(0), "111/111 REMAIN  ");
    EXPECT_EQ(Lcd(1), "001:TRACK 1     ");
    Tap(kTrack1);
    Tap(kTrack1);  // twice counts once
    EXPECT_EQ(Lcd(0), "110/111 REMAIN  ");
    EXPECT_EQ(Lcd(1), "002:TRACK 2     ");
    // ShowKey() takes an index from 0 and the LCD counts from 1, so 3 shows key 004. Index 111 is
    // one past the last key and gives the unknown text.
    page->ShowKey(3);
    EXPECT_EQ(Lcd(1), "004:TRACK 4     ");
    page->ShowKey(111);
    EXPECT_EQ(Lcd(1), "112:?UNKNOWN?   ");
    Tap(kCancel);  // CANCEL alone is a key of the table
    EXPECT_EQ(page->Remaining(), 109);
    Tap(kPlay);  // the transport keys too, and they do not move the transport
    EXPECT_FALSE(Went(1));
    // Keys already counted are tapped again without effect. The check stops the tapping once the
    // last key has closed the page, so no further key reaches the message or the root.
    for (unsigned code : quel::M_QuelIButtonTable())
        if (manager->CurDialog() == page)
            Tap(code);
    EXPECT_EQ(ShownMessage(), "ALL KEYS TEST OK/PRESS ANY BUTTON");
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(DIALOG_sessionControllerTestFlag, 0);
}

TEST_F(ServicePagesTest, KeyTestEndsOnShiftWithCancelAndTheSecondModelHas168Keys)
{
    Open(new KeyTestDialog(0));
    // SHIFT has to be held while CANCEL is tapped, since CANCEL alone is counted as a tested key
    // and leaves the page open.
    Press(kShift);
    Tap(kCancel);
    Release(kShift);
    EXPECT_EQ(manager->CurDialog(), root);

    MORVA_veroZadirFlag = 1;
    Open(new KeyTestDialog(0));
    EXPECT_EQ(Lcd(0), "168/168 REMAIN  ");
    Tap(kMenuEscFP);
    EXPECT_EQ(manager->CurDialog(), root);
}

// ---- the input level ------------------------------------------------------------------------

TEST_F(ServicePagesTest, InputLevelInEachFormatAndSilenceBelowRange)
{
    RI8_PeakLevel[0] = 0x40000000;  // half scale, left-justified
    auto *page = new AudioInMeasureDialog(0);
    Open(page);
    EXPECT_EQ(Lcd(0), "TRACK: 01   dBFS");
    // 0x40000000 of 0x80000000 is 0.5, and 20 * log10(0.5) is -6.021 dB.
    EXPECT_EQ(Lcd(1), "PEAK: -006.021  ");
    EXPECT_TRUE(Lit(hwtest::TrackLight(1)) && Lit(hwtest::EditLight(1)));
    Tap(kRight);  // the format
    Tap(Letter('D'));
    // The reading drops the low 8 bits: 0x40000000 >> 8 is 0x400000, which is 4194304.
    EXPECT_EQ(Lcd(1), "PEAK:  04194304 ");
    Tap(Letter('H'));
    EXPECT_EQ(Lcd(1), "PEAK:  400000H  ");
    RI8_PeakLevel[0] = -1;  // the sign kept through the shift, then masked
    // The page takes a new peak on the tick, without a key.
    Tick();
    EXPECT_EQ(Lcd(1), "PEAK:  7ffffeH  ");
    RI8_PeakLevel[0] = 0;
    // D switches between dBFS and DEC, but from HEX it goes to dBFS first, so two taps are needed
    // to reach DEC.
    Tap(Letter('D'));  // dBFS, then DEC
    Tap(Letter('D'));
    EXPECT_EQ(Lcd(1), "PEAK:  00000000 ");
    Tap(Letter('D'));  // dBFS
    // Zero has no logarithm, so dBFS shows a text where DEC shows plain zeros.
    EXPECT_EQ(Lcd(1), "PEAK: BelowRange");
    Tap(kCancel);
}

TEST_F(ServicePagesTest, InputLevelTrackKeysChooseOnlyTracksWithAudio)
{
    // Bits 0 to 3 stand for TRACK 1 to TRACK 4.
    PhysicalChannelMask four;
    for (int t = 0; t < 4; ++t)
        four.SetTrack(t);
    engine->InstalledAudio(four);
    RI8_PeakLevel[2] = 0x20000000;
    auto *page = new AudioInMeasureDialog(0);
    Open(page);
    Tap(3);  // TRACK 3
    EXPECT_EQ(page->Measured(), 3);
    EXPECT_EQ(Lcd(0), "TRACK: 03   dBFS");
    // 0x20000000 is a quarter of full scale: 20 * log10(0.25) is -12.041 dB.
    EXPECT_EQ(Lcd(1), "PEAK: -012.041  ");
    EXPECT_TRUE(Lit(hwtest::TrackLight(3)));
    EXPECT_FALSE(Lit(hwtest::TrackLight(1)));
    Tap(10);  // TRACK 10 has no audio hardware
    // The key is ignored altogether: the track measured before stays chosen and shown.
    EXPECT_EQ(page->Measured(), 3);
    EXPECT_EQ(Lcd(0), "TRACK: 03   dBFS");
    Tap(kCancel);
}

// ---- the checks and diagnostics -------------------------------------------------------------

TEST_F(ServicePagesTest, PlaylistResultTexts)
{
    ProjectErrors e;
    e.AddDiskErrors(2, 1);    // track 3: its audio is missing
    e.AddLengthErrors(4, 7);  // track 5
    e.AddXfadeErrors(5, 120);
    ProjectErrors empty;
    // Index 0 is the whole project and index n is track n, so errors added for track 2 appear at
    // index 3. Scope 0 takes all kinds together, 1 length, 2 file, 3 crossfade, 4 disk. The
    // overall 128 is 1 + 7 + 120. A missing disk hides the count in scope 0 but not in the length
    // scope, and counts below ten get a leading zero.
    const std::tuple<const ProjectErrors *, int, int, const char *> cases[] = {
        {&empty, 0, 0, "OK      "}, {&empty, 0, 1, "OK LEN  "}, {&empty, 3, 3, "OK XFADE"}, {&e, 3, 0, "NO DISK "},
        {&e, 3, 4, "NO DISK "},     {&e, 3, 1, "OK LEN  "},     {&e, 0, 4, "-1 TRAX "},     {&e, 0, 0, "128ERRS "},
        {&e, 5, 1, "07 LEN  "},     {&e, 5, 0, "07 ERRS "},     {&e, 6, 3, "120XFADE"},     {&e, 0, 2, "OK FILE "},
    };
    for (const auto &[errors, index, scope, text] : cases)
        EXPECT_EQ(CheckPlaylistsDialog::ResultText(*errors, index, scope), text) << index << " " << scope;
    ProjectErrors many;
    many.AddFileErrors(0, 1500);
    // Three places are left for the number, so 1500 is shown as 999.
    EXPECT_EQ(CheckPlaylistsDialog::ResultText(many, 1, 2), "999FILE ");
}

TEST_F(ServicePagesTest, PlaylistPageShowsTheCountsCutTo999AndCloses)
{
    auto *page = new CheckPlaylistsDialog(0, 0);
    Open(page);
    EXPECT_EQ(page->Project(), 1);
    EXPECT_EQ(Lcd(0), "PLAYLIST ERRORS:");
    EXPECT_EQ(Lcd(1), "OVERALL:OK      ");
    page->Errors().AddLengthErrors(0, 1500);
    // Draws the line again from the counts just changed; index 0 is the overall line.
    page->ShowResult(0);
    EXPECT_EQ(Lcd(1), "OVERALL:999ERRS ");
    Tap(kUp);  // TRACK 1
    EXPECT_EQ(Lcd(1), "TRACK 1:999ERRS ");
    // With errors left ENTER would have something to fix; the counts are cleared to test the plain
    // close.
    page->Errors().Reset();
    Tap(kEnter);  // nothing to fix: closes
    EXPECT_EQ(manager->CurDialog(), root);
}

TEST_F(ServicePagesTest, SmallDiagnosticPages)
{
    // No real-time errors: ENTER closes without a question.
    Open(new RealtimeErrorDialog(0));
    EXPECT_EQ(Lcd(0), "REALTIME ERRORS:");
    EXPECT_EQ(Lcd(1), "TOTAL :     0   ");
    Tap(kUp);
    EXPECT_EQ(Lcd(1), "READ  :     0   ");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);

    // A seamless setting out of range opens on 24; ENTER unchanged calls nothing.
    MORVA_seemlessTracks = 30;
    Open(new SeamlessTracksDialog(0));
    EXPECT_EQ(Lcd(0), "SEAMLESS TRACKS:");
    EXPECT_EQ(Lcd(1), "    24 TRACKS   ");
    Tap(kEnter);
    // The 24 was only a substitute on the LCD: the stored setting is not corrected by opening and
    // accepting the page.
    EXPECT_EQ(int(MORVA_seemlessTracks), 30);
    EXPECT_EQ(manager->CurDialog(), root);

    // The screen capture: ON gives the hint, OFF closes silently.
    MORVA_screenCaptureFlag = 0;
    Open(new ScreenCaptureDialog(0));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(int(MORVA_screenCaptureFlag), 1);
    EXPECT_EQ(ShownMessage(), "PRESS SHIFT-& TO/CAPTURE SCREEN");
    EXPECT_EQ(manager->CurDialog(), root);
    Open(new ScreenCaptureDialog(0));
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(int(MORVA_screenCaptureFlag), 0);
    EXPECT_EQ(manager->CurDialog(), root);

    // 64 << 20 bytes is 67108864, or 65536K in the log line below.
    RTXMemory::AvailableMemory(64ull << 20);
    Open(new ShowFreeRamDialog(0));
    // Only the fixed 11 characters are compared; the figures after them are left open.
    EXPECT_EQ(Lcd(0).substr(0, 11), "FREE RAM:  ");
    EXPECT_EQ(Lcd(1).substr(0, 11), "# REGIONS: ");
    EXPECT_GT(log.Count("65536K free memory"), 0);
    Tap(kEnter);
    // The amount is static and would otherwise stay in force for later tests.
    RTXMemory::AvailableMemory(0);
    EXPECT_EQ(manager->CurDialog(), root);
}

}  // namespace
