/*
 * Tests simple serial ports against a pseudo-terminal, so bytes and line settings go through the
 * real terminal driver without hardware. The fixture names the slave side in the unit's
 * configuration, and the port opens it by that name while the test reads and writes the master
 * side. A port that cannot get its device is still a usable object: HasDevice is false, writes
 * report success and reach nothing. The tests therefore check HasDevice and the log to learn what
 * happened to the device.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>

#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXSimpleCommPort.h"
#include "rtx/RuntimeFixture.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

// A unit whose configuration names one serial device: the slave side of a
// pseudo-terminal; the test plays the peer on the master side.
class SimplePortTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        char name[128];
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        // Raw mode switches off echo and the translation of line ends, so the bytes pass unchanged
        // in both directions.
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        slavePath = name;
        // The name is enough from here on. The port has to open the device itself, and a
        // descriptor left open here would be a second user of it.
        close(slave);
        std::ofstream(platform::UnitConfigPath()) << "# test unit\nserial_port_0 = " << slavePath << "\n";
        RTXCommPort::Init();
    }
    void TearDown() override
    {
        // The ports go before the master side is closed, so no port outlives its peer.
        RTXCommPort::Quit();
        if (master >= 0)
            close(master);
        RuntimeTest::TearDown();
    }
    // Gives the test its own unit folder, so the configuration written in SetUp does not touch a
    // real one. As a member it exists before SetUp runs.
    morva::test::ScopedUnitHome home;
    int master = -1;
    std::string slavePath;
};

// Collects until n bytes have come, since one read may return fewer. If nothing arrives for two
// seconds it returns what it has, and the caller's comparison then fails instead of hanging.
std::string ReadMaster(int fd, size_t n)
{
    std::string got;
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0)
            break;
        char buf[64];
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0)
            break;
        got.append(buf, size_t(r));
    }
    return got;
}

}  // namespace

TEST_F(SimplePortTest, OutOfRangeIndexOpensPortZeroAt57600AndExchangesBytes)
{
    morva::test::LogCapture log;
    EXPECT_EQ(RTXCommPort::PlatformPortCount(), 1);
    // The unit has one port, so asking for Port5 falls back to port 0.
    std::unique_ptr<RTXSimpleCommPort> port(RTXCommPort::GetSimplePort(RTXCommPort::Port5, RTXCommPort::Baud57600,
                                                                       RTXCommPort::Bits8, RTXCommPort::NoParity,
                                                                       RTXCommPort::OneStopBit));
    ASSERT_TRUE(port->HasDevice());
    EXPECT_EQ(log.Count("Opening serial port " + slavePath + " (of 1)"), 1);
    EXPECT_EQ(port->DataRate(), 57600);

    // The line settings reached the device.
    int fd = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B57600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, 0u);

    const char poll[] = {char(0xC0)};
    EXPECT_EQ(port->Write(poll, 1), 1);
    // The byte is compared by length, not as zero-terminated text.
    EXPECT_EQ(ReadMaster(master, 1), std::string(poll, 1));

    const char reply[] = "\x01\x02\x03\x04\x05\x06\x07\x78";
    ASSERT_EQ(write(master, reply, 8), 8);
    // Returns the number of bytes that are waiting, without taking them.
    EXPECT_EQ(port->WaitForInput(), 8);
    char buf[16] = {};
    EXPECT_EQ(port->Read(buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), std::string(reply, 8));
}

// Two buses never share one line: a second handle on a device that a
// handle holds (port 1 falling back to port 0 on a one-port unit) is "in
// use" and writes into nothing; once the first goes, the device opens again.
TEST_F(SimplePortTest, ASecondHandleOnAHeldDeviceIsInUse)
{
    auto open = [](RTXCommPort::PortNumType index) {
        return std::unique_ptr<RTXSimpleCommPort>(RTXCommPort::GetSimplePort(
            index, RTXCommPort::Baud57600, RTXCommPort::Bits8, RTXCommPort::NoParity, RTXCommPort::OneStopBit));
    };
    morva::test::LogCapture log;
    auto first = open(RTXCommPort::Port0);
    auto second = open(RTXCommPort::Port1);
    EXPECT_TRUE(first->HasDevice());
    EXPECT_FALSE(second->HasDevice());
    EXPECT_EQ(log.Count("In use--serial port " + slavePath + " (of 1)"), 1);
    EXPECT_EQ(second->Write("abc", 3), 3);
    // Destroying the handle is what releases the device.
    first.reset();
    EXPECT_TRUE(open(RTXCommPort::Port1)->HasDevice());
}

TEST_F(SimplePortTest, RateCodesMapAndUnusableDeviceGivesPortWithoutDevice)
{
    std::unique_ptr<RTXSimpleCommPort> midi(RTXCommPort::GetSimplePort(RTXCommPort::Port0, RTXCommPort::Baud31250,
                                                                       RTXCommPort::Bits8, RTXCommPort::NoParity,
                                                                       RTXCommPort::OneStopBit));
    // The code for 31250 gives a line rate of 38400.
    EXPECT_EQ(midi->DataRate(), 38400);
    // 4800 is not accepted and the rate stays as it was, while 115200 below is taken over.
    midi->SetDataRate(4800);
    EXPECT_EQ(midi->DataRate(), 38400);
    midi->SetDataRate(115200);
    EXPECT_EQ(midi->DataRate(), 115200);

    morva::test::LogCapture log;
    // Written after Init, yet the next GetSimplePort uses it, so the configuration is read when a
    // port is opened.
    std::ofstream(platform::UnitConfigPath()) << "serial_port_0 = /nonexistent/tty\n";
    std::unique_ptr<RTXSimpleCommPort> none(RTXCommPort::GetSimplePort(RTXCommPort::Port0, RTXCommPort::Baud57600,
                                                                       RTXCommPort::Bits8, RTXCommPort::NoParity,
                                                                       RTXCommPort::OneStopBit));
    EXPECT_FALSE(none->HasDevice());
    // A device that cannot be opened is logged with the same words as one that is held.
    EXPECT_EQ(log.Count("In use--serial port /nonexistent/tty (of 1)"), 1);
    EXPECT_EQ(none->Write("abc", 3), 3);
    EXPECT_EQ(none->WaitForInput(), 0);
}

// A serial port name that is no terminal (a regular file, however it is
// spelled, or a character device without a terminal) is refused with a
// line and never kept open; the file is left as it was.
TEST_F(SimplePortTest, NamesThatAreNoTerminalAreRefused)
{
    std::string file = platform::UnitRoot() + "/f";
    std::ofstream(file) << "keep";
    // Another spelling of the same file, so that a check on the text of the name alone would not
    // be enough.
    std::string dotted = platform::UnitRoot() + "/./f";
    ASSERT_LE(dotted.size(), 32u);  // names are cut at 32 characters
    struct {
        std::string name;
    } rows[] = {{file}, {dotted}, {"/dev/null"}};
    for (const auto &r : rows) {
        // A new capture for each row, so the count of 1 belongs to this name alone.
        morva::test::LogCapture log;
        std::ofstream(platform::UnitConfigPath()) << "serial_port_0 = " << r.name << "\n";
        std::unique_ptr<RTXSimpleCommPort> port(RTXCommPort::GetSimplePort(RTXCommPort::Port0, RTXCommPort::Baud38400,
                                                                           RTXCommPort::Bits8, RTXCommPort::NoParity,
                                                                           RTXCommPort::OneStopBit));
        EXPECT_FALSE(port->HasDevice()) << r.name;
        EXPECT_EQ(log.Count("Serial port " + r.name + " refused: not a terminal"), 1) << r.name;
        EXPECT_EQ(port->Write("abc", 3), 3);
    }
    // The writes above reported three bytes as written. Reading the old content back shows that
    // they went nowhere and that opening did not truncate the file.
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}
