// The project-template pages on a unit whose system volume is a host
// folder: the chooser over "Project Templates" and the page that makes a
// template. The keys go through the dialog manager; the store is judged by
// listing the host folders, the set-up by the archiver, the preferences and
// the linked unit's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SystemVolumeFixture.h"
#include "archiver/Archiver.h"
#include "dialog/DialogShells.h"
#include "dialog/MessageDialog.h"
#include "dialog/TemplateDialogs.h"
#include "dialog/TextField.h"
#include "file/FileStream.h"
#include "menu/MenuLeaves.h"
#include "model/DataSet.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "support/WaitUntil.h"

using namespace panelkey;
namespace fs = std::filesystem;

namespace dialogtest {
namespace {

class TemplatePages : public SystemVolumeTest {
protected:
    void SetUp() override
    {
        SystemVolumeTest::SetUp();
        archiver = std::make_unique<Archiver>();
        // The template's backup page starts without asking the size.
        controller->Prefs()->ShowBackupSize(0);
    }
    void TearDown() override
    {
        archiver.reset();
        SystemVolumeTest::TearDown();
    }
    std::string Line(int n) const
    {
        std::string text = Lcd(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // The names in a host folder.
    static std::set<std::string> Listing(const std::string &folder)
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    // A template folder with one file, so a replaced folder shows.
    static void StoredTemplate(const std::string &name)
    {
        Template(name);
        std::ofstream(Host("Project Templates/" + name + "/OLD.TXT")) << "old";
    }
    // A question and the keys that answer it once it shows.
    struct Answer {
        const char *question;
        std::vector<unsigned> keys;
    };
    // The make page with `name` typed and accepted, run on a thread of its own
    // as the manager's task would; each question is answered once it is on
    // the LCD. A refusal page of the name page is closed by `Answer{"TEMPLATE
    // NAME:", ...}`.
    void Make(const std::string &name, const std::vector<Answer> &answers)
    {
        auto *page = new MakeProjectTemplateDialog(0);
        Open(page);
        ASSERT_EQ(Line(0), "TEMPLATE NAME:");
        static_cast<ScrollingTextField *>(page->Field(1))->Text(name.c_str(), 0);
        std::atomic<bool> done{false};
        // STOP (FP) accepts as ENTER does, and leaves ENTER free for the
        // answers (a key still held reads a second press as its repeat).
        std::thread t([&] {
            manager->HandleEvent(MorvaEvent(DialogManager::kPress, kStopFP, 0, 0));
            manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kStopFP, 0, 0));
            done = true;
        });
        for (const Answer &a : answers) {
            const bool shown = morva::test::WaitUntil(
                [&] { return done.load() || (Line(0) == a.question && manager->CurDialog() != page); });
            EXPECT_TRUE(shown && !done.load()) << "no " << a.question << "; shown " << Line(0) << "/" << Line(1);
            for (unsigned key : a.keys) {
                manager->QueueEvent(MorvaEvent(DialogManager::kPress, key, 0, 0), 0);
                manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
            }
        }
        if (!morva::test::WaitUntil([&] { return done.load(); })) {
            ADD_FAILURE() << "a question left open: " << Line(0) << "/" << Line(1);
            while (!done.load()) {
                manager->QueueEvent(MorvaEvent(DialogManager::kPress, kCancel, 0, 0), 0);
                (void)morva::test::WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(200));
            }
        }
        t.join();
        RunQueued();
    }
    // A song with a point, so it is not empty; with `undo` an edit that
    // can be undone.
    void NotEmpty(bool undo)
    {
        S()->AddPoint(new LocatePoint(SampleNumber(SampleNumber::ZeroBias() + 100), 3, "P", 0));
        if (undo) {
            S()->UndoDimension(10);
            S()->UndoOperation(2, 2);
            S()->UndoFlag(2, 0);
        }
    }
    void CloseAll()
    {
        while (manager->CurDialog())
            manager->PopDialogs(1);
    }

