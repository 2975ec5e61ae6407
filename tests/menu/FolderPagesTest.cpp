// The folder chooser on a host folder of the boot volume: its selection
// kinds and keys, the new-folder page, the job it follows, the copy checks
// of its base, and the archive choosers' ENTER. The browser is pointed at
// a folder of the test's own, which stands for the top of the volume.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "BlankDiscUnit.h"
#include "TapePageFixture.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/ArchiveExplorers.h"
#include "dialog/ExploreDirDialog.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "platform/UnitConfig.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "support/Files.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

namespace dialogtest {
namespace {

using namespace panelkey;
namespace fs = std::filesystem;

constexpr const char *kTop = "/boot/home/!MORVA!/walk";

class FolderPages : public TapePage {
protected:
    void SetUp() override
    {
        TapePage::SetUp();
        fs::create_directories(HostPath(""));
    }
    void TearDown() override
    {
        CloseAll();
        tasks.reset();
        if (grafix)
            Grafix::Quit();
        TapePage::TearDown();
    }

    static std::string HostPath(const std::string &relative)
    {
        return platform::MapPath(std::string(kTop) + (relative.empty() ? "" : "/" + relative));
    }
    static void Folder(const std::string &relative) { fs::create_directories(HostPath(relative)); }
    static void File(const std::string &relative, const std::string &bytes = "data")
    {
        fs::create_directories(fs::path(HostPath(relative)).parent_path());
        std::ofstream(HostPath(relative), std::ios::binary) << bytes;
    }
    // A backup set as the backup writer leaves it: "DSET<n>" holding
    // "DSET<nn>.TXT".
    static void DataSet(const std::string &folder, int n)
    {
        char name[32];
        std::snprintf(name, sizeof name, "DSET%d/DSET%02d.TXT", n, n);
        File(folder + (folder.empty() ? "" : "/") + name, "set");
    }

    MorvaDirExplorer *Explorer()
    {
        MorvaDirExplorer *e = theFileSystem->DirExplorer(SystemID());
        EXPECT_NE(e, nullptr);
        e->InitClear();
        EXPECT_EQ(e->InitExplorer(kTop, kTop, theFileSystem->Volume(SystemID()), 1), err::NoError);
        return e;
    }
    template <typename Page>
    Page *OpenPage(Page *page)
    {
        Open(page);
        return page;
    }
    ExploreDirDialog *Plain(bool allowNewFolder, bool allowRoot)
    {
        return OpenPage(new ExploreDirDialog(Explorer(), 0, allowNewFolder, allowRoot));
    }
    // Modal, then the key events its answers left queued.
    void Ask(const std::function<void()> &act, const std::vector<Answer> &answers)
    {
        Modal(act, answers);
        RunQueued();
    }
    // The two lines of any message page on top ("" for another page).
    std::string Shown() const
    {
        auto *page = dynamic_cast<TwoLineText *>(manager->CurDialog());
        return page ? std::string(page->Line(0)) + "/" + page->Line(1) : "";
    }
    // A key whose refusal lies over the page: the message's lines, the
    // message closed again ("" when none showed).
    std::string Refusal(unsigned key)
    {
        Tap(key);
        const std::string shown = MessageOnTop();
        if (!shown.empty())
            Tap(kEnter);
        return shown;
    }
    void Type(const std::string &text)
    {
        for (char c : text) {
            if (c >= '0' && c <= '9')
                Tap(kDigit0 + unsigned(c - '0'));
            else
                Tap(kLetterA + unsigned(std::toupper(static_cast<unsigned char>(c)) - 'A'));
        }
    }
    void Jobs()
    {
        grafix = Grafix::Create(0);
        ASSERT_NE(grafix, nullptr);
        tasks = std::make_unique<BackgroundTaskManager>();
    }

