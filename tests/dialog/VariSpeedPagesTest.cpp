// The varispeed pages on the real controller and the engine double: keys
// in, the LCD and the song's factor and flag, the engine's play speed and
// the controller's calls out. A card double sets the VCO maximum (the play
// band) and the varispeed band the engine reports.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "DialogKeysFixture.h"
#include "audio/Audio.h"
#include "dialog/VariSpeedDialogs.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "settings/Options.h"

namespace {

using controltest::kRate;
using namespace panelkey;

// Declared unsigned so that it can go to Tap directly and stand in one braced list with other key
// codes cast to unsigned.
constexpr unsigned kVariSpeed = 68;

// One channel a track at every rate; the VCO maximum and the varispeed band
// as the test sets them (the band's top is what the engine reports at
// rates up to 96 kHz: analogue in and out run at 192 kHz).
class VCOCard : public Audio {
public:
    // With one channel a track whatever the rate, the interleave never narrows the band, so the
    // limits in these tests come from the three public numbers below.
    unsigned long InterleaveFactor(unsigned long) const override { return 1; }
    int InstalledAnalogBits() override { return 24; }
    unsigned long InstalledMaxSampleRateAnalogIn() override { return 192000; }
    unsigned long InstalledMaxSampleRateAnalogOut() override { return 192000; }
    unsigned long GetMinimumVCOFreq() override { return bandLow; }
    unsigned long GetMaximum24TrackVCOFreq() override { return bandHigh; }
    unsigned long GetMaximumVCOFreq() override { return maxVCO; }
    // The overrides read these on each call, so a test can change them in mid-course and the next
    // query sees the new band. The defaults are half and twice 48 kHz, which makes the percent
    // factors run from -5000 to 10000.
    unsigned long bandLow = 24000, bandHigh = 96000, maxVCO = 192000;
};

// Each test starts from a bare root dialog, percent units, a stored factor of 100 (+1.00 %) and
// varispeed off. Tests drive pages by keys and read the result in three places: the song and
// prefs, the engine's speed, and the controller's dirty mask and call record.
class VariSpeedPages : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        root = new Dialog(0, 0, 0);
        Open(root);
        P()->VariSpeedUnits(0);
        S()->VariSpeedFactor(100);
        S()->VariSpeedFlag(0);
        // Switching off goes through the controller as well as the song, since the song's flag
        // alone is only stored data; the tests expect the engine at the plain rate afterwards.
        ASSERT_EQ(controller->VariSpeedFlag(0), err::NoError);
        controller->SyncLockFlag(0);
        // Comes last, so that the calls and dirty bits of the set-up itself are not taken for
        // something a page did.
        ClearDirty();
    }
    void TearDown() override
    {
        // The sound master flag is a global and would outlive the test; the sync lock and the
        // engine state are put back too, as tests here leave them set to values that make pages
        // refuse to open.
        MORVA_soundMasterFlag = 0;
        controller->SyncLockFlag(0);
        engine->State(RI8::Stopped);
        DialogKeysTest::TearDown();
    }
    VariSpeedDialog *OpenPage()
    {
        auto *page = new VariSpeedDialog(0);
        Open(page);
        return page;
    }
    // A page counts as closed when the root is the current dialog again, so this also holds after
    // a page refused to open.
    bool Closed() const { return manager->CurDialog() == root; }
    // Compares names only, over the calls recorded since the last ClearDirty or ClearCalls;
    // arguments have to be looked up in Calls().
    bool Called(const std::string &name) const
    {
        for (const auto &n : CallNames())
            if (n == name)
                return true;
        return false;
    }
    // Whether the controller was told that all of `bits` are dirty since
    // the last ClearDirty.
    bool Dirtied(int bits) const { return (controller->DirtyMask() & bits) == bits; }
    void ClearDirty()
    {
        controller->ClearDirtyMask();
        controller->ClearCalls();
    }
    // Takes the characters 0 to 9 only, as each is turned into a key by its distance from '0':
    // "250" taps kDigit0 + 2, kDigit0 + 5 and kDigit0.
    void Type(const std::string &digits)
    {
        for (char d : digits)
            Tap(kDigit0 + unsigned(d - '0'));
    }
    // The step count travels in an unsigned word of the event, so a negative count would be passed
    // in its wrapped form.
    void Turn(int steps) { manager->HandleEvent(MorvaEvent(DialogManager::kWheel, 0, 0, unsigned(steps))); }

    // A member of the fixture, so each test gets a new card with the default band and no change to
    // it reaches the next test.
    VCOCard card;
    Dialog *root = nullptr;
};

