// The system group's pages on a running controller whose engine double
// counts its mounts: the start-up check driven by ticks (the STOP question,
// the hardware failure, the test mode, the link start-up, the release
// notes), the hardware failure page's keys, the ADAT link type written to
// the settings file, the key map, the help menu and its PDF page, and the
// configuration report one entry at a time. Sequences that ask questions
// run on a thread of their own as the dialog manager's task would; the test
// reads each page off the LCD and answers it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "control/MountingFixture.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/PanelKey.h"
#include "dialog/QuestionPages.h"
#include "dialog/QuitDialog.h"
#include "dialog/RovazUrizDialogs.h"
#include "dialog/SystemDialogs.h"
#include "model/Prefs.h"
#include "panel/MorvaEvent.h"
#include "panel/OptionParser.h"
#include "panel/ShellHooks.h"
#include "remote/Display.h"
#include "remote/rembus/RemoteKeyMaps.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "settings/TPreferences.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace {

using namespace panelkey;
using morva::test::ShownLine;
using morva::test::Step;

constexpr unsigned kHelpKey = 522;

// What the hooks were asked, for the tests to read.
struct HookRecord {
    std::vector<std::string> shown;  // "PATH page find"
    int debugItems = 0;
    bool helpInstalled = false;
    std::vector<SystemConfigEntry> entries;
    std::string report;
};
HookRecord *record = nullptr;
int scans = 0;
void CountScan() { ++scans; }

int RecordShowPDF(char *path, int page, int find)
{
    record->shown.push_back(std::string(path) + " " + std::to_string(page) + " " + std::to_string(find));
    return 0;
}
bool RecordHelpInstalled() { return record->helpInstalled; }
void RecordDebugItems() { ++record->debugItems; }
void RecordConfig(std::string *text, std::vector<SystemConfigEntry> *entries)
{
    if (text)
        *text = record->report;
    if (entries)
        *entries = record->entries;
}

class SystemPagesTest : public controltest::MountingTest {
protected:
    void SetUp() override
    {
        controltest::MountingTest::SetUp();
        if (HasFatalFailure())
            return;
        record = &hooks;
        ShellHooks shell;
        shell.showPDF = RecordShowPDF;
        shell.helpInstalled = RecordHelpInstalled;
        shell.systemConfig = RecordConfig;
        PanelInstallShellHooks(shell);
        OptionMenuHooks menu;
        menu.ioDebugFlag = RecordDebugItems;
        MORVA_InstallOptionMenuHooks(menu);
        // The engine's start-up waits on the clock, which does not run
        // here: the scan is only counted.
        SystemCheckDialog::VolumeScan(&CountScan);
        scans = 0;
        if (!theDisplay)
            display = std::make_unique<Display>(nullptr);
        manager = std::make_unique<DialogManager>();
        root = new Dialog(0, 0, 0);
        manager->PushDialog(root);
        P()->ConvertOnUnmount(0);
        P()->StartUpLinkMode(0);
    }
    void TearDown() override
    {
        (void)controller->Nothing();
        manager.reset();
        SystemCheckDialog::VolumeScan(nullptr);
        controltest::MountingTest::TearDown();
        display.reset();
        PanelInstallShellHooks(ShellHooks{});
        MORVA_InstallOptionMenuHooks(OptionMenuHooks{});
        record = nullptr;
        MORVA_initStatus = 0;
        MORVA_ioDebugFlag = 0;
        MORVA_showNewVerReadMe = 0;
        Tovel_adatLinkType = 0;
        HelpDialog::LastTopic(0);
        REMBUS_CustomKeymap(0);
    }
    ::Prefs *P() const { return controller->Prefs(); }
    void Open(Dialog *dialog) { manager->PushDialog(dialog); }
    void Press(unsigned key) { manager->HandleEvent(MorvaEvent(DialogManager::kPress, key, 0, 0)); }
    void Release(unsigned key) { manager->HandleEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0)); }
    void Tap(unsigned key)
    {
        Press(key);
        Release(key);
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            manager->HandleEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0));
    }
    // Ticks on a thread, answering the pages the steps name.
    void TickAnswering(int n, const std::vector<Step> &steps)
    {
        (void)morva::test::AnswerPages(
            *manager,
            [&] {
                Tick(n);
                return 0;
            },
            steps);
    }
    // One tick on a thread; waits for a page of kind T on top (with the
    // lines given), closes it with `key` and waits for the tick to end.
    template <class T>
    bool TickUntilPage(unsigned key, const std::string &line0 = {}, const std::string &line1 = {})
    {
        std::thread t([&] { Tick(1); });
        const bool came = morva::test::WaitUntil([&] {
            return dynamic_cast<T *>(manager->CurDialog()) && (line0.empty() || ShownLine(0) == line0) &&
                   (line1.empty() || ShownLine(1) == line1);
        });
        morva::test::TapKey(*manager, came ? key : kCancel);
        t.join();
        return came;
    }
    // Pushes the check and runs its six ticks.
    SystemCheckDialog *RunCheck(const std::vector<Step> &steps = {})
    {
        auto *check = new SystemCheckDialog(0);
        Open(check);
        TickAnswering(6, steps);
        return check;
    }
    std::string Top() const { return DescribeDialog(manager->CurDialog()); }
    static int32_t StoredAdatType()
    {
        TPreferences prefs("Morva24_prefs", TPreferences::Access::ReadOnly);
        int32_t value = -1;
        if (prefs.FindInt32("adatlink_type", &value) != 0)
            return -1;
        return value;
    }

    morva::test::ScopedUnitHome home;
    HookRecord hooks;
    std::unique_ptr<Display> display;
    std::unique_ptr<DialogManager> manager;
    Dialog *root = nullptr;
    morva::test::LogCapture log;
};

