// The text device's console when standard output is a pipe or a socket:
// lines leave in blocks, yet every line arrives whole, in order and soon,
// without anyone flushing; a forked child never repeats the parent's lines;
// a fatal assertion writes what is buffered before it aborts.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "rtx/RTXDebug.h"
#include "util/UtilHooks.h"

namespace {

// Standard output sent to `fd` while it lives.
class StdoutTo {
public:
    explicit StdoutTo(int fd)
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        if (saved < 0 || dup2(fd, STDOUT_FILENO) < 0)
            ADD_FAILURE() << "could not redirect standard output";
    }
    ~StdoutTo()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    StdoutTo(const StdoutTo &) = delete;
    StdoutTo &operator=(const StdoutTo &) = delete;

private:
    int saved = -1;
};

// Reads from `fd` until `text` holds `want` or the cap passes (a cap on a
// wait for an event, never a measure of speed).
bool ReadUntil(int fd, const std::string &want, std::string &text)
{
    for (int waited = 0; text.find(want) == std::string::npos; waited += 100) {
        if (waited > 20000)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        text.append(buf, size_t(n));
    }
    return true;
}

// Everything `fd` gives until end of file.
std::string ReadAll(int fd)
{
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    return text;
}

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        RTXDebug::DebugDevice(new RTXTextDebug);
        RTXDebug::TaskstampFlag(0);
        RTXDebug::TimestampFlag(0);
    }
    void TearDown() override
    {
        RTXDebug::TaskstampFlag(1);
        RTXDebug::TimestampFlag(1);
        RTXDebug::DebugDevice(nullptr);
    }
};

}  // namespace

// Nobody flushes: the lines still reach the reader of the pipe.
TEST_F(ConsoleTest, LinesInAPipeArriveWithoutAFlush)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string text;
    {
        StdoutTo out(fds[1]);
        Printf("first line\n");
        Printf("second line\n");
        EXPECT_TRUE(ReadUntil(fds[0], "second line\n", text)) << "got: " << text;
    }
    close(fds[1]);
    text += ReadAll(fds[0]);
    close(fds[0]);
    EXPECT_EQ(text, "first line\nsecond line\n");
}

// A socket that keeps the bounds of each write shows how the text left:
// every write holds whole lines, and together they hold every line in order.
TEST_F(ConsoleTest, EveryWriteHoldsWholeLinesInOrder)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    std::vector<std::string> writes;
    std::thread reader([&] {
        char buf[1 << 16];
        for (ssize_t n; (n = recv(fds[0], buf, sizeof buf, 0)) > 0;)
            writes.emplace_back(buf, size_t(n));
    });
    std::string expected;
    {
        StdoutTo out(fds[1]);
        // Lengths that do not divide the buffer, so its ends fall inside
        // lines.
        for (int i = 0; i < 400; ++i) {
            const std::string filler(size_t(20 + (i * 37) % 230), char('a' + i % 26));
            Printf("line %03d %s\n", i, filler.c_str());
            expected += "line " +
                        std::string(i < 10    ? "00"
                                    : i < 100 ? "0"
                                              : "") +
                        std::to_string(i) + " " + filler + "\n";
        }
    }
    shutdown(fds[1], SHUT_WR);
    reader.join();
    close(fds[0]);
    close(fds[1]);
    std::string joined;
    size_t broken = 0;
    for (const std::string &w : writes) {
        joined += w;
        if (w.back() != '\n' && broken++ < 3)
            ADD_FAILURE() << "a write ends inside a line: ..." << w.substr(w.size() > 40 ? w.size() - 40 : 0);
    }
    EXPECT_EQ(broken, 0u);
    EXPECT_EQ(joined, expected);
    EXPECT_LT(writes.size(), 400u) << "one write per line";
}

// Lines still in the parent's buffer when it forks are written once, by
// the parent, though the child empties its copy of the buffer as an exit
// would. (The child of a threaded process does no more than that: another
// thread may hold a lock of the allocator at the fork.)
TEST_F(ConsoleTest, ForkedChildDoesNotRepeatTheParentsLines)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        StdoutTo out(fds[1]);
        Printf("parent before the fork\n");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        Printf("parent after the fork\n");
    }
    close(fds[1]);
    const std::string text = ReadAll(fds[0]);
    close(fds[0]);
    EXPECT_EQ(text, "parent before the fork\nparent after the fork\n");
}

