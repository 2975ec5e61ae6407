// The tape page against the real archiver task: the test puts the
// archiver's state, mode, mailbox, error code and reporter where a job's
// steps would, ticks the page through the dialog manager and reads the LCD,
// the pages it opens and the requests the archiver task took (by their
// handlers' names). Questions run on a thread of their own, as the
// manager's task would run them, and are answered with keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TapePageFixture.h"
#include "archiver/Archiver.h"
#include "archiver/ArchiverTask.h"
#include "dialog/DataSetStatusDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/RestoreDialogs.h"
#include "dialog/RovazUrizDialogs.h"
#include "dialog/TapeDialog.h"
#include "dialog/ValueField.h"
#include "grafix/Grafix.h"
#include "model/DataSet.h"
#include "model/Project.h"
#include "model/System.h"
#include "remote/midi/MIDIReceiver.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "settings/MorvaGlobals.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

using namespace panelkey;

namespace dialogtest {
namespace {

// The short name and the closing text of each outcome.
TEST(TapePageTexts, ShortNamesAndClosingTexts)
{
    const struct {
        const char *title;
        const char *shortName;
    } names[] = {
        {"TEMPLATE:", "TEMPLATE"},       {"BACKUP:", "BACKUP"},   {"RESTORE:", "RESTORE"},
        {"LOADING TEMPLATE", "LOADING"}, {"EXPORTED", "EXPORTE"}, {"RECOVER BACKUPS:", "RECOVER"},
        {"DELETE BACKUPS:", "DELETE "},
    };
    for (const auto &n : names)
        EXPECT_EQ(TapeDialog::ShortNameOf(n.title), n.shortName) << n.title;
    const struct {
        const char *name;
        bool partial;
        int error;
        const char *text;
    } texts[] = {
        {"BACKUP", false, err::UserCancelled, "BACKUP CANCELLED"},
        {"RESTORE", false, err::UserCancelled, "RESTORE CANCEL'D"},
        {"TEMPLATE", false, err::UserCancelled, "TEMPLATE CANCL'D"},
        {"TEMPLATE", false, 0, "TEMPLATE CREATED"},
        {"RESTORE", false, 0, "RESTORE COMPLETE"},
        {"RESTORE", true, 0, "PARTIAL RESTORE"},
        {"BACKUP", false, err::FileNotFound, "BACKUP FAILED"},
    };
    for (const auto &t : texts) {
        EXPECT_EQ(TapeDialog::ClosingText(t.name, t.partial, t.error), t.text) << t.text;
        EXPECT_LE(std::string(t.text).size(), 16u) << t.text;
    }
}

// One mailbox message per tick, before a state change; the change is
// acted on at the next tick (READY sends Ready()).
TEST_F(TapePage, MessagesComeOnePerTickBeforeTheStateChange)
{
    Open("RESTORE:");
    Put(Archiver::kRestoringFiles, Archiver::kRestore);
    Tick();
    Put(Archiver::kReady, Archiver::kRestore);
    A().Message("FIRST\nONE");
    A().Message("SECOND\n");
    Tick();
    EXPECT_EQ(MessageOnTop(), "FIRST/ONE");
    Tap(kEnter);
    Tick();
    EXPECT_EQ(MessageOnTop(), "SECOND/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_TRUE(Took().empty());
    Tick();
    EXPECT_EQ(Took("DoReady"), std::vector<std::string>{"DoReady"});
}

// An error while the archiver works aborts it; once IDLE the job closes
// with "%s FAILED", the code logged, the volumes flushed before the unlock.
TEST_F(TapePage, AnErrorAbortsAndTheJobClosesFailed)
{
    Open("BACKUP:");
    Put(Archiver::kBackingUpFiles, Archiver::kBackup);
    Tick();
    A().ErrorCode(err::FileNotFound);
    Tick();
    EXPECT_EQ(Took("DoAbort"), std::vector<std::string>{"DoAbort"});
    ASSERT_TRUE(morva::test::WaitUntil([&] { return A().State() == Archiver::kIdle; }));
    Tick();
    EXPECT_EQ(MessageOnTop(), "BACKUP FAILED/PRESS ANY BUTTON");
    char logged[64];
    std::snprintf(logged, sizeof logged, "Archiver::ErrorCode() %d [", int(err::FileNotFound));
    EXPECT_NE(log.Text().find(logged), std::string::npos) << log.Text();
    const std::vector<std::string> s = Steps();
    const auto flush = std::find(s.begin(), s.end(), "Flush");
    const auto unlock = std::find(s.begin(), s.end(), "Unlock");
    EXPECT_TRUE(flush != s.end() && unlock != s.end() && flush < unlock);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr);
}

// The overwrite question of a backup on a medium of format 9: "ERASE
// FAT32" over "DISK?", NO shown first; NO on a fixed disk aborts.
TEST_F(TapePage, TheOverwriteQuestionByMediaFormat)
{
    A().Device(SystemID());
    ASSERT_TRUE(morva::test::WaitUntil([&] { return Took().size() > 0 || A().DeviceResets() > 0; }));
    auto *page = Open("BACKUP:");
    ArchiverTestAccess::OverwritePrompt(A(), 1, 9);
    ArchiverTestAccess::DiskBackupFlag(A(), 1);
    Put(Archiver::kConfirming, Archiver::kBackup);
    (void)Took();
    Modal([&] { Tick(); }, {{"ERASE FAT32", {kEnter}}});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("ERASE FAT32/DISK?", 0), 0u) << asked[0];
    EXPECT_EQ(Took("DoAbort"), std::vector<std::string>{"DoAbort"});
    EXPECT_EQ(manager->CurDialog(), page);

