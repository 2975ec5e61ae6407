/*
 * Checks the runtime's exception classes: how a status or errno value becomes an exc code, which
 * text a class builds from its code, that catching by the base class keeps the derived object, and
 * what an exception nobody catches leads to. The two conversion tests walk tables, so a new
 * mapping is covered by adding a row. A value without a code converts to -1, while a code without
 * a text gives an empty string. The death test installs its own debug device first, because the
 * log text it looks for has to reach stderr before the process aborts.
 */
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
    // Several statuses may share one code, so the mapping cannot be turned round: B_BAD_VALUE,
    // B_BAD_THREAD_ID and B_BAD_TEAM_ID all give exc::BadValue.
    struct Row {
        long status;
        // 0 stands for success and -1 for a status the conversion does not know.
        long code;
    } rows[] = {
        {B_OK, 0},
        {B_NO_MEMORY, exc::OutOfMemory},
        {B_PERMISSION_DENIED, exc::AccessDenied},
        {B_BAD_INDEX, exc::InvalidIndex},
        {B_BAD_VALUE, exc::BadValue},
        {B_BAD_THREAD_ID, exc::BadValue},
        {B_BAD_TEAM_ID, exc::BadValue},
        {B_INTERRUPTED, exc::SocketInterrupted},
        {B_WOULD_BLOCK, exc::SocketWouldBlock},
        {B_NO_INIT, exc::NotInitialized},
        {B_BUSY, exc::EntryLocked},
        {B_NOT_ALLOWED, exc::CantPerform},
        {B_BAD_THREAD_STATE, exc::CantPerform},
        {B_NO_MORE_THREADS, exc::OutOfResources},
        {B_NO_MORE_FDS, exc::OutOfResources},
        {B_BAD_IMAGE_ID, exc::InvalidIdentifier},
        {B_FILE_ERROR, exc::IllegalFileOperation},
        {B_FILE_EXISTS, exc::EntryExists},
        {B_ENTRY_NOT_FOUND, exc::EntryNotFound},
        {B_NAME_TOO_LONG, exc::NameTooLong},
        {B_NOT_A_DIRECTORY, exc::InvalidDirectory},
        {B_DEVICE_FULL, exc::DiskFull},
        {B_LINK_LIMIT, exc::LinkError},
        {B_ADDRESS_IN_USE, exc::NetworkBusy},
        {B_NETWORK_UNREACHABLE, exc::NetworkBusy},
        {B_CONNECTION_RESET, exc::SocketClosed},
        {B_NOT_CONNECTED, exc::SocketClosed},
        {B_IS_CONNECTED, exc::SocketConnected},
        {B_CONNECTION_REFUSED, exc::ConnectionRejected},
        // Statuses without a row.
        {B_FILE_ERROR + 1, -1},
        {B_TIMED_OUT, -1},
        {B_ERROR, -1},
        {B_IS_A_DIRECTORY, -1},
        {0x1234, -1},
    };
    // Where long has 64 bits, a negative status and its unsigned 32-bit form are different
    // numbers, as -1 and 4294967295 are. Both have to give the same code, so a row is checked in
    // both forms.
    for (const Row &r : rows) {
        EXPECT_EQ(ConvertOSError(r.status), r.code) << std::hex << r.status;
        // The same status as its unsigned 32-bit value.
        EXPECT_EQ(ConvertOSError(long(uint32_t(r.status))), r.code) << std::hex << r.status;
    }
}

