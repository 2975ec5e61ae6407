// The disc pages of the file menu on a unit whose optical drive (bus 0,
// target 2) holds the disc its disc-state file names: the image pages over
// a host folder of the boot volume and its "Disk Images" folder, the burn
// target and finalize pages, and the audio CD's track pages over host
// folders of sox-made WAV files. The keys go through the dialog manager;
// the pages are read on the LCD, the jobs as the background task manager
// was asked for them (its queue, the image maker's argument lists) and the
// burn list as the file system manager holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BlankDiscUnit.h"
#include "TapePageFixture.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/BurnDialogs.h"
#include "dialog/ExportDialogs.h"
#include "dialog/MessageDialog.h"
#include "dialog/TextField.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "menu/MenuLeafSteps.h"
#include "model/Prefs.h"
#include "platform/Folders.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "settings/MorvaGlobals.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/OpticalDiscState.h"
#include "support/RecordingRunner.h"
#include "volume/CFileManagementData.h"

namespace dialogtest {
namespace {

using namespace panelkey;
namespace fs = std::filesystem;

constexpr const char *kTop = "/boot/home/!MORVA!/walk";
constexpr const char *kDvdPath = "/dev/disk/scsi/0/2/0/raw";
constexpr unsigned kMarkIn = 86, kMarkOut = 87;
constexpr long long kCD = 734'003'200LL;

// A background task manager that keeps the jobs queued (type and
// parameter) instead of running them.
class JobQueue : public BackgroundTaskManager {
public:
    int QueueEvent(const MorvaEvent &event, int) override
    {
        queued.emplace_back(int(event.Type()), int(event.Button()));
        return 0;
    }
    std::vector<std::pair<int, int>> queued;
};

std::string Size(long long bytes)
{
    char text[32] = {};
    FileSystem::SizeString(text, bytes);
    return text;
}

class BurnPages : public TapePage {
protected:
    std::string ExtraUnitLines() const override { return morva::test::BlankDiscUnitLines("dvd-r"); }
    int ExtraDevices() const override { return 1; }

    void SetUp() override
    {
        // The drive's waits in the file system's start pass at once on this
        // thread.
        RTXClock::DriverThread(RTXTask::ActiveID());
        TapePage::SetUp();
        dvd = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kDvdPath));
        ASSERT_TRUE(dvd);
        grafix = Grafix::Create(0);
        ASSERT_NE(grafix, nullptr);
        tasks = std::make_unique<JobQueue>();
        grafix->BackgroundTaskLCDOnFlag(0);
        fs::create_directories(HostPath(""));
        controller->ArchiveWriteMode(0);
    }
    void TearDown() override
    {
        CloseAll();
        tasks.reset();
        Grafix::Quit();
        DVD_status = 0;
        TapePage::TearDown();
    }

