// Marking files for a job, and the file browser's operation keys: the
// delete, copy and move pages over a host folder of the boot volume and a
// FAT image (the delete job's result judged by mdir and fsck.fat -n, the
// paste by cmp), the browser's delete, move, copy, paste, backup, export
// and import keys and their refusals, and a blank CD-R's room. Questions
// run on a thread of their own and are answered with keys; the pages are
// read on the LCD.
#include <algorithm>

#include "BrowsePagesFixture.h"
#include "control/Controller.h"
#include "dialog/DoFilesDialog.h"
#include "model/Prefs.h"
#include "remote/Display.h"
#include "volume/VolumeKind.h"

namespace dialogtest {
namespace {

using namespace panelkey;
using namespace browsetest;
namespace fs = std::filesystem;

constexpr unsigned kErase = 75, kInsertSpace = 390, kSlide = 76, kCut = 78, kCopyKey = 79, kPaste = 80, kMoveKey = 81,
                   kBackup = 93, kClipExport = 489, kFileExport = 488, kFileImport = 490;
constexpr int kCopy = 25, kMove = 26, kDelete = 28;

// A browser that reports the entries named as damaged, as a volume does
// for an entry whose cluster chain is broken.
class DamagingExplorer : public MorvaDirExplorer {
public:
    DamagingExplorer(int id, std::set<std::string> damaged) : MorvaDirExplorer(id), damaged(std::move(damaged)) {}
    err::Code SelectNextFile(int kind, bool wrap) override
    {
        return Flag(MorvaDirExplorer::SelectNextFile(kind, wrap));
    }
    err::Code SelectFirstFile(int kind) override { return Flag(MorvaDirExplorer::SelectFirstFile(kind)); }

private:
    err::Code Flag(err::Code rc)
    {
        char *name = nullptr;
        if (GetSelectionName(name) == err::NoError && name && damaged.count(name))
            selectionFlags |= 1;
        return rc;
    }
    std::set<std::string> damaged;
};

class FilePages : public BrowsePages {
protected:
    void TearDown() override
    {
        if (theDisplay)
            theDisplay->Led()->ButtonLight(kShift, 0);
        runningjob::CancelWaitMicros(runningjob::kCancelWaitMicros);
        BrowsePages::TearDown();
    }
    CFileManagementList *List() const { return theFileSystem->FileList(SystemID()); }
    // The browser on `folder` (relative to the top), its first entry
    // selected, or on the entry named.
    MorvaDirExplorer *At(const std::string &folder, const std::string &entry = "")
    {
        MorvaDirExplorer *e = Explorer();
        if (!folder.empty()) {
            EXPECT_EQ(e->SelectFile(folder.c_str(), 0), err::NoError) << folder;
            EXPECT_EQ(e->OpenCurrentDirectory(), err::NoError) << folder;
        }
        if (entry.empty())
            (void)e->SelectFirstFile(0);
        else
            EXPECT_EQ(e->SelectFile(entry.c_str(), 0), err::NoError) << entry;
        return e;
    }
    // A page opened over a stand-in at level 0; its Initialize may ask.
    void OpenPage(DoFilesDialog *page, const std::vector<Answer> &answers = {})
    {
        Open(new Dialog(0, 0, 0));
        Ask([&] { Open(page); }, answers);
    }
    // A key whose handling asks (the answers given).
    void Key(unsigned key, const std::vector<Answer> &answers)
    {
        Ask([&] { Tap(key); }, answers);
    }
    // ENTER on the page, whose Accept asks: the ENTER is still held while
    // the first question shows, so that answer's first ENTER only lets it go.
    void Accepting(std::vector<Answer> answers)
    {
        if (!answers.empty())
            answers[0].keys.insert(answers[0].keys.begin(), kEnter);
        Ask([&] { Press(kEnter); }, answers);
        // A last ENTER that closed the chain found no page to release it.
        manager->ReleaseButton(kEnter);
    }
    // The paths of the volume's list that carry `op`.
    std::vector<std::string> Marked(int op, CFileManagementList *list = nullptr) const
    {
        list = list ? list : List();
        std::vector<std::string> paths;
        std::lock_guard<std::recursive_mutex> hold(list->Lock());
        for (CDListIterator<CFileManagementData> it(*list); it.node(); ++it)
            if (it.node()->Operation() == op)
                paths.emplace_back(LastOf(it.node()->SrcPath()));
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    static std::string LastOf(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }
    void Shift(bool on) { theDisplay->Led()->ButtonLight(kShift, on ? 1 : 0); }
    // A file of `bytes` that takes no room (its size is all a page reads).
    static void Sparse(const std::string &relative, long long bytes)
    {
        File(relative, "");
        fs::resize_file(HostPath(relative), std::uintmax_t(bytes));
    }
    // A copy-list entry for `bytes` of the file `relative`, marked `op`.
    void Listed(const std::string &relative, long long bytes, int op = kCopy)
    {
        const char letter = FileSystem::VolumeToLetter(SystemID());
        auto *e = new CFileManagementData((std::string(1, letter) + ":" + kTop + "/" + relative).c_str(), 0, 0);
        e->Operation(op);
        e->Count(1);
        e->Size(bytes);
        CFileManagementList &list = theFileSystem->FileCopyList();
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        list.addToTail(e);
    }
    // The page of `op` (delete over any entry) on `e`.
    DoFilesDialog *PageOf(int op, MorvaDirExplorer *e, int initialSelect)
    {
        if (op == kCopy)
            return new CopyFilesDialog(List(), e, initialSelect, 1);
        if (op == kMove)
            return new MoveFilesDialog(List(), e, initialSelect, 1);
        return new DeleteFilesDialog(List(), e, initialSelect, 0, 1);
    }
    // The family title of a drive label.
    static std::string TitleFor(const char *word, const std::string &label)
    {
        char text[32], title[40];
        if (label.size() > 1 && std::isdigit(static_cast<unsigned char>(label[1])))
            std::snprintf(text, sizeof text, "%s %.2s:", word, label.c_str());
        else
            std::snprintf(text, sizeof text, "%s %.1s:", word, label.c_str());
        std::snprintf(title, sizeof title, "%-10s", text);
        return title;
    }
};

// ---- the marking pages ------------------------------------------------------------------

TEST_F(FilePages, TitlesFollowTheDriveLabel)
{
    File("a.txt");
    FileVolume *volume = theFileSystem->Volume(SystemID());
    const std::string saved = volume->DriveLabel();
    for (const char *label : {"10", "A"}) {
        volume->DriveLabel(label);
        for (int op : {kCopy, kMove, kDelete}) {
            OpenPage(PageOf(op, At(""), 0));
            const char *word = op == kCopy ? "COPY" : op == kMove ? "MOVE" : "DELETE";
            EXPECT_EQ(Lcd(0).substr(0, 10), TitleFor(word, label)) << label;
            CloseAll();
        }
    }
    volume->DriveLabel(saved.c_str());
    EXPECT_EQ(TitleFor("COPY", "10"), "COPY 10:  ");
    EXPECT_EQ(TitleFor("COPY", "A"), "COPY A:   ");
}

TEST_F(FilePages, SelectAllWalksOneRoundOfTheFolder)
{
    File("One/only.txt");
    Folder("Empty");
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        File(std::string("Flat/") + name);
    File("Mixed/a.txt");
    Folder("Mixed/b");
    File("Mixed/c.txt");
    File("Mixed/d.txt");
    const struct {
        const char *what;
        std::string folder, entry;
        int kind;
        std::string report;
        std::vector<std::string> marked;
        std::string last;  // the entry line 1 ends on after the walk
    } rows[] = {
        {"one entry", "One", "", 0, "1 FLS SELECTED/PRESS ANY BUTTON", {"only.txt"}, "only.txt"},
        {"an empty folder", "Empty", "", 0, "0 FLS SELECTED/PRESS ANY BUTTON", {}, "."},
        {"every entry, ending on the start",
         "Flat",
         "b.txt",
         0,
         "3 FLS SELECTED/PRESS ANY BUTTON",
         {"a.txt", "b.txt", "c.txt"},
         "b.txt"},
        // Folders come first: the round from "b" ends on the last file.
        {"files only from a folder: one round, ending before it",
         "Mixed",
         "b",
         1,
         "3 FLS SELECTED/PRESS ANY BUTTON",
         {"a.txt", "c.txt", "d.txt"},
         "d.txt"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        MorvaDirExplorer *e = At(r.folder, r.entry);
        OpenPage(new DeleteFilesDialog(List(), e, 2, r.kind, 1), {{r.report.c_str(), {kEnter}}});
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), r.report);
        EXPECT_EQ(Marked(kDelete), r.marked);
        EXPECT_EQ(LastOf(Line(1)), r.last) << Line(1);
        // Cancel unmarks every entry and empties the delete list.
        Tap(kCancel);
        EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
        EXPECT_EQ(Marked(kDelete), std::vector<std::string>{});
        EXPECT_TRUE(theFileSystem->FileDeleteList().isEmpty());
        asked.clear();
    }
}

TEST_F(FilePages, SelectAllSkipsDamagedEntries)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        File(std::string("Hurt/") + name);
    DamagingExplorer damaging(SystemID(), {"b.txt", "d.txt"});
    damaging.InitClear();
    ASSERT_EQ(damaging.InitExplorer((std::string(kTop) + "/Hurt").c_str(), kTop, theFileSystem->Volume(SystemID()), 1),
              err::NoError);
    (void)damaging.SelectFirstFile(0);
    OpenPage(new CopyFilesDialog(List(), &damaging, 2, 1), {{"2 FLS SELECTED/2 FLS SKIPPED", {kEnter}}});
    EXPECT_EQ(Marked(kCopy), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_NE(log.Text().find("b.txt is damaged"), std::string::npos);
    CloseAll();
}

TEST_F(FilePages, HashShowsASoundFilesFormatThenTheTotals)
{
    Wave("W/a44.wav", 44100, 16);
    Wave("W/b48.wav", 48000, 24);
    OpenPage(new CopyFilesDialog(List(), At("W"), 1, 1));
    EXPECT_EQ(Lcd(0).substr(15, 1), "+");
    Tap(kHash);
    EXPECT_EQ(Lcd(0).substr(0, 10), "PCM441/16 ");
    Tap(kDown);
    Tap(kHash);  // a second "#" shows the totals
    char count[16];
    FileManagementDialog::CountString(count, 1);
    EXPECT_EQ(MessageOnTop(),
              std::string(count) + " " + Sized(long(fs::file_size(HostPath("W/a44.wav")))) + "/    SELECTED");
    Tap(kEnter);
    EXPECT_EQ(Lcd(0).substr(0, 10), TitleFor("COPY", theFileSystem->Volume(SystemID())->DriveLabel()));
    Tap(kHash);
    EXPECT_EQ(Lcd(0).substr(0, 10), "PCM 48/24 ");
    CloseAll();
}

TEST_F(FilePages, TheSingleKeyMarksAndUnmarksTheAllKeyUnmarksEverything)
{
    File("K/a.txt");
    File("K/b.txt");
    const struct {
        int op;
        unsigned single, all;
    } pages[] = {{kDelete, kErase, kInsertSpace}, {kCopy, kCopyKey, kCut}, {kMove, kMoveKey, kSlide}};
    for (const auto &p : pages) {
        SCOPED_TRACE(p.op);
        DoFilesDialog *page = PageOf(p.op, At("K"), 0);
        OpenPage(page);
        EXPECT_EQ(Lcd(0).substr(15, 1), " ");
        Tap(p.single);
        EXPECT_EQ(Lcd(0).substr(15, 1), "+");
        Tap(p.single);
        EXPECT_EQ(Lcd(0).substr(15, 1), " ");
        EXPECT_EQ(Marked(p.op), std::vector<std::string>{});
        // The all key after "SELECT ALL FILES", then on a marked entry
        // without a question.
        Key(p.all, {{"SELECT ALL FILES/PROCEED?", {kEnter}}, {"2 FLS SELECTED", {kEnter}}});
        EXPECT_EQ(Marked(p.op), (std::vector<std::string>{"a.txt", "b.txt"}));
        EXPECT_EQ(Lcd(0).substr(15, 1), "+");
        Tap(p.all);
        EXPECT_EQ(Top(), DescribeDialog(page)) << "no question";
        EXPECT_EQ(Marked(p.op), std::vector<std::string>{});
        EXPECT_EQ(Lcd(0).substr(15, 1), " ");
        CloseAll();
        asked.clear();
    }
}

TEST_F(FilePages, DeleteAsksTwiceAndEitherNoCancels)
{
    for (const char *name : {"a.bin", "b.bin", "c.bin"})
        Sparse(std::string("D/") + name, 512 * 1024);
    for (int refused : {0, 1}) {
        SCOPED_TRACE(refused);
        OpenPage(new DeleteFilesDialog(List(), At("D"), 2, 0, 1), {{"3 FLS SELECTED", {kEnter}}});
        // Both questions start on NO.
        std::vector<Answer> answers{{"    3 FLS/1.5MB/PROCEED?", {}}};
        answers[0].keys = refused == 0 ? std::vector<unsigned>{kEnter} : std::vector<unsigned>{kRight, kEnter};
        if (refused == 1)
            answers.push_back({"CANNOT BE UNDONE/PROCEED?", {kEnter}});
        Accepting(answers);
        EXPECT_EQ(MessageOnTop(), "DELETE CANCELLED/PRESS ANY BUTTON");
        EXPECT_EQ(Marked(kDelete), std::vector<std::string>{});
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), nullptr) << "the chain closes: " << Top();
        for (const char *name : {"a.bin", "b.bin", "c.bin"})
            EXPECT_TRUE(fs::exists(HostPath(std::string("D/") + name)));
        asked.clear();
    }
    // Nothing marked: "NOTHING SELECTED", the page stays.
    OpenPage(new DeleteFilesDialog(List(), At("D"), 0, 0, 1));
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "NOTHING SELECTED/PRESS ANY BUTTON");
}

