// A started controller on an engine double whose mount answers what the
// test sets (the engine's own bookkeeping marks it mounted whatever the
// answer), with the multi-unit link the mount tells first. The controller's
// mount tests and the dialogs' mount sequences share it.
#pragma once

#include <memory>
#include <vector>

#include "control/ControllerFixture.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"

namespace controltest {

class MountingRI8 : public TestRI8 {
public:
    err::Code Mount() override
    {
        ++mounts;
        (void)RI8::Mount();
        return err::ToCode(mountResult);
    }
    err::Code Unmount(int eject) override
    {
        unmounts.push_back(eject);
        return RI8::Unmount(eject);
    }
    void WrongDisk(int id) { wrongDiskID.Store(id); }
    int mountResult = 0;
    int mounts = 0;
    std::vector<int> unmounts;
};

class MountingTest : public ControllerTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        disks = new MountingRI8;
        engine.reset(disks);
        controller = std::make_unique<Controller>();
        RTXClock::Driver(controller.get());
        Start();
    }
    MountingRI8 *disks = nullptr;
    RovazUriz link;
};

}  // namespace controltest