    Grafix *grafix = nullptr;
    std::unique_ptr<BackgroundTaskManager> tasks;
};

// ---- selection kinds and keys ---------------------------------------------------------

TEST_F(FolderPages, ATopWithoutFoldersOpensOnThePseudoEntries)
{
    Plain(true, true);
    EXPECT_EQ(Line(0), "SELECT FOLDER:");
    EXPECT_EQ(Line(1), "<root directory>");
    CloseAll();
    Plain(true, false);
    EXPECT_EQ(Line(1), "<new folder>");
}

TEST_F(FolderPages, UpDownAndTheLevels)
{
    Folder("Alpha");
    Folder("Sets/2024");
    Folder("Sets/2025");
    File("Zulu/take.wav");
    auto *page = Plain(true, true);
    EXPECT_EQ(Line(1), "<root directory>");
    Tap(kDown);
    EXPECT_EQ(Line(1), "Alpha/");
    Tap(kDown);
    EXPECT_EQ(Line(1), "Sets/");
    // Into a folder, the folders after their path; above the first the new
    // folder, and the top of the list.
    // The line starts at the entry; LEFT shows the path before it.
    Tap(kPlus);
    EXPECT_EQ(Line(1), "2024/");
    for (int i = 0; i < 5; ++i)
        Tap(kLeft);
    EXPECT_EQ(Line(1), "Sets/2024/");
    Tap(kDown);
    EXPECT_EQ(Line(1), "Sets/2025/");
    EXPECT_EQ(Refusal(kDown), "END OF DIRECTORY/PRESS ANY BUTTON");
    EXPECT_EQ(Line(1), "2025/");  // redrawn from the entry
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(Line(1), "<new folder>");
    EXPECT_EQ(page->SelectionKind(), ExploreDirDialog::kNewFolder);
    EXPECT_EQ(Refusal(kUp), "TOP OF DIRECTORY/PRESS ANY BUTTON");
    Tap(kDown);
    EXPECT_EQ(Line(1), "2024/");
    // Up a level, and at the top the root; a further UP the new folder.
    Tap(kMinus);
    EXPECT_EQ(Line(1), "Sets/");
    Tap(kUp);
    EXPECT_EQ(Line(1), "Alpha/");
    Tap(kUp);
    EXPECT_EQ(Line(1), "<root directory>");
    Tap(kUp);
    EXPECT_EQ(Line(1), "<new folder>");
    // A folder holding only files offers the new folder inside it.
    Tap(kDown);
    Tap(kDown);
    Tap(kDown);
    Tap(kDown);
    EXPECT_EQ(Line(1), "Zulu/");
    Tap(kPlus);
    EXPECT_EQ(Line(1), "<new folder>");
    Tap(kLeft);
    EXPECT_EQ(Line(1), "/<new folder>");
}

TEST_F(FolderPages, WithoutNewFolderTheEdgesRefuse)
{
    Folder("Alpha/Inner");
    File("Zulu/take.wav");
    Plain(false, true);
    EXPECT_EQ(Line(1), "<root directory>");
    EXPECT_EQ(Refusal(kUp), "TOP OF DIRECTORY/PRESS ANY BUTTON");
    Tap(kDown);
    Tap(kDown);
    EXPECT_EQ(Line(1), "Zulu/");
    EXPECT_EQ(Refusal(kPlus), " NO MORE LEVELS /PRESS ANY BUTTON");
    EXPECT_EQ(Line(1), "Zulu/");
    Tap(kUp);
    Tap(kPlus);
    EXPECT_EQ(Line(1), "Inner/");
    EXPECT_EQ(Refusal(kUp), "TOP OF DIRECTORY/PRESS ANY BUTTON");
    // Without the root, the top refuses to climb.
    CloseAll();
    Plain(false, false);
    EXPECT_EQ(Line(1), "Alpha/");
    EXPECT_EQ(Refusal(kUp), "TOP OF DIRECTORY/PRESS ANY BUTTON");
    EXPECT_EQ(Refusal(kMinus), " NO MORE LEVELS /PRESS ANY BUTTON");
}

TEST_F(FolderPages, TypingSelectsTheNextFolderOfThatLetter)
{
    Folder("Alpha");
    Folder("beta");
    Folder("Bravo");
    Folder("Charlie");
    Plain(false, true);
    EXPECT_EQ(Line(1), "<root directory>");
    Type("B");
    std::set<std::string> seen{Line(1)};
    Type("B");
    seen.insert(Line(1));
    EXPECT_EQ(seen, (std::set<std::string>{"beta/", "Bravo/"}));
    Type("C");
    EXPECT_EQ(Line(1), "Charlie/");
    Type("Q");
    EXPECT_EQ(Line(1), "Charlie/");
}

TEST_F(FolderPages, ALongPathScrollsWithLeftAndRight)
{
    Folder("Sessions 2024/Orchestra");
    Plain(false, false);
    Tap(kPlus);
    // The entry starts the line; LEFT shows the path before it.
    EXPECT_EQ(Line(1), "Orchestra/");
    Tap(kLeft);
    EXPECT_EQ(Line(1), "/Orchestra/");
    Tap(kLeft);
    EXPECT_EQ(Line(1), "4/Orchestra/");
    Tap(kRight);
    Tap(kRight);
    EXPECT_EQ(Line(1), "Orchestra/");
}

// ---- the new folder -------------------------------------------------------------------

TEST_F(FolderPages, ANewFolderIsMadeAndSelected)
{
    Folder("Sets");
    Plain(true, true);
    Tap(kUp);
    EXPECT_EQ(Line(1), "<new folder>");
    // CANCEL in the name page keeps the pseudo-entry.
    Tap(kEnter);
    EXPECT_EQ(Line(0), "NEW FOLDER:");
    Tap(kCancel);
    EXPECT_EQ(Line(1), "<new folder>");
    Tap(kEnter);
    Type("MIX1");
    Tap(kEnter);
    // The letter keys type lower case until SHIFT.
    EXPECT_TRUE(fs::is_directory(HostPath("mix1")));
    EXPECT_EQ(Line(0), "SELECT FOLDER:");
    EXPECT_EQ(Line(1), "mix1/");
    EXPECT_NE(log.Text().find("Created new folder: mix1"), std::string::npos);
    // The same name again: refused, the pseudo-entry kept.
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(Line(1), "<new folder>");
    Tap(kEnter);
    Type("MIX1");
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), " ERROR CREATING /DUPLICATE FOLDER");
    Tap(kEnter);
    EXPECT_EQ(Line(0), "SELECT FOLDER:");
    EXPECT_EQ(Line(1), "<new folder>");
}