TEST_F(SystemPagesTest, TheCheckAcceptsOnItsSixthTickAndMountsAndLoads)
{
    auto *check = new SystemCheckDialog(0);
    Open(check);
    Tick(5);
    EXPECT_EQ(manager->CurDialog(), check);
    EXPECT_EQ(disks->mounts, 0);
    EXPECT_EQ(controller->StartupComplete(), 0);
    TickAnswering(1, {});
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    EXPECT_EQ(disks->mounts, 1);
    EXPECT_EQ(controller->StartupComplete(), 1);
    EXPECT_EQ(log.Count("Init for ZU2424 volumes"), 1) << log.Text();
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(log.Count("SystemCheckDialog: Startup complete!"), 1);
    EXPECT_EQ(log.Count("System diagnostics: OK"), 1) << "the checks after the mount ran";
    EXPECT_TRUE(hooks.shown.empty()) << "no release notes without a new version";
}

// STOP held when the check looks at the keys asks whether to start
// without the disks: YES skips the mount.
TEST_F(SystemPagesTest, StopHeldAsksToRunWithoutDisksAndYesSkipsTheMount)
{
    for (const auto &[answer, keys, mounts] : {std::tuple{"YES", std::vector<unsigned>{kRight, kEnter}, 0}}) {
        SCOPED_TRACE(answer);
        disks->mounts = 0;
        auto *check = new SystemCheckDialog(0);
        Open(check);
        Tick(4);
        Press(kStop);
        TickAnswering(1, {{"RUN WITHOUT DISK", "MOUNTED?  NO YES", keys}});
        Release(kStop);
        EXPECT_EQ(check->MountFlag(), mounts);
        TickAnswering(1, {});
        EXPECT_EQ(disks->mounts, mounts);
        EXPECT_EQ(manager->CurDialog(), root) << Top();
        EXPECT_EQ(controller->StartupComplete(), 1);
    }
}

// NO to the same question mounts as usual.
TEST_F(SystemPagesTest, StopHeldAndNoMountsAsUsual)
{
    auto *check = new SystemCheckDialog(0);
    Open(check);
    Tick(4);
    Press(kStop);
    TickAnswering(1, {{"RUN WITHOUT DISK", "MOUNTED?  NO YES", {kEnter}}});
    Release(kStop);
    EXPECT_EQ(check->MountFlag(), 1);
    TickAnswering(1, {});
    EXPECT_EQ(disks->mounts, 1);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    EXPECT_EQ(controller->StartupComplete(), 1);
}