    // YES confirms.
    A().ErrorCode(0);
    Put(Archiver::kConfirming, Archiver::kBackup);
    ArchiverTestAccess::OverwritePrompt(A(), 1, 6);
    asked.clear();
    Modal([&] { Tick(); }, {{"ERASE AUDIO", {kRight, kEnter}}});
    EXPECT_EQ(Took("DoConfirm"), std::vector<std::string>{"DoConfirm"});
    EXPECT_EQ(A().State(), Archiver::kReady);
}

// A restore of every set needing four 12-track groups, two of them not
// installed, asks "RESTORE 24 OF 48" / "TRACKS? " with YES first and passes
// the answer; an installed group short of room shows "AUDIO DRIVE FULL".
TEST_F(TapePage, RestoringEverySetChecksTheRoom)
{
    engine->TracksPerDisk(12);
    engine->Group(0, PhysicalChannelMask(), 1000);
    engine->Group(1, PhysicalChannelMask(), 1000);
    auto set = std::make_unique<DataSet>();
    for (int g = 0; g < 4; ++g)
        set->AddGroupCount(g, 100);
    ASSERT_EQ(A().Catalog()->AddSet(std::move(set), 1, "DSET01"), err::NoError);
    bool full = false;
    Archiver::DiskGroups groups;
    groups.blocksFree = [&](int g) -> unsigned long { return g < 2 ? (full && g == 1 ? 40 : 5000) : 0; };
    groups.installed = [](int g) { return g < 2 ? 1 : 0; };
    A().Groups(groups);
    ArchiverTestAccess::RestoreRequest(A(), 0, 0);
    Open("RESTORE:");
    Put(Archiver::kConfirming, Archiver::kRestore);
    Modal([&] { Tick(); }, {{"RESTORE 24 OF 48", {kEnter}}});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("RESTORE 24 OF 48/TRACKS? ", 0), 0u) << asked[0];
    EXPECT_EQ(Took("DoConfirm"), std::vector<std::string>{"DoConfirm"});
    EXPECT_EQ(A().State(), Archiver::kReady);  // YES was the answer shown first
    EXPECT_EQ(A().Catalog()->DataSet(0)->SelectedFlag(), 1);

