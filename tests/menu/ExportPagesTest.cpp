// The sound-file export chain on a unit whose system volume is a host
// folder: the keys go through the dialog manager, the pages are judged by
// the LCD and the page they open, the settings by the preferences, the
// controller and a real (not started) archiver, and the background job by
// a real manager whose status the test drives as its task would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SystemVolumeFixture.h"
#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/DialogShells.h"
#include "dialog/EditRecord.h"
#include "dialog/ExportDialogs.h"
#include "dialog/ExportWriteDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/NumericField.h"
#include "dialog/TextField.h"
#include "dialog/ValueField.h"
#include "file/MorvaDirExplorer.h"
#include "file/NetServer.h"
#include "file/NetVolume.h"
#include "grafix/Grafix.h"
#include "model/DataSet.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "settings/MorvaGlobals.h"
#include "support/WaitUntil.h"

using namespace panelkey;
namespace fs = std::filesystem;

namespace dialogtest {
namespace {

class ExportPages : public SystemVolumeTest {
protected:
    void SetUp() override
    {
        SystemVolumeTest::SetUp();
        archiver = std::make_unique<Archiver>();
        engine->Mounted(1);
        P()->ExportRange(3);
        P()->ExportFillSilenceFormat(0);
        P()->ShowBackupSize(0);
        savedWait = 0;
    }
    void TearDown() override
    {
        ExportDialog::OnStart(nullptr);
        DVD_status = 0;
        CloseAll();
        archiver.reset();
        SystemVolumeTest::TearDown();
    }
    ::Prefs *P() const { return controller->Prefs(); }
    // The choice of a selection page moved to `index` by RIGHT from the first.
    void Choose(int index)
    {
        for (int i = 0; i < 4; ++i)
            Tap(kLeft);
        for (int i = 0; i < index; ++i)
            Tap(kRight);
    }
    void Define(int project, const char *name)
    {
        Project *entry = controller->System()->Projects()->GetProject(project);
        entry->Timestamp();
        entry->Name(name);
    }
    void SongFormat(long rate, int audioFormat)
    {
        controller->Song()->SampleRate(rate);
        controller->Song()->AudioFormat(audioFormat);
    }
    // A question and the keys that answer it once it shows.
    struct Answer {
        const char *line0;
        std::vector<unsigned> keys;
    };
    // `act` on a thread of its own, as the manager's task would run it;
    // each page whose line 0 is an answer's is answered once it shows.
    void Modal(const std::function<void()> &act, const std::vector<Answer> &answers)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            act();
            done = true;
        });
        for (const Answer &a : answers) {
            const bool shown = morva::test::WaitUntil([&] { return done.load() || Line(0) == a.line0; });
            EXPECT_TRUE(shown && !done.load()) << "no " << a.line0 << "; shown " << Line(0) << "/" << Line(1);
            for (unsigned key : a.keys) {
                manager->QueueEvent(MorvaEvent(DialogManager::kPress, key, 0, 0), 0);
                manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
            }
        }
        if (!morva::test::WaitUntil([&] { return done.load(); })) {
            ADD_FAILURE() << "a page left open: " << Line(0) << "/" << Line(1) << "\n" << log.Text();
            while (!done.load()) {
                manager->QueueEvent(MorvaEvent(DialogManager::kPress, kCancel, 0, 0), 0);
                (void)morva::test::WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(200));
            }
        }
        t.join();
        RunQueued();
    }
    // Accepts the top page with STOP (FP), which leaves ENTER free for the
    // answers of the questions it asks.
    void AcceptTop()
    {
        manager->HandleEvent(MorvaEvent(DialogManager::kPress, kStopFP, 0, 0));
        manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kStopFP, 0, 0));
    }
    // The message page on top: "LINE0/LINE1", the page left open.
    std::string MessageOnTop() const
    {
        auto *page = dynamic_cast<MessageDialog *>(manager->CurDialog());
        return page ? std::string(page->Line(0)) + "/" + page->Line(1) : "";
    }
    int SystemID() const { return theFileSystem->GetSystemVolumeID(); }
    // The system volume's browser keeps `folder` as the export's place.
    void Keep(const char *folder)
    {
        fs::create_directories(platform::MapPath(std::string("/boot/home/") + folder));
        MorvaDirExplorer *explorer = theFileSystem->DirExplorer(SystemID());
        ASSERT_NE(explorer, nullptr);
        explorer->InitClear();
        ASSERT_EQ(explorer->InitExplorer("/boot/home", "/boot/home", theFileSystem->Volume(SystemID()), 1), 0);
        ASSERT_EQ(explorer->SelectFile(folder, MorvaDirExplorer::kAnyEntry), 0);
        ASSERT_EQ(explorer->InitSave(), 0);
    }

    std::unique_ptr<Archiver> archiver;
    int savedWait;
};

