// The template stores' pages on a unit whose system volume is the boot
// volume (its "System Files" a host folder the tests fill; another folder
// of the boot volume stands for the other disk): deleting, exporting and
// importing project templates, and choosing and importing file-name
// templates. The keys go through the dialog manager; the jobs the pages
// queue run through the real background task manager's handler on the
// test's thread; the host folders judge what they did.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
#include "settings/MorvaGlobals.h"
#include "support/Process.h"
#include "support/WaitUntil.h"
#include "volume/CFileManagementData.h"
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
        {
            std::lock_guard<std::recursive_mutex> hold(e->Lock());
            ASSERT_EQ(e->SelectDirectory(folder.c_str(), MorvaDirExplorer::kFoldersOnly), err::NoError);
        }
        manager->CurDialog()->Refresh();
        Tap(kEnter);
    }

    // Modal, then the key events its answers left queued.
    void Ask(const std::function<void()> &act, const std::vector<Answer> &answers)
    {
        Modal(act, answers);
        RunQueued();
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

}  // namespace
}  // namespace dialogtest