    full = true;
    Put(Archiver::kConfirming, Archiver::kRestore);
    Tick();
    EXPECT_EQ(Took("DoAbort"), std::vector<std::string>{"DoAbort"});
    Tick();
    const std::string shown = MessageOnTop();
    EXPECT_EQ(shown.rfind("AUDIO DRIVE FULL/", 0), 0u) << shown;
    EXPECT_NE(shown.find(" XTRA REQ'D"), std::string::npos) << shown;
}

// PREPARING in a restore merges the set just restored (or asks about a
// partial one) and sends Set(); a merge error shows " ARCHIVER ERROR ".
TEST_F(TapePage, PreparingARestoreMergesTheSet)
{
    ASSERT_EQ(A().Catalog()->AddSet(std::make_unique<DataSet>(), 1, "DSET01"), err::NoError);
    Open("RESTORE:");
    Put(Archiver::kRestoringFiles, Archiver::kRestore);
    Tick();
    ArchiverTestAccess::Restored(A(), 1, 0, 0);
    controller->ClearCalls();
    Put(Archiver::kPreparing, Archiver::kRestore);
    Tick();
    int merges = 0;
    for (const auto &call : controller->Calls())
        if (call.name == std::string("MergeProjects")) {
            ++merges;
            EXPECT_EQ(call.words.at(0), uintptr_t(A().Catalog()->DataSet(0)));
        }
    EXPECT_EQ(merges, 1);
    const std::vector<std::string> took = Took();
    if (A().ErrorCode() == 0) {
        EXPECT_TRUE(std::find(took.begin(), took.end(), "DoSet") != took.end() || Took("DoSet").size() == 1);
    } else {
        EXPECT_EQ(MessageOnTop(), " ARCHIVER ERROR /PRESS ANY BUTTON");
        Tap(kEnter);
    }

    // A partial set asks first; NO reclaims instead of merging.
    A().ErrorCode(0);
    Put(Archiver::kRestoringFiles, Archiver::kRestore);
    Tick();
    ArchiverTestAccess::Restored(A(), 1, 1, 0);
    controller->ClearCalls();
    Put(Archiver::kPreparing, Archiver::kRestore);
    Modal([&] { Tick(); }, {{"SALVAGE PARTIAL", {kLeft, kEnter}}});
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().rfind("SALVAGE PARTIAL/PROJ? ", 0), 0u) << asked.back();
    int reclaims = 0;
    merges = 0;
    for (const auto &call : controller->Calls()) {
        reclaims += call.name == std::string("ReclaimSpace");
        merges += call.name == std::string("MergeProjects");
    }
    EXPECT_EQ(reclaims, 1);
    EXPECT_EQ(merges, 0);
}

// PAUSED waits for a key on a page of the archiver's status, then resumes.
TEST_F(TapePage, PausedWaitsForAKeyAndResumes)
{
    Open("BACKUP:");
    A().Status("PAUSED %d", 2);
    Put(Archiver::kPaused, Archiver::kBackup);
    Modal([&] { Tick(); }, {{"PAUSED 2", {kEnter}}});
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.at(0), "PAUSED 2/PRESS ANY BUTTON");
    // The resume is answered at once and the archiver waits for the tape.
    EXPECT_TRUE(morva::test::WaitUntil([&] { return A().State() == Archiver::kWaitingForTape; }));
}

