// A serial port on a pseudo-terminal with the simulated line's timing: a
// write that holds its writer leaves the line free when it returns; one that
// leaves the wait to its writer returns with the line still busy for about
// its bytes and says so; the bytes reach the other end whole either way.
#include "platform/SerialPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The master side of a pseudo-terminal and the name of its slave side.
struct Pty {
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            if (const char *name = ptsname(master))
                slave = name;
    }
    ~Pty()
    {
        if (master >= 0)
            close(master);
    }
    // Reads `count` bytes from the master side (up to 10 s).
    std::vector<uint8_t> Take(size_t count)
    {
        std::vector<uint8_t> got;
        uint8_t buffer[512];
        while (got.size() < count) {
            pollfd f{master, POLLIN, 0};
            if (poll(&f, 1, 10'000) <= 0)
                break;
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    int master = -1;
    std::string slave;
};

std::vector<uint8_t> Pattern(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t((i * 37 + 11) & 0x7F);
    return bytes;
}

TEST(SerialPortLine, ADeferredWaitLeavesTheLineBusyAndAHeldWriterFindsItFree)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    platform::SerialPort port;
    ASSERT_GT(port.Open(pty.slave), 0);
    ASSERT_EQ(port.SetDataRate(1200), B_OK);
    const std::vector<uint8_t> bytes = Pattern(1000);
    // Without line timing the line is never busy.
    EXPECT_EQ(port.LineBusyUs(), 0);

    // Deferred: 1000 bytes at 1200 baud are 8.3 s of the line; the write
    // returns with all but the last 16 bytes' time still to run.
    port.LineTiming(true);
    port.DeferLineWait(true);
    ASSERT_EQ(port.Write(bytes.data(), bytes.size()), long(bytes.size()));
    const int64_t busy = port.LineBusyUs();
    EXPECT_GT(busy, 0);
    EXPECT_LE(busy, int64_t(bytes.size() - platform::SerialPort::kLineFifoBytes) * 10 * 1'000'000 / 1200);
    EXPECT_EQ(pty.Take(bytes.size()), bytes);

    // Held (the default): a write of 40 bytes at 9600 baud returns once all
    // but the last 16 have left the line, so nothing is left to wait for.
    platform::SerialPort held;
    ASSERT_GT(held.Open(pty.slave), 0);
    ASSERT_EQ(held.SetDataRate(9600), B_OK);
    held.LineTiming(true);
    const std::vector<uint8_t> few = Pattern(40);
    ASSERT_EQ(held.Write(few.data(), few.size()), long(few.size()));
    EXPECT_EQ(held.LineBusyUs(), 0);
    EXPECT_EQ(pty.Take(few.size()), few);
}

}  // namespace
