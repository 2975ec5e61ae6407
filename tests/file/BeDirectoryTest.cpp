/*
 * Runs BeDirectory against a real folder on the host. Each fixture test builds its files through
 * Host() paths with plain system calls, lets BeDirectory work on the same place through Path() or
 * ZPath(), and then looks at the host again. Where a result depends on the order in which the
 * folder lists its entries, FolderOrder asks that order first and the expectation is derived from
 * it. The path text cases need no files.
 */
#include "volume/BeDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "rtx/RTXException.h"
#include "volume/BeDirEntry.h"

namespace {

using filetest::HostFolder;
using filetest::LogCapture;
namespace fs = std::filesystem;

std::string Text(const ZString &z) { return (const char *)z; }

// An ASSERT in a helper leaves only the helper, so after a failed stamp the calling test still
// runs on, marked as failed.
void Stamp(const std::string &hostPath, long seconds)
{
    // The first element is the access time, the second the modification time. Zero nanoseconds
    // make two stamps of the same second exactly equal.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, hostPath.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The names of a folder's entries in folder order, as an enumeration sees them.
std::vector<std::string> FolderOrder(BeDirectory &dir)
{
    std::vector<std::string> names;
    // An enumeration is a bracket: InitEnum opens it, GetNextEntry steps until it gives false, and
    // EndEnum closes it, so that the same object can enumerate again.
    dir.InitEnum(BeDirectory::kAnyEntry);
    ZString name;
    BeDirectory::BEntryType type;
    long long size;
    while (dir.GetNextEntry(name, type, size))
        names.push_back(Text(name));
    dir.EndEnum();
    return names;
}

// Runs a command line and gives its standard output.
std::string Output(const std::string &command)
{
    std::string out;
    // A unique_ptr skips its deleter for a null pointer, so pclose is not called when popen fails.
    // The caller then gets an empty string.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    std::array<char, 512> buffer;
    // One read takes at most 511 characters plus the terminator. A longer line arrives in pieces,
    // which the appending joins again.
    while (fgets(buffer.data(), int(buffer.size()), pipe.get()))
        out += buffer.data();
    return out;
}

class BeDirectoryTest : public HostFolder {
protected:
    void SetUp() override
    {
        HostFolder::SetUp();
        fs::create_directories(Host("dir"));
    }
};

}  // namespace

TEST(BeDirectoryPaths, PathTexts)
{
    BeDirectory d("/boot/home");
    EXPECT_EQ(Text(d.GetDirectory()), "/boot/home/");
    // A trailing slash is added only when absent, so both spellings give the same text.
    d.SetDirectory("/boot/home/");
    EXPECT_EQ(Text(d.GetDirectory()), "/boot/home/");
    BeDirectory a("/a/");
    // The slash ending the folder and the one starting the appended part become one: "/a/" and
    // "/sub" give "/a/sub/".
    a.Append("/sub");
    EXPECT_EQ(Text(a.GetDirectory()), "/a/sub/");
    a.Append("x/");
    EXPECT_EQ(Text(a.GetDirectory()), "/a/sub/x/");

    // The split is at the last slash. A path ending in one has an empty file part, and its parent
    // is one level up. Without a slash, as in "abc", parent and file part are both the whole text
    // and the folder part is empty.
    const struct {
        const char *path, *parent, *file, *folder;
    } cases[] = {
        {"/a/b/c/", "/a/b/", "", "/a/b/c/"}, {"/a/b/c", "/a/b/", "c", "/a/b/"},
        {"abc", "abc", "abc", ""},           {"", "", "", ""},
        {"/a/b.txt", "/a/", "b.txt", "/a/"}, {"b.txt", "b.txt", "b.txt", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Text(BeDirectory::GetParentDirectory(c.path)), c.parent) << c.path;
        EXPECT_EQ(Text(BeDirectory::GetFilePart(c.path)), c.file) << c.path;
        EXPECT_EQ(Text(BeDirectory::GetDirectoryPart(c.path)), c.folder) << c.path;
    }
    EXPECT_EQ(Text(BeDirectory::GetRootDirectory("/x")), "/");
    EXPECT_EQ(Text(BeDirectory::GetRootDirectory("")), "");

    // One object is pointed at three places in turn, so each FindDirectory has to replace the
    // former path, not extend it.
    BeDirectory app;
    app.FindDirectory(BeDirectory::kAppDirectory);
    EXPECT_EQ(Text(app.GetDirectory()), "/boot/home/morva/");
    app.FindDirectory(BeDirectory::kUserSettingsDirectory);
    EXPECT_EQ(Text(app.GetDirectory()), "/boot/home/config/settings/");
    app.FindDirectory(BeDirectory::kUserDirectory);
    EXPECT_EQ(Text(app.GetDirectory()), "/boot/home/");
}

TEST_F(BeDirectoryTest, SetFileExtensionNeverReplaces)
{
    WriteAll(Host("dir/take.1.wav"), "t");
    WriteAll(Host("dir/notes"), "n");
    WriteAll(Host("dir/keep.wav"), "old");
    WriteAll(Host("dir/keep.bak"), "new");
    BeDirectory d(ZPath("dir"));
    // Only the part after the last dot changes: "take.1.wav" becomes "take.1.bak". A name without
    // a dot gains the extension, and a missing file gives false without an exception.
    EXPECT_TRUE(d.SetFileExtension("take.1.wav", "bak"));
    EXPECT_TRUE(fs::exists(Host("dir/take.1.bak")));
    EXPECT_FALSE(fs::exists(Host("dir/take.1.wav")));
    EXPECT_TRUE(d.SetFileExtension("notes", "txt"));
    EXPECT_TRUE(fs::exists(Host("dir/notes.txt")));
    EXPECT_FALSE(d.SetFileExtension("missing", "txt"));
    // An entry of the new name stays; the rename is refused with an exception.
    EXPECT_THROW(d.SetFileExtension("keep.wav", "bak"), RTXFileException);
    EXPECT_EQ(ReadAll(Host("dir/keep.bak")), "new");
    EXPECT_EQ(ReadAll(Host("dir/keep.wav")), "old");
}

TEST_F(BeDirectoryTest, CountMatchesIsCaseSensitiveAndKeepsTheLastPath)
{
    for (const char *n : {"PROJ1.TXT", "PROJ2.TXT", "proj3.txt", "OTHER.TXT"})
        WriteAll(Host(std::string("dir/") + n), "x");
    BeDirectory d(ZPath("dir"));
    // A host folder has no fixed listing order, so the last matching name is worked out from the
    // real one. The prefix test passes over "proj3.txt" because of its case.
    std::vector<std::string> order = FolderOrder(d);
    std::string last;
    for (const std::string &n : order) {
        if (n.rfind("PROJ", 0) == 0)
            last = Path("dir/" + n);
    }
    // The buffer goes both ways: it carries the pattern in and the path of the last match out.
    // With no match the pattern stays in it.
    char buffer[1024];
    snprintf(buffer, sizeof buffer, "%s", Path("dir/PROJ*.TXT").c_str());
    int count = -1;
    EXPECT_EQ(d.CountMatches(buffer, count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(buffer), last);

    snprintf(buffer, sizeof buffer, "%s", Path("dir/NONE*").c_str());
    EXPECT_EQ(d.CountMatches(buffer, count), 0);
    // The count was 2 from the call before, so 0 shows that CountMatches sets it and does not add
    // to it.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(std::string(buffer), Path("dir/NONE*"));
}

TEST_F(BeDirectoryTest, RemoveOldestModifiedTakesTheFirstOfEqualStamps)
{
    for (const char *n : {"a", "b", "c"})
        WriteAll(Host(std::string("dir/") + n), "x");
    Stamp(Host("dir/a"), 100);
    Stamp(Host("dir/b"), 50);
    Stamp(Host("dir/c"), 50);
    BeDirectory d(ZPath("dir"));
    // "b" and "c" share the oldest stamp, 50, so the one listed first is expected to go.
    std::string firstFifty;
    for (const std::string &n : FolderOrder(d)) {
        if (n != "a") {
            firstFifty = n;
            break;
        }
    }
    EXPECT_EQ(d.RemoveOldestModified(), B_OK);
    EXPECT_FALSE(fs::exists(Host("dir/" + firstFifty)));
    EXPECT_EQ(FolderOrder(d).size(), 2u);
    EXPECT_TRUE(fs::exists(Host("dir/a")));

    BeDirectory empty(ZPath("dir/none"));
    fs::create_directories(Host("dir/none"));
    EXPECT_NE(empty.RemoveOldestModified(), B_OK);
}

TEST_F(BeDirectoryTest, RemoveAllEmptiesSubFoldersFirstAndLogs)
{
    fs::create_directories(Host("dir/sub"));
    WriteAll(Host("dir/sub/one"), "1");
    WriteAll(Host("dir/sub/two"), "2");
    BeDirectory d(ZPath("dir"));
    // The capture has to exist before RemoveAll runs, or the lines would be missed.
    LogCapture log;
    EXPECT_EQ(d.RemoveAll(), B_OK);
    EXPECT_TRUE(fs::is_empty(Host("dir")));
    EXPECT_TRUE(log.Has("Delete " + Path("dir/sub/") + "one"));
    EXPECT_TRUE(log.Has("Delete " + Path("dir/sub/") + "two"));
    EXPECT_TRUE(log.Has("Delete " + Path("dir/") + "sub"));
    // An empty folder gives 0.
    EXPECT_EQ(d.RemoveAll(), B_OK);
}

TEST_F(BeDirectoryTest, EnumerationTypesAndCounts)
{
    WriteAll(Host("dir/file"), "12345");
    fs::create_directories(Host("dir/sub"));
    WriteAll(Host("dir/sub/inner"), "123");
    // The target is relative to the link's own folder, so it means "dir/file".
    fs::create_symlink("file", Host("dir/link"));
    BeDirectory d(ZPath("dir"));

    // The link leads to a regular file but has a type of its own, so a file enumeration gives just
    // "file" with its 5 bytes.
    d.InitEnum(BeDirectory::kFileEntry);
    ZString name;
    BeDirectory::BEntryType type;
    long long size = 0;
    ASSERT_TRUE(d.GetNextEntry(name, type, size));
    EXPECT_EQ(Text(name), "file");
    EXPECT_EQ(type, BeDirectory::kFileEntry);
    EXPECT_EQ(size, 5);
    EXPECT_FALSE(d.GetNextEntry(name, type, size));
    d.EndEnum();

    // A set makes the comparison independent of the listing order.
    std::set<std::pair<std::string, int>> all;
    d.InitEnum(BeDirectory::kAnyEntry);
    while (d.GetNextEntry(name, type, size))
        all.insert({Text(name), int(type)});
    d.EndEnum();
    EXPECT_EQ(all, (std::set<std::pair<std::string, int>>{{"file", 1}, {"sub", 2}, {"link", 3}}));

    EXPECT_TRUE(d.Contains("sub", BeDirectory::kDirectoryEntry));
    EXPECT_FALSE(d.Contains("sub", BeDirectory::kFileEntry));
    EXPECT_TRUE(d.Contains("link", BeDirectory::kAnyEntry));

    int count = 1;
    long long bytes = 0;
    // Starting from 1, the three entries of the folder itself give 4.
    EXPECT_EQ(d.CountEntries(count, bytes, 0), 4);  // adds to what was passed
    count = 0;
    // Starting from 0, the last argument 1 brings in the subfolder: three entries plus "sub/inner"
    // are 4 again.
    EXPECT_EQ(d.CountEntries(count, bytes, 1), 4);

    BeDirectory missing(ZPath("nowhere"));
    // Constructing the object for a missing folder is allowed; the exception comes when the
    // enumeration starts.
    EXPECT_THROW(missing.InitEnum(BeDirectory::kAnyEntry), RTXFileException);
    EXPECT_FALSE(BeDirectory::DirectoryExists(ZPath("nowhere")));
    EXPECT_TRUE(BeDirectory::DirectoryExists(ZPath("dir")));
}

TEST_F(BeDirectoryTest, OverlongEntryPathIsAnErrorNotACutPath)
{
    // A shortened path could name another entry, which Remove would then delete. The call
    // therefore has to throw, and the code tells this error from other file exceptions.
    std::string longName(250, 'n');
    BeDirectory d(ZPath("dir"));
    try {
        (void)d.Remove(longName.c_str(), BeDirectory::kAnyEntry);
        FAIL() << "no exception";
    } catch (const RTXFileException &e) {
        EXPECT_EQ(e.Code(), exc::NameTooLong);
    }
}

TEST_F(BeDirectoryTest, CopyAttrsReplacesAShorterAttribute)
{
    WriteAll(Host("dir/src"), "source bytes");
    WriteAll(Host("dir/dst"), "");
    // The destination starts with 10 bytes under the same attribute name, so the 4000 bytes must
    // replace a shorter value, not just fill an absent one.
    std::string big(4000, 'a');
    std::string small(10, 'b');
    if (setxattr(Host("dir/src").c_str(), "user.morva.note", big.data(), big.size(), 0) != 0 ||
        setxattr(Host("dir/dst").c_str(), "user.morva.note", small.data(), small.size(), 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system has no user attributes";
    setxattr(Host("dir/src").c_str(), "user.morva.kind", "take", 4, 0);
    {
        // The inner block ends the life of both entries before the copy is read back.
        BeDirEntry source(ZPath("dir/src"), kOpenReadOnly);
        BeDirEntry destination(ZPath("dir/dst"), kOpenWriteOnly | kOpenCreate);
        EXPECT_EQ(BeDirectory::CopyFile(source, destination), B_OK);
    }
    EXPECT_EQ(ReadAll(Host("dir/dst")), "source bytes");
    // Changing into the folder first keeps its path out of the listing, so the two outputs differ
    // only in the name line.
    std::string src = Output("cd '" + Host("dir") + "' && getfattr -d src 2>/dev/null");
    std::string dst = Output("cd '" + Host("dir") + "' && getfattr -d dst 2>/dev/null");
    ASSERT_NE(src.find("user.morva.note"), std::string::npos) << "getfattr is missing";
    // The same attribute set, apart from the file name line.
    EXPECT_EQ(src.substr(src.find('\n')), dst.substr(dst.find('\n')));
    // A null buffer of size 0 asks only for the length of the value.
    EXPECT_EQ(getxattr(Host("dir/dst").c_str(), "user.morva.note", nullptr, 0), 4000);
}