TEST(RTXException, LinuxErrorsReachTheirCodes)
{
    // These rows go through two steps, errno to status and status to code. EACCES and EPERM end in
    // the same code, and EDOM shows that an errno without a counterpart comes out as -1.
    struct Row {
        int err;
        long code;
    } rows[] = {
        {0, 0},
        {ENOMEM, exc::OutOfMemory},
        {EACCES, exc::AccessDenied},
        {EPERM, exc::AccessDenied},
        {EINVAL, exc::BadValue},
        {EINTR, exc::SocketInterrupted},
        {EAGAIN, exc::SocketWouldBlock},
        {EBUSY, exc::EntryLocked},
        {EEXIST, exc::EntryExists},
        {ENOENT, exc::EntryNotFound},
        {ENAMETOOLONG, exc::NameTooLong},
        {ENOTDIR, exc::InvalidDirectory},
        {ENOSPC, exc::DiskFull},
        {ELOOP, exc::LinkError},
        {EMFILE, exc::OutOfResources},
        {EBADF, exc::IllegalFileOperation},
        {EADDRINUSE, exc::NetworkBusy},
        {ENETUNREACH, exc::NetworkBusy},
        {ECONNRESET, exc::SocketClosed},
        {ENOTCONN, exc::SocketClosed},
        {EISCONN, exc::SocketConnected},
        {ECONNREFUSED, exc::ConnectionRejected},
        {EDOM, -1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ConvertOSError(platform::StatusFromErrno(r.err)), r.code) << "errno " << r.err;
}

TEST(RTXException, TextsOfTheClasses)
{
    EXPECT_STREQ(RTXFileException(exc::EntryNotFound, "X.TXT").what(), "Entry could not be found ('X.TXT')");
    // The value is printed with six decimals, so 3 appears as 3.000000.
    EXPECT_STREQ(RTXBoundsException(exc::InvalidIndex, 3).what(), "Invalid index value (3.000000)");
    // A null event is accepted: the object gets code -1 and the text of that code.
    EXPECT_STREQ(RTXEventException(nullptr).what(), "Any error");
    EXPECT_EQ(RTXEventException(nullptr).Code(), -1);
    EXPECT_STREQ(RTXNetworkException(exc::ConnectionRejected).what(), "The listener rejected the connection");
    EXPECT_STREQ(RTXSystemException(exc::AccessDenied).what(), "Access denied");
    EXPECT_STREQ(RTXMemoryException(exc::OutOfMemory).what(), "Out of memory");
    EXPECT_STREQ(RTXException(exc::NotInitialized).what(),
                 "Can't perform the operation. Missing proper initialization");
    EXPECT_STREQ(RTXException(exc::BeforeBeginning).what(),
                 "An attempt was made to move the file pointer before the beginning of the file");
    // A code outside the table has an empty text, and asking does not add it.
    EXPECT_STREQ(RTXException(0x2100).what(), "");
    EXPECT_STREQ(RTXException::Text(0x2100), "");
    // A huge value is formatted in full.
    std::string huge = RTXBoundsException(exc::InvalidIndex, 1e300).what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // 1e300 has 301 digits before the point; with 21 characters of text in front and 8 behind, the
    // message has 330 characters, which a small fixed buffer would cut.
    EXPECT_EQ(huge.rfind("Invalid index value (1", 0), 0u);
    EXPECT_EQ(huge.substr(huge.size() - 8), ".000000)");
    EXPECT_GT(huge.size(), 300u);
}

TEST(RTXException, ThrownAndCaughtByBaseKeepsCodeAndName)
{
    try {
        throw RTXFileException(ConvertOSError(B_ENTRY_NOT_FOUND), "Song.PRJ");
    } catch (const RTXException &e) {
        EXPECT_EQ(e.Code(), exc::EntryNotFound);
        EXPECT_STREQ(e.what(), "Entry could not be found ('Song.PRJ')");
        // The handler takes a reference, so the object is not sliced and the cast can still find
        // the derived class and its name.
        auto *f = dynamic_cast<const RTXFileException *>(&e);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Name(), "Song.PRJ");
    }
}

TEST(RTXException, ManyThreadsConstructExceptionsAtOnce)
{
    std::vector<std::thread> threads;
    // The workers only count mismatches; the expectation is made once, after the joins, when the
    // number is final.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                // The parity of i + t alternates the known and the unknown code, and neighbouring
                // threads start on opposite ones: thread 0 begins with 0x7777 and thread 1 with
                // SocketClosed. Lookups that succeed and lookups that fail therefore overlap.
                RTXException e((i + t) % 2 ? long(exc::SocketClosed) : 0x7777L);
                // The std::string makes this a comparison of characters; two plain char pointers
                // would be compared by address.
                if (std::string(e.what()) != ((i + t) % 2 ? "Socket is closed" : ""))
                    ++wrong;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong, 0);
}

namespace {
// Writes to stderr because a death test matches its pattern against what the dying process left
// there.
class StderrDevice : public RTXDebugDevice {
public:
    void Reset(int) override { initFlag = 1; }
    void Newline() override {}
    void PutString(const char *text) override { std::fputs(text, stderr); }
    void PutChar(char c) override { std::fputc(c, stderr); }
    void PrintStatus(int, int, const char *) override {}
};

void Thrower() { throw RTXException(exc::CantPerform); }
// Being volatile, the pointer is read at the call, so the compiler cannot work out that the
// noexcept function below is certain to throw.
void (*volatile gThrower)() = Thrower;
// An exception that tries to leave a noexcept function ends in std::terminate, whatever handlers
// the callers have. This makes it uncaught even inside the test framework.
void ThrowThroughNoexcept() noexcept { gThrower(); }
}  // namespace

TEST(RTXExceptionDeathTest, UncaughtExceptionIsLoggedThenAborts)
{
    // In this style the child starts the test program afresh instead of continuing from a fork, so
    // threads of earlier tests do not matter.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            RTXDebug::DebugDevice(new StderrDevice);
            RTXException::Init();
            ThrowThroughNoexcept();
        },
        "\\*\\*\\*\\*\\*\n.*ERROR: Unexpected Exception!\n.*\\*\\*\\*\\*\\*");
}
