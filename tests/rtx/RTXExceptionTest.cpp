#include "rtx/RTXException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/Status.h"
#include "rtx/RTXDebug.h"

TEST(RTXException, ConvertOSErrorMapsStatuses)
{
    struct Row {
        long status;
        long code;
    } rows[] = {
        {B_OK, 0},
        {B_NO_MEMORY, 0x2001},
        {B_PERMISSION_DENIED, 0x4000},
        {B_BAD_INDEX, 0x2006},
        {B_BAD_VALUE, 0x2000},
        {B_BAD_THREAD_ID, 0x2000},
        {B_BAD_TEAM_ID, 0x2000},
        {B_INTERRUPTED, 0x5000},
        {B_WOULD_BLOCK, 0x5001},
        {B_NO_INIT, 0x2003},
        {B_BUSY, 0x300A},
        {B_NOT_ALLOWED, 0x2004},
        {B_BAD_THREAD_STATE, 0x2004},
        {B_NO_MORE_THREADS, 0x2002},
        {B_NO_MORE_FDS, 0x2002},
        {B_BAD_IMAGE_ID, 0x2005},
        {B_FILE_ERROR, 0x3000},
        {B_FILE_EXISTS, 0x3003},
        {B_ENTRY_NOT_FOUND, 0x3002},
        {B_NAME_TOO_LONG, 0x3001},
        {B_NOT_A_DIRECTORY, 0x3005},
        {B_DEVICE_FULL, 0x3004},
        {B_LINK_LIMIT, 0x3009},
        {B_ADDRESS_IN_USE, 0x5003},
        {B_NETWORK_UNREACHABLE, 0x5003},
        {B_CONNECTION_RESET, 0x5002},
        {B_NOT_CONNECTED, 0x5002},
        {B_IS_CONNECTED, 0x5004},
        {B_CONNECTION_REFUSED, 0x5005},
        // Statuses without a row.
        {B_FILE_ERROR + 1, -1},
        {B_TIMED_OUT, -1},
        {B_ERROR, -1},
        {B_IS_A_DIRECTORY, -1},
        {0x1234, -1},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(ConvertOSError(r.status), r.code) << std::hex << r.status;
        // The same status as its unsigned 32-bit value.
        EXPECT_EQ(ConvertOSError(long(uint32_t(r.status))), r.code) << std::hex << r.status;
    }
}

TEST(RTXException, LinuxErrorsReachTheirCodes)
{
    struct Row {
        int err;
        long code;
    } rows[] = {
        {0, 0},          {ENOMEM, 0x2001},      {EACCES, 0x4000},      {EPERM, 0x4000},
        {EINVAL, 0x2000}, {EINTR, 0x5000},      {EAGAIN, 0x5001},      {EBUSY, 0x300A},
        {EEXIST, 0x3003}, {ENOENT, 0x3002},     {ENAMETOOLONG, 0x3001}, {ENOTDIR, 0x3005},
        {ENOSPC, 0x3004}, {ELOOP, 0x3009},      {EMFILE, 0x2002},      {EBADF, 0x3000},
        {EADDRINUSE, 0x5003}, {ENETUNREACH, 0x5003}, {ECONNRESET, 0x5002},
        {ENOTCONN, 0x5002}, {EISCONN, 0x5004}, {ECONNREFUSED, 0x5005}, {EDOM, -1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ConvertOSError(platform::StatusFromErrno(r.err)), r.code) << "errno " << r.err;
}

TEST(RTXException, TextsOfTheClasses)
{
    EXPECT_STREQ(RTXFileException(0x3002, "X.TXT").what(), "Entry could not be found ('X.TXT')");
    EXPECT_STREQ(RTXBoundsException(0x2006, 3).what(), "Invalid index value (3.000000)");
    EXPECT_STREQ(RTXEventException(nullptr).what(), "Any error");
    EXPECT_EQ(RTXEventException(nullptr).Code(), -1);
    EXPECT_STREQ(RTXNetworkException(0x5005).what(), "The listener rejected the connection");
    EXPECT_STREQ(RTXSystemException(0x4000).what(), "Access denied");
    EXPECT_STREQ(RTXMemoryException(0x2001).what(), "Out of memory");
    EXPECT_STREQ(RTXException(0x2003).what(),
                 "Can't perform the operation. Missing proper initialization");
    EXPECT_STREQ(RTXException(0x3007).what(),
                 "An attempt was made to move the file pointer before the beginning of the file");
    // A code outside the table has an empty text, and asking does not add it.
    EXPECT_STREQ(RTXException(0x2100).what(), "");
    EXPECT_STREQ(RTXException::Text(0x2100), "");
    // A huge value is formatted in full.
    std::string huge = RTXBoundsException(0x2006, 1e300).what();
    EXPECT_EQ(huge.rfind("Invalid index value (1", 0), 0u);
    EXPECT_EQ(huge.substr(huge.size() - 8), ".000000)");
    EXPECT_GT(huge.size(), 300u);
}

TEST(RTXException, ThrownAndCaughtByBaseKeepsCodeAndName)
{
    try {
        throw RTXFileException(ConvertOSError(B_ENTRY_NOT_FOUND), "Song.PRJ");
    } catch (const RTXException &e) {
        EXPECT_EQ(e.Code(), 0x3002);
        EXPECT_STREQ(e.what(), "Entry could not be found ('Song.PRJ')");
        auto *f = dynamic_cast<const RTXFileException *>(&e);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Name(), "Song.PRJ");
    }
}

TEST(RTXException, ManyThreadsConstructExceptionsAtOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                RTXException e((i + t) % 2 ? 0x5002 : 0x7777);
                if (std::string(e.what()) != ((i + t) % 2 ? "Socket is closed" : ""))
                    ++wrong;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong, 0);
}

namespace {
class StderrDevice : public RTXDebugDevice {
public:
    void Reset(int) override { initFlag = 1; }
    void Newline() override {}
    void PutString(const char *text) override { std::fputs(text, stderr); }
    void PutChar(char c) override { std::fputc(c, stderr); }
    void PrintStatus(int, int, const char *) override {}
};

void Thrower() { throw RTXException(0x2004); }
void (*volatile gThrower)() = Thrower;
void ThrowThroughNoexcept() noexcept { gThrower(); }
}  // namespace

TEST(RTXExceptionDeathTest, UncaughtExceptionIsLoggedThenAborts)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            RTXDebug::DebugDevice(new StderrDevice);
            RTXException::Init();
            ThrowThroughNoexcept();
        },
        "\\*\\*\\*\\*\\*\n.*ERROR: Unexpected Exception!\n.*\\*\\*\\*\\*\\*");
}
