// The host volume's browser slice on temporary folders: loading the file
// list (data-set folders flagged), the selection walk and its statuses,
// entering and leaving folders, short names, and the native-side queries
// that a plain host volume answers with "nothing there".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "platform/Status.h"
#include "settings/Options.h"
#include "volume/CFileManagementData.h"

namespace {

using filetest::LogCapture;

// Fixture for browsing a host volume kept on a temporary folder. Tests act through `volume` and
// read the outcome back two ways: Listed() gives what was loaded, Selected() gives where the
// selection stands.
class HostBrowse : public filetest::HostFolder {
protected:
    void SetUp() override
    {
        HostFolder::SetUp();
        // The drive letter becomes the prefix of every listed source path, so the expected lists
        // below spell out "F:" and must change with it.
        volume->DriveLetter('F');
        // The file list is reached through theFileSystem, not held by the test, so it is emptied
        // here. SelectionWalk relies on this: its first checks need an empty list.
        volume->ClearFileListEntries();
    }
    void TearDown() override
    {
        // The expert flag is global and SelectionWalk leaves it at 1. Without this reset, later
        // tests would be offered dot names.
        MORVA_expertFlag = 0;
        HostFolder::TearDown();
    }
    // Makes one level only and ignores the result of mkdir, so a parent must be made before its
    // child: "two" first, then "two/sub".
    static void Folder(const std::string &name) { ::mkdir(Host(name).c_str(), 0755); }
    static void File(const std::string &name) { WriteAll(Host(name), "data"); }
    // Returns the source paths in list order, so comparing the result checks the sorting as well
    // as the contents.
    std::vector<std::string> Listed()
    {
        std::vector<std::string> out;
        CFileManagementList *list = theFileSystem->FileList(15);
        for (CFileManagementData *e = list->peekHead(); e; e = list->next(e))
            out.push_back(e->SrcPath());
        return out;
    }
    // Gives an empty string when nothing is selected, which no real entry name can match.
    std::string Selected()
    {
        CFileManagementData *e = volume->GetCurrentFileListEntry();
        if (!e)
            return "";
        char name[256];
        e->GetValidEntry(name, nullptr);
        return name;
    }
};

TEST_F(HostBrowse, LoadCountsTheFolderItselfAndFlagsDataSets)
{
    Folder("two");
    File("two/f1");
    File("two/f2");
    Folder("two/sub");
    File("two/sub/x");
    File("two/sub/y");
    EXPECT_EQ(volume->LoadFileListEntries(Path("two").c_str(), 0, 0), 3);
    // Folders come before files: "sub" leads although "f1" sorts ahead of it by name. Its own
    // files x and y are not listed, because this load does not descend.
    EXPECT_EQ(Listed(),
              (std::vector<std::string>{"F:" + Path("two/sub"), "F:" + Path("two/f1"), "F:" + Path("two/f2")}));
    volume->ClearFileListEntries();
    EXPECT_TRUE(Listed().empty());
    // With 1 as the second argument the load also descends. The list grows to five (sub, f1, f2,
    // x, y), but the return value stays 3, the count of direct entries in "two".
    EXPECT_EQ(volume->LoadFileListEntries(Path("two").c_str(), 1, 0), 3);
    EXPECT_EQ(Listed().size(), 5u);

    struct Case {
        const char *folder;
        const char *file;
        unsigned long flags;
    };
    // A plain folder gives flags 2 and a data-set folder gives 6, which is 2 plus 4. The file must
    // carry the folder's number in two digits: DSET7 with DSET07.TXT matches, DSET8 with DSET8.TXT
    // does not. DSET07 may hold its zero already, and the extension may vary (TXT, BYE, TMP).
    // DSETX has no number and Other has the wrong stem, so both stay at 2.
    const Case cases[] = {
        {"DSET7", "DSET07.TXT", 6}, {"DSET8", "DSET8.TXT", 2},  {"DSET07", "DSET07.BYE", 6},
        {"DSET9", "DSET09.TMP", 6}, {"DSETX", "DSET00.TXT", 2}, {"Other", "DSET01.TXT", 2},
    };
    Folder("sets");
    for (const Case &c : cases) {
        Folder(std::string("sets/") + c.folder);
        File(std::string("sets/") + c.folder + "/" + c.file);
    }
    (void)volume->InitExplorerPath(Path("sets").c_str(), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        // No case expects 99, so a call that leaves the flags unwritten fails the comparison.
        unsigned long flags = 99;
        EXPECT_EQ(volume->SelectFile(nullptr, c.folder, 2, &flags), 0);
        EXPECT_EQ(flags, c.flags);
    }
    // A missing folder loads nothing; the exception stays inside.
    LogCapture log;
    volume->ClearFileListEntries();
    EXPECT_EQ(volume->LoadFileListEntries(Path("missing").c_str(), 0, 0), 0);
    EXPECT_TRUE(log.Has("LoadFileListEntries: Exception thrown"));
}

TEST_F(HostBrowse, InitExplorerPathLoadsOnlyWhenAsked)
{
    Folder("one");
    File("one/a");
    EXPECT_EQ(volume->InitExplorerPath(Path("one").c_str(), 0), 0);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(volume->InitExplorerPath(Path("one").c_str(), 1), 0);
    EXPECT_EQ(Listed().size(), 1u);
    // "." succeeds but leaves the list empty even though loading was asked for.
    EXPECT_EQ(volume->InitExplorerPath(".", 1), 0);
    EXPECT_TRUE(Listed().empty());
    (void)volume->InitExplorerPath(Path("one").c_str(), 1);
    // The load just before puts an entry back, so this shows that an empty path clears the list
    // and does not merely find it empty.
    EXPECT_EQ(volume->InitExplorerPath("", 1), 0);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(HostBrowse, SelectionWalk)
{
    char name[256];
    unsigned long flags = 99;
    // Nothing loaded.
    EXPECT_EQ(volume->SelectFirstFile(name, 0, &flags), B_ENTRY_NOT_FOUND);
    EXPECT_STREQ(name, ".");
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(volume->SelectLastFile(name, 0, &flags), B_ENTRY_NOT_FOUND);
    EXPECT_STREQ(name, ".");
    // Even with wrapping on, an empty list answers "not found" and not kEndOfWalk.
    EXPECT_EQ(volume->SelectNextFile(name, 0, &flags, true), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(volume->SelectPrevFile(name, 0, &flags), B_ENTRY_NOT_FOUND);

    Folder("walk");
    for (const char *n : {"Drums.wav", "bass.wav", "Bongo.wav", "cello.wav", ".dot.wav"})
        File(std::string("walk/") + n);
    Folder("walk/Sub");
    (void)volume->InitExplorerPath(Path("walk").c_str(), 1);
    // Sorted: Sub, .dot.wav, bass.wav, Bongo.wav, cello.wav, Drums.wav.

    struct Step {
        const char *what;
        err::Code (*op)(HostVolume &, char *, unsigned long *);
        int status;
        const char *name;  // written name and selection afterwards
        unsigned long flags;
    };
    // The steps share one selection, so their order matters: each starts where the previous one
    // ended. From Drums.wav, "previous" gives cello.wav, "next" returns to Drums.wav, and another
    // "next" reports kEndOfWalk and stays there. Mode 1 skips Sub and the dot file, giving
    // bass.wav; mode 2 from Bongo.wav passes over files back to Sub. Letter searches ignore case
    // and continue past the end, so 'b' from Drums.wav finds bass.wav.
    const Step steps[] = {
        {"first", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectFirstFile(n, 0, f); }, 0, "Sub", 2},
        {"first file", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectFirstFile(n, 1, f); }, 0,
         "bass.wav", 0},
        {"last", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectLastFile(n, 0, f); }, 0, "Drums.wav", 0},
        {"previous", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectPrevFile(n, 0, f); }, 0, "cello.wav",
         0},
        {"next", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectNextFile(n, 0, f, false); }, 0,
         "Drums.wav", 0},
        {"next at the end", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectNextFile(n, 0, f, false); },
         HostVolume::kEndOfWalk, "Drums.wav", 0},
        {"letter b wraps", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectNextFile(n, 'b', 0, f); }, 0,
         "bass.wav", 0},
        {"letter B again", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectNextFile(n, 'B', 0, f); }, 0,
         "Bongo.wav", 0},
        {"letter z: none", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectNextFile(n, 'z', 0, f); },
         B_ENTRY_NOT_FOUND, "Bongo.wav", 0},
        {"folders: previous", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectPrevFile(n, 2, f); }, 0,
         "Sub", 2},
        {"previous at the start", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectPrevFile(n, 0, f); },
         HostVolume::kEndOfWalk, "Sub", 2},
        {"last", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectLastFile(n, 0, f); }, 0, "Drums.wav", 0},
        {"next with wrap", [](HostVolume &v, char *n, unsigned long *f) { return v.SelectNextFile(n, 0, f, true); }, 0,
         "Sub", 2},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // Placeholder values show that name and flags are written on every step, including those
        // that return kEndOfWalk or "not found".
        strcpy(name, "?");
        flags = 99;
        EXPECT_EQ(s.op(*volume, name, &flags), s.status);
        EXPECT_STREQ(name, s.name);
        EXPECT_EQ(flags, s.flags);
        EXPECT_EQ(Selected(), s.name);
    }

    // A dot name is never offered unless in expert mode.
    EXPECT_EQ(volume->SelectFile(nullptr, ".dot.wav", 0, &flags), B_ENTRY_NOT_FOUND);
    // A failed SelectFile drops the selection, unlike the failed search for 'z' above, which kept
    // Bongo.wav.
    EXPECT_EQ(volume->GetCurrentFileListEntry(), nullptr);
    // The list is not reloaded after the switch, so dot names are filtered when selecting, not
    // when loading. The first file changes from bass.wav to .dot.wav.
    MORVA_expertFlag = 1;
    EXPECT_EQ(volume->SelectFirstFile(name, 1, &flags), 0);
    EXPECT_STREQ(name, ".dot.wav");
    EXPECT_EQ(volume->SelectFile(nullptr, ".dot.wav", 0, &flags), 0);
}

