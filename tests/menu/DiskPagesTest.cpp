// The disk-space and disk-option pages on the controller and dialog
// fixture: what each asks, which controller call it makes with which
// words (the controller's call log, its reclaim and shutdown stubbed so a
// test can answer them), what it stores and the message that ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TapePageFixture.h"
#include "control/ContCommand.h"
#include "control/Controller.h"
#include "dialog/DiskOptionDialogs.h"
#include "dialog/DiskSpaceDialogs.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/System.h"
#include "rtx/ErrorCodes.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "settings/RecordFileSize.h"

namespace dialogtest {
namespace {

using namespace panelkey;

// The link's parameters as the pages send them.
class ParameterLink : public controltest::LinkDouble {
public:
    int SetParameter(int parameter, unsigned long value, unsigned long, const char *) override
    {
        sent.emplace_back(parameter, value);
        return 0;
    }
    std::vector<std::pair<int, unsigned long>> sent;
};

class DiskPages : public TapePage {
protected:
    void TearDown() override
    {
        controller->ClearStubs();
        MORVA_maxFileSize = 0;
        MORVA_scsiSync = 1;
        MORVA_majorVer = savedMajor;
        TapePage::TearDown();
    }
    // The calls of that name since the log was cleared, with their words.
    std::vector<Controller::Call> CallsOf(const std::string &name) const
    {
        std::vector<Controller::Call> found;
        for (const auto &call : controller->Calls())
            if (call.name == name)
                found.push_back(call);
        return found;
    }
    // ENTER on the page's choice `right` steps to the right, the questions
    // answered; the page opened on a root that stays.
    void Choose(Dialog *page, int right, const std::vector<Answer> &answers)
    {
        Open(root = new Dialog(0, 0, 0));
        Open(page);
        for (int i = 0; i < right; ++i)
            Tap(kRight);
        Ask(kEnter, answers);
    }
    // ENTER (or `key`) pressed as the manager's task would take it, its
    // release queued first so a question it opens sees the key let go; the
    // questions answered, then what their answers left queued run.
    void Ask(unsigned key, const std::vector<Answer> &answers)
    {
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
        Modal([&] { Press(key); }, answers);
        RunQueued();
    }
    void Define(int project) { controller->System()->Projects()->GetProject(project)->Timestamp(); }

