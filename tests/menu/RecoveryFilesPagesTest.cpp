// Saving the record-recovery files: the "SAVE TO:" chooser that lists the
// recovery folder into the copy list for the zip job, and the folder
// chooser that queues the zip, run here with the background task manager's
// real zip job on a host folder of the boot volume. unzip -tq and zipinfo
// -1 judge the archives; cmp judges the archive a failed zip must keep.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "TapePageFixture.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/DoFilesDialog.h"
#include "dialog/SaveCFTDialogs.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "platform/Folders.h"
#include "settings/MorvaGlobals.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/WaitUntil.h"
#include "volume/CFileManagementData.h"

namespace dialogtest {
namespace {

using namespace panelkey;
namespace fs = std::filesystem;

constexpr const char *kTop = "/boot/home/!MORVA!/walk";

class RecoveryFilesPages : public TapePage {
protected:
    void SetUp() override
    {
        TapePage::SetUp();
        fs::create_directories(HostPath(""));
        fs::create_directories(Host(MORVA_cftFolder));
        grafix = Grafix::Create(0);
        ASSERT_NE(grafix, nullptr);
        tasks = std::make_unique<BackgroundTaskManager>();
    }
    void TearDown() override
    {
        CloseAll();
        (void)theFileSystem->DelEntry(&theFileSystem->FileCopyList(), "", 1);
        tasks.reset();
        Grafix::Quit();
        TapePage::TearDown();
    }
    static std::string HostPath(const std::string &relative)
    {
        return platform::MapPath(std::string(kTop) + (relative.empty() ? "" : "/" + relative));
    }
    // A file of the recovery folder, as record recovery leaves them: a
    // folder per disk with the audio folder's copy (".DIR") and the FAT.
    static void Recovery(const std::string &relative, const std::string &bytes)
    {
        const std::string path = Host(std::string(MORVA_cftFolder) + "/" + relative);
        fs::create_directories(fs::path(path).parent_path());
        morva::test::WriteFile(path, bytes);
    }
    void Plant()
    {
        std::string noise;
        for (int i = 0; i < 40000; ++i)
            noise.push_back(char((i * 7919 + (i >> 3)) & 0xFF));
        Recovery("AudioDiskSerNum_00/Directories/AUDIO-20261218.DIR", noise);
        Recovery("AudioDiskSerNum_00/Fats/FAT-20261218.BIN", noise.substr(1000));
        Recovery("AudioDiskSerNum_00/Projects/PROJ01.BIN", "project bytes");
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
    MorvaDirExplorer *Explorer(const char *top = kTop)
    {
        MorvaDirExplorer *e = theFileSystem->DirExplorer(SystemID());
        EXPECT_NE(e, nullptr);
        e->InitClear();
        EXPECT_EQ(e->InitExplorer(top, top, theFileSystem->Volume(SystemID()), 1), err::NoError);
        return e;
    }
    // The copy list filled as the "SAVE TO:" chooser does on opening; the
    // chooser closed again.
    void Fill()
    {
        Open(new SaveCFTRecoveryFilesDialog(0));
        CloseAll();
    }
    // The folder chooser over a page that stays.
    SaveCFTExploreDirDialog *Chooser(const char *top = kTop)
    {
        Open(root = new Dialog(0, 0, 0));
        auto *page = new SaveCFTExploreDirDialog(Explorer(top), 0);
        Open(page);
        return page;
    }
    std::vector<std::pair<std::string, int>> CopyList() const
    {
        std::vector<std::pair<std::string, int>> entries;
        CFileManagementList &list = theFileSystem->FileCopyList();
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        for (CDListIterator<CFileManagementData> it(list); it.node(); ++it)
            entries.emplace_back(it.node()->SrcPath(), it.node()->Operation());
        return entries;
    }
    // The first line of the count question for what the copy list holds.
    std::string Proceed() const
    {
        const int count = theFileSystem->GetEntryCount(&theFileSystem->FileCopyList(), 37);
        char text[32];
        std::snprintf(text, sizeof text, "%5d FLS/", count);
        EXPECT_GT(count, 0);
        return text;
    }
    // The zip job the page queued, run here as the job loop would.
    void RunZip()
    {
        ASSERT_EQ(tasks->Queue()->MessageCount(), 1);
        tasks->ResetQueue();
        tasks->HandleEvent(BackgroundTaskManager::kZip, 0);
    }
    static std::string Peer(const std::string &command, int *status) { return morva::test::Shell(command, status); }
    static std::set<std::string> ZipNames(const std::string &zip)
    {
        int status = -1;
        std::istringstream lines(Peer("zipinfo -1 '" + zip + "'", &status));
        EXPECT_EQ(status, 0);
        std::set<std::string> names;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.back() != '/')
                names.insert(line);
        return names;
    }

