// The backup chain on a unit whose system volume is a host folder, with the
// real archiver task: the keys go through the dialog manager, the pages are
// judged by the LCD and the page each one opens, the settings by the
// archiver, the controller and the preferences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TapePageFixture.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/BackupDialogs.h"
#include "dialog/DialogShells.h"
#include "dialog/StorageDeviceDialog.h"
#include "dialog/ValueField.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "grafix/Grafix.h"
#include "model/DataSet.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "support/VirtualClock.h"

using namespace panelkey;
namespace fs = std::filesystem;

namespace dialogtest {
namespace {

// A save volume that answers as a native broadcast-wave volume.
class NativeVolume : public HostVolume {
public:
    NativeVolume() : HostVolume(3, 5) {}
    bool IsNativeBWAV() const override { return true; }
};

class BackupChain : public TapePage {
protected:
    void SetUp() override
    {
        TapePage::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        P()->ShowBackupSize(0);
        P()->ExportFillSilenceFormat(0);
        P()->BackupMode(1);
    }
    void TearDown() override
    {
        DVD_status = 0;
        engine->Disks(nullptr, nullptr);
        FILESCSI_tapeCompressionFlag = 1;
        TapePage::TearDown();
    }
    ::Prefs *P() const { return controller->Prefs(); }
    void Native(bool on) { engine->Disks(on ? &native : nullptr, nullptr); }
    void Define(int project, const char *name)
    {
        Project *entry = controller->System()->Projects()->GetProject(project);
        entry->Timestamp();
        entry->Name(name);
    }
    void Select(std::initializer_list<int> projects)
    {
        A().UnselectProject(0);
        for (int n : projects) {
            Define(n, ("SONG " + std::to_string(n)).c_str());
            A().SelectProject(n);
        }
    }
    // The archive device: a volume id (SCSI for 0 to 9), -1 for none.
    void Device(int id)
    {
        A().Device(id);
        ASSERT_TRUE(morva::test::WaitUntil([&] { return A().Device() == id; }));
        (void)Took();
    }
    std::string SetName() { return A().DataSet()->Name(); }
    ValueField *Value(int field) const
    {
        auto *page = dynamic_cast<FieldDialog *>(manager->CurDialog());
        return page ? dynamic_cast<ValueField *>(page->Field(field)) : nullptr;
    }
    std::vector<std::string> Choices(int field) const
    {
        std::vector<std::string> labels;
        ValueField *value = Value(field);
        if (!value)
            return labels;
        const int kept = value->Value();
        for (int i = 0; i < value->Count(); ++i) {
            value->Value(i);
            labels.emplace_back(value->Name());
        }
        value->Value(kept);
        return labels;
    }
    // The dialogs from the bottom of the stack to the top.
    std::vector<std::string> Stack() const
    {
        std::vector<std::string> pages;
        for (Dialog *d = manager->CurDialog(); d; d = d->PrevDialog())
            pages.insert(pages.begin(), DescribeDialog(d));
        return pages;
    }

