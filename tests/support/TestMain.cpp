// Test entry: each test program runs in a fresh, temporary unit home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "rtx/RTXUtilHooks.h"
#include "support/TempHome.h"

namespace {
// A death test's child runs this program again and ends without unwinding
// (exit, abort or a signal), so a home it made would stay behind: it keeps
// the home of the run that started it instead.
bool IsDeathTestChild(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            return true;
    return false;
}
}  // namespace

int main(int argc, char **argv)
{
    // The collections and strings log, assert and throw through the
    // runtime, as in the program.
    RTXUTIL_InstallHooks();
    const bool inherited = IsDeathTestChild(argc, argv) && std::getenv("MORVA_ROOT") != nullptr;
    testing::InitGoogleTest(&argc, argv);
    std::optional<morva::test::TempDir> home;
    if (!inherited) {
        home.emplace("morva-test-home");
        setenv("MORVA_ROOT", home->Path().c_str(), 1);
    }
    // A recorder a test starts shows every line on its terminal: the tests
    // read what it prints.
    setenv("MORVA_CONSOLE", "all", 1);
    return RUN_ALL_TESTS();
}