    static std::string HostPath(const std::string &relative)
    {
        return platform::MapPath(std::string(kTop) + (relative.empty() ? "" : "/" + relative));
    }
    // A sox-made WAV of noise: `seconds` long at that rate and width.
    static void Wav(const std::string &relative, int rate = 44100, int bits = 16, double seconds = 0.05)
    {
        const std::string path = HostPath(relative);
        fs::create_directories(fs::path(path).parent_path());
        const std::string command = "sox -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) +
                                    " -c 2 -t wavpcm '" + path + "' synth " + std::to_string(seconds) +
                                    " whitenoise vol 0.3 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // A 44.1 kHz 16-bit stereo WAV of exactly `bytes` bytes, its samples a
    // hole of the host file (the header says so, so the check passes).
    static void BigWav(const std::string &relative, long long bytes)
    {
        const std::string path = HostPath(relative);
        fs::create_directories(fs::path(path).parent_path());
        const auto le32 = [](std::ofstream &o, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                o.put(char((v >> (8 * i)) & 0xff));
        };
        const auto le16 = [](std::ofstream &o, uint16_t v) {
            o.put(char(v & 0xff));
            o.put(char(v >> 8));
        };
        {
            std::ofstream o(path, std::ios::binary);
            o << "RIFF";
            le32(o, uint32_t(bytes - 8));
            o << "WAVEfmt ";
            le32(o, 16);
            le16(o, 1);
            le16(o, 2);
            le32(o, 44100);
            le32(o, 44100 * 4);
            le16(o, 4);
            le16(o, 16);
            o << "data";
            le32(o, uint32_t(bytes - 44));
        }
        fs::resize_file(path, std::uintmax_t(bytes));
    }
    // The system volume's browser standing in `relative` of the test's
    // folder (its top), with the entry `select` selected when given.
    MorvaDirExplorer *Explorer(const std::string &relative = "", const char *select = nullptr)
    {
        MorvaDirExplorer *e = theFileSystem->DirExplorer(SystemID());
        EXPECT_NE(e, nullptr);
        e->InitClear();
        const std::string at = std::string(kTop) + (relative.empty() ? "" : "/" + relative);
        EXPECT_EQ(e->InitExplorer(at.c_str(), kTop, theFileSystem->Volume(SystemID()), 1), err::NoError);
        if (select) {
            EXPECT_EQ(e->SelectFile(select, MorvaDirExplorer::kAnyEntry), err::NoError) << select;
            (void)e->InitSave();  // as the folder page leaves it
        }
        return e;
    }
    // Changes the disc through the drive's disc-state file and lets the
    // file system see the new medium.
    void Disc(const char *word)
    {
        const std::string image = platform::FolderPath(platform::Folder::Devices) + "/dvd.img";
        ASSERT_TRUE(sim::WriteDiscStateFile(sim::DiscStatePath(image), word));
        (void)theFileSystem->GetMediaStatus(FileSystem::kDVDID, 0);
    }
    static std::string Images(const std::string &name = "")
    {
        return Host("Disk Images") + (name.empty() ? "" : "/" + name);
    }
    static std::string RecorderImage(const std::string &name) { return burn::ImageFolderPath() + "/" + name; }
    // The burn list: (source path, operation, number) of each entry.
    struct Entry {
        std::string path;
        int operation;
        int number;
        bool operator==(const Entry &) const = default;
    };
    std::vector<Entry> Burns() const
    {
        std::vector<Entry> out;
        CFileManagementList &list = theFileSystem->FileBurnList();
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        for (CDListIterator<CFileManagementData> it(list); it.node(); ++it)
            out.push_back({it.node()->SrcPath(), it.node()->Operation(), it.node()->Sequence()});
        return out;
    }
    void BurnImage(const std::string &recorderPath)
    {
        (void)theFileSystem->DelEntry(&theFileSystem->FileBurnList(), "", 1);
        ASSERT_EQ(theFileSystem->AddEntry(&theFileSystem->FileBurnList(), recorderPath.c_str(), 0, 35, 0, 0, 0, 0),
                  err::NoError);
    }
    std::string RecorderPath(const std::string &relative) const { return "C:" + std::string(kTop) + "/" + relative; }
    // A brief page's lines (the page closed by its ticks), "" when none
    // showed: `act` runs on a thread of its own as the manager's task would.
    std::string Brief(const std::function<void()> &act)
    {
        std::string shown;
        std::atomic<bool> done{false};
        std::thread t([&] {
            RTXClock::DriverThread(RTXTask::ActiveID());
            act();
            done = true;
        });
        Dialog *const before = manager->CurDialog();
        const std::string before0 = Lcd(0) + "/" + Lcd(1);
        if (morva::test::WaitUntil([&] { return done.load() || manager->CurDialog() != before; }) && !done.load()) {
            (void)morva::test::WaitUntil([&] {
                return dynamic_cast<MessageTimeoutDialog *>(manager->CurDialog()) && Lcd(0) + "/" + Lcd(1) != before0;
            });
            // The message writes its lines one after the other: read once
            // two reads a moment apart agree.
            (void)morva::test::WaitUntil([&] {
                shown = Line(0) + "/" + Line(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                return Line(0) + "/" + Line(1) == shown;
            });
            for (int i = 0; i < 21; ++i)
                manager->QueueEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0), 0);
        }
        EXPECT_TRUE(morva::test::WaitUntil([&] { return done.load(); }));
        t.join();
        RTXClock::DriverThread(RTXTask::ActiveID());
        RunQueued();
        return shown;
    }