// The first page and the format page: which type, wave format and next
// page each choice makes. Drive-select mode 0 always asks the device.
TEST_F(ExportPages, TheTypeAndFormatChoicesSetTheExport)
{
    const struct {
        const char *what;
        bool formatPage;  // open the format page (type set first) rather than the first page
        int type, mono, stereo, choice;
        std::string next;
        int wantType, wantWave;
    } cases[] = {
        {"mono asks the format", false, 0, 2, 0, 0, "ExportFormatDialog(1)", 0, -1},
        {"mono WAV", false, 1, 0, 2, 0, "ExportToDialog(1)", 0, 0},
        {"stereo BWAV", false, 0, 2, 1, 1, "ExportToDialog(1)", 1, 1},
        {"stereo preference 3 is CD audio, no question", false, 0, 0, 3, 1, "ExportToDialog(1)", 2, 0},
        {"format page: CD audio", true, 1, 2, 2, 2, "ExportToDialog(1)", 2, 0},
        {"format page: type 2 and WAV is stereo again", true, 2, 2, 2, 0, "ExportToDialog(1)", 1, 0},
        {"format page: type 2 and BWAV is stereo again", true, 2, 2, 2, 1, "ExportToDialog(1)", 1, 1},
        {"format page: mono BWAV", true, 0, 2, 2, 1, "ExportToDialog(1)", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        P()->ExportType(c.type);
        P()->ExportFileFormat(c.mono);
        P()->ExportStereoFileFormat(c.stereo);
        P()->ArchiveDevice(SystemID());  // remembered, yet mode 0 asks
        controller->DriveSelectMode(0);
        archiver->WaveFormat(-1);
        if (c.formatPage) {
            Open(new ExportFormatDialog(0));
            if (c.type == 0)
                EXPECT_EQ(Line(1), "   WAV   BWAV");
            else
                EXPECT_EQ(Line(1), "WAV BWAV CDAudio");
        } else {
            Open(new ExportMenuDialog(0));
            EXPECT_EQ(Line(0), "EXPORT:");
        }
        Choose(c.choice);
        Tap(kEnter);
        EXPECT_EQ(Top(), c.next);
        EXPECT_EQ(P()->ExportType(), c.wantType);
        EXPECT_EQ(archiver->WaveFormat(), c.wantWave);
        CloseAll();
    }
}

// The remembered device: the kept folder is used unless it is a backup's;
// the busy optical drive and an invalid server address refuse, closing the
// chain; no disk mounted refuses at once.
TEST_F(ExportPages, TheRememberedDeviceDecidesTheDestination)
{
    ASSERT_NO_FATAL_FAILURE(Keep("EXPORTS"));
    const struct {
        const char *what;
        int device;
        const char *kept;
        long dvd;
        std::string next;
    } cases[] = {
        {"a kept folder: the project page", -2, "EXPORTS", 0, "ExportChoiceDialog(1)"},
        {"a kept data set: the folder page", -2, "DSET0001", 0, "ExportExploreDirDialog(explorer, 1, 1, 1)"},
        {"the optical drive busy", FileSystem::kDVDID, nullptr, 2,
         "MessageDialog(\" TASK RUNNING!  \", \"   TRY LATER    \", 1)"},
        {"the server slot at 0.0.0.0", FileSystem::kNetworkID, nullptr, 0,
         "MessageDialog(\" SERVER IP ADDR\", \"   IS INVALID\", 1)"},
    };
    // A saved login, so the mount reaches the server's address.
    ASSERT_NE(theFileSystem->NetVolume(0), nullptr);
    NetServer *server = theFileSystem->NetVolume(0)->Server();
    server->ValidDataFlag(1);
    server->ValidUserLoginFlag(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kept) {
            ASSERT_NO_FATAL_FAILURE(Keep(c.kept));
        }
        P()->ArchiveDevice(c.device == -2 ? SystemID() : c.device);
        P()->ExportType(0);
        P()->ExportFileFormat(0);
        DVD_status = c.dvd;
        Open(new ExportMenuDialog(0));
        controller->DriveSelectMode(1);
        Tap(kEnter);
        EXPECT_EQ(Top(), c.next);
        if (c.device == -2) {
            EXPECT_EQ(archiver->Device(), SystemID());
        }
        CloseAll();
    }
    DVD_status = 0;

    engine->Mounted(0);
    Open(new ExportMenuDialog(0));
    EXPECT_EQ(Top(), "MessageDialog(\"NO DISKS MOUNTED\", \"PRESS ANY BUTTON\", 1)");
}

