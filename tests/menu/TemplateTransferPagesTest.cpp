// The template stores' pages on a unit whose system volume is the boot
// volume (its "System Files" a host folder the tests fill; another folder
// of the boot volume stands for the other disk): deleting, exporting and
// importing project templates, and choosing and importing file-name
// templates. The keys go through the dialog manager; the jobs the pages
// queue run through the real background task manager's handler on the
// test's thread; the host folders judge what they did.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NativeDiskFixture.h"
#include "TapePageFixture.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/DoFilesDialog.h"
#include "dialog/TemplateExplorers.h"
#include "dialog/TemplateTransferDialogs.h"
#include "dialog/ValueField.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "menu/MenuLeafSteps.h"
#include "model/Prefs.h"
#include "platform/Folders.h"
#include "remote/LED.h"
#include "rtx/ErrorCodes.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "support/Process.h"
#include "support/WaitUntil.h"
#include "volume/CFileManagementData.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace dialogtest {
namespace {

using namespace panelkey;
namespace fs = std::filesystem;
using morva::test::Shell;

constexpr const char *kSource = "/boot/home/!MORVA!/xfer";

class TemplateTransfer : public TapePage {
protected:
    void SetUp() override
    {
        TapePage::SetUp();
        grafix = Grafix::Create(0);
        ASSERT_NE(grafix, nullptr);
        tasks = std::make_unique<BackgroundTaskManager>();
        runningjob::CancelWaitMicros(2'000'000);
        fs::create_directories(Host("Project Templates"));
        fs::create_directories(Host("File Name Templates"));
    }
    void TearDown() override
    {
        runningjob::CancelWaitMicros(runningjob::kCancelWaitMicros);
        theDisplay->Led()->ButtonLight(kShift, 0);
        DVD_status = 0;
        CloseAll();
        tasks.reset();
        Grafix::Quit();
        TapePage::TearDown();
    }

    // A project template as the backup leaves it: a folder holding a data
    // set, with a settings file of its own bytes.
    static void ProjectTemplate(const std::string &folder, const std::string &bytes)
    {
        fs::create_directories(folder + "/DSET1");
        std::ofstream(folder + "/DSET1/DSET01.TXT") << "set of " << bytes;
        std::ofstream(folder + "/DSET1/SETTINGS.DAT", std::ios::binary) << bytes;
    }
    static std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string Source(const std::string &relative = "")
    {
        return platform::MapPath(std::string(kSource) + (relative.empty() ? "" : "/" + relative));
    }
    // The system volume's browser standing in `folder` (a recorder path).
    MorvaDirExplorer *SystemBrowser(const char *folder)
    {
        MorvaDirExplorer *e = theFileSystem->DirExplorer(SystemID());
        e->InitClear();
        EXPECT_EQ(e->InitExplorer(folder, folder, theFileSystem->Volume(SystemID()), 1), err::NoError);
        return e;
    }
    // The job the pages queued, run as the manager's task would.
    void RunJob(int type)
    {
        grafix->BackgroundTaskLCDOnFlag(1);
        tasks->HandleEvent(unsigned(type), 0);
    }
    void Shift(bool on) { theDisplay->Led()->ButtonLight(kShift, on ? 1 : 0); }
    std::vector<std::string> CopyList() const
    {
        std::vector<std::string> rows;
        CFileManagementList &list = theFileSystem->FileCopyList();
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        for (CDListIterator<CFileManagementData> it(list); it.node(); ++it)
            rows.push_back(fs::path(it.node()->SrcPath()).filename().string() + ":" +
                           std::to_string(it.node()->Operation()));
        return rows;
    }
    // The copy list's entries the import job takes (the rest of the
    // folder's list rides along unmarked).
    std::vector<std::string> Imported() const
    {
        std::vector<std::string> names;
        for (const std::string &row : CopyList())
            if (row.size() > 3 && row.compare(row.size() - 3, 3, ":34") == 0)
                names.push_back(row.substr(0, row.size() - 3));
        return names;
    }
    int Operation(const std::string &name) const
    {
        CFileManagementList *list = theFileSystem->FileList(SystemID());
        std::lock_guard<std::recursive_mutex> hold(list->Lock());
        for (CDListIterator<CFileManagementData> it(*list); it.node(); ++it)
            if (fs::path(it.node()->SrcPath()).filename() == name)
                return it.node()->Operation();
        return -1;
    }
    // The choice page's import source: `folder` of the system volume
    // chosen through the import folder chooser, which opens the choice.
    void ChooseSource(const std::string &folder, bool fileNames)
    {
        controller->Prefs()->ArchiveDevice(SystemID());
        MorvaDirExplorer *e = SystemBrowser("/boot/home/!MORVA!");
        Open(new Dialog(0, 0, 0));
        if (fileNames)
            Open(new ImportFileNameTemplatesExploreDirDialog(e, 1));
        else
            Open(new ImportProjectTemplatesExploreDirDialog(e, 1));
        // DOWN through the folders, as on the panel, until the page stands
        // on the one wanted (the page keeps which row it stands on).
        for (int i = 0; i < 8 && Line(1).find(folder + "/") == std::string::npos; ++i)
            Tap(kDown);
        ASSERT_NE(Line(1).find(folder + "/"), std::string::npos) << Line(1);
        Tap(kEnter);
    }

    // Modal, then the key events its answers left queued.
    void Ask(const std::function<void()> &act, const std::vector<Answer> &answers, bool handClock = true)
    {
        Modal(act, answers, handClock);
        RunQueued();
    }
    // `key` pressed and the questions it opens answered. As on the panel,
    // the key is let go while the question shows: its release waits in the
    // queue the question reads, and the question takes no key before it.
    // With `handClock` false the page's waits last in real time (see
    // Modal).
    void Ask(unsigned key, const std::vector<Answer> &answers, bool handClock = true)
    {
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
        Ask([&] { Press(key); }, answers, handClock);
    }