    // A key pressed and released; a key that closes the last page is
    // released without a page to take it, so the manager does not keep it
    // held and swallow its next press.
    void Tap(unsigned key)
    {
        Press(key);
        if (manager->CurDialog())
            Release(key);
        else
            manager->ReleaseButton(key);
    }
    // The message page on top after the next tick, closed with ENTER.
    std::string ShownMessage()
    {
        Tick();
        const std::string shown = MessageOnTop();
        if (!shown.empty())
            Tap(kEnter);
        return shown;
    }
    // A key that opens a question, answered with keys: the key is let go
    // while the question shows, as on the panel.
    void Ask(unsigned key, const std::vector<Answer> &answers)
    {
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
        Modal([&] { Press(key); }, answers);
        RunQueued();
        if (!manager->CurDialog())
            manager->ReleaseButton(key);
    }
    // The argument lists of the programs started since the last Forget.
    std::vector<std::vector<std::string>> Runs() const
    {
        std::vector<std::vector<std::string>> out;
        const auto calls = runner.Calls();
        for (size_t i = forgotten; i < calls.size(); ++i)
            out.push_back(calls[i].argv);
        return out;
    }
    void Forget() { forgotten = runner.Calls().size(); }
    bool Logged(const std::string &text) const { return log.Count(text) > 0; }

    std::shared_ptr<sim::DiskImageDevice> dvd;
    size_t forgotten = 0;
    Grafix *grafix = nullptr;
    std::unique_ptr<JobQueue> tasks;
    morva::test::RecordingRunner runner;
};

// ---- the image pages --------------------------------------------------------

TEST_F(BurnPages, TheImageRoomIsTheSizeAndTenMegabytesAndExactlyEnoughFits)
{
    constexpr long long MB = 1'048'576;
    EXPECT_EQ(MakeImageExploreDirDialog::NeededBytes(0), 11 * MB) << "0 MB measured counts as 1 MB";
    EXPECT_EQ(MakeImageExploreDirDialog::NeededBytes(5), 15 * MB);
    EXPECT_TRUE(MakeImageExploreDirDialog::Fits(5, 15 * MB)) << "the room equal to the need";
    EXPECT_FALSE(MakeImageExploreDirDialog::Fits(5, 15 * MB - 1));
    EXPECT_TRUE(MakeImageExploreDirDialog::Fits(0, 11 * MB));
}

// The current folder (".") measured, its size asked, the name page, the
// image job: the image maker's runs as it was asked for them.
TEST_F(BurnPages, TheCurrentFolderIsMeasuredAskedForAndImagedUnderItsName)
{
    std::ofstream(HostPath("take.txt")) << "take";
    MorvaDirExplorer *e = Explorer();
    auto *page = new MakeImageExploreDirDialog(e, 0);
    Open(page);
    Tap(kEnter);
    EXPECT_EQ(page->SourcePath(), std::string("C:") + kTop + "/") << "the folder itself, with a trailing /";
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<std::string> &measure = runs[0];
    ASSERT_GE(measure.size(), 3u);
    EXPECT_EQ(measure[1], "-print-size");
    EXPECT_EQ(fs::path(measure.back()), fs::path(HostPath(""))) << "the folder itself";
    EXPECT_EQ(fs::path(measure[measure.size() - 2]).filename(), "test.IMG");
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kWatched);

    // The blinking status on line 1 while the measurement runs.
    std::vector<std::string> shown;
    for (int i = 0; i < 12; ++i) {
        Tick();
        shown.push_back(Lcd(1));
    }
    EXPECT_NE(std::find(shown.begin(), shown.end(), "+CHECKING SIZE +"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), " CHECKING SIZE  "), shown.end());

    // 0 MB measured: 1 MB asked for.
    tasks->HandleEvent(BackgroundTaskManager::kImagerSize, 0);
    tasks->Status(BackgroundTaskManager::kFinished);
    Modal([&] { Tick(); }, {{"1.0MB REQUIRED/PROCEED?", {kEnter}}});
    RunQueued();
    ASSERT_EQ(Top(), "NameImageFileMKISOFS(1)");
    EXPECT_EQ(tasks->Status(), 0);
    EXPECT_EQ(Line(0), "NAME IMAGE FILE:");
    EXPECT_EQ(Lcd(1).substr(12, 4), ".IMG");

    // The name typed, the image job started, the chain closed by the
    // closing message.
    auto *name = dynamic_cast<NameImageFileMKISOFS *>(manager->CurDialog());
    ASSERT_NE(name, nullptr);
    name->NameField()->Text("SESSION1");
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "  MAKING IMAGE  /PRESS ANY BUTTON");
    const auto made = Runs();
    ASSERT_EQ(made.size(), 2u);
    const std::vector<std::string> &make = made[1];
    EXPECT_EQ(std::find(make.begin(), make.end(), "-print-size"), make.end());
    EXPECT_EQ(make[make.size() - 2], Images("SESSION1.IMG"));
    EXPECT_NE(std::find(make.begin(), make.end(), "SESSION1"), make.end()) << "the volume id";
    Tap(kEnter);
    EXPECT_EQ(Top(), "null") << "the whole chain closed";
}

