// Bringing the audio disks into use and out of use through the controller:
// the engine mounts once, a failed mount is
// taken down again, and an unmount reaches the engine only while mounted.
#include <gtest/gtest.h>

#include <vector>

#include "control/ControllerFixture.h"
#include "rtx/ErrorCodes.h"

namespace {

using controltest::ControllerTest;
using controltest::TestRI8;

// The engine double with its volumes: the mount answers what the test set
// (the engine's own bookkeeping marks it mounted whatever the answer).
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
    int mountResult = 0;
    int mounts = 0;
    std::vector<int> unmounts;
};

class ControllerMountTest : public ControllerTest {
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
};

TEST_F(ControllerMountTest, MountMountsTheEngineOnce)
{
    EXPECT_EQ(controller->Mount(), err::NoError);
    EXPECT_EQ(disks->mounts, 1);
    EXPECT_EQ(disks->MountedFlag(), 1);
    EXPECT_TRUE(disks->unmounts.empty());
    // Mounted already: the engine is left alone, and that is success.
    EXPECT_EQ(controller->Mount(), err::NoError);
    EXPECT_EQ(disks->mounts, 1);
}

TEST_F(ControllerMountTest, AFailedMountIsTakenDownAgain)
{
    for (int code : {err::UnknownError, err::DiskInWrongIDSlot}) {
        SCOPED_TRACE(code);
        disks->mountResult = code;
        disks->unmounts.clear();
        EXPECT_EQ(controller->Mount(), code);
        EXPECT_EQ(disks->unmounts, std::vector<int>{0});
        EXPECT_EQ(disks->MountedFlag(), 0);
    }
}

TEST_F(ControllerMountTest, UnmountReachesTheEngineOnlyWhileMounted)
{
    EXPECT_EQ(controller->Unmount(1, 0), err::NoError);
    EXPECT_TRUE(disks->unmounts.empty());
    ASSERT_EQ(controller->Mount(), err::NoError);
    EXPECT_EQ(controller->Unmount(1, 0), err::NoError);
    EXPECT_EQ(disks->unmounts, std::vector<int>{1});
    EXPECT_EQ(disks->MountedFlag(), 0);
    EXPECT_EQ(controller->Mount(), err::NoError);
    EXPECT_EQ(disks->mounts, 2);
}

}  // namespace
