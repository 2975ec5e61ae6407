// The pages that choose data sets and projects for the archiver's CONFIRMING
// question, and the salvage and discard progress pages, against the real
// archiver task over a catalog of three sets: the keys go through the
// dialog manager, the lines are read on the LCD, the answer in the
// archiver (its Confirm request and the catalog's marks).
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TapePageFixture.h"
#include "archiver/Archiver.h"
#include "archiver/ArchiverTask.h"
#include "dialog/DataSetStatusDialog.h"
#include "dialog/SalvageDialogs.h"
#include "file/FileSystem.h"
#include "model/DataSet.h"
#include "model/Project.h"
#include "remote/midi/MIDIReceiver.h"
#include "rtx/RTXTime.h"
#include "support/WaitUntil.h"

using namespace panelkey;

namespace dialogtest {
namespace {

constexpr unsigned kMarkLoc = 64;
constexpr unsigned kMarkIn = 86;
constexpr unsigned kMarkOut = 87;
constexpr unsigned kLetterN = kLetterA + 13;

struct SetRow {
    const char *name;
    int format;
    std::vector<std::pair<int, const char *>> projects;  // number, name ("" for none)
    unsigned long time;
    int firstTrack, lastTrack;
    std::vector<unsigned long> groups;  // blocks per disk group; none: a legacy set of `blocks`
    unsigned long blocks;
};

// 2024-03-05 14:07 as a DOS date and time.
unsigned long March5th()
{
    tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    return RTXTime::GetDOSDateTime(&t);
}

std::unique_ptr<DataSet> MakeSet(const SetRow &row)
{
    auto set = std::make_unique<DataSet>();
    set->Name(row.name);
    set->BackupFormat(row.format);
    set->BackupTime(row.time);
    set->FirstTrack(row.firstTrack);
    set->LastTrack(row.lastTrack);
    set->TrackConfiguration()->ClusterSize(65536);
    set->TapeStatus(2);
    set->StartTape(1);
    set->TapeNumber(1);
    for (const auto &[number, name] : row.projects) {
        Project *p = set->Projects()->GetProject(number);
        p->Time(0x58000000ul + number);
        p->Name(name);
    }
    for (size_t g = 0; g < row.groups.size(); ++g)
        set->AddGroupCount(int(g), row.groups[g]);
    if (row.groups.empty())
        set->BlockCount(row.blocks);
    return set;
}

// The page the status pages open over (the tape page, on the unit): the
// keys that close a page are released on it.
class UnderPage : public TapePage {
protected:
    void SetUp() override
    {
        TapePage::SetUp();
        Fresh();
    }
    // Every page closed but a fresh page under them.
    void Fresh()
    {
        CloseAll();
        base = new DialogShell("UnderPage", "", 0);
        Open(base);
    }
    // Modal, then the answers' releases left in the queue run, so no
    // answer key stays held.
    void Ask(const std::function<void()> &act, const std::vector<Answer> &answers)
    {
        Modal(act, answers);
        (void)RunQueued();
    }
    Dialog *base = nullptr;
};

class SetPages : public UnderPage {
protected:
    void SetUp() override
    {
        UnderPage::SetUp();
        if (HasFatalFailure())
            return;
        engine->TracksPerDisk(12);
        // Disk groups 0 and 1 are installed.
        engine->Group(0, PhysicalChannelMask(), 1000);
        engine->Group(1, PhysicalChannelMask(), 1000);
        const SetRow rows[] = {
            {"EVENING MIX", 4, {{1, "VERSE"}, {2, "CHORUS"}, {3, "BRIDGE"}}, March5th(), 1, 24, {100, 204700}, 0},
            {"OLD REEL", 3, {{1, "DRUMS"}}, 0, 0, 24, {}, 1000},
            {"LIVE", 5, {{1, "SOUNDCHECK"}, {2, ""}, {5, "ENCORE"}}, March5th(), 25, 48, {0, 0, 100, 100}, 0},
        };
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(A().Catalog()->AddSet(MakeSet(rows[i]), i + 1, nullptr), err::NoError);
        // Room everywhere unless a test takes it away.
        Room([](int) { return 1000000ul; }, [](int) { return 1; });
    }
    void Room(std::function<unsigned long(int)> free, std::function<int(int)> installed)
    {
        Archiver::DiskGroups groups;
        groups.blocksFree = std::move(free);
        groups.installed = std::move(installed);
        groups.total = [](int g) -> long { return g < 4 ? 1000000 : 0; };
        A().Groups(groups);
    }
    DataSet *Set(int n) { return A().Catalog()->DataSet(n - 1); }
    std::vector<int> Flags()
    {
        std::vector<int> flags;
        for (int n = 1; n <= 3; ++n)
            flags.push_back(Set(n)->SelectedFlag());
        return flags;
    }
    void Unmark()
    {
        for (int n = 1; n <= 3; ++n) {
            Set(n)->SelectedFlag(0);
            Set(n)->Projects()->ResetSelected();
        }
    }
    // The archiver's answer to the page that just closed.
    int Answered()
    {
        const std::vector<std::string> took = Took("DoConfirm");
        EXPECT_EQ(std::count(took.begin(), took.end(), "DoConfirm"), 1);
        return ArchiverTestAccess::ConfirmAnswer(A());
    }
    bool Erased() const
    {
        for (const auto &call : controller->Calls())
            if (call.name == std::string("EraseAll"))
                return true;
        return false;
    }
    char MarkAt(int column) const { return Lcd(0).at(size_t(column)); }
};

// Every fact of the set page by mode on the LCD: the mode field stops at
// TYPE, the marker reads "v" only there; a legacy set of one project shows
// "PROJ " and its project's name.
TEST_F(SetPages, TheSetPageShowsEachFactByMode)
{
    Open(new DataSetStatusDialog(&A(), 0));
    EXPECT_EQ(Lcd(0), " SET 01/03 NAME^");
    EXPECT_EQ(Lcd(1), "EVENING MIX     ");
    char size[40];
    std::snprintf(size, sizeof size, "100MB%5lu TKMIN", engine->Kbytes2Seconds(204800 / 2) / 60);
    const std::vector<std::pair<std::string, std::string>> modes = {
        {" SET 01/03 DATE^", "24-Mar-05 02:07P"}, {" SET 01/03 PROJ^", "03 PROJECTS     "},
        {" SET 01/03 TRKS^", "TRACKS 01-24    "}, {" SET 01/03 SIZE^", size},
        {" SET 01/03 DISK^", "64K CLUSTERS    "}, {" SET 01/03 STAT^", "COMPLETE BACKUP "},
        {" SET 01/03 TYPEv", "MORVA(WITH UNDO)"}, {" SET 01/03 TYPEv", "MORVA(WITH UNDO)"},
    };
    Tap(kRight);
    for (const auto &[line0, line1] : modes) {
        Tap(kUp);
        EXPECT_EQ(Lcd(0), line0);
        EXPECT_EQ(Lcd(1), line1);
    }
    Tap(kDown);
    EXPECT_EQ(Lcd(0), " SET 01/03 STAT^");

    // The legacy set of one project.
    Tap(kLeft);
    Tap(kUp);
    EXPECT_EQ(Lcd(0), "PROJ 02/03 STAT^");
    Tap(kRight);
    Tap(kLetterN);
    EXPECT_EQ(Lcd(0), "PROJ 02/03 NAME^");
    EXPECT_EQ(Lcd(1), "DRUMS           ");
    const char *legacy[] = {"                ", "1 PROJECT       ", "UNKNOWN         "};
    for (const char *line1 : legacy) {
        Tap(kUp);
        EXPECT_EQ(Lcd(1), line1);
    }
}

// The status and type rows, and the date cut to 16 columns.
TEST_F(SetPages, StatusAndTypeRows)
{
    const struct {
        int status, tape, start;
        const char *line;
    } stats[] = {
        {0, 1, 1, "PARTIAL BACKUP  "}, {1, 2, 1, "DISK 2 OF BACKUP"}, {2, -1, 1, "BACKUP          "},
        {2, 4, 4, "COMPLETE BACKUP "}, {2, 3, 1, "DISK 3 of 3     "}, {3, 1, 1, "DELETED BACKUP  "},
        {7, 1, 1, "BACKUP          "},
    };
    DataSet set;
    for (const auto &s : stats) {
        set.TapeStatus(s.status);
        set.TapeNumber(s.tape);
        set.StartTape(s.start);
        EXPECT_EQ(DataSetStatusDialog::ModeLine(&set, DataSetStatusDialog::kStat), s.line);
    }
    const struct {
        int format;
        const char *line;
    } types[] = {{3, "DSET            "}, {4, "MORVA(WITH UNDO)"}, {5, "BWAV(NO UNDO)   "}, {6, "BWAV(NO UNDO)   "}};
    for (const auto &t : types) {
        set.BackupFormat(t.format);
        EXPECT_EQ(DataSetStatusDialog::ModeLine(&set, DataSetStatusDialog::kType), t.line);
    }
    EXPECT_EQ(DataSetStatusDialog::DateText(March5th()), "24-Mar-05 02:07P");
    EXPECT_EQ(DataSetStatusDialog::DateText(0), std::string(16, ' '));
}

// The marking keys, and ENTER: the marked sets, or the shown one alone when
// none is marked; the page closes with the answer yes.
TEST_F(SetPages, MarksAndEnter)
{
    Put(Archiver::kConfirming, Archiver::kSalvage);
    Open(new DataSetStatusDialog(&A(), 0));
    const struct {
        unsigned key;
        char mark;
    } keys[] = {{kPlayFP, '+'}, {kPlayFP, ' '},  {kMarkIn, '+'},  {kMinus, ' '},
                {kPlus, '+'},   {kMarkOut, ' '}, {kMarkLoc, '+'}, {kSpace, ' '}};
    for (const auto &k : keys) {
        Tap(k.key);
        EXPECT_EQ(MarkAt(10), k.mark) << k.key;
    }
    EXPECT_EQ(Flags(), (std::vector<int>{0, 0, 0}));
    Tap(kUp);
    Tap(kEnter);
    EXPECT_EQ(Answered(), 1);
    EXPECT_EQ(Flags(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(manager->CurDialog(), base);

    Put(Archiver::kConfirming, Archiver::kSalvage);
    Unmark();
    Open(new DataSetStatusDialog(&A(), 0));
    Tap(kPlayFP);
    Tap(kUp);
    Tap(kUp);
    Tap(kPlayFP);
    EXPECT_EQ(Lcd(0), " SET 03/03+NAME^");
    Tap(kEnter);
    EXPECT_EQ(Answered(), 1);
    EXPECT_EQ(Flags(), (std::vector<int>{1, 0, 1}));
}

// The questions are opened with STOP (FP), which accepts as ENTER does:
// the ENTER that answers them must not find ENTER still held.

// A delete asks twice, NO first each time; anything but YES twice closes
// the page and answers no.
TEST_F(SetPages, ADeleteAsksTwice)
{
    const struct {
        std::vector<Answer> answers;
        int answer;
    } cases[] = {
        {{{"DELETE SELECTED", {kEnter}}}, 0},
        {{{"DELETE SELECTED", {kRight, kEnter}}, {"CANNOT BE UNDONE", {kEnter}}}, 0},
        {{{"DELETE SELECTED", {kRight, kEnter}}, {"CANNOT BE UNDONE", {kRight, kEnter}}}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        Unmark();
        asked.clear();
        Put(Archiver::kConfirming, Archiver::kDiscard);
        Open(new DataSetStatusDialog(&A(), 0));
        Ask([&] { Tap(kStopFP); }, c.answers);
        ASSERT_EQ(asked.size(), c.answers.size());
        EXPECT_EQ(asked[0].rfind("DELETE SELECTED/BACKUPS?", 0), 0u) << asked[0];
        if (asked.size() > 1) {
            EXPECT_EQ(asked[1].rfind("CANNOT BE UNDONE/PROCEED?", 0), 0u) << asked[1];
        }
        EXPECT_EQ(Answered(), c.answer);
        EXPECT_EQ(manager->CurDialog(), base);
    }
}

// The room of a restore: an installed group short of room shows "AUDIO
// DRIVE FULL" and keeps the page; groups not installed ask "RESTORE %d OF
// %d"; a legacy set without room offers to erase the audio disks first.
TEST_F(SetPages, TheRoomOfARestore)
{
    // Set 1 needs groups 0 and 1; group 1 has too little room.
    Room([](int g) { return g == 1 ? 40ul : 1000000ul; }, [](int) { return 1; });
    Put(Archiver::kConfirming, Archiver::kRestore);
    auto *page = new DataSetStatusDialog(&A(), 0);
    Open(page);
    Tap(kEnter);
    const std::string shown = MessageOnTop();
    EXPECT_EQ(shown.rfind("AUDIO DRIVE FULL/", 0), 0u) << shown;
    EXPECT_NE(shown.find(" XTRA REQ'D"), std::string::npos) << shown;
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), page) << "the page stays to unmark sets";
    EXPECT_TRUE(Took().empty());
    Fresh();
    (void)Took();

    // Sets 1 and 3 marked; groups 2 and 3 (set 3's) are not installed.
    Unmark();
    Room([](int g) { return g < 2 ? 1000000ul : 0ul; }, [](int g) { return g < 2 ? 1 : 0; });
    Put(Archiver::kConfirming, Archiver::kRestore);
    Open(new DataSetStatusDialog(&A(), 0));
    Tap(kPlayFP);
    Tap(kUp);
    Tap(kUp);
    Tap(kPlayFP);
    asked.clear();
    Ask([&] { Tap(kStopFP); }, {{"RESTORE 24 OF 48", {kEnter}}});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("RESTORE 24 OF 48/TRACKS? ", 0), 0u) << asked[0];
    EXPECT_EQ(Answered(), 1) << "YES is shown first";

    // The legacy set without room: YES erases every audio disk first; NO
    // and NO again answer no.
    Room([](int) { return 500ul; }, [](int) { return 1; });
    const struct {
        std::vector<Answer> answers;
        bool erased;
        int answer;
    } legacy[] = {
        {{{"OLD TAPE! ERASE", {kRight, kEnter}}}, true, 1},
        {{{"OLD TAPE! ERASE", {kEnter}}, {"CONTINUE RESTOR?", {kEnter}}}, false, 0},
    };
    for (const auto &c : legacy) {
        SCOPED_TRACE(c.answer);
        Unmark();
        controller->ClearCalls();
        asked.clear();
        Put(Archiver::kConfirming, Archiver::kRestore);
        Open(new DataSetStatusDialog(&A(), 0));
        Tap(kUp);
        Ask([&] { Tap(kStopFP); }, c.answers);
        ASSERT_EQ(asked.size(), c.answers.size());
        EXPECT_EQ(asked[0].rfind("OLD TAPE! ERASE/DISKS 1ST?", 0), 0u) << asked[0];
        EXPECT_EQ(Erased(), c.erased);
        EXPECT_EQ(Answered(), c.answer);
    }
}

// MENU/PREV aborts the job and closes the page.
TEST_F(SetPages, MenuPrevAborts)
{
    Put(Archiver::kConfirming, Archiver::kRestore);
    Open(new DataSetStatusDialog(&A(), 0));
    Tap(kMenuPrev);
    const std::vector<std::string> took = Took("DoAbort");
    EXPECT_EQ(std::count(took.begin(), took.end(), "DoAbort"), 1);
    EXPECT_EQ(manager->CurDialog(), base);
}

// PROJ with the mode focused lists the set's projects by number: the
// numbers the set defines, 5 after 2 in the third set.
TEST_F(SetPages, TheProjectListOfASet)
{
    Put(Archiver::kConfirming, Archiver::kRestore);
    auto *page = new DataSetStatusDialog(&A(), 0);
    Open(page);
    Tap(kUp);
    Tap(kUp);
    Tap(kRight);
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(Lcd(0), " SET 03/03 PROJ^");
    EXPECT_EQ(Lcd(1), "03 PROJECTS     ");
    Tap(kEnter);
    EXPECT_EQ(Top(), "DataSetProjectDialog(0)");
    const std::vector<std::pair<std::string, std::string>> rows = {{"PROJECT:01", "SOUNDCHECK      "},
                                                                   {"PROJECT:02", "UNTITLED        "},
                                                                   {"PROJECT:05", "ENCORE          "},
                                                                   {"PROJECT:05", "ENCORE          "}};
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            Tap(kUp);
        EXPECT_EQ(Line(0), rows[i].first);
        EXPECT_EQ(Lcd(1), rows[i].second);
    }
    Tap(kDown);
    EXPECT_EQ(Line(0), "PROJECT:02");
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), page);
    EXPECT_TRUE(Took().empty()) << "the list answers nothing";
}