TEST_F(VariSpeedPages, ShowsTheFactorInItsUnitsAndVarispeedTwiceToggles)
{
    OpenPage();
    EXPECT_EQ(Lcd(0), "V-SPEED:+001.00%");
    EXPECT_EQ(Lcd(1), "UNITS: PERCENT  ");
    EXPECT_EQ(controller->DirtyMask(), 0) << "opening the page changes nothing";

    // Off: on at the stored factor, and the page closes.
    Tap(kVariSpeed);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S()->VariSpeedFlag(), 1);
    EXPECT_EQ(S()->VariSpeedFactor(), 100);
    // The factor is in hundredths of a percent: 48000 + 48000 * 100 / 10000 = 48480 Hz.
    EXPECT_EQ(engine->PlaySpeed(), 48480ul);
    EXPECT_TRUE(Dirtied(Controller::kDirtyProject));

    // On: off, the factor kept, the rate back.
    OpenPage();
    Tap(kVariSpeed);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S()->VariSpeedFlag(), 0);
    EXPECT_EQ(S()->VariSpeedFactor(), 100);
    EXPECT_EQ(engine->PlaySpeed(), kRate);

    // VARISPEED after another key is the page's cancel key: nothing toggles.
    OpenPage();
    // Any earlier key takes the toggle meaning away from VARISPEED. The digit is not applied
    // either, since only ENTER would do that.
    Tap(kDigit0 + 5);
    Tap(kVariSpeed);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S()->VariSpeedFlag(), 0);
}

TEST_F(VariSpeedPages, DigitsWaitForEnterWhileUpDownAndTheWheelApplyAtOnce)
{
    OpenPage();
    Type("250");
    EXPECT_EQ(Lcd(0), "V-SPEED:+002.50%");
    EXPECT_FALSE(Called("VariSpeedFactor")) << "typing is not applying";
    EXPECT_FALSE(Called("VariSpeedFlag"));
    EXPECT_EQ(engine->PlaySpeed(), kRate);
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S()->VariSpeedFactor(), 250);
    EXPECT_EQ(S()->VariSpeedFlag(), 1);
    // 250 is +2.50 %, and 48000 * 1.025 = 49200 Hz.
    EXPECT_EQ(engine->PlaySpeed(), 49200ul);

    // UP with varispeed off: the next factor at once, varispeed on.
    ASSERT_EQ(controller->VariSpeedFlag(0), err::NoError);
    // Only the flag was switched off, so the page reopens at the stored 250 and UP leads to 251.
    OpenPage();
    Tap(kUp);
    EXPECT_EQ(Lcd(0), "V-SPEED:+002.51%");
    EXPECT_EQ(S()->VariSpeedFactor(), 251);
    EXPECT_EQ(S()->VariSpeedFlag(), 1);
    // 48000 * 1.0251 is 49204.8 Hz; the fraction is dropped.
    EXPECT_EQ(engine->PlaySpeed(), 49204ul);
    Tap(kDown);
    Tap(kDown);
    EXPECT_EQ(S()->VariSpeedFactor(), 249);
    EXPECT_FALSE(Closed());

    // The wheel, from off again.
    ASSERT_EQ(controller->VariSpeedFlag(0), err::NoError);
    // Without this the calls made by UP and DOWN above would already satisfy the check for
    // VariSpeedFactor below. The page is still the one opened for UP.
    controller->ClearCalls();
    Turn(2);
    EXPECT_NE(S()->VariSpeedFactor(), 249);
    EXPECT_EQ(S()->VariSpeedFlag(), 1);
    EXPECT_TRUE(Called("VariSpeedFactor"));
    Tap(kCancel);
    EXPECT_TRUE(Closed());
}