// A hardware failure: no mount, the start-up still complete, and the
// failure page with the reason over the check; the first bit wins. The
// test-mode bit beside a failure shows only the failure.
TEST_F(SystemPagesTest, AHardwareFailureIsReportedAndNothingMounts)
{
    const struct {
        int status;
        const char *line1;
    } cases[] = {
        {0x10, "NO PELLUCOR FOUND"},     {0x20, "CAN'T LOAD PELLUCOR"}, {0x40, "CAN'T LOAD F/W  "},
        {0x1A03, "ERROR CODE: 1a03"},    {0x70, "NO PELLUCOR FOUND"},   {0x60, "CAN'T LOAD PELLUCOR"},
        {0x1000040, "CAN'T LOAD F/W  "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(SystemCheckDialog::FailureText(c.status), c.line1);
        MORVA_initStatus = c.status;
        disks->mounts = 0;
        hooks.debugItems = 0;
        auto *check = RunCheck();
        EXPECT_EQ(disks->mounts, 0);
        EXPECT_EQ(controller->StartupComplete(), 1);
        auto *failed = dynamic_cast<HardwareInitFailedDialog *>(manager->CurDialog());
        ASSERT_NE(failed, nullptr) << Top();
        EXPECT_EQ(failed->Level(), 1);
        EXPECT_STREQ(failed->Line(0), "H/W INIT FAILED ");
        EXPECT_STREQ(failed->Line(1), c.line1);
        std::string shown = std::string(c.line1).substr(0, 16);
        shown.erase(shown.find_last_not_of(' ') + 1);
        EXPECT_EQ(ShownLine(1), shown) << "the LCD cuts the line to 16 columns";
        EXPECT_EQ(hooks.debugItems, 0);
        EXPECT_EQ(failed->PrevDialog(), check);
        Tap(kCancel);
        EXPECT_EQ(manager->CurDialog(), root) << "the failure page closes the check with it";
    }
    EXPECT_EQ(SystemCheckDialog::FailureText(1 << 24), "");
}

TEST_F(SystemPagesTest, TheTestModeBitShowsTheDiagnosticsNoticeAndTheDebugItems)
{
    MORVA_initStatus = 1 << 24;
    RunCheck();
    EXPECT_EQ(disks->mounts, 0);
    EXPECT_EQ(MORVA_ioDebugFlag, 1);
    EXPECT_EQ(hooks.debugItems, 1);
    EXPECT_EQ(Top(), "MessageDialog(\"TEST MODE--GO TO\", \"DIAGNOSTICS MENU\", 1)");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
}

TEST_F(SystemPagesTest, TheLinkStartUpPageRunsModallyWhenTheLinkStartsWithTheUnit)
{
    P()->StartUpLinkMode(1);
    Open(new SystemCheckDialog(0));
    Tick(5);
    EXPECT_TRUE(TickUntilPage<RovazUrizStartUpDialog>(kCancel));
    EXPECT_EQ(log.Count("SystemCheckDialog: Startup complete!"), 1);
    EXPECT_EQ(disks->mounts, 1);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
}

// The release notes of a new version are never opened without the viewer.
TEST_F(SystemPagesTest, ANewVersionWithoutTheViewerOpensNoReleaseNotes)
{
    MORVA_showNewVerReadMe = 1;
    hooks.helpInstalled = false;
    RunCheck();
    EXPECT_TRUE(hooks.shown.empty());
    EXPECT_EQ(manager->CurDialog(), root);
}

// With the viewer installed, a new version's release notes come first, at
// page 1, before the scan and the mount; HELP ends their page and the
// check goes on.
TEST_F(SystemPagesTest, ANewVersionWithTheViewerOpensTheReleaseNotesAtPageOneFirst)
{
    MORVA_showNewVerReadMe = 1;
    hooks.helpInstalled = true;
    Open(new SystemCheckDialog(0));
    Tick(5);
    int scansAtNotes = -1, mountsAtNotes = -1;
    std::thread t([&] { Tick(1); });
    const bool came = morva::test::WaitUntil([&] {
        if (!dynamic_cast<ShowPDFDialog *>(manager->CurDialog()) || ShownLine(0) != "'CANCEL' TO EXIT")
            return false;
        scansAtNotes = scans;
        mountsAtNotes = disks->mounts;
        return true;
    });
    EXPECT_TRUE(came) << Top();
    if (came) {
        auto *notes = dynamic_cast<ShowPDFDialog *>(manager->CurDialog());
        EXPECT_EQ(notes->Page(), 1);
        EXPECT_EQ(notes->Find(), 0);
    }
    morva::test::TapKey(*manager, came ? kHelpKey : kCancel);
    t.join();
    EXPECT_EQ(scansAtNotes, 0) << "the notes come before the scan";
    EXPECT_EQ(mountsAtNotes, 0) << "the notes come before the mount";
    ASSERT_EQ(hooks.shown.size(), 1u);
    EXPECT_EQ(hooks.shown[0], HelpDialog::DocumentPath(1) + " 1 0");
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(disks->mounts, 1);
    EXPECT_EQ(log.Count("SystemCheckDialog: Startup complete!"), 1);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
}

TEST_F(SystemPagesTest, TheFailurePageKeepsShiftAloneAndOpensTheAdatTypeOnShiftA)
{
    Open(new HardwareInitFailedDialog("H/W INIT FAILED ", "CAN'T LOAD F/W  ", 0));
    auto *failed = manager->CurDialog();
    Tap(kShift);
    EXPECT_EQ(manager->CurDialog(), failed);
    Press(kShift);
    Tap(kLetterA);
    Release(kShift);
    auto *adat = dynamic_cast<AdatLinkTypeDialog *>(manager->CurDialog());
    ASSERT_NE(adat, nullptr) << Top();
    EXPECT_EQ(adat->Level(), 1);
    EXPECT_EQ(ShownLine(0), "ADATLINK TYPE:");
    Tap(kEnter);  // the type in force: nothing to do
    EXPECT_EQ(manager->CurDialog(), root) << "the ADAT page closes the failure page with it";
    Open(new HardwareInitFailedDialog("H/W INIT FAILED ", "CAN'T LOAD F/W  ", 0));
    Tap(kPlay);
    EXPECT_EQ(manager->CurDialog(), root) << "any other key closes it";
}

// A new ADAT type is confirmed and written for the next start; NO, or the
// type in force, writes nothing.
TEST_F(SystemPagesTest, TheAdatTypeIsWrittenOnlyWhenChangedAndConfirmed)
{
    // ENTER is held while the page's accept asks: the pages are answered
    // with other keys (any key closes a message, STOP (FP) accepts).
    const Step install{"CHECK INSTALL", "INSTRUCTIONS  ->", {kCancel}};
    // The type in force.
    Open(new AdatLinkTypeDialog(0));
    EXPECT_EQ(Top(), "AdatLinkTypeDialog(0)");
    Tap(kEnter);
    EXPECT_EQ(StoredAdatType(), -1);
    EXPECT_EQ(manager->CurDialog(), root);
    // NO.
    Open(new AdatLinkTypeDialog(0));
    Tap(kRight);
    (void)morva::test::AnswerPages(*manager,
                                   [&] {
                                       Tap(kEnter);
                                       return 0;
                                   },
                                   {install, {"ARE YOU SURE?", "TYPE II: NO YES", {kStopFP}}});
    EXPECT_EQ(StoredAdatType(), -1);
    EXPECT_EQ(Tovel_adatLinkType, 0);
    EXPECT_EQ(manager->CurDialog(), root);
    // YES.
    Open(new AdatLinkTypeDialog(0));
    Tap(kRight);
    (void)morva::test::AnswerPages(*manager,
                                   [&] {
                                       Tap(kEnter);
                                       return 0;
                                   },
                                   {install, {"ARE YOU SURE?", "TYPE II: NO YES", {kRight, kStopFP}}});
    EXPECT_EQ(StoredAdatType(), 288021046);
    EXPECT_EQ(Tovel_adatLinkType, kAdatLinkTypeII);
    EXPECT_EQ(Top(), "MessageDialog(\"REBOOT TO ENABLE\", \"ADATLINK CHANGES\", 1)");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    // Back to NONE/I: the page opens on II and writes 0.
    Open(new AdatLinkTypeDialog(0));
    EXPECT_EQ(ShownLine(1), "  NONE/I   II");
    Tap(kLeft);
    (void)morva::test::AnswerPages(*manager,
                                   [&] {
                                       Tap(kEnter);
                                       return 0;
                                   },
                                   {install, {"ARE YOU SURE?", "TYPE I:  NO YES", {kRight, kStopFP}}});
    EXPECT_EQ(StoredAdatType(), 0);
    EXPECT_EQ(Tovel_adatLinkType, 0);
}

TEST_F(SystemPagesTest, TheKeyMapIsStoredAndUsedAtOnce)
{
    P()->CustomKeymap(0);
    Open(new CustomKeymapDialog(0));
    EXPECT_EQ(ShownLine(0), "CUSTOM KEY MAP:");
    EXPECT_EQ(ShownLine(1), "STANDARD");
    const struct {
        unsigned key;
        const char *shown;
        int map;
    } steps[] = {{kDown, "MCI TRANSPORT", 1}, {kDown, "MCI LOCATOR", 2}, {kDown, "MCI TRANS + LOC", 3}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.shown);
        if (manager->CurDialog() == root)
            Open(new CustomKeymapDialog(0));
        for (int i = 0; i < s.map - P()->CustomKeymap(); ++i)
            Tap(s.key);
        EXPECT_EQ(ShownLine(1), s.shown);
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(P()->CustomKeymap(), s.map);
        EXPECT_EQ(REMBUS_CustomKeymapInUse(), s.map);
    }
    (void)controller->Nothing();
    EXPECT_NE(controller->DirtyMask() & Controller::kDirtyPrefs, 0u);
}