TEST_F(FilePages, ADeleteWhileAJobRunsAsksOrRefuses)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    File("J/a.txt");
    runningjob::CancelWaitMicros(0);
    grafix->BackgroundTaskLCDOnFlag(1);
    // A copy may be cancelled: NO keeps it, and the page.
    tasks->Operation(kCopy);
    OpenPage(new DeleteFilesDialog(List(), At("J"), 1, 0, 1));
    Accepting({{"COPY IN PROGRESS/CANCEL?", {kLeft, kEnter}}});
    EXPECT_EQ(Marked(kDelete), std::vector<std::string>{"a.txt"});
    CloseAll();
    // A format may not: " TASK RUNNING!  ", and the chain closes.
    tasks->Operation(39);
    OpenPage(new DeleteFilesDialog(List(), At("J"), 1, 0, 1));
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), " TASK RUNNING!  /   TRY LATER    ");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    grafix->BackgroundTaskLCDOnFlag(0);
}

TEST_F(FilePages, CopyAndMoveHandTheMarksToTheCopyList)
{
    for (int i = 0; i < 12; ++i)
        Sparse("M/f" + std::to_string(10 + i), 25LL * 1024 * 1024);
    const struct {
        int op;
        std::string shown;
    } pages[] = {{kCopy, "   12 FLS 300MB/BROWSE TO PASTE"}, {kMove, "   12 FLS/300MB/BROWSE TO PASTE"}};
    for (const auto &p : pages) {
        SCOPED_TRACE(p.op);
        MorvaDirExplorer *e = At("M");
        OpenPage(PageOf(p.op, e, 2), {{"12 FLS SELECTED", {kEnter}}});
        Accepting({{p.shown.c_str(), {kEnter}}});
        EXPECT_EQ(manager->CurDialog(), nullptr) << "the chain closes: " << Top();
        EXPECT_EQ(Marked(p.op, &theFileSystem->FileCopyList()).size(), 12u);
        EXPECT_EQ(Marked(p.op), std::vector<std::string>{}) << "the volume's list is unmarked";
        asked.clear();
    }
}