// The names the page refuses and takes, and an existing image kept unless
// the user says so.
TEST_F(BurnPages, TheImageNameIsCheckedDefaultedAndNotOverwrittenUnasked)
{
    fs::create_directories(Images());
    std::ofstream(Images("TAKE.IMG")) << "old image";
    const struct {
        const char *typed;
        int cursor;  // -1: taken
        const char *image;
    } cases[] = {
        {"", -1, "UNTITLED.IMG"}, {"     ", -1, "UNTITLED.IMG"}, {"AB&C", 2, nullptr},
        {"A*B&", 1, nullptr},     {"MIX 2", -1, "MIX 2.IMG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        Forget();
        grafix->BackgroundTaskLCDOnFlag(0);  // the last case's image job has ended
        auto *page = new NameImageFileMKISOFS("C:/boot/home/!MORVA!/walk/", nullptr, 13, 0);
        Open(page);
        page->NameField()->Text(c.typed);
        Tap(kEnter);
        if (c.cursor >= 0) {
            auto *refusal = dynamic_cast<MessageDialog *>(manager->CurDialog());
            ASSERT_NE(refusal, nullptr);
            EXPECT_STREQ(refusal->Line(0), "IMAGE FILE NAME");
            EXPECT_EQ(std::string(refusal->Line(1)), std::string("CANT CONTAIN '") + c.typed[c.cursor] + "'");
            EXPECT_EQ(page->NameField()->CursorX(), c.cursor);
            EXPECT_TRUE(Runs().empty());
            Tap(kEnter);
            EXPECT_EQ(manager->CurDialog(), page);
        } else {
            EXPECT_EQ(MessageOnTop(), "  MAKING IMAGE  /PRESS ANY BUTTON");
            const auto runs = Runs();
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0][runs[0].size() - 2], Images(c.image));
        }
        CloseAll();
    }

    // NO to the overwrite keeps the page and its name; YES makes the job.
    auto *page = new NameImageFileMKISOFS("C:/boot/home/!MORVA!/walk/", nullptr, 13, 0);
    Open(page);
    page->NameField()->Text("TAKE");
    Forget();
    grafix->BackgroundTaskLCDOnFlag(0);
    Ask(kEnter, {{"OVERWRITE FILE?", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), page);
    EXPECT_EQ(std::string(page->NameField()->Text()).substr(0, 4), "TAKE");
    EXPECT_TRUE(Runs().empty());
    EXPECT_TRUE(Logged("already exists")) << log.Text();
    Ask(kEnter, {{"OVERWRITE FILE?", {kRight, kEnter}}});
    EXPECT_EQ(Runs().size(), 1u);
    EXPECT_EQ(MessageOnTop(), "  MAKING IMAGE  /PRESS ANY BUTTON");
    CloseAll();

    // A background job running: nothing is started.
    Forget();
    grafix->BackgroundTaskLCDOnFlag(1);
    page = new NameImageFileMKISOFS("C:/boot/home/!MORVA!/walk/", nullptr, 13, 0);
    Open(page);
    page->NameField()->Text("LATER");
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), " TASK RUNNING!  /   TRY LATER    ");
    EXPECT_TRUE(Runs().empty());
}

// A measurement that fails says why and closes the folder page; no room
// for the image says how much more is needed.
TEST_F(BurnPages, AFailedMeasurementClosesTheFolderPage)
{
    Open(new MakeImageExploreDirDialog(Explorer(), 0));
    Tap(kEnter);
    tasks->Status(BackgroundTaskManager::kFailed);
    tasks->Error(err::DiskFull);
    Modal([&] { Tick(); }, {{"  DISK IS FULL/PRESS ANY BUTTON", {kEnter}}});
    RunQueued();
    EXPECT_EQ(Top(), "null");
    EXPECT_EQ(tasks->Status(), 0);
    EXPECT_EQ(tasks->Error(), 0);
}