// The status line: " INSERT TAPE " blinks every 6 ticks while waiting for
// a tape; a long backup alternates the reporter's lines every 36 ticks; a
// rescue restore shows " SIZE UNKNOWN ".
TEST_F(TapePage, TheStatusLine)
{
    Open("BACKUP:");
    Put(Archiver::kWaitingForTape, Archiver::kBackup);
    A().Status(" WAITING ");
    std::vector<std::string> seen;
    for (int i = 0; i < 13; ++i) {
        Tick();
        seen.push_back(Lcd(1));
    }
    EXPECT_EQ(seen[0], "+ WAITING      +");
    EXPECT_EQ(seen[5], "+ WAITING      +");
    EXPECT_EQ(seen[6], std::string(16, ' '));
    EXPECT_EQ(seen[12], "+ WAITING      +");

    TapeReporter *reporter = A().Reporter();
    (void)reporter->Report(20000, 1000);
    reporter->Status("FILES%6d MB", 40);
    reporter->Status2("%3ld MIN LEFT", 7L);
    Put(Archiver::kBackingUpFiles, Archiver::kBackup);
    Tick(6);
    std::vector<std::string> texts;
    for (int i = 0; i < 80; ++i) {
        Tick();
        const std::string text = Lcd(1).substr(1, 14);
        if (texts.empty() || texts.back() != text)
            texts.push_back(text);
    }
    ASSERT_GE(texts.size(), 2u);
    EXPECT_NE(texts[0], texts[1]);
    for (const auto &t : texts)
        EXPECT_TRUE(t == "FILES    40 MB" || t == "  7 MIN LEFT  ") << "[" << t << "]";

    ArchiverTestAccess::RestoreRequest(A(), 0, 1);
    Put(Archiver::kRestoringFiles, Archiver::kRestore);
    Tick(7);
    EXPECT_EQ(Lcd(1).substr(1, 14), " SIZE UNKNOWN ");
}

// The closing work's outcomes: a cancelled backup, playlist errors of a
// restore, write mode 2 with no message, machine control back only when
// it was on, and the RAM page of error 3 that skips the flush and unlock.
TEST_F(TapePage, TheClosingWork)
{
    MIDIReceiver *midi = theMIDIReceiver;
    // Cancelled backup.
    {
        Open("BACKUP:");
        Put(Archiver::kBackingUpFiles, Archiver::kBackup);
        Tick();
        Put(Archiver::kIdle, Archiver::kBackup);
        A().ErrorCode(err::UserCancelled);
        Tick();
        EXPECT_EQ(MessageOnTop(), "BACKUP CANCELLED/PRESS ANY BUTTON");
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), nullptr);
    }
    // A restore that left playlist errors in two projects.
    {
        ProjectArray *projects = controller->System()->Projects();
        projects->GetProject(2)->ErrorCount(3);
        projects->GetProject(7)->ErrorCount(1);
        Open("RESTORE:");
        Put(Archiver::kRestoringFiles, Archiver::kRestore);
        Tick();
        Put(Archiver::kIdle, Archiver::kRestore);
        asked.clear();
        Modal([&] { Tick(); },
              {{"AUDIO INCOMPLETE/  IN PROJECT 2", {kCancel}}, {"AUDIO INCOMPLETE/  IN PROJECT 7", {kCancel}}});
        EXPECT_EQ(asked,
                  (std::vector<std::string>{"AUDIO INCOMPLETE/  IN PROJECT 2", "AUDIO INCOMPLETE/  IN PROJECT 7"}));
        EXPECT_EQ(MessageOnTop(), "PARTIAL RESTORE/PRESS ANY BUTTON");
        EXPECT_EQ(projects->GetProject(2)->ErrorCount(), 0);
        CloseAll();
    }
    // Write mode 2: event 21, the chain closed without a message.
    {
        controller->ArchiveWriteMode(2);
        Open("BACKUP:");
        Put(Archiver::kBackingUpFiles, Archiver::kBackup);
        Tick();
        Put(Archiver::kIdle, Archiver::kBackup);
        steps.clear();
        Tick();
        EXPECT_EQ(manager->CurDialog(), nullptr);
        const std::vector<std::string> s = Steps();
        EXPECT_NE(std::find(s.begin(), s.end(), "Event 21"), s.end());
        EXPECT_EQ(controller->ArchiveWriteMode(), 0);
    }
    // Machine control comes back on only when it was on.
    if (midi) {
        for (int was : {0, 1}) {
            midi->EnableMMC(was);
            Open("RESTORE:");
            midi->EnableMMC(0);
            Put(Archiver::kRestoringFiles, Archiver::kRestore);
            Tick();
            Put(Archiver::kIdle, Archiver::kRestore);
            Tick();
            EXPECT_EQ(midi->MMCEnabled(), was == 1);
            CloseAll();
        }
    }
    // Error 3: the RAM page; no flush, no unlock.
    {
        Open("BACKUP:");
        Put(Archiver::kBackingUpFiles, Archiver::kBackup);
        Tick();
        Put(Archiver::kIdle, Archiver::kBackup);
        A().ErrorCode(err::NoMemory);
        steps.clear();
        Tick();
        const std::string shown = MessageOnTop();
        EXPECT_EQ(shown.rfind("NO FREE RAM/", 0), 0u) << shown;
        const std::vector<std::string> s = Steps();
        EXPECT_EQ(std::find(s.begin(), s.end(), "Flush"), s.end());
        EXPECT_EQ(std::find(s.begin(), s.end(), "Unlock"), s.end());
        EXPECT_EQ(manager->CurDialog()->Level(), 1);  // its key closes the chain
        CloseAll();
    }
}