TEST_F(FilePages, TheJobsProgressAndItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    File("P/a.txt");
    OpenPage(new DeleteFilesDialog(List(), At("P"), 0, 0, 1));
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(kCopy);
    tasks->Status(BackgroundTaskManager::kWatched);
    tasks->Reporter()->TotalFiles(12);
    for (int i = 0; i < 2; ++i)
        (void)tasks->Reporter()->Report("x", 0, BgFileReporter::kFinished);
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i) {
        Tick();
        lines.push_back(Lcd(1));
        Tick(5);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"+    3 OF 12   +", "     3 OF 12    ", "+    3 OF 12   +"}));
    // A delete the user cancelled.
    tasks->Operation(kDelete);
    tasks->Error(int(err::UserCancelled));
    tasks->Status(BackgroundTaskManager::kFinished);
    Ask([&] { Tick(); }, {{"DELETE CANCELLED/PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kIdle);
    EXPECT_EQ(manager->CurDialog(), nullptr) << "the chain closes: " << Top();
}

TEST_F(FilePages, NoBrowserShowsCantMountAndAKeyCancelsEveryMark)
{
    File("a.txt");
    Listed("a.txt", 4, kCopy);
    {
        std::lock_guard<std::recursive_mutex> hold(List()->Lock());
        ASSERT_EQ(theFileSystem->AddEntry(
                      List(), (std::string(1, FileSystem::VolumeToLetter(SystemID())) + ":" + kTop + "/a.txt").c_str(),
                      1, kDelete, 0, 2, 0, 0),
                  err::NoError);
    }
    OpenPage(new DeleteFilesDialog(List(), nullptr, 1, 0, 1));
    EXPECT_EQ(Line(0), "CANT MOUNT DRIVE");
    EXPECT_EQ(Line(1), "PRESS ANY BUTTON");
    Tap(kDown);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    EXPECT_EQ(Marked(kDelete), std::vector<std::string>{});
}

// ---- the browser's operation keys -------------------------------------------------------------

TEST_F(FilePages, EraseOnTheRootAndWithShift)
{
    File("a.txt");
    File("b.txt");
    Browse(true, true);
    Tap(kUp);
    ASSERT_EQ(Line(1), "<root directory>");
    Listed("a.txt", 4, kDelete);  // a mark of another page's
    ASSERT_EQ(theFileSystem->AddEntry(
                  List(), (std::string(1, FileSystem::VolumeToLetter(SystemID())) + ":" + kTop + "/b.txt").c_str(), 1,
                  kDelete, 0, 2, 0, 0),
              err::NoError);
    EXPECT_EQ(Refusal(kErase), "NO FILE SELECTED /PRESS ANY BUTTON");
    EXPECT_EQ(Marked(kDelete), std::vector<std::string>{});
    // MOVE and COPY on the root only redraw.
    EXPECT_EQ(Refusal(kMoveKey), "");
    EXPECT_EQ(Refusal(kCopyKey), "");
    EXPECT_EQ(Line(1), "<root directory>");
    // SHIFT: "SELECT ALL FILES", NO keeps the browser.
    Tap(kDown);
    ASSERT_EQ(Line(1), "a.txt");
    (void)theFileSystem->AddEntry(
        List(), (std::string(1, FileSystem::VolumeToLetter(SystemID())) + ":" + kTop + "/b.txt").c_str(), 1, kDelete, 0,
        2, 0, 0);
    Shift(true);
    Key(kErase, {{"SELECT ALL FILES/PROCEED?", {kCancel}}});
    EXPECT_EQ(Top(), DescribeDialog(manager->CurDialog()));
    EXPECT_NE(dynamic_cast<BrowseFileDialog *>(manager->CurDialog()), nullptr) << Top();
    EXPECT_EQ(Marked(kDelete), std::vector<std::string>{});
    // YES: the delete page on every entry (a key put the SHIFT light out).
    Shift(true);
    Key(kErase, {{"SELECT ALL FILES/PROCEED?", {kEnter}}, {"2 FLS SELECTED", {kEnter}}});
    EXPECT_NE(dynamic_cast<DeleteFilesDialog *>(manager->CurDialog()), nullptr) << Top();
    EXPECT_EQ(Marked(kDelete), (std::vector<std::string>{"a.txt", "b.txt"}));
    Shift(false);
    CloseAll();
}

TEST_F(FilePages, CopyThenPasteCopiesIntoTheFolderBrowsed)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    Wave("src/tone.wav", 48000, 24);
    Folder("dst");
    Browse(true, true);
    ASSERT_EQ(Line(1), "dst/");
    Tap(kDown);
    ASSERT_EQ(Line(1), "src/");
    Tap(kPlus);
    ASSERT_EQ(Line(1), "tone.wav");  // scrolled to the name
    Tap(kCopyKey);
    auto *page = dynamic_cast<CopyFilesDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr) << Top();
    EXPECT_EQ(Lcd(0).substr(0, 5), "COPY ");
    EXPECT_EQ(Lcd(0).substr(15, 1), "+");
    char size[16];
    FileSystem::SizeString(size, long(fs::file_size(HostPath("src/tone.wav"))));
    const std::string handed = std::string("    1 FLS ") + size + "/BROWSE TO PASTE";
    Accepting({{handed.c_str(), {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), nullptr) << "the browser closes with the page: " << Top();

    // A paste into the folder the file lies in is refused.
    Browse(true, true);
    Tap(kDown);
    Tap(kPlus);
    ASSERT_EQ(Line(1), "tone.wav");
    Key(kPaste, {{(std::string("    1 FLS/") + size + "/PROCEED?").c_str(), {kEnter}}});
    EXPECT_EQ(Dismissed(), " RECURSIVE COPY /PRESS ANY BUTTON");
    EXPECT_EQ(Line(1), "tone.wav");

    // Into "dst": the job is queued, and the real copy judged by cmp.
    Tap(kMinus);
    Tap(kUp);
    ASSERT_EQ(Line(1), "dst/");
    Tap(kPlus);
    ASSERT_EQ(Line(1), "<new folder>");
    Key(kPaste, {{"    1 FLS/", {kEnter}}});
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kWatched);
    tasks->HandleEvent(BackgroundTaskManager::kCopy, 0);
    EXPECT_EQ(tasks->Error(), 0);
    Tick();
    EXPECT_EQ(MessageOnTop(), " COPY COMPLETE /PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(Shell("cmp '" + HostPath("src/tone.wav") + "' '" + HostPath("dst/tone.wav") + "' && echo same"), "same");
}

TEST_F(FilePages, PasteRefusals)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    File("a.txt");
    Browse(true, true);
    EXPECT_EQ(Refusal(kPaste), "NOTHING SELECTED/PRESS ANY BUTTON");
    // Room: more than the volume's free bytes.
    char drive[4];
    std::snprintf(drive, sizeof drive, "%c:", FileSystem::VolumeToLetter(SystemID()));
    const long long room = theFileSystem->FreeBytes(drive);
    ASSERT_GT(room, 0);
    Listed("a.txt", room + 1024 * 1024);
    const std::string refusal = Refusal(kPaste);
    EXPECT_EQ(refusal.substr(0, 17), "NOT ENOUGH SPACE/") << refusal;
    EXPECT_NE(refusal.find(" XTRA REQ'D"), std::string::npos) << refusal;
    // A burn running: " TASK RUNNING!  ", whose key closes the browser.
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kMakeImageAndBurn);
    tasks->Status(BackgroundTaskManager::kIdle);
    Tap(kPaste);
    EXPECT_EQ(MessageOnTop(), " TASK RUNNING!  /   TRY LATER    ");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    grafix->BackgroundTaskLCDOnFlag(0);
}