TEST_F(FolderPages, TheNameChecksOfTheNewFolderPage)
{
    struct Case {
        const char *typed;
        const char *message;  // "" when the folder is made
        const char *made;
    };
    const Case cases[] = {
        {"    ", "  FOLDER NAME   / CAN'T BE BLANK ", nullptr},
        {"A:B", "  FOLDER NAME   /CANT CONTAIN ':'", nullptr},
        {"Take 2   ", "", "Take 2"},
    };
    MorvaDirExplorer *explorer = Explorer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        char name[32] = {};
        std::snprintf(name, sizeof name, "%s", c.typed);
        int made = -1;
        Open(new Dialog(0, 0, 0));
        Open(new CreateDirDialog(explorer, name, int(sizeof name), MorvaDirExplorer::kFoldersOnly, &made, 0));
        EXPECT_EQ(Line(0), "NEW FOLDER:");
        Tap(kEnter);
        EXPECT_EQ(MessageOnTop(), c.message);
        if (*c.message)
            Tap(kEnter);
        // The message closed the name page with it.
        EXPECT_EQ(DescribeDialog(manager->CurDialog()), "?(0)");
        if (c.made) {
            EXPECT_EQ(made, 1);
            EXPECT_STREQ(name, c.made);
            EXPECT_TRUE(fs::is_directory(HostPath(c.made)));
            EXPECT_FALSE(fs::exists(HostPath(c.typed)));
        } else {
            EXPECT_NE(made, 1);
        }
        CloseAll();
    }
}