// An export or import page holds the tracks view's updates from its start:
// the job's end lets them go, once, and closing the page then releases
// nothing more; a page that holds nothing releases nothing. Neither logs a
// release of a semaphore the page does not hold.
TEST_F(TapePage, TheJobsEndLetsTheTracksViewUpdateOnce)
{
    Grafix *grafix = Grafix::Create(0);
    ASSERT_NE(grafix, nullptr);
    struct HoldingPage : TapeDialog {
        HoldingPage() : TapeDialog("BACKUP:", 0) { HoldTracks(); }
    };
    for (bool holds : {true, false}) {
        SCOPED_TRACE(holds ? "a page that holds the updates" : "a page that does not");
        TapeDialog *page = holds ? new HoldingPage : new TapeDialog("BACKUP:", 0);
        SystemVolumeTest::Open(page);
        EXPECT_EQ(grafix->UpdateTracksSem()->Depth(), holds ? 1 : 0);
        Put(Archiver::kBackingUpFiles, Archiver::kBackup);
        Tick();
        EXPECT_EQ(grafix->UpdateTracksSem()->Depth(), holds ? 1 : 0) << "held while the job runs";
        Put(Archiver::kIdle, Archiver::kBackup);
        Tick();
        EXPECT_EQ(grafix->UpdateTracksSem()->Depth(), 0);
        EXPECT_EQ(grafix->UpdateTracksSem()->Wait(0), 0) << "free for the tracks view";
        (void)grafix->UpdateTracksSem()->Signal();
        CloseAll();
    }
    EXPECT_EQ(log.Count("not held by the caller"), 0) << log.Text();
    Grafix::Quit();
}

// CANCEL asks "CANCEL %s?" with NO first; YES aborts. The link-solo key
// opens the solo page; other keys do nothing.
TEST_F(TapePage, TheKeys)
{
    auto *page = Open("BACKUP:");
    Put(Archiver::kBackingUpFiles, Archiver::kBackup);
    Modal([&] { Tap(kCancel); }, {{"CANCEL BACKUP?", {kEnter}}});
    EXPECT_TRUE(Took().empty());
    Modal([&] { Tap(kCancel); }, {{"CANCEL BACKUP?", {kRight, kEnter}}});
    EXPECT_EQ(Took("DoAbort"), std::vector<std::string>{"DoAbort"});
    EXPECT_EQ(manager->CurDialog(), page);
    Tap(kPlay);
    EXPECT_EQ(manager->CurDialog(), page);
    MORVA_machineLinkFlag = 0;
    Tap(433);
    // The solo page (which, with the link off, says so over itself).
    EXPECT_TRUE(dynamic_cast<RovazUrizSoloDialog *>(manager->CurDialog()) ||
                dynamic_cast<RovazUrizSoloDialog *>(manager->PrevDialog()))
        << Top();
}

// ---- the restore chain -------------------------------------------------------