// A fatal assertion aborts at once; the lines printed before it, and its
// own, are written first.
TEST_F(ConsoleTest, FatalAssertionWritesTheBufferFirst)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        Printf("last words\n");
        AssertFailedLine("x > 0", "file.cpp", 12, 1);
        _exit(0);
    }
    close(fds[1]);
    std::string text = ReadAll(fds[0]);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    EXPECT_EQ(text, "last words\nfile.cpp(12) ASSERT! [x > 0]\n");
}

// With the user's lines, standard output shows the notices, what reads as
// a warning or a fault and output that is not logged; a line continued
// follows its message; every other message is for the log only. With
// every line, all of them show.
TEST_F(ConsoleTest, TheUsersLinesShowNoticesAndFaultsOnly)
{
    RTXDebug::TaskstampFlag(1);
    const auto print = [] {
        RTXDebug::Error("no card\n");
        Printf("Scheduled CTL:Controller\n");
        RTXDebug::Notice("Keyboard: Space play\n");
        Printf("Disk 0: write failed\n");
        RTXDebug::LogOnly("Can't load C:MACROS.TXT [No error]. No macros loaded.\n");
        Printf("Creating");
        RTXDebug::Continue(" ... done\n");
        Printf("Audio: take has a gap, 3 buffers lost");
        RTXDebug::Continue(" (late)\n");
    };
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string user, every;
    {
        StdoutTo out(fds[1]);
        RTXDebug::Console(RTXDebug::ConsoleLines::User);
        print();
        RTXDebug::Console(RTXDebug::ConsoleLines::All);
        Printf("--\n");
        print();
        Printf("end\n");
        EXPECT_TRUE(ReadUntil(fds[0], "end\n", user)) << "got: " << user;
    }
    close(fds[1]);
    close(fds[0]);
    const size_t split = user.find("--\n");
    ASSERT_NE(split, std::string::npos) << user;
    every = user.substr(split + 3);
    user.resize(split);
    for (const char *shown :
         {"Keyboard: Space play\n", "Disk 0: write failed\n", "3 buffers lost (late)\n", "ERR: no card"})
        EXPECT_NE(user.find(shown), std::string::npos) << shown << " in:\n" << user;
    for (const char *hidden : {"Scheduled", "Can't load", "Creating", "... done"})
        EXPECT_EQ(user.find(hidden), std::string::npos) << hidden << " in:\n" << user;
    // A hidden message leaves no line open and no blank line behind: the
    // shown ones are whole lines, one after the other.
    EXPECT_EQ(user.find("\n\n"), std::string::npos) << user;
    EXPECT_EQ(std::count(user.begin(), user.end(), '\n'), 5) << user;
    for (const char *shown : {"Scheduled CTL:Controller\n", "Keyboard: Space play\n", "Can't load C:MACROS.TXT",
                              "Creating ... done\n", "3 buffers lost (late)\n", "ERR: no card"})
        EXPECT_NE(every.find(shown), std::string::npos) << shown << " in:\n" << every;
}

// The words that make a message read as a warning or a fault, at the start
// of a word and in any case; a whole word where a longer one means
// something else.
TEST(ConsoleWords, WhatReadsAsAFault)
{
    const struct {
        const char *text;
        bool fault;
    } cases[] = {
        {"Idle Remote Bus! (Is it dead?)", true},
        {"PLL is not locked!", true},
        {"Can't load C:/boot/home/morva/MACROS.TXT [No error]. No macros loaded.", true},
        {"MorvaDirExplorer: Could not initialize F:", true},
        {"MORVA Hardware Init FAILED! 0x0004", true},
        {"ERRORS DETECTED AT 00:00:08:04.86", true},
        {"src/model/RegionList.cpp(679) ASSERT! [x]", true},
        {"Warning: the clock is set back", true},
        {"Memory lock refused for area WaveCache1: kept unlocked", true},
        {"Resetting clusters list 0", false},
        {"MORVA Hardware Init successful", false},
        {"Disk 0: audio volume 'MORVA_BWAV', 4096 MB, 4093 MB free, recording disk", false},
        {"the deadline moved", false},
        {"Terror", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RTXDebug::ReadsAsFault(c.text), c.fault) << c.text;
}