// ---- the job the page follows ----------------------------------------------------------

TEST_F(FolderPages, ARunningCopyCountsItsFilesAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    Folder("Sets");
    // The page's chain (a step at level 0, the page at level 1) over a
    // page that stays.
    Dialog *root = new Dialog(0, 0, 0);
    Open(root);
    Open(new Dialog(0, 0, 0));
    Open(new ExploreDirDialog(Explorer(), 1, true, true));
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kCopy);
    tasks->Status(BackgroundTaskManager::kWatched);
    BgFileReporter *files = tasks->Reporter();
    files->TotalFiles(12);
    for (int i = 0; i < 2; ++i) {
        (void)files->Report("take.wav", 0, BgFileReporter::kStarting);
        (void)files->Report("take.wav", 0, BgFileReporter::kFinished);
    }
    Tick();
    EXPECT_EQ(Lcd(1), "+    3 OF 12   +");
    Tick(5);
    EXPECT_EQ(Lcd(1), "+    3 OF 12   +");  // every sixth tick only
    Tick();
    EXPECT_EQ(Lcd(1), "     3 OF 12    ");
    // While it runs, every key is taken; CANCEL asks (answered NO here on
    // a thread, as the manager's task would).
    Tap(kDown);
    EXPECT_EQ(Lcd(1), "     3 OF 12    ");
    Ask([&] { Tap(kCancel); }, {{"COPY IN PROGRESS/CANCEL?", {kLeft, kEnter}}});
    EXPECT_EQ(Line(0), "COPY FILES: ?->?");
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kWatched);

    // It ends with a duplicate name: the message closes the chain.
    tasks->Error(err::DuplicateFilename);
    tasks->Status(BackgroundTaskManager::kFinished);
    Tick();
    EXPECT_EQ(MessageOnTop(), "CANT COPY FILE/ DUPLICATE NAME ");
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kIdle);
    EXPECT_EQ(tasks->Error(), 0);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);

    // A good end: " COPY COMPLETE ", and the chain closes with it.
    Open(new Dialog(0, 0, 0));
    Open(new ExploreDirDialog(Explorer(), 1, true, true));
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Status(BackgroundTaskManager::kFinished);
    Tick();
    EXPECT_EQ(MessageOnTop(), " COPY COMPLETE /PRESS ANY BUTTON");
    EXPECT_EQ(grafix->BackgroundTaskLCDOnFlag(), 0);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << Top();
}

TEST_F(FolderPages, AFormatJobIsNotOfferedTheCancelQuestion)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    Plain(true, true);
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kFormat);
    tasks->Status(BackgroundTaskManager::kWatched);
    Tap(kCancel);
    EXPECT_EQ(MessageOnTop(), "");
    EXPECT_NE(manager->CurDialog(), nullptr);
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kWatched);
    Tick();
    EXPECT_EQ(Lcd(1), "+   WORKING    +");
}

TEST_F(FolderPages, CancellingAJobClosesThePage)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    Plain(true, true);
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kCopy);
    tasks->Status(BackgroundTaskManager::kWatched);
    Ask([&] { Tap(kCancel); }, {{"COPY IN PROGRESS/CANCEL?", {kEnter}}});
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kCancelRequested);
    EXPECT_EQ(MessageOnTop(), " COPY CANCELLED /PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
}

TEST_F(FolderPages, AStagedDiscCopyEndsInTheBurnStep)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    Plain(true, true);
    controller->ArchiveWriteMode(2);
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kCopy);
    tasks->Status(BackgroundTaskManager::kFinished);
    const int before = tasks->Queue()->MessageCount();
    Tick();
    EXPECT_EQ(manager->CurDialog(), nullptr);
    EXPECT_EQ(controller->ArchiveWriteMode(), 0);
    EXPECT_EQ(tasks->Queue()->MessageCount(), before + 1);
}