    std::unique_ptr<Archiver> archiver;
};

// The chooser lists the reserved entries at its head and the stored
// folders after them; a stored folder the controller refuses (it holds no
// data set) says "INVALID TEMPLATE" and the chooser stays on its list read
// again, at its first entry; "DEFAULT SETTINGS" is always taken and opens
// the new-project page over the chooser.
TEST_F(TemplatePages, TheChooserListsRefusesAnInvalidTemplateAndTakesAReservedOne)
{
    Template("B TEMPLATE");
    Template("A TEMPLATE");
    P()->SettingsAsk(1);
    P()->NewProjectTemplate("DEFAULT SETTINGS");
    Dialog *page = NewLeafDialog(LeafId::CreateProjectMenuItem, 0);
    ASSERT_NE(dynamic_cast<SelectProjectTemplateDialog *>(page), nullptr) << DescribeDialog(page);
    Open(page);
    EXPECT_EQ(Line(0), "SELECT TEMPLATE:");
    std::vector<std::string> shown{Line(1)};
    for (int i = 0; i < 3; ++i) {
        Tap(kDown);
        shown.push_back(Line(1));
    }
    const bool current = controller->System()->Projects()->GetProject(P()->CurProject())->IsDefined();
    std::vector<std::string> want{"DEFAULT SETTINGS"};
    if (current)
        want.push_back("CURRENT SETTINGS");
    want.insert(want.end(), {"A TEMPLATE", "B TEMPLATE"});
    want.resize(4, "B TEMPLATE");  // the walk stops at the last entry
    EXPECT_EQ(shown, want);

    // Back on "A TEMPLATE" (the wheel walks too) and ENTER.
    while (Line(1) != "A TEMPLATE")
        manager->HandleEvent(MorvaEvent(DialogManager::kWheel, 0, 0, 1u));
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "INVALID TEMPLATE/PRESS ANY BUTTON");
    EXPECT_EQ(manager->CurDialog(), page) << DescribeDialog(manager->CurDialog());
    EXPECT_EQ(Line(1), "DEFAULT SETTINGS") << "the rebuilt list, first entry";
    EXPECT_EQ(log.Count("SelectProjectTemplateDialog::Accept()  Selected:A TEMPLATE   CurrentDir:"), 1) << log.Text();
    std::vector<std::string> list = SystemList();
    ASSERT_EQ(list.size(), current ? 4u : 3u);
    EXPECT_NE(list.back().find("/B TEMPLATE"), std::string::npos);

    // The reserved entry passes: stored as the template, the new-project
    // page on top at the next level.
    Tap(kEnter);
    EXPECT_EQ(DescribeDialog(manager->CurDialog()), "CreateProjectDialog(1, 1)");
    EXPECT_STREQ(controller->NewProjectTemplate(), "DEFAULT SETTINGS");
    EXPECT_EQ(Line(0).rfind("NEW PROJ: ", 0), 0u) << Line(0);
    CloseAll();
}

