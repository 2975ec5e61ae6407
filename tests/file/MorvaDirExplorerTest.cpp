// The host-folder directory browser on temporary folders: initialisation
// and its log lines, the selection walk with and without the volume's file
// list, entering and leaving folders, the saved position across an unmount,
// data sets, and refusals of texts that do not fit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "FileTestSupport.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/HostVolume.h"
#include "platform/Status.h"
#include "rtx/ErrorCodes.h"
#include "volume/CFileManagementData.h"

namespace {

using filetest::LogCapture;

// Puts a mounted volume into slot 15 of the global file system, because a browser is made with an
// id and its file list is looked up under that id. Passing `slot` to InitExplorer() selects list
// mode; passing nullptr makes the browser walk the host folder.
class Browser : public filetest::HostFolder {
protected:
    void SetUp() override
    {
        HostFolder::SetUp();
        // A mounted host volume in slot 15, as the roster registers one.
        theFileSystem->ReplaceVolume(15, new HostVolume(15, 5));
        // Taken from the file system and only borrowed: no test deletes it, and it must not be
        // used after TearDown() has replaced it.
        slot = static_cast<HostVolume *>(theFileSystem->Volume(15));
        // The list belongs to the id and not to a browser, so entries of an earlier test would
        // spoil the counts.
        slot->ClearFileListEntries();
        Folder("m");
    }
    void TearDown() override
    {
        // Leaves a volume without a kind in the slot, so that a later test does not find this one
        // still mounted.
        theFileSystem->ReplaceVolume(15, new HostVolume(15, -1));
        HostFolder::TearDown();
    }
    // Makes one level only, so a parent must be made before its children, as "m" before "m/Sub".
    static void Folder(const std::string &name) { ::mkdir(Host(name).c_str(), 0755); }
    // The default text is what the move test later looks for in the target folder.
    static void File(const std::string &name, const std::string &bytes = "data") { WriteAll(Host(name), bytes); }
    // The call sets the pointer itself. The text is copied at once, so the result does not change
    // with later steps of the browser.
    static std::string Sel(MorvaDirExplorer &b)
    {
        char *s = nullptr;
        (void)b.GetSelectionName(s);
        return s;
    }
    static std::string Current(MorvaDirExplorer &b)
    {
        char *s = nullptr;
        (void)b.GetCurrentDirPath(s);
        return s;
    }

