// The file-name and new-project template preferences on a unit whose
// system volume is a host folder: the keys go through the dialog manager,
// the stored choices are read from the live preference record, the
// template folders are filled and listed on the host, and the browser and
// list the follow-on pages get are read from the file system manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SystemVolumeFixture.h"
#include "control/Controller.h"
#include "dialog/FileNamePrefDialogs.h"
#include "dialog/QuestionPages.h"
#include "file/FileNameTemplate.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/System.h"

using namespace panelkey;
namespace fs = std::filesystem;

namespace dialogtest {
namespace {

class FileNamePrefPages : public SystemVolumeTest {
protected:
    void SetUp() override
    {
        SystemVolumeTest::SetUp();
        savedPeers = Controller::InstalledArchiverPeers();
        root = new Dialog(0, 0, 0);
        Open(root);
    }
    void TearDown() override
    {
        CloseAll();
        Controller::InstallArchiverPeers(savedPeers);
        SystemVolumeTest::TearDown();
    }
    MorvaDirExplorer *SystemBrowser() const { return theFileSystem->DirExplorer(theFileSystem->GetSystemVolumeID()); }
    std::string Selected() const
    {
        MorvaDirExplorer *e = SystemBrowser();
        std::lock_guard<std::recursive_mutex> hold(e->Lock());
        char *name = nullptr;
        return e->GetSelectionName(name) == err::NoError && name ? name : "";
    }
    // The entries the chooser on top walks, from the one shown on.
    std::vector<std::string> Walk(int steps)
    {
        std::vector<std::string> shown{Line(1)};
        for (int i = 0; i < steps; ++i) {
            Tap(kDown);
            shown.push_back(Line(1));
        }
        return shown;
    }
    bool CurrentProjectDefined()
    {
        const Project *p = controller->System()->Projects()->GetProject(P()->CurProject());
        return p && p->IsDefined();
    }

    Controller::ArchiverPeers savedPeers;
    Dialog *root = nullptr;
};

// PRESET: the option is stored as the page is left for the preset list, so
// it stays when the list is cancelled, and the format then stays as it was;
// ENTER on the list stores the form's code. The list shows each stored code
// at its own position, unknown codes at the last.
TEST_F(FileNamePrefPages, PresetStoresTheOptionAtOnceAndTheFormOnEnter)
{
    P()->FileNameOption(1);
    P()->FileNameFormat(1);
    Open(new FileNameOptionDialog(0));
    EXPECT_EQ(Line(0), "FILE NAME FORMAT");
    EXPECT_EQ(Line(1), " PRESET  CUSTOM");
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(Top(), "FileNamePresetDialog(1)");
    EXPECT_EQ(P()->FileNameOption(), 0);
    EXPECT_EQ(Line(0), "FILE NAME FORMAT");
    EXPECT_EQ(Line(1), "TRK-NAME-STAMP");
    Tap(kDown);
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root) << "the cancel closes the chain";
    EXPECT_EQ(P()->FileNameOption(), 0);
    EXPECT_EQ(P()->FileNameFormat(), 1);

    Open(new FileNameOptionDialog(0));
    Tap(kEnter);
    for (int i = 0; i < 5; ++i)
        Tap(kDown);
    EXPECT_EQ(Line(1), "TRK-REGION (DOS)");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(P()->FileNameOption(), 0);
    EXPECT_EQ(P()->FileNameFormat(), 0);