// A stored template whose data set was made on a disk of another cluster
// size (its audio could not be laid on this one): "INVALID TEMPLATE", the
// reason in the log, the chooser stays and no project is made.
TEST_F(TemplatePages, ATemplateOfAnotherClusterSizeIsRefused)
{
    const std::string folder = "Project Templates/WIDE/SET/MORVA System Files";
    fs::create_directories(Host(folder));
    {
        DataSet set;
        set.TrackConfiguration()->ClusterSize(0x40000);
        FileVolume *system = theFileSystem->Volume(theFileSystem->GetSystemVolumeID());
        ASSERT_NE(system, nullptr);
        TextFileStream stream(system, (std::string(kSystemFiles) + "/" + folder + "/DSET.TXT").c_str(), 258,
                              FileStream::kWrite);
        ASSERT_EQ(stream.Open(), err::NoError);
        ASSERT_EQ(set.Export(&stream), err::NoError);
        ASSERT_EQ(stream.Close(), err::NoError);
    }
    ASSERT_TRUE(fs::exists(Host(folder + "/DSET.TXT")));
    P()->SettingsAsk(1);
    const int current = P()->CurProject();
    Dialog *page = NewLeafDialog(LeafId::CreateProjectMenuItem, 0);
    Open(page);
    ASSERT_EQ(Line(0), "SELECT TEMPLATE:");
    for (int i = 0; i < 4 && Line(1) != "WIDE"; ++i)
        Tap(kDown);
    ASSERT_EQ(Line(1), "WIDE");
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "INVALID TEMPLATE/PRESS ANY BUTTON");
    EXPECT_EQ(manager->CurDialog(), page) << DescribeDialog(manager->CurDialog());
    EXPECT_EQ(log.Count("Error loading project template"), 1) << log.Text();
    EXPECT_EQ(log.Count("Cluster size 256K doesn't match audio drive"), 1) << log.Text();
    EXPECT_EQ(P()->CurProject(), current);
    CloseAll();
}

// A browser whose drive is not there: the drive message, any key leaves.
TEST_F(TemplatePages, AChooserWithoutItsDriveSaysSoAndLeavesOnAnyKey)
{
    auto *page = new SelectProjectTemplateDialog(nullptr, nullptr, 0);
    Open(page);
    EXPECT_EQ(Line(0), "CANT MOUNT DRIVE");
    EXPECT_EQ(Line(1), "PRESS ANY BUTTON");
    Tap(kDown);
    EXPECT_EQ(manager->CurDialog(), nullptr);
}

// Names the store must refuse: the reserved ones close the chain with "
// RESERVED NAME "; names of dots only are refused on the name page, which
// stays; nothing in the store or its parent changes.
TEST_F(TemplatePages, ReservedNamesAndDotsAreRefusedAndNothingIsRemoved)
{
    StoredTemplate("KEEP");
    const std::set<std::string> store = Listing(Host("Project Templates"));
    const std::set<std::string> parent = Listing(Host(""));
    for (const char *reserved : {"DEFAULT SETTINGS", "CURRENT SETTINGS"}) {
        Make(reserved, {});
        EXPECT_EQ(ShownMessage(), " RESERVED NAME /TEMPLATE CANCL'D") << reserved;
        CloseAll();
    }
    for (const char *dots : {".", "..", "..."}) {
        Make(dots, {{"TEMPLATE NAME:", {kCancel}}});  // the refusal, closed
        EXPECT_EQ(DescribeDialog(manager->CurDialog()), "MakeProjectTemplateDialog(0)") << dots;
        CloseAll();
    }
    EXPECT_EQ(log.Count("Can't use '.' in file name"), 3) << log.Text();
    EXPECT_EQ(Listing(Host("Project Templates")), store);
    EXPECT_EQ(Listing(Host("Project Templates/KEEP")), std::set<std::string>{"OLD.TXT"});
    EXPECT_EQ(Listing(Host("")), parent);
    for (const auto &p : link->Parameters())
        EXPECT_NE(p.number, 44) << "no backup set up";
}