// A unit with an optical drive holding a blank CD-R.
class BlankDiscPages : public FolderPages {
protected:
    std::string ExtraUnitLines() const override { return morva::test::BlankDiscUnitLines("cd-r"); }
    int ExtraDevices() const override { return 1; }
    void SetUp() override
    {
        // The drive's waits in the file system's start pass at once on a
        // virtual clock driven from this thread.
        RTXClock::DriverThread(RTXTask::ActiveID());
        FolderPages::SetUp();
    }
};

TEST_F(BlankDiscPages, TheBurnKindShowsTheDiscAndRefusesBrowsing)
{
    controller->ArchiveWriteMode(2);
    ASSERT_TRUE(theFileSystem->IsBlankCD_R(FileSystem::kDVDID));
    auto *page = OpenPage(new ExploreDirDialog(theFileSystem->DirExplorer(FileSystem::kDVDID), 0, false, true));
    EXPECT_EQ(page->SelectionKind(), ExploreDirDialog::kBurn);
    EXPECT_EQ(Lcd(0), " PRESS ENTER TO ");
    EXPECT_EQ(Lcd(1), "   BURN CD-R    ");
    for (unsigned key : {kUp, kDown, kPlus, kLetterA})
        EXPECT_EQ(Refusal(key), "UNFORMATTED DISK/PRESS ANY BUTTON") << key;
    EXPECT_EQ(Lcd(1), "   BURN CD-R    ");
    controller->ArchiveWriteMode(0);
}

TEST_F(BlankDiscPages, TheDiscTakenOutClosesItsPage)
{
    MorvaDirExplorer *dvd = theFileSystem->DirExplorer(FileSystem::kDVDID);
    ASSERT_NE(dvd, nullptr);
    Open(new Dialog(0, 0, 0));
    auto *page = new ExploreDirDialog(dvd, 1, false, true);
    Open(page);
    const long saved = DVD_status;
    DVD_status = B_DEV_NO_MEDIA;
    Tick();
    DVD_status = saved;
    EXPECT_NE(manager->CurDialog(), page);
    EXPECT_EQ(Top(), "?(0)");
}

// ---- the copy checks of the base ---------------------------------------------------------

class CopyChecks : public FolderPages {
protected:
    void SetUp() override
    {
        FolderPages::SetUp();
        ASSERT_NO_FATAL_FAILURE(Jobs());
        letter = FileSystem::VolumeToLetter(SystemID());
    }
    void TearDown() override
    {
        (void)theFileSystem->DelEntry(&theFileSystem->FileCopyList(), "", 1);
        (void)theFileSystem->DelEntry(&theFileSystem->FileDeleteList(), "", 1);
        FolderPages::TearDown();
    }
    std::string Drive(const std::string &relative) const
    {
        return std::string(1, letter) + ":" + kTop + "/" + relative;
    }
    void Add(int operation, const std::string &from, const std::string &to, long long size)
    {
        auto *e = new CFileManagementData(Drive(from).c_str(), 0, 0);
        e->DestPath(Drive(to).c_str());
        e->Operation(operation);
        e->Count(1);
        e->Size(size);
        CFileManagementList &list = theFileSystem->FileCopyList();
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        list.addToTail(e);
    }
    // The boot volume reports `bytes` free.
    void BootFree(long long bytes)
    {
        static int rewrites = 0;
        std::ofstream(platform::UnitConfigPath(), std::ios::app)
            << "boot_free_bytes = " << bytes << "\n# " << ++rewrites << "\n";
        ASSERT_EQ(theFileSystem->FreeBytes((std::string(1, letter) + ":").c_str()), bytes);
    }
    // The page's copy step on a thread of its own, its questions answered.
    int Copy(int operation, int files, long long size, const std::vector<Answer> &answers)
    {
        int result = -1;
        Ask([&] { result = page->CopyToWritableDisk(operation, files, size, 1); }, answers);
        return result;
    }
    int Queued() const { return tasks->Queue()->MessageCount(); }

