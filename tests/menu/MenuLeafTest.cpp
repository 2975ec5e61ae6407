// What every menu leaf opens: the dialog class and the arguments of each
// of the 260 leaf classes against the golden listing, the levels the
// dialogs open at on the real tree, and the leaves with their own steps
// (create project, export and import, the image and burn leaves, disk
// notes, template delete) on a unit with a system volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SystemVolumeFixture.h"
#include "audio/CardCount.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogShells.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "menu/MainDialog.h"
#include "menu/MenuDialog.h"
#include "menu/MenuLeaves.h"
#include "menu/MenuList.h"
#include "menu/MenuTree.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "platform/Folders.h"
#include "platform/MountService.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/TempHome.h"
#include "volume/CFileManagementData.h"

using namespace panelkey;
namespace fs = std::filesystem;

namespace dialogtest {
namespace {

// The controller and dialog fixture on a unit whose boot volume is the
// system volume ("C"), with the audio disks mounted and every option of
// the hidden groups on.
class Leaves : public SystemVolumeTest {
protected:
    // Runs after the base fixture is up. The three menu flags and the edit flag are process-wide
    // globals, so their values are kept here and put back in TearDown; without that, a later test
    // in the same run would see the hidden groups switched on.
    void SetUp() override
    {
        SystemVolumeTest::SetUp();
        saved[0] = MORVA_ioDebugFlag;
        saved[1] = MORVA_expertFlag;
        saved[2] = MORVA_gamesFlag;
        MORVA_ioDebugFlag = 1;
        MORVA_expertFlag = 1;
        MORVA_gamesFlag = 1;
        savedEdits = MORVA_allowEditsFlag;
        MORVA_allowEditsFlag = 1;
    }
    // Undoes SetUp in reverse: the globals first, then the background manager, and the base
    // fixture last.
    void TearDown() override
    {
        MORVA_ioDebugFlag = saved[0];
        MORVA_expertFlag = saved[1];
        MORVA_gamesFlag = saved[2];
        MORVA_allowEditsFlag = savedEdits;
        // Dropped by hand because the member would otherwise live until the fixture object is
        // destroyed, which is after the base TearDown has run.
        bgtask.reset();
        SystemVolumeTest::TearDown();
    }
    // A cut undone: the next level of the ring holds it, flagged undone.
    void UndoneCut()
    {
        // The ring gets 10 levels with level 3 current, so the next level is 4: that one is given
        // an operation and marked undone. With this in place the redo leaf has something to redo;
        // without it the leaf answers with the NOTHING TO REDO message.
        Song *song = S();
        song->UndoDimension(10);
        song->UndoLevel(3);
        song->UndoOperation(4, 2);
        song->UndoFlag(4, 1);
    }
    // The golden listing, comments left out.
    static std::vector<std::string> Golden()
    {
        // A file that can't be opened gives an empty list, since the first getline fails; the
        // caller's size check then reports it.
        std::ifstream in(std::string(MORVA_TEST_DATA) + "/menu_leaf_dialogs.txt");
        std::vector<std::string> lines;
        // Blank lines and lines starting with # are dropped, so the index of a kept line is the
        // index of its leaf.
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#')
                lines.push_back(line);
        return lines;
    }
    // What the leaf opens at chain level `level` when chosen from a list:
    // the page pushed, described, then closed again with whatever it
    // opened over itself (a chooser's message that it found no device).
    std::string Chosen(MenuItem &item, int level)
    {
        // The page on top before the leaf acts is the mark that tells what the leaf pushed;
        // everything above it belongs to the leaf.
        Dialog *before = manager->CurDialog();
        item.Accept(level);
        Dialog *page = manager->CurDialog();
        if (page == before)
            return "nothing";
        // Walks down from the top to the page lying directly on the old one, counting as it goes.
        // With a chooser and its message opened, it starts at the message with 1, steps to the
        // chooser with 2 and stops, so the chooser is described and two pages are popped.
        int above = 1;
        while (page && page->PrevDialog() != before) {
            page = page->PrevDialog();
            ++above;
        }
        // The text is taken while the page is still on the chain, because the pop below removes
        // it. Popping exactly the counted pages brings the old page back to the top for the next
        // leaf.
        std::string text = DescribeDialog(page);
        manager->PopDialogs(above);
        return text;
    }
    // Builds one object per entry of the leaf list, each with its own class name as its label. The
    // order is the order of the macro list, and the golden listing is compared by index, so both
    // must keep the same order.
    std::vector<std::unique_ptr<MenuItem>> AllLeaves() const
    {
        std::vector<std::unique_ptr<MenuItem>> items;
#define MORVA_MAKE_LEAF(Name) items.push_back(std::make_unique<Name>(#Name));
        MORVA_MENU_LEAVES(MORVA_MAKE_LEAF)
#undef MORVA_MAKE_LEAF
        return items;
    }
    // Opens the list holding `label` the way the panel does (root list at
    // level 0, its sub-list at level 1), stands on the entry and chooses it.
    void Choose(MenuId id, const std::string &label)
    {
        // Reads the tree through root, so UseRoot must have run first.
        MenuTree *tree = root->Tree();
        MenuList *list = tree->List(id);
        int at = 0;
        while (at < list->NumItems() && list->Item(at)->Name() != label)
            ++at;
        // Stops before the index is used when no entry has this label. A fatal assertion may only
        // stand in a function returning void, and it leaves this helper, not the test that called
        // it.
        ASSERT_LT(at, list->NumItems()) << label;
        // The list remembers its last position and the page opens there, so the entry is reached
        // without any DOWN keys. The check of the second line below proves that the page really
        // stands on the label before ENTER is pressed.
        list->LastMenuIndex(at);
        Open(new MenuDialog(tree->Root(), 0, 0, 0));
        Open(new MenuDialog(list, 0, 1, 0));
        ASSERT_EQ(Line(1), label);
        Tap(kEnter);
    }
    // One display line without its padding, so that "MAIN MENU:      " compares equal to "MAIN
    // MENU:". A line of blanks gives an empty string: nothing is found, and npos plus 1 wraps
    // round to 0.
    std::string Line(int n) const
    {
        std::string text = Lcd(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Makes the root page known to the manager and opens it at the bottom of the chain. Tests that
    // use Choose, or that compare the current page with root, call this first.
    void UseRoot()
    {
        root = new MainDialog;
        manager->MainDialog(root);
        Open(root);
    }

    // Stays empty except in the test that needs a running job, which creates it itself.
    std::unique_ptr<BackgroundTaskManager> bgtask;
    // Null until UseRoot; tests that only build a leaf's page directly do without it.
    MainDialog *root = nullptr;
    // The old flags in the order debug, expert, games; TearDown reads them back by the same
    // indices.
    int saved[3] = {};
    int savedEdits = 1;
};

TEST_F(Leaves, EveryLeafOpensTheDialogOfTheGoldenListing)
{
    // The template and the undone cut meet the conditions of the leaves that would otherwise
    // answer with a message: deleting templates needs at least one, and redo needs an undone
    // level.
    Template("MY TEMPLATE");
    UndoneCut();
    UseRoot();
    const std::vector<std::string> golden = Golden();
    // Fatal, because the loop reads golden by the leaf's index and a short listing would be read
    // past its end.
    ASSERT_EQ(golden.size(), size_t(kLeafCount));
    auto items = AllLeaves();
    // Each listing line is the leaf's class name, a space and the description of the page opened
    // at level 2, for example one ending in DiskNotesMenuDialog(2). A leaf that opens no page must
    // be listed with the word nothing.
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(std::string(items[i]->ClassName()) + " " + Chosen(*items[i], 2), golden[i]);
    // Each shell logged itself once, as it describes itself.
    EXPECT_EQ(log.Count("Dialog shell: TetrisDialog(2)"), 1);
}

// The pages of the disk diagnosis: titles, verbs and modes; the shells'
// class list holds no class twice.
TEST_F(Leaves, DiagnosisDialogsAndTheShellClasses)
{
    // Both pages are built on the stack and never opened. The constructor's argument is the chain
    // level, as the check of level 3 on the repair page shows.
    CheckDiskDialog check(0);
    RepairDiskDialog repair(3);
    EXPECT_STREQ(check.Title(), "CHECK DISK:");
    EXPECT_STREQ(check.Verb(), "CHECK");
    EXPECT_EQ(check.Repair(), 0);
    EXPECT_STREQ(repair.Title(), "REPAIR DISK:");
    EXPECT_STREQ(repair.Verb(), "REPAIR");
    EXPECT_EQ(repair.Repair(), 1);
    EXPECT_EQ(repair.Level(), 3);
    // Works on a sorted copy, since adjacent_find sees only neighbours: sorting brings equal names
    // together, and reaching the end means that no name occurs twice.
    std::vector<std::string> names(DialogShellClasses().begin(), DialogShellClasses().end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// On the real tree: a shell leaf's "ENTER" goes back to the root page and
// "MENU/PREV" to the list.
TEST_F(Leaves, EnterOnAShellLeafClosesTheChain)
{
    Template("MY TEMPLATE");
    UseRoot();
    const struct {
        MenuId list;
        const char *label;
    } cases[] = {{MenuId::Project, "DELETE PROJECT"}, {MenuId::Project, "UNDO LEVEL"}};
    // Each case ends on the root page, which is where Choose has to start for the next one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Choose(c.list, c.label);
        ASSERT_NE(dynamic_cast<DialogShell *>(manager->CurDialog()), nullptr) << Line(0);
        Tap(kMenuPrev);
        EXPECT_EQ(Line(1), c.label) << "MENU/PREV shows the list";
        // The first ENTER chooses the entry again, as MENU/PREV only went back to the list. The
        // second is the shell's own and closes the shell, the list and the main menu together.
        Tap(kEnter);
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root);
    }
}

// "RECOVER BACKUPS" in the expert menu opens the salvage chooser; ENTER on
// the system volume opens the salvage explorer over it.
TEST_F(Leaves, RecoverBackupsOpensTheSalvageChain)
{
    UseRoot();
    // The entry is in the expert group, whose flag SetUp switched on.
    Choose(MenuId::Expert, "RECOVER BACKUPS");
    EXPECT_EQ(Line(0), "RECOVER FROM:");
    const std::string chooser = DescribeDialog(manager->CurDialog());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The arguments after the bracket are left open, and the text is printed if the test
    // fails.
    EXPECT_EQ(chooser.rfind("SalvageBackupDialog(", 0), 0u) << chooser;
    Tap(kEnter);
    const std::string explorer = DescribeDialog(manager->CurDialog());
    EXPECT_EQ(explorer.rfind("SalvageFileExploreDirDialog(explorer, ", 0), 0u) << explorer;
    // One step back closes only the explorer, so the chooser's title shows again.
    Tap(kMenuPrev);
    EXPECT_EQ(Line(0), "RECOVER FROM:");
}

// Leaves whose page must open whatever the recorder is doing. An entry may stand here once only,
// and no two may open the same class, because the test compares the number of different classes
// with the length of this table.
const LeafId kPreferenceLeaves[] = {LeafId::DefaultFieldMenuItem,
                                    LeafId::ShowSubframesMenuItem,
                                    LeafId::ScrollProjectLedMenuItem,
                                    LeafId::SoloModeMenuItem,
                                    LeafId::SoloZoomAudioMenuItem,
                                    LeafId::SlideUnitsMenuItem,
                                    LeafId::WindRateMenuItem,
                                    LeafId::MaxJogRateMenuItem,
                                    LeafId::PeakHoldMenuItem,
                                    LeafId::ClipHoldMenuItem,
                                    LeafId::SaveStateMenuItem,
                                    LeafId::SuperReclaimMenuItem,
                                    LeafId::TrkArmGroupingMenuItem,
                                    LeafId::AESFlagIgnoreMenuItem,
                                    LeafId::MuteIOOnStopMenuItem,
                                    LeafId::ArrowKeyLocateMenuItem,
                                    LeafId::TrackArmRecallMenuItem,
                                    LeafId::ZoomLevelRecallMenuItem,
                                    LeafId::FootSwitchAssignMenuItem,
                                    LeafId::MMCLocateAssignMenuItem,
                                    LeafId::AsyncCueTimeMenuItem,
                                    LeafId::OneButtonRecordMenuItem,
                                    LeafId::TrackArmActionMenuItem,
                                    LeafId::AutoMarkInOutMenuItem,
                                    LeafId::LiveRecord192ModeMenuItem,
                                    LeafId::LowDiskMenuItem,
                                    LeafId::WriteVerifyMenuItem,
                                    LeafId::RecordOnChaseMenuItem,
                                    LeafId::NewProjectPerTakeMenuItem,
                                    LeafId::DefaultSettingsMenuItem,
                                    LeafId::DefaultSampleRateMenuItem,
                                    LeafId::DefaultAudioFormatMenuItem,
                                    LeafId::DefaultTimecodeFormatMenuItem,
                                    LeafId::DefaultTimecodeRateMenuItem,
                                    LeafId::DefaultStartTimeMenuItem,
                                    LeafId::DefaultUndoLevelsMenuItem,
                                    LeafId::DefaultWaveNoiseFloorMenuItem,
                                    LeafId::ShowBackupSizeMenuItem,
                                    LeafId::ImportProjectStartTimeMenuItem,
                                    LeafId::FillSilenceMenuItem,
                                    LeafId::ResampleAudioQualityMenuItem,
                                    LeafId::WriteVerifyDVDMenuItem,
                                    LeafId::DVDBurnModeMenuItem,
                                    LeafId::DVDBurnSpeedMenuItem,
                                    LeafId::ExportFileFormatMenuItem,
                                    LeafId::ExportStereoFileFormatMenuItem,
                                    LeafId::NetworkHostNameMenuItem,
                                    LeafId::NetworkDHCPEnabledMenuItem,
                                    LeafId::NetworkLocalIPMenuItem,
                                    LeafId::NetworkSubnetMaskMenuItem,
                                    LeafId::NetworkGatewayMenuItem,
                                    LeafId::NetworkPrimaryDNSMenuItem,
                                    LeafId::NetworkSecondaryDNSMenuItem,
                                    LeafId::NetworkMailServerMenuItem,
                                    LeafId::NetworkFtpEnabledMenuItem,
                                    LeafId::NetworkLocalUserNameMenuItem,
                                    LeafId::NetworkLocalUserPasswordMenuItem,
                                    LeafId::NetworkTransferProtocolMenuItem,
                                    LeafId::NetworkServerIPMenuItem,
                                    LeafId::NetworkServerNameMenuItem,
                                    LeafId::NetworkServerShareMenuItem,
                                    LeafId::NetworkClientWorkgroupMenuItem,
                                    LeafId::NetworkControlEnabledMenuItem,
                                    LeafId::GraphicsResolutionMenuItem,
                                    LeafId::GraphicsSkinMenuItem,
                                    LeafId::LabelColourMenuItem,
                                    LeafId::WaveFormColourMenuItem,
                                    LeafId::NumMetersMenuItem,
                                    LeafId::CursorPositionMenuItem,
                                    LeafId::ClockModeMenuItem,
                                    LeafId::ScreenSaverMenuItem,
                                    LeafId::ScreenSaverEffectsMenuItem,
                                    LeafId::LostSyncRecordMenuItem,
                                    LeafId::SmpteLockSpeedMenuItem,
                                    LeafId::FreewheelMenuItem,
                                    LeafId::StaticSmpteOutMenuItem,
                                    LeafId::RechaseModeMenuItem,
                                    LeafId::ShowSyncDriftMenuItem,
                                    LeafId::SyncThresholdMenuItem,
                                    LeafId::PowerUpChaseMenuItem,
                                    LeafId::ChaseCueTimeMenuItem,
                                    LeafId::SonyIDMenuItem,
                                    LeafId::SonyChaseModeMenuItem,
                                    LeafId::SonyEditPresetModeMenuItem,
                                    LeafId::SonyVarispeedModeMenuItem,
                                    LeafId::SonyShuttleZeroModeMenuItem,
                                    LeafId::SonyFakeSmpteOutCueMenuItem,
                                    LeafId::SonyFakeSmpteOutCueAndGoMenuItem,
                                    LeafId::MidiIDMenuItem,
                                    LeafId::AudioLevelMenuItem,
                                    LeafId::EightBusModeMenuItem,
                                    LeafId::AutoLocateModeMenuItem,
                                    LeafId::RovazUrizCableMenuItem,
                                    LeafId::CommPortThresholdMenuItem,
                                    LeafId::NetworkMailSupportAddrMenuItem,
                                    LeafId::NetworkMailSalesAddrMenuItem,
                                    LeafId::RecordRecoveryMenuItem,
                                    LeafId::SyncMarkTriggerMenuItem,
                                    LeafId::SlaveIDMenuItem,
                                    LeafId::MacroLoadMenuItem,
                                    LeafId::MacroSaveMenuItem,
                                    LeafId::FileNameFormatMenuItem,
                                    LeafId::NetworkMailFromMenuItem,
                                    LeafId::NetworkMailFromLocMenuItem,
                                    LeafId::NetworkMailReplyToMenuItem};

// The preference leaves refuse nothing: their pages (or shells) open while
// playing, while recording and with the disks unmounted.
TEST_F(Leaves, EveryPreferenceLeafOpensInEveryRecorderState)
{
    // State 0 is playing, 1 is recording and 2 is stopped with the disks unmounted. The unmounted
    // state comes last, so the first two run with the disks still mounted.
    for (int state = 0; state < 3; ++state) {
        if (state == 0)
            Enter(Controller::Playing);
        if (state == 1)
            Enter(Controller::Recording);
        if (state == 2) {
            Enter(Controller::Stopped);
            engine->Mounted(0);
        }
        std::set<std::string> classes;
        for (LeafId leaf : kPreferenceLeaves) {
            // The page is built without being pushed on the manager's chain, so the test owns it
            // and it is gone before the next leaf is made.
            std::unique_ptr<Dialog> page(NewLeafDialog(leaf, 2));
            ASSERT_NE(page, nullptr) << LeafClassName(leaf) << " state " << state;
            EXPECT_EQ(page->Level(), 2);
            // A shell or a built page, each naming its class.
            const std::string described = DescribeDialog(page.get());
            // A description starting with a question mark and a bracket carries no class name and
            // would make the count below meaningless.
            EXPECT_NE(described.rfind("?(", 0), 0u) << LeafClassName(leaf);
            // Cuts the description at the first bracket: "ExportMenuDialog(2)" becomes
            // "ExportMenuDialog". The set drops repeats, so two leaves sharing a class leave it
            // shorter than the table.
            classes.insert(described.substr(0, described.find('(')));
        }
        EXPECT_EQ(classes.size(), std::size(kPreferenceLeaves)) << "no two preference leaves open one class";
    }
}

TEST_F(Leaves, CreateProjectChecksTheStoredTemplate)
{
    // Made in the order B, A, so that the chooser showing A before B further down proves that the
    // list is sorted and not in order of creation.
    Template("B TEMPLATE");
    Template("A TEMPLATE");
    UseRoot();
    // Asking off, a built-in name: the dialog at once, the folder unread.
    P()->SettingsAsk(0);
    P()->NewProjectTemplate("DEFAULT SETTINGS");
    std::unique_ptr<Dialog> page(NewLeafDialog(LeafId::CreateProjectMenuItem, 2));
    EXPECT_EQ(DescribeDialog(page.get()), "CreateProjectDialog(1, 2)");
    // The system volume's list is filled only when a folder is read, so an empty list shows that
    // the built-in name was accepted without looking at the disk.
    EXPECT_TRUE(SystemList().empty()) << "no folder read";
    EXPECT_STREQ(controller->NewProjectTemplate(), "DEFAULT SETTINGS");

    // Deleted: the modal message at level 0, then the chooser.
    P()->NewProjectTemplate("GONE");
    // The missing template brings up a modal message inside the next call, which returns only once
    // a key has closed it. The key must therefore be waiting in the queue beforehand; sent
    // afterwards it would come too late.
    ASSERT_EQ(manager->QueueEvent(MorvaEvent(DialogManager::kPress, kCancel, 0, 0), 0), 1);
    page.reset(NewLeafDialog(LeafId::CreateProjectMenuItem, 2));
    // The path is checked in two pieces, its start here and its end on the next line, which leaves
    // whatever stands between them open.
    EXPECT_EQ(log.Count("Error: project template C:"), 1) << log.Text();
    EXPECT_EQ(log.Count("/Project Templates/GONE is missing"), 1) << log.Text();
    EXPECT_EQ(log.Count("Create project: MISSING TEMPLATE"), 1);
    ASSERT_EQ(DescribeDialog(page.get()), "SelectProjectTemplateDialog(list, explorer, 2)");
    EXPECT_EQ(manager->CurDialog(), root) << "the message was closed by the queued key";
    std::vector<std::string> chooser = SystemList();
    ASSERT_EQ(chooser.size(), 3u) << "no current project: the default and the two templates";
    EXPECT_NE(chooser[0].find("/DEFAULT SETTINGS"), std::string::npos);
    EXPECT_NE(chooser[1].find("/A TEMPLATE"), std::string::npos);
    EXPECT_NE(chooser[2].find("/B TEMPLATE"), std::string::npos);

    // Asking on: the chooser even for a template that exists.
    P()->SettingsAsk(1);
    // This template exists and would be accepted, so only the asking option can be what brings up
    // the chooser.
    P()->NewProjectTemplate("A TEMPLATE");
    page.reset(NewLeafDialog(LeafId::CreateProjectMenuItem, 2));
    EXPECT_EQ(DescribeDialog(page.get()), "SelectProjectTemplateDialog(list, explorer, 2)");
}

// A template the controller refuses (a folder with no project data).
TEST_F(Leaves, AnInvalidTemplateSaysSoBeforeTheChooser)
{
    // The folder exists but holds no project data, so it passes the check for a missing template
    // and is refused by the next one.
    Template("EMPTY");
    UseRoot();
    P()->SettingsAsk(0);
    P()->NewProjectTemplate("EMPTY");
    // The key that closes the modal message reads it first.
    ASSERT_EQ(manager->QueueEvent(MorvaEvent(DialogManager::kPress, kCancel, 0, 0), 0), 1);
    std::unique_ptr<Dialog> page(NewLeafDialog(LeafId::CreateProjectMenuItem, 2));
    // Tells the two refusals apart: the message about a missing template must not appear for a
    // folder that is there.
    EXPECT_EQ(log.Count("is missing"), 0);
    EXPECT_EQ(log.Count("Create project: INVALID TEMPLATE"), 1);
    EXPECT_EQ(DescribeDialog(page.get()), "SelectProjectTemplateDialog(list, explorer, 2)");
    EXPECT_EQ(manager->CurDialog(), root) << "the message was closed by the queued key";
}

TEST_F(Leaves, ExportAndImportResetTheirChoicesEveryTime)
{
    // Both values are set to something else before each pass, 1 for the range and 1 for the drive
    // mode, so the second pass shows that the leaf resets them on every opening and not just on
    // the first.
    for (int run = 0; run < 2; ++run) {
        P()->ExportRange(1);
        controller->DriveSelectMode(1);
        std::unique_ptr<Dialog> page(NewLeafDialog(LeafId::ExportMenuItem, 2));
        EXPECT_EQ(DescribeDialog(page.get()), "ExportMenuDialog(2)");
        EXPECT_EQ(P()->ExportRange(), 4) << run;
        EXPECT_EQ(controller->DriveSelectMode(), 0) << run;
        // Looks at a single bit of the mask; other bits may be set as well.
        EXPECT_EQ(controller->DirtyMask() & 4, 4) << run;
    }
    // Starts from 0 so that the 2 read below can only have come from the leaf.
    P()->ImportDestination(0);
    std::unique_ptr<Dialog> page(NewLeafDialog(LeafId::ImportMenuItem, 2));
    EXPECT_EQ(DescribeDialog(page.get()), "ImportFromDialog(2)");
    EXPECT_EQ(P()->ImportDestination(), 2);
    EXPECT_EQ(controller->DirtyMask() & 4, 4);
}

// While a background job runs the five image and burn leaves say so at
// level 1 and leave the image folder's list alone; once the job has
// ended they open their dialogs.
TEST_F(Leaves, ImageAndBurnLeavesWaitForTheBackgroundJob)
{
    // One image file, so that the two leaves that list images have something to show once the job
    // has ended.
    fs::create_directories(Host("Disk Images"));
    std::ofstream(Host("Disk Images/one.iso")) << "iso";
    UseRoot();
    bgtask = std::make_unique<BackgroundTaskManager>();
    bgtask->Status(1);
    // The bar is the facade's (kept by the facade itself without a page).
    struct FacadeGone {
        // A destructor does this because the fatal checks below return from the test early; the
        // facade is then still taken down and does not reach the next test.
        ~FacadeGone() { Grafix::Quit(); }
    } facadeGone;
    // Switched on here so that its being off at the end shows the leaves cleared it.
    Grafix::Create(0)->BackgroundTaskLCDOnFlag(1);
    const struct {
        const char *label;
        const char *dialog;
    } leaves[] = {{"MAKE DVDCD IMAGE", "MakeImageDialog(2)"},
                  {"BURN DATA CD/DVD", "SelectImgAndBurnDVDCDDialog(list, explorer, 2)"},
                  {"BURN AUDIO CD", "BurnFromDialog(2)"},
                  {"FINALIZE CD", "FinalizeCDDialog(2)"},
                  {"DEL IMG FILE", "ImageFileDeleteDialog(list, explorer, 2)"}};
    for (const auto &l : leaves) {
        SCOPED_TRACE(l.label);
        Choose(MenuId::File, l.label);
        auto *page = dynamic_cast<MessageDialog *>(manager->CurDialog());
        ASSERT_NE(page, nullptr);
        EXPECT_STREQ(page->Line(0), " TASK RUNNING!  ");
        EXPECT_STREQ(page->Line(1), "   TRY LATER    ");
        // Level 1 decides how far the key reaches: ENTER closes the message and the file list but
        // leaves the main menu, whereas the redo refusal further down closes the main menu too.
        // MENU/PREV then returns to the root page for the next leaf.
        EXPECT_EQ(page->Level(), 1);
        EXPECT_TRUE(SystemList().empty()) << "the image list untouched";
        Tap(kEnter);
        EXPECT_EQ(Line(0), "MAIN MENU:") << "the message and the list closed";
        Tap(kMenuPrev);
    }
    bgtask->Status(5);  // the job has ended
    for (const auto &l : leaves) {
        // Goes through Chosen this time, which takes the leaf's page off again, so the pages don't
        // pile up between leaves.
        MenuList *file = root->Tree()->List(MenuId::File);
        for (int i = 0; i < file->NumItems(); ++i)
            if (std::string(file->Item(i)->Name()) == l.label) {
                EXPECT_EQ(Chosen(*file->Item(i), 2), l.dialog) << l.label;
            }
    }
    EXPECT_FALSE(theGrafix->BackgroundTaskLCDOnFlag()) << "the finished job's bar went";
    // The status was set to 5 above and reads 0 here, so the ended job was cleared away while the
    // leaves opened.
    EXPECT_EQ(bgtask->Status(), 0);
}

// A refusal is a message at the entry's level: its key closes the menus
// under it too.
TEST_F(Leaves, RedoWithNothingUndoneSaysSoAndClosesTheMenus)
{
    UseRoot();
    // UndoneCut is not called in this test, so no level is flagged undone and the leaf can only
    // refuse.
    Choose(MenuId::Edit, "REDO EDIT");
    auto *page = dynamic_cast<MessageDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->Line(0), "NOTHING TO REDO");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
}

TEST_F(Leaves, DiskNotesNeedTheDisksMounted)
{
    // The same leaf is asked twice, unmounted and then mounted, so the mount state alone accounts
    // for the different pages.
    engine->Mounted(0);
    std::unique_ptr<Dialog> page(NewLeafDialog(LeafId::DiskNotesMenuItem, 2));
    EXPECT_EQ(DescribeDialog(page.get()), "MessageDialog(\"NO DISKS MOUNTED\", \"PRESS ANY BUTTON\", 2)");
    engine->Mounted(1);
    page.reset(NewLeafDialog(LeafId::DiskNotesMenuItem, 2));
    EXPECT_EQ(DescribeDialog(page.get()), "DiskNotesMenuDialog(2)");
}

TEST_F(Leaves, TemplateDeleteNeedsATemplateAndStartsWithNothingPending)
{
    // The folder exists but is empty: the refusal below comes from having no templates, not from a
    // missing folder.
    fs::create_directories(Host("Project Templates"));
    CFileManagementList &deletes = theFileSystem->FileDeleteList();
    // A leftover entry in the delete list, later counted by the same 3 it is added with. It must
    // survive the refusal, where the count stays 1, and be gone once the chooser opens, where the
    // count is 0. Otherwise an old entry could be deleted along with the chosen templates.
    ASSERT_EQ(theFileSystem->AddEntry(&deletes, "C:/old/entry", 0, 3, 0, 0, 0, 0), err::NoError);
    std::unique_ptr<Dialog> page(NewLeafDialog(LeafId::DeleteProjectTemplatesMenuItem, 2));
    EXPECT_EQ(DescribeDialog(page.get()), "MessageDialog(\" NO FILES FOUND \", \"PRESS ANY BUTTON\", 2)");
    EXPECT_EQ(theFileSystem->GetEntryCount(&deletes, 3), 1) << "the delete list untouched";

    Template("ONE");
    page.reset(NewLeafDialog(LeafId::DeleteProjectTemplatesMenuItem, 2));
    EXPECT_EQ(DescribeDialog(page.get()), "DeleteSelectedTemplatesDialog(list, explorer, 2, 2)");
    EXPECT_EQ(theFileSystem->GetEntryCount(&deletes, 3), 0) << "the delete list emptied";
    // The chooser's own list on the system volume must also start clean: no operation set, and
    // just the one template in it.
    CFileManagementList *list = theFileSystem->FileList(theFileSystem->GetSystemVolumeID());
    EXPECT_EQ(theFileSystem->GetEntryOperation(list), 0);
    EXPECT_EQ(SystemList().size(), 1u);
}

}  // namespace
}  // namespace dialogtest