TEST_F(FilePages, ExportAndImportKeys)
{
    Folder("Tree/Sub");
    File("Files/a.txt");
    Controller *c = theController;
    ::Prefs *p = c->Prefs();
    p->ExportRange(2);
    // CLIP EXPORT without a mark-in point.
    Browse(true, true);
    EXPECT_EQ(Refusal(kClipExport), "IN NOT DEFINED/EXPORT CANCELLED");
    EXPECT_EQ(p->ExportRange(), 2);
    CloseAll();
    // FILE EXPORT: range 4, the export menu on the folder browsed.
    Browse(true, true);
    Tap(kDown);
    ASSERT_EQ(Line(1), "Tree/");
    Tap(kPlus);
    Tap(kFileExport);
    EXPECT_EQ(p->ExportRange(), 4);
    EXPECT_EQ(c->DriveSelectMode(), 1);
    EXPECT_EQ(Top().rfind("ExportMenuDialog", 0), 0u) << Top();
    char *selected = nullptr;
    (void)theFileSystem->DirExplorer(SystemID())->GetSelectionName(selected);
    EXPECT_STREQ(selected, "Tree");
    CloseAll();
    // FILE IMPORT on a folder of folders: the hint for a second.
    Browse(true, true);
    Tap(kDown);
    ASSERT_EQ(Line(1), "Tree/");
    Tap(kFileImport);
    EXPECT_EQ(Line(0) + "/" + Line(1), " NO FILES FOUND/USE THE '+' KEY");
    Tick(21);
    EXPECT_NE(dynamic_cast<BrowseFileDialog *>(manager->CurDialog()), nullptr) << Top();
    CloseAll();
}

