// The engine's volume manager: default volumes, look-ups by name and by
// device, the mount gate between dismount and mount, and what its end does
// to the media of SCSI volumes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zu2424/ScriptedScsi.h"
#include "zu2424/TrackQueryManager.h"
#include "zu2424/VolumeManager.h"

namespace {

using morva::test::ScriptedScsi;

// Tests VolumeManager through a fixture that gives every test a manager of its own, which Device
// and Add fill with device handles and volumes. The look-up and default tests work on those tables
// from one thread. The mount gate test swaps in a manager with a short period, starts its loop
// through DetectVolumes and follows it by ResizeRounds. Eventually serves that test: it polls for
// what another thread does, at least five seconds before it gives up. The last test destroys the
// manager early and reads the SCSI calls this caused from a ScriptedScsi.
template <class F>
bool Eventually(F done)
{
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked once more because the condition may have come true during the last sleep.
    return done();
}

// A manager without default volumes, with a long period: its loop never
// runs unless a test starts it.
class VolumeManagerTest : public ::testing::Test {
protected:
    // The hook is static and outlasts the test, while a hook set by a test can refer to that
    // test's locals; left in place, it would be called with dangling references.
    ~VolumeManagerTest() override { VolumeManager::SetMountHook(nullptr); }

    // The partition here is part of the device's address and separate from the one Add gives the
    // volume: "ide p1" is found under partition 1 although Add passes 0.
    DeviceHandle *Device(unsigned char address, HybStorageDeviceBusType bus, unsigned char partition = 0)
    {
        auto *h = new DeviceHandle(HybStorageDeviceSpec(address, bus, 0, partition));
        vm->Devices().PutTail(h);
        return h;
    }
    Volume *Add(VolumeType type, const std::string &name, DeviceHandle *h, unsigned char partition, long long space)
    {
        // NewVolume answers null for a kind it cannot create, so the space is set only on a volume
        // that was made.
        Volume *v = vm->NewVolume(type, name.c_str(), h, partition);
        if (v != nullptr)
            v->SetSpaceAvailable(space);
        return v;
    }
    uint32_t VolumeCount()
    {
        // Sums the tables of all kinds, so an entry left behind in any of them shows.
        uint32_t n = 0;
        for (int t = 0; t < kVolumeTypeCount; ++t)
            n += vm->GetVolTable(VolumeType(t))->Count();
        return n;
    }