// An existing name asks "OVERWRITE FILE?" on NO: NO keeps the folder; YES
// replaces it. An empty project asks nothing else, and the archiver is set
// up for a settings-only backup, handed to the backup page.
TEST_F(TemplatePages, AnExistingNameIsReplacedOnlyOnYes)
{
    StoredTemplate("MIX");
    Make("MIX", {{"OVERWRITE FILE?", {kEnter}}});  // NO is shown first
    EXPECT_EQ(ShownMessage(), "TEMPLATE CANCL'D/PRESS ANY BUTTON");
    EXPECT_EQ(log.Count(" Overwrite?"), 1) << log.Text();
    EXPECT_EQ(Listing(Host("Project Templates/MIX")), std::set<std::string>{"OLD.TXT"});
    CloseAll();

    ASSERT_TRUE(S()->IsEmpty());
    Make("MIX", {{"OVERWRITE FILE?", {kRight, kEnter}}});
    EXPECT_EQ(DescribeDialog(manager->CurDialog()), "BackupDialog(\"TEMPLATE:\", 1)");
    EXPECT_EQ(log.Count("INCLUDE AUDIO IN"), 0);
    EXPECT_TRUE(fs::is_directory(Host("Project Templates/MIX")));
    EXPECT_TRUE(Listing(Host("Project Templates/MIX")).empty()) << "replaced by a fresh folder";
    EXPECT_EQ(controller->ArchiveFormat(), 4);
    EXPECT_EQ(controller->ArchiveWriteMode(), 0);
    EXPECT_STREQ(controller->ArchiveFileName(), "MIX");
    EXPECT_EQ(archiver->TimeRange(), 0);
    EXPECT_EQ(archiver->IncludeUndoLevels(), 0);
    EXPECT_EQ(archiver->Grouping(), 0);
    EXPECT_EQ(archiver->SelectedProject(), P()->CurProject());
    EXPECT_EQ(archiver->Device(), theFileSystem->GetSystemVolumeID());
    EXPECT_EQ(P()->BackupMode(), 0);
    EXPECT_EQ(controller->DirtyMask() & 4, 4);
    int sent = 0;
    for (const auto &p : link->Parameters())
        if (p.number == 44) {
            EXPECT_EQ(p.value, 0);
            ++sent;
        }
    EXPECT_EQ(sent, 1) << "the backup mode, to the linked units";
    CloseAll();
}

// The questions come first: a CANCEL at "INCLUDE AUDIO IN" or at "INCLUDE
// UNDO IN" leaves the old template's folder as it was; YES to both asks
// the whole project with its undo levels.
TEST_F(TemplatePages, TheQuestionsComeBeforeTheDiskChanges)
{
    StoredTemplate("SONG");
    NotEmpty(true);
    const Answer overwrite{"OVERWRITE FILE?", {kRight, kEnter}};
    const struct {
        const char *why;
        std::vector<Answer> answers;
        int range, undo;  // -1: cancelled
    } cases[] = {
        {"cancel at audio", {overwrite, {"INCLUDE AUDIO IN", {kCancel}}}, -1, -1},
        {"audio, no undo", {overwrite, {"INCLUDE AUDIO IN", {kEnter}}, {"INCLUDE UNDO IN", {kLeft, kEnter}}}, 3, 0},
        {"audio and undo", {overwrite, {"INCLUDE AUDIO IN", {kEnter}}, {"INCLUDE UNDO IN", {kEnter}}}, 3, 99},
        {"no audio", {overwrite, {"INCLUDE AUDIO IN", {kLeft, kEnter}}}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        archiver->TimeRange(7);
        archiver->IncludeUndoLevels(7);
        Make("SONG", c.answers);
        if (c.range < 0) {
            EXPECT_EQ(ShownMessage(), "TEMPLATE CANCL'D/PRESS ANY BUTTON");
            EXPECT_EQ(Listing(Host("Project Templates/SONG")), std::set<std::string>{"OLD.TXT"});
            EXPECT_EQ(archiver->TimeRange(), 7) << "nothing set up";
        } else {
            EXPECT_EQ(DescribeDialog(manager->CurDialog()), "BackupDialog(\"TEMPLATE:\", 1)");
            EXPECT_EQ(archiver->TimeRange(), c.range);
            EXPECT_EQ(archiver->IncludeUndoLevels(), c.undo);
            EXPECT_TRUE(Listing(Host("Project Templates/SONG")).empty());
            StoredTemplate("SONG");
        }
        CloseAll();
    }
}

}  // namespace
}  // namespace dialogtest
