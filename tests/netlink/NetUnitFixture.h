// A unit on the network: a running controller (engine double), the network
// link task, its receiver and its transmitter on real UDP sockets of the
// loopback, each test on its own unit address 127.0.0.N and its controllers
// on 127.0.1.M, so tests run side by side. The controller side is
// tools/netremote.py running a script of steps.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/ControllerFixture.h"
#include "model/Prefs.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkReceiver.h"
#include "netlink/NetworkLinkTransmitter.h"
#include "rtx/RTXSocket.h"
#include "settings/Options.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace netlinktest {

class NetUnitTest : public controltest::ControllerTest {
protected:
    static constexpr unsigned short kRecvPort = 8934;
    static constexpr unsigned short kSendPort = 8932;

    void TearDown() override
    {
        StopUnit();
        MORVA_DQTDebugFlag = 0;
        MORVA_DQTDebug3Flag = 0;
        controltest::ControllerTest::TearDown();
    }

    // The unit on `address` (its receive socket binds there), hearing the
    // senders `peers` names, with the preference's unit ID and network
    // control switch.
    void StartUnit(const std::string &address, const std::string &peers = "local", int unitID = 1,
                   int networkControl = 1)
    {
        unitAddress = address;
        controller->Prefs()->RovazUrizID(unitID);
        controller->Prefs()->NetworkControlFlag(networkControl);
        // The controller's network switch selects the link's mode, as the
        // shell installs it.
        Controller::InstallNetworkModePeer([](Controller::NetworkMode mode) {
            if (NetworkLink *l = theNetworkLink)
                (void)(mode == Controller::kNetworkMaster  ? l->SelectMasterMode()
                       : mode == Controller::kNetworkSlave ? l->SelectSlaveMode()
                                                           : l->SelectIdleMode());
        });
        Start();
        link = std::make_unique<NetworkLink>(kRecvPort, kSendPort, NetworkAccess::Parse(address, peers));
        link->LinkID((unsigned char)unitID);
        rx = std::make_unique<NetworkLinkReceiver>();
        tx = std::make_unique<NetworkLinkTransmitter>();
        ASSERT_EQ(link->GetNetFlag(), 1);
        ASSERT_EQ(link->Schedule(), 0);
        ASSERT_EQ(tx->Schedule(), 0);
        ASSERT_EQ(rx->Schedule(), 0);
        ASSERT_TRUE(morva::test::WaitUntil([&] { return theNetReceiveSocket->GetListenInitialized(); }));
        ASSERT_TRUE(morva::test::WaitUntil([&] { return link->GetSocketsInitializedFlag() == 1; }));
    }
    void StopUnit()
    {
        rx.reset();
        tx.reset();
        link.reset();
        Controller::InstallNetworkModePeer(nullptr);
    }

    // Runs a script of netremote.py steps against the unit; its output lines.
    std::vector<std::string> Peer(const std::string &steps)
    {
        morva::test::TempDir dir("netremote-steps");
        const std::string path = dir / "steps.txt";
        {
            std::ofstream out(path);
            out << steps;
        }
        int status = 0;
        const std::string out = morva::test::Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tools/netremote.py run '" +
                                                       path + "' --unit " + unitAddress + " --timeout 10",
                                                   &status);
        EXPECT_EQ(status, 0) << out;
        std::vector<std::string> lines;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    std::string unitAddress;
    std::unique_ptr<NetworkLink> link;
    std::unique_ptr<NetworkLinkReceiver> rx;
    std::unique_ptr<NetworkLinkTransmitter> tx;
};

// Whether `line` holds every one of `parts`.
inline bool Has(const std::string &line, std::initializer_list<const char *> parts)
{
    for (const char *p : parts)
        if (line.find(p) == std::string::npos)
            return false;
    return true;
}

}  // namespace netlinktest