// The help menu opens on the topic chosen last; ENTER shows its document
// on the PDF page, which closes itself and the menu after its ticks, or at
// once on HELP; other keys stay with the viewer.
TEST_F(SystemPagesTest, TheHelpMenuShowsTheChosenDocumentAndRemembersIt)
{
    Open(new HelpDialog(0, 0));
    EXPECT_EQ(ShownLine(0), "MAIN/HELP MENU:");
    EXPECT_EQ(ShownLine(1), "MANUAL");
    Tap(kEnter);
    auto *pdf = dynamic_cast<ShowPDFDialog *>(manager->CurDialog());
    ASSERT_NE(pdf, nullptr) << Top();
    EXPECT_EQ(pdf->Level(), 1);
    EXPECT_EQ(ShownLine(0), "'CANCEL' TO EXIT");
    EXPECT_EQ(ShownLine(1), "  PDF VIEW MODE");
    ASSERT_EQ(hooks.shown.size(), 1u);
    EXPECT_EQ(hooks.shown[0], HelpDialog::DocumentPath(0) + " 0 0");
    EXPECT_NE(hooks.shown[0].find("home/morva/resources/help/MORVAManual.pdf"), std::string::npos);
    for (unsigned key : {unsigned(kEnter), unsigned(kCancel), unsigned(kMenuPrev), unsigned(kDown)})
        Tap(key);
    EXPECT_EQ(manager->CurDialog(), pdf) << "keys other than HELP are the viewer's";
    Tick(ShowPDFDialog::kTicks);
    EXPECT_EQ(manager->CurDialog(), pdf);
    Tick(1);
    EXPECT_EQ(manager->CurDialog(), root) << "the page and the menu close after 40 ticks";

    Open(new HelpDialog(1, 0));
    EXPECT_EQ(Top(), "HelpDialog(1, 0)");
    EXPECT_EQ(ShownLine(1), "MANUAL");
    Tap(kDown);
    EXPECT_EQ(ShownLine(1), "MANUAL");
    Tap(kUp);
    EXPECT_EQ(ShownLine(1), "RELEASE NOTES");
    Tap(kEnter);
    ASSERT_EQ(hooks.shown.size(), 2u);
    EXPECT_EQ(hooks.shown[1], HelpDialog::DocumentPath(1) + " 0 1") << "FIND passes the find request";
    Tap(kHelpKey);
    EXPECT_EQ(manager->CurDialog(), root) << "HELP closes the page and the menu";
    Open(new HelpDialog(0, 0));
    EXPECT_EQ(ShownLine(1), "RELEASE NOTES") << "the last topic chosen";
}

