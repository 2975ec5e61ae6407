#include <gtest/gtest.h>

#include <cstdlib>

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
