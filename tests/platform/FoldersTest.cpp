#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Folders.h"
#include "support/TempHome.h"

using namespace platform;

TEST(Folders, RootFromEnvironment)
{
    morva::test::ScopedUnitHome home;
    EXPECT_EQ(UnitRoot(), home.Path());
    setenv("MORVA_ROOT", (home.Path() + "///").c_str(), 1);
    EXPECT_EQ(UnitRoot(), home.Path());
}

TEST(Folders, DefaultRootUnderXdgOrHome)
{
    morva::test::ScopedUnitHome home;
    unsetenv("MORVA_ROOT");
    setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(UnitRoot(), "/tmp/xdg/morva");
    unsetenv("XDG_DATA_HOME");
    std::string h = std::getenv("HOME") ? std::getenv("HOME") : "/tmp";
    EXPECT_EQ(UnitRoot(), h + "/.local/share/morva");
}

TEST(Folders, RecorderPathsMapBelowTheUnitHome)
{
    morva::test::ScopedUnitHome home;
    const std::string r = home.Path();
    struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"/boot/home/config/settings/Morva24_prefs", r + "/settings/Morva24_prefs"},
        {"/boot/home/Desktop", r + "/home/Desktop"},
        {"/Archive/System Files", r + "/Archive/System Files"},
        {"/archive", r + "/archive"},
        {"relative/path", "relative/path"},
    };
    for (auto &c : cases)
        EXPECT_EQ(MapPath(c.in), c.out) << c.in;
    EXPECT_EQ(MapPath(r + "/x"), r + "/x");
    EXPECT_EQ(FolderPath(Folder::Archive), r + "/Archive");
}

// Where paths land, with links inside the home leading inside, outside and
// nowhere, a home that is itself a link, parts that do not exist and a file
// standing where a folder would: the answers the full link resolution gives.
TEST(Folders, ConfinementFollowsLinksOnTheWayAndInTheLastPart)
{
    namespace fs = std::filesystem;
    morva::test::TempDir base("confine");
    const std::string real = base / "real", outside = base / "outside", alias = base / "alias";
    fs::create_directories(real + "/home/sub");
    fs::create_directories(outside + "/o");
    std::ofstream(real + "/home/file") << "f";
    std::ofstream(outside + "/victim") << "v";
    fs::create_symlink(real + "/home/sub", real + "/home/in");           // stays inside
    fs::create_symlink(outside, real + "/home/out");                     // leads out
    fs::create_symlink(outside + "/victim", real + "/home/outfile");     // a file outside
    fs::create_symlink(real + "/home/missing", real + "/home/dangling");  // names nothing
    fs::create_symlink(real, alias);                                     // the home through a link
    const struct {
        const char *path;
        LastLink last;
        Confined want;
    } cases[] = {
        {"/boot/home/sub/new", LastLink::Follow, Confined::Inside},
        {"/boot/home/no/such/place", LastLink::Follow, Confined::Inside},
        {"/boot/home/in/x", LastLink::Follow, Confined::Inside},
        {"/boot/home/in", LastLink::Keep, Confined::Inside},
        {"/boot/home/out/victim", LastLink::Follow, Confined::Outside},
        {"/boot/home/out/victim", LastLink::Keep, Confined::Outside},
        {"/boot/home/out/o/deeper", LastLink::Keep, Confined::Outside},
        {"/boot/home/outfile", LastLink::Follow, Confined::Outside},
        {"/boot/home/outfile", LastLink::Keep, Confined::Inside},
        {"/boot/home/out", LastLink::Keep, Confined::Inside},
        {"/boot/home/dangling", LastLink::Follow, Confined::Inside},
        {"/boot/home/file/below", LastLink::Follow, Confined::Inside},
        {"/boot/../../x", LastLink::Follow, Confined::Outside},
        {"/", LastLink::Follow, Confined::Root},
    };
    const char *saved = std::getenv("MORVA_ROOT");
    const std::string savedRoot = saved ? saved : "";
    for (const std::string &root : {real, alias}) {
        setenv("MORVA_ROOT", root.c_str(), 1);
        for (const auto &c : cases) {
            std::string host;
            EXPECT_EQ(ConfineToHome(c.path, c.last, &host), c.want)
                << c.path << (c.last == LastLink::Keep ? " (link kept)" : "") << " below " << root;
            EXPECT_EQ(host.empty(), c.want == Confined::Outside) << c.path;
        }
    }
    if (saved)
        setenv("MORVA_ROOT", savedRoot.c_str(), 1);
    else
        unsetenv("MORVA_ROOT");
}