// The report one entry at a time, the first first; blank entries are left
// out; the report's lines go to the debug output.
TEST_F(SystemPagesTest, SystemInfoWalksTheReportFromItsFirstEntry)
{
    hooks.report = "MORVA Software   = 6.0.1\nCPU Type         = Test CPU\n";
    hooks.entries = {{"MORVA SOFTWARE  ", "VERSION: 6.0.1  "},
                     {"                ", "                "},
                     {"CPU TYPE:       ", "Test CPU        "},
                     {" ", "                "},
                     {"SYSTEM RAM:     ", " 1024 MB        "}};
    Open(new SystemVersionDialog(0));
    EXPECT_EQ(log.Count("MORVA Software   = 6.0.1"), 1) << log.Text();
    EXPECT_EQ(log.Count("CPU Type         = Test CPU"), 1);
    auto *page = dynamic_cast<SystemVersionDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Entries().size(), 3u);
    const std::vector<std::pair<std::string, std::string>> walk = {
        {"MORVA SOFTWARE", "VERSION: 6.0.1"}, {"CPU TYPE:", "Test CPU"}, {"SYSTEM RAM:", " 1024 MB"}};
    EXPECT_EQ(ShownLine(0), walk[0].first);
    EXPECT_EQ(ShownLine(1), walk[0].second);
    for (size_t i = 1; i < walk.size(); ++i) {
        Tap(kDown);
        EXPECT_EQ(page->Shown(), int(i));
        EXPECT_EQ(ShownLine(0), walk[i].first);
        EXPECT_EQ(ShownLine(1), walk[i].second);
    }
    Tap(kDown);
    EXPECT_EQ(ShownLine(0), walk.back().first) << "no wrap";
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(ShownLine(0), walk[0].first);
    EXPECT_EQ(ShownLine(1), walk[0].second);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);

    hooks.entries.clear();
    Open(new SystemVersionDialog(0));
    EXPECT_EQ(DescribeDialog(manager->CurDialog()), "SystemVersionDialog(0)");
    Tap(kDown);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << "an empty report is an empty list";
}

}  // namespace
