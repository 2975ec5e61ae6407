// The 9-pin master's local override on the real controller: a stop from the
// front panel while the slave is enabled takes the transport from the
// master; a stop made inside the 9-pin transport task's machine-control
// guard does not, and the next 9-pin transport command gives it back.
#include <gtest/gtest.h>

#include "control/ControllerFixture.h"
#include "control/HeartbeatFixture.h"
#include "remote/sony/NinePinTarget.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"
#include "remote/sony/SonyTransportPacket.h"

namespace controltest {
namespace {

TEST_F(HeartbeatTest, NinePinTransportOverrideOnlyForALocalStop)
{
    SonyTransceiver nine(nullptr);
    SonyTransport transport;
    nine.Enable(1);

    controller->ForceState(Controller::Playing);
    {
        CalledFromMC guard(false);
        EXPECT_EQ(SONY_CalledFromMachCtrl.load(), 1);
        {
            CalledFromMC nested(false);  // a varispeed that starts a play
            EXPECT_EQ(SONY_CalledFromMachCtrl.load(), 2);
        }
        (void)controller->DoStop(0);
    }
    EXPECT_EQ(SONY_CalledFromMachCtrl.load(), 0);
    EXPECT_EQ(transport.Override(), 0) << "a 9-pin stop is machine control";

    controller->ForceState(Controller::Playing);
    (void)controller->DoStop(0);
    EXPECT_EQ(transport.Override(), 1) << "the front panel took the transport";
    EXPECT_EQ(nine.LocalOverride(), 1);

    // The next transport command from the master takes it back.
    auto *x = transport.TransportSlave();
    x->Buffer()[0] = 0x20;
    x->Buffer()[1] = 0x0F;
    x->Process();
    EXPECT_EQ(transport.Override(), 0);
}

}  // namespace
}  // namespace controltest