// The disc-burn road with a copy job running: YES asks the job to stop,
// and the image folder is emptied only once the manager reports it
// stopped; a job that never stops gives "TRY LATER" and the folder stays.
TEST_F(ExportPages, ADiscBurnWaitsForTheCancelledJobBeforeEmptyingTheImages)
{
    Grafix *grafix = Grafix::Create(0);
    ASSERT_NE(grafix, nullptr);
    BackgroundTaskManager tasks;
    const std::string images = Host("Temp/Disk Images");
    for (bool stops : {true, false}) {
        SCOPED_TRACE(stops ? "the job stops" : "the job never stops");
        fs::create_directories(images);
        std::ofstream(images + "/JOB.IMG") << "image being written";
        grafix->BackgroundTaskLCDOnFlag(1);
        tasks.Operation(BackgroundTaskManager::kCopy);
        tasks.Status(BackgroundTaskManager::kWatched);
        ExportToDialog::CancelWaitTicks(stops ? ExportToDialog::kCancelWaitTicks : 5);
        auto *page = new ExportToDialog(0);
        Open(page);
        Modal([&] { (void)page->DiscBurn(); }, {{"COPY IN PROGRESS", {kEnter}}});
        EXPECT_EQ(tasks.Status(), BackgroundTaskManager::kCancelRequested);
        EXPECT_TRUE(page->WaitingForCancel());
        Tick(2);
        EXPECT_TRUE(fs::exists(images + "/JOB.IMG")) << "the folder was emptied before the job stopped";
        if (stops) {
            tasks.Status(BackgroundTaskManager::kCancelled);
            Tick();
            EXPECT_FALSE(fs::exists(images + "/JOB.IMG"));
            EXPECT_EQ(MessageOnTop(), " COPY CANCELLED /PRESS ANY BUTTON");
            Tap(kEnter);
            EXPECT_EQ(Top(), "ExportChoiceDialog(1)");
        } else {
            Tick(3);
            EXPECT_TRUE(fs::exists(images + "/JOB.IMG"));
            EXPECT_EQ(MessageOnTop(), " TASK RUNNING!  /   TRY LATER    ");
            Tap(kEnter);
            EXPECT_EQ(manager->CurDialog(), nullptr) << "dismissing closes the chain";
        }
        CloseAll();
    }
    ExportToDialog::CancelWaitTicks(ExportToDialog::kCancelWaitTicks);
    grafix->BackgroundTaskLCDOnFlag(0);
    Grafix::Quit();
}

