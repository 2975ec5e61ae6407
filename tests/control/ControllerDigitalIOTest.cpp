// The digital interfaces' preferences reach the synchroniser when the
// controller applies the preferences at start-up: every field its own
// value, so a swapped pair or a field sent in the wrong place shows.
#include <gtest/gtest.h>

#include <cstring>

#include "control/ControllerFixture.h"
#include "control/DigitalIOPrefs.h"
#include "engine/RI8.h"
#include "model/MTMCounter.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "sync/Synchronize.h"

namespace controltest {
namespace {

using Settings = Synchronize::DigitalIOSettings;

struct Field {
    const char *name;
    void (Prefs::*set)(int);
    int Settings::*sent;
    int value;
};

// Distinct values throughout: the sample points, track groups and rephase
// flags come in pairs (below and at 48 kHz) that must not cross.
const Field kFields[] = {
    {"emphasis", &Prefs::DigitalOutEmphasis, &Settings::emphasis, 1},
    {"TDIF sample point", &Prefs::TdifSamplePoint, &Settings::tdifSamplePoint, 2},
    {"TDIF sample point 48", &Prefs::TdifSamplePoint48, &Settings::tdifSamplePoint48, 5},
    {"TDIF track group", &Prefs::TdifTrackGroup, &Settings::tdifTrackGroup, 0},
    {"TDIF track group 48", &Prefs::TdifTrackGroup48, &Settings::tdifTrackGroup48, 3},
    {"TDIF rephase", &Prefs::TdifRephaseFlag, &Settings::tdifRephase, 0},
    {"TDIF rephase 48", &Prefs::TdifRephaseFlag48, &Settings::tdifRephase48, 1},
    {"TDIF clock source", &Prefs::TdifClockSource, &Settings::tdifClockSource, 4},
    {"AES sync pair", &Prefs::AesMultiSyncChannelPair, &Settings::aesSyncPair, 7},
    {"MADI legacy 96k", &Prefs::MADILegacy96kHzFlag, &Settings::madiLegacy96k, 1},
    {"MADI interlace", &Prefs::MADIInterlaceChannels, &Settings::madiInterlace, 0},
    {"MADI optical", &Prefs::MADIOpticalIO, &Settings::madiOptical, 1},
};

// A controller whose preferences hold the values above and two ADAT sets
// told apart by their reference pulse source, with the synchroniser the
// engine's bring-up makes.
class DigitalIOPrefsTest : public ControllerTest {
protected:
    void SetUp() override
    {
        Synchronize::Create(0);
        ControllerTest::SetUp();
        Prefs &prefs = *controller->Prefs();
        for (const Field &f : kFields)
            (prefs.*f.set)(f.value);
        adat.RefplsSource = 1;
        adat.InAlignB = 6;
        adat48.RefplsSource = 2;
        adat48.OutExtendDelayC = 9;
        prefs.AdatParams(&adat);
        prefs.AdatParams48(&adat48);
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        Synchronize::Destroy();
    }
    void ExpectSent(const Prefs &prefs) const
    {
        const Settings &sent = theSynchronizer->DigitalIO();
        for (const Field &f : kFields)
            EXPECT_EQ(sent.*f.sent, f.value) << f.name;
        EXPECT_EQ(sent.aesStatusPair, prefs.AesMultiStatusChannelPair());
        EXPECT_EQ(std::memcmp(&sent.adat, &adat, sizeof adat), 0) << "ADAT below 48 kHz";
        EXPECT_EQ(std::memcmp(&sent.adat48, &adat48, sizeof adat48), 0) << "ADAT at 48 kHz";
    }

    AdatParameters adat, adat48;
};

TEST_F(DigitalIOPrefsTest, StartUpSendsEveryDigitalSettingToTheSynchroniser)
{
    ASSERT_EQ(theSynchronizer->DigitalIO().madiOptical, 0);
    Start();
    ExpectSent(*controller->Prefs());
}

TEST_F(DigitalIOPrefsTest, TheSynchroniserKeepsItsOwnCopyOfTheAdatSets)
{
    Prefs &prefs = *controller->Prefs();
    ASSERT_EQ(SendDigitalIOPrefs(prefs, theRI8), err::NoError);
    // Preferences replaced later (a reload, a reset) leave what was sent.
    AdatParameters other;
    prefs.AdatParams(&other);
    prefs.AdatParams48(&other);
    ExpectSent(prefs);
}

// A settings change pushed from the song: the display mode (the sync
// display off for any mode but timecode), the bar counter's tempo and meter,
// and every digital setting in its place.
TEST_F(DigitalIOPrefsTest, PushingThePreferencesTakesTheSongsDisplayAndTempo)
{
    Song &song = *controller->Song();
    song.BeatsPerTenMinutes(1234);
    song.BeatsPerBar(7);
    song.BeatsPerWholeNote(8);
    for (int mode : {1, 0}) {
        song.DisplayMode(mode);
        controller->SyncDisplay(128);
        ASSERT_EQ(controller->DoSetPrefs(), err::NoError);
        EXPECT_EQ(controller->DisplayMode(), mode);
        EXPECT_EQ(controller->SyncDisplay(), mode ? 0 : 128) << mode;
    }
    const auto *bars = static_cast<const MTMCounter *>(controller->Counter(1));
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->BeatsPerTenMinutes(), 1234);
    EXPECT_EQ(bars->BeatsPerBar(), 7);
    EXPECT_EQ(bars->BeatsPerWholeNote(), 8);
    ExpectSent(*controller->Prefs());
}

TEST_F(DigitalIOPrefsTest, NoEngineOrNoSynchroniserIsNotAFailure)
{
    Prefs &prefs = *controller->Prefs();
    EXPECT_EQ(SendDigitalIOPrefs(prefs, nullptr), err::NoError);
    Synchronize::Destroy();
    EXPECT_EQ(SendDigitalIOPrefs(prefs, theRI8), err::NoError);
    // Not made again: a synchroniser made now would make its interface chip
    // after the timer runtime started, and the runtime removes the chip's
    // timer before the fixture removes the chip.
}

}  // namespace
}  // namespace controltest
