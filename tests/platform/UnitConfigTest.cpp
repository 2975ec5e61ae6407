#include "platform/UnitConfig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/UnitLock.h"
#include "support/TempHome.h"

namespace {

using morva::test::ScopedUnitHome;

void Write(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

bool HasProblem(const platform::UnitConfigTable &t, const std::string &part)
{
    for (const std::string &p : t.problems)
        if (p.find(part) != std::string::npos)
            return true;
    return false;
}

}  // namespace

// Every key of a start comes from one reading; a change of the file is read
// again.
TEST(UnitConfig, ReadOncePerChangeOfTheFile)
{
    ScopedUnitHome home;
    Write(platform::UnitConfigPath(), "a = 1\nb = two words \n# c = 3\n");
    unsigned before = platform::UnitConfigReads();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(platform::UnitConfigValue("a"), "1");
        EXPECT_EQ(platform::UnitConfigValue("b"), "two words");
        EXPECT_EQ(platform::UnitConfigValue("c", "none"), "none");
    }
    EXPECT_EQ(platform::UnitConfigReads() - before, 1u);
    Write(platform::UnitConfigPath(), "a = 10\n");
    EXPECT_EQ(platform::UnitConfigValue("a"), "10");
    EXPECT_EQ(platform::UnitConfigReads() - before, 2u);
}

TEST(UnitConfig, RepeatedKeysTakeTheLastOneAndAreNotedOnce)
{
    ScopedUnitHome home;
    struct Case {
        const char *text, *key, *value;
        bool noted;
    } cases[] = {
        {"k = 1\nk = 2\n", "k", "2", true},
        {"k = 1\nk = 2\nk = 3\n", "k", "3", true},
        {"k = 1\nother = 2\n", "k", "1", false},
        {"serial_port_0 = /dev/a\nserial_port_0 = /dev/b\n", "serial_port_0", "/dev/b", true},
    };
    for (const Case &c : cases) {
        Write(platform::UnitConfigPath(), c.text);
        auto t = platform::UnitConfigSnapshot();
        EXPECT_EQ(platform::UnitConfigValue(c.key), c.value) << c.text;
        size_t notes = 0;
        for (const std::string &p : t->problems)
            notes += p.find("more than once") != std::string::npos;
        EXPECT_EQ(notes, c.noted ? 1u : 0u) << c.text;
    }
}

// A FIFO, a folder or a device in the file's place is refused without being
// opened for reading (a FIFO would block), and the defaults serve.
TEST(UnitConfig, WhatIsNotARegularFileIsRefused)
{
    ScopedUnitHome home;
    std::string path = platform::UnitConfigPath();
    struct Case {
        const char *what;
        std::function<void()> make;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
        {"folder", [&] { std::filesystem::create_directory(path); }},
        {"device", [&] { std::filesystem::create_symlink("/dev/null", path); }},
    };
    for (const Case &c : cases) {
        std::filesystem::remove_all(path);
        c.make();
        auto t = platform::UnitConfigSnapshot();
        EXPECT_TRUE(t->keys.empty()) << c.what;
        EXPECT_TRUE(HasProblem(*t, "not a regular file")) << c.what;
        EXPECT_EQ(platform::UnitConfigValue("card_kind", "ao"), "ao") << c.what;
    }
    std::filesystem::remove_all(path);
}

// A second holder of the same home is refused and learns the first one's
// process id; once the first lets go, the lock can be taken again.
TEST(UnitLock, OneHolderPerHome)
{
    ScopedUnitHome home;
    auto first = std::make_unique<platform::UnitLock>();
    long holder = -1;
    std::string error;
    ASSERT_TRUE(first->Acquire(home.Path(), &holder, &error)) << error;
    platform::UnitLock second;
    EXPECT_FALSE(second.Acquire(home.Path(), &holder, &error));
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(holder, long(getpid()));
    first.reset();
    platform::UnitLock third;
    EXPECT_TRUE(third.Acquire(home.Path(), &holder, &error)) << error;
}

// A start refused in the moment between the holder's lock and the write of
// its id reads the last run's id: it waits for the holder's own, and never
// names a process that has ended.
TEST(UnitLock, ARefusedStartNamesTheHolderNotTheLastRun)
{
    ScopedUnitHome home;
    const std::string path = home.Path() + "/unit.lock";
    // The last run's id: a child that has ended.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    Write(path, std::to_string(long(gone)) + "\n");
    // The holder has the lock and writes its id a little later.
    const int held = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string id = std::to_string(long(getpid())) + "\n";
        EXPECT_EQ(::ftruncate(held, 0), 0);
        EXPECT_EQ(::pwrite(held, id.data(), id.size(), 0), ssize_t(id.size()));
    });
    platform::UnitLock second;
    long holder = -1;
    std::string error;
    EXPECT_FALSE(second.Acquire(home.Path(), &holder, &error));
    writer.join();
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(holder, long(getpid()));
    ::close(held);
}