    char letter = '?';
    ExploreDirDialog *page = nullptr;
};

TEST_F(CopyChecks, OverwritingAndTheRoomLeft)
{
    constexpr long long kMB = 1 << 20;
    for (int i = 0; i < 4; ++i)
        File("src/f" + std::to_string(i), std::string(size_t(kMB), char('a' + i)));
    for (int i = 0; i < 3; ++i)
        File("dst/f" + std::to_string(i), std::string(size_t(kMB), 'o'));
    page = Plain(true, true);
    for (int i = 0; i < 4; ++i)
        Add(25, "src/f" + std::to_string(i), "dst/f" + std::to_string(i), kMB);

    // NO at the question: 32, nothing queued, the old files there.
    EXPECT_EQ(Copy(25, 4, 4 * kMB, {{"OVERWRITE FILES?", {kLeft, kEnter}}}), err::UserCancelled);
    EXPECT_EQ(Queued(), 0);
    EXPECT_EQ(theFileSystem->GetEntryCount(&theFileSystem->FileDeleteList(), 28), 3);

    // Three files of 1 MB overwritten in a 4 MB selection need 1 MB: one
    // byte less refuses, exactly 1 MB passes.
    ASSERT_NO_FATAL_FAILURE(BootFree(kMB - 1));
    EXPECT_EQ(Copy(25, 4, 4 * kMB, {{"OVERWRITE FILES?", {kEnter}}, {"NOT ENOUGH SPACE", {kEnter}}}), err::DiskFull);
    EXPECT_EQ(Queued(), 0);
    ASSERT_NO_FATAL_FAILURE(BootFree(kMB));
    EXPECT_EQ(Copy(25, 4, 4 * kMB, {{"OVERWRITE FILES?", {kEnter}}}), err::NoError);
    EXPECT_EQ(Queued(), 1);
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kWatched);
    EXPECT_EQ(Line(0), std::string("COPY FILES: ") + letter + "->" + letter);
    // Nothing was removed before the copy.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(morva::test::ReadFile(HostPath("dst/f" + std::to_string(i))), std::string(size_t(kMB), 'o'));
}

TEST_F(CopyChecks, AFailedCopyKeepsTheFilesItWouldHaveReplaced)
{
    File("src/a", "new bytes of a");
    File("dst/a", "old bytes of a");
    File("dst/b", "old bytes of b");
    page = Plain(true, true);
    Add(25, "src/a", "dst/a", 14);
    Add(25, "src/b", "dst/b", 14);  // its source is gone: the copy of it fails
    EXPECT_EQ(Copy(25, 2, 28, {{"OVERWRITE FILES?", {kEnter}}}), err::NoError);
    tasks->HandleEvent(BackgroundTaskManager::kCopy, 0);
    EXPECT_NE(tasks->Error(), 0);
    EXPECT_EQ(morva::test::ReadFile(HostPath("dst/b")), "old bytes of b");
}

TEST_F(CopyChecks, ZipUnknownSizesNamesAndMissingVolumes)
{
    File("src/a", "bytes");
    File("dst/a", "old");
    page = Plain(true, true);
    ASSERT_NO_FATAL_FAILURE(BootFree(1));
    // A zip never asks about overwriting; a size not known is not checked.
    Add(37, "src/a", "dst/a", -1);
    EXPECT_EQ(Copy(37, 1, -1, {}), err::NoError);
    EXPECT_EQ(Line(0), std::string("ZIP FILES: ") + letter + "->" + letter);
    // A six-letter operation shows no drive letters.
    (void)theFileSystem->DelEntry(&theFileSystem->FileCopyList(), "", 1);
    Add(33, "src/a", "dst/b", -1);
    EXPECT_EQ(Copy(33, 1, -1, {}), err::NoError);
    EXPECT_EQ(Line(0), "EXPORT FILES:");
    EXPECT_EQ(Queued(), 2);
    // A list without a marked entry names no volume.
    (void)theFileSystem->DelEntry(&theFileSystem->FileCopyList(), "", 1);
    Add(0, "src/a", "dst/a", 5);
    EXPECT_EQ(Copy(25, 1, 5, {{"CANT FIND VOLUME", {kEnter}}}), err::NoVolume);
    EXPECT_EQ(Queued(), 2);
}

