// Paths on host volumes stay inside the unit's home: every operation, every
// spelling that climbs out ("..", ".", a link inside the home that leads
// out) is refused with the refusal status and touches nothing outside. The
// judge is diff -r of the sibling tree against a copy taken before, and a
// listing of the folder that holds the home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/HostVolume.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "support/Files.h"
#include "support/TempHome.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

namespace fs = std::filesystem;
using filetest::LogCapture;

constexpr int kRefused = HostVolume::kPathRefused;
constexpr int kK = 20;  // drive K: a host volume over the unit's home

class HostPathConfinement : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *old = std::getenv("MORVA_ROOT");
        hadRoot = old != nullptr;
        if (old)
            savedRoot = old;
        home = base / "home";
        outside = base / "outside";
        fs::create_directories(home + "/home");
        setenv("MORVA_ROOT", home.c_str(), 1);
        // The sibling tree a climbing path would reach, and its copy.
        fs::create_directories(outside + "/sub/deeper");
        morva::test::WriteFile(outside + "/victim", "victim bytes");
        morva::test::WriteFile(outside + "/sub/one", "one");
        morva::test::WriteFile(outside + "/sub/deeper/two", "two");
        fs::copy(outside, base / "outside.orig", fs::copy_options::recursive);
        fs::create_symlink(outside, home + "/link");
        fs::create_symlink(outside + "/victim", home + "/filelink");
        fs::create_directories(home + "/x/y");
        morva::test::WriteFile(home + "/inside", "inside");

        ASSERT_EQ(FileSystem::Init(), 0);
        ASSERT_NE(theFileSystem->ResetVolume(kK, -1, -1, 5), nullptr);
    }
    void TearDown() override
    {
        FileSystem::Quit();
        if (hadRoot)
            setenv("MORVA_ROOT", savedRoot.c_str(), 1);
        else
            unsetenv("MORVA_ROOT");
    }

    // The sibling tree is byte for byte as it was, and nothing new lies
    // beside the home.
    void ExpectOutsideUntouched(const std::string &what)
    {
        std::string cmd = "diff -r '" + outside + "' '" + base / "outside.orig" + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << what;
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(base.Path()))
            names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"home", "outside", "outside.orig"})) << what;
    }

    morva::test::TempDir base{"confine"};
    std::string home, outside, savedRoot;
    bool hadRoot = false;
};

// Spellings of a file name outside the home, and of the folder beside it.
const char *const kFileSpellings[] = {
    "K:/../outside/victim",       // straight up
    "K:/x/../../outside/victim",  // down and further up
    "K:/x/y/../../../outside/victim",
    "K:/./.././outside/victim",
    "K:/link/victim",  // through a link inside the home
    "K:/link/sub/../victim",
};
const char *const kFolderSpellings[] = {
    "K:/../outside", "K:/x/y/../../..", "K:/./../.", "K:/x/y/../../../outside/sub", "K:/link/sub",
    "K:/x/..",  // the volume's root itself
};

}  // namespace

TEST_F(HostPathConfinement, EveryOperationRefusesEverySpellingThatLeavesTheHome)
{
    struct Op {
        const char *name;
        std::function<int(const char *)> run;
        bool onFolders;
    };
    FileSystem *f = theFileSystem;
    const Op ops[] = {
        {"RemoveFile", [f](const char *p) { return f->RemoveFile(p); }, false},
        {"RemoveFile pattern", [f](const char *p) { return f->RemoveFile((std::string(p) + "*").c_str()); }, false},
        {"CreateFile", [f](const char *p) { return f->CreateFile((std::string(p) + "2").c_str(), 0); }, false},
        {"RenameFile away", [f](const char *p) { return f->RenameFile(p, "/renamed"); }, false},
        {"RenameFile onto",
         [f](const char *p) {
             std::string to = std::string(p).substr(2) + "2";
             return f->RenameFile("K:/inside", to.c_str());
         },
         false},
        {"FileOpen write",
         [f](const char *p) {
             FileBuffer *b = nullptr;
             int rc = f->FileOpen(&b, p, FileBuffer::kWrite);
             if (b) {
                 (void)b->Write("changed", 7, nullptr);  // the open is what is judged
                 (void)f->FileClose(b);                  // the open's answer is what is judged
             }
             return rc;
         },
         false},
        {"FileOpen read/write",
         [f](const char *p) {
             FileBuffer *b = nullptr;
             int rc = f->FileOpen(&b, p, FileBuffer::kReadWrite);
             if (b)
                 (void)f->FileClose(b);  // the open's answer is what is judged
             return rc;
         },
         false},
        {"RemoveDir", [f](const char *p) { return f->RemoveDir(p, 1, false); }, true},
        {"RemoveDir file", [f](const char *p) { return f->RemoveDir(p, 1, false); }, false},
        {"CreateDir", [f](const char *p) { return f->CreateDir((std::string(p) + "/new").c_str(), 0, true); }, true},
        {"CopyDir into",
         [f](const char *p) { return f->CopyDir((std::string(p) + "/copy").c_str(), "K:/x", true, false, nullptr); },
         true},
        {"CopyDir onto", [f](const char *p) { return f->CopyDir(p, "K:/x", true, false, nullptr); }, true},
        {"CopyFile onto", [f](const char *p) { return f->CopyFile(p, "K:/inside", true, false, nullptr); }, false},
    };
    for (const Op &op : ops) {
        for (const char *const *spellings : {kFileSpellings, kFolderSpellings}) {
            bool folders = spellings == kFolderSpellings;
            if (folders != op.onFolders)
                continue;
            size_t n = folders ? std::size(kFolderSpellings) : std::size(kFileSpellings);
            for (size_t i = 0; i < n; i++) {
                const char *path = spellings[i];
                std::string what = std::string(op.name) + " " + path;
                LogCapture log;
                // Below the root is inside the home: a child made there is
                // no escape (the root itself may not be changed).
                bool child = std::string(path) == "K:/x/.." &&
                             (std::string(op.name) == "CreateDir" || std::string(op.name) == "CopyDir into");
                if (child) {
                    EXPECT_EQ(op.run(path), 0) << what;
                } else {
                    EXPECT_EQ(op.run(path), kRefused) << what;
                    EXPECT_TRUE(log.Has("refused: it leaves the volume")) << what;
                }
                ExpectOutsideUntouched(what);
            }
        }
    }
    // The home's own files were not touched either.
    EXPECT_EQ(morva::test::ReadFile(home + "/inside"), "inside");
    EXPECT_TRUE(fs::is_directory(home + "/x/y"));
}

