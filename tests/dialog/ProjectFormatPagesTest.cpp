// The project's format pages (sample rate, bit resolution, time code format
// and rate, the new projects' defaults) and its counter pages (display mode,
// tempo map) on the real controller with the engine double: keys through the
// dialog manager, the LCD read back, the effect judged on the song, the
// preferences, the class-wide defaults and the linked unit's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogKeysFixture.h"
#include "QuestionPages.h"
#include "audio/Audio.h"
#include "dialog/ProjectCounterDialogs.h"
#include "dialog/ProjectFormatDialogs.h"
#include "dialog/ValueField.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "support/SavedSongDefaults.h"

using namespace panelkey;
using controltest::At;
using controltest::Hex;
using controltest::kRate;
using controltest::kZero;
using morva::test::ShownLine;

namespace dialogtest {
namespace {

using Factor = std::function<unsigned long(unsigned long)>;

// A card with analogue I/O at every rate whose interleave (channels a
// track takes at a rate) the test sets; one channel a track until then.
class InterleaveCard : public Audio {
public:
    unsigned long InterleaveFactor(unsigned long rate) const override { return factor(rate); }
    int InstalledAnalogBits() override { return 24; }
    unsigned long InstalledMaxSampleRateAnalogIn() override { return 192000; }
    unsigned long InstalledMaxSampleRateAnalogOut() override { return 192000; }