TEST_F(BurnPages, TheImageListsDeleteAndHandOnTheChosenImage)
{
    // An empty image folder.
    fs::create_directories(Images());
    for (Dialog *(*leaf)(int) : {&leafstep::DeleteImageFile, &leafstep::BurnDVDCD}) {
        Open(leaf(0));
        EXPECT_EQ(ShownMessage(), " NO FILE FOUND  /PRESS ANY BUTTON");
        EXPECT_EQ(Top(), "null");
    }

    std::ofstream(Images("ONE.IMG")) << "one";
    std::ofstream(Images("TWO.IMG")) << "two";
    Open(leafstep::BurnDVDCD(0));
    EXPECT_EQ(Line(0), "SELECT IMAGE:");
    EXPECT_EQ(Line(1), "ONE.IMG");
    Tap(kDown);
    EXPECT_EQ(Line(1), "TWO.IMG");
    Tap(kEnter);
    EXPECT_EQ(Top(), "BurnToDialog(1)");
    EXPECT_EQ(Burns(), (std::vector<Entry>{{RecorderImage("TWO.IMG"), 35, 0}}));
    EXPECT_EQ(controller->ArchiveWriteMode(), 2);
    CloseAll();

    Open(leafstep::DeleteImageFile(0));
    EXPECT_EQ(Line(0), "DELETE DVD IMAGE");
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), " IMAGE DELETED /PRESS ANY BUTTON");
    EXPECT_FALSE(fs::exists(Images("ONE.IMG")));
    EXPECT_TRUE(fs::exists(Images("TWO.IMG")));
    Tap(kEnter);
    EXPECT_EQ(Top(), "null");
}

// ---- the burn target and finalize pages --------------------------------------

// A sparse image as large as a blank CD-R's room burns; a byte more does
// not fit; CANCEL at the question is NO.
TEST_F(BurnPages, AnImageBurnsWhenItFitsTheBlankDisc)
{
    ASSERT_NO_FATAL_FAILURE(Disc("cd-r"));
    fs::create_directories(Images());
    for (const char *name : {"FULL.IMG", "OVER.IMG"}) {
        std::ofstream(Images(name)).put('\0');
        fs::resize_file(Images(name), std::uintmax_t(kCD + (name[0] == 'O' ? 1 : 0)));
    }
    controller->ArchiveWriteMode(2);

    ASSERT_NO_FATAL_FAILURE(BurnImage(RecorderImage("OVER.IMG")));
    Open(new BurnToDialog(0));
    EXPECT_EQ(Line(0), "BURN TO:");
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "DATA DOESN'T FIT/" + Size(1) + " OVER LIMIT");
    Tap(kEnter);
    EXPECT_TRUE(tasks->queued.empty());

    ASSERT_NO_FATAL_FAILURE(BurnImage(RecorderImage("FULL.IMG")));
    Open(new BurnToDialog(0));
    Tap(kUp);  // the burner cannot be changed
    auto *page = dynamic_cast<BurnToDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->BurnerVolumeID(), FileSystem::kDVDID);
    Ask(kEnter, {{(Size(kCD) + " REQUIRED/BURN?").c_str(), {kCancel}}});
    EXPECT_EQ(MessageOnTop(), " BURN CANCELLED /PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_TRUE(tasks->queued.empty());

    Open(new BurnToDialog(0));
    Ask(kEnter, {{(Size(kCD) + " REQUIRED/BURN?").c_str(), {kEnter}}});
    EXPECT_EQ(tasks->queued, (std::vector<std::pair<int, int>>{{BackgroundTaskManager::kBurnImage, 0}}));
    EXPECT_EQ(Top(), "null");

    // ENTER does nothing while the drive is busy.
    Open(new BurnToDialog(0));
    DVD_status = BackgroundTaskManager::kDriveBusy;
    Tap(kEnter);
    EXPECT_EQ(Top(), "BurnToDialog(0)");
    DVD_status = 0;
}