// ---- a FAT image ----------------------------------------------------------------------------

class FatFilePages : public FatImageBrowse {
protected:
    // ENTER on the page, its questions answered (FilePages::Accepting).
    void Accepting(std::vector<Answer> answers)
    {
        answers[0].keys.insert(answers[0].keys.begin(), kEnter);
        Ask([&] { Press(kEnter); }, answers);
        // A last ENTER that closed the chain found no page to release it.
        manager->ReleaseButton(kEnter);
    }
};

TEST_F(FatFilePages, TheDeleteJobLeavesExactlyTheUnmarkedFiles)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    Browse(true, true);
    Tap(kDown);
    Tap(kDown);
    ASSERT_EQ(Line(1), "Empty/");
    Tap(kErase);
    ASSERT_NE(dynamic_cast<DeleteFilesDialog *>(manager->CurDialog()), nullptr) << Top();
    EXPECT_EQ(Lcd(0).substr(15, 1), "+");
    Tap(kDown);
    Tap(kErase);  // "ZZ.TXT"
    Accepting({{"    ", {kRight, kEnter}}, {"CANNOT BE UNDONE/PROCEED?", {kRight, kEnter}}});
    const char letter = FileSystem::VolumeToLetter(kBay);
    EXPECT_EQ(Line(0), std::string("DELETE FILES: ") + letter + ":");
    tasks->HandleEvent(BackgroundTaskManager::kDelete, 0);
    EXPECT_EQ(tasks->Error(), 0) << log.Text();
    Tick();
    EXPECT_EQ(MessageOnTop(), "DELETE COMPLETE/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    const std::string listing = Tools("mdir", "-b ::/");
    EXPECT_EQ(listing, "::/Alpha/\n::/Big/");
    // The partition alone, as fsck.fat reads a volume.
    const std::string part = Image() + ".part";
    EXPECT_EQ(Shell("dd if='" + Image() + "' of='" + part + "' bs=512 skip=32 status=none && fsck.fat -n '" + part +
                    "' >/dev/null 2>&1; echo $?"),
              "0");
}

