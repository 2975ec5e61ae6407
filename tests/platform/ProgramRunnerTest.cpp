/*
 * Runs real programs and checks how their end, output and environment come back. Run waits and
 * returns a status, Start returns a pid to poll with Running, and Launch adds a working folder,
 * input text and callbacks for each line and for the end. The callbacks fill a shared Outcome
 * under its lock, and a test waits for the end flag before it reads the rest. One test swaps in a
 * double with Install and brings the real runner back by installing null.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ProgramRunner.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace {

using platform::ProgramRunner;

TEST(ProgramRunner, ExitStatusSignalAndMissingProgram)
{
    ProgramRunner &runner = ProgramRunner::Current();
    EXPECT_EQ(0, runner.Run({"true"}));
    EXPECT_EQ(1, runner.Run({"false"}));
    EXPECT_EQ(7, runner.Run({"/bin/sh", "-c", "exit 7"}));
    // The shell kills itself with signal 9, so the status is 137: 128 plus the signal number, as
    // shells report it.
    EXPECT_EQ(128 + 9, runner.Run({"/bin/sh", "-c", "kill -9 $$"}));
    EXPECT_EQ(127, runner.Run({"/no/such/program"}));
    EXPECT_EQ(127, runner.Run({"no-such-program-anywhere"}));
    EXPECT_EQ(127, runner.Run({}));
    // With no program to name, Run answers 127 like a missing program, while Start has no pid to
    // give and answers -1.
    EXPECT_EQ(-1, runner.Start({}));
}

TEST(ProgramRunner, ArgumentsAreNeverInterpreted)
{
    morva::test::TempDir dir;
    std::string witness = dir / "witness";
    std::string out = dir / "out";
    // Holds a semicolon, both forms of command substitution and a wildcard. If a shell ever read
    // this text as code, one of the touch commands would create the witness file.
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
    // The extra variables belong to the one child: the next program sees the old value again.
    EXPECT_EQ(0, ProgramRunner::Current().Run({"/bin/sh", "-c", "test \"$MORVA_RUNNER_TEST\" = old"}));

    pid_t pid = ProgramRunner::Current().Start({"/bin/sh", "-c", "exit 0"});
    ASSERT_GT(pid, 0);
    // At most 1000 polls of 5 ms, about 5 seconds, so a child that is never seen to end fails the
    // check below instead of hanging.
    for (int i = 0; i < 1000 && ProgramRunner::Current().Running(pid); ++i)
        usleep(5000);
    EXPECT_FALSE(ProgramRunner::Current().Running(pid));

    // An argument with a space or a quote is put in quotes, with inner quotes escaped, so the text
    // shows where each argument begins and ends.
    EXPECT_EQ("cp \"a b\" \"say \\\"hi\\\"\" c", platform::ProgramLineText({"cp", "a b", "say \"hi\"", "c"}));
}

class RecordingRunner : public ProgramRunner {
public:
    int Run(const std::vector<std::string> &argv, const std::vector<std::string> &) override
    {
        last = argv;
        // A status the real runner would not give here, which shows that the double answered.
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
    // An empty argument is shown as a pair of quotes; otherwise it would vanish from the text.
    EXPECT_EQ(platform::ProgramLineText({"mount", "//srv/my share", ""}), "mount \"//srv/my share\" \"\"");
}

namespace {

using platform::ProgramRunner;

// What a launched program handed back: its lines and its end.
struct Outcome {
    std::mutex lock;
    std::vector<std::string> lines;
    int status = -1;
    bool ended = false;
};

// Both callbacks hold their own shared pointer, so the Outcome stays alive for a late call even if
// the test has already returned.
platform::ProgramLaunch Watched(const std::shared_ptr<Outcome> &o, std::vector<std::string> argv)
{
    platform::ProgramLaunch l;
    l.argv = std::move(argv);
    l.onLine = [o](const std::string &line) {
        std::lock_guard<std::mutex> g(o->lock);
        o->lines.push_back(line);
    };
    l.onEnd = [o](int status) {
        std::lock_guard<std::mutex> g(o->lock);
        // The status and the flag change under one lock, so whoever sees ended also sees the final
        // status.
        o->status = status;
        o->ended = true;
    };
    return l;
}

bool Ended(const std::shared_ptr<Outcome> &o)
{
    return morva::test::WaitUntil([&] {
        std::lock_guard<std::mutex> g(o->lock);
        return o->ended;
    });
}

TEST(ProgramRunner, LaunchRunsInItsOwnFolderWithItsInputAndHandsBackLines)
{
    morva::test::TempDir dir;
    const std::string before = std::filesystem::current_path().string();
    auto o = std::make_shared<Outcome>();
    // Covers the working folder (pwd), the input (cat), a carriage return that splits "a" and "b"
    // into two lines, and error output arriving among the same lines.
    auto l = Watched(o, {"/bin/sh", "-c", "pwd; cat; printf 'a\\rb\\n'; echo oops >&2; exit 3"});
    l.workingFolder = dir.Path();
    l.standardInput = "-TT x\nsecond line\n";
    pid_t pid = ProgramRunner::Current().Launch(l);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Ended(o));
    EXPECT_EQ(o->status, 3);
    const std::vector<std::string> want = {
        std::filesystem::canonical(dir.Path()).string(), "-TT x", "second line", "a", "b", "oops"};
    EXPECT_EQ(o->lines, want);
    EXPECT_EQ(std::filesystem::current_path().string(), before) << "the recorder's own folder is never changed";
    EXPECT_FALSE(ProgramRunner::Current().Running(pid));
    EXPECT_FALSE(ProgramRunner::Current().Kill(pid)) << "reaped: no longer ours to kill";

    // A large input to a child that answers only at its end.
    auto big = std::make_shared<Outcome>();
    auto counted = Watched(big, {"wc", "-c"});
    // 3 << 20 is 3145728 bytes, far more than a pipe holds, so the input has to be fed while the
    // child reads. wc prints only at the end of its input, so the pipe must be closed as well.
    counted.standardInput.assign(3 << 20, 'x');
    ASSERT_GT(ProgramRunner::Current().Launch(counted), 0);
    ASSERT_TRUE(Ended(big));
    EXPECT_EQ(big->status, 0);
    ASSERT_EQ(big->lines.size(), 1u);
    EXPECT_EQ(std::stoul(big->lines[0]), 3ul << 20);
}

TEST(ProgramRunner, LaunchKillsItsOwnChildAloneAndRefusesWhatItCannotStart)
{
    auto o = std::make_shared<Outcome>();
    pid_t pid = ProgramRunner::Current().Launch(Watched(o, {"sleep", "60"}));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ProgramRunner::Current().Running(pid));
    // Passing such pids on to the system would signal the test process itself or, for 0, its whole
    // process group.
    EXPECT_FALSE(ProgramRunner::Current().Kill(getpid())) << "not a child it launched";
    EXPECT_FALSE(ProgramRunner::Current().Kill(0));
    EXPECT_TRUE(ProgramRunner::Current().Kill(pid));
    ASSERT_TRUE(Ended(o));
    EXPECT_EQ(o->status, 128 + 9);

    auto never = std::make_shared<Outcome>();
    // Launch reports a missing program at once with -1, where Run would return 127.
    EXPECT_EQ(ProgramRunner::Current().Launch(Watched(never, {"no-such-program-anywhere"})), -1);
    auto elsewhere = Watched(never, {"true"});
    elsewhere.workingFolder = "/no/such/folder";
    EXPECT_EQ(ProgramRunner::Current().Launch(elsewhere), -1);
    EXPECT_EQ(ProgramRunner::Current().Launch(Watched(never, {})), -1);
    EXPECT_FALSE(never->ended) << "nothing is called back for a program that never started";
}

}  // namespace