    Factor factor = [](unsigned long) { return 1ul; };
};

unsigned long DoubleAbove48k(unsigned long rate) { return rate > 48000 ? 2 : 1; }

class ProjectFormatPages : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        card = std::make_unique<InterleaveCard>();
        root = new Dialog(0, 0, 0);
        Open(root);
    }
    void TearDown() override
    {
        DialogKeysTest::TearDown();
        card.reset();
    }
    int Run(const std::function<int()> &sequence, const std::vector<morva::test::Step> &steps)
    {
        const int result = morva::test::AnswerPages(*manager, sequence, steps);
        RunQueued();  // the answers' last releases, so no key reads as held
        return result;
    }
    // A take on track 1, so the song holds audio.
    void Record()
    {
        S()->RegionList(0)->AddTail(new Region(At(0), FileID(0x101ul), SampleNumber(0), SampleNumber(48000)),
                                    DelRegion);
        ASSERT_TRUE(S()->HasAudio());
    }
    // The page's choice field set to `choice`, as UP and DOWN would.
    static void Choose(Dialog *page, int choice)
    {
        auto *field = dynamic_cast<ValueField *>(static_cast<FieldDialog *>(page)->Field(1));
        ASSERT_NE(field, nullptr);
        field->SetValue(choice);
    }
    std::string Line(int n) const
    {
        std::string text = Lcd(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::vector<std::pair<int, long long>> Sent() const
    {
        std::vector<std::pair<int, long long>> sent;
        for (const auto &p : link->Parameters())
            sent.emplace_back(p.number, p.value);
        return sent;
    }
    morva::test::SavedSongDefaults savedDefaults;
    std::unique_ptr<InterleaveCard> card;
    Dialog *root = nullptr;  // the page under the pages, as the root page is
};

// ---- sample rate -----------------------------------------------------------------

// A rate the table does not hold (0) opens on 48; the field offers the
// fifteen rates and ENTER on an empty project sets the chosen one.
TEST_F(ProjectFormatPages, TheRatePageOpensOnTheSongsRateAndSetsTheChosenOne)
{
    S()->SampleRate(0);
    auto *page = new ProjectSampleRateDialog(0);
    Open(page);
    EXPECT_EQ(Line(0), "SAMPLE RATE:");
    EXPECT_EQ(Line(1), "  48      KHz");
    EXPECT_STREQ(page->Selection(), "48");
    Tap(kDown);
    EXPECT_EQ(Line(1), "  47.952  KHz");
    Tap(kUp);
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(Line(1), "  88.112  KHz");
    Tap(kEnter);
    EXPECT_EQ(S()->SampleRate(), 88112);
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(SampleRateDialog::RateToIndex(SampleRateDialog::IndexToRate(i)), i);
    EXPECT_EQ(SampleRateDialog::IndexToRate(15), 48000);
    EXPECT_EQ(SampleRateDialog::IndexToRate(-1), 48000);
}

// With audio recorded: a rate of the same interleave is asked for (NO
// changes nothing), one of another interleave is refused without a
// question; a card of one channel a track everywhere always asks.
TEST_F(ProjectFormatPages, ARateChangeOverAudioAsksOrIsRefusedByTheInterleave)
{
    const struct {
        const char *what;
        Factor factor;
        long from, to;
        bool asks;
    } cases[] = {
        {"44.1 to 48, one channel a track at both", &DoubleAbove48k, 44100, 48000, true},
        {"48 to 96, the interleave doubles", &DoubleAbove48k, 48000, 96000, false},
        {"48 to 96 on a card of one channel a track", [](unsigned long) { return 1ul; }, 48000, 96000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        card->factor = c.factor;
        ASSERT_EQ(controller->SampleRate(c.from, 1), err::NoError);
        ASSERT_EQ(S()->SampleRate(), c.from);
        ASSERT_NO_FATAL_FAILURE(Record());
        const int to = SampleRateDialog::RateToIndex(c.to);
        if (!c.asks) {
            auto *page = new ProjectSampleRateDialog(0);
            Open(page);
            Choose(page, to);
            Tap(kEnter);
            EXPECT_EQ(ShownMessage(), "AUDIO RECORDED/CANT CHANGE RATE");
            EXPECT_EQ(S()->SampleRate(), c.from);
            EXPECT_EQ(manager->CurDialog(), root) << "the message closed the chain";
            continue;
        }
        // NO first: nothing changes. (STOP accepts as ENTER does and
        // leaves ENTER free to answer.)
        auto *page = new ProjectSampleRateDialog(0);
        Open(page);
        Choose(page, to);
        Run([&] { return Tap(kStopFP), 0; }, {{"AUDIO RECORDED.", "CHNG RATE?NO YES", {kEnter}}});
        EXPECT_EQ(ShownMessage(), "CHANGE CANCELLED/PRESS ANY BUTTON");
        EXPECT_EQ(S()->SampleRate(), c.from);
        EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
        // YES: the rate changes.
        page = new ProjectSampleRateDialog(0);
        Open(page);
        Choose(page, to);
        Run([&] { return Tap(kStopFP), 0; }, {{"AUDIO RECORDED.", "CHNG RATE?NO YES", {kRight, kEnter}}});
        EXPECT_EQ(S()->SampleRate(), c.to);
        EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
        S()->RegionList(0)->DestroyAll();
    }
}

// While the transport runs neither the rate nor the format changes.
TEST_F(ProjectFormatPages, NeitherRateNorFormatChangesWhilePlaying)
{
    ASSERT_EQ(controller->SampleRate(48000, 1), err::NoError);
    ASSERT_EQ(controller->AudioFormat(0), err::NoError);
    Enter(Controller::Playing);
    auto *rate = new ProjectSampleRateDialog(0);
    Open(rate);
    Choose(rate, SampleRateDialog::RateToIndex(44100));
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "CAN'T CHANGE/WHILE PLAYING");
    EXPECT_EQ(S()->SampleRate(), 48000);
    auto *format = new ProjectAudioFormatDialog(0);
    Open(format);
    Choose(format, 1);
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "CAN'T CHANGE FMT/WHILE PLAYING");
    EXPECT_EQ(S()->AudioFormat(), 0);
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
}

// ---- bit resolution --------------------------------------------------------------

// With audio the format is refused; on an empty project the undo levels,
// the clipboard and the edit record go before the format changes.
TEST_F(ProjectFormatPages, TheFormatChangesOnlyOnAnEmptyProjectAndDropsTheEdits)
{
    ASSERT_EQ(controller->AudioFormat(0), err::NoError);
    ASSERT_NO_FATAL_FAILURE(Record());
    auto *page = new ProjectAudioFormatDialog(0);
    Open(page);
    EXPECT_EQ(Line(0), "BIT RESOLUTION:");
    EXPECT_EQ(Line(1), "   16-BIT PCM");
    Tap(kUp);
    EXPECT_EQ(Line(1), "   24-BIT PCM");
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "AUDIO RECORDED/CAN'T CHANGE FMT");
    EXPECT_EQ(S()->AudioFormat(), 0);

