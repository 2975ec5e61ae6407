// The simulated front panel's lines: what is read into a request, what is
// refused with which reason, and the pseudo-terminal answering a peer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/FrontPanel.h"

namespace {

// A few names of the key table: the digit key "0" and the key "#" show
// that a name wins over a code.
int Lookup(std::string_view name)
{
    return name == "TRACK 1" ? 1 : name == "ENTER" ? 99 : name == "0" ? 109 : name == "#" ? 145 : -1;
}

TEST(FrontPanelLine, ReadsRequestsAndRefusesWhatItCannotRead)
{
    struct Case {
        std::string line;
        bool read;
        std::string shown;  // the request as kind/key/movement/counter/event/position, or the reason
    };
    const std::string longLine = "press " + std::string(195, 'X');  // 201 characters
    const Case cases[] = {
        {"press TRACK 1", true, "0/1/0/-/0/0"},
        {"  release ENTER \r", true, "1/99/0/-/0/0"},
        {"press #601", true, "0/601/0/-/0/0"},
        {"press #0", true, "0/0/0/-/0/0"},
        {"press 0", true, "0/109/0/-/0/0"},
        {"release #", true, "1/145/0/-/0/0"},
        {"press #109", true, "0/109/0/-/0/0"},
        {"wheel -3", true, "2/0/-3/-/0/0"},
        {"wheel +5 4000000000", true, "2/0/5/4000000000/0/0"},
        {"strip 2 127", true, "3/0/0/-/2/127"},
        {"lcd", true, "4/0/0/-/0/0"},
        {"lights", true, "5/0/0/-/0/0"},
        {"press NO SUCH KEY", false, "unknown key name 'NO SUCH KEY'"},
        {"press #602", false, "key code 602 above 601"},
        {"release #99999999999999999999", false, "key code 99999999999999999999 above 601"},
        {"press 109", false, "unknown key name '109'; a key code is written #109"},
        {"press 1", false, "unknown key name '1'; a key code is written #1"},
        {"press #-1", false, "unknown key name '#-1'"},
        {"press #1x", false, "unknown key name '#1x'"},
        {"press", false, "missing key"},
        {"strip 2 128", false, "strip position 128 above 127"},
        {"strip 2 -1", false, "strip needs an event code and a position"},
        {"wheel", false, "wheel needs a signed movement and an optional counter"},
        {"wheel 1 x", false, "wheel counter 'x' is not a number"},
        {"lcd now", false, "unknown request 'lcd now'"},
        {"jump 3", false, "unknown request 'jump 3'"},
        {longLine, false, "line longer than 200 characters"},
        {std::string("press \x01\xff", 8), false,
         "unknown key name '?"
         "?'"},
    };
    for (const Case &c : cases) {
        sim::PanelRequest r;
        std::string error;
        const bool read = sim::ParsePanelLine(c.line, Lookup, &r, &error);
        EXPECT_EQ(read, c.read) << c.line;
        if (read) {
            const std::string shown = std::to_string(r.kind) + "/" + std::to_string(r.key) + "/" +
                                      std::to_string(r.movement) + "/" +
                                      (r.hasCounter ? std::to_string(r.counter) : "-") + "/" + std::to_string(r.event) +
                                      "/" + std::to_string(r.position);
            EXPECT_EQ(shown, c.shown) << c.line;
        } else {
            EXPECT_EQ(error, c.shown) << c.line;
        }
    }
    // The network remote's two disk commands, by name or code; nothing else.
    const struct {
        std::string line;
        unsigned command;  // 0: refused
    } remote[] = {
        {"netremote MOUNT_DISK", sim::kPanelMountDisk},
        {" netremote   UNMOUNT_DISK\r", sim::kPanelUnmountDisk},
        {"netremote 28", sim::kPanelMountDisk},
        {"netremote 29", sim::kPanelUnmountDisk},
        {"netremote", 0},
        {"netremote mount_disk", 0},
        {"netremote 26", 0},
        {"netremote MOUNT_DISK 1", 0},
        {"netremote SHUTDOWN", 0},
    };
    for (const auto &c : remote) {
        sim::PanelRequest r;
        std::string error;
        const bool read = sim::ParsePanelLine(c.line, Lookup, &r, &error);
        EXPECT_EQ(read, c.command != 0) << c.line;
        if (read) {
            EXPECT_EQ(r.kind, sim::PanelRequest::NetRemote) << c.line;
            EXPECT_EQ(r.command, c.command) << c.line;
        } else {
            EXPECT_EQ(error, "netremote needs MOUNT_DISK or UNMOUNT_DISK") << c.line;
        }
    }
    // A key by its place on the bus: the device, the key byte and the bit.
    const struct {
        std::string line;
        int device;  // -1: refused
        int byte, bit;
    } places[] = {
        {"pressat remote 2 3", 1, 2, 3},    {"releaseat front 6 0", 0, 6, 0}, {"pressat remote 0 3", -1, 0, 0},
        {"pressat remote 2 7", -1, 0, 0},   {"pressat panel 2 3", -1, 0, 0},  {"pressat remote 2", -1, 0, 0},
        {"pressat remote 2 3 4", -1, 0, 0},
    };
    for (const auto &c : places) {
        sim::PanelRequest r;
        std::string error;
        const bool read = sim::ParsePanelLine(c.line, Lookup, &r, &error);
        EXPECT_EQ(read, c.device >= 0) << c.line;
        if (read) {
            EXPECT_EQ(r.kind,
                      c.line.rfind("pressat", 0) == 0 ? sim::PanelRequest::PressAt : sim::PanelRequest::ReleaseAt);
            EXPECT_EQ(std::to_string(r.device) + "/" + std::to_string(r.byte) + "/" + std::to_string(r.bit),
                      std::to_string(c.device) + "/" + std::to_string(c.byte) + "/" + std::to_string(c.bit));
        } else {
            EXPECT_EQ(error, "pressat and releaseat need front or remote, a key byte 1 to 64 and a bit 0 to 6")
                << c.line;
        }
    }
    // A blank line is neither read nor refused.
    sim::PanelRequest r;
    std::string error = "x";
    EXPECT_FALSE(sim::ParsePanelLine("   ", Lookup, &r, &error));
    EXPECT_TRUE(error.empty());
}

// Reads from the peer's side until `lines` answer lines arrived.
std::string ReadLines(int fd, int lines)
{
    std::string got;
    char buffer[256];
    while (std::count(got.begin(), got.end(), '\n') < lines) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10'000) <= 0)
            break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, size_t(n));
    }
    return got;
}

