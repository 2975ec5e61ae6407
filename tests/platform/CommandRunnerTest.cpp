/*
 * Runs real programs through the current CommandRunner and checks the number that comes back: the
 * exit status, 128 plus the signal, or 127 when nothing could be started. It also checks that
 * arguments and extra environment variables arrive as given, that another runner can be installed
 * in place of the default, and how a command line is written as text. The programs used, such as
 * sh and test, must be on the machine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CommandRunner.h"

using platform::CommandRunner;

TEST(CommandRunner, ExitStatusOfTheProgram)
{
    CommandRunner &r = CommandRunner::Current();
    EXPECT_EQ(r.Run({"true"}), 0);
    EXPECT_EQ(r.Run({"false"}), 1);
    EXPECT_EQ(r.Run({"sh", "-c", "exit 42"}), 42);
    // The shell sends itself SIGTERM, which is signal 15, so the result is 143, as a shell would
    // report it.
    EXPECT_EQ(r.Run({"sh", "-c", "kill -TERM $$"}), 128 + 15);
}

TEST(CommandRunner, ProgramThatCannotStartGives127)
{
    CommandRunner &r = CommandRunner::Current();
    EXPECT_EQ(r.Run({}), 127);
    EXPECT_EQ(r.Run({""}), 127);
    EXPECT_EQ(r.Run({"morva-no-such-program-here"}), 127);
    EXPECT_EQ(r.Run({"/nonexistent/folder/prog"}), 127);
}

TEST(CommandRunner, ArgumentsReachTheProgramUnchanged)
{
    // No command interpreter sits between: quotes, semicolons, variables and
    // globs are plain text to the program.
    const std::vector<std::string> tricky = {"a b", "x;touch /tmp/morva-pwned", "$HOME", "*", "'\"", ""};
    for (const std::string &arg : tricky) {
        // The program test compares its two operands itself and exits with 0 only if they are
        // equal; the empty string must therefore arrive as an argument of its own and not vanish.
        EXPECT_EQ(CommandRunner::Current().Run({"test", arg, "=", arg}), 0) << arg;
    }
    EXPECT_NE(CommandRunner::Current().Run({"test", "$HOME", "=", std::string(getenv("HOME") ? getenv("HOME") : "")}), 0);
}

TEST(CommandRunner, ExtraEnvironmentReplacesAVariable)
{
    CommandRunner &r = CommandRunner::Current();
    setenv("MORVA_RUNNER_TEST", "old", 1);
    EXPECT_EQ(r.Run({"sh", "-c", "test \"$MORVA_RUNNER_TEST\" = new"}, {"MORVA_RUNNER_TEST=new"}), 0);
    // The extra variable belongs to the one run it was passed to: the next child sees the parent's
    // "old" again.
    EXPECT_EQ(r.Run({"sh", "-c", "test \"$MORVA_RUNNER_TEST\" = old"}), 0);
    unsetenv("MORVA_RUNNER_TEST");
}

TEST(CommandRunner, InstalledRunnerTakesOver)
{
    struct Fake : CommandRunner {
        int Run(const std::vector<std::string> &argv, const std::vector<std::string> &) override
        {
            // Two arguments give 102, which neither a started "a" that is missing (127) nor a
            // plain success (0) would give.
            return int(argv.size()) + 100;
        }
    } fake;
    CommandRunner::Install(&fake);
    EXPECT_EQ(CommandRunner::Current().Run({"a", "b"}), 102);
    // Null brings the default runner back. It has to happen before the local fake goes out of
    // scope, since the runner was installed by its address.
    CommandRunner::Install(nullptr);
    EXPECT_EQ(CommandRunner::Current().Run({"true"}), 0);
}

TEST(CommandRunner, LogTextQuotesArgumentsWithBlanks)
{
    EXPECT_EQ(platform::CommandLineText({"ping", "-c", "3", "host"}), "ping -c 3 host");
    // An empty argument is quoted as well, or it could not be seen in the text.
    EXPECT_EQ(platform::CommandLineText({"mount", "//srv/my share", ""}), "mount \"//srv/my share\" \"\"");
}