// The project choice: what each choice selects and whether the reformat
// quality is asked.
TEST_F(ExportPages, TheProjectChoiceSelectsAndAsksTheQualityWhenNeeded)
{
    const struct {
        const char *what;
        int choice;  // 1 CURRENT PROJECT, 2 ALL PROJECTS
        bool defined;
        int type;
        long rate;
        int format;
        int wantSelected;
        std::string next;
    } cases[] = {
        {"all projects, none defined: nothing, no quality", 2, false, 2, 48000, 0, 0, "ExportTracksDialog"},
        {"CD audio of a 48 kHz song", 1, true, 2, 48000, 0, 1, "ExportReformatQualityDialog(1)"},
        {"CD audio of a 44.1 kHz 24-bit song", 1, true, 2, 44100, 2, 1, "ExportStereoTracksDialog(1)"},
        {"all projects, two defined, CD audio at 96 kHz", 2, true, 2, 96000, 2, 2, "ExportReformatQualityDialog(1)"},
        {"stereo of a 48 kHz song", 1, true, 1, 48000, 0, 1, "ExportStereoTracksDialog(1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        controller->System()->Projects()->ResetAll();
        if (c.defined) {
            Define(1, "ONE");
            Define(7, "SEVEN");
        }
        P()->CurProject(1);
        P()->ExportType(c.type == 2 && c.choice == 2 && !c.defined ? 0 : c.type);
        SongFormat(c.rate, c.format);
        archiver->SelectProject(9);  // left from an earlier export
        Open(new ExportChoiceDialog(0));
        EXPECT_EQ(Line(0), "EXPORT PROJ:");
        EXPECT_EQ(Line(1), "CURRENT PROJECT");
        auto *page = static_cast<ExportChoiceDialog *>(manager->CurDialog());
        static_cast<ValueField *>(page->Field(1))->SetValue(c.choice);
        Tap(kEnter);
        EXPECT_EQ(Top().rfind(c.next, 0), 0u) << Top();
        EXPECT_EQ(archiver->SelectedProjectCount(), c.wantSelected);
        EXPECT_FALSE(archiver->IsSelected(9));
        CloseAll();
    }
}

// Marking projects one by one: the line shows the mark and the count; an
// accept with marks skips the quality question, one without marks exports
// the shown project and asks it.
TEST_F(ExportPages, MarkingProjectsShowsTheMarksAndTheCount)
{
    Define(3, "THREE");
    Define(5, "MY SONG");
    Define(8, "");
    P()->CurProject(5);
    P()->ExportType(2);
    SongFormat(48000, 0);
    auto *page = new ExportSelectedDialog(0);
    Open(page);
    EXPECT_EQ(Line(0), "PROJ:005 #SEL:00");
    EXPECT_EQ(Line(1), "MY SONG");
    auto *number = static_cast<NumericField *>(page->Field(1));
    Tap(kPlus);
    number->SetValue(3);
    Tap(kSpace);
    number->SetValue(8);
    Tap(kSpace);
    EXPECT_EQ(Line(1), "UNTITLED");
    number->SetValue(5);
    EXPECT_EQ(Line(0), "PROJ:005+#SEL:03");
    EXPECT_EQ(Line(1), "MY SONG");
    Tap(kMinus);
    EXPECT_EQ(Line(0), "PROJ:005 #SEL:02");
    Tap(kPlus);
    EXPECT_TRUE(archiver->IsSelected(3) && archiver->IsSelected(5) && archiver->IsSelected(8));
    Tap(kEnter);
    EXPECT_EQ(Top(), "ExportStereoTracksDialog(1)");
    EXPECT_FALSE(page->ReformatNeeded());
    CloseAll();

    auto *unmarked = new ExportSelectedDialog(0);
    Open(unmarked);
    EXPECT_EQ(archiver->SelectedProjectCount(), 0);
    Tap(kEnter);
    EXPECT_EQ(Top(), "ExportReformatQualityDialog(1)");
    EXPECT_TRUE(archiver->IsSelected(5));
    EXPECT_EQ(archiver->SelectedProjectCount(), 1);
}

// The range: asked with preference 4, checked between the marks with 1
// (the refusal closes the chain), else passed on; the fill page's six
// values give their codes.
TEST_F(ExportPages, TheRangeAndFillSteps)
{
    P()->CurProject(1);
    Define(1, "ONE");
    P()->ExportType(0);
    P()->ExportFillSilenceFormat(2);
    controller->MarkIn(SampleNumber::Invalid());
    controller->MarkOut(SampleNumber::Invalid());
    P()->ExportRange(1);
    Open(new ExportChoiceDialog(0));
    Tap(kEnter);
    EXPECT_EQ(Top(), "MessageDialog(\"IN NOT DEFINED\", \"PRESS ANY BUTTON\", 1)");
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), nullptr) << "dismissing closes the chain";

    P()->ExportRange(4);
    for (int range = 0; range < 3; ++range) {
        Open(new ExportChoiceDialog(0));
        AcceptTop();
        ASSERT_EQ(Top(), "ExportRangeDialog(1)");
        EXPECT_EQ(Line(0), "TIME RANGE:");
        Choose(range);
        Tap(kEnter);
        EXPECT_EQ(archiver->TimeRange(), range + 1);
        EXPECT_EQ(Top(), "ExportLinearDialog(2)");
        CloseAll();
    }

    const int codes[] = {0, 6, 1, 5, 4, 3};
    for (int i = 0; i < 6; ++i) {
        auto *page = new ExportLinearDialog(0);
        Open(page);
        EXPECT_EQ(Line(0), "FILL SILENCE:");
        EXPECT_EQ(Line(1), "FILL GAPS ONLY");
        static_cast<ValueField *>(page->Field(1))->SetValue(i);
        EXPECT_EQ(Line(1), exportchain::kLinearChoices[i].text);
        Tap(kEnter);
        EXPECT_EQ(archiver->LinearMode(), codes[i]);
        EXPECT_EQ(Top(), "ExportTracksDialog(1, 1, 0, 0)");
        CloseAll();
    }
}