    Dialog *root = nullptr;
    uint32_t savedMajor = MORVA_majorVer;
};

// ---- reclaim and recover ---------------------------------------------------------------

TEST_F(DiskPages, ReclaimAsksThreeTimesAndReportsWhatTheControllerAnswered)
{
    const struct {
        const char *what;
        int choice;  // 1: YES on the page
        bool deleteUndo, sure;
        err::Code result;
        int project;  // what the reclaim leaves in its value
        bool called;
        std::string shown;
    } rows[] = {
        {"NO on the page", 0, false, false, err::NoError, 0, false, ""},
        {"YES, YES, NO", 1, true, false, err::NoError, 0, false, ""},
        {"a reclaim keeping the undo levels", 1, false, true, err::NoError, 0, true, ""},
        {"a reclaim dropping them", 1, true, true, err::NoError, 0, true, ""},
        {"no memory", 1, false, true, err::NoMemory, 0, true, "NO FREE RAM/CAN'T RECLAIM   "},
        {"errors in project 7", 1, false, true, err::Failed, 7, true, "ERRS IN PROJ 007/REPAIR & RETRY"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        controller->ClearCalls();
        controller->StubAction("ReclaimSpace", [&](const ContCommand &c) {
            *reinterpret_cast<int *>(c.Arg(1)) = row.project;
            return row.result;
        });
        std::vector<Answer> answers;
        if (row.choice) {
            answers.push_back({"DELETE UNDO?",
                               row.deleteUndo ? std::vector<unsigned>{kRight, kEnter} : std::vector<unsigned>{kEnter}});
            answers.push_back(
                {"ARE YOU SURE?", row.sure ? std::vector<unsigned>{kRight, kEnter} : std::vector<unsigned>{kEnter}});
        }
        Choose(new ReclaimSpaceDialog(0), row.choice, answers);
        const auto calls = CallsOf("ReclaimSpace");
        ASSERT_EQ(calls.size(), row.called ? 1u : 0u);
        if (row.called) {
            EXPECT_EQ(calls[0].words[0], 0u) << "mode 0: reclaim";
            EXPECT_NE(calls[0].words[2], 0u) << "the busy block";
            EXPECT_EQ(calls[0].words[3], row.deleteUndo ? 1u : 0u);
        }
        EXPECT_EQ(MessageOnTop(), row.shown);
        if (!row.shown.empty())
            Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root) << Top();
        CloseAll();
    }
}

TEST_F(DiskPages, RecoverAudioPassesTheSecondsAndNeedsAFreeProject)
{
    int minimum = -1;
    controller->StubAction("ReclaimSpace", [&](const ContCommand &c) {
        minimum = *reinterpret_cast<int *>(c.Arg(1));
        return err::NoError;
    });
    Open(root = new Dialog(0, 0, 0));
    Open(new RecoverAudioDialog(0));
    EXPECT_EQ(Line(0), "RECOVER AUDIO");
    EXPECT_EQ(Line(1), "MORE THAN 02 SEC");
    // 0 seconds: every unused take.
    Tap(kDigit0);
    Ask(kEnter, {{"ARE YOU SURE?", {kRight, kEnter}}});
    const auto calls = CallsOf("ReclaimSpace");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].words[0], 1u) << "mode 1: recover";
    EXPECT_EQ(calls[0].words[3], 0u);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(manager->CurDialog(), root);

