// The goto and new-project pages on a disk image with the real engine and
// controller: each page runs on its own thread as the dialog manager's task
// would, the test reads the LCD and presses the keys. What the pages did is
// judged by the project list, the loaded song and mdir of the image.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include "MountImageFixture.h"
#include "control/ProjectReader.h"
#include "dialog/ProjectDialogs.h"
#include "engine/RI8.h"
#include "file/MorvaDirExplorer.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/RTXTime.h"
#include "volume/FileVolume.h"

namespace mountimage {
namespace {

using morva::test::ShownLine;
using morva::test::WaitUntil;

class ProjectPages : public MountImageTest {
protected:
    void SetUp() override
    {
        MountImageTest::SetUp();
        if (HasFatalFailure())
            return;
        const Mounted m = RemoteMount();
        ASSERT_EQ(m.mount, 0) << log.Text();
        ASSERT_TRUE(engine->MountedFlag());
        // The fresh disk's project 1, current, named and so defined.
        ASSERT_EQ(controller->NameProject(1, "FIRST", nullptr, nullptr), err::NoError);
        ASSERT_TRUE(Entry(1)->IsDefined());
    }
    ProjectArray *Projects() { return controller->System()->Projects(); }
    const Project *Entry(int n) { return Projects()->GetProject(n); }
    // Project n made, named and saved; project 1 current again after.
    void Make(int n, const char *name)
    {
        ASSERT_EQ(controller->GotoProject(n, name), err::NoError) << log.Text();
        ASSERT_EQ(controller->GotoProject(1, nullptr), err::NoError) << log.Text();
    }
    // Opens the page over the asker and runs the manager's loop until it
    // closes; `work` presses the keys meanwhile.
    void RunPage(Dialog *page, const std::function<void()> &work)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            manager->PushDialog(page);
            manager->ProcessDialog();
            done = true;
        });
        work();
        if (!WaitUntil([&] { return done.load(); }))
            ADD_FAILURE() << "page still open: " << Top() << " " << ShownLine(0) << "/" << ShownLine(1);
        while (!done.load()) {
            Tap(panelkey::kEnter);
            (void)WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(200));
        }
        t.join();
    }
    int Calls(const char *name) const
    {
        int n = 0;
        for (const auto &call : controller->Calls())
            n += call.name == name;
        return n;
    }
    ::testing::AssertionResult Shows(const std::string &line0, const std::string &line1)
    {
        if (WaitUntil([&] { return ShownLine(0) == line0 && ShownLine(1) == line1; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "shown |" << ShownLine(0) << "|" << ShownLine(1) << "| for |" << line0 << "|" << line1 << "|";
    }
    bool ShowsTop(const std::string &prefix)
    {
        return WaitUntil([&] { return ShownLine(0).rfind(prefix, 0) == 0; });
    }
    void Wheel(int steps)
    {
        // Four counts of the wheel make one step of a number field of 999.
        manager->QueueEvent(MorvaEvent(DialogManager::kWheel, 0, 0, unsigned(4 * steps)), 0);
    }
    void Type(const std::string &text)
    {
        for (char ch : text) {
            if (ch >= '0' && ch <= '9')
                Tap(panelkey::kDigit0 + unsigned(ch - '0'));
            else if (ch >= 'A' && ch <= 'Z')
                Tap(panelkey::kLetterA + unsigned(ch - 'A'));
            else if (ch == ' ')
                Tap(panelkey::kSpace);
        }
    }
    // The date of a project entry as the page writes it, read independently
    // of the page: "%y%b%d" of its DOS time in the C locale.
    static std::string Date(unsigned long dos)
    {
        tm t{};
        RTXTime::DOS2Time(dos, &t);
        static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char text[16];
        std::snprintf(text, sizeof text, "%02d%s%02d", t.tm_year % 100, months[t.tm_mon % 12], t.tm_mday);
        return text;
    }
    // Replaces a saved project's files by one that no load can read.
    void Damage(int project)
    {
        FileVolume *v = engine->Volume(kBay);
        ASSERT_NE(v, nullptr);
        char path[64];
        for (const char *name : {"\\PROJECTS\\PROJ%02d.BIN", "\\RECOVERY\\PROJ%02d.BIN", "\\RECOVERY\\PROJ%02d.TXT",
                                 "\\PROJECTS\\PROJ%02d.TXT"}) {
            std::snprintf(path, sizeof path, name, project);
            (void)v->RemoveFile(path);
        }
        std::snprintf(path, sizeof path, "\\PROJECTS\\PROJ%02d.TXT", project);
        ASSERT_EQ(v->CreateFile(path, 0x20), 0);
        Plant(v, path, "\r\nBEGIN=Nonsense\r\n");
    }
};

// The wheel steps through the defined projects with their names and dates;
// a typed number nobody uses reads "UNUSED" with no date; ENTER loads the
// project shown and closes the page.
TEST_F(ProjectPages, GotoShowsEachDefinedProjectAndLoadsTheOneShown)
{
    ASSERT_NO_FATAL_FAILURE(Make(3, "THIRD"));
    ASSERT_NO_FATAL_FAILURE(Make(5, "FIFTH"));
    RunPage(new GotoProjectDialog(1, 0), [&] {
        EXPECT_TRUE(Shows("PROJ:001 " + Date(Entry(1)->Time()), "FIRST"));
        Wheel(1);
        EXPECT_TRUE(Shows("PROJ:003 " + Date(Entry(3)->Time()), "THIRD")) << ShownLine(0) << "/" << ShownLine(1);
        Wheel(1);
        EXPECT_TRUE(Shows("PROJ:005 " + Date(Entry(5)->Time()), "FIFTH")) << ShownLine(0) << "/" << ShownLine(1);
        EXPECT_TRUE(std::regex_match(ShownLine(0), std::regex(R"(PROJ:005 \d\d[A-Z][a-z]{2}\d\d)"))) << ShownLine(0);
        Type("009");
        EXPECT_TRUE(Shows("PROJ:009", "UNUSED")) << ShownLine(0) << "/" << ShownLine(1);
        EXPECT_EQ(theDisplay->Lcd()->ScreenLine(0).substr(9, 7), "       ");
        Wheel(-1);
        EXPECT_TRUE(Shows("PROJ:005 " + Date(Entry(5)->Time()), "FIFTH"));
        Wheel(-1);
        EXPECT_TRUE(Shows("PROJ:003 " + Date(Entry(3)->Time()), "THIRD"));
        Tap(panelkey::kEnter);
    });
    EXPECT_EQ(controller->Prefs()->CurProject(), 3);
    EXPECT_NE(controller->ProjectLoaded(), 0);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_FALSE(Projects()->GetProject(9)->IsDefined()) << "showing a number defines nothing";
}

// Opened after a mount the page cannot be left: every leave key is
// ignored; opened from the menu each of them closes it.
TEST_F(ProjectPages, GotoOpenedNotCancellableIgnoresTheLeaveKeys)
{
    const unsigned leave[] = {panelkey::kCancel, panelkey::kMenuPrev, panelkey::kMenuEscFP, 91};
    RunPage(new GotoProjectDialog(0, 0), [&] {
        ASSERT_TRUE(ShowsTop("PROJ:001"));
        for (unsigned key : leave) {
            Tap(key);
            Tap(panelkey::kUp);  // a key after it shows the page still reads keys
            EXPECT_TRUE(WaitUntil([&] { return manager->PendingMessages() == 0; }));
            EXPECT_EQ(Top(), "GotoProjectDialog(0, 0)") << key;
        }
        Tap(panelkey::kEnter);
    });
    for (unsigned key : leave) {
        RunPage(new GotoProjectDialog(1, 0), [&] {
            ASSERT_TRUE(ShowsTop("PROJ:001"));
            Tap(key);
        });
        EXPECT_EQ(manager->CurDialog(), asker) << key;
    }
}

// A project whose files no load can read: "CAN'T LOAD PROJ" / "SELECT
// ANOTHER", the page stays for another number, which then loads.
TEST_F(ProjectPages, GotoADamagedProjectSaysSoAndStays)
{
    ASSERT_NO_FATAL_FAILURE(Make(2, "BROKEN"));
    ASSERT_NO_FATAL_FAILURE(Make(4, "GOOD"));
    ASSERT_NO_FATAL_FAILURE(Damage(2));
    RunPage(new GotoProjectDialog(1, 0), [&] {
        ASSERT_TRUE(ShowsTop("PROJ:001"));
        Wheel(1);
        ASSERT_TRUE(Shows("PROJ:002 " + Date(Entry(2)->Time()), "BROKEN"));
        Tap(panelkey::kEnter);
        EXPECT_TRUE(Shows("CAN'T LOAD PROJ", "SELECT ANOTHER")) << ShownLine(0) << "/" << ShownLine(1);
        Tap(panelkey::kCancel);
        EXPECT_TRUE(ShowsTop("PROJ:0")) << ShownLine(0);
        EXPECT_EQ(Top().rfind("GotoProjectDialog(1, 0)", 0), 0u) << Top();
        Type("004");
        EXPECT_TRUE(WaitUntil([&] { return ShownLine(1) == "GOOD"; })) << ShownLine(1);
        Tap(panelkey::kEnter);
    });
    EXPECT_EQ(controller->Prefs()->CurProject(), 4);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
}

// A project whose region plays a take the disk does not hold loads, and the
// check after it finds the fault: "PROJ HAS ERRORS" / "VIEW?"; NO says how
// to fix them and closes the page, YES opens the error list over the page.
TEST_F(ProjectPages, GotoAProjectWithErrorsAsksToViewThem)
{
    ASSERT_NO_FATAL_FAILURE(Make(2, "FAULTY"));
    ASSERT_EQ(controller->GotoProject(2, nullptr), err::NoError) << log.Text();
    controller->Song()->RegionList(5)->AddTail(new Region(SampleNumber::ZeroBias() + SampleNumber(4800),
                                                          FileID(0x105ul), SampleNumber(0), SampleNumber(96000)),
                                               DelRegion);
    controller->MarkDirty(Controller::kDirtyProject);
    ASSERT_EQ(controller->GotoProject(1, nullptr), err::NoError) << log.Text();
    // The question opens on YES. What each answer shows: the message, or
    // the error list (its overall result on line 1), judged on the LCD
    // while the page runs; ENTER closes the message, CANCEL the list.
    const struct {
        std::vector<unsigned> keys;
        std::string line0, line1;
        unsigned closeKey;
    } answers[] = {
        {{panelkey::kLeft, panelkey::kEnter}, "CHECK PROJECT", "TO FIX ERRORS", panelkey::kEnter},
        {{panelkey::kEnter}, "PLAYLIST ERRORS:", "OVERALL:", panelkey::kCancel},
    };
    for (const auto &a : answers) {
        SCOPED_TRACE(a.line0);
        ASSERT_EQ(controller->GotoProject(1, nullptr), err::NoError);
        RunPage(new GotoProjectDialog(1, 0), [&] {
            ASSERT_TRUE(ShowsTop("PROJ:001"));
            Wheel(1);
            ASSERT_TRUE(WaitUntil([&] { return ShownLine(1) == "FAULTY"; })) << ShownLine(1);
            Tap(panelkey::kEnter);
            EXPECT_TRUE(Shows("PROJ HAS ERRORS", "VIEW?   NO YES")) << ShownLine(0) << "/" << ShownLine(1);
            for (unsigned key : a.keys)
                Tap(key);
            EXPECT_TRUE(WaitUntil([&] {
                return ShownLine(0) == a.line0 && ShownLine(1).rfind(a.line1, 0) == 0 && ShownLine(1) != "OVERALL:OK";
            })) << ShownLine(0)
                << "/" << ShownLine(1);
            Tap(a.closeKey);
        });
        EXPECT_EQ(controller->Prefs()->CurProject(), 2) << "the project stays loaded";
        EXPECT_EQ(manager->CurDialog(), asker) << Top();
    }
}

// A load that runs out of memory: "NO FREE RAM" / "CAN'T GOTO PROJ", and
// the chain closes with the message; the project before stays current.
TEST_F(ProjectPages, GotoWithoutMemorySaysNoFreeRam)
{
    ASSERT_NO_FATAL_FAILURE(Make(2, "LARGE"));
    // Project 2's load answers no memory; every other load reads the files.
    class NoMemoryForTwo : public ProjectReader {
    public:
        explicit NoMemoryForTwo(Controller &c) : c(c) { c.UseProjectReader(this); }
        ~NoMemoryForTwo() override { c.UseProjectReader(nullptr); }
        err::Code LoadProject(int project, int live, FileMap *map, int reportMissing, int mode) override
        {
            if (project == 2)
                return err::NoMemory;
            c.UseProjectReader(nullptr);
            const err::Code status = c.LoadProject(project, live, map, reportMissing, mode);
            c.UseProjectReader(this);
            return status;
        }

    private:
        Controller &c;
    } reader(*controller);
    RunPage(new GotoProjectDialog(1, 0), [&] {
        ASSERT_TRUE(ShowsTop("PROJ:001"));
        Wheel(1);
        ASSERT_TRUE(WaitUntil([&] { return ShownLine(1) == "LARGE"; })) << ShownLine(1);
        Tap(panelkey::kEnter);
        EXPECT_TRUE(Shows("NO FREE RAM", "CAN'T GOTO PROJ")) << ShownLine(0) << "/" << ShownLine(1);
        Tap(panelkey::kCancel);
    });
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_EQ(controller->Prefs()->CurProject(), 1);
    EXPECT_EQ(std::string(controller->Song()->Name()).rfind("FIRST", 0), 0u) << controller->Song()->Name();
}

// NEW PROJ from the default settings: the next free number over an empty
// name; the project is made with the typed name, becomes current, the state
// is saved (its file on the disk), and the system volume's browser is back
// at its root.
TEST_F(ProjectPages, CreateFromDefaultSettingsMakesNamesAndSavesTheProject)
{
    ASSERT_NO_FATAL_FAILURE(Make(2, "TWO"));
    controller->NewProjectTemplate("DEFAULT SETTINGS");
    MorvaDirExplorer *explorer = fs->SystemDirExplorer("Project Templates", nullptr);
    ASSERT_NE(explorer, nullptr);
    char *dir = nullptr, *root = nullptr;
    ASSERT_EQ(explorer->GetMountDirPath(root), err::NoError);
    const std::string top = root;
    ASSERT_EQ(explorer->GetCurrentDirPath(dir), err::NoError);
    ASSERT_NE(std::string(dir), top);
    RunPage(new CreateProjectDialog(1, 0), [&] {
        EXPECT_TRUE(Shows("NEW PROJ: 003", "UNTITLED"));
        Type("MIX A");
        Tap(panelkey::kEnter);
    });
    EXPECT_EQ(controller->Prefs()->CurProject(), 3);
    ASSERT_TRUE(Entry(3)->IsDefined());
    // The letter keys type small letters, as the field shows them.
    EXPECT_EQ(std::string(Entry(3)->Name()).rfind("mix a", 0), 0u) << Entry(3)->Name();
    EXPECT_TRUE(controller->Song()->IsEmpty());
    const std::set<std::string> files = Files();
    bool saved = false;
    for (const std::string &f : files)
        saved |= f.rfind("::/PROJECTS/PROJ03.", 0) == 0;
    EXPECT_TRUE(saved) << ::testing::PrintToString(files);
    ASSERT_EQ(explorer->GetCurrentDirPath(dir), err::NoError);
    EXPECT_EQ(std::string(dir), top) << "the browser stands at its root";
    Fsck();
}

// "CURRENT SETTINGS": the name starts as the current project's; the new
// project has the current project's settings but none of its points.
// With every number taken the page says "NO MORE PROJECTS" at once.
TEST_F(ProjectPages, CreateFromCurrentSettingsAndWithNoFreeNumber)
{
    ASSERT_NO_FATAL_FAILURE(Make(2, "SOURCE"));
    ASSERT_EQ(controller->GotoProject(2, nullptr), err::NoError);
    controller->Song()->TrackName(4, "KICK");
    controller->Song()->AddPoint(new LocatePoint(SampleNumber(SampleNumber::ZeroBias() + 48000), 7, "POINT", 0));
    controller->MarkDirty(Controller::kDirtyProject);
    controller->NewProjectTemplate("CURRENT SETTINGS");
    RunPage(new CreateProjectDialog(1, 0), [&] {
        EXPECT_TRUE(Shows("NEW PROJ: 003", "SOURCE"));
        Tap(panelkey::kEnter);
    });
    EXPECT_EQ(controller->Prefs()->CurProject(), 3);
    ASSERT_TRUE(Entry(3)->IsDefined());
    EXPECT_EQ(std::string(Entry(3)->Name()).rfind("SOURCE", 0), 0u) << Entry(3)->Name();
    EXPECT_EQ(std::string(controller->Song()->TrackName(4)).rfind("KICK", 0), 0u);
    EXPECT_EQ(controller->Song()->NumPoints(), 0) << "settings, not points";

    // Every number taken.
    for (int n = 1; n <= 999; ++n)
        if (!Entry(n)->IsDefined())
            Projects()->GetProject(n)->Time(Entry(3)->Time());
    RunPage(new CreateProjectDialog(1, 0), [&] {
        EXPECT_TRUE(Shows("NO MORE PROJECTS", "PRESS ANY BUTTON")) << ShownLine(0) << "/" << ShownLine(1);
        Tap(panelkey::kEnter);
    });
    EXPECT_EQ(controller->Prefs()->CurProject(), 3);
}

// A copy that fails names nothing: no project is left defined without a
// file, and the page says "CANT CREATE PROJ" with the log line.
TEST_F(ProjectPages, AFailedCopyNamesNothing)
{
    controller->NewProjectTemplate("CURRENT SETTINGS");
    const int current = controller->Prefs()->CurProject();
    // The current project's files are damaged under it (its state saved
    // first, so no save writes it again): the copy cannot read its source.
    ASSERT_EQ(controller->SaveState(0), err::NoError);
    ASSERT_NO_FATAL_FAILURE(Damage(current));
    controller->ClearCalls();
    RunPage(new CreateProjectDialog(1, 0), [&] {
        ASSERT_TRUE(ShowsTop("NEW PROJ: 002"));
        Type("LOST");
        Tap(panelkey::kEnter);
        EXPECT_TRUE(Shows("CANT CREATE PROJ", "PRESS ANY BUTTON")) << ShownLine(0) << "/" << ShownLine(1);
        Tap(panelkey::kEnter);
    });
    EXPECT_FALSE(Entry(2)->IsDefined()) << Entry(2)->Name();
    EXPECT_EQ(log.Count("creating project 2"), 1) << log.Text();
    EXPECT_EQ(Calls("NameProject"), 0);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
}

// A stored template whose restore brings nothing in (the restore page
// reports its own failure; here no archiver runs, so it says " ARCHIVER
// ERROR "): the digital I/O applied, the state saved, the page closed, no
// project switched and no message of this page's.
TEST_F(ProjectPages, AStoredTemplateThatRestoresNothingSwitchesNothing)
{
    controller->NewProjectTemplate("MY TEMPLATE");
    controller->ClearCalls();
    RunPage(new CreateProjectDialog(1, 0), [&] {
        ASSERT_TRUE(ShowsTop("NEW PROJ: 002"));
        EXPECT_TRUE(WaitUntil([&] { return ShownLine(1) == "UNTITLED"; })) << "no name preset";
        Tap(panelkey::kEnter);
        EXPECT_TRUE(WaitUntil([&] { return Top() == "RestoreDialog(\"LOADING TEMPLATE\", 0, 0)"; })) << Top();
        RTXMessage tick;
        tick.half[0] = DialogManager::kTickEvent;
        EXPECT_EQ(manager->TimerQueue()->SendMessage(tick, -1), 0);
        EXPECT_TRUE(WaitUntil([&] { return ShownLine(0).find("ARCHIVER ERROR") != std::string::npos; }))
            << ShownLine(0);
        Tap(panelkey::kEnter);
    });
    EXPECT_EQ(controller->Prefs()->CurProject(), 1);
    EXPECT_FALSE(Entry(2)->IsDefined());
    EXPECT_EQ(log.Count("CANT CREATE PROJ"), 0);
    EXPECT_EQ(log.Count("creating project"), 0);
    EXPECT_EQ(Calls("SetDigitalIO"), 1);
    EXPECT_GE(Calls("SaveState"), 1);
    EXPECT_EQ(controller->ArchiveWriteMode(), 1);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
}

}  // namespace
}  // namespace mountimage
