// The engine's start-up and shut-down: the order of their steps, what the
// start-up leaves mounted and running, and that a shut-down leaves no thread
// and no manager behind (ASan judges the leaks), also twice in one process
// and when nothing was started.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "zu2424/EngineCalls.h"
#include "zu2424/EventListHandler.h"
#include "zu2424/ScriptedScsi.h"
#include "zu2424/SoundDataDestructor.h"
#include "zu2424/TrackManager.h"
#include "zu2424/TrackQueryManager.h"
#include "zu2424/VolumeManager.h"
#include "zu2424/ZU2424.h"

namespace {

using morva::test::ScriptedScsi;

// Mounts a Mac disk of two partitions on SCSI target 3 and a recorder
// volume on target 5, each with a project, beside a project on the boot
// volume.
uint8_t MountTwoDisks(VolumeManager &vm)
{
    EngineCalls::Note("MountSCSIVolumes");
    auto *mac = new DeviceHandle(HybStorageDeviceSpec(3, kSCSIBus, 0, 0));
    auto *morva = new DeviceHandle(HybStorageDeviceSpec(5, kSCSIBus, 0, 0));
    vm.Devices().PutTail(mac);
    vm.Devices().PutTail(morva);
    for (unsigned char p = 1; p <= 2; ++p) {
        vm.NewVolume(kHFSVolume, ("Mac " + std::to_string(p)).c_str(), mac, p);
        mac->IncVolCounter();
    }
    vm.NewVolume(kMorvaVolume, "Morva 5", morva, 0);
    morva->IncVolCounter();
    vm.AddProject("Mac Song", "Mac 2");
    vm.AddProject("Morva Song", "Morva 5");
    vm.AddProject("Boot Song", StandardVolume::DefaultNativeVolumeName());
    return 3;
}

class EngineStartupTest : public ::testing::Test {
protected:
    EngineStartupTest()
    {
        EngineCalls::Record(true);
        VolumeManager::SetMountHook(MountTwoDisks);
        scsi.withMedium = {3, 5};
    }
    ~EngineStartupTest() override
    {
        VolumeManager::SetMountHook(nullptr);
        EngineCalls::Record(false);
    }

    static bool AnySCSIVolume()
    {
        for (int t = 0; t < kVolumeTypeCount; ++t) {
            VolumeList *table = gVolumeManager->GetVolTable(VolumeType(t));
            for (Volume *v = table->GetFirstVolume(); v != nullptr; v = table->GetNextVolume(v))
                if (v->GetDeviceHandle() != nullptr && v->GetDeviceHandle()->GetBusType() == kSCSIBus)
                    return true;
        }
        return false;
    }

