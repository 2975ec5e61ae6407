// The browser's folder cursor on a temporary unit home: reading order,
// links never followed, finding, parents, depth containment and folder
// identity.
#include "platform/FolderCursor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "support/TempHome.h"

namespace {

TEST(FolderCursor, ReadsFindsAndClimbs)
{
    morva::test::ScopedUnitHome home;
    const std::string top = "/boot/home/c";
    // The cursor is given recorder paths, while the files are made through MapPath at their host
    // places in the temporary home.
    platform::MakeFolders(platform::MapPath(top + "/Sub/deeper"));
    for (const char *n : {"bravo", "alpha", "Beta"})
        std::ofstream(platform::MapPath(top + "/" + n)) << "x";
    ASSERT_EQ(::symlink(platform::MapPath(top + "/Sub").c_str(), platform::MapPath(top + "/link").c_str()), 0);

    platform::FolderCursor c;
    EXPECT_EQ(c.InitCheck(), B_NO_INIT);
    // A path that names a file is refused, and the cursor can still be set to a folder afterwards.
    EXPECT_NE(c.SetTo(top + "/alpha"), B_OK);
    // The trailing slash is dropped, so Path and Name give the same as without it.
    ASSERT_EQ(c.SetTo(top + "/"), B_OK);
    EXPECT_EQ(c.Path(), top);
    EXPECT_EQ(c.Name(), "c");
    EXPECT_EQ(c.Parent(), "/boot/home");

    std::vector<std::string> read;
    std::string name;
    while (c.GetNextEntry(name) == B_OK)
        read.push_back(name);
    // Names are sorted without regard to case; plain byte order would put "Beta" and "Sub" first.
    // The entries "." and ".." are not reported.
    EXPECT_EQ(read, (std::vector<std::string>{"alpha", "Beta", "bravo", "link", "Sub"}));
    EXPECT_EQ(c.GetNextEntry(name), B_ENTRY_NOT_FOUND);
    c.Rewind();
    ASSERT_EQ(c.GetNextEntry(name), B_OK);
    EXPECT_EQ(name, "alpha");

    // The link points to a folder, yet its kind is Link, because the entry itself is looked at and
    // not its target.
    EXPECT_EQ(platform::KindOf(c.EntryPath("link")), platform::EntryKind::Link);
    EXPECT_EQ(platform::KindOf(c.EntryPath("Sub")), platform::EntryKind::Folder);
    EXPECT_EQ(platform::KindOf(c.EntryPath("alpha")), platform::EntryKind::File);
    EXPECT_EQ(c.FindEntry("Beta"), B_OK);
    // Finding is exact about case, unlike the sorting.
    EXPECT_EQ(c.FindEntry("beta"), B_ENTRY_NOT_FOUND);
    // The folder exists, but FindEntry takes a single name in this folder, not a path.
    EXPECT_EQ(c.FindEntry("Sub/deeper"), B_ENTRY_NOT_FOUND);

    EXPECT_TRUE(c.Contains(top + "/Sub/deeper"));
    // A folder does not contain itself. The next check shows that a shared text prefix is not
    // enough either: "/boot/home/cx/other" starts with "/boot/home/c" but lies beside it.
    EXPECT_FALSE(c.Contains(top));
    EXPECT_FALSE(c.Contains(top + "x/other"));
    platform::FolderCursor same, other;
    // Reaches the same folder by another spelling, through Sub and back up.
    ASSERT_EQ(same.SetTo(top + "/Sub/.."), B_OK);
    ASSERT_EQ(other.SetTo(top + "/Sub"), B_OK);
    EXPECT_TRUE(c.SameFolder(same));
    EXPECT_FALSE(c.SameFolder(other));
    c.Unset();
    // An unset cursor answers B_NO_INIT, which keeps it distinct from one that has merely reached
    // the end.
    EXPECT_EQ(c.GetNextEntry(name), B_NO_INIT);
}

}  // namespace
