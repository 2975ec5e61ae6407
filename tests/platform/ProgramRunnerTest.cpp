#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ProgramRunner.h"
#include "support/TempHome.h"

namespace {

using platform::ProgramRunner;

TEST(ProgramRunner, ExitStatusSignalAndMissingProgram)
{
    ProgramRunner &runner = ProgramRunner::Current();
    EXPECT_EQ(0, runner.Run({"true"}));
    EXPECT_EQ(1, runner.Run({"false"}));
    EXPECT_EQ(7, runner.Run({"/bin/sh", "-c", "exit 7"}));
    EXPECT_EQ(128 + 9, runner.Run({"/bin/sh", "-c", "kill -9 $$"}));
    EXPECT_EQ(127, runner.Run({"/no/such/program"}));
    EXPECT_EQ(127, runner.Run({"no-such-program-anywhere"}));
    EXPECT_EQ(127, runner.Run({}));
    EXPECT_EQ(-1, runner.Start({}));
}

TEST(ProgramRunner, ArgumentsAreNeverInterpreted)
{
    morva::test::TempDir dir;
    std::string witness = dir / "witness";
    std::string out = dir / "out";
    std::string tricky = "a b; touch " + witness + " $(touch " + witness + ") `touch " + witness + "` *";
    // printf writes its argument as it arrives.
    ASSERT_EQ(0, ProgramRunner::Current().Run({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", tricky, out}));
    std::ifstream in(out);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tricky, got);
    EXPECT_FALSE(std::filesystem::exists(witness));
}

TEST(ProgramRunner, ExtraEnvironmentAndStartedPrograms)
{
    setenv("MORVA_RUNNER_TEST", "old", 1);
    EXPECT_EQ(0, ProgramRunner::Current().Run({"/bin/sh", "-c", "test \"$MORVA_RUNNER_TEST\" = new && test \"$X\" = 1"},
                                              {"MORVA_RUNNER_TEST=new", "X=1"}));
    EXPECT_EQ(0, ProgramRunner::Current().Run({"/bin/sh", "-c", "test \"$MORVA_RUNNER_TEST\" = old"}));

    pid_t pid = ProgramRunner::Current().Start({"/bin/sh", "-c", "exit 0"});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1000 && ProgramRunner::Current().Running(pid); ++i)
        usleep(5000);
    EXPECT_FALSE(ProgramRunner::Current().Running(pid));

    EXPECT_EQ("cp \"a b\" \"say \\\"hi\\\"\" c", platform::ProgramLineText({"cp", "a b", "say \"hi\"", "c"}));
}

class RecordingRunner : public ProgramRunner {
public:
    int Run(const std::vector<std::string> &argv, const std::vector<std::string> &) override
    {
        last = argv;
        return 42;
    }
    std::vector<std::string> last;
};

TEST(ProgramRunner, InstalledDoubleTakesTheCalls)
{
    RecordingRunner double_;
    ProgramRunner::Install(&double_);
    EXPECT_EQ(42, ProgramRunner::Current().Run({"unzip", "x.zip"}));
    ProgramRunner::Install(nullptr);
    EXPECT_EQ((std::vector<std::string>{"unzip", "x.zip"}), double_.last);
    EXPECT_EQ(0, ProgramRunner::Current().Run({"true"}));
}

}  // namespace

TEST(ProgramRunner, LogTextOfPlainAndEmptyArguments)
{
    EXPECT_EQ(platform::ProgramLineText({"ping", "-c", "3", "host"}), "ping -c 3 host");
    EXPECT_EQ(platform::ProgramLineText({"mount", "//srv/my share", ""}), "mount \"//srv/my share\" \"\"");
}