    HostVolume *slot = nullptr;
};

TEST_F(Browser, Initialisation)
{
    File("m/a");
    File("m/b");
    MorvaDirExplorer b(15);
    {
        LogCapture log;
        // The arguments are the current folder, the mount folder and the volume. Here both folders
        // are the same, so the relative path below is empty.
        EXPECT_EQ(b.InitExplorer(Path("m").c_str(), Path("m").c_str(), slot, 1), 0);
        EXPECT_TRUE(log.Has("MorvaDirExplorer: Initialized F:" + Path("m")));
        EXPECT_TRUE(log.Has("Sort directories for drive F:"));
    }
    // A fresh start stands on "." and not on the first file.
    EXPECT_EQ(Sel(b), ".");
    EXPECT_TRUE(b.TraverseList());
    EXPECT_TRUE(b.IsMountDir());
    EXPECT_EQ(b.Initialised(), 1);
    // One entry for each file; the "." that is selected does not count.
    EXPECT_EQ(theFileSystem->FileList(15)->numberOfItems(), 2);
    char *rel = nullptr;
    EXPECT_EQ(b.GetCurrentRelativeDirPath(rel), 0);
    EXPECT_STREQ(rel, "");

    MorvaDirExplorer empty(15);
    {
        LogCapture log;
        // Without folders the start is refused, yet the selection still reads "." while reading
        // the folder name fails.
        EXPECT_NE(empty.InitExplorer("", "", slot, 1), 0);
        EXPECT_TRUE(log.Has("MorvaDirExplorer: Could not initialize F:"));
        EXPECT_TRUE(log.Has("***InitExplorer F: No dirPath"));
    }
    EXPECT_EQ(Sel(empty), ".");
    EXPECT_EQ(empty.Initialised(), 0);
    char *name = nullptr;
    EXPECT_NE(empty.GetCurrentDirName(name), 0);

    // A current folder that vanished below the mount folder: the levels
    // that open are logged, and the browser ends at the mount folder.
    Folder("m/a1");
    // "gone" is never created. The walk opens "m" and "m/a1", fails at the third level and falls
    // back to "m", not to "a1"; the start still counts as a success.
    MorvaDirExplorer gone(15);
    LogCapture log;
    EXPECT_EQ(gone.InitExplorer(Path("m/a1/gone").c_str(), Path("m").c_str(), nullptr, 1), 0);
    EXPECT_TRUE(log.Has("InitCurrentDir()  currentDir.SetTo( \"" + Path("m") + "\" )"));
    EXPECT_TRUE(log.Has("InitCurrentDir()  currentDir.SetTo( \"" + Path("m/a1") + "\" )"));
    EXPECT_TRUE(log.Has("Could not find currentDir"));
    EXPECT_EQ(Current(gone), Path("m"));
    EXPECT_EQ(Sel(gone), ".");
    // Texts that do not fit are refused, never cut.
    MorvaDirExplorer longPath(15);
    EXPECT_EQ(longPath.InitExplorer((Path("m/") + std::string(300, 'x')).c_str(), Path("m").c_str(), nullptr, 1),
              B_BAD_VALUE);
}

TEST_F(Browser, SelectionSteps)
{
    // Names that differ in case show the order used: alpha, Beta, bravo.
    for (const char *n : {"alpha", "Beta", "bravo"})
        File(std::string("m/") + n);
    MorvaDirExplorer b(15);
    ASSERT_EQ(b.InitExplorer(Path("m").c_str(), Path("m").c_str(), nullptr, 1), 0);
    EXPECT_EQ(b.CountFiles(0), 3);
    ASSERT_EQ(b.SelectFile("Beta", 0), 0);
    // With a letter the step goes to the next name that starts with it, in either case, and begins
    // again after the last: Beta, bravo, Beta. The 0 as second argument does not stop this wrap.
    EXPECT_EQ(b.SelectNextFile('b', 0), 0);
    EXPECT_EQ(Sel(b), "bravo");
    EXPECT_EQ(b.SelectNextFile('b', 0), 0);
    EXPECT_EQ(Sel(b), "Beta");
    // No name fits, so the selection stays where it was.
    EXPECT_EQ(b.SelectNextFile('z', 0), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(Sel(b), "Beta");

    // Files only: a name starting with 0x07 is first but never stepped on.
    Folder("k");
    Folder("k/dir");
    // The hex escape ends before the "m", which is no hex digit, so the name is one control byte
    // followed by "mark".
    for (const char *n : {"\x07mark", "one", "two"})
        File(std::string("k/") + n);
    MorvaDirExplorer k(15);
    ASSERT_EQ(k.InitExplorer(Path("k").c_str(), Path("k").c_str(), nullptr, 1), 0);
    // One action on the browser with the status and selection it must leave. The lambdas capture
    // nothing, which is what lets them convert to a plain function pointer.
    struct Step {
        const char *what;
        err::Code (*op)(MorvaDirExplorer &);
        int status;
        const char *selection;
    };
    // The rows run in order on one browser, and each starts where the one before it stopped, so
    // moving a row changes what the next ones expect. The two ends differ: a next step without
    // wrap at the last name fails, while a previous step at the first name returns 0 and stays.
    const Step steps[] = {
        {"first file", [](MorvaDirExplorer &e) { return e.SelectFirstFile(1); }, 0, "\x07mark"},
        {"next skips nothing yet", [](MorvaDirExplorer &e) { return e.SelectNextFile(1, false); }, 0, "one"},
        {"next", [](MorvaDirExplorer &e) { return e.SelectNextFile(1, false); }, 0, "two"},
        {"next at the end", [](MorvaDirExplorer &e) { return e.SelectNextFile(1, false); }, B_ENTRY_NOT_FOUND, "two"},
        {"previous", [](MorvaDirExplorer &e) { return e.SelectPrevFile(1); }, 0, "one"},
        {"next with wrap from the last",
         [](MorvaDirExplorer &e) {
             (void)e.SelectLastFile(1);
             // Starts from "two", the last name, so the wrap has to come out at the first one.
             return e.SelectNextFile(1, true);
         },
         0, "\x07mark"},
        {"previous from the first stays", [](MorvaDirExplorer &e) { return e.SelectPrevFile(0); }, 0, "\x07mark"},
        {"folders only", [](MorvaDirExplorer &e) { return e.SelectFirstFile(2); }, 0, "dir"},
        {"last of any kind", [](MorvaDirExplorer &e) { return e.SelectLastFile(0); }, 0, "two"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.op(k), s.status);
        EXPECT_EQ(Sel(k), s.selection);
    }
    // Stepping with kind 1 never lands on the marked name.
    (void)k.SelectFile("two", 1);
    EXPECT_EQ(k.SelectPrevFile(1), 0);
    EXPECT_EQ(Sel(k), "one");
}

TEST_F(Browser, EnteringAndLeavingFolders)
{
    Folder("m/Sub");
    File("m/Sub/inner");
    File("m/z");
    // Runs the same steps in both modes. The cast gives both list elements the same type, which
    // the loop needs.
    for (HostVolume *v : {static_cast<HostVolume *>(nullptr), slot}) {
        SCOPED_TRACE(v ? "list mode" : "host walk");
        MorvaDirExplorer b(15);
        ASSERT_EQ(b.InitExplorer(Path("m").c_str(), Path("m").c_str(), v, 1), 0);
        ASSERT_EQ(b.SelectFile("Sub", 0), 0);
        EXPECT_TRUE(b.IsDirectory());
        // Opens the selected folder: it becomes the current one and the selection goes back to
        // ".".
        EXPECT_EQ(b.OpenCurrentDirectory(), 0);
        EXPECT_EQ(Current(b), Path("m/Sub"));
        EXPECT_EQ(Sel(b), ".");
        EXPECT_FALSE(b.IsMountDir());
        char *rel = nullptr;
        EXPECT_EQ(b.GetCurrentRelativeDirPath(rel), 0);
        // Relative to the mount folder, without a leading slash.
        EXPECT_STREQ(rel, "Sub");
        EXPECT_EQ(b.OpenParentDirectory(), 0);
        // Going up selects the folder just left and not ".", so a user finds the old place again.
        EXPECT_EQ(Sel(b), "Sub");
        // The only result that depends on the mode: 2 from the list entry, 0 from the host walk.
        EXPECT_EQ(b.SelectionFlags(), v ? 2u : 0u);
        EXPECT_TRUE(b.IsMountDir());
        (void)b.OpenParentDirectory();
        // The browser already stood at the mount folder. One more step up leaves an empty
        // selection, and there is nothing left to open.
        EXPECT_EQ(Sel(b), "");
        EXPECT_EQ(b.OpenCurrentDirectory(), B_ENTRY_NOT_FOUND);
    }
}

TEST_F(Browser, SavedPositionSurvivesAnUnmount)
{
    Folder("m/deep");
    File("m/deep/pick");
    File("m/deep/other");
    MorvaDirExplorer b(15);
    // Nothing has been saved yet, and a restore must say so before the real sequence of start,
    // save, unmount and restore.
    ASSERT_EQ(b.InitRestore(slot), B_ENTRY_NOT_FOUND);
    ASSERT_EQ(b.InitExplorer(Path("m/deep").c_str(), Path("m").c_str(), slot, 1), 0);
    ASSERT_EQ(b.SelectFile("pick", 0), 0);
    {
        // The save comes before Unmount(), after which the browser is no longer initialised and
        // has no position to read.
        LogCapture log;
        (void)b.InitSave();
        EXPECT_TRUE(log.Has("Set Path"));
    }
    EXPECT_EQ(b.Unmount(), 0);
    EXPECT_EQ(b.Initialised(), 0);
    LogCapture log;
    EXPECT_EQ(b.InitRestore(slot), 0);
    // The saved path is the folder and the selected name joined; "stat 0" is the status of the
    // restore.
    EXPECT_TRUE(log.Has("Restore Path " + Path("m/deep") + "/pick stat 0"));
    EXPECT_EQ(Current(b), Path("m/deep"));
    EXPECT_EQ(Sel(b), "pick");
    // Drops the saved position and leaves list mode, so the same restore that just worked finds
    // nothing.
    b.InitClear();
    EXPECT_FALSE(b.TraverseList());
    EXPECT_EQ(b.InitRestore(slot), B_ENTRY_NOT_FOUND);
    EXPECT_TRUE(log.Has("Restore Path: nothing to restore"));
}

// A browser whose start was refused fails both the current-folder and the
// mount-folder reads, with different codes: saving reports the first one
// (the refusal), not a code made of the two.
TEST_F(Browser, SavingAfterARefusedStartReportsTheFirstFailure)
{
    MorvaDirExplorer b(15);
    const std::string tooLong = Path("m/") + std::string(300, 'x');
    // The start is refused for the long path, and the empty mount folder gives the second read a
    // different reason to fail.
    ASSERT_EQ(b.InitExplorer(tooLong.c_str(), "", nullptr, 1), err::BadValue);
    char *text = nullptr;
    ASSERT_EQ(b.GetCurrentDirPath(text), err::BadValue);
    ASSERT_NE(b.GetMountDirPath(text), err::NoError);
    // The two codes must differ, or the last check could not tell which of them was reported.
    ASSERT_NE(b.GetMountDirPath(text), err::BadValue);
    EXPECT_EQ(b.InitSave(), err::BadValue);
}

TEST_F(Browser, DataSets)
{
    // A set with only a .TMP file is described as a partial backup. The folder has the bare
    // number, the file the number with two digits.
    Folder("m/DSET7");
    File("m/DSET7/DSET07.TMP");
    Folder("m/DSET3");
    File("m/DSET3/DSET03.TXT");
    MorvaDirExplorer b(15);
    ASSERT_EQ(b.InitExplorer(Path("m").c_str(), Path("m").c_str(), slot, 1), 0);

    ASSERT_EQ(b.SelectFile("DSET7", 0), 0);
    EXPECT_TRUE(b.IsDSET());
    char descBuffer[256], nameBuffer[256], extBuffer[256];
    char *desc = descBuffer, *name = nameBuffer, *ext = extBuffer;
    EXPECT_EQ(b.GetDataSetDesc(desc), 0);
    EXPECT_STREQ(desc, "DSET7:<partial backup>");
    EXPECT_EQ(b.GetDataSetFileName(name, ext), 0);
    EXPECT_STREQ(name, "DSET07");
    // The extension keeps its dot, so name and extension joined give the file name again.
    EXPECT_STREQ(ext, ".TMP");

    struct Case {
        const char *what;
        std::string project;
        const char *description;
    };
    // Brings a project text above 128 bytes: "Name=Live set" with its line end is 15 bytes, 143
    // with the padding. The third case stays at 12 bytes, and its description ends after the
    // colon.
    std::string pad(128, ' ');
    const Case cases[] = {
        {"named", "Name=Live set\r\n" + pad, "DSET3:Live set"},
        {"blank name", "Name=    \r\n" + pad, "DSET3:UNTITLED"},
        {"shorter than 128 bytes", "Name=Short\r\n", "DSET3:"},
    };
    ASSERT_EQ(b.SelectFile("DSET3", 0), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten for each case while the selection stays, so the description must be read from
        // the file on every call.
        File("m/DSET3/PROJ1.TXT", c.project);
        // Points back at the buffer, so that each case starts from the same place.
        desc = descBuffer;
        EXPECT_EQ(b.GetDataSetDesc(desc), 0);
        EXPECT_STREQ(desc, c.description);
    }
    EXPECT_FALSE(b.IsProjectTemplate());
    MorvaDirExplorer unused(-1);
    EXPECT_EQ(unused.GetDataSetFileName(name, ext), err::FileNotFound);
}

TEST_F(Browser, ChangesInTheCurrentFolder)
{
    Folder("dest");
    File("m/keep");
    // Different contents under the same name, so that an overwritten target would show.
    File("dest/keep", "other");
    MorvaDirExplorer b(15);
    ASSERT_EQ(b.InitExplorer(Path("m").c_str(), Path("m").c_str(), nullptr, 1), 0);
    EXPECT_EQ(b.CreateDirectory("", 0), B_BAD_VALUE);
    EXPECT_EQ(b.CreateDirectory(std::string(300, 'n').c_str(), 0), B_BAD_VALUE);
    // A folder that is made is also selected.
    EXPECT_EQ(b.CreateDirectory("New", 0), 0);
    EXPECT_EQ(Sel(b), "New");
    // Moving never replaces; a name not here moves nothing.
    EXPECT_NE(b.MoveFile("keep", Path("dest").c_str()), 0);
    EXPECT_EQ(ReadAll(Host("dest/keep")), "other");
    // An unknown name is no error for a move, unlike for RenameFile() and RemoveFile(), which give
    // B_ENTRY_NOT_FOUND.
    EXPECT_EQ(b.MoveFile("absent", Path("dest").c_str()), 0);
    EXPECT_EQ(b.RenameFile("keep", "kept"), 0);
    EXPECT_EQ(b.RenameFile("keep", "again"), B_ENTRY_NOT_FOUND);
    // Under its new name the file no longer clashes with "dest/keep", so the same move now works.
    EXPECT_EQ(b.MoveFile("kept", Path("dest").c_str()), 0);
    EXPECT_EQ(ReadAll(Host("dest/kept")), "data");
    // RemoveFile() takes folders too: "New" is the empty folder made above.
    EXPECT_EQ(b.RemoveFile("New"), 0);
    EXPECT_EQ(b.RemoveFile("New"), B_ENTRY_NOT_FOUND);
}

TEST_F(Browser, FileListEntryOfTheSelectionAndTheDump)
{
    File("m/take.wav");
    MorvaDirExplorer b(15);
    ASSERT_EQ(b.InitExplorer(Path("m").c_str(), Path("m").c_str(), nullptr, 1), 0);
    // The file is in the folder and no list entry exists for it yet: a host walk fills no list.
    EXPECT_EQ(b.GetCurrentFileListEntry(), nullptr);
    // AddFile puts the path on the id's list and selects its name.
    std::string added = "F:" + Path("m/take.wav");
    // The argument is a writable text with the drive in front, and the entry keeps it in that
    // form.
    ASSERT_EQ(b.AddFile(added.data()), 0);
    EXPECT_EQ(Sel(b), "take.wav");
    CFileManagementData *e = b.GetCurrentFileListEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->SrcPath()), added);
    // In list mode the volume's own selection answers.
    MorvaDirExplorer listed(15);
    // A second browser on the same id finds the entry that the first one added, since they share
    // the list.
    ASSERT_EQ(listed.InitExplorer(Path("m").c_str(), Path("m").c_str(), slot, 1), 0);
    ASSERT_EQ(listed.SelectFirstFile(0), 0);
    ASSERT_NE(listed.GetCurrentFileListEntry(), nullptr);
    EXPECT_EQ(std::string(listed.GetCurrentFileListEntry()->SrcPath()), added);