    Grafix *grafix = nullptr;
    std::unique_ptr<BackgroundTaskManager> tasks;
    Dialog *root = nullptr;
};

TEST_F(RecoveryFilesPages, TheChooserListsTheRecoveryFolderForTheZipAndIgnoresTheCancelKeys)
{
    Plant();
    Recovery("NOTES.TXT", "a loose file");
    auto *page = new SaveCFTRecoveryFilesDialog(0);
    Open(page);
    EXPECT_EQ(Line(0), "SAVE TO:");
    const auto entries = CopyList();
    ASSERT_EQ(entries.size(), 2u);
    std::set<std::string> names;
    for (const auto &[path, op] : entries) {
        names.insert(fs::path(path).filename().string());
        EXPECT_EQ(op, 37) << path;
    }
    EXPECT_EQ(names, (std::set<std::string>{"AudioDiskSerNum_00", "NOTES.TXT"}));
    // The system volume's own list carries no mark.
    CFileManagementList *system = theFileSystem->FileList(SystemID());
    EXPECT_EQ(theFileSystem->GetEntryCount(system, 37), 0);
    for (unsigned key : {kCancel, kMenuPrev, kMenuEscFP})
        Tap(key);
    EXPECT_EQ(manager->CurDialog(), page) << Top();
}

TEST_F(RecoveryFilesPages, AnEmptyRecoveryFolderIsReported)
{
    Fill();
    Chooser();
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "   CAN'T FIND   / RECOVERY FILES ");
    EXPECT_EQ(log.Count("CFT Error:  recovery folder CFT_MORVA is empty"), 1) << log.Text();
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    EXPECT_EQ(tasks->Queue()->MessageCount(), 0);
}

// Into the root: the archive holds exactly the recovery folder's files;
// a second save asks before replacing it, NO keeps the page, YES replaces
// it; a replacing zip that fails keeps the old archive.
TEST_F(RecoveryFilesPages, TheArchiveAtTheRootItsOverwriteAndAFailedReplacement)
{
    Plant();
    Fill();
    Chooser();
    EXPECT_EQ(Line(1), "<root directory>");
    Ask(kEnter, {{Proceed().c_str(), {kEnter}}});
    ASSERT_NO_FATAL_FAILURE(RunZip());
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kFinished);
    EXPECT_EQ(tasks->Error(), 0);
    Tick();
    EXPECT_EQ(MessageOnTop(), "CONTACT SUPPORT/FOR INSTRUCTIONS");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    CloseAll();
    const std::string zip = HostPath("CFT_MORVA.ZIP");
    int status = -1;
    const std::string said = Peer("unzip -tq '" + zip + "'", &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(ZipNames(zip), (std::set<std::string>{"AudioDiskSerNum_00/Directories/AUDIO-20261218.DIR",
                                                    "AudioDiskSerNum_00/Fats/FAT-20261218.BIN",
                                                    "AudioDiskSerNum_00/Projects/PROJ01.BIN"}));

    // Again, with one more file: NO keeps the page and queues nothing.
    Recovery("AudioDiskSerNum_00/Projects/PROJ02.BIN", "second project");
    Fill();
    auto *page = Chooser();
    Ask(kEnter, {{Proceed().c_str(), {kEnter}}, {"OVERWRITE FILE?", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), page) << Top();
    EXPECT_EQ(tasks->Queue()->MessageCount(), 0);
    // YES: the new archive replaces the old.
    Ask(kEnter, {{Proceed().c_str(), {kEnter}}, {"OVERWRITE FILE?", {kRight, kEnter}}});
    ASSERT_NO_FATAL_FAILURE(RunZip());
    Tick();
    EXPECT_EQ(MessageOnTop(), "CONTACT SUPPORT/FOR INSTRUCTIONS");
    CloseAll();
    EXPECT_EQ(ZipNames(zip).count("AudioDiskSerNum_00/Projects/PROJ02.BIN"), 1u);
    const std::string before = morva::test::ReadFile(zip);

    // Once more, zip failing after the question: the archive stays whole.
    Recovery("AudioDiskSerNum_00/Projects/PROJ03.BIN", "third project");
    Fill();
    Chooser();
    Ask(kEnter, {{Proceed().c_str(), {kEnter}}, {"OVERWRITE FILE?", {kRight, kEnter}}});
    EXPECT_TRUE(fs::exists(zip)) << "the old archive is kept until the new one is whole";
    std::ofstream(platform::UnitConfigPath(), std::ios::app) << "zip_program = false\n";
    ASSERT_NO_FATAL_FAILURE(RunZip());
    EXPECT_NE(tasks->Error(), 0);
    EXPECT_TRUE(morva::test::ReadFile(zip) == before) << "the old archive changed";
    status = -1;
    (void)Peer("cmp -s '" + zip + "' /dev/null", &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(ZipNames(zip).count("AudioDiskSerNum_00/Projects/PROJ03.BIN"), 0u);
}

TEST_F(RecoveryFilesPages, RefusalsOfTheFolderChooser)
{
    Plant();
    Fill();
    // A mounted audio disk: refused, the page stays.
    auto *page = Chooser();
    engine->mountedAudioVolume = SystemID();
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), " CAN'T WRITE TO / A MOUNTED DISK ");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), page);
    engine->mountedAudioVolume = -1;

    // A burn running (on the job bar; no page follows it): try later.
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kBurnImage);
    tasks->Status(BackgroundTaskManager::kIdle);
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), " TASK RUNNING!  /   TRY LATER    ");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    CloseAll();

    // A copy running: cancelled on YES, then the save goes on.
    Chooser();
    tasks->Operation(BackgroundTaskManager::kCopy);
    // The job stops as soon as it is asked to; the page's wait for it is
    // long enough for that on any machine.
    runningjob::CancelWaitMicros(600'000'000);
    std::atomic<bool> stop{false};
    std::thread job([&] {
        while (!stop.load()) {
            if (tasks->Status() == BackgroundTaskManager::kCancelRequested) {
                tasks->Status(BackgroundTaskManager::kCancelled);
                grafix->BackgroundTaskLCDOnFlag(0);
            }
            std::this_thread::yield();
        }
    });
    Ask(kEnter,
        {{"COPY IN PROGRESS/CANCEL?", {kEnter}}, {" COPY CANCELLED", {kEnter}}, {Proceed().c_str(), {kLeft, kEnter}}});
    stop = true;
    job.join();
    runningjob::CancelWaitMicros(runningjob::kCancelWaitMicros);
    EXPECT_EQ(MessageOnTop(), " SAVE CANCELLED /PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    CloseAll();
    tasks->Status(BackgroundTaskManager::kIdle);
    grafix->BackgroundTaskLCDOnFlag(0);

    // The recovery folder itself as the destination.
    Chooser("/boot/home/!MORVA!/System Files");
    for (int i = 0; i < 20 && Line(1) != "CFT_MORVA/"; ++i)
        Tap(kDown);
    ASSERT_EQ(Line(1), "CFT_MORVA/");
    Ask(kEnter, {{Proceed().c_str(), {kEnter}}});
    EXPECT_EQ(MessageOnTop(), " RECURSIVE COPY /PRESS ANY BUTTON");
    EXPECT_EQ(tasks->Queue()->MessageCount(), 0);
}

// The recovery files staged for a blank disc: when the staging has ended
// the image-and-burn step is queued and followed on the same page.
TEST_F(RecoveryFilesPages, AStagedDiscGoesOnToTheBurnStep)
{
    auto *page = Chooser();
    controller->ArchiveWriteMode(2);
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kCopy);
    tasks->Status(BackgroundTaskManager::kFinished);
    tasks->Error(0);
    const int before = tasks->Queue()->MessageCount();
    Tick();
    EXPECT_EQ(tasks->Queue()->MessageCount(), before + 1);
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kWatched);
    EXPECT_EQ(controller->ArchiveWriteMode(), 0);
    EXPECT_EQ(manager->CurDialog(), page) << Top();
    EXPECT_EQ(MessageOnTop(), "");
}

}  // namespace
}  // namespace dialogtest