TEST_F(VariSpeedPages, UnitsConvertThroughTheFrequencyAtEveryRate)
{
    // One percent above 96 kHz is 96960 Hz, past the default top of 96000, so the band is widened
    // to keep the 96 kHz rows from being limited.
    card.bandHigh = 200000;
    struct Row {
        long rate;
        int percent;
        int cents;
        const char *shown;
    } rows[] = {
        {44100, 100, 17, "V-SPEED:  +0017c"},   {48000, 100, 17, "V-SPEED:  +0017c"},
        {96000, 100, 17, "V-SPEED:  +0017c"},   {44100, -100, -17, "V-SPEED:  -0017c"},
        {48000, -100, -17, "V-SPEED:  -0017c"}, {96000, -100, -17, "V-SPEED:  -0017c"},
    };
    // One percent is about 17.2 cents up and 17.4 cents down, and the fraction is dropped towards
    // zero, giving 17 and -17. The ratio does not depend on the sample rate, so the rows agree at
    // all three rates.
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.rate) + " Hz, " + std::to_string(r.percent));
        S()->SampleRate(r.rate);
        P()->VariSpeedUnits(0);
        S()->VariSpeedFactor(r.percent);
        ASSERT_EQ(controller->VariSpeedFlag(0), err::NoError);
        ClearDirty();
        OpenPage();
        Tap(kFastFwdFP);  // to the units
        Tap(kUp);
        EXPECT_EQ(P()->VariSpeedUnits(), 1);
        EXPECT_EQ(Lcd(0), r.shown);
        EXPECT_EQ(Lcd(1), "UNITS: CENTS    ");
        EXPECT_EQ(S()->VariSpeedFactor(), r.cents);
        EXPECT_EQ(S()->VariSpeedFlag(), 1) << "UP applies at once";
        EXPECT_TRUE(Dirtied(Controller::kDirtyProject | Controller::kDirtyPrefs));
        // And back: the frequency's factor in percent again.
        Tap(kDown);
        EXPECT_EQ(P()->VariSpeedUnits(), 0);
        // The way back need not give 100 again: 17 cents above 48 kHz is about 48474 Hz, some 0.98
        // %. The expected value is therefore worked out from the cents and not from the row's
        // percent.
        EXPECT_EQ(S()->VariSpeedFactor(), controller->FreqToPercent(controller->CentsToFreq(r.cents)));
        Tap(kCancel);
        ASSERT_TRUE(Closed());
    }
}

TEST_F(VariSpeedPages, TheFactorsRangeStaysInsideTheCardsBand)
{
    // 51000 Hz at 48 kHz is 104.96 cents: 105 would run at 51003 Hz, which
    // the card cannot, so the range ends at 104.
    card.bandHigh = 51000;
    P()->VariSpeedUnits(1);
    S()->VariSpeedFactor(200);
    OpenPage();
    // The stored 200 is already limited when the page opens, before any key; ENTER then stores the
    // limited 104, which runs at about 50972 Hz.
    EXPECT_EQ(Lcd(0), "V-SPEED:  +0104c");
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S()->VariSpeedFactor(), 104);
    EXPECT_EQ(S()->VariSpeedFlag(), 1);
    EXPECT_LE(engine->PlaySpeed(), 51000ul);
    EXPECT_GT(engine->PlaySpeed(), kRate);
}

TEST_F(VariSpeedPages, ThePlayBandHoldsOnlyWhileRollingAboveA192kHzVCO)
{
    // The card's top is lifted to the highest VCO value, so the limits seen below come from the
    // play band and not from the card's range.
    card.bandHigh = 384000;
    // Turns a frequency into the factor the rows use, in percent units: 150000 Hz gives (150000 -
    // 48000) * 10000 / 48000 = 21250.
    const auto f = [this](unsigned long hz) { return long(controller->FreqToFactor(hz)); };
    struct Row {
        const char *name;
        unsigned long maxVCO;
        Controller::StateType state;
        unsigned long playSpeed;
        long factor;
        // For a 384 kHz VCO the band is chosen by the engine's current speed against 192000 and
        // 96000 Hz, a half and a quarter of it. Above a half the factor may not go below 192020
        // Hz; between them it stays within 96010 and 191980 Hz; below a quarter it may not pass
        // 95990 Hz. At a speed of 100000 Hz a factor of 0 is thus raised to 10002.
        long want;
    } rows[] = {
        {"192 kHz VCO: no band", 192000, Controller::Playing, 150000, 20000, 20000},
        {"stopped: no band", 384000, Controller::Stopped, 150000, 20000, 20000},
        {"above half: raised", 384000, Controller::Playing, 200000, 0, f(192020)},
        {"above half: kept", 384000, Controller::Playing, 200000, f(250000), f(250000)},
        {"between: raised", 384000, Controller::Recording, 100000, 0, f(96010)},
        {"between: lowered", 384000, Controller::Playing, 100000, f(250000), f(191980)},
        {"between: kept", 384000, Controller::Playing, 100000, f(150000), f(150000)},
        {"below a quarter: lowered", 384000, Controller::Playing, 50000, f(100000), f(95990)},
        {"below a quarter: kept", 384000, Controller::Playing, 50000, -500, -500},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        card.maxVCO = r.maxVCO;
        Enter(r.state);
        // The speed is set on the engine directly: the stored factor stays at 100 in all rows, and
        // it is the running speed that picks the band.
        engine->Speed(r.playSpeed);
        VariSpeedDialog *page = OpenPage();
        EXPECT_EQ(page->LimitFactor(r.factor), r.want);
        Tap(kCancel);
        ASSERT_TRUE(Closed());
    }
}