    // Every project number taken: refused on opening.
    for (int n = 1; n <= 999; ++n)
        Define(n);
    controller->ClearCalls();
    Open(new RecoverAudioDialog(0));
    EXPECT_EQ(MessageOnTop(), "TOO MANY PROJS!/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    EXPECT_TRUE(CallsOf("ReclaimSpace").empty());
}

// ---- low disk and the space page ---------------------------------------------------------

TEST_F(DiskPages, LowDiskStoresSendsAndMarksTheMinutes)
{
    ParameterLink sent;
    P()->DiskLowMinutes(5);
    controller->ClearDirtyMask();
    Open(root = new Dialog(0, 0, 0));
    Open(new LowDiskDialog(0));
    EXPECT_EQ(Line(0), "LOW DISK LEVEL");
    EXPECT_EQ(Line(1), "WARNING: 05 MIN");
    Tap(kDigit0);
    Tap(kEnter);
    EXPECT_EQ(P()->DiskLowMinutes(), 0);
    ASSERT_EQ(sent.sent.size(), 1u);
    EXPECT_EQ(sent.sent[0].first, 43);
    EXPECT_EQ(sent.sent[0].second, 0u);
    EXPECT_EQ(controller->DirtyMask() & Controller::kDirtyPrefs, Controller::kDirtyPrefs);
    EXPECT_EQ(manager->CurDialog(), root);
}

TEST_F(DiskPages, TheSpacePageShowsTheTimeLeftUntilMenuOrCancel)
{
    for (unsigned key : {kMenuEscFP, kCancel}) {
        SCOPED_TRACE(key);
        Open(root = new Dialog(0, 0, 0));
        Open(new ShowDiskSpaceDialog(0));
        EXPECT_EQ(controller->DisplayTimeRemaining(), 1);
        EXPECT_EQ(theDisplay->Lcd()->CursorFlag(), 0);
        controller->UpdateLCD();
        EXPECT_EQ(Line(0), "RECORD TIME LEFT");
        Tap(kEnter);
        EXPECT_NE(manager->CurDialog(), root) << "ENTER is not a close key";
        Tap(key);
        EXPECT_EQ(manager->CurDialog(), root) << Top();
        EXPECT_EQ(controller->DisplayTimeRemaining(), 0);
        CloseAll();
    }
}

// ---- disk options ----------------------------------------------------------------------

TEST_F(DiskPages, MakePortable)
{
    int shutdowns = 0;
    controller->StubAction("Shutdown", [&](const ContCommand &) {
        ++shutdowns;
        engine->Mounted(0);
        return err::NoError;
    });
    // Nothing mounted: refused on opening.
    engine->Mounted(0);
    Open(root = new Dialog(0, 0, 0));
    Open(new MakeDiskPortableDialog(0));
    EXPECT_EQ(MessageOnTop(), "CAN'T CONVERT/NO DISKS MOUNTED");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    CloseAll();

    MORVA_majorVer = 4;
    const struct {
        const char *what;
        int yes;
        uint32_t major;
        int project;  // defined beforehand (0: none)
        std::vector<Answer> warnings;
        std::string shown;
    } rows[] = {
        {"NO", 0, 4, 0, {}, ""},
        {"YES", 1, 4, 0, {}, "  DISK IS NOW   /    PORTABLE    "},
        {"YES on a 3.x unit with project 100",
         1,
         3,
         100,
         {{"PROJ>99:USE ONLY", {kEnter}}, {" MAY LOSE AUDIO/", {kEnter}}},
         "PROJ>99:USE ONLY/IN 3.30 OR ABOVE"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        engine->Mounted(1);
        shutdowns = 0;
        controller->ClearCalls();
        MORVA_majorVer = row.major;
        if (row.project)
            Define(row.project);
        Open(root = new Dialog(0, 0, 0));
        auto *page = new MakeDiskPortableDialog(0);
        Open(page);
        EXPECT_EQ(Line(0), "MAKE PORTABLE");
        EXPECT_EQ(Line(1), "DISK?    NO");
        if (row.yes)
            Tap(kUp);
        EXPECT_STREQ(page->Selection(), row.yes ? "YES" : "NO");
        Ask(kEnter, row.warnings);
        EXPECT_EQ(shutdowns, row.yes);
        if (row.yes) {
            const auto calls = CallsOf("Shutdown");
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_NE(calls[0].words[0], 0u) << "the busy block";
            EXPECT_EQ(calls[0].words[1], 1u) << "portable";
            EXPECT_EQ(calls[0].words[2], 0u);
            EXPECT_EQ(calls[0].words[3], 1u) << "notes written";
        }
        EXPECT_EQ(engine->MountedFlag(), row.yes ? 0 : 1);
        EXPECT_EQ(MessageOnTop(), row.shown);
        if (!row.shown.empty())
            Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root) << Top();
        CloseAll();
    }
}

TEST_F(DiskPages, RaidModesAndADiskThatIsNoArray)
{
    // The choices in order and the modes the array takes for them.
    EXPECT_EQ(ConfigureRaidParamDialog::ModeOf(0), 4);  // ALARM OFF
    EXPECT_EQ(ConfigureRaidParamDialog::ModeOf(1), 1);  // READ DRIVE 0
    EXPECT_EQ(ConfigureRaidParamDialog::ModeOf(2), 2);  // READ DRIVE 1
    EXPECT_EQ(ConfigureRaidParamDialog::ModeOf(3), 0);  // ALTERNATE HD
    // The system volume is no disk array: the line ends in " (err)" and
    // nothing is shown.
    Open(root = new Dialog(0, 0, 0));
    auto *page = new ConfigureRaidParamDialog(SystemID(), 0);
    Open(page);
    EXPECT_EQ(Line(0), "CONFIGURE RAID:");
    EXPECT_EQ(Line(1), "  ALARM OFF");
    for (int i = 0; i < 3; ++i)
        Tap(kUp);
    EXPECT_STREQ(page->Selection(), "ALTERNATE HD");
    Tap(kEnter);
    EXPECT_EQ(log.Count("ConfigureRAID: Mode 0, Status = 0 (err)"), 1) << log.Text();
    EXPECT_EQ(MessageOnTop(), "");
    EXPECT_EQ(manager->CurDialog(), root);
}

TEST_F(DiskPages, LiveRecordingAt192kAndThePlaybackTracks)
{
    P()->LiveRecord192Mode(0);
    P()->PlaybackTracksMode(0);
    // ENABLED: the controller switches it on.
    Choose(new LiveRecord192ModeDialog(0), 1, {});
    auto calls = CallsOf("LiveRecord192Mode");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].words[0], 1u);
    EXPECT_EQ(manager->CurDialog(), root);
    CloseAll();

    // DISABLED, then MENU/PREV in the track choice: nothing changes.
    controller->ClearCalls();
    Open(root = new Dialog(0, 0, 0));
    Open(new LiveRecord192ModeDialog(0));
    EXPECT_EQ(Line(0), "24 TRKS AT 192K:");
    Tap(kLeft);
    Tap(kEnter);
    auto *tracks = dynamic_cast<LiveRecordOffTracksDialog *>(manager->CurDialog());
    ASSERT_NE(tracks, nullptr) << Top();
    EXPECT_EQ(Line(0), "SELECT TRACKS:");
    EXPECT_EQ(Line(1), "1-12 13-24 SELCT");
    Tap(kMenuPrev);
    EXPECT_TRUE(CallsOf("LiveRecord192Mode").empty());

    // Again, and a track key on the fixed 1-12: the custom choice with that
    // track alone; twelve tracks at most, one at least.
    Tap(kEnter);
    tracks = dynamic_cast<LiveRecordOffTracksDialog *>(manager->CurDialog());
    ASSERT_NE(tracks, nullptr) << Top();
    EXPECT_EQ(tracks->Choice(), 0);
    Tap(kTrack1 + 4);
    EXPECT_EQ(tracks->Choice(), 2);
    LogicalChannelMask only5;
    only5.SetTrack(4);
    EXPECT_TRUE(tracks->Current() == only5);
    Tap(kTrack1 + 4);
    EXPECT_TRUE(tracks->Current() == only5) << "the last track stays";
    for (int t = 20; t < 31; ++t)
        Tap(kTrack1 + unsigned(t));
    LogicalChannelMask twelve = only5;
    for (int t = 20; t < 31; ++t)
        twelve.SetTrack(t);
    EXPECT_TRUE(tracks->Current() == twelve);
    Tap(kTrack1 + 40);
    EXPECT_TRUE(tracks->Current() == twelve) << "no thirteenth track";
    controller->ClearDirtyMask();
    Tap(kEnter);
    EXPECT_EQ(P()->PlaybackTracksMode(), 2);
    EXPECT_TRUE(P()->PlaybackTracksMask() == twelve);
    calls = CallsOf("LiveRecord192Mode");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].words[0], 0u);
    EXPECT_EQ(controller->DirtyMask() & Controller::kDirtyPrefs, Controller::kDirtyPrefs);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
}

TEST_F(DiskPages, TheRunTimeSwitchesAskForARemount)
{
    // Enabled at first: LEFT disables it.
    MORVA_scsiSync = 1;
    Open(root = new Dialog(0, 0, 0));
    Open(new SynchronousSCSIDialog(0));
    EXPECT_EQ(Line(0), "SYNCHRONOUS SCSI");
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "REMOUNT DISKS/TO CHANGE MODE");
    EXPECT_EQ(int(MORVA_scsiSync), 0);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    CloseAll();

    Open(root = new Dialog(0, 0, 0));
    Open(new RecordFileSizeDialog(0));
    EXPECT_EQ(Line(0), "RECORD FILE SIZE");
    EXPECT_EQ(Line(1), "  2 GB   8 MB");
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "REMOUNT DISKS/TO CHANGE SIZE");
    EXPECT_EQ(int(MORVA_maxFileSize), 1);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
}

}  // namespace
}  // namespace dialogtest
