#include <gtest/gtest.h>

#include <signal.h>

#include "support/Process.h"
#include "support/TempHome.h"

using morva::test::ChildProcess;

class MorvaProcess : public ::testing::TestWithParam<int> {};

TEST_P(MorvaProcess, StartsAndExitsCleanlyOnQuitSignal)
{
    morva::test::TempDir home("morva-app");
    ChildProcess morva({MORVA_EXE}, {"MORVA_ROOT=" + home.Path()});
    ASSERT_TRUE(morva.WaitForOutput("runtime up")) << morva.Output();
    morva.Signal(GetParam());
    EXPECT_EQ(morva.Wait(), 0) << morva.Output();
    EXPECT_NE(morva.Output().find("shut down"), std::string::npos) << morva.Output();
}

INSTANTIATE_TEST_SUITE_P(Signals, MorvaProcess, ::testing::Values(SIGINT, SIGTERM));