    LogCapture log;
    // Level 0 prints nothing, 1 the selection and 3 the mount folder as well.
    b.DebugDump(0);
    EXPECT_EQ(log.Text(), "");
    b.DebugDump(1);
    EXPECT_TRUE(log.Has("SelectionPath: " + Path("m") + "/take.wav"));
    b.DebugDump(3);
    EXPECT_TRUE(log.Has("Mount: m   mountpath: " + Path("m")));
}

// Two tasks drive one browser: each step takes the browser's lock, and a
// reader holding it sees a whole selection (run under ThreadSanitizer too).
TEST_F(Browser, TwoTasksShareOneBrowser)
{
    const std::set<std::string> names = {"one", "three", "two"};
    for (const std::string &n : names)
        File("m/" + n);
    MorvaDirExplorer b(15);
    ASSERT_EQ(b.InitExplorer(Path("m").c_str(), Path("m").c_str(), slot, 1), 0);
    // Moves off the initial ".", which is not among the names, before the other thread starts.
    // Otherwise the first reads could fail.
    ASSERT_EQ(b.SelectFirstFile(0), 0);
    // Wraps at the end, so that all 200 steps keep moving and the selection is one of the three
    // names throughout.
    std::thread stepper([&] {
        for (int i = 0; i < 200; ++i)
            (void)b.SelectNextFile(0, true);
    });
    for (int i = 0; i < 200; ++i) {
        // Held until the name has been compared, because the pointer leads to text that the next
        // step may change. The mutex is recursive, so the calls made here can lock it again.
        std::lock_guard<std::recursive_mutex> hold(b.Lock());
        char *s = nullptr;
        (void)b.GetSelectionName(s);
        EXPECT_EQ(names.count(s), 1u) << s;
    }
    // The thread uses the browser by reference and must end before it is destroyed.
    stepper.join();
}

}  // namespace