TEST_F(CopyChecks, StagingForADisc)
{
    constexpr long long kMB = 1 << 20;
    File("src/a", "bytes");
    page = Plain(true, true);
    Add(25, "src/a", "", 400 * kMB);
    // 400 MB need 800 MB on the system volume.
    ASSERT_NO_FATAL_FAILURE(BootFree(800 * kMB - 1));
    int result = -1;
    Ask([&] { result = page->CopyToBurnableDisk(25, 1, 400 * kMB, "DISC1"); }, {{" C:", {kEnter}}});
    EXPECT_EQ(result, err::DiskFull);
    ASSERT_NO_FATAL_FAILURE(BootFree(800 * kMB));
    Ask([&] { result = page->CopyToBurnableDisk(25, 1, 400 * kMB, "DISC1"); }, {});
    EXPECT_EQ(result, err::NoError);
    EXPECT_EQ(controller->ArchiveWriteMode(), 2);
    EXPECT_STREQ(controller->ImageName(), "DISC1");
    EXPECT_TRUE(fs::is_directory(platform::MapPath("/boot/home/!MORVA!/System Files/Temp/Disk Images/DISC1")));
    controller->ArchiveWriteMode(0);

    // The staging folder itself in the list: refused.
    (void)theFileSystem->DelEntry(&theFileSystem->FileCopyList(), "", 1);
    {
        auto *e =
            new CFileManagementData((std::string(1, letter) + ":/boot/home/!MORVA!/System Files/Temp").c_str(), 1, 0);
        e->Operation(25);
        CFileManagementList &list = theFileSystem->FileCopyList();
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        list.addToTail(e);
    }
    Ask([&] { result = page->CopyToBurnableDisk(25, 1, 10, "DISC2"); }, {{" RECURSIVE COPY/", {kEnter}}});
    EXPECT_EQ(result, err::DuplicateFilename);
}

TEST(FileCounts, CountString)
{
    char text[16];
    EXPECT_EQ(FileManagementDialog::CountString(text, -1), 9);
    EXPECT_STREQ(text, "    ? FLS");
    (void)FileManagementDialog::CountString(text, 7);
    EXPECT_STREQ(text, "    7 FLS");
}

// ---- backups and the archive choosers ------------------------------------------------------

TEST_F(FolderPages, BackingOutOfBackups)
{
    DataSet("Sets", 1);
    Folder("Plain/Inner");
    Folder("Holder/Backup/MORVA System Files");
    File("Holder/Backup/MORVA System Files/DSET.TXT", "set");
    auto *page = Plain(false, true);
    MorvaDirExplorer *e = page->Explorer();
    char *name = nullptr;
    // A data-set folder selected: one level up, that place kept.
    ASSERT_EQ(e->SelectDirectory("Sets", MorvaDirExplorer::kFoldersOnly), err::NoError);
    ASSERT_EQ(e->OpenCurrentDirectory(), err::NoError);
    ASSERT_EQ(e->SelectFirstFile(MorvaDirExplorer::kFoldersOnly), err::NoError);
    ASSERT_TRUE(page->BackOutOfBackups(1));
    (void)e->GetSelectionName(name);
    EXPECT_STREQ(name, "Sets");
    // A folder holding a single backup folder, with 2.
    ASSERT_EQ(e->SelectDirectory("Holder", MorvaDirExplorer::kFoldersOnly), err::NoError);
    EXPECT_TRUE(page->BackOutOfBackups(2));
    // Any other folder: the browser stays.
    (void)e->OpenRootDirectory();
    ASSERT_EQ(e->SelectDirectory("Plain", MorvaDirExplorer::kFoldersOnly), err::NoError);
    ASSERT_EQ(e->OpenCurrentDirectory(), err::NoError);
    ASSERT_EQ(e->SelectFirstFile(MorvaDirExplorer::kFoldersOnly), err::NoError);
    EXPECT_FALSE(page->BackOutOfBackups(1));
    (void)e->GetSelectionName(name);
    EXPECT_STREQ(name, "Inner");
}

