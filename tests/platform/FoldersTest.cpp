#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
    fs::create_symlink(real + "/home/sub", real + "/home/in");            // stays inside
    fs::create_symlink(outside, real + "/home/out");                      // leads out
    fs::create_symlink(outside + "/victim", real + "/home/outfile");      // a file outside
    fs::create_symlink(real + "/home/missing", real + "/home/dangling");  // names nothing
    fs::create_symlink(real, alias);                                      // the home through a link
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

// A path checked beside one already let through gives the whole check's
// answer and host path, whether it shares that path's host folder or not
// (a recorder folder can map to two host folders: "/boot/home/config" and
// its "settings" below).
TEST(Folders, ConfinementBesideACheckedPathGivesTheWholeCheck)
{
    namespace fs = std::filesystem;
    morva::test::TempDir base("beside");
    const std::string root = base / "root", outside = base / "outside";
    fs::create_directories(root + "/home/config");
    fs::create_directories(root + "/home/sub");
    fs::create_directories(outside);
    std::ofstream(root + "/home/sub/file") << "f";
    fs::create_symlink(outside, root + "/settings");                     // the settings folder leads out
    fs::create_symlink(outside, root + "/home/sub/out");                 // a leaf leading out
    fs::create_symlink(root + "/home/sub/file", root + "/home/sub/in");  // a leaf staying inside
    const char *saved = std::getenv("MORVA_ROOT");
    const std::string savedRoot = saved ? saved : "";
    setenv("MORVA_ROOT", root.c_str(), 1);
    const char *paths[] = {
        "/boot/home/sub/new.TMP",  "/boot/home/sub/out",         "/boot/home/sub/in",
        "/boot/home/sub/out/x",    "/boot/home/config/settings", "/boot/home/config/settings/x",
        "/boot/home/config/X.TMP", "/boot/home/sub/../config/Y", "/boot/home",
        "/boot/../../x",
    };
    const char *checked[] = {"/boot/home/sub/SONG.TXT", "/boot/home/config/X.TXT", "/boot/home/other"};
    for (const char *c : checked) {
        std::string checkedHost;
        ASSERT_EQ(ConfineToHome(c, LastLink::Follow, &checkedHost), Confined::Inside) << c;
        for (const char *p : paths) {
            for (LastLink last : {LastLink::Follow, LastLink::Keep}) {
                std::string whole, beside;
                EXPECT_EQ(ConfineBeside(p, last, checkedHost, &beside), ConfineToHome(p, last, &whole))
                    << p << (last == LastLink::Keep ? " (link kept)" : "") << " beside " << c;
                EXPECT_EQ(beside, whole) << p << " beside " << c;
            }
        }
    }
    if (saved)
        setenv("MORVA_ROOT", savedRoot.c_str(), 1);
    else
        unsetenv("MORVA_ROOT");
}

TEST(Folders, DotSegmentsResolveAsText)
{
    const struct {
        const char *in;
        bool ok;
        const char *out;
    } cases[] = {
        {"/", true, "/"},           {"", true, "/"},
        {"/a/b/c", true, "/a/b/c"}, {"//a///b/", true, "/a/b"},
        {"/a/./b/.", true, "/a/b"}, {"/a/b/../c", true, "/a/c"},
        {"/a/..", true, "/"},       {"/a/../..", false, ""},
        {"/..", false, ""},         {"/a/...b/..c", true, "/a/...b/..c"},
        {"a/b", true, "/a/b"},
    };
    for (const auto &c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(ResolveDotSegments(c.in, &out), c.ok) << c.in;
        if (c.ok)
            EXPECT_EQ(out, c.out) << c.in;
        else
            EXPECT_EQ(out, "untouched") << c.in;
    }
}