TEST_F(VariSpeedPages, AFactorOutsideThePlayBandIsRefusedAtEnterAndAtTheToggle)
{
    card.bandHigh = 384000;
    card.maxVCO = 384000;
    Enter(Controller::Playing);
    // 50000 Hz lies below a quarter of 384 kHz, so the play band ends at 95990 Hz and the 100000
    // Hz factor is outside it.
    engine->Speed(50000);
    const int outside = controller->FreqToFactor(100000);
    S()->VariSpeedFactor(outside);
    // ENTER and a first VARISPEED are separate ways to apply the stored factor, and both have to
    // refuse before calling the controller.
    for (unsigned key : {unsigned(kEnter), kVariSpeed}) {
        SCOPED_TRACE(key);
        controller->ClearCalls();
        OpenPage();
        Tap(key);
        EXPECT_EQ(ShownMessage(), "CAN'T CHANGE IN /PLAY OR RECORD  ");
        EXPECT_TRUE(Closed()) << "the message closes the chain";
        EXPECT_FALSE(Called("VariSpeedFactor"));
        EXPECT_FALSE(Called("VariSpeedFlag"));
        EXPECT_EQ(engine->PlaySpeed(), 50000ul) << "the engine keeps its speed";
    }
}

// A lock value of 4 or 8 refuses as chasing whatever the source; 1 or 2 refuses as syncing unless
// the source is 3 or 4 and slaved. The sound master page drops the chasing refusal but keeps the
// syncing one.
TEST_F(VariSpeedPages, ChasingAndSyncingRefuseThePage)
{
    struct Row {
        const char *name;
        int lock, source, slaved;
        bool soundMaster;
        std::string want;
    } rows[] = {
        {"chasing (bit 2)", 4, 0, 0, false, "CAN'T VARISPEED/WHILE CHASING"},
        {"chasing (bit 3)", 8, 3, 1, false, "CAN'T VARISPEED/WHILE CHASING"},
        {"syncing", 1, 0, 0, false, "CAN'T VARISPEED/WHILE SYNCING"},
        {"syncing to source 3, not slaved", 2, 3, 0, false, "CAN'T VARISPEED/WHILE SYNCING"},
        {"syncing to source 3, slaved", 2, 3, 1, false, ""},
        {"syncing to source 4, slaved", 1, 4, 1, false, ""},
        {"syncing to source 2, slaved", 1, 2, 1, false, "CAN'T VARISPEED/WHILE SYNCING"},
        {"not locked", 0, 0, 0, false, ""},
        {"sound master: chasing is no refusal", 4, 0, 0, true, ""},
        {"sound master: syncing", 1, 0, 0, true, "CAN'T VARISPEED/WHILE SYNCING"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The lock, source and slave state must be in place before the page opens, because the
        // refusal is decided on opening.
        controller->SyncLockFlag(r.lock);
        controller->SyncSource(r.source);
        controller->SlaveSyncState(r.slaved);
        if (r.soundMaster)
            Open(new SoundMasterVariSpeedDialog(0));
        else
            OpenPage();
        EXPECT_EQ(ShownMessage(), r.want);
        // A refused page has closed by itself; an accepted one is still open and needs CANCEL
        // before the next row.
        if (r.want.empty())
            Tap(kCancel);
        EXPECT_TRUE(Closed());
    }
}

TEST_F(VariSpeedPages, SoundMasterNumbersAreHundredthsOfAPercentClampedToTheBand)
{
    // Starts in cents so that the first row shows ENTER switching the units to percent.
    P()->VariSpeedUnits(1);
    struct Row {
        const char *name;
        unsigned long bandLow, bandHigh;
        std::vector<unsigned> keys;
        // In the third row -2000 would be 38400 Hz, below the band's 43200, so it is raised to
        // (43200 - 48000) * 10000 / 48000 = -1000. In the last row the minus discards the 7, and
        // the -3 it leaves stored is what the refusal check at the end expects to find again.
        long want;
    } rows[] = {
        {"-20.00 %", 24000, 96000, {kMinus, kDigit0 + 2, kDigit0, kDigit0, kDigit0}, -2000},
        {"+1.50 %", 24000, 96000, {kPlus, kDigit0 + 1, kDigit0 + 5, kDigit0}, 150},
        {"the lowest factor when the band ends above it",
         43200,
         96000,
         {kMinus, kDigit0 + 2, kDigit0, kDigit0, kDigit0},
         -1000},
        {"a minus after digits starts again", 24000, 96000, {kDigit0 + 7, kMinus, kDigit0 + 3}, -3},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        card.bandLow = r.bandLow;
        card.bandHigh = r.bandHigh;
        Open(new SoundMasterVariSpeedDialog(0));
        for (unsigned key : r.keys)
            Tap(key);
        EXPECT_FALSE(Closed());
        Tap(kEnter);
        EXPECT_TRUE(Closed());
        EXPECT_EQ(P()->VariSpeedUnits(), 0) << "percent";
        EXPECT_EQ(S()->VariSpeedFactor(), r.want);
        EXPECT_EQ(S()->VariSpeedFlag(), 1);
    }
    EXPECT_TRUE(Dirtied(Controller::kDirtyProject | Controller::kDirtyPrefs));

    // The top is taken to 55000 Hz at least; beyond a band that ends
    // below it the controller refuses the factor, and varispeed stays as
    // it was instead of running on at the old factor.
    card.bandHigh = 50000;
    ASSERT_EQ(controller->VariSpeedFlag(0), err::NoError);
    controller->ClearCalls();
    Open(new SoundMasterVariSpeedDialog(0));
    // 9000 asks for +90 %, or 91200 Hz. The page cuts that to 55000 Hz, factor 1458, which is
    // still above the card's 50000.
    for (unsigned key : {kDigit0 + 9, unsigned(kDigit0), unsigned(kDigit0), unsigned(kDigit0)})
        Tap(key);
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    // The attempt is looked up with its argument, since the song alone could not tell a refused
    // factor from one never asked for.
    bool askedFor55000 = false;
    for (const auto &call : controller->Calls())
        askedFor55000 |= call.name == "VariSpeedFactor" && int(call.words[0]) == (55000 - kRate) * 10000 / kRate;
    EXPECT_TRUE(askedFor55000);
    EXPECT_EQ(S()->VariSpeedFactor(), -3);
    EXPECT_EQ(S()->VariSpeedFlag(), 0);
    EXPECT_EQ(log.Count("SoundMaster VariSpeed: factor 1458 refused; varispeed left as it was\n"), 1);
}

TEST_F(VariSpeedPages, SoundMasterTogglesSaturatesAndRefusesWhileScrubbing)
{
    // VARISPEED first: on, then off.
    auto *page = new SoundMasterVariSpeedDialog(0);
    Open(page);
    Tap(kVariSpeed);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S()->VariSpeedFlag(), 1);
    Open(new SoundMasterVariSpeedDialog(0));
    Tap(kVariSpeed);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S()->VariSpeedFlag(), 0);

    // Eleven digits stay at the 32-bit limit; ENTER clamps to the top.
    page = new SoundMasterVariSpeedDialog(0);
    Open(page);
    for (int i = 0; i < 11; ++i)
        Tap(kDigit0 + 9);
    // Nine nines still fit in 32 bits; the tenth would make 9999999999, past 2147483647, so the
    // number stops at the limit instead of wrapping.
    EXPECT_EQ(page->Number(), INT_MAX);
    Tap(kEnter);
    // With the default card the top is 96000 Hz, a factor of 10000; the negative entry below ends
    // at 24000 Hz, or -5000.
    EXPECT_EQ(S()->VariSpeedFactor(), controller->FreqToFactor(card.bandHigh));
    page = new SoundMasterVariSpeedDialog(0);
    Open(page);
    Tap(kMinus);
    for (int i = 0; i < 11; ++i)
        Tap(kDigit0 + 9);
    Tap(kEnter);
    EXPECT_EQ(S()->VariSpeedFactor(), controller->FreqToFactor(card.bandLow));

    // CANCEL leaves everything as it was.
    const int factor = S()->VariSpeedFactor();
    Open(new SoundMasterVariSpeedDialog(0));
    Tap(kDigit0 + 1);
    Tap(kCancel);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S()->VariSpeedFactor(), factor);

    // Seeking is the engine state the page reports as scrubbing; TearDown sets it back to stopped.
    engine->State(RI8::Seeking);
    Open(new SoundMasterVariSpeedDialog(0));
    EXPECT_EQ(ShownMessage(), "CAN'T VARISPEED/WHILE SCRUBBING");
    EXPECT_TRUE(Closed());
}

}  // namespace