// ---- a native audio volume -------------------------------------------------------------------

constexpr const char *kNativePath = "/dev/disk/scsi/0/0/0/raw";
constexpr int kNative = 1;

// A native audio volume on a second disk, not mounted by the engine, with
// its USER folder and a take folder.
class NativeFilePages : public FilePages {
protected:
    static std::string Image() { return platform::FolderPath(platform::Folder::Devices) + "/native.img"; }
    std::string ExtraUnitLines() const override
    {
        platform::MakeFolders(platform::FolderPath(platform::Folder::Devices));
        std::ofstream(Image()).put('\0');
        return "disk_count = 1\ndisk0_image = native.img\ndisk0_size_mb = 2253\ndisk0_bus = 0\n"
               "disk0_target = 0\n";
    }
    int ExtraDevices() const override { return 1; }
    void SetUp() override
    {
        FilePages::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        FileSystem *fsm = theFileSystem;
        int disk = -1;
        for (unsigned i = 0; i < 36; i++)
            if (fsm->Device(i) && std::string(fsm->Device(i)->DriverString()) == kNativePath)
                disk = int(i);
        ASSERT_GE(disk, 0);
        fsm->Volume(kNative)->DeviceID(disk, fsm->Device(unsigned(disk)));
        ASSERT_EQ(fsm->InitializeVolume(kNative, FileSystem::kFormatDisk, 0, 131072, "OTHER", nullptr, 0, 0, 4),
                  err::NoError)
            << log.Text();
        volume = fsm->Volume(kNative);
        if (!volume->IsMounted()) {
            ASSERT_EQ(volume->Mount(0), err::NoError) << log.Text();
        }
        ASSERT_EQ(volume->FileSysType(), kAudioVolume);
        for (const char *folder : {"\\TAKES", "\\USER"})
            ASSERT_EQ(volume->CreateDir(folder, 0x10, false), err::NoError) << folder;
        ASSERT_EQ(volume->Update(1), err::NoError);
    }
    MorvaDirExplorer *Explorer() override
    {
        MorvaDirExplorer *e = theFileSystem->DirExplorer(kNative);
        EXPECT_NE(e, nullptr);
        e->InitClear();
        EXPECT_EQ(e->InitExplorer("", "", volume, 1), err::NoError);
        return e;
    }