    // Held by pointer so that a test can replace the manager, or end it before its last checks.
    std::unique_ptr<VolumeManager> vm = std::make_unique<VolumeManager>(100000);
};

TEST_F(VolumeManagerTest, TheDefaultHostVolumeIsTheOneOnTheLowestAddressAboveOne)
{
    struct Case {
        std::vector<int> addresses;
        int expected;  // index into addresses
    };
    // Addresses 0, 4 and 2 give 2, the lowest above one, at index 2. With 0 and 1, or 1 and 0, no
    // address is above one and the volume added first is the default.
    const Case cases[] = {{{0, 4, 2}, 2}, {{0, 1}, 0}, {{3, 0, 5}, 0}, {{1, 0}, 0}};
    for (const Case &c : cases) {
        // A new manager for each case, since volumes left from the case before would compete for
        // the default.
        vm = std::make_unique<VolumeManager>(100000);
        std::vector<Volume *> made;
        for (int a : c.addresses)
            made.push_back(Add(kNonStdVolume, "host" + std::to_string(a), Device(a, kIDEBus), 0, 1000));
        EXPECT_EQ(vm->GetDefaultVolume(kNonStdVolume), made[c.expected]) << c.addresses.size();
        // Mounted host volumes' devices are in the mounted state.
        EXPECT_EQ(made[0]->GetDeviceHandle()->GetDeviceState(), kDeviceMounted);
    }
    // The manager of the last case holds host volumes only, and a kind without volumes has no
    // default.
    EXPECT_EQ(vm->GetDefaultVolume(kHFSVolume), nullptr);
}

TEST_F(VolumeManagerTest, SystemDefaultsPreferAWritableMacVolume)
{
    Volume *host = Add(kNonStdVolume, "boot", nullptr, 0, 10);
    vm->SetSystemDefaultVolumes();
    // With no Mac volume mounted, both defaults fall back to the host volume.
    EXPECT_EQ(vm->GetSystemDefaultVolume(0), host);
    EXPECT_EQ(vm->GetSystemDefaultVolume(1), host);
    EXPECT_EQ(vm->GetSystemDefaultVolume(2), nullptr);

    DeviceHandle *disk = Device(3, kSCSIBus);
    Volume *mac1 = Add(kHFSVolume, "Mac 1", disk, 1, 10);
    Volume *mac2 = Add(kHFSVolume, "Mac 2", disk, 2, 10);
    vm->SetSystemDefaultVolumes();
    EXPECT_EQ(vm->GetSystemDefaultVolume(0), mac1);

    mac2->SetWriteProtect(1);
    // The parameter is a plain char pointer, hence the cast. The volume is write-protected at this
    // point, so the request is refused and the default stays at mac1.
    vm->CheckAndSetSystemDefaultVolume(const_cast<char *>("Mac 2"), 1);
    EXPECT_EQ(vm->GetSystemDefaultVolume(1), mac1);
    vm->CheckAndSetSystemDefaultVolume(const_cast<char *>("boot"), 1);  // not a Mac volume
    EXPECT_EQ(vm->GetSystemDefaultVolume(1), mac1);
    mac2->SetWriteProtect(0);
    vm->CheckAndSetSystemDefaultVolume(const_cast<char *>("Mac 2"), 1);
    // The same request succeeds once the protection is off, and it changes default 1 alone:
    // default 0 is still mac1.
    EXPECT_EQ(vm->GetSystemDefaultVolume(1), mac2);
    EXPECT_EQ(vm->GetSystemDefaultVolume(0), mac1);
}

TEST_F(VolumeManagerTest, FindVolumeByDeviceAndByName)
{
    DeviceHandle *disk = Device(3, kSCSIBus);
    Volume *small = Add(kHFSVolume, "Mac 1", disk, 1, 100);
    Volume *large = Add(kHFSVolume, "Mac 2", disk, 2, 300);
    Volume *tie = Add(kMorvaVolume, "Morva 3", disk, 0, 300);  // same space, later kind
    // Has the most space of all but sits on target 4, so it would win if the target were not
    // compared.
    Add(kHFSVolume, "Other", Device(4, kSCSIBus), 1, 900);

    // On the SCSI bus any partition of the target: the most user space,
    // the first found on a tie.
    EXPECT_EQ(vm->FindVolume(3, kSCSIBus, 0, 0), large);
    // No volume has partition 7, yet the answer is the same, because the partition is not compared
    // on this bus.
    EXPECT_EQ(vm->FindVolume(3, kSCSIBus, 0, 7), large);
    large->SetSpaceAvailable(50);
    // The spaces on target 3 are now 100, 50 and 300, so tie wins; with tie at 10 the next look-up
    // falls to small with its 100.
    EXPECT_EQ(vm->FindVolume(3, kSCSIBus, 0, 0), tie);
    tie->SetSpaceAvailable(10);
    EXPECT_EQ(vm->FindVolume(3, kSCSIBus, 0, 0), small);
    EXPECT_EQ(vm->FindVolume(3, kSCSIBus, 1, 0), nullptr);  // another adapter
    EXPECT_EQ(vm->FindVolume(5, kSCSIBus, 0, 0), nullptr);

    // On another bus the partition must match.
    Volume *p1 = Add(kNonStdVolume, "ide p1", Device(0, kIDEBus, 1), 0, 10);
    // Has far more space than p1, so choosing by space as on the SCSI bus would give the wrong
    // volume for partition 1.
    Volume *p2 = Add(kNonStdVolume, "ide p2", Device(0, kIDEBus, 2), 0, 5000);
    HybStorageDeviceSpec spec(0, kIDEBus, 0, 1);
    EXPECT_EQ(vm->FindVolume(spec), p1);
    EXPECT_EQ(vm->FindVolume(0, kIDEBus, 0, 2), p2);
    EXPECT_EQ(vm->FindVolume(0, kIDEBus, 0, 3), nullptr);

    // One name in two tables: the lower kind answers.
    Volume *twinHost = Add(kNonStdVolume, "Twin", nullptr, 0, 0);
    Add(kHFSVolume, "Twin", Device(6, kSCSIBus), 1, 0);
    EXPECT_EQ(vm->FindVolume("Twin"), twinHost);
    EXPECT_EQ(vm->FindVolume("twin"), nullptr);  // exact names only
    EXPECT_EQ(vm->FindDeviceHandle("Mac 1"), disk);
    // The name leads to the host volume, which has no device; the Mac volume of the same name,
    // which has one, is not tried.
    EXPECT_EQ(vm->FindDeviceHandle("Twin"), nullptr);
    EXPECT_EQ(vm->FindDeviceHandle("none"), nullptr);

    // Kinds the engine cannot create add nothing.
    const uint32_t before = VolumeCount();
    for (VolumeType t : {kWaveframeVolume, kAkaiVolume, kFat32Volume, kFairlightVolume, kBackupVolume})
        EXPECT_EQ(vm->NewVolume(t, "nope", nullptr, 0), nullptr) << t;
    EXPECT_EQ(VolumeCount(), before);
    EXPECT_EQ(vm->FindVolume("nope"), nullptr);
}

TEST_F(VolumeManagerTest, RemovingAVolumeTakesItsProjectsAndCatalogueEntries)
{
    DeviceHandle *disk = Device(2, kSCSIBus);
    Volume *mac = Add(kHFSVolume, "Mac", disk, 1, 10);
    Volume *other = Add(kNonStdVolume, "boot", nullptr, 0, 10);
    vm->AddProject("Song", "Mac");
    vm->AddProject("Keep", "boot");
    TrackQueryManager *queries = TrackQueryManager::GlobalPointer();
    TrackQueryInfo a{"Mac", "1"}, b{"Mac", "2"}, c{"boot", "1"};
    queries->AddTrackQueryInfo(&a);
    queries->AddTrackQueryInfo(&b);
    queries->AddTrackQueryInfo(&c);

    vm->RemoveDynamicVolume(kHFSVolume, mac);
    EXPECT_FALSE(vm->HasProject("Song"));
    EXPECT_TRUE(vm->HasProject("Keep"));
    // Two of the three entries name "Mac" and go with it; the one for "boot" stays.
    EXPECT_EQ(queries->Count(), 1u);
    EXPECT_EQ(vm->FindVolume("Mac"), nullptr);
    // Not deleted: it can come back.
    EXPECT_EQ(vm->AddDynamicVolume(kHFSVolume, mac), 0);
    EXPECT_EQ(vm->FindVolume("Mac"), mac);
    EXPECT_EQ(vm->FindVolume("boot"), other);

    // The catalogue is process-wide, so it is taken down here for the next test. The global
    // pointer is cleared first, so that nothing running later, such as the end of the fixture's
    // manager, finds a deleted object.
    TrackQueryManager::ClearGlobalPointer();
    delete queries;
}

TEST_F(VolumeManagerTest, ADismountHoldsTheResizeLoopUntilAMountThatFoundVolumes)
{
    // A period of 10 milliseconds lets the loop make many rounds within the test.
    vm = std::make_unique<VolumeManager>(10);
    std::atomic<uint8_t> found{0};
    // The hook's result is the number of volumes found. It runs on other threads than the one that
    // sets it, hence the atomic.
    VolumeManager::SetMountHook([&](VolumeManager &) { return found.load(); });
    vm->DetectVolumes();  // nothing found: the gate, never closed, stays open
    // Waits until the loop is known to be turning; otherwise a loop that had not begun could pass
    // for one held at the gate.
    ASSERT_TRUE(Eventually([&] { return vm->ResizeRounds() >= 2; }));

    // Each call runs on a thread that has ended when join returns, so a gate closed on one thread
    // has to stay closed without it and be opened from another.
    auto dismountOn = [&] { std::thread([&] { vm->DismountSCSIVolumes(); }).join(); };
    auto mountOn = [&] { std::thread([&] { vm->MountSCSIVolumes(); }).join(); };
    // An open gate would let about ten rounds through during the sleep, so an unchanged count
    // means the loop is waiting.
    auto held = [&] {
        const uint32_t at = vm->ResizeRounds();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // ten periods
        return vm->ResizeRounds() == at;
    };

    dismountOn();
    EXPECT_EQ(vm->MountLock().Levels(), 1u);
    EXPECT_EQ(vm->GetNumWorkingVolumes(), 0);
    EXPECT_TRUE(held());
    mountOn();  // found nothing: still closed
    EXPECT_TRUE(held());
    found.store(1);
    mountOn();
    EXPECT_EQ(vm->GetNumWorkingVolumes(), 1);
    // Read after the mount, so a higher count needs a round that finished with the gate open.
    const uint32_t opened = vm->ResizeRounds();
    EXPECT_TRUE(Eventually([&] { return vm->ResizeRounds() > opened; }));

    // Two dismounts: each adds a level, each mount that finds volumes
    // takes one away.
    dismountOn();
    dismountOn();
    EXPECT_EQ(vm->MountLock().Levels(), 2u);
    // Takes the level from 2 to 1, which still holds the loop; the second mount brings it to 0.
    mountOn();
    EXPECT_TRUE(held());
    mountOn();
    EXPECT_EQ(vm->MountLock().Levels(), 0u);
    const uint32_t reopened = vm->ResizeRounds();
    EXPECT_TRUE(Eventually([&] { return vm->ResizeRounds() > reopened; }));

    // The manager's end opens the gate and ends the loop, even closed.
    dismountOn();
    // The level is 1 and the loop is waiting, so the end would hang here if it waited for the loop
    // without opening the gate.
    vm.reset();
    // Done after the manager and its loop have ended. ExistingPointer may be null, and deleting
    // null does nothing.
    delete TrackQueryManager::ExistingPointer();
    TrackQueryManager::ClearGlobalPointer();
}

TEST_F(VolumeManagerTest, TheEndLetsGoAndEjectsTheMediaOfSCSIVolumesOnly)
{
    ScriptedScsi scsi;
    // The manager under test is not gVolumeManager, so the script has to be told whose bus lock to
    // probe. The pointer holds during the reset, as the calls come from within the manager's end.
    scsi.manager = vm.get();
    Add(kMemoryVolume, "MEMORY", nullptr, 0, 0);
    DeviceHandle *disk = Device(3, kSCSIBus);
    Add(kHFSVolume, "Mac 1", disk, 1, 10);
    Add(kHFSVolume, "Mac 2", disk, 2, 10);
    Add(kMorvaVolume, "Morva 5", Device(5, kSCSIBus), 0, 10);
    Add(kNonStdVolume, "ide", Device(0, kIDEBus), 1, 10);
    Add(kNonStdVolume, "boot", nullptr, 0, 10);
    // Ended here and not by the fixture, because the script is a local and would be uninstalled
    // before the fixture's members go.
    vm.reset();

    std::vector<std::pair<std::string, int>> seen;
    for (const ScriptedScsi::Call &c : scsi.Calls()) {
        seen.emplace_back(c.op, c.target);
        EXPECT_TRUE(c.underBusLock) << c.op;
    }
    // The pair of calls comes once per volume and not per device, so target 3 with its two
    // partitions appears twice. The memory, IDE and boot volumes add nothing.
    const std::vector<std::pair<std::string, int>> expected = {{"AllowMediaRemoval", 3}, {"EjectMedia", 3},
                                                               {"AllowMediaRemoval", 3}, {"EjectMedia", 3},
                                                               {"AllowMediaRemoval", 5}, {"EjectMedia", 5}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