// An audio CD goes onto a blank CD-R or an open audio CD, never onto a
// blank DVD-R: the tray opens for another disc.
TEST_F(BurnPages, AnAudioCDTakesACDAndAsksToFinalize)
{
    Wav("cd/a.wav");
    controller->ArchiveWriteMode(3);
    (void)theFileSystem->DelEntry(&theFileSystem->FileBurnList(), "", 1);
    ASSERT_EQ(
        theFileSystem->AddEntry(&theFileSystem->FileBurnList(), RecorderPath("cd/a.wav").c_str(), 0, 35, 0, 0, 1, 0),
        err::NoError);
    ASSERT_NO_FATAL_FAILURE(Disc("cd-da-open"));
    Open(new BurnToDialog(0));
    const std::string tracks = " 1 TRACKS " + Size(fs::file_size(HostPath("cd/a.wav")));
    Ask(kEnter, {{(tracks + "/BURN?").c_str(), {kEnter}}});
    ASSERT_EQ(Top(), "FinalizeOptionDialog(1, 0)");
    EXPECT_EQ(Line(0), "FINALIZE CD?");
    controller->ArchiveFinalizeCD(1);
    Tap(kEnter);  // NO, the first choice
    EXPECT_EQ(controller->ArchiveFinalizeCD(), 0);
    EXPECT_EQ(tasks->queued, (std::vector<std::pair<int, int>>{{BackgroundTaskManager::kBurnAudio, 0}}));
    EXPECT_EQ(Top(), "null");

    tasks->queued.clear();
    ASSERT_NO_FATAL_FAILURE(Disc("dvd-r"));
    Open(new BurnToDialog(0));
    EXPECT_EQ(Brief([&] { Tap(kEnter); }), "INSERT NEW CD-R/      DISK");
    EXPECT_TRUE(dvd->DoorOpen()) << "the tray opened for another disc";
    EXPECT_EQ(Top(), "BurnToDialog(0)");
    EXPECT_TRUE(tasks->queued.empty());
}

TEST_F(BurnPages, TheExportsFinalizeChoiceOpensTheExportAndQueuesNothing)
{
    Open(new FinalizeOptionDialog(0, 488));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(controller->ArchiveFinalizeCD(), 1);
    // The export opened (it refuses at once here: no archive device).
    ASSERT_NE(manager->CurDialog(), nullptr);
    const Dialog *export_ =
        dynamic_cast<MessageDialog *>(manager->CurDialog()) ? manager->CurDialog()->PrevDialog() : manager->CurDialog();
    EXPECT_EQ(DescribeDialog(export_), "ExportDialog(\"EXPORT:\", 1)");
    EXPECT_TRUE(tasks->queued.empty());
    EXPECT_EQ(controller->Prefs()->BackupMode(), 0);
}