    S()->RegionList(0)->DestroyAll();
    ::System *system = controller->System();
    system->Clip()->Length(SampleNumber(500));
    system->NPE()->FromStart(At(100));
    S()->UndoDimension(10);
    S()->UndoOperation(S()->UndoLevel(), 2);
    page = new ProjectAudioFormatDialog(0);
    Open(page);
    Tap(kUp);
    Tap(kEnter);
    EXPECT_EQ(S()->AudioFormat(), 2);
    EXPECT_EQ(system->Clip()->Length(), SampleNumber(0)) << "the clipboard emptied";
    EXPECT_EQ(system->NPE()->FromStart(), SampleNumber(-1)) << "the edit marks dropped";
    EXPECT_EQ(S()->UndoOperation(S()->UndoLevel()), 0) << "the undo levels dropped";
    // A stored 2 opens on 24-BIT, anything else on 16-BIT.
    Open(new ProjectAudioFormatDialog(0));
    EXPECT_EQ(Line(1), "   24-BIT PCM");
    Tap(kCancel);
}

// ---- time code -------------------------------------------------------------------

// Rate code 7 opens on 23.976 and is stored as 6; SMPTE over a stored 0x82
// keeps bit 7 (0x81) and the rate page follows one level up; each rate
// stores its video reference.
TEST_F(ProjectFormatPages, TheTimecodePagesMapCodesAndKeepTheSourceFlag)
{
    S()->SmpteRate(7);
    auto *rate = new ProjectTimecodeRateDialog(0);
    Open(rate);
    EXPECT_EQ(Line(0).rfind("TC RATE:", 0), 0u) << Line(0);
    EXPECT_EQ(rate->Choice(), 0);
    Tap(kEnter);
    EXPECT_EQ(controller->SyncTimecodeRate(), 6);
    EXPECT_EQ(controller->SyncVideoRef(), 5);

    const struct {
        int choice, code, video;
    } rates[] = {{0, 6, 5}, {1, 0, 4}, {2, 1, 2}, {3, 2, 0}, {4, 3, 0}, {5, 5, 1}, {6, 4, 1}};
    for (const auto &r : rates) {
        SCOPED_TRACE(r.code);
        auto *page = new ProjectTimecodeRateDialog(0);
        Open(page);
        page->SetValue(r.choice);
        Tap(kEnter);
        EXPECT_EQ(controller->SyncTimecodeRate(), r.code);
        EXPECT_EQ(controller->SyncVideoRef(), r.video);
    }

    controller->SyncTimecodeSource(0x82);
    auto *format = new ProjectTimecodeFormatDialog(0);
    Open(format);
    EXPECT_EQ(Line(0), "TC FORMAT:");
    EXPECT_EQ(format->Choice(), 1) << "MTC";
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(controller->SyncTimecodeSource(), 0x81);
    EXPECT_EQ(DescribeDialog(manager->CurDialog()), "ProjectTimecodeRateDialog(1)");
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root) << "the rate page's cancel closes the chain";
    EXPECT_EQ(controller->SyncTimecodeSource(), 0x81) << "the format stays stored";
}