    const struct {
        int code;
        const char *shown;
    } codes[] = {{0, "TRK-REGION (DOS)"}, {5, "PROJ-TRK-REGION"}, {4, "TRK-REGION-PROJ"}, {3, "TRK-REGION-NAME"},
                 {2, "TRK-PROJ-STAMP"},   {1, "TRK-NAME-STAMP"},  {7, "TRK-NAME-STAMP"},  {-1, "TRK-NAME-STAMP"}};
    for (const auto &c : codes) {
        SCOPED_TRACE(c.code);
        P()->FileNameFormat(c.code);
        Open(new FileNamePresetDialog(0));
        EXPECT_EQ(Line(1), c.shown);
        Tap(kEnter);
        EXPECT_EQ(P()->FileNameFormat(),
                  FileNamePresetDialog::CodeOfPosition(FileNamePresetDialog::PositionOfCode(c.code)));
    }
    EXPECT_EQ(P()->FileNameFormat(), 1) << "an unknown code accepted unchanged stores the last form's";
}

// CUSTOM: the menu opens on SELECT TEMPLATE whatever was chosen last; on an
// empty folder SELECT and DELETE say " NO FILES FOUND " and the message
// closes the chain; the option is stored either way.
TEST_F(FileNamePrefPages, TheCustomMenuOpensOnSelectAndRefusesAnEmptyFolder)
{
    P()->FileNameOption(0);
    for (int operation : {FileNameTemplateMenuDialog::kSelect, FileNameTemplateMenuDialog::kDelete}) {
        SCOPED_TRACE(operation);
        Open(new FileNameOptionDialog(0));
        Tap(kRight);
        Tap(kEnter);
        EXPECT_EQ(Top(), "FileNameTemplateMenuDialog(1)");
        EXPECT_EQ(Line(0), "CUSTOM FORMAT:");
        EXPECT_EQ(Line(1), "SELECT TEMPLATE");
        for (int i = operation; i < FileNameTemplateMenuDialog::kSelect; ++i)
            Tap(kDown);
        Tap(kEnter);
        EXPECT_EQ(ShownMessage(), " NO FILES FOUND /PRESS ANY BUTTON");
        EXPECT_EQ(manager->CurDialog(), root) << Top();
        EXPECT_EQ(P()->FileNameOption(), 1);
        EXPECT_FALSE(SystemBrowser()->TraverseList()) << "leaving the menu clears the browser";
    }
}

// With templates: SELECT opens the chooser with the system list and the
// browser on the template in use; DELETE on the first file, with the delete
// list emptied; MAKE starts from an empty custom template; the other
// operations open their pages one level up.
TEST_F(FileNamePrefPages, TheMenuOpensEachOperationOnTheTemplateFolder)
{
    fs::create_directories(Host("File Name Templates"));
    for (const char *name : {"ALPHA.TPL", "BETA.TPL"})
        std::ofstream(Host(std::string("File Name Templates/") + name)) << "template";
    P()->FileNameTemplate("BETA.TPL");
    FileNameTemplate custom;
    custom.AddComponent(1, 8);
    ASSERT_GT(custom.TotalLength(), 0);
    Controller::ArchiverPeers peers = savedPeers;
    peers.customFileName = [&custom] { return &custom; };
    Controller::InstallArchiverPeers(peers);
    (void)theFileSystem->AddEntry(&theFileSystem->FileDeleteList(), "C:/stale", 0, 0, 0, 0, 0, 0);

    const struct {
        int operation;
        const char *opens;
        const char *selected;  // null: not looked at
    } rows[] = {
        {FileNameTemplateMenuDialog::kSelect, "SelectFileNameTemplateDialog(list, explorer, 2)", "BETA.TPL"},
        {FileNameTemplateMenuDialog::kDelete, "DeleteSelectedTemplatesDialog(list, explorer, 1, 2)", "ALPHA.TPL"},
        {FileNameTemplateMenuDialog::kEdit, "EditFileNameTemplateDialog(list, explorer, 2)", "BETA.TPL"},
        {FileNameTemplateMenuDialog::kExport, "ExportTemplatesDialog(list, explorer, 1, 2)", nullptr},
        {FileNameTemplateMenuDialog::kImport, "ImportFileNameTemplatesFromDialog(2)", nullptr},
        {FileNameTemplateMenuDialog::kMake, "MakeFileNameTemplateDialog(2)", nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.opens);
        Open(new FileNameOptionDialog(0));
        Tap(kRight);
        Tap(kEnter);
        for (int i = r.operation; i < FileNameTemplateMenuDialog::kSelect; ++i)
            Tap(kDown);
        Tap(kEnter);
        EXPECT_EQ(Top(), r.opens);
        if (r.selected) {
            EXPECT_EQ(Selected(), r.selected);
        }
        if (r.operation == FileNameTemplateMenuDialog::kDelete) {
            std::lock_guard<std::recursive_mutex> hold(theFileSystem->FileDeleteList().Lock());
            EXPECT_TRUE(theFileSystem->FileDeleteList().isEmpty());
        }
        if (r.operation == FileNameTemplateMenuDialog::kMake) {
            EXPECT_EQ(custom.TotalLength(), 0) << "MAKE starts from an empty template";
        }
        // The template pages are built (their ENTER marks, asks or reads
        // a device): the chain is closed down to the root.
        while (manager->CurDialog() && manager->CurDialog() != root)
            manager->PopDialogs(1);
        EXPECT_EQ(manager->CurDialog(), root) << Top();
    }
}

// No browser for the template folder (here: no file system manager at
// all): every operation says "CANT MOUNT DRIVE" and opens nothing.
TEST_F(FileNamePrefPages, NoTemplateBrowserRefusesEveryOperation)
{
    FileSystem *const fileSystem = theFileSystem;
    theFileSystem = nullptr;
    for (int operation = FileNameTemplateMenuDialog::kDelete; operation <= FileNameTemplateMenuDialog::kSelect;
         ++operation) {
        SCOPED_TRACE(operation);
        Open(new FileNameTemplateMenuDialog(0));
        for (int i = operation; i < FileNameTemplateMenuDialog::kSelect; ++i)
            Tap(kDown);
        Tap(kEnter);
        EXPECT_EQ(ShownMessage(), "CANT MOUNT DRIVE/PRESS ANY BUTTON");
        EXPECT_EQ(manager->CurDialog(), root) << Top();
    }
    theFileSystem = fileSystem;
}

// NEW PROJ SETTNGS: every switch resets the template to "DEFAULT SETTINGS";
// the same choice again keeps the one chosen. TEMPLATE opens the chooser on
// the template in use, over both reserved names and the folder's templates.
// A template the controller refuses says "INVALID TEMPLATE" and the list is
// read again ("CURRENT SETTINGS" only while the current project is
// defined); a good one is stored and closes the chain.
TEST_F(FileNamePrefPages, NewProjectSettingsResetTheTemplateOnEverySwitch)
{
    Template("B TEMPLATE");
    Template("A TEMPLATE");
    P()->SettingsAsk(0);
    P()->NewProjectTemplate("A TEMPLATE");
    Open(new DefaultSettingsDialog(0));
    EXPECT_EQ(Line(0), "NEW PROJ SETTNGS");
    EXPECT_EQ(Line(1), " TEMPLATE   ASK");
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(P()->SettingsAsk(), 1);
    EXPECT_STREQ(P()->NewProjectTemplate(), "DEFAULT SETTINGS");

    P()->NewProjectTemplate("B TEMPLATE");
    Open(new DefaultSettingsDialog(0));
    Tap(kEnter);  // ASK again
    EXPECT_STREQ(P()->NewProjectTemplate(), "B TEMPLATE");

    Open(new DefaultSettingsDialog(0));
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(P()->SettingsAsk(), 0);
    EXPECT_STREQ(P()->NewProjectTemplate(), "DEFAULT SETTINGS");
    EXPECT_EQ(Top(), "SelectProjectTemplatePreferenceDialog(1)");
    EXPECT_EQ(Line(0), "SELECT TEMPLATE:");
    // The folder's templates as the host lists them, sorted.
    std::set<std::string> stored;
    for (const auto &entry : fs::directory_iterator(Host("Project Templates")))
        stored.insert(entry.path().filename().string());
    std::vector<std::string> want{"DEFAULT SETTINGS", "CURRENT SETTINGS"};
    want.insert(want.end(), stored.begin(), stored.end());
    want.push_back(want.back());  // the walk stops at the last entry
    EXPECT_EQ(Walk(4), want);
    for (int i = 0; i < 4; ++i)
        Tap(kUp);
    EXPECT_EQ(Line(1), "DEFAULT SETTINGS");
    Tap(kEnter);  // DEFAULT SETTINGS
    EXPECT_EQ(manager->CurDialog(), root);

    // TEMPLATE again: no switch, the chooser opens on the template in use.
    P()->NewProjectTemplate("B TEMPLATE");
    Open(new DefaultSettingsDialog(0));
    Tap(kEnter);
    EXPECT_EQ(Line(1), "B TEMPLATE");
    EXPECT_STREQ(P()->NewProjectTemplate(), "B TEMPLATE");
    // An empty folder is no template.
    (void)morva::test::AnswerPages(*manager,
                                   [&] {
                                       manager->HandleEvent(MorvaEvent(DialogManager::kPress, kStopFP, 0, 0));
                                       manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kStopFP, 0, 0));
                                       return 0;
                                   },
                                   {{"INVALID TEMPLATE", "PRESS ANY BUTTON", {kEnter}}});
    RunQueued();
    EXPECT_EQ(Top(), "SelectProjectTemplatePreferenceDialog(1)") << "the page stays";
    EXPECT_EQ(log.Count("SelectProjectTemplatePreferenceDialog::Accept()  Selected:B TEMPLATE   CurrentDir:"), 1)
        << log.Text();
    EXPECT_EQ(Line(1), "DEFAULT SETTINGS") << "the rebuilt list, first entry";
    const std::vector<std::string> list = SystemList();
    ASSERT_EQ(list.size(), CurrentProjectDefined() ? 4u : 3u);
    EXPECT_EQ(list[0].substr(list[0].rfind('/') + 1), "DEFAULT SETTINGS");
    EXPECT_STREQ(P()->NewProjectTemplate(), "B TEMPLATE") << "nothing stored";
    Tap(kDown);
    if (CurrentProjectDefined()) {
        EXPECT_EQ(Line(1), "CURRENT SETTINGS");
        Tap(kEnter);
        EXPECT_STREQ(P()->NewProjectTemplate(), "CURRENT SETTINGS");
        EXPECT_EQ(manager->CurDialog(), root);
    }
}

}  // namespace
}  // namespace dialogtest