// The first file name of an export: a file of that name in the chosen
// folder is asked about and deleted only after YES when the export goes
// straight to the volume; an export staged for a disc (write mode 2) is
// not checked against the folder.
TEST_F(BurnPages, AnExportNameOverwritesAnExistingFileOnlyWhenToldTo)
{
    const std::string existing = HostPath("exp/MIX.WAV");
    A().Device(SystemID());
    // The write page that follows stops at once at its first check.
    engine->Mounted(0);
    const struct {
        const char *what;
        int writeMode;
        std::vector<unsigned> answer;  // empty: no question
        bool kept, exported;
    } cases[] = {
        // The write page holds the track display's lock for the thread that
        // opened it, and only that thread gives it back: the page opened
        // on the test thread comes before the one a question's thread opens.
        {"staged for a disc: not asked", 2, {}, true, true},
        {"NO keeps the file and the page", 0, {kEnter}, true, false},
        {"YES deletes the file", 0, {kRight, kEnter}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(fs::path(existing).parent_path());
        std::ofstream(existing) << "an earlier export";
        (void)Explorer("", "exp");
        controller->ArchiveWriteMode(c.writeMode);
        controller->ArchiveFileName("");
        const int warned = log.Count("File MIX.WAV already exists");
        char name[32] = "MIX.WAV";
        auto *page = new NameExportFileDialog("FIRST FILE NAME:", name, int(sizeof name), 0);
        Open(page);
        if (c.answer.empty())
            Tap(kEnter);
        else
            Ask(kEnter, {{"OVERWRITE FILE?", c.answer}});
        EXPECT_EQ(fs::exists(existing), c.kept);
        if (c.exported) {
            EXPECT_STREQ(controller->ArchiveFileName(), "MIX.WAV");
            // The write page opened (and refused: no disks mounted).
            ASSERT_NE(manager->CurDialog(), nullptr);
            EXPECT_EQ(MessageOnTop().substr(0, 16), "NO DISKS MOUNTED");
            EXPECT_EQ(DescribeDialog(manager->CurDialog()->PrevDialog()), "ExportDialog(\"EXPORT:\", 1)");
        } else {
            EXPECT_EQ(manager->CurDialog(), page) << "the name page stays for another name";
            EXPECT_STREQ(controller->ArchiveFileName(), "");
        }
        EXPECT_EQ(log.Count("File MIX.WAV already exists") - warned, c.writeMode == 0 ? 1 : 0) << log.Text();
        CloseAll();
    }
}

TEST_F(BurnPages, FinalizeTakesOnlyAnOpenAudioCD)
{
    ASSERT_NO_FATAL_FAILURE(Disc("cd-r"));
    Open(new FinalizeCDDialog(0));
    EXPECT_EQ(Line(0), "FINALIZE:");
    EXPECT_EQ(Brief([&] { Tap(kEnter); }), "     INSERT/ OPEN CD-R DISK");
    EXPECT_TRUE(tasks->queued.empty());
    CloseAll();

    ASSERT_NO_FATAL_FAILURE(Disc("cd-da-open"));
    Open(new FinalizeCDDialog(0));
    Ask(kEnter, {{"FINALIZE CD?", {kEnter}}});
    EXPECT_EQ(MessageOnTop(), "   CANCELLED   /PRESS ANY BUTTON");
    CloseAll();
    Open(new FinalizeCDDialog(0));
    Ask(kEnter, {{"FINALIZE CD?", {kRight, kEnter}}});
    EXPECT_EQ(tasks->queued, (std::vector<std::pair<int, int>>{{BackgroundTaskManager::kFinalize, 1}}));
    EXPECT_EQ(Top(), "null");
}

// ---- the audio CD's tracks -------------------------------------------------------

// ALL FILES: the valid files in the folder's order, at most 99 and 700 MB.
TEST_F(BurnPages, AllFilesTakesNinetyNineValidTracksAtMost)
{
    Wav("many/a000.wav");
    for (int i = 1; i < 120; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/a%03d.wav", i);
        fs::copy_file(HostPath("many/a000.wav"), HostPath(name));
    }
    Wav("many/Z48k.wav", 48000);
    controller->Prefs()->ArchiveDevice(SystemID());
    (void)Explorer("", "many");
    Open(new BurnChoiceDialog(0));
    EXPECT_EQ(Line(0), "BURN FILES:");
    EXPECT_EQ(Line(1), "ALL FILES");
    Tap(kEnter);
    EXPECT_EQ(Top(), "BurnToDialog(1)") << log.Text();
    const std::vector<Entry> burns = Burns();
    ASSERT_EQ(burns.size(), 99u);
    for (int i = 0; i < 99; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/a%03d.wav", i);
        EXPECT_EQ(burns[size_t(i)], (Entry{RecorderPath(name), 35, i + 1}));
    }
    EXPECT_EQ(controller->ArchiveWriteMode(), 3);
    EXPECT_TRUE(Logged("99 files selected to burn")) << log.Text();
}

TEST_F(BurnPages, AllFilesStopsAtSevenHundredMegabytesAndSkipsWhatCannotBurn)
{
    // 48 kHz and 24 bits are skipped and take no number; exactly 700 MB is
    // taken, the file after it is not.
    Wav("big/a48k.wav", 48000);
    Wav("big/b24bit.wav", 44100, 24);
    BigWav("big/c.wav", kCD / 2);
    BigWav("big/d.wav", kCD / 2);
    Wav("big/e.wav");
    controller->Prefs()->ArchiveDevice(SystemID());
    (void)Explorer("", "big");
    Open(new BurnChoiceDialog(0));
    Tap(kEnter);
    EXPECT_EQ(Burns(), (std::vector<Entry>{{RecorderPath("big/c.wav"), 35, 1}, {RecorderPath("big/d.wav"), 35, 2}}));
    EXPECT_TRUE(Logged("CANT BURN  48000 FILE TO 44.1 CD")) << log.Text();
    EXPECT_TRUE(Logged("CANT BURN 24 BIT FILE TO 16BIT CD")) << log.Text();
    EXPECT_EQ(Top(), "BurnToDialog(1)");
    CloseAll();

    // Nothing valid at all.
    fs::remove(HostPath("big/c.wav"));
    fs::remove(HostPath("big/d.wav"));
    fs::remove(HostPath("big/e.wav"));
    (void)Explorer("", "big");
    Open(new BurnChoiceDialog(0));
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "NOTHING SELECTED/PRESS ANY BUTTON");
}