class RestoreChain : public TapePage {
protected:
    void TearDown() override
    {
        MORVA_expertFlag = 0;
        MORVA_ioDebugFlag = 0;
        FileSystem::MirrorActive(0);
        DVD_status = 0;
        TapePage::TearDown();
    }
    void UseSystemVolume()
    {
        A().Device(SystemID());
        ASSERT_TRUE(morva::test::WaitUntil([&] { return A().Device() == SystemID() && !A().NoDevice(); }));
        (void)Took();
    }
};

// The choice list by the expert and I/O debug options, starting on
// "SELECTED" every time; each label opens its page one level up.
TEST_F(RestoreChain, TheChoiceListByTheOptions)
{
    const struct {
        int expert, ioDebug;
        std::vector<std::string> labels;
    } cases[] = {
        {0, 0, {"SELECTED", "ALL PROJECTS"}},
        {0, 1, {"SELECTED", "ALL PROJECTS"}},
        {1, 0, {"FROM TAPE LBA#", "SELECTED", "ALL PROJECTS"}},
        {1, 1, {"FROM TAPE LBA#", "SUBSET", "SELECTED", "ALL PROJECTS"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.expert) + std::to_string(c.ioDebug));
        MORVA_expertFlag = c.expert;
        MORVA_ioDebugFlag = c.ioDebug;
        auto *page = new RestoreChoiceDialog(0);
        Open(page);
        EXPECT_EQ(Line(0), "RESTORE PROJ:");
        EXPECT_EQ(Line(1), "SELECTED");
        auto *field = dynamic_cast<ValueField *>(page->Field(1));
        ASSERT_NE(field, nullptr);
        std::vector<std::string> labels;
        for (int i = 0; i < field->Count(); ++i) {
            field->Value(i);
            labels.emplace_back(field->Name());
        }
        EXPECT_EQ(labels, c.labels);
        CloseAll();
    }
    // Where each label leads (the progress pages refuse at once: no device).
    engine->Mounted(0);
    MORVA_expertFlag = 1;
    MORVA_ioDebugFlag = 1;
    const char *next[] = {"RestoreLBADialog(1)", "RestoreProjectsDialog(1)", "RestoreDataSetsDialog(1)",
                          "RestoreAllDialog(1)"};
    for (int i = 0; i < 4; ++i) {
        auto *page = new RestoreChoiceDialog(0);
        Open(page);
        dynamic_cast<ValueField *>(page->Field(1))->Value(i);
        Tap(kEnter);
        if (i == 0)
            EXPECT_EQ(Top(), next[i]);
        else
            EXPECT_EQ(DescribeDialog(manager->PrevDialog()), next[i]);
        CloseAll();
    }
}

// A block typed as 1A2B opens the rescue restore from block 6699 with
// selection 0.
TEST_F(RestoreChain, ABlockNumberStartsARescueRestore)
{
    ASSERT_NO_FATAL_FAILURE(UseSystemVolume());
    Open(new RestoreLBADialog(0));
    EXPECT_EQ(Line(0), "RESTORE FROM");
    EXPECT_EQ(Line(1).substr(0, 6), "LBA#: ");
    for (unsigned key : {kDigit0 + 1, 119u, kDigit0 + 2, 120u})
        Tap(key);
    EXPECT_EQ(Line(1), "LBA#: 00001a2b");
    Tap(kEnter);
    auto *restore = dynamic_cast<RestoreLBATapeDialog *>(manager->CurDialog());
    ASSERT_NE(restore, nullptr) << Top();
    EXPECT_EQ(restore->StartBlock(), 6699ul);
    EXPECT_EQ(restore->RestoreKind(), 0);
    EXPECT_EQ(restore->Level(), 1);
    EXPECT_NE(log.Text().find("Restore from LBA# 00001a2bH"), std::string::npos) << log.Text();
    (void)Took("DoRestore");
    EXPECT_EQ(A().RescueFlag(), 1);
}