TEST(FrontPanelPty, APeerGetsOneAnswerLinePerRequestAndOneErrorLinePerBadLine)
{
    std::vector<std::string> handled;
    sim::FrontPanelPty panel;
    std::string error;
    ASSERT_TRUE(panel.Start(
        Lookup,
        [&](const sim::PanelRequest &r) {
            handled.push_back(std::to_string(r.kind) + ":" + std::to_string(r.key));
            return std::string("OK\n");
        },
        &error))
        << error;
    ASSERT_EQ(panel.Path().rfind("/dev/pts/", 0), 0u) << panel.Path();
    const int peer = open(panel.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    // A line over 200 characters split over two writes, then good lines
    // and bad ones in one write.
    const std::string overlong(150, 'x');
    ASSERT_EQ(write(peer, overlong.data(), overlong.size()), ssize_t(overlong.size()));
    const std::string rest = overlong + "\npress TRACK 1\npress FOO\nrelease #1\n";
    ASSERT_EQ(write(peer, rest.data(), rest.size()), ssize_t(rest.size()));
    EXPECT_EQ(ReadLines(peer, 4), "ERR line longer than 200 characters\nOK\nERR unknown key name 'FOO'\nOK\n");
    EXPECT_EQ(panel.Refused(), 2);
    close(peer);
    panel.Stop();
    EXPECT_TRUE(panel.Path().empty());
    // The handler runs on the panel's reader thread: its list is read once
    // Stop has joined that thread.
    EXPECT_EQ(handled, (std::vector<std::string>{"0:1", "1:1"}));
}

}  // namespace