// The one-call open takes a path only when no part of it, from "/" on, is
// a link; anything else is left to the whole check. The text step agrees
// with the whole check wherever no link is involved.
TEST(Folders, OpenWithoutLinksRefusesEveryLinkOnTheWay)
{
    namespace fs = std::filesystem;
    morva::test::TempDir base("unlinked");
    const std::string real = base / "real", outside = base / "outside", alias = base / "alias";
    fs::create_directories(real + "/home/sub");
    fs::create_directories(outside);
    std::ofstream(real + "/home/file") << "f";
    fs::create_symlink(real + "/home/sub", real + "/home/in");         // a folder link inside
    fs::create_symlink(outside, real + "/home/out");                   // a folder link out
    fs::create_symlink(real + "/home/file", real + "/home/filelink");  // a file link inside
    fs::create_symlink(real, alias);                                   // the home itself through a link
    const struct {
        std::string host;
        int flags;
        bool opens;
    } cases[] = {
        {real + "/home/file", O_RDONLY, true},
        {real + "/home/sub/new", O_WRONLY | O_CREAT | O_TRUNC, true},
        {real + "/home/in/made", O_WRONLY | O_CREAT | O_TRUNC, false},
        {real + "/home/out/new", O_WRONLY | O_CREAT | O_TRUNC, false},
        {real + "/home/filelink", O_RDONLY, false},
        {alias + "/home/file", O_RDONLY, false},
        {real + "/home/missing/new", O_WRONLY | O_CREAT, false},
    };
    for (const auto &c : cases) {
        errno = 0;
        int fd = OpenWithoutLinks(c.host, c.flags | O_CLOEXEC, 0644);
        EXPECT_EQ(fd >= 0, c.opens) << c.host;
        if (fd >= 0)
            ::close(fd);
        else
            EXPECT_NE(errno, 0) << c.host;
    }
    // Nothing was made through a link.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(real + "/home/sub/made"));
    EXPECT_FALSE(fs::exists(real + "/home/missing"));

    const char *saved = std::getenv("MORVA_ROOT");
    const std::string savedRoot = saved ? saved : "";
    setenv("MORVA_ROOT", real.c_str(), 1);
    for (const char *path : {"/boot/home/sub/new", "/boot/home/x/../file", "/", "/boot/../../x", "relative", ""}) {
        std::string placed, checked;
        EXPECT_EQ(PlaceInHome(path, &placed), ConfineToHome(path, LastLink::Follow, &checked)) << path;
        EXPECT_EQ(placed, checked) << path;
    }
    if (saved)
        setenv("MORVA_ROOT", savedRoot.c_str(), 1);
    else
        unsetenv("MORVA_ROOT");
}

// A home given relative to the current folder (or through a link) is an
// absolute path from the first call, and start-up fixes it in the
// environment: a later change of folder moves nothing, and the home's paths
// are let through by the confinement.
TEST(Folders, RelativeHomeIsResolvedOnceAtStartUp)
{
    morva::test::ScopedUnitHome home;
    std::filesystem::create_directories(home.Path() + "/real/unit");
    std::filesystem::create_directory_symlink(home.Path() + "/real", home.Path() + "/link");
    std::string before = std::filesystem::current_path().string();
    std::string top = std::filesystem::canonical(home.Path()).string();
    struct {
        const char *setting, *resolved;
    } cases[] = {
        {"real/./unit", "/real/unit"},
        {"real/unit/", "/real/unit"},
        {"link/unit", "/real/unit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_EQ(::chdir(home.Path().c_str()), 0);
        setenv("MORVA_ROOT", c.setting, 1);
        EXPECT_EQ(UnitRoot()[0], '/');
        ResolveUnitRoot();
        EXPECT_EQ(std::string(std::getenv("MORVA_ROOT")), top + c.resolved);
        ASSERT_EQ(::chdir("/"), 0);
        EXPECT_EQ(UnitRoot(), top + c.resolved);
        std::string host;
        EXPECT_EQ(ConfineToHome("/boot/home/take.wav", LastLink::Follow, &host), Confined::Inside);
        EXPECT_EQ(host, top + c.resolved + "/home/take.wav");
        EXPECT_EQ(ConfineToHome("/Archive", LastLink::Follow, &host), Confined::Inside);
    }
    ASSERT_EQ(::chdir(before.c_str()), 0);
}