    // ENTER on a message that closes the chain: the chain goes, and the
    // test's stand-in root with it. The key is let go over a stand-in
    // again, so the manager does not keep it held (a held key's next press
    // counts as a repeat and is lost).
    void CloseChain()
    {
        Press(kEnter);
        EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
        if (!manager->CurDialog())
            Open(new Dialog(0, 0, 0));
        Release(kEnter);
        CloseAll();
    }

    Grafix *grafix = nullptr;
    std::unique_ptr<BackgroundTaskManager> tasks;
};

// ---- export -------------------------------------------------------------------------------

TEST_F(TemplateTransfer, ExportingAllTemplatesToAnotherFolder)
{
    ProjectTemplate(Host("Project Templates/BALLAD"), "ballad settings");
    ProjectTemplate(Host("Project Templates/ROCK"), std::string(3000, 'r'));
    Open(new Dialog(0, 0, 0));
    Open(leafstep::ExportTemplates(1));
    EXPECT_EQ(Line(0), "EXPORT TEMPLATE:");
    EXPECT_EQ(Line(1), "ALL TEMPLATES");

    // An entry another page had marked is taken all the same.
    {
        CFileManagementList *list = theFileSystem->FileList(SystemID());
        std::lock_guard<std::recursive_mutex> hold(list->Lock());
        for (CDListIterator<CFileManagementData> it(*list); it.node(); ++it)
            if (fs::path(it.node()->SrcPath()).filename() == "ROCK")
                it.node()->Operation(28);
    }
    EXPECT_EQ(Operation("ROCK"), 28);
    Tap(kEnter);
    EXPECT_EQ(Line(0), "EXPORT TO:");
    EXPECT_EQ(Operation("BALLAD"), 29);
    EXPECT_EQ(Operation("ROCK"), 29);
    EXPECT_EQ(CopyList(), (std::vector<std::string>{"BALLAD:33", "ROCK:33"}));
    // MENU/PREV goes back to the choice, from ALL TEMPLATES ...
    Tap(kMenuPrev);
    EXPECT_EQ(Line(0), "EXPORT TEMPLATE:");
    // ... and from the marking page.
    Tap(kDown);
    EXPECT_EQ(Line(1), "SELECT TEMPLATES");
    Tap(kEnter);
    EXPECT_EQ(Line(0).substr(0, 10), "TEMPLATE: ");
    Tap(kEnter);  // nothing marked: the entry under the cursor
    EXPECT_EQ(Line(0), "EXPORT TO:");
    Tap(kMenuPrev);
    EXPECT_EQ(Line(0), "EXPORT TEMPLATE:");
    EXPECT_EQ(Top(), "ExportTemplatesDialog(list, explorer, 2, 1)");
}

// ---- delete -------------------------------------------------------------------------------

TEST_F(TemplateTransfer, DeletingAMarkedTemplateAndMarkingAll)
{
    ProjectTemplate(Host("Project Templates/BALLAD"), "b");
    ProjectTemplate(Host("Project Templates/ROCK"), "r");
    Open(new Dialog(0, 0, 0));
    Open(leafstep::DeleteTemplates(1));
    EXPECT_EQ(Line(0).substr(0, 10), "DELETE:   ");
    EXPECT_EQ(Line(1), "BALLAD");
    Tap(kDown);
    EXPECT_EQ(Line(1), "ROCK");
    Tap(kDown);  // the last: no edge message
    EXPECT_EQ(MessageOnTop(), "");
    Tap(kPlus);
    EXPECT_EQ(Lcd(0).substr(15), "+");
    Tap(kMinus);
    EXPECT_EQ(Lcd(0).substr(15), " ");

    // SHIFT with "+": every template, after the question.
    Shift(true);
    // The count is of the files: each template's folder, its data set's
    // folder and its two files.
    Ask(kPlus, {{"ALL TEMPLATES:/PROCEED?", {kEnter}}, {"8 FLS SELECTED/PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(Operation("BALLAD"), 28);
    EXPECT_EQ(Operation("ROCK"), 28);
    // SHIFT again (its latch dropped with the release of "+"): "-" takes
    // every mark.
    Shift(true);
    Tap(kMinus);
    Shift(false);
    EXPECT_EQ(Operation("BALLAD"), 0);
    EXPECT_EQ(Operation("ROCK"), 0);

    // One marked, asked twice (NO first both times), then deleted.
    Tap(kPlus);
    Ask(kEnter, {{"    1 FLS/", {kRight, kEnter}}, {"CANNOT BE UNDONE/PROCEED?", {kRight, kEnter}}});
    RunJob(BackgroundTaskManager::kDelete);
    Tick();
    EXPECT_EQ(MessageOnTop(), "DELETE COMPLETE/PRESS ANY BUTTON");
    EXPECT_TRUE(fs::exists(Host("Project Templates/BALLAD")));
    EXPECT_FALSE(fs::exists(Host("Project Templates/ROCK")));
}

// ---- import -------------------------------------------------------------------------------

// The template check of an entry leaves the browser off its volume's list:
// the later entries are still taken by their own paths.
TEST_F(TemplateTransfer, ImportingAllTemplatesSkipsWhatIsNoTemplate)
{
    fs::create_directories(Source("AAA NOTES"));  // the first folder, and no template
    ProjectTemplate(Source("BALLAD"), "ballad settings");
    ProjectTemplate(Source("ROCK"), "rock settings");
    ChooseSource("xfer", false);
    ASSERT_EQ(Top(), "ImportProjectTemplateChoiceDialog(2)") << log.Text();
    EXPECT_EQ(Line(0), "IMPORT TEMPLATE:");
    EXPECT_EQ(Line(1), "ALL TEMPLATES");
    // Two templates of four entries each (folder, data set folder, two files).
    Ask(kEnter, {{"    8 FLS/", {kEnter}}});
    EXPECT_NE(log.Text().find("AAA NOTES is not a project template"), std::string::npos) << log.Text();
    EXPECT_EQ(CopyList(), (std::vector<std::string>{"BALLAD:34", "ROCK:34"}));
    RunJob(BackgroundTaskManager::kImportCopy);
    // The job's progress, then its end.
    tasks->Status(BackgroundTaskManager::kWatched);
    grafix->BackgroundTaskLCDOnFlag(1);
    Tick();
    EXPECT_EQ(Lcd(1), "+   WORKING    +");
    tasks->Status(BackgroundTaskManager::kFinished);
    Tick();
    EXPECT_EQ(MessageOnTop(), "IMPORT COMPLETE/PRESS ANY BUTTON");
    EXPECT_EQ(Read(Host("Project Templates/BALLAD/DSET1/SETTINGS.DAT")), "ballad settings");
    EXPECT_EQ(Read(Host("Project Templates/ROCK/DSET1/SETTINGS.DAT")), "rock settings");
    EXPECT_FALSE(fs::exists(Host("Project Templates/AAA NOTES")));
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
}

// While the import job runs (held by the test before each template), the
// choice page's line 1 counts its files, "%c%5d OF %-5d%c", the marks at
// both ends blinking every sixth tick; once every file is through and the
// job still works, "%c   WORKING    %c".
TEST_F(TemplateTransfer, TheImportsProgressLineWhileTheJobRuns)
{
    ProjectTemplate(Source("BALLAD"), "ballad settings");
    ProjectTemplate(Source("ROCK"), "rock settings");
    ChooseSource("xfer", false);
    ASSERT_EQ(Top(), "ImportProjectTemplateChoiceDialog(2)") << log.Text();
    Ask(kEnter, {{"    8 FLS/", {kEnter}}});
    ASSERT_EQ(tasks->Status(), BackgroundTaskManager::kWatched);

    std::mutex lock;
    std::condition_variable moved;
    int at = -1, allowed = -1;
    BackgroundTaskManager::BeforeEntry([&](int index) {
        std::unique_lock<std::mutex> hold(lock);
        at = index;
        moved.notify_all();
        moved.wait(hold, [&] { return allowed >= index; });
    });
    auto heldAt = [&](int index) {
        std::unique_lock<std::mutex> hold(lock);
        return moved.wait_for(hold, std::chrono::seconds(10), [&] { return at == index; });
    };
    auto letGo = [&](int index) {
        std::lock_guard<std::mutex> hold(lock);
        allowed = index;
        moved.notify_all();
    };
    // The job's thread keeps the clock while it runs, as the page's
    // questions do (its end waits on it).
    const bool driving = RTXClock::IsDriver();
    const int self = RTXTask::ActiveID();
    std::thread job([&] {
        if (driving)
            RTXClock::DriverThread(RTXTask::ActiveID());
        RunJob(BackgroundTaskManager::kImportCopy);
        if (driving)
            RTXClock::DriverThread(self);
    });

    // Before the first template: the first of eight files.
    ASSERT_TRUE(heldAt(0));
    Tick();
    EXPECT_EQ(Lcd(1), "+    1 OF 8    +");
    Tick(5);
    EXPECT_EQ(Lcd(1), "+    1 OF 8    +");
    Tick();
    EXPECT_EQ(Lcd(1), "     1 OF 8     ");
    // Before the second: the first template's four files are through.
    letGo(0);
    ASSERT_TRUE(heldAt(1));
    Tick(6);
    EXPECT_EQ(Lcd(1), "+    5 OF 8    +");
    letGo(1);
    job.join();
    BackgroundTaskManager::BeforeEntry(nullptr);

    // Every file through with the job still at work: no count left to show.
    tasks->Status(BackgroundTaskManager::kWatched);
    grafix->BackgroundTaskLCDOnFlag(1);
    Tick(6);
    EXPECT_EQ(Lcd(1), "    WORKING     ");
    Tick(6);
    EXPECT_EQ(Lcd(1), "+   WORKING    +");
    tasks->Status(BackgroundTaskManager::kFinished);
    Tick();
    EXPECT_EQ(MessageOnTop(), "IMPORT COMPLETE/PRESS ANY BUTTON");
    EXPECT_EQ(Read(Host("Project Templates/ROCK/DSET1/SETTINGS.DAT")), "rock settings");
}

// The import's marking page: "+" refuses what is no template and marks a
// template.
TEST_F(TemplateTransfer, MarkingTemplatesForImport)
{
    fs::create_directories(Source("AAA NOTES"));
    ProjectTemplate(Source("BALLAD"), "ballad settings");
    ProjectTemplate(Source("ROCK"), "rock settings");
    ChooseSource("xfer", false);
    ASSERT_EQ(Top(), "ImportProjectTemplateChoiceDialog(2)") << log.Text();
    Tap(kDown);
    EXPECT_EQ(Line(1), "SELECT TEMPLATES");
    Tap(kEnter);
    EXPECT_EQ(Line(0).substr(0, 10), "TEMPLATE: ");
    EXPECT_NE(Line(1).find("AAA NOTES"), std::string::npos) << Line(1);
    Ask(kPlus, {{" NOT A TEMPLATE/PRESS ANY BUTTON", {kEnter}}});
    EXPECT_NE(log.Text().find("AAA NOTES is not a project template"), std::string::npos);
    Tap(kDown);
    EXPECT_NE(Line(1).find("BALLAD"), std::string::npos) << Line(1);
    Tap(kPlus);
    EXPECT_EQ(Lcd(0).substr(15), "+");
    EXPECT_EQ(Operation("BALLAD"), 29);
    EXPECT_NE(Operation("AAA NOTES"), 29);
}

// SHIFT with "+" on the import's marking page: every template of the
// folder, wherever the cursor stands, and what is no template skipped;
// ENTER then imports them all.
TEST_F(TemplateTransfer, MarkingAllTemplatesForImport)
{
    const struct {
        const char *what;
        bool notes;         // a folder that is no template, first of the folder
        unsigned downs;     // DOWN presses before SHIFT "+"
        const char *lines;  // the count message
    } rows[] = {
        {"two templates, from the first", false, 0, "8 FLS SELECTED/PRESS ANY BUTTON"},
        {"two templates, from the last", false, 1, "8 FLS SELECTED/PRESS ANY BUTTON"},
        {"and a folder that is none", true, 0, "8 FLS SELECTED/1 FLS SKIPPED"},
        {"and a folder that is none, from a template", true, 1, "8 FLS SELECTED/1 FLS SKIPPED"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(Source());
        fs::remove_all(Host("Project Templates"));
        fs::create_directories(Host("Project Templates"));
        if (r.notes)
            fs::create_directories(Source("AAA NOTES"));
        ProjectTemplate(Source("BALLAD"), "ballad settings");
        ProjectTemplate(Source("ROCK"), "rock settings");
        ChooseSource("xfer", false);
        ASSERT_EQ(Top(), "ImportProjectTemplateChoiceDialog(2)") << log.Text();
        Tap(kDown);
        Tap(kEnter);  // SELECT TEMPLATES
        ASSERT_EQ(Line(0).substr(0, 10), "TEMPLATE: ");
        for (unsigned i = 0; i < r.downs; ++i)
            Tap(kDown);
        Shift(true);
        Ask(kPlus, {{"ALL TEMPLATES:/PROCEED?", {kEnter}}, {r.lines, {kEnter}}});
        Shift(false);
        EXPECT_EQ(Operation("BALLAD"), 29);
        EXPECT_EQ(Operation("ROCK"), 29);
        if (r.notes) {
            EXPECT_NE(Operation("AAA NOTES"), 29);
        }
        Ask(kEnter, {{"    8 FLS/", {kEnter}}});
        EXPECT_EQ(Imported(), (std::vector<std::string>{"BALLAD", "ROCK"}));
        RunJob(BackgroundTaskManager::kImportCopy);
        Tick();
        EXPECT_EQ(MessageOnTop(), "IMPORT COMPLETE/PRESS ANY BUTTON");
        EXPECT_EQ(Read(Host("Project Templates/BALLAD/DSET1/SETTINGS.DAT")), "ballad settings");
        EXPECT_EQ(Read(Host("Project Templates/ROCK/DSET1/SETTINGS.DAT")), "rock settings");
        EXPECT_FALSE(fs::exists(Host("Project Templates/AAA NOTES")));
        CloseChain();
    }
}

TEST_F(TemplateTransfer, ImportingTheStoreIntoItselfIsARecursiveCopy)
{
    ProjectTemplate(Host("Project Templates/BALLAD"), "b");
    controller->Prefs()->ArchiveDevice(SystemID());
    MorvaDirExplorer *e = SystemBrowser("/boot/home/!MORVA!/System Files");
    {
        std::lock_guard<std::recursive_mutex> hold(e->Lock());
        ASSERT_EQ(e->SelectDirectory("Project Templates", MorvaDirExplorer::kFoldersOnly), err::NoError);
        (void)e->InitSave();
    }
    Open(new ImportProjectTemplateChoiceDialog(0));
    // The count is of every entry under the template: its folder, the data
    // set's folder and its two files.
    Ask(kEnter, {{"    4 FLS/", {kEnter}}, {" RECURSIVE COPY/PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(Top(), "ImportProjectTemplateChoiceDialog(0)");
}

// The running job: the lists stay the job's until it has stopped.
TEST_F(TemplateTransfer, ARunningJobIsCancelledAndWaitedForBeforeTheLists)
{
    ProjectTemplate(Source("BALLAD"), "b");
    ChooseSource("xfer", false);
    ASSERT_EQ(Top(), "ImportProjectTemplateChoiceDialog(2)");
    // A move job works through the copy list.
    (void)theFileSystem->AddEntry(&theFileSystem->FileCopyList(), (std::string(kSource) + "/BALLAD").c_str(), 0, 26, 1,
                                  2, 0, 0);
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kMove);
    tasks->Status(BackgroundTaskManager::kWatched);
    std::atomic<bool> untouched{false};
    std::thread job([&] {
        // The job stops a while after it was asked to.
        if (!morva::test::WaitUntil([&] { return tasks->Status() == BackgroundTaskManager::kCancelRequested; }))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        untouched = CopyList() == std::vector<std::string>{"BALLAD:26"};
        grafix->BackgroundTaskLCDOnFlag(0);
        tasks->Status(BackgroundTaskManager::kCancelled);
        RTXClock::Recheck();
    });
    // The page's wait is on the clock the test thread keeps: it ends when
    // the job has stopped, not by running the clock out.
    Ask(kEnter,
        {{"MOVE IN PROGRESS/CANCEL?", {kEnter}},
         {" MOVE CANCELLED/PRESS ANY BUTTON", {kEnter}},
         {"    4 FLS/", {kLeft, kEnter}}},
        false);
    job.join();
    EXPECT_TRUE(untouched) << "the copy list was changed while the job ran";
    EXPECT_EQ(CopyList(), (std::vector<std::string>{"BALLAD:34"}));
    EXPECT_EQ(MessageOnTop(), "IMPORT CANCELLED/PRESS ANY BUTTON");
    CloseChain();

    // A job that does not stop, and an image job, refuse the import.
    for (int op : {int(BackgroundTaskManager::kMove), 32}) {
        ChooseSource("xfer", false);
        grafix->BackgroundTaskLCDOnFlag(1);
        tasks->Operation(op);
        tasks->Status(BackgroundTaskManager::kWatched);
        runningjob::CancelWaitMicros(100'000);
        if (op == BackgroundTaskManager::kMove)
            Ask(kEnter, {{"MOVE IN PROGRESS/CANCEL?", {kEnter}}});
        else
            Tap(kEnter);
        EXPECT_EQ(MessageOnTop(), " TASK RUNNING!  /   TRY LATER    ") << op;
        EXPECT_EQ(CopyList(), (std::vector<std::string>{"BALLAD:34"})) << op;
        CloseChain();
    }
}

// ---- the jobs' ends ------------------------------------------------------------------------

TEST_F(TemplateTransfer, TheJobsEndTexts)
{
    struct Row {
        const char *code;
        int error;
        const char *lines;
    } rows[] = {
        {"IMPORT", 0, "IMPORT COMPLETE/PRESS ANY BUTTON"},    {"IMPORT", 16, "CANT FIND VOLUME/PRESS ANY BUTTON"},
        {"IMPORT", 24, "CANT IMPORT FILE/FOLDER NOT FOUND"},  {"IMPORT", 32, "IMPORT CANCELLED/PRESS ANY BUTTON"},
        {"ABCDEFG", 32, "ABCDEFG CANCEL'D/PRESS ANY BUTTON"}, {"ABCDEFGH", 32, "ABCDEFGH CANCL'D/PRESS ANY BUTTON"},
        {"IMPORT", 33, "NOT ENOUGH SPACE/PRESS ANY BUTTON"},  {"IMPORT", 34, "CANT IMPORT FILE/ DUPLICATE NAME "},
        {"IMPORT", 19, "CANT IMPORT FILE/PRESS ANY BUTTON"},
    };
    for (const Row &r : rows) {
        char line0[40], line1[40];
        DoFilesDialog::JobEndLines(r.code, r.error, line0, line1);
        EXPECT_EQ(std::string(line0) + "/" + line1, r.lines) << r.code << " " << r.error;
    }
    char line0[40], line1[40];
    DoFilesDialog::JobEndLines("IMPORT", 14, line0, line1);
    EXPECT_EQ(std::string(line0).substr(0, 13), "SCSI ERROR ID");
    EXPECT_EQ(std::string(line1).substr(0, 2), "K=");

    // On the choice page, every row: the error's lines, logged, the job's
    // state reset and the chain closed.
    ProjectTemplate(Host("Project Templates/BALLAD"), "b");
    controller->Prefs()->ArchiveDevice(SystemID());
    for (int error : {14, 16, 24, 32, 33, 34, 19}) {
        SCOPED_TRACE(error);
        DoFilesDialog::JobEndLines("IMPORT", error, line0, line1);
        (void)SystemBrowser("/boot/home/!MORVA!/System Files");
        Open(new Dialog(0, 0, 0));
        Open(new ImportProjectTemplateChoiceDialog(1));
        grafix->BackgroundTaskLCDOnFlag(1);
        tasks->Operation(BackgroundTaskManager::kImportCopy);
        tasks->Error(error);
        tasks->Status(BackgroundTaskManager::kFinished);
        const std::string shown = std::string(line0) + "/" + line1;
        Ask([&] { Tick(); }, {{shown.substr(0, shown.find_last_not_of(' ') + 1).c_str(), {kEnter}}});
        EXPECT_NE(log.Text().find(std::string("IMPORT failed: ") + line0 + " " + line1), std::string::npos);
        EXPECT_EQ(tasks->Status(), 0);
        EXPECT_EQ(tasks->Error(), 0);
        EXPECT_EQ(grafix->BackgroundTaskLCDOnFlag(), 0);
        EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
        // The answer's release met no page: let ENTER go over a stand-in,
        // so the next row's press is no repeat.
        Open(new Dialog(0, 0, 0));
        Release(kEnter);
        CloseAll();
    }
}

TEST_F(TemplateTransfer, TheHostDiscTakenOutClosesTheChoices)
{
    MorvaDirExplorer *dvd = theFileSystem->DirExplorer(FileSystem::kDVDID);
    if (!dvd)
        GTEST_SKIP() << "no browser for the optical drive";
    Open(new Dialog(0, 0, 0));
    Open(new ExportTemplatesDialog(theFileSystem->FileList(SystemID()), dvd, 2, 1));
    Tick();
    EXPECT_EQ(Line(0), "EXPORT TEMPLATE:");
    DVD_status = -1;
    Tick();
    EXPECT_EQ(Top(), "?(0)");
    CloseAll();

    // The import choice over the drive's browser, the same.
    DVD_status = 0;
    controller->Prefs()->ArchiveDevice(FileSystem::kDVDID);
    Open(new Dialog(0, 0, 0));
    Open(new ImportProjectTemplateChoiceDialog(1));
    Tick();
    EXPECT_EQ(Line(0), "IMPORT TEMPLATE:");
    DVD_status = -1;
    Tick();
    EXPECT_EQ(Top(), "?(0)");
}

// ---- file-name templates ------------------------------------------------------------------

TEST_F(TemplateTransfer, SelectingAFileNameTemplateKeepsItsNameOnly)
{
    std::ofstream(Host("File Name Templates/BROKEN.TPL")) << "not a template at all";
    std::ofstream(Host("File Name Templates/TAKES.TPL")) << "takes";
    controller->Prefs()->FileNameTemplate("TAKES.TPL");
    Open(new Dialog(0, 0, 0));
    Open(new FileNameTemplateMenuDialog(1));
    Tap(kEnter);  // SELECT TEMPLATE, on the template in use
    EXPECT_EQ(Line(0), "SELECT TEMPLATE:");
    EXPECT_EQ(Line(1), "TAKES.TPL");
    Tap(kUp);
    EXPECT_EQ(Line(1), "BROKEN.TPL");
    Tap(kEnter);
    EXPECT_STREQ(controller->Prefs()->FileNameTemplate(), "BROKEN.TPL");
    EXPECT_NE(log.Text().find("SelectFileNameTemplateDialog::Accept()  Selected:BROKEN.TPL"), std::string::npos);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
}

TEST_F(TemplateTransfer, ImportingFileNameTemplates)
{
    fs::create_directories(Source("SUB"));
    std::ofstream(Source("A.TPL")) << "alpha";
    std::ofstream(Source("B.TXT")) << "bravo";        // any file is taken
    std::ofstream(Source("SUB/C.TPL")) << "charlie";  // not entered
    ChooseSource("xfer", true);
    ASSERT_EQ(Top(), "ImportFileNameTemplateChoiceDialog(2)") << log.Text();
    Ask(kEnter, {{"    2 FLS/", {kEnter}}});
    RunJob(BackgroundTaskManager::kImportCopy);
    EXPECT_EQ(tasks->Error(), 0);
    EXPECT_EQ(Read(Host("File Name Templates/A.TPL")), "alpha");
    EXPECT_EQ(Read(Host("File Name Templates/B.TXT")), "bravo");
    EXPECT_FALSE(fs::exists(Host("File Name Templates/C.TPL")));
    EXPECT_FALSE(fs::exists(Host("File Name Templates/SUB")));
    Tick();
    EXPECT_EQ(MessageOnTop(), "IMPORT COMPLETE/PRESS ANY BUTTON");
    CloseChain();

    // SELECT TEMPLATES with nothing marked: the file under the cursor alone.
    fs::remove(Host("File Name Templates/A.TPL"));
    fs::remove(Host("File Name Templates/B.TXT"));
    tasks->Status(0);
    ChooseSource("xfer", true);
    Tap(kDown);
    EXPECT_EQ(Line(1), "SELECT TEMPLATES");
    Tap(kEnter);
    EXPECT_EQ(Line(0).substr(0, 10), "TEMPLATE: ");
    Tap(kDown);
    EXPECT_EQ(Line(1).substr(Line(1).size() - 5), "B.TXT");
    Ask(kEnter, {{"    1 FLS/", {kEnter}}});
    // The copy list is a copy of the folder's list: the job takes the entry
    // marked for import only.
    EXPECT_EQ(CopyList(), (std::vector<std::string>{"SUB:0", "A.TPL:0", "B.TXT:34"}));
    RunJob(BackgroundTaskManager::kImportCopy);
    EXPECT_FALSE(fs::exists(Host("File Name Templates/A.TPL")));
    EXPECT_EQ(Read(Host("File Name Templates/B.TXT")), "bravo");
    Tick();
    EXPECT_EQ(MessageOnTop(), "IMPORT COMPLETE/PRESS ANY BUTTON");
}

// ---- damaged entries ----------------------------------------------------------------------

constexpr int kNative = 1;

// A native audio volume of another unit as a second disk, whose chain of
// one entry per kind is then broken in the image (NativeDiskFixture.h).
// The unit runs in expert mode, so the damaged entries are listed
// (flagged) and the pages meet them. "XFER" holds the project template
// folders "ABROKEN" (damaged), "BALLAD" and "ROCK"; "FNT" the files
// "A.TPL" (damaged), "B.TPL" and "C.TXT".
class DamagedEntries : public TemplateTransfer {
protected:
    std::string ExtraUnitLines() const override { return morva::test::NativeDiskUnitLines(); }
    int ExtraDevices() const override { return 1; }
    void SetUp() override
    {
        TemplateTransfer::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        volume = morva::test::FormatNativeDisk(kNative);
        ASSERT_NE(volume, nullptr) << log.Text();
        for (const char *folder : {"\\XFER", "\\XFER\\ABROKEN", "\\XFER\\ABROKEN\\DSET1", "\\XFER\\BALLAD",
                                   "\\XFER\\BALLAD\\DSET1", "\\XFER\\ROCK", "\\XFER\\ROCK\\DSET1", "\\FNT"})
            ASSERT_EQ(volume->CreateDir(folder, 0x10, false), err::NoError) << folder;
        for (const char *name : {"ABROKEN", "BALLAD", "ROCK"}) {
            const std::string set = std::string("\\XFER\\") + name + "\\DSET1\\";
            Put(set + "DSET01.TXT", std::string("set of ") + name);
            Put(set + "SETTINGS.DAT", std::string(name) + " settings");
        }
        Put("\\FNT\\A.TPL", "alpha");
        Put("\\FNT\\B.TPL", "bravo");
        Put("\\FNT\\C.TXT", "charlie");
        ASSERT_EQ(morva::test::DamageNativeEntries(volume, {"XFER/ABROKEN", "FNT/A.TPL"}), "") << log.Text();
        MORVA_expertFlag = 1;
    }
    void TearDown() override
    {
        MORVA_expertFlag = 0;
        TemplateTransfer::TearDown();
    }
    void Put(const std::string &path, const std::string &bytes)
    {
        EXPECT_EQ(morva::test::PutNativeFile(volume, path, bytes), err::NoError) << path;
    }
    // The other disk's browser standing on the first entry of `kind` in
    // `folder`.
    MorvaDirExplorer *Browser(const char *folder, int kind)
    {
        MorvaDirExplorer *e = theFileSystem->DirExplorer(kNative);
        EXPECT_NE(e, nullptr);
        if (!e)
            return nullptr;
        e->InitClear();
        EXPECT_EQ(e->InitExplorer("", "", volume, 1), err::NoError);
        std::lock_guard<std::recursive_mutex> hold(e->Lock());
        EXPECT_EQ(e->SelectDirectory(folder, MorvaDirExplorer::kFoldersOnly), err::NoError);
        EXPECT_EQ(e->OpenCurrentDirectory(), err::NoError);
        EXPECT_EQ(e->SelectFirstFile(kind), err::NoError);
        return e;
    }
    // The import source: `folder` of the other disk through the folder
    // chooser, which opens the choice.
    void ChooseNativeSource(const std::string &folder, bool fileNames)
    {
        controller->Prefs()->ArchiveDevice(kNative);
        MorvaDirExplorer *e = theFileSystem->DirExplorer(kNative);
        ASSERT_NE(e, nullptr);
        e->InitClear();
        ASSERT_EQ(e->InitExplorer("", "", volume, 1), err::NoError);
        Open(new Dialog(0, 0, 0));
        if (fileNames)
            Open(new ImportFileNameTemplatesExploreDirDialog(e, 1));
        else
            Open(new ImportProjectTemplatesExploreDirDialog(e, 1));
        for (int i = 0; i < 8 && Line(1).find(folder + "/") == std::string::npos; ++i)
            Tap(kDown);
        ASSERT_NE(Line(1).find(folder + "/"), std::string::npos) << Line(1);
        Tap(kEnter);
    }
    int OperationOn(const std::string &name) const
    {
        CFileManagementList *list = theFileSystem->FileList(kNative);
        std::lock_guard<std::recursive_mutex> hold(list->Lock());
        for (CDListIterator<CFileManagementData> it(*list); it.node(); ++it)
            if (fs::path(it.node()->SrcPath()).filename() == name)
                return it.node()->Operation();
        return -1;
    }

    FileVolume *volume = nullptr;
};

// The delete and export marking pages over the other disk's list, for both
// kinds: "+" on the damaged entry "CANT SELECT FILE" / "COPIED FROM PC",
// SHIFT "+" marks the rest and counts the damaged one skipped, ENTER with
// nothing marked on it "CANT SELECT FILE" / "PRESS ANY BUTTON".
TEST_F(DamagedEntries, TheMarkingPagesRefuseADamagedEntry)
{
    const struct {
        const char *page;
        const char *folder;
        int kind;
        const char *damaged, *good;
        const char *selected;
    } rows[] = {
        {"delete", "XFER", 2, "ABROKEN", "BALLAD", "8 FLS SELECTED/1 FLS SKIPPED"},
        {"export", "XFER", 2, "ABROKEN", "BALLAD", "8 FLS SELECTED/1 FLS SKIPPED"},
        {"delete", "FNT", 1, "A.TPL", "B.TPL", "2 FLS SELECTED/1 FLS SKIPPED"},
        {"export", "FNT", 1, "A.TPL", "B.TPL", "2 FLS SELECTED/1 FLS SKIPPED"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.page) + " in " + r.folder);
        theFileSystem->SetEntryOperation(theFileSystem->FileList(kNative), 0, 0);
        MorvaDirExplorer *e = Browser(r.folder, r.kind);
        ASSERT_NE(e, nullptr);
        Open(new Dialog(0, 0, 0));
        const bool deleting = std::string(r.page) == "delete";
        const int op = deleting ? 28 : 29;
        if (deleting)
            Open(new DeleteSelectedTemplatesDialog(theFileSystem->FileList(kNative), e, r.kind, 1));
        else
            Open(new ExportSelectedTemplatesDialog(theFileSystem->FileList(kNative), e, r.kind, 1));
        ASSERT_NE(Line(1).find(r.damaged), std::string::npos) << Line(1);
        Ask(kEnter, {{"CANT SELECT FILE/PRESS ANY BUTTON", {kEnter}}});
        Ask(kPlus, {{"CANT SELECT FILE/COPIED FROM PC", {kEnter}}});
        EXPECT_NE(log.Text().find(std::string(r.damaged) + " is damaged"), std::string::npos);
        EXPECT_NE(OperationOn(r.damaged), op);
        Shift(true);
        Ask(kPlus, {{"ALL TEMPLATES:/PROCEED?", {kEnter}}, {r.selected, {kEnter}}});
        Shift(false);
        EXPECT_EQ(OperationOn(r.good), op);
        EXPECT_NE(OperationOn(r.damaged), op);
        CloseAll();
    }
}

// ALL TEMPLATES from a folder whose first template is damaged: the later
// ones are imported, the damaged one only logged.
TEST_F(DamagedEntries, ImportingAllProjectTemplatesPassesADamagedOne)
{
    ChooseNativeSource("XFER", false);
    ASSERT_EQ(Top(), "ImportProjectTemplateChoiceDialog(2)") << log.Text();
    Ask(kEnter, {{"    8 FLS/", {kEnter}}});
    EXPECT_NE(log.Text().find("ABROKEN is damaged"), std::string::npos) << log.Text();
    EXPECT_EQ(Imported(), (std::vector<std::string>{"BALLAD", "ROCK"}));
    RunJob(BackgroundTaskManager::kImportCopy);
    Tick();
    EXPECT_EQ(MessageOnTop(), "IMPORT COMPLETE/PRESS ANY BUTTON");
    EXPECT_EQ(Read(Host("Project Templates/BALLAD/DSET1/SETTINGS.DAT")), "BALLAD settings");
    EXPECT_EQ(Read(Host("Project Templates/ROCK/DSET1/SETTINGS.DAT")), "ROCK settings");
    EXPECT_FALSE(fs::exists(Host("Project Templates/ABROKEN")));
}

// The import's marking page over the other disk, whose browser walks the
// volume's file list (the page's list): the template check of an entry
// reloads that list, and the marks set before it are kept all the same.
// SHIFT "+" marks both templates and counts the damaged one skipped; "+"
// on one template and then the other leaves both marked.
TEST_F(DamagedEntries, MarkingAllTemplatesForImportFromTheOtherDisk)
{
    ChooseNativeSource("XFER", false);
    ASSERT_EQ(Top(), "ImportProjectTemplateChoiceDialog(2)") << log.Text();
    Tap(kDown);
    Tap(kEnter);  // SELECT TEMPLATES
    ASSERT_EQ(Line(0).substr(0, 10), "TEMPLATE: ");
    Tap(kDown);
    ASSERT_NE(Line(1).find("BALLAD"), std::string::npos) << Line(1);
    Shift(true);
    Ask(kPlus, {{"ALL TEMPLATES:/PROCEED?", {kEnter}}, {"8 FLS SELECTED/1 FLS SKIPPED", {kEnter}}});
    Shift(false);
    EXPECT_EQ(OperationOn("BALLAD"), 29);
    EXPECT_EQ(OperationOn("ROCK"), 29) << log.Text();
    EXPECT_NE(OperationOn("ABROKEN"), 29);
    // One by one with "+": the second template's check keeps the first's
    // mark.
    Shift(true);
    Tap(kMinus);
    Shift(false);
    ASSERT_EQ(OperationOn("BALLAD"), 0);
    ASSERT_NE(Line(1).find("BALLAD"), std::string::npos) << Line(1);
    Tap(kPlus);
    Tap(kDown);
    ASSERT_NE(Line(1).find("ROCK"), std::string::npos) << Line(1);
    Tap(kPlus);
    EXPECT_EQ(OperationOn("BALLAD"), 29);
    EXPECT_EQ(OperationOn("ROCK"), 29);
    Ask(kEnter, {{"    8 FLS/", {kEnter}}});
    EXPECT_EQ(Imported(), (std::vector<std::string>{"BALLAD", "ROCK"}));
}

// File-name templates: ALL TEMPLATES passes the damaged first file and
// imports the later ones; on the marking page the damaged file is refused
// with "CANT SELECT FILE" / "PRESS ANY BUTTON", by "+" and by ENTER with
// nothing marked.
TEST_F(DamagedEntries, ImportingFileNameTemplatesPassesADamagedFile)
{
    ChooseNativeSource("FNT", true);
    ASSERT_EQ(Top(), "ImportFileNameTemplateChoiceDialog(2)") << log.Text();
    Ask(kEnter, {{"    2 FLS/", {kEnter}}});
    EXPECT_NE(log.Text().find("A.TPL is damaged"), std::string::npos) << log.Text();
    RunJob(BackgroundTaskManager::kImportCopy);
    Tick();
    EXPECT_EQ(MessageOnTop(), "IMPORT COMPLETE/PRESS ANY BUTTON");
    EXPECT_FALSE(fs::exists(Host("File Name Templates/A.TPL")));
    EXPECT_EQ(Read(Host("File Name Templates/B.TPL")), "bravo");
    EXPECT_EQ(Read(Host("File Name Templates/C.TXT")), "charlie");
    CloseChain();

    tasks->Status(0);
    ChooseNativeSource("FNT", true);
    Tap(kDown);
    ASSERT_EQ(Line(1), "SELECT TEMPLATES");
    Tap(kEnter);
    ASSERT_EQ(Line(0).substr(0, 10), "TEMPLATE: ");
    ASSERT_NE(Line(1).find("A.TPL"), std::string::npos) << Line(1);
    Ask(kPlus, {{"CANT SELECT FILE/PRESS ANY BUTTON", {kEnter}}});
    Ask(kEnter, {{"CANT SELECT FILE/PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(Line(0).substr(0, 10), "TEMPLATE: ");
    EXPECT_NE(OperationOn("A.TPL"), 29);
}

// Choosing the template in use records a damaged file's name all the same:
// the file is not opened.
TEST_F(DamagedEntries, SelectingADamagedFileNameTemplateRecordsItsName)
{
    MorvaDirExplorer *e = Browser("FNT", 1);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->SelectionFlags() & 1, 0u) << "A.TPL is flagged damaged";
    Open(new Dialog(0, 0, 0));
    Open(new SelectFileNameTemplateDialog(theFileSystem->FileList(kNative), e, 1));
    EXPECT_EQ(Line(0), "SELECT TEMPLATE:");
    EXPECT_EQ(Line(1), "A.TPL");
    Tap(kEnter);
    EXPECT_STREQ(controller->Prefs()->FileNameTemplate(), "A.TPL");
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
}

}  // namespace
}  // namespace dialogtest