    NativeVolume native;
};

// The option pages, path by path: the pages met in order and what the
// backup is left with. The archiver has no device, so the write page the
// chain ends in refuses at once and stays under its message.
TEST_F(BackupChain, TheQuestionsAskedOnEachPath)
{
    ASSERT_NO_FATAL_FAILURE(Device(-1));

    // Two projects in one set to a device that is not SCSI: DSET and
    // MORVA only, MORVA first; then the name, without the range.
    Native(true);
    Select({1, 2});
    A().DataSet()->Name("2 PROJECTS");
    Open(new BackupGroupingDialog(0));
    EXPECT_EQ(Line(0), "BACKUP GROUPING:");
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(A().Grouping(), 0);
    EXPECT_EQ(Top(), "BackupTypeDialog(1)");
    EXPECT_EQ(Line(0), "BACKUP TYPE:");
    EXPECT_EQ(Line(1), "MORVA(WITH UNDO)");
    EXPECT_EQ(Choices(1), (std::vector<std::string>{"DSET(LEGACY)    ", "MORVA(WITH UNDO)"}));
    Tap(kEnter);
    EXPECT_EQ(controller->ArchiveFormat(), 4);
    EXPECT_EQ(P()->BackupMode(), 0);
    EXPECT_EQ(Top(), "BackupNameDialog(2)");
    EXPECT_EQ(Line(0), "BACKUP NAME:");
    EXPECT_EQ(Line(1), "2 PROJECTS");
    CloseAll();

    // One project, BWAV(NO UNDO), fill silence asked: type, range, fill,
    // name, then the export write page with no undo levels.
    P()->ExportFillSilenceFormat(2);
    Select({4});
    A().DataSet()->Name("SONG 4");
    A().Grouping(0);
    Open(new BackupTypeDialog(0));
    EXPECT_EQ(Line(1), "BWAV(NO UNDO)");
    EXPECT_EQ(Choices(1).size(), 4u);
    Tap(kEnter);
    EXPECT_EQ(controller->ArchiveFormat(), 5);
    EXPECT_EQ(Line(0), "TIME RANGE:");
    Tap(kEnter);
    EXPECT_EQ(A().TimeRange(), 3);
    EXPECT_EQ(Line(0), "FILL SILENCE:");
    EXPECT_EQ(Line(1), "FILL GAPS ONLY");
    Tap(kEnter);
    EXPECT_EQ(A().LinearMode(), 3);
    EXPECT_EQ(Line(0), "BACKUP NAME:");
    EXPECT_EQ(Line(1), "SONG 4");
    Tap(kEnter);
    EXPECT_EQ(controller->ArchiveFileName(), std::string("SONG 4"));
    EXPECT_EQ(A().IncludeUndoLevels(), 0);
    EXPECT_EQ(Stack(), (std::vector<std::string>{"BackupTypeDialog(0)", "BackupRangeDialog(1)", "BackupLinearDialog(2)",
                                                 "BackupNameDialog(3)", "ExportDialog(\"BACKUP:\", 4)",
                                                 "MessageDialog(\" ARCHIVE DEVICE\", \"  PREF NOT SET\", 5)"}));
    CloseAll();

    // Several projects, one set each, MORVA: no name page; wave format 1,
    // the valid tracks, 99 undo levels and the backup page.
    A().WaveFormat(0);
    Select({1, 2, 3});
    Open(new BackupGroupingDialog(0));
    Tap(kEnter);
    EXPECT_EQ(A().Grouping(), 1);
    EXPECT_EQ(Line(1), "BWAV(NO UNDO)");
    Value(1)->Value(2);
    Tap(kEnter);
    EXPECT_EQ(Line(0), "TIME RANGE:");
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(A().TimeRange(), 1);
    EXPECT_EQ(controller->ArchiveFormat(), 4);
    EXPECT_EQ(A().WaveFormat(), 1);
    EXPECT_EQ(A().ArchiveTracks(), controller->ValidTracks());
    EXPECT_EQ(A().IncludeUndoLevels(), 99);
    EXPECT_EQ(Stack().at(3), "BackupDialog(\"BACKUP:\", 3)");
    CloseAll();

    // A save volume that is not a native broadcast-wave volume: the
    // grouping and the mode pages fall back to the legacy format.
    Native(false);
    for (bool grouping : {true, false}) {
        SCOPED_TRACE(grouping ? "grouping" : "mode");
        controller->ArchiveFormat(4);
        A().IncludeUndoLevels(0);
        if (grouping)
            Open(new BackupGroupingDialog(0));
        else
            Open(new BackupModeDialog(0));
        Tap(kEnter);
        EXPECT_EQ(controller->ArchiveFormat(), 3);
        EXPECT_EQ(A().IncludeUndoLevels(), 99);
        EXPECT_EQ(Stack().at(1), "BackupDialog(\"BACKUP:\", 1)");
        CloseAll();
    }

    // The mode page with nothing selected ends the chain.
    A().UnselectProject(0);
    Open(new BackupModeDialog(0));
    EXPECT_EQ(MessageOnTop(), "NOTHING SELECTED/BACKUP CANCELLED");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr);
}

// The legacy start by the device: a SCSI device asks the mode (and
// OVERWRITE goes to the linked units as 1), any other starts at once with
// mode 0 and 99 undo levels; a tape drive always gives the legacy format.
TEST_F(BackupChain, TheLegacyStartByTheDevice)
{
    for (int device : {-1, 3}) {
        SCOPED_TRACE(device);
        ASSERT_NO_FATAL_FAILURE(Device(device));
        Select({1, 2});
        P()->BackupMode(1);
        A().IncludeUndoLevels(0);
        Open(new BackupGroupingDialog(0));
        Tap(kRight);
        Tap(kEnter);
        if (device == 3) {
            EXPECT_EQ(Top(), "BackupModeDialog(1)");
            EXPECT_EQ(Line(0), "BACKUP MODE:");
            Tap(kRight);
            Tap(kEnter);
            EXPECT_EQ(P()->BackupMode(), 1);
            EXPECT_EQ(Stack().at(2), "BackupDialog(\"BACKUP:\", 2)");
        } else {
            EXPECT_EQ(P()->BackupMode(), 0);
            EXPECT_EQ(Stack().at(1), "BackupDialog(\"BACKUP:\", 1)");
        }
        EXPECT_EQ(A().IncludeUndoLevels(), 99);
        CloseAll();
    }
}

// The fill-silence page stores the linear-mode code of its row.
TEST_F(BackupChain, TheFillPageStoresTheLinearCode)
{
    ASSERT_NO_FATAL_FAILURE(Device(-1));
    Select({1});
    const int codes[] = {0, 6, 1, 5, 4, 3};
    for (int index = 0; index < 6; ++index) {
        Open(new BackupLinearDialog(0));
        Value(1)->Value(index);
        Tap(kEnter);
        EXPECT_EQ(A().LinearMode(), codes[index]) << index;
        EXPECT_EQ(Top(), "BackupNameDialog(1)");
        CloseAll();
    }
}

// The project choice: CURRENT PROJECT first; ALL PROJECTS with one defined
// project is that project's backup; with more, "FULL BACKUP" and the
// grouping page.
TEST_F(BackupChain, TheProjectChoice)
{
    ASSERT_NO_FATAL_FAILURE(Device(-1));
    controller->System()->Projects()->ResetAll();
    Define(5, "ONLY SONG");
    Open(new BackupChoiceDialog(0));
    EXPECT_EQ(Line(0), "BACKUP PROJ:");
    EXPECT_EQ(Line(1), "CURRENT PROJECT");
    Value(1)->Value(2);
    Tap(kEnter);
    EXPECT_EQ(A().SelectedProjectCount(), 1);
    EXPECT_TRUE(A().IsSelected(5));
    EXPECT_EQ(SetName(), "ONLY SONG");
    EXPECT_EQ(A().Grouping(), 0);
    EXPECT_EQ(Stack().at(1), "BackupDialog(\"BACKUP:\", 1)") << "no grouping question";
    CloseAll();

    Define(6, "SECOND");
    Open(new BackupChoiceDialog(0));
    Value(1)->Value(2);
    Tap(kEnter);
    EXPECT_EQ(A().SelectedProjectCount(), 2);
    EXPECT_EQ(SetName(), "FULL BACKUP");
    EXPECT_EQ(Top(), "BackupGroupingDialog(1)");
    CloseAll();

    Define(2, "CURRENT");
    P()->CurProject(2);
    Open(new BackupChoiceDialog(0));
    Tap(kEnter);
    EXPECT_EQ(A().SelectedProjectCount(), 1);
    EXPECT_TRUE(A().IsSelected(2));
    EXPECT_EQ(SetName(), "CURRENT");
}

// The selection page: the mark keys, the "+" and the count on line 0;
// ENTER with nothing marked backs up the shown project; three marked make
// "3 PROJECTS" and the grouping page.
TEST_F(BackupChain, TheSelectionPage)
{
    ASSERT_NO_FATAL_FAILURE(Device(-1));
    controller->System()->Projects()->ResetAll();
    Define(1, "FIRST");
    Define(2, "");
    Define(3, "THIRD");
    P()->CurProject(1);
    A().SelectProject(3);
    Open(new BackupSelectedDialog(0));
    EXPECT_EQ(Lcd(0), "PROJ:001 #SEL:00") << "the selection cleared";
    EXPECT_EQ(Line(1), "FIRST");
    const struct {
        unsigned key;
        const char *line0;
    } keys[] = {
        {kPlayFP, "PROJ:001+#SEL:01"}, {64, "PROJ:001 #SEL:00"}, {kSpace, "PROJ:001+#SEL:01"},
        {kMinus, "PROJ:001 #SEL:00"},  {87, "PROJ:001 #SEL:00"}, {kPlus, "PROJ:001+#SEL:01"},
        {86, "PROJ:001+#SEL:01"},
    };
    for (const auto &k : keys) {
        Tap(k.key);
        EXPECT_EQ(Lcd(0), k.line0) << k.key;
    }
    Tap(kUp);
    EXPECT_EQ(Lcd(0), "PROJ:002 #SEL:01");
    EXPECT_EQ(Line(1), "UNTITLED");
    Tap(kPlus);
    Tap(kUp);
    Tap(kPlus);
    EXPECT_EQ(Lcd(0), "PROJ:003+#SEL:03");
    Tap(kEnter);
    EXPECT_EQ(SetName(), "3 PROJECTS");
    EXPECT_EQ(Top(), "BackupGroupingDialog(1)");
    CloseAll();

    Open(new BackupSelectedDialog(0));
    Tap(kEnter);
    EXPECT_EQ(A().SelectedProjectCount(), 1);
    EXPECT_TRUE(A().IsSelected(1));
    EXPECT_EQ(SetName(), "FIRST");
    EXPECT_EQ(Stack().at(1), "BackupDialog(\"BACKUP:\", 1)");
}

// The time estimate and the fit of a staged disc, in 64 bits.
TEST(BackupSizes, MinutesAndDiscFit)
{
    EXPECT_EQ(backupchain::Minutes(2048000, 3584, true), 6u);
    EXPECT_EQ(backupchain::MinutesText(6), "6 MINUTES");
    EXPECT_EQ(backupchain::Minutes(2 * 1024 * 60, 1024, false), 1u);
    EXPECT_EQ(backupchain::MinutesText(1), "1 MINUTE");
    EXPECT_EQ(backupchain::Minutes(2 * 1024 * 60, 0, false), 1024u) << "an untimed device counts as 1 KB/s";
    using Fit = BackupDialog::DiscFit;
    const unsigned long long gib = 1ull << 30;
    const long long dvd = 4'700'000'000LL;
    EXPECT_EQ(BackupDialog::FitOf(5 * gib, dvd, 100 * gib), Fit::kOverDisc) << "5 GiB on a 4.7 GB disc";
    EXPECT_EQ(BackupDialog::FitOf(4 * gib, dvd, 7 * gib), Fit::kSystemShort);
    EXPECT_EQ(BackupDialog::FitOf(2 * gib, dvd, 4 * gib), Fit::kFits);
}

// The backup page: NO at "PROCEED?" resets the archiver and ends with the
// cancelled text; YES sends one backup request after machine control off.
TEST_F(BackupChain, TheBackupPageAsksAndStarts)
{
    Device(SystemID());
    Define(1, "SONG");
    A().SelectProject(1);
    P()->ShowBackupSize(2);
    asked.clear();
    steps.clear();
    Modal([&] { Open(new BackupDialog("BACKUP:", 0)); }, {{"0 MINUTES/PROCEED?", {kLeft, kEnter}}});
    EXPECT_EQ(Steps(), (std::vector<std::string>{"Stop", "Reset"}));
    EXPECT_EQ(MessageOnTop(), "BACKUP CANCELLED/PRESS ANY BUTTON");
    CloseAll();

    P()->ShowBackupSize(1);
    steps.clear();
    Modal([&] { Open(new BackupDialog("BACKUP:", 0)); }, {{" ", {kEnter}}});
    EXPECT_EQ(asked.back().find("REQUIRED/PROCEED?") != std::string::npos, true) << asked.back();
    EXPECT_EQ(Steps(), (std::vector<std::string>{"Stop", "MachineControlOff", "Backup"}));
    const std::vector<std::string> took = Took("DoBackup");
    EXPECT_EQ(std::count(took.begin(), took.end(), "DoBackup"), 1);
}

// A refused backup waits for a busy optical drive at most 30 s.
TEST_F(BackupChain, ABusyDriveIsWaitedForThirtySeconds)
{
    Device(SystemID());
    Define(1, "SONG");
    A().SelectProject(1);
    P()->ShowBackupSize(1);
    morva::test::VirtualClock clock;
    RTXClock::DriverThread(RTXTask::ActiveID());
    DVD_status = -5;
    long long waited = 0;
    Modal(
        [&] {
            const long long start = RTXClock::Now();
            Open(new BackupDialog("BACKUP:", 0));
            waited = RTXClock::Now() - start;
        },
        {{" ", {kLeft, kEnter}}});
    EXPECT_GE(waited, BackupDialog::kDriveWaitMicros);
    EXPECT_LT(waited, BackupDialog::kDriveWaitMicros + 2'000'000);
    EXPECT_EQ(MessageOnTop(), "BACKUP CANCELLED/PRESS ANY BUTTON");
    const std::vector<std::string> done = Steps();
    EXPECT_NE(std::find(done.begin(), done.end(), "Reset"), done.end());
}

// The refusals of the backup page: no disk mounted, no device.
TEST_F(BackupChain, TheBackupPageRefuses)
{
    engine->Mounted(0);
    Open(new BackupDialog("BACKUP:", 0));
    EXPECT_EQ(MessageOnTop(), "NO DISKS MOUNTED/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr);
    engine->Mounted(1);
    ASSERT_NO_FATAL_FAILURE(Device(-1));
    P()->ArchiveDevice(4);
    Open(new BackupDialog("BACKUP:", 0));
    EXPECT_EQ(MessageOnTop(), " ARCHIVE DEVICE/ ID 4 NOT FOUND");
    EXPECT_EQ(manager->CurDialog()->Level(), 1);  // its key closes the chain
}

// The chooser resets what the last backup left and leads a host folder to
// the backup explorer; the staging road with a copy job running asks to
// cancel it, a burn job gives "TRY LATER".
TEST_F(BackupChain, TheChooser)
{
    Native(true);
    controller->ArchiveWriteMode(3);
    controller->ArchiveFileName("OLD");
    A().TimeRange(1);
    P()->ExportType(2);
    Open(new BackupToDialog(0));
    EXPECT_EQ(Line(0), "BACKUP TO:");
    EXPECT_EQ(controller->ArchiveFormat(), 4);
    EXPECT_EQ(controller->ArchiveWriteMode(), 0);
    EXPECT_EQ(controller->ArchiveFileName(), std::string(""));
    EXPECT_EQ(A().TimeRange(), 3);
    EXPECT_EQ(P()->ExportType(), 0);
    Tap(kStopFP);
    EXPECT_EQ(Top().rfind("BackupExploreDirDialog(", 0), 0u) << Top();
    CloseAll();

    Grafix *grafix = Grafix::Create(0);
    ASSERT_NE(grafix, nullptr);
    BackgroundTaskManager tasks;
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks.Operation(BackgroundTaskManager::kCopy);
    tasks.Status(BackgroundTaskManager::kWatched);
    auto *page = new BackupToDialog(0);
    Open(page);
    Modal([&] { (void)page->Staging(); }, {{"COPY IN PROGRESS/CANCEL?", {kEnter}}});
    RunQueued();
    EXPECT_EQ(tasks.Status(), BackgroundTaskManager::kCancelRequested);
    tasks.Status(BackgroundTaskManager::kCancelled);
    Tick();
    EXPECT_EQ(MessageOnTop(), " COPY CANCELLED /PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(Top(), "BackupChoiceDialog(1)");
    CloseAll();

    tasks.Operation(22);
    tasks.Status(BackgroundTaskManager::kWatched);
    page = new BackupToDialog(0);
    Open(page);
    (void)page->Staging();
    EXPECT_EQ(MessageOnTop(), " TASK RUNNING!  /   TRY LATER    ");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr);
    grafix->BackgroundTaskLCDOnFlag(0);
    Grafix::Quit();
}

// The backup optimizer shows the compression switch and stores the choice.
// A backup staged for a blank disc (archive write mode 2) must fit the disc
// in the drive, and the boot volume that stages it twice over: exactly the
// blank CD's capacity starts, one block more names the excess, and a boot
// volume without room for twice the set names what it lacks; each reason
// waits for its key before "BACKUP CANCELLED".
class BackupToBlankDisc : public BackupChain {
protected:
    std::string ExtraUnitLines() const override
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        std::ofstream(dir + "/dvd.img").put('\0');
        return "disk_count = 1\n"
               "disk0_image = dvd.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 2\ndisk0_type = 5\n"
               "disk0_removable = 1\ndisk0_sector_size = 2048\ndisk0_disc = cd-r\n";
    }
    int ExtraDevices() const override { return 1; }
    void SetUp() override
    {
        // The drive's waits in the file system's start pass at once.
        RTXClock::DriverThread(RTXTask::ActiveID());
        BackupChain::SetUp();
    }
    // A backup of project 1 counted at `blocks`, staged for the disc.
    void Start(long long blocks, const std::vector<Answer> &answers)
    {
        Device(SystemID());
        Define(1, "SONG");
        A().SelectProject(1);
        A().AddBlockCount(int(blocks));
        controller->ArchiveWriteMode(2);
        steps.clear();
        asked.clear();
        Modal([&] { Open(new BackupDialog("BACKUP:", 0)); }, answers);
    }
};

TEST_F(BackupToBlankDisc, TheSetMustFitTheDiscAndTwiceTheBootVolume)
{
    ASSERT_TRUE(theFileSystem->IsBlankCD_R(FileSystem::kDVDID));
    const long long capacity = theFileSystem->Volume(FileSystem::kDVDID)->FreeBytes();
    ASSERT_GT(capacity, 0);
    auto started = [&] {
        const std::vector<std::string> done = Steps();
        return std::find(done.begin(), done.end(), "Backup") != done.end();
    };

    Start(capacity / 512, {});
    EXPECT_TRUE(started()) << "exactly the capacity";
    CloseAll();
    (void)A().Reset();

    char over[16] = {};
    FileSystem::SizeString(over, 512);
    const std::string tooBig = std::string("DATA DOESN'T FIT/") + over + " OVER LIMIT";
    Start(capacity / 512 + 1, {{tooBig.c_str(), {kEnter}}});
    EXPECT_NE(std::find(asked.begin(), asked.end(), tooBig), asked.end());
    EXPECT_FALSE(started()) << "one block more";
    EXPECT_EQ(MessageOnTop(), "BACKUP CANCELLED/PRESS ANY BUTTON");
    CloseAll();
    (void)A().Reset();

    std::ofstream(platform::UnitConfigPath(), std::ios::app) << "boot_free_bytes = " << capacity << "\n";
    char missing[16] = {};
    FileSystem::SizeString(missing, capacity);
    char full[24];
    std::snprintf(full, sizeof full, " %c:%s FULL", FileSystem::VolumeToLetter(SystemID()),
                  theFileSystem->GetSystemVolumeVolName().substr(0, 7).c_str());
    const std::string bootShort = std::string(full) + "/" + missing + " XTRA REQ'D";
    Start(capacity / 512, {{bootShort.c_str(), {kEnter}}});
    EXPECT_NE(std::find(asked.begin(), asked.end(), bootShort), asked.end());
    EXPECT_FALSE(started()) << "the boot volume holds the set only once";
    EXPECT_EQ(MessageOnTop(), "BACKUP CANCELLED/PRESS ANY BUTTON");
    CloseAll();
}

TEST_F(BackupChain, TheOptimizerSetsTheCompressionSwitch)
{
    for (int on : {1, 0}) {
        FILESCSI_tapeCompressionFlag = on;
        Open(new TapeOptimizationDialog(0));
        EXPECT_EQ(Line(0), "BACKUP OPTIMIZER");
        EXPECT_EQ(Line(1).find(on ? "ENABLED" : "DISABLED") != std::string::npos, true) << Line(1);
        Tap(on ? kLeft : kRight);
        Tap(on ? kEnter : kStopFP);
        EXPECT_EQ(FILESCSI_tapeCompressionFlag.load(), on ? 0 : 1) << Line(0) << "/" << Line(1);
        EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    }
}

// A unit with a tape drive beside the system volume.
class BackupToTape : public BackupChain {
protected:
    std::string ExtraUnitLines() const override
    {
        return "tape_count = 1\ntape0_folder = tape0\ntape0_size_mb = 4\ntape0_bus = 0\ntape0_target = 3\n";
    }
    int ExtraDevices() const override { return 1; }
    static int TapeID()
    {
        for (int id = 0; id < FileSystem::kNumVolumes; id++)
            if (theFileSystem->IsTape(id))
                return id;
        return -1;
    }
    int Highlighted() const
    {
        auto *chooser = dynamic_cast<StorageDeviceDialog *>(manager->CurDialog());
        auto *field = chooser ? dynamic_cast<ValueField *>(chooser->Field(1)) : nullptr;
        return field ? chooser->LookupDeviceID(field->Value()) : -2;
    }
};

// The tape drive gives the legacy format even on a native save volume and
// opens "BACKUP PROJ:"; CURRENT PROJECT then asks the mode only for a SCSI
// id (the drive's slot is not one), else the backup page follows with mode
// 0 and 99 undo levels.
TEST_F(BackupToTape, TheTapeDriveGivesTheLegacyFormat)
{
    const int tape = TapeID();
    ASSERT_GE(tape, 0);
    Native(true);
    Define(1, "ON TAPE");
    P()->CurProject(1);
    Open(new BackupToDialog(0));
    EXPECT_EQ(controller->ArchiveFormat(), 4);
    for (int i = 0; i < 40 && Highlighted() != tape; ++i)
        Tap(kUp);
    ASSERT_EQ(Highlighted(), tape);
    Tap(kStopFP);
    EXPECT_EQ(controller->ArchiveFormat(), 3);
    EXPECT_EQ(Top(), "BackupChoiceDialog(1)");
    EXPECT_EQ(Line(0), "BACKUP PROJ:");
    EXPECT_EQ(A().Device(), tape);
    A().IncludeUndoLevels(0);
    Tap(kStopFP);
    EXPECT_FALSE(FileSystem::IsSCSI(tape));
    EXPECT_EQ(SetName(), "ON TAPE");
    EXPECT_EQ(P()->BackupMode(), 0);
    EXPECT_EQ(A().IncludeUndoLevels(), 99);
    EXPECT_EQ(Stack().at(2), "BackupDialog(\"BACKUP:\", 2)");
}

}  // namespace
}  // namespace dialogtest