    ScriptedScsi scsi;
};

TEST_F(EngineStartupTest, StartUpRunsItsStepsInOrderAndLetsTheSCSIVolumesGo)
{
    ZU2424_Startup();
    const std::vector<std::string> steps = EngineCalls::Take();
    const std::vector<std::string> expected = {"Creator",
                                               "DetectVolumes",
                                               "MountSCSIVolumes",
                                               "Start volume loop",
                                               "UpdateQueryList",
                                               "InitProjectManager",
                                               "new TrackManager",
                                               "Start SoundDataDestructor",
                                               "Start TrackManager",
                                               "PrepareToUnmountAllVols",
                                               "Terminate volume loop",
                                               "DismountSCSIVolumes",
                                               "UpdateAllCurrentProjects"};
    EXPECT_EQ(steps, expected);

    ASSERT_NE(gVolumeManager, nullptr);
    EXPECT_EQ(trackMan, TrackManager::ExistingPointer());
    EXPECT_FALSE(AnySCSIVolume());
    EXPECT_NE(gVolumeManager->FindVolume("MEMORY"), nullptr);
    EXPECT_NE(gVolumeManager->FindVolume(StandardVolume::DefaultNativeVolumeName()), nullptr);
    EXPECT_FALSE(gVolumeManager->IsRunning());            // the loop has ended
    EXPECT_EQ(gVolumeManager->MountLock().Levels(), 1u);  // the gate is closed
    EXPECT_EQ(gVolumeManager->GetNumWorkingVolumes(), 0);
    EXPECT_FALSE(gVolumeManager->HasProject("Mac Song"));
    EXPECT_FALSE(gVolumeManager->HasProject("Morva Song"));
    EXPECT_TRUE(gVolumeManager->HasProject("Boot Song"));
    EXPECT_TRUE(trackMan->IsRunning());
    EXPECT_TRUE(SoundDataDestructor::ExistingPointer()->IsRunning());
    // The disks are let go and ejected, under the SCSI bus lock.
    EXPECT_EQ(scsi.Count("AllowMediaRemoval"), 3);
    EXPECT_EQ(scsi.Count("EjectMedia"), 3);
    for (const ScriptedScsi::Call &c : scsi.Calls())
        EXPECT_TRUE(c.underBusLock) << c.op;
    for (DeviceHandle *h = gVolumeManager->Devices().Head(); h != nullptr; h = gVolumeManager->Devices().GetNext(h))
        EXPECT_EQ(h->GetDeviceState(), kDeviceUnknown);

    // Started once: a second call changes nothing.
    VolumeManager *running = gVolumeManager;
    ZU2424_Startup();
    EXPECT_EQ(gVolumeManager, running);
    EXPECT_TRUE(EngineCalls::Take().empty());

    EventListHandler::GlobalPointer();
    ZU2424_Shutdown();
    const std::vector<std::string> ends = {"TerminateAllThreads",      "delete TrackManager",
                                           "delete TrackQueryManager", "delete SoundDataDestructor",
                                           "delete VolumeManager",     "delete EventListHandler"};
    EXPECT_EQ(EngineCalls::Take(), ends);
    EXPECT_EQ(gVolumeManager, nullptr);
    EXPECT_EQ(trackMan, nullptr);
    EXPECT_EQ(SimpleThread::CountThreads(), 0u);
    EXPECT_EQ(TrackManager::ExistingPointer(), nullptr);
    EXPECT_EQ(TrackQueryManager::ExistingPointer(), nullptr);
    EXPECT_EQ(SoundDataDestructor::ExistingPointer(), nullptr);
    EXPECT_EQ(EventListHandler::ExistingPointer(), nullptr);
}

TEST_F(EngineStartupTest, ASecondStartUpAndShutDownInOneProcessRunClean)
{
    for (int round = 0; round < 2; ++round) {
        ZU2424_Startup();
        EXPECT_FALSE(AnySCSIVolume()) << round;
        EXPECT_TRUE(trackMan->IsRunning()) << round;
        EXPECT_EQ(SimpleThread::CountThreads(), 3u) << round;  // volume loop, track loop, destructor
        ZU2424_Shutdown();
        EXPECT_EQ(SimpleThread::CountThreads(), 0u) << round;
        EXPECT_EQ(gVolumeManager, nullptr) << round;
    }
    EXPECT_EQ(scsi.Count("EjectMedia"), 6);
}

// The quit's shut-down closes the engine for the rest of the run: the
// system check ending on the dialogs' task afterwards starts nothing. (In a
// child process: the rest of this binary starts the engine again.)
TEST_F(EngineStartupTest, NoStartUpRunsAfterTheQuitsShutDown)
{
    EXPECT_EXIT(
        {
            ZU2424_ShutdownForQuit();
            ZU2424_Startup();
            std::_Exit(gVolumeManager == nullptr && SimpleThread::CountThreads() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineStartupTest, AShutDownBeforeAnyStartUpMakesNothing)
{
    ZU2424_Shutdown();
    EXPECT_EQ(EngineCalls::Take(), std::vector<std::string>{"TerminateAllThreads"});
    EXPECT_EQ(TrackManager::ExistingPointer(), nullptr);
    EXPECT_EQ(TrackQueryManager::ExistingPointer(), nullptr);
    EXPECT_EQ(SoundDataDestructor::ExistingPointer(), nullptr);
    EXPECT_EQ(EventListHandler::ExistingPointer(), nullptr);
    EXPECT_EQ(gVolumeManager, nullptr);
    EXPECT_EQ(SimpleThread::CountThreads(), 0u);
    EXPECT_TRUE(scsi.Calls().empty());
}

}  // namespace