TEST_F(HostBrowse, EnteringAndLeavingAFolder)
{
    Folder("top");
    Folder("top/DSET7");
    File("top/DSET7/DSET07.TXT");
    File("top/zz");
    char name[256] = "";
    unsigned long flags = 99;
    std::string inside = Path("top/DSET7");
    EXPECT_EQ(volume->OpenCurrentDirectory(inside.data(), name, &flags), 0);
    // Opening a folder loads its contents but selects nothing, which is reported as "." with flags
    // 0.
    EXPECT_STREQ(name, ".");
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(Listed(), std::vector<std::string>{"F:" + Path("top/DSET7/DSET07.TXT")});
    EXPECT_EQ(volume->GetCurrentFileListEntry(), nullptr);

    // Going up loads the parent's list and selects the folder just left. Flags are 6 because DSET7
    // holds DSET07.TXT.
    EXPECT_EQ(volume->SetToParentDir(nullptr, Path("top").c_str(), "DSET7", &flags), 0);
    EXPECT_EQ(flags, 6u);
    EXPECT_EQ(Selected(), "DSET7");
    // A name missing from the parent resets the flags from 6 to 0, yet the parent's list stays
    // loaded: the next SelectFile finds DSET7 in it.
    EXPECT_EQ(volume->SetToParentDir(nullptr, Path("top").c_str(), "gone", &flags), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(flags, 0u);
    // GetNextFileListEntry steps on from the selection.
    (void)volume->SelectFile(nullptr, "DSET7", 0, &flags);
    // This call moves the selection and does not just peek: DSET7 gives way to zz, the last entry,
    // so a second call returns null.
    CFileManagementData *next = volume->GetNextFileListEntry();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(Selected(), "zz");
    EXPECT_EQ(volume->GetNextFileListEntry(), nullptr);
}

TEST_F(HostBrowse, ShortNamesAndNativeQueries)
{
    const char *names[] = {"A very long name.wav", "Take 1 of many", "short", "x.y.z.longext",
                           "\xC3\xA9t\xC3\xA9 song"};
    for (const char *n : names) {
        SCOPED_TRACE(n);
        char out[16];
        memset(out, '#', sizeof out);
        ASSERT_EQ(volume->GetShortName(n, out), 0);
        // Short names are 1 to 8 bytes with no space or dot. strlen counts bytes, so the accented
        // name, with two bytes per accented letter, is held to the same limit.
        EXPECT_LE(strlen(out), 8u);
        EXPECT_GT(strlen(out), 0u);
        EXPECT_EQ(strchr(out, ' '), nullptr);
        EXPECT_EQ(strchr(out, '.'), nullptr);
    }
    char out[16];
    (void)volume->GetShortName("Take 1 of many.wav", out);
    EXPECT_EQ(std::string(out).find("WAV"), std::string::npos);

    // A plain host volume has no native folder behind its match.
    char text[1024];
    EXPECT_FALSE(volume->HasDir());
    EXPECT_FALSE(volume->RootDirFlag());
    EXPECT_FALSE(volume->IsSubdir());
    EXPECT_EQ(volume->CurDirEntries(), 0u);
    EXPECT_FALSE(volume->FindFirst());
    EXPECT_FALSE(volume->FindNext());
    // For the three name builders only the status is checked; `text` starts uninitialised and is
    // never read.
    EXPECT_EQ(volume->MakePathName(text), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(volume->MakeDirName(text), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(volume->MakeLongFileName(text), B_ENTRY_NOT_FOUND);
    EXPECT_FALSE(volume->IsHiddenEntry());
    EXPECT_FALSE(volume->IsValidEntry(0));
    LogCapture log;
    EXPECT_FALSE(volume->IsValidDir());
    EXPECT_TRUE(log.Has("IsValidDir: no volDir"));
}

}  // namespace
