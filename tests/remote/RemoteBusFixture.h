// A remote bus on a pseudo-terminal: the simulated panel on the master
// side records and decodes every byte, and a transmitter writes to the
// slave side through the recorder's own serial port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/SerialPort.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "rtx/RTXSimpleCommPort.h"
#include "sim/RemotePanel.h"

namespace morva::test {

class RemoteBus {
public:
    explicit RemoteBus(sim::RemotePanel::Pace pace = sim::RemotePanel::Pace::Off)
    {
        std::string error;
        started = panel.Start(pace, &error);
        EXPECT_TRUE(started) << error;
        panel.Record(true);
        auto *serial = new platform::SerialPort;
        EXPECT_GT(serial->Open(panel.Path()), 0);
        port = std::make_unique<RTXSimpleCommPort>(serial);
        tx = std::make_unique<RemoteBusTransmitter>(port.get());
    }
    ~RemoteBus()
    {
        tx.reset();
        port.reset();
        panel.Stop();
    }
    // Waits until the panel has read `count` bytes in all; the bytes.
    std::vector<uint8_t> Line(long count)
    {
        EXPECT_TRUE(panel.WaitFor([count](const sim::RemoteBusDecoder &d) { return d.Bytes() >= count; }, 10'000))
            << "the panel read " << panel.Bytes() << " of " << count << " bytes";
        return panel.Recorded();
    }

    bool started = false;
    sim::RemotePanel panel;
    std::unique_ptr<RTXSimpleCommPort> port;
    std::unique_ptr<RemoteBusTransmitter> tx;
};

}  // namespace morva::test