TEST_F(HostPathConfinement, PathsInsideTheHomeStillWork)
{
    FileSystem *f = theFileSystem;
    // ".." that stays inside resolves as text.
    EXPECT_EQ(f->CreateDir("K:/x/y/../made", 0, true), 0);
    EXPECT_TRUE(fs::is_directory(home + "/x/made"));
    EXPECT_EQ(f->CreateFile("K:/x/./made/../made/f", 0), 0);
    EXPECT_TRUE(fs::exists(home + "/x/made/f"));
    EXPECT_EQ(f->RenameFile("K:/x/made/f", "g"), 0);
    EXPECT_TRUE(fs::exists(home + "/x/made/g"));
    EXPECT_EQ(f->RemoveFile("K:/x/y/../made/g"), 0);
    EXPECT_EQ(f->RemoveDir("K:/x/made/../made", 1, false), 0);
    EXPECT_FALSE(fs::exists(home + "/x/made"));
    // Reading the root is fine; counting it does not leave it.
    int entries = 0, second = 0;
    long long bytes = 0;
    EXPECT_EQ(theFileSystem->Volume(kK)->CountEntries("/x/..", &entries, &second, &bytes, 0), 0);
    EXPECT_GT(entries, 1);
    ExpectOutsideUntouched("inside paths");
}

TEST_F(HostPathConfinement, LinksToTheOutsideGoThemselvesNeverTheirTargets)
{
    FileSystem *f = theFileSystem;
    // The link to the outside folder goes alone; its folder stays whole.
    EXPECT_EQ(f->RemoveDir("K:/link", 0, false), err::DirectoryNotFound);
    EXPECT_TRUE(fs::is_symlink(home + "/link"));
    // A folder holding a link to the outside is emptied: the link goes.
    fs::create_directories(home + "/tree");
    fs::create_symlink(outside, home + "/tree/out");
    fs::create_symlink(outside + "/victim", home + "/tree/victimlink");
    EXPECT_EQ(f->RemoveDir("K:/tree", 1, false), 0);
    EXPECT_FALSE(fs::exists(home + "/tree"));
    EXPECT_EQ(f->RemoveFile("K:/filelink"), 0);
    EXPECT_FALSE(fs::is_symlink(home + "/filelink"));
    ExpectOutsideUntouched("links");
    // A folder copy of a folder that holds a link to the outside, then the
    // copy removed: nothing outside changes.
    fs::create_directories(home + "/src");
    morva::test::WriteFile(home + "/src/a", "a");
    fs::create_symlink(outside, home + "/src/out");
    (void)f->CopyDir("K:/dst", "K:/src", true, false, nullptr);  // judged by what it left below
    EXPECT_EQ(f->RemoveDir("K:/dst", 1, false), 0);
    EXPECT_EQ(f->RemoveDir("K:/link", 1, false), 0);
    EXPECT_FALSE(fs::is_symlink(home + "/link"));
    ExpectOutsideUntouched("copied links");
}

TEST_F(HostPathConfinement, TheBrowserRefusesDotNamesAndRemovesLinksAlone)
{
    MorvaDirExplorer e(kK);
    FileVolume *v = theFileSystem->Volume(kK);
    ASSERT_EQ(e.InitExplorer((home + "/x").c_str(), home.c_str(), v, 1), 0);
    EXPECT_EQ(e.CreateDirectory("..", 0), B_BAD_VALUE);
    EXPECT_EQ(e.CreateDirectory(".", 0), B_BAD_VALUE);
    EXPECT_EQ(e.RenameFile("y", ".."), B_BAD_VALUE);
    EXPECT_NE(e.RemoveFile(".."), 0);
    EXPECT_NE(e.MoveFile("y", (home + "/..").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(home + "/x/y"));

    // A planted link in the browsed folder: removing it removes the link.
    fs::create_symlink(outside + "/sub", home + "/x/planted");
    ASSERT_EQ(e.InitExplorer((home + "/x").c_str(), home.c_str(), v, 1), 0);
    EXPECT_EQ(e.RemoveFile("planted"), 0);
    EXPECT_FALSE(fs::is_symlink(home + "/x/planted"));
    ExpectOutsideUntouched("browser");
}