// The track picker: the refusals shown first, the marks, ENTER with nothing
// marked.
TEST_F(BurnPages, TheTrackPickerMarksValidFilesAndShowsTheirNumbers)
{
    Wav("pick/a48k.wav", 48000);
    Wav("pick/b24bit.wav", 44100, 24);
    Wav("pick/c.wav");
    Wav("pick/d.wav");
    controller->Prefs()->ArchiveDevice(SystemID());
    (void)Explorer("", "pick");
    auto *page = new BurnFileStatusDialog(theFileSystem->DirExplorer(SystemID()), 0);
    Open(page);
    EXPECT_EQ(Lcd(0), "SELECT FILES:   ");
    EXPECT_NE(Line(1).find("a48k.wav"), std::string::npos) << Line(1);
    Ask(kMarkIn, {{"CANT BURN  48000/FILE TO 44.1 CD", {kEnter}}});
    EXPECT_TRUE(Logged("CANT BURN  48000 FILE TO 44.1 CD"));
    Tap(kDown);
    Ask(kPlus, {{"CANT BURN 24 BIT/FILE TO 16BIT CD", {kEnter}}});
    EXPECT_TRUE(Burns().empty());
    EXPECT_EQ(page->TrackCounter(), 0);

    Tap(kDown);
    Tap(kMarkOut);  // not listed: the counter stays
    EXPECT_EQ(page->TrackCounter(), 0);
    Tap(kMarkIn);
    EXPECT_EQ(Lcd(0).substr(13, 3), "T01");
    Tap(kDown);
    EXPECT_EQ(Lcd(0).substr(13, 3), "   ");
    Tap(kPlus);
    EXPECT_EQ(Lcd(0).substr(13, 3), "T02");
    Tap(kMinus);
    EXPECT_EQ(page->TrackCounter(), 1);
    Tap(kMarkIn);
    EXPECT_EQ(Burns(), (std::vector<Entry>{{RecorderPath("pick/c.wav"), 35, 1}, {RecorderPath("pick/d.wav"), 35, 2}}));
    Ask(kDown, {{"END OF DIRECTORY", {kEnter}}});
    Tap(kEnter);
    EXPECT_EQ(Top(), "BurnToDialog(1)");
    EXPECT_EQ(controller->ArchiveWriteMode(), 3);
    CloseAll();

    // ENTER with nothing marked burns the file under the selection alone.
    (void)Explorer("", "pick");
    Open(new BurnFileStatusDialog(theFileSystem->DirExplorer(SystemID()), 0));
    Tap(kDown);
    Tap(kDown);
    Tap(kEnter);
    EXPECT_EQ(Burns(), (std::vector<Entry>{{RecorderPath("pick/c.wav"), 35, 1}}));
    EXPECT_EQ(Top(), "BurnToDialog(1)");
}

TEST_F(BurnPages, AFolderOfFoldersHasNoFilesToBurn)
{
    fs::create_directories(HostPath("nest/inner"));
    Wav("nest/inner/a.wav");
    Open(new BurnExploreDirDialog(Explorer("", "nest"), 0));
    Tap(kEnter);
    auto *brief = dynamic_cast<MessageTimeoutDialog *>(manager->CurDialog());
    ASSERT_NE(brief, nullptr);
    EXPECT_EQ(Line(0) + "/" + Line(1), " NO FILES FOUND/USE THE '+' KEY");
    Tick(21);  // a second, then it closes by itself
    EXPECT_EQ(Top(), "BurnExploreDirDialog(explorer, 0)");
    Tap(kPlus);  // into the folder that has the file
    Tap(kEnter);
    EXPECT_EQ(Top(), "BurnChoiceDialog(1)");
}

}  // namespace
}  // namespace dialogtest