// The progress page: the medium locked, machine control and 9-pin off and
// exactly one restore request, after the reset and the stop.
TEST_F(RestoreChain, TheProgressPageSendsOneRestore)
{
    ASSERT_NO_FATAL_FAILURE(UseSystemVolume());
    if (theMIDIReceiver)
        theMIDIReceiver->EnableMMC(1);
    steps.clear();
    Open(new RestoreDataSetsDialog(0));
    EXPECT_EQ(Steps(), (std::vector<std::string>{"Reset", "Stop", "Lock", "MachineControlOff", "Restore"}));
    const std::vector<std::string> took = Took("DoRestore");
    EXPECT_EQ(std::count(took.begin(), took.end(), "DoRestore"), 1);
    EXPECT_EQ(took.front(), "DoReset");
    EXPECT_EQ(A().RestoreSelection(), 1);
    if (theMIDIReceiver) {
        EXPECT_FALSE(theMIDIReceiver->MMCEnabled());
    }
    EXPECT_EQ(Line(0), "RESTORE:");
}

// The refusals of the progress page: no disk mounted, no device.
TEST_F(RestoreChain, TheProgressPageRefuses)
{
    engine->Mounted(0);
    Open(new RestoreAllDialog(0));
    EXPECT_EQ(MessageOnTop(), "NO DISKS MOUNTED/PRESS ANY BUTTON");
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), nullptr);
    engine->Mounted(1);
    A().Device(-1);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return A().NoDevice(); }));
    Open(new RestoreAllDialog(0));
    EXPECT_EQ(MessageOnTop(), " ARCHIVE DEVICE/   NOT FOUND");
    EXPECT_EQ(manager->CurDialog()->Level(), 1);  // its key closes the chain
    CloseAll();
}

// A drive status that stays negative is waited for 30 s, then the restore
// goes out.
TEST_F(RestoreChain, ABusyDriveIsWaitedForThirtySeconds)
{
    ASSERT_NO_FATAL_FAILURE(UseSystemVolume());
    morva::test::VirtualClock clock;
    RTXClock::DriverThread(RTXTask::ActiveID());
    DVD_status = -5;
    const long long start = RTXClock::Now();
    Open(new RestoreAllDialog(0));
    const long long waited = RTXClock::Now() - start;
    EXPECT_GE(waited, RestoreDialog::kDriveWaitMicros);
    EXPECT_LT(waited, RestoreDialog::kDriveWaitMicros + 2'000'000);
    DVD_status = 0;
    const std::vector<std::string> took = Took("DoRestore");
    EXPECT_NE(std::find(took.begin(), took.end(), "DoRestore"), took.end());
}

// The chooser: read mode 0 (1 for the special one), the legacy archive
// format on a host save volume; a running disk mirror refuses; a host
// folder leads to the restore explorer.
TEST_F(RestoreChain, TheChooser)
{
    controller->ArchiveReadMode(1);
    Open(new RestoreFromDialog(0));
    EXPECT_EQ(Line(0), "RESTORE FROM:");
    EXPECT_EQ(controller->ArchiveReadMode(), 0);
    EXPECT_EQ(controller->ArchiveFormat(), 3);
    CloseAll();
    Open(new SpecialRestoreFromDialog(0));
    EXPECT_EQ(controller->ArchiveReadMode(), 1);
    CloseAll();

    FileSystem::MirrorActive(1);
    Open(new RestoreFromDialog(0));
    Tap(kStopFP);
    EXPECT_EQ(MessageOnTop(), " CAN'T RESTORE  / IN DISK MIRROR ");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr);
    FileSystem::MirrorActive(0);

    Open(new RestoreFromDialog(0));
    Tap(kStopFP);
    EXPECT_EQ(Top().rfind("RestoreExploreDirDialog(", 0), 0u) << Top();
    EXPECT_EQ(manager->CurDialog()->Level(), 1);
    Tap(kMenuPrev);
    EXPECT_EQ(Top(), "RestoreFromDialog(0)");
}

}  // namespace
}  // namespace dialogtest