// Slaved to video whose reference no video runs at: the rate is stored,
// slave sync stays off and the page stays open under the message; slaved
// to time code, sync follows the project's format.
TEST_F(ProjectFormatPages, ASlavedUnitTakesUpSyncAgainAtTheNewRate)
{
    controller->SyncSource(3);
    ASSERT_EQ(controller->SlaveSyncFlag(1), err::NoError);
    auto *page = new ProjectTimecodeRateDialog(0);
    Open(page);
    page->SetValue(5);  // 30 non-drop: video reference 1, which no video runs at
    Tap(kEnter);
    EXPECT_EQ(controller->SyncTimecodeRate(), 5);
    EXPECT_EQ(controller->SyncVideoRef(), 1);
    EXPECT_EQ(controller->SlaveSyncFlag(), 0);
    EXPECT_EQ(ShownMessage(), "INVALID VID RATE/CHECK TC RATE");
    EXPECT_EQ(manager->CurDialog(), page) << "the rate page stays open";
    Tap(kCancel);

    controller->SyncSource(1);
    controller->SyncTimecodeSource(0x82);
    ASSERT_EQ(controller->SlaveSyncFlag(1), err::NoError);
    page = new ProjectTimecodeRateDialog(0);
    Open(page);
    page->SetValue(1);
    Tap(kEnter);
    EXPECT_EQ(controller->SyncSource(), 2) << "MTC, as the project's format";
    EXPECT_EQ(controller->TimecodeReference(), 2);
    EXPECT_EQ(controller->SlaveSyncFlag(), 1);
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
    ASSERT_EQ(controller->SlaveSyncFlag(0), err::NoError);
}

// ---- the new projects' defaults ----------------------------------------------------

// Each default page stores the preference and the class-wide default, and
// leaves the current project alone; the rate page tells linked units
// (parameter 45).
TEST_F(ProjectFormatPages, TheDefaultPagesSetWhatNewProjectsTake)
{
    const long rate = S()->SampleRate();
    const int format = S()->AudioFormat(), smpte = S()->SmpteRate(), source = controller->SyncTimecodeSource();
    link->ClearParameters();

    auto *ratePage = new DefaultSampleRateDialog(0);
    Open(ratePage);
    EXPECT_EQ(Line(0), "DEF SAMPLE RATE:");
    Choose(ratePage, SampleRateDialog::RateToIndex(96000));
    Tap(kEnter);
    EXPECT_EQ(P()->DefaultSampleRate(), 96000);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, long long>>{{45, 96000}}));

    P()->DefaultAudioFormat(0);
    Open(new DefaultAudioFormatDialog(0));
    EXPECT_EQ(Line(0), "DEF BIT RES:");
    Tap(kUp);
    Tap(kEnter);
    EXPECT_EQ(P()->DefaultAudioFormat(), 2);

    auto *tcFormat = new DefaultTimecodeFormatDialog(0);
    Open(tcFormat);
    EXPECT_EQ(Line(0), "DEF TC FORMAT:");
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(P()->DefaultTimecodeFormat(), 2);
    auto *tcRate = dynamic_cast<DefaultTimecodeRateDialog *>(manager->CurDialog());
    ASSERT_NE(tcRate, nullptr) << DescribeDialog(manager->CurDialog());
    EXPECT_EQ(tcRate->Level(), 1);
    EXPECT_EQ(Line(0).rfind("DEF TC RATE:", 0), 0u) << Line(0);
    tcRate->SetValue(2);  // 25
    Tap(kEnter);
    EXPECT_EQ(P()->DefaultSmpteRate(), 1);
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());

    // A biphase rate other than 1 shows 24 and stores 0.
    P()->DefaultBiphaseRate(5);
    Open(new DefaultBiphaseRateDialog(0));
    EXPECT_EQ(Line(0), "DEF BIPHASE");
    EXPECT_EQ(Line(1), "RATE: 24");
    Tap(kEnter);
    EXPECT_EQ(P()->DefaultBiphaseRate(), 0);

    // New projects take them; the current one did not change.
    EXPECT_EQ(S()->SampleRate(), rate);
    EXPECT_EQ(S()->AudioFormat(), format);
    EXPECT_EQ(S()->SmpteRate(), smpte);
    EXPECT_EQ(controller->SyncTimecodeSource(), source);
    const Song fresh(SampleNumber(0), 0, "");
    EXPECT_EQ(fresh.SampleRate(), 96000);
    EXPECT_EQ(fresh.AudioFormat(), 2);
    EXPECT_EQ(fresh.SmpteRate(), 1);
    EXPECT_EQ(fresh.VideoRef(), 2);
    EXPECT_EQ(fresh.PosSource(), 2);
}