// The mono track page: no track is refused and stays; the picked tracks
// become the archiver's and the record's, and one project goes on to its
// name, which a blank entry makes "UNTITLED".
TEST_F(ExportPages, MonoTracksAndTheName)
{
    Define(4, "TAKES");
    archiver->SelectProject(4);
    auto *page = new ExportTracksDialog(1, 0, 0, 0);
    Open(page);
    EXPECT_EQ(Line(0), "EXPORT:   TRACKS");
    Tap(kRight);  // TRACK ARM, nothing picked
    Modal([&] { AcceptTop(); }, {{"   NO TRACKS", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), page);
    Tap(kTrack1);
    Tap(kTrack1 + 1);
    Tap(kEnter);
    LogicalChannelMask want;
    want.SetTrack(0);
    want.SetTrack(1);
    EXPECT_EQ(archiver->ArchiveTracks(), want);
    EXPECT_EQ(Edit_Edit->FromTracksLogical(), want);
    EXPECT_EQ(P()->BackupMode(), 0);
    EXPECT_EQ(Top(), "ExportNameDialog(1)");
    EXPECT_STREQ(controller->ArchiveFileName(), "TAKES");

    auto *name = static_cast<ExportNameDialog *>(manager->CurDialog());
    static_cast<TextField *>(name->Field(1))->Text("                ");
    Tap(kEnter);
    EXPECT_STREQ(controller->ArchiveFileName(), "UNTITLED");
    // The write page opened; no archive device is chosen on this unit.
    EXPECT_EQ(MessageOnTop(), " ARCHIVE DEVICE/  PREF NOT SET");
    EXPECT_EQ(DescribeDialog(manager->CurDialog()->PrevDialog()), "ExportDialog(\"EXPORT:\", 2)");
}

// The stereo track page: one side 0 takes the other, both 0 is refused;
// the first file name of a stereo export is the cleaned project name, of a
// CD-audio export "Track01.WAV".
TEST_F(ExportPages, StereoTracksAndTheFirstFileName)
{
    Define(2, "MY SONG   ");
    archiver->SelectProject(2);
    const struct {
        const char *what;
        int left, right, type;
        int wantLeft, wantRight;
        std::string next;
    } cases[] = {
        {"left only: both sides", 3, 0, 1, 2, 2, "MY_SONG-stereo.WAV"},
        {"right only: both sides", 0, 5, 1, 4, 4, "MY_SONG-stereo.WAV"},
        {"CD audio", 1, 2, 2, 0, 1, "Track01.WAV"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        P()->ExportType(c.type);
        auto *page = new ExportStereoTracksDialog(0);
        Open(page);
        EXPECT_EQ(Line(0), "EXPORT:   TRACKS");
        static_cast<NumericField *>(page->Field(1))->Value(c.left);
        static_cast<NumericField *>(page->Field(2))->Value(c.right);
        Tap(kEnter);
        EXPECT_EQ(P()->ExportLeft(), c.wantLeft);
        EXPECT_EQ(P()->ExportRight(), c.wantRight);
        LogicalChannelMask want;
        want.SetTrack(c.wantLeft);
        want.SetTrack(c.wantRight);
        EXPECT_EQ(archiver->ArchiveTracks(), want);
        EXPECT_EQ(Top(), "NameExportFileDialog(1)");
        EXPECT_EQ(Line(0), "FIRST FILE NAME:");
        auto *named = dynamic_cast<NameExportFileDialog *>(manager->CurDialog());
        ASSERT_NE(named, nullptr);
        EXPECT_STREQ(named->Name(), c.next.c_str());
        CloseAll();
    }
    // ENTER on the name page takes the name as the archive file name, sets
    // the backup mode 0 and opens the write page.
    P()->ExportType(1);
    P()->BackupMode(1);
    Open(new ExportStereoTracksDialog(0));
    Tap(kEnter);
    ASSERT_EQ(Top(), "NameExportFileDialog(1)");
    Tap(kEnter);
    EXPECT_STREQ(controller->ArchiveFileName(), "MY_SONG-stereo.WAV");
    EXPECT_EQ(P()->BackupMode(), 0);
    EXPECT_EQ(MessageOnTop(), " ARCHIVE DEVICE/  PREF NOT SET");
    EXPECT_EQ(DescribeDialog(manager->CurDialog()->PrevDialog()), "ExportDialog(\"EXPORT:\", 2)");
    CloseAll();

    auto *page = new ExportStereoTracksDialog(0);
    Open(page);
    static_cast<NumericField *>(page->Field(1))->Value(0);
    static_cast<NumericField *>(page->Field(2))->Value(0);
    Modal([&] { AcceptTop(); }, {{"   NO TRACKS", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), page);
}

TEST(ExportNames, TheStereoFileNameIsCleaned)
{
    const struct {
        const char *project, *want;
    } cases[] = {
        {"MY SONG   ", "MY_SONG-stereo.WAV"}, {"A/B:C  D", "A_B_C__D-stereo.WAV"}, {"   ", "untitled-stereo.WAV"},
        {"SONG?*", "SONG-stereo.WAV"},        {"", "untitled-stereo.WAV"},
    };
    for (const auto &c : cases) {
        char name[32];
        exportchain::StereoFileName(c.project, name, int(sizeof name));
        EXPECT_STREQ(name, c.want) << c.project;
    }
}

// The write page's arithmetic: the CD-audio size, the minutes and the
// cancel texts by the operation name's length.
TEST(ExportWrite, SizesMinutesAndCancelTexts)
{
    EXPECT_EQ(ExportDialog::CDAudioBlocks(96000, 2, 96000), 96000ull * 16 / 24 * 44100 / 96000);
    EXPECT_EQ(ExportDialog::CDAudioBlocks(1000, 0, 44100), 1000u);
    EXPECT_EQ(ExportDialog::CDAudioBlocks(1000, 0, 48000), 1000ull * 44100 / 48000);
    // Large counts keep their bits: the product is taken in 64 bits.
    EXPECT_EQ(ExportDialog::CDAudioBlocks(0x40000000ull, 0, 48000), 0x40000000ull * 44100 / 48000);
    EXPECT_EQ(ExportDialog::Minutes(100, 1000), 1);
    // The question: under a minute is "1 MINUTE"; a device never timed
    // (rate 0) is asked the size, never divided by.
    EXPECT_EQ(ExportDialog::QuestionText(2048, 2048 * 512, 2, 1024), "1 MINUTE");
    EXPECT_EQ(ExportDialog::QuestionText(2ull * 1024 * 60 * 3, 0, 2, 1024), "3 MINUTES");
    EXPECT_EQ(ExportDialog::QuestionText(2048, 2048 * 512, 2, 0), " 1.0MB REQUIRED");
    EXPECT_EQ(ExportDialog::QuestionText(2048, 2048 * 512, 1, 1024), " 1.0MB REQUIRED");
    EXPECT_EQ(ExportDialog::Minutes(2ull * 1000 * 60 * 5, 1000), 5);
    EXPECT_EQ(ExportDialog::CancelText("EXPORT"), "EXPORT CANCELLED");
    EXPECT_EQ(ExportDialog::CancelText("BACKUP"), "BACKUP CANCELLED");
    EXPECT_EQ(ExportDialog::CancelText("TEMPLAT"), "TEMPLAT CANCEL'D");
    EXPECT_EQ(ExportDialog::CancelText("LONGNAME"), "LONGNAME CANCL'D");
    ExportDialog seven("TEMPLATE:", 0);
    EXPECT_STREQ(seven.ShortName(), "TEMPLATE");
    ExportDialog six("EXPORT:", 0);
    EXPECT_STREQ(six.ShortName(), "EXPORT");
}

// The write page's refusals: no disk, no device, nothing marked.
TEST_F(ExportPages, TheWritePageRefuses)
{
    engine->Mounted(0);
    Open(new ExportDialog("EXPORT:", 0));
    EXPECT_EQ(MessageOnTop(), "NO DISKS MOUNTED/PRESS ANY BUTTON");
    CloseAll();
    engine->Mounted(1);

    for (int preferred : {0, 5}) {
        archiver->ResetDevice();
        P()->ArchiveDevice(preferred);
        Open(new ExportDialog("EXPORT:", 0));
        EXPECT_EQ(MessageOnTop(),
                  preferred == 0 ? " ARCHIVE DEVICE/  PREF NOT SET" : " ARCHIVE DEVICE/ ID 5 NOT FOUND");
        CloseAll();
    }

    archiver->Device(SystemID());
    Open(new ExportDialog("EXPORT:", 0));
    EXPECT_EQ(MessageOnTop(), "NO AUDIO SELECTD/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "EXPORT CANCELLED/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr);
    EXPECT_NE(log.Text().find("Nothing to export"), std::string::npos) << log.Text();
}

// The start: counted blocks, the logs, machine control off before the
// archiver is asked, the update-tracks semaphore held while the page is
// open and free once it closes; a device never timed asks the size.
TEST_F(ExportPages, TheWritePageStartsTheArchiverAfterMachineControlIsOff)
{
    Grafix *grafix = Grafix::Create(0);
    ASSERT_NE(grafix, nullptr);
    Define(1, "ONE");
    // The device first: choosing it resets the archiver, selection and all.
    archiver->Device(SystemID());
    archiver->SelectProject(1);
    archiver->AddBlockCount(0x1234);
    P()->ExportType(0);
    std::vector<std::string> steps;
    ExportDialog::OnStart([&](const char *step) { steps.emplace_back(step); });
    Open(new ExportDialog("EXPORT:", 0));
    EXPECT_EQ(steps, (std::vector<std::string>{"Lock", "MachineControlOff", "Export"}));
    EXPECT_NE(log.Text().find("Export 1 projects in 1 dataset(s)"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Total: 00001234 blocks marked"), std::string::npos) << log.Text();
    EXPECT_EQ(grafix->UpdateTracksSem()->Depth(), 1);
    CloseAll();
    EXPECT_EQ(grafix->UpdateTracksSem()->Depth(), 0);

    // CD audio of a 96 kHz 24-bit song counts what 16-bit 44.1 kHz takes.
    steps.clear();
    (void)archiver->Reset();
    archiver->AddBlockCount(96000);
    P()->ExportType(2);
    SongFormat(96000, 2);
    Open(new ExportDialog("EXPORT:", 0));
    char total[64];
    std::snprintf(total, sizeof total, "Total: %08x blocks marked", unsigned(96000ull * 16 / 24 * 44100 / 96000));
    EXPECT_NE(log.Text().find(total), std::string::npos) << log.Text();
    CloseAll();

    Grafix::Quit();
}

// A disc image staged on the system volume must fit the blank disc in the
// drive: a set of exactly the blank CD's capacity starts, one block more
// is refused with the bytes it is over, and the chain closes; a system
// volume without room for twice the image refuses with what it lacks.
class ExportToBlankDisc : public ExportPages {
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
        ExportPages::SetUp();
    }
};

TEST_F(ExportToBlankDisc, TheImageMustFitTheBlankDisc)
{
    ASSERT_TRUE(theFileSystem->IsBlankCD_R(FileSystem::kDVDID));
    const long long capacity = theFileSystem->Volume(FileSystem::kDVDID)->FreeBytes();
    ASSERT_GT(capacity, 0);
    ASSERT_EQ(capacity % 512, 0) << "a blank CD holds whole blocks";
    Define(1, "ONE");
    P()->ExportType(0);
    std::vector<std::string> steps;
    ExportDialog::OnStart([&](const char *step) { steps.emplace_back(step); });
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra ? "one block more" : "exactly the capacity");
        steps.clear();
        archiver->Device(SystemID());
        archiver->SelectProject(1);
        archiver->AddBlockCount(int(capacity / 512 + extra));
        controller->ArchiveWriteMode(2);  // the write goes to a disc image first
        Open(new ExportDialog("EXPORT:", 0));
        if (extra == 0) {
            EXPECT_EQ(steps, (std::vector<std::string>{"Lock", "MachineControlOff", "Export"}));
            EXPECT_EQ(MessageOnTop(), "");
        } else {
            EXPECT_TRUE(steps.empty());
            char over[16] = {};
            FileSystem::SizeString(over, 512);
            EXPECT_EQ(MessageOnTop(), std::string("DATA DOESN'T FIT/") + over + " OVER LIMIT");
            Tap(kEnter);
            EXPECT_EQ(MessageOnTop(), "EXPORT CANCELLED/PRESS ANY BUTTON");
        }
        CloseAll();
        (void)archiver->Reset();
    }

    // The image fits the disc, but the system volume that stages it cannot
    // hold it twice over.
    std::ofstream(platform::UnitConfigPath(), std::ios::app) << "boot_free_bytes = " << capacity << "\n";
    steps.clear();
    archiver->Device(SystemID());
    archiver->SelectProject(1);
    archiver->AddBlockCount(int(capacity / 512));
    controller->ArchiveWriteMode(2);
    Open(new ExportDialog("EXPORT:", 0));
    EXPECT_TRUE(steps.empty());
    char missing[16] = {};
    FileSystem::SizeString(missing, capacity);
    char full[24];
    std::snprintf(full, sizeof full, " %c:%s FULL", FileSystem::VolumeToLetter(SystemID()),
                  theFileSystem->GetSystemVolumeVolName().substr(0, 7).c_str());
    EXPECT_EQ(MessageOnTop(), std::string(full) + "/" + missing + " XTRA REQ'D");
    CloseAll();
}

}  // namespace
}  // namespace dialogtest
