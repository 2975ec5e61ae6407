// Test entry: each test program runs in a fresh, temporary unit home.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rtx/RTXUtilHooks.h"
#include "support/TempHome.h"

int main(int argc, char **argv)
{
    // The collections and strings log, assert and throw through the
    // runtime, as in the program.
    RTXUTIL_InstallHooks();
    testing::InitGoogleTest(&argc, argv);
    morva::test::TempDir home("morva-test-home");
    setenv("MORVA_ROOT", home.Path().c_str(), 1);
    // A recorder a test starts shows every line on its terminal: the tests
    // read what it prints.
    setenv("MORVA_CONSOLE", "all", 1);
    return RUN_ALL_TESTS();
}
