// A python master polls this unit (a slave) over a pseudo-terminal with
// frames built from the command tables, and checks every status reply with
// an independent decoder.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "LinkFixture.h"
#include "sim/RawPty.h"

namespace {

// InstallPeers is static, so the peers set by the test would stay in place for later link objects;
// they are cleared before the base class tears down.
class LinkPythonPeerTest : public morva::test::TickTest {
protected:
    void TearDown() override
    {
        RovazUriz::InstallPeers({});
        morva::test::TickTest::TearDown();
    }
};

TEST_F(LinkPythonPeerTest, APythonMasterPollsThisSlave)
{
    // The unit uses the master side and python opens the other by its path. The test's own slave
    // descriptor stays open to the end, so the line does not hang up while python is not
    // connected.
    int master = -1, slave = -1;
    std::string path, error;
    ASSERT_TRUE(sim::OpenRawPty(&master, &slave, &path, &error)) << error;
    RovazUriz link;
    link.OpenQueues();
    RovazUrizTransmitter tx(nullptr);
    tx.OpenQueue();
    RovazUrizReceiver rx(nullptr);
    tx.LineSink([master](const uint8_t *b, int n) { return int(::write(master, b, size_t(n))); });
    RovazUriz::Peers peers;
    peers.localMasks = [](uint32_t *m) {
        for (int i = 0; i < 10; ++i)
            m[i] = uint32_t(0x111111 * (i % 3) + i);
    };
    RovazUriz::InstallPeers(peers);
    link.LinkFlag(true);
    link.SlaveModeFlag(true);
    link.GrantedID(4);
    link.ConfiguredID(4);

    // The unit's side: bytes from the line to the receiver, replies out.
    std::atomic<bool> running{true};
    // The 5 ms poll limit lets the loop send queued replies and notice the stop flag on an idle
    // line. A failed read gives -1 and feeds nothing.
    std::thread unit([&] {
        while (running) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                uint8_t buffer[256];
                ssize_t n = ::read(master, buffer, sizeof buffer);
                for (ssize_t i = 0; i < n; ++i)
                    rx.OnWord(0x100 | buffer[i]);
            }
            while (tx.QueuedCount() > 0)
                tx.RunOne(-1);
        }
    });
    // The same formula as in localMasks, as comma-separated hex: 0,111112,222224,3 and so on.
    char hex[256] = {};
    std::string list;
    for (int i = 0; i < 10; ++i) {
        std::snprintf(hex, sizeof hex, "%s%x", i ? "," : "", 0x111111 * (i % 3) + i);
        list += hex;
    }
    const std::string command =
        "/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/remote/scripts/link_master.py " + path + " 4 " + list + " 2>&1";
    std::string output;
    // Stays -1 if popen fails, so the check below fails too.
    int status = -1;
    if (FILE *f = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f))
            output += line;
        status = ::pclose(f);
    }
    // The unit must keep answering until python has exited, and it is joined before the
    // descriptors it uses are closed.
    running = false;
    unit.join();
    ::close(slave);
    ::close(master);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("reply 250"), std::string::npos) << output;
}

}  // namespace