    FileVolume *volume = nullptr;
};

// ERASE on the USER folder of an audio volume: the list refuses it as
// read-only, the browser says so and opens no delete page; the take folder
// beside it is marked.
TEST_F(NativeFilePages, EraseOnTheUserFolderIsRefusedAsWriteProtected)
{
    Browse(true, true);
    ASSERT_EQ(Line(1), "TAKES/");
    Tap(kDown);
    ASSERT_EQ(Line(1), "USER/");
    EXPECT_EQ(Refusal(kErase), "CANT DELETE FILE/WRITE PROTECTED");
    EXPECT_NE(dynamic_cast<BrowseFileDialog *>(manager->CurDialog()), nullptr) << Top();
    const char letter = FileSystem::VolumeToLetter(kNative);
    EXPECT_NE(log.Text().find(std::string(1, letter) + ":/USER is read-only"), std::string::npos) << log.Text();
    EXPECT_EQ(Marked(kDelete, theFileSystem->FileList(kNative)), std::vector<std::string>{});
    Tap(kUp);
    ASSERT_EQ(Line(1), "TAKES/");
    Tap(kErase);
    EXPECT_NE(dynamic_cast<DeleteFilesDialog *>(manager->CurDialog()), nullptr) << Top();
    EXPECT_EQ(Marked(kDelete, theFileSystem->FileList(kNative)), std::vector<std::string>{"TAKES"});
    CloseAll();
}