// ---- the project page ---------------------------------------------------------

// UP and DOWN run through the numbers each set defines and on into the next
// or previous set; DOWN on project 1 of set 1 does nothing.
TEST_F(SetPages, TheProjectPageWalksAcrossSets)
{
    Open(new ProjectStatusDialog(&A(), 0));
    const std::vector<std::pair<std::string, std::string>> up = {
        {"PROJ:001 SET:01 ", "VERSE           "}, {"PROJ:002 SET:01 ", "CHORUS          "},
        {"PROJ:003 SET:01 ", "BRIDGE          "}, {"PROJ:001 SET:02 ", "DRUMS           "},
        {"PROJ:001 SET:03 ", "SOUNDCHECK      "}, {"PROJ:002 SET:03 ", "UNTITLED        "},
        {"PROJ:005 SET:03 ", "ENCORE          "}, {"PROJ:005 SET:03 ", "ENCORE          "},
    };
    for (size_t i = 0; i < up.size(); ++i) {
        if (i > 0)
            Tap(kUp);
        EXPECT_EQ(Lcd(0), up[i].first) << i;
        EXPECT_EQ(Lcd(1), up[i].second) << i;
    }
    // From project 5 of set 3 back down (the last entry repeats it).
    for (int i = int(up.size()) - 3; i >= 0; --i) {
        Tap(kDown);
        EXPECT_EQ(Lcd(0), up[size_t(i)].first) << i;
    }
    Tap(kDown);
    EXPECT_EQ(Lcd(0), "PROJ:001 SET:01 ");

    // The set field: UP shows the next set's name at its first project.
    Tap(kRight);
    Tap(kUp);
    EXPECT_EQ(Lcd(0), "PROJ:001 SET:02 ");
    EXPECT_EQ(Lcd(1), "OLD REEL        ");
}

