// The sync and timecode pages on the dialog manager with the front-panel
// display and an audio double that reports the cards: the sync reference's
// list and starting entry, its refusals and what accepting stores and
// restarts, the SYNC toggle, the link slave's refusal; the sync offset with
// its sign; the biphase chase offset; the timecode format, freewheel, chase
// mode, cue time, lock speed, threshold and static timecode pages. Judged
// on the LCD, the controller's own call log, the preference record, the
// project and the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CardsAudio.h"
#include "audio/Audio.h"
#include "dialog/DialogKeysFixture.h"
#include "dialog/DigitalCardDialogs.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SyncDialogs.h"
#include "dialog/TimecodeDialogs.h"
#include "dialog/TimecodeRateDialog.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "settings/Options.h"

namespace dialogtest {
namespace {

using namespace panelkey;
using Lines = std::vector<std::string>;

constexpr unsigned kExtSyncFP = 67, kOffsetKey = 96, kWheelKey = 0;

class SyncPages : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        theAudio = &audio;
        root = new Dialog(0, 0, 0);
        Open(root);
    }
    void TearDown() override
    {
        theAudio = nullptr;
        link->Standalone();
        SYNC_thresholdAdjust = 1;
        DialogKeysTest::TearDown();
    }
    std::string Line(int n) const
    {
        std::string text = Lcd(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // The sync calls of the controller in order, with their first word
    // (the chase the controller switches by itself around sync is left out).
    Lines Sequence() const
    {
        Lines out;
        for (const auto &call : controller->Calls()) {
            if (call.name == "SetPrefs")
                out.push_back(call.name);
            else if (call.name == "SlaveSyncFlag" || call.name == "RechaseMode" || call.name == "FreewheelFrames")
                out.push_back(call.name + (call.words.empty() ? "" : " " + std::to_string(call.words[0])));
        }
        return out;
    }
    void Fresh()
    {
        controller->ClearCalls();
        controller->ClearDirtyMask();
        engine->ClearOps();
    }
    // The sync page opened on the stored settings and moved to `entry`.
    SyncSourceDialog *OpenOn(int entry)
    {
        auto *page = new SyncSourceDialog(0, 0);
        Open(page);
        // DOWN goes towards the first entry, UP towards the last.
        for (int i = 0; i < SyncSourceDialog::kEntries && page->Entry() > entry; ++i)
            Tap(kDown);
        for (int i = 0; i < SyncSourceDialog::kEntries && page->Entry() < entry; ++i)
            Tap(kUp);
        return page;
    }
    int Logged(const std::string &line) const { return log.Count(line); }

    CardsAudio audio;
    Dialog *root = nullptr;
};

// ---- the sync reference ------------------------------------------------------------------

// The list's texts from the live readings: the timecode rate in MTC and
// SMPTE, the video standard, the word-clock rate, the MADI connector.
TEST_F(SyncPages, TheListTextsFollowTheReadings)
{
    const struct {
        int rate, video;
        unsigned long io;
        bool optical;
        const char *madi, *mtc, *smpte, *videoText, *wordClock;
    } cases[] = {
        {5, 0, 48000, false, "MADI (COAX)", "MTC: 30", "SMPTE: 30", "VIDEO: NTSC", "WORDCLK: 48 kHz"},
        {3, 2, 44100, true, "MADI (OPTICAL)", "MTC: 29.97 DF", "SMPTE: 29.97 DF", "VIDEO: PAL/SECAM",
         "WORDCLK: 44.1  "},
        {6, 5, 176224, false, "MADI (COAX)", "MTC: 23.976", "SMPTE: 23.976", "VIDEO: SLOW PAL-", "WORDCLK: 176.22"},
        {7, 3, 50000, false, "MADI (COAX)", "MTC: ???", "SMPTE: ???", "VIDEO: INVALID", "WORDCLK: ???"},
        {0, 9, 192000, false, "MADI (COAX)", "MTC: 24", "SMPTE: 24", "VIDEO: ???", "WORDCLK: 192kHz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wordClock);
        char list[260];
        SyncSourceDialog::ComposeList(list, sizeof list, c.rate, c.video, c.io, c.optical);
        const std::string expect = std::string("&") + c.madi +
                                   "&TDIF WORD SYNC&TDIF L/R IN&ADAT&AES MULTI-CH&S/PDIF 2CH SYNC&AES 2CH SYNC&" +
                                   c.mtc + "&" + c.smpte + "&" + c.videoText + "&" + c.wordClock + "&INTERNAL";
        EXPECT_EQ(list, expect);
    }
}

// The page opens on the stored source; the link's 7, biphase's 8 and
// unknown codes on INTERNAL; code 5 by the two-channel form.
TEST_F(SyncPages, ThePageOpensOnTheStoredSource)
{
    const struct {
        int source, format;
        const char *shown;
    } cases[] = {
        {0, 0, "INTERNAL"},        {1, 0, "SMPTE: 30"},    {4, 0, "WORDCLK: ???"}, {5, 0, "AES 2CH SYNC"},
        {5, 3, "S/PDIF 2CH SYNC"}, {7, 0, "INTERNAL"},     {8, 0, "INTERNAL"},     {10, 0, "TDIF L/R IN"},
        {11, 0, "TDIF WORD SYNC"}, {12, 0, "MADI (COAX)"}, {13, 0, "INTERNAL"},
    };
    S()->SmpteRate(5);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        P()->SlaveSync(c.source);
        P()->DigitalFormat(c.format);
        Open(new SyncSourceDialog(0, 0));
        EXPECT_EQ(Line(0), "SYNC REFERENCE:");
        EXPECT_EQ(Line(1), c.shown);
        Tap(kCancel);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(P()->SlaveSync(), c.source);
    }
}

// Every refusal of the accept table: the two lines, nothing stored, the
// page still open.
TEST_F(SyncPages, RefusalsLeaveThePageOpenAndStoreNothing)
{
    using E = SyncSourceDialog;
    const struct {
        int entry, timecode, video, format;
        const char *message;
    } cases[] = {
        {E::kVideo, 1, 1, 0, "INVALID VID RATE/CHECK TC RATE"},
        {E::kVideo, 1, 3, 0, "INVALID VID RATE/CHECK TC RATE"},
        {E::kSMPTE, 2, 0, 0, "CURRENT TIMECODE/FORMAT IS MTC"},
        {E::kMTC, 1, 0, 0, "CURRENT TIMECODE/FORMAT IS SMPTE"},
        {E::kAES2Ch, 1, 0, 3, "CURRENT DIG 2-CH/FORMAT IS S/PDIF"},
        {E::kSPDIF2Ch, 1, 0, 2, "CURRENT DIG 2-CH/FORMAT IS AES"},
        {E::kAESMulti, 1, 0, 0, "NO AES MULTI-CH/CARD INSTALLED"},
        {E::kADAT, 1, 0, 0, "NO ADAT CARD/INSTALLED"},
        {E::kTdifLRIn, 1, 0, 0, "NO TDIF CARD/INSTALLED"},
        {E::kTdifWordSync, 1, 0, 0, "NO TDIF CARD/INSTALLED"},
        {E::kMADI, 1, 0, 0, "NO MADI CARD/INSTALLED"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        P()->SlaveSync(0);
        controller->SlaveSyncState(0);
        controller->SyncTimecodeSource(c.timecode);
        controller->SyncVideoRef(c.video);
        P()->DigitalFormat(c.format);
        auto *page = OpenOn(c.entry);
        Fresh();
        Tap(kEnter);
        EXPECT_EQ(ShownMessage(), c.message);
        EXPECT_EQ(manager->CurDialog(), page);
        EXPECT_EQ(P()->SlaveSync(), 0);
        EXPECT_TRUE(Sequence().empty());
        Tap(kCancel);
    }
}

// Accepting stores the code and restarts sync on it: off, the source, the
// rechase mode, the start-up mode, the mark, on. The source already
// followed restarts nothing.
TEST_F(SyncPages, AcceptingStoresTheSourceAndRestartsSync)
{
    using E = SyncSourceDialog;
    audio.adat = 24;
    audio.madi = 64;
    const struct {
        int entry, format, code, startUp;
    } cases[] = {
        {E::kWordClock, 0, 4, 1}, {E::kInternal, 0, 0, 1}, {E::kSMPTE, 0, 1, 0}, {E::kSPDIF2Ch, 3, 5, 1},
        {E::kAES2Ch, 2, 5, 1},    {E::kADAT, 0, 6, 1},     {E::kMADI, 0, 12, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        P()->SlaveSync(c.code == 4 ? 0 : 4);
        controller->SlaveSyncState(1);
        controller->SyncTimecodeSource(1);
        P()->DigitalFormat(c.format);
        P()->RechaseFlag(1);
        P()->StartUpSyncMode(7);
        OpenOn(c.entry);
        Fresh();
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(P()->SlaveSync(), c.code);
        EXPECT_EQ(P()->StartUpSyncMode(), c.startUp);
        EXPECT_EQ(Sequence(), (Lines{"SetPrefs", "SlaveSyncFlag 0", "RechaseMode 1", "SlaveSyncFlag 1"}));
        EXPECT_EQ(controller->DirtyMask() & 4, 4);
    }
    // The source in use, sync on: nothing restarts.
    P()->SlaveSync(4);
    controller->SlaveSyncState(1);
    OpenOn(E::kWordClock);
    Fresh();
    Tap(kEnter);
    EXPECT_EQ(Sequence(), (Lines{"SetPrefs"}));
}

// TDIF L/R IN stores the TDIF clock source 0 and runs the bank page before
// sync restarts; TDIF WORD SYNC stores 1 and runs none.
TEST_F(SyncPages, TdifChoicesStoreTheirClockSourceAndRunTheBankPage)
{
    audio.tdif = 24;
    P()->SlaveSync(0);
    P()->TdifClockSource(1);
    P()->TdifTrackGroup(1);
    OpenOn(SyncSourceDialog::kTdifLRIn);
    Fresh();
    manager->QueueEvent(MorvaEvent(DialogManager::kRelease, kEnter, 0, 0), 0);
    manager->QueueEvent(MorvaEvent(DialogManager::kPress, kUp, 0, 0), 0);
    manager->QueueEvent(MorvaEvent(DialogManager::kRelease, kUp, 0, 0), 0);
    manager->QueueEvent(MorvaEvent(DialogManager::kPress, kEnter, 0, 0), 0);
    Press(kEnter);
    RunQueued();
    // The key that closed the bank page is released after its loop.
    Release(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(P()->TdifTrackGroup(), 2) << "the bank page ran and was accepted";
    EXPECT_EQ(P()->TdifClockSource(), 0);
    EXPECT_EQ(P()->SlaveSync(), 10);
    const Lines seq = Sequence();
    ASSERT_FALSE(seq.empty());
    EXPECT_EQ(seq.front(), "SetPrefs") << "the bank page closed before the store and the restart";
    EXPECT_EQ(seq.back(), "SlaveSyncFlag 1");

    OpenOn(SyncSourceDialog::kTdifWordSync);
    Fresh();
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << "no bank page";
    EXPECT_EQ(P()->TdifClockSource(), 1);
    EXPECT_EQ(P()->SlaveSync(), 11);
}

// SYNC as the first key toggles external sync and closes the page; after
// another key it cancels; a wheel turn is no key. The three refusals of
// the toggle leave the page open.
TEST_F(SyncPages, SyncPressedFirstTogglesExternalSync)
{
    P()->SlaveSync(4);
    P()->RechaseFlag(2);
    controller->SlaveSyncState(0);
    for (unsigned key : {unsigned(kSyncKey), kExtSyncFP}) {
        SCOPED_TRACE(key);
        const int before = controller->SlaveSyncFlag();
        Open(new SyncSourceDialog(0, 0));
        Fresh();
        manager->HandleEvent(MorvaEvent(DialogManager::kWheel, kWheelKey, 1, 0));
        Tap(key);
        EXPECT_EQ(manager->CurDialog(), root);
        const Lines expect{"RechaseMode 2", "SlaveSyncFlag " + std::to_string(before ? 0 : 1)};
        EXPECT_EQ(Sequence(), expect);
        EXPECT_EQ(P()->StartUpSyncMode(), before ? 0 : 1);
        controller->SlaveSyncState(before ? 0 : 1);
    }
    // SYNC after RIGHT: the page closes with nothing changed.
    controller->SlaveSyncState(0);
    Open(new SyncSourceDialog(0, 0));
    Fresh();
    Tap(kRight);
    Tap(kSyncKey);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_TRUE(Sequence().empty());

    // Switching on a source that does not fit.
    const struct {
        int source, timecode, video;
        const char *message;
    } refusals[] = {
        {1, 2, 0, "CURRENT TIMECODE/FORMAT IS MTC"},
        {2, 1, 0, "CURRENT TIMECODE/FORMAT IS SMPTE"},
        {3, 1, 3, "INVALID VID RATE/CHECK TC RATE"},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.message);
        P()->SlaveSync(r.source);
        controller->SyncTimecodeSource(r.timecode);
        controller->SyncVideoRef(r.video);
        auto *page = new SyncSourceDialog(0, 0);
        Open(page);
        Fresh();
        Tap(kSyncKey);
        EXPECT_EQ(ShownMessage(), r.message);
        EXPECT_EQ(manager->CurDialog(), page);
        EXPECT_TRUE(Sequence().empty());
        Tap(kCancel);
    }
    // A timecode source switched on keeps the start-up mode at 0.
    P()->SlaveSync(1);
    controller->SyncTimecodeSource(1);
    Open(new SyncSourceDialog(0, 0));
    Tap(kSyncKey);
    EXPECT_EQ(P()->StartUpSyncMode(), 0);
}

TEST_F(SyncPages, ALinkSlaveCannotChangeSync)
{
    link->Slave();
    Open(new SyncSourceDialog(0, 0));
    EXPECT_EQ(ShownMessage(), "CANT CHANGE SYNC/IN ROVAZURIZ");
    EXPECT_EQ(manager->CurDialog(), root) << "the message closes the page";
}

// ---- the sync offset ---------------------------------------------------------------------

TEST_F(SyncPages, TheOffsetPageKeepsItsSignAndStoresTheUnbiasedOffset)
{
    P()->SlaveSync(4);
    S()->SyncOffset(SampleNumber(2 * 48000));
    S()->SyncSignFlag(0);
    auto *page = new SyncOffsetDialog(0);
    Open(page);
    EXPECT_EQ(Line(0), "SET SYNC OFFSET:");
    EXPECT_EQ(Lcd(1).substr(14, 1), "+");
    Tap(kPlayFP);
    EXPECT_EQ(Lcd(1).substr(14, 1), "-");
    Tap(kPlayFP);
    EXPECT_EQ(Lcd(1).substr(14, 1), "+");
    Tap(kMinus);
    EXPECT_EQ(page->SignFlag(), 1);
    Fresh();
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(S()->SyncOffset().Sample(), 2 * 48000);
    EXPECT_EQ(S()->SyncSignFlag(), 1);
    EXPECT_EQ(controller->DirtyMask(), 1) << "the project, not the preferences";

    // OFFSET cancels; biphase sync cannot set an offset.
    Open(new SyncOffsetDialog(0));
    Tap(kPlus);
    Tap(kOffsetKey);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(S()->SyncSignFlag(), 1);
    P()->SlaveSync(8);
    Open(new SyncOffsetDialog(0));
    EXPECT_EQ(ShownMessage(), "   CANNOT SET/IN BIPHASE SYNC");
    EXPECT_EQ(manager->CurDialog(), root);
}

// The engine's biphase offset: none with SHIFT held; the biased counter
// against the position otherwise, the project untouched.
TEST_F(SyncPages, SlippedSyncKeepsTheBiphaseOffsetInTheEngine)
{
    S()->SyncOffset(SampleNumber(7));
    S()->SyncSignFlag(1);
    // The engine's counter reads the biased zero: biased again it is 2 x bias.
    const long long counter = 2 * SampleNumber::ZeroBias();
    const struct {
        long long position;
        bool shift;
        long long offset;
        int sign;
    } cases[] = {
        {counter, true, 0, 1},
        {counter, false, 0, 0},
        {counter - 500, false, 500, 1},
        {counter + 900, false, 900, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        (void)engine->SetSyncOffset(SampleNumber(12345), 1 - c.sign);
        controller->CurSample(SampleNumber(c.position));
        if (c.shift)
            Press(kShift);
        M_SlippedSync();
        if (c.shift)
            Release(kShift);
        EXPECT_EQ(engine->SyncOffset().Sample(), c.offset);
        EXPECT_EQ(engine->SyncSignFlag(), c.sign);
    }
    EXPECT_EQ(S()->SyncOffset().Sample(), 7);
    EXPECT_EQ(S()->SyncSignFlag(), 1);
}

// ---- the timecode pages ------------------------------------------------------------------

// A changed format is stored with the timecode reference and marked; the
// rate page always follows one level up with the format-changed flag.
TEST_F(SyncPages, TheFormatPageAlwaysLeadsToTheRatePage)
{
    for (int stored : {1, 2}) {
        for (int choice : {0, 1}) {
            SCOPED_TRACE(std::to_string(stored) + " " + std::to_string(choice));
            controller->SyncTimecodeSource(stored);
            auto *page = new TimecodeFormatDialog(0);
            Open(page);
            EXPECT_EQ(Line(0), "TC FORMAT:");
            EXPECT_EQ(page->Choice(), stored - 1);
            Fresh();
            Tap(choice ? kRight : kLeft);
            Tap(kEnter);
            auto *rate = dynamic_cast<TimecodeRateDialog *>(manager->CurDialog());
            ASSERT_NE(rate, nullptr);
            EXPECT_EQ(rate->Level(), 1);
            const bool changed = choice + 1 != stored;
            EXPECT_EQ(rate->FormatChanged(), changed ? 1 : 0);
            EXPECT_EQ(controller->SyncTimecodeSource(), choice + 1);
            EXPECT_EQ(controller->DirtyMask() & 5, changed ? 5 : 0);
            if (changed) {
                EXPECT_EQ(controller->TimecodeReference(), choice + 1);
            }
            Tap(kEnter);
            EXPECT_EQ(manager->CurDialog(), root) << "the rate page closes both";
        }
    }
}

// SMPTE to MTC while syncing to SMPTE: after the rate page, the source is
// MTC and sync restarted.
TEST_F(SyncPages, ANewFormatWhileSyncingRestartsSyncOnIt)
{
    controller->SyncTimecodeSource(1);
    P()->SlaveSync(1);
    controller->SlaveSyncState(1);
    Open(new TimecodeFormatDialog(0));
    Tap(kRight);
    Tap(kEnter);
    Fresh();
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(P()->SlaveSync(), 2);
    EXPECT_EQ(controller->TimecodeReference(), 2);
    EXPECT_EQ(Sequence(), (Lines{"SlaveSyncFlag 0", "SlaveSyncFlag 1"}));
}

TEST_F(SyncPages, ChaseModeCueTimeAndFreewheelMapTheirValues)
{
    const struct {
        int stored;
        const char *line;
        int afterUp;
    } cue[] = {{3, "     0.05 s", 10}, {12, "     0.10 s", 15}, {70, "     0.50 s", 50}, {5, "     0.05 s", 10}};
    for (const auto &c : cue) {
        SCOPED_TRACE(c.stored);
        P()->ChaseCueTimeFine(c.stored);
        Open(new ChaseCueTimeDialog(0));
        EXPECT_EQ(Lcd(0), "CHASE CUE TIME: ");
        EXPECT_EQ(Line(1), c.line);
        Tap(kUp);
        Tap(kEnter);
        EXPECT_EQ(P()->ChaseCueTimeFine(), c.afterUp);
    }

    const struct {
        int stored;
        const char *line;
        int afterUp;
    } chase[] = {{7, "NUDGE", 1}, {2, "NUDGE", 1}, {1, "RECHASE", 0}, {0, "LOCK-AND-DROP", 0}};
    for (const auto &c : chase) {
        SCOPED_TRACE(c.stored);
        P()->RechaseFlag(c.stored);
        Open(new RechaseModeDialog(0));
        EXPECT_EQ(Line(0), "CHASE MODE:");
        EXPECT_EQ(Line(1), c.line);
        Tap(kUp);
        Fresh();
        Tap(kEnter);
        EXPECT_EQ(P()->RechaseFlag(), c.afterUp);
        EXPECT_EQ(Sequence(), (Lines{"RechaseMode " + std::to_string(c.afterUp)}));
        EXPECT_EQ(controller->DirtyMask(), 4);
    }

    // Freewheel: a change stops and restarts sync around the store; the
    // same value touches nothing.
    controller->SyncFreewheelFrames(4);
    controller->SlaveSyncState(1);
    Open(new FreewheelDialog(0));
    EXPECT_EQ(Line(0), "FREEWHEEL TIME:");
    EXPECT_EQ(Line(1), "    04 FRAMES");
    Fresh();
    Tap(kEnter);
    EXPECT_TRUE(Sequence().empty());
    Open(new FreewheelDialog(0));
    Tap(kUp);
    Fresh();
    Tap(kEnter);
    EXPECT_EQ(Sequence(), (Lines{"SlaveSyncFlag 0", "FreewheelFrames 5", "SlaveSyncFlag 1"}));
    EXPECT_EQ(controller->SyncFreewheelFrames(), 5);
}

// The lock speed set to its value touches neither sync nor the engine; a
// change stops sync around the store and the engine's speed. WILD threshold
// sets the synchroniser's factor at once. Static timecode out locates to
// the position only when stopped.
TEST_F(SyncPages, LockSpeedThresholdAndStaticTimecodeOut)
{
    P()->SmpteLockSpeed(1);
    controller->SlaveSyncState(1);
    auto *lock = new SmpteLockSpeedDialog(0);
    Open(lock);
    EXPECT_EQ(Line(0), "SMPTE LOCK:");
    EXPECT_EQ(lock->Choice(), 1);
    Fresh();
    const int speedsBefore = Logged("SetSMPTELockSpeed");
    Tap(kEnter);
    EXPECT_TRUE(Sequence().empty());
    EXPECT_EQ(Logged("SetSMPTELockSpeed"), speedsBefore);
    EXPECT_EQ(controller->DirtyMask(), 0);

    Open(new SmpteLockSpeedDialog(0));
    Tap(kLeft);
    Fresh();
    Tap(kEnter);
    EXPECT_EQ(P()->SmpteLockSpeed(), 0);
    EXPECT_EQ(Logged("SetSMPTELockSpeed"), speedsBefore + 1);
    EXPECT_EQ(Logged("SetSMPTELockSpeed = FAST"), 1);
    EXPECT_EQ(Sequence(), (Lines{"SlaveSyncFlag 0", "SlaveSyncFlag 1"}));
    EXPECT_EQ(controller->DirtyMask(), 4);

    P()->SyncThresholdAdjust(1);
    SYNC_thresholdAdjust = 1;
    auto *threshold = new SyncThresholdDialog(0);
    Open(threshold);
    EXPECT_EQ(Line(0), "SYNC THRESHOLD");
    EXPECT_EQ(threshold->Choice(), 0);
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(P()->SyncThresholdAdjust(), 10);
    EXPECT_EQ(int(SYNC_thresholdAdjust), 10);
    P()->SyncThresholdAdjust(4);
    auto *wild = new SyncThresholdDialog(0);
    Open(wild);
    EXPECT_EQ(wild->Choice(), 1) << "anything but 1 reads as WILD";
    Tap(kCancel);

    for (auto state : {Controller::Playing, Controller::Stopped}) {
        SCOPED_TRACE(int(state));
        controller->CurSample(SampleNumber(SampleNumber::ZeroBias() + 4800));
        controller->State(state, 0);
        P()->StaticSmpteOutFlag(0);
        Open(new StaticSmpteOutDialog(0));
        Tap(kRight);
        Fresh();
        Tap(kEnter);
        EXPECT_EQ(P()->StaticSmpteOutFlag(), 1);
        bool located = false;
        for (const auto &op : engine->Ops())
            located = located || op.rfind("Cue ", 0) == 0;
        EXPECT_EQ(located, state == Controller::Stopped) << "a locate to where the transport stands";
    }
}

}  // namespace
}  // namespace dialogtest