// ---- display mode and tempo map ---------------------------------------------------

// Each choice and the pair it stores; display mode 0 with sync display 128
// opens on INT/EXT SMPTE, and the parameters go out as 24 then 25.
TEST_F(ProjectFormatPages, TheDisplayPageStoresTheModeAndTheSyncDisplay)
{
    S()->DisplayMode(0);
    controller->SyncDisplay(128);
    link->ClearParameters();
    auto *page = new DisplayModeDialog(0);
    Open(page);
    EXPECT_EQ(Lcd(0), "DISPLAY MODE:   ");
    EXPECT_EQ(Line(1), "INT/EXT SMPTE");
    Tap(kUp);
    EXPECT_EQ(Line(1), "SMPTE");
    Tap(kEnter);
    EXPECT_EQ(S()->DisplayMode(), 0);
    EXPECT_EQ(controller->SyncDisplay(), 0);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, long long>>{{24, 0}, {25, 0}}));

    const struct {
        int mode, syncDisplay, opensOn, chosen, storesMode, storesSync;
    } cases[] = {
        {0, 0, 1, 0, 0, 128},
        {1, 0, 2, 3, 2, 0},
        {2, 128, 3, 2, 1, 0},
        {7, 0, 0, 0, 0, 128},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        S()->DisplayMode(c.mode);
        controller->SyncDisplay(c.syncDisplay);
        auto *p = new DisplayModeDialog(0);
        Open(p);
        auto *field = dynamic_cast<ValueField *>(p->Field(1));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->Value(), c.opensOn);
        field->SetValue(c.chosen);
        Tap(kEnter);
        EXPECT_EQ(S()->DisplayMode(), c.storesMode);
        EXPECT_EQ(controller->SyncDisplay(), c.storesSync);
    }
    // The DISPLAY key closes the page.
    Open(new DisplayModeDialog(0));
    Tap(419);
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
}

// Under 30.0 BPM the page says so and stays; 120.0 in 4/4 sends the packed
// map; a stored note value of 3 opens on 4 and stores 4.
TEST_F(ProjectFormatPages, TheTempoMapRefusesASlowTempoAndSendsThePackedMap)
{
    S()->BeatsPerTenMinutes(1200);
    S()->BeatsPerBar(4);
    S()->BeatsPerWholeNote(3);
    link->ClearParameters();
    auto *page = new MidiTempoMapDialog(0);
    Open(page);
    EXPECT_EQ(Lcd(0), "BARS 001 - 999  ");
    EXPECT_EQ(Lcd(1), "120.0 BPM   4/4 ");
    Tap(kEnter);
    EXPECT_EQ(S()->BeatsPerWholeNote(), 4);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, long long>>{{27, 1200 + 4 * 65536 + 4 * 16777216LL}}));

    const struct {
        const char *typed;
        bool accepted;
    } tempos[] = {{"299", false}, {"300", true}};
    for (const auto &t : tempos) {
        SCOPED_TRACE(t.typed);
        S()->BeatsPerTenMinutes(1200);
        auto *p = new MidiTempoMapDialog(0);
        Open(p);
        for (const char *d = t.typed; *d; ++d)
            Tap(kDigit0 + unsigned(*d - '0'));
        Tap(kEnter);
        if (t.accepted) {
            EXPECT_EQ(S()->BeatsPerTenMinutes(), 300);
            EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
        } else {
            EXPECT_EQ(ShownMessage(), "BPM MUST BE >=30/PRESS ANY BUTTON");
            EXPECT_EQ(manager->CurDialog(), p) << "the page stays for the tempo";
            EXPECT_EQ(S()->BeatsPerTenMinutes(), 1200);
            Tap(kCancel);
        }
    }
    EXPECT_EQ(MidiTempoMapDialog::NoteChoice(64), 6);
    EXPECT_EQ(MidiTempoMapDialog::NoteValue(7), 1);
}

}  // namespace
}  // namespace dialogtest