// Two of three projects marked make the set partial: "SIZE IS UNKNOWN!" /
// "CONTINUE?" with YES first. In the set of projects 1, 2 and 5, project 5
// marked alone is what is restored.
TEST_F(SetPages, ProjectMarksBecomeSetFlags)
{
    // Marks read with the sets are not the user's.
    Set(2)->Projects()->GetProject(1)->SelectedFlag(1);
    Put(Archiver::kConfirming, Archiver::kRestore);
    Open(new ProjectStatusDialog(&A(), 0));
    Tap(kPlayFP);
    EXPECT_EQ(MarkAt(15), '+');
    Tap(kUp);
    Tap(kMarkIn);
    Tap(kUp);
    EXPECT_EQ(MarkAt(15), ' ');
    Ask([&] { Tap(kStopFP); }, {{"SIZE IS UNKNOWN!", {kEnter}}});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("SIZE IS UNKNOWN!/CONTINUE?", 0), 0u) << asked[0];
    EXPECT_EQ(Answered(), 1) << "YES is shown first";
    EXPECT_EQ(Flags(), (std::vector<int>{2, 0, 0}));

    // Project 5 of the third set, alone.
    Unmark();
    asked.clear();
    Put(Archiver::kConfirming, Archiver::kRestore);
    Open(new ProjectStatusDialog(&A(), 0));
    for (int i = 0; i < 6; ++i)
        Tap(kUp);
    EXPECT_EQ(Lcd(0), "PROJ:005 SET:03 ");
    Tap(kSpace);
    EXPECT_EQ(Lcd(0), "PROJ:005 SET:03+");
    Ask([&] { Tap(kStopFP); }, {{"SIZE IS UNKNOWN!", {kEnter}}});
    EXPECT_EQ(Answered(), 1);
    EXPECT_EQ(Flags(), (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(Set(3)->Projects()->GetProject(5)->SelectedFlag(), 1);
    EXPECT_EQ(Set(3)->Projects()->SelectedCount(), 1);

    // Every project of a set marked: the whole set, the room checked, no
    // question. Nothing marked: the shown project of a one-project set.
    const struct {
        int ups;
        std::vector<unsigned> keys;
        std::vector<int> flags;
    } whole[] = {
        {0, {kPlayFP, kUp, kPlayFP, kUp, kPlayFP}, {1, 0, 0}},
        {3, {}, {0, 1, 0}},
    };
    for (const auto &c : whole) {
        Unmark();
        asked.clear();
        Put(Archiver::kConfirming, Archiver::kRestore);
        Open(new ProjectStatusDialog(&A(), 0));
        for (int i = 0; i < c.ups; ++i)
            Tap(kUp);
        for (unsigned key : c.keys)
            Tap(key);
        Tap(kEnter);
        EXPECT_EQ(Answered(), 1);
        EXPECT_EQ(Flags(), c.flags);
        EXPECT_EQ(manager->CurDialog(), base);
    }
}

// ---- the salvage and discard progress pages ------------------------------------

class JobPages : public UnderPage {
protected:
    void UseSystemVolume()
    {
        A().Device(SystemID());
        ASSERT_TRUE(morva::test::WaitUntil([&] { return A().Device() == SystemID() && !A().NoDevice(); }));
        (void)Took();
    }
};

// Each progress page sends exactly one request, after the reset and the
// stop, with machine control off; no archive device closes the chain.
TEST_F(JobPages, EachSendsOneRequestAfterTheResetAndTheStop)
{
    const struct {
        std::function<Dialog *()> make;
        const char *title, *step, *handler;
    } pages[] = {
        {[] { return new SalvageDataSetsDialog(0); }, "RECOVER BACKUPS:", "Salvage", "DoSalvage"},
        {[] { return new DiscardDataSetsDialog(0); }, "DELETE BACKUPS:", "Discard", "DoDiscard"},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.title);
        ASSERT_NO_FATAL_FAILURE(UseSystemVolume());
        if (theMIDIReceiver)
            theMIDIReceiver->EnableMMC(1);
        steps.clear();
        Open(p.make());
        EXPECT_EQ(Steps(), (std::vector<std::string>{"Reset", "Stop", "MachineControlOff", p.step}));
        const std::vector<std::string> took = Took(p.handler);
        EXPECT_EQ(std::count(took.begin(), took.end(), p.handler), 1);
        EXPECT_EQ(took.front(), "DoReset");
        if (theMIDIReceiver) {
            EXPECT_FALSE(theMIDIReceiver->MMCEnabled());
        }
        EXPECT_EQ(Line(0), p.title);
        Fresh();
        (void)A().Reset();

        A().Device(-1);
        ASSERT_TRUE(morva::test::WaitUntil([&] { return A().NoDevice(); }));
        (void)Took();
        Open(p.make());
        EXPECT_EQ(MessageOnTop(), " ARCHIVE DEVICE/   NOT FOUND");
        EXPECT_EQ(manager->CurDialog()->Level(), 1);  // its key closes the chain
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), base);
        EXPECT_TRUE(Took().empty());
    }
}

}  // namespace
}  // namespace dialogtest