TEST_F(FolderPages, TheRestoreChooserTakesTheFolderHoldingTheSet)
{
    DataSet("Sets", 1);
    Open(new RestoreExploreDirDialog(Explorer(), 0));
    Tap(kDown);
    Tap(kPlus);
    Tap(kEnter);
    EXPECT_EQ(Top(), "RestoreChoiceDialog(1)");
    EXPECT_EQ(Line(0), "RESTORE PROJ:");
    char *name = nullptr;
    (void)theFileSystem->DirExplorer(SystemID())->GetSelectionName(name);
    EXPECT_STREQ(name, "Sets");
}

TEST_F(FolderPages, TheBackupChooserRefusesAFolderInsideABackup)
{
    Folder("Sets/DSET1/Inner");
    File("Sets/DSET1/DSET01.TXT", "set");
    auto *page = OpenPage(new BackupExploreDirDialog(Explorer(), 0));
    Tap(kDown);
    Tap(kPlus);
    Tap(kPlus);
    EXPECT_EQ(Line(1), "Inner/");
    Tap(kEnter);
    EXPECT_EQ(Shown(), "  CAN'T BACKUP  /WITHIN A BACKUP ");
    Tick(25);
    EXPECT_EQ(manager->CurDialog(), page);
    EXPECT_EQ(Line(1), "Sets/");
    // A plain folder goes on with the job.
    Tap(kEnter);
    EXPECT_EQ(Top(), "BackupChoiceDialog(1)");
    EXPECT_EQ(Line(0), "BACKUP PROJ:");
}

TEST_F(FolderPages, TheImportChooserWantsFiles)
{
    Folder("Only/Sub");
    File("Takes/a.wav");
    Open(new ImportExploreDirDialog(Explorer(), 0));
    EXPECT_EQ(Line(1), "<root directory>");
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), " NO FILES FOUND/PRESS ANY BUTTON");
    Tap(kEnter);
    Tap(kDown);
    EXPECT_EQ(Line(1), "Only/");
    Tap(kEnter);
    EXPECT_EQ(Shown(), " NO FILES FOUND/USE THE '+' KEY");
    Tick(25);
    EXPECT_EQ(Line(1), "Only/");
    Tap(kDown);
    for (int destination : {0, 1, 2}) {
        controller->Prefs()->ImportDestination(destination);
        Tap(kEnter);
        EXPECT_EQ(Top(), destination == 2 ? "ImportToDialog(1)" : "ImportChoiceDialog(1)");
        manager->PopDialogs(1);
    }
}

TEST_F(FolderPages, TheDebugSaveRefusesAMountedAudioDisk)
{
    Folder("Logs");
    Open(new SaveDebugExploreDirDialog(Explorer(), 0));
    engine->mountedAudioVolume = SystemID();
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), " CAN'T WRITE TO / A MOUNTED DISK ");
    Tap(kEnter);
    engine->mountedAudioVolume = -1;
    Tap(kEnter);
    EXPECT_EQ(Top().rfind("SaveDebugDescDialog(", 0), 0u) << Top();
}

}  // namespace
}  // namespace dialogtest