// ---- a blank CD-R -------------------------------------------------------------------------

// A unit whose optical drive holds a blank CD-R (700 MiB of room).
class BlankCdPages : public FilePages {
protected:
    std::string ExtraUnitLines() const override { return morva::test::BlankDiscUnitLines("cd-r"); }
    int ExtraDevices() const override { return 1; }
    void SetUp() override
    {
        // The drive's waits in the file system's start pass at once on a
        // virtual clock driven from this thread.
        RTXClock::DriverThread(RTXTask::ActiveID());
        FilePages::SetUp();
    }
    BrowseFileDialog *BrowseDisc()
    {
        Open(new Dialog(0, 0, 0));
        auto *page = new BrowseFileDialog(theFileSystem->DirExplorer(FileSystem::kDVDID), 1, true, true);
        Open(page);
        return page;
    }
};

// A paste of exactly the disc's room asks for the count and size; 50 MiB
// more does not fit. BACKUP on the blank disc is refused once, and the
// browser stays.
TEST_F(BlankCdPages, APasteFitsTheDiscsRoomAndBackupIsRefusedOnce)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    constexpr long long kRoom = 734'003'200LL, kOver = 50LL << 20;
    BrowseFileDialog *page = BrowseDisc();
    ASSERT_EQ(page->SelectionRow(), BrowseFileDialog::kDisc);
    EXPECT_EQ(Refusal(kBackup), "UNFORMATTED DISK/PRESS ANY BUTTON");
    EXPECT_EQ(MessageOnTop(), "");
    EXPECT_EQ(manager->CurDialog(), page) << Top();

    Listed("take.wav", kRoom + kOver);
    EXPECT_EQ(Refusal(kPaste), "DATA DOESN'T FIT/" + Sized(kOver) + " OVER LIMIT");
    EXPECT_EQ(manager->CurDialog(), page) << Top();
    (void)theFileSystem->DelEntry(&theFileSystem->FileCopyList(), "", 1);

    Listed("take.wav", kRoom);
    const std::string asked = "    1 FLS/" + Sized(kRoom) + "/PROCEED?";
    Key(kPaste, {{asked.c_str(), {kLeft, kEnter}}});
    EXPECT_EQ(manager->CurDialog(), page) << Top();
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kIdle);
}

}  // namespace
}  // namespace dialogtest
