// The card-driven storage device's mapping onto the driver's operations,
// seen at the driver: a driver double records every call it receives with
// its arguments, so values that never reach the card's command block (the
// jog's third argument, the munge block's granule and base) are checked as
// the device passes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/MungeOp.h"
#include "audio/Tovel.h"
#include "rtx/ErrorCodes.h"
#include "storage/Storage.h"
#include "storage/StoragePellucor.h"

namespace {

// The card driver reduced to a log of the calls the storage device makes;
// each answers `answer`.
class CallLogTovel : public Tovel {
public:
    err::Code Jog(unsigned long factor, unsigned long sample, int flag) override
    {
        return Log("Jog", {factor, sample, (unsigned long)flag});
    }
    err::Code Direction(unsigned char d) override { return Log("Direction", {d}); }
    err::Code AssignChannels(PhysicalChannelMask play, PhysicalChannelMask record, int tracksPerGroup,
                             int channelsPerGroup, int unused) override
    {
        return Log("AssignChannels",
                   {(unsigned long)play.Track(0), (unsigned long)record.Track(1), (unsigned long)tracksPerGroup,
                    (unsigned long)channelsPerGroup, (unsigned long)unused});
    }
    err::Code ComputeMungeBlock(const MungeOp *, unsigned short count, unsigned long clusterSamples, int divisor,
                                int base) override
    {
        return Log("ComputeMungeBlock", {count, clusterSamples, (unsigned long)divisor, (unsigned long)base});
    }
    err::Code SetRecordMirror(int source, int dest) override
    {
        return Log("SetRecordMirror", {(unsigned long)source, (unsigned long)dest});
    }
    err::Code SetSCSIDeviceParameters(int device, unsigned long megaClusterBytes, unsigned long clusterBytes,
                                      unsigned long sectorSize, int firstClusterSector, int allowTags) override
    {
        return Log("SetSCSIDeviceParameters", {(unsigned long)device, megaClusterBytes, clusterBytes, sectorSize,
                                               (unsigned long)firstClusterSector, (unsigned long)allowTags});
    }

    std::vector<std::string> calls;
    err::Code answer = err::NoError;

private:
    err::Code Log(const char *name, std::initializer_list<unsigned long> args)
    {
        std::string line = name;
        char text[24];
        const char *sep = "(";
        for (unsigned long a : args) {
            std::snprintf(text, sizeof text, "%s%lu", sep, a);
            line += text;
            sep = ",";
        }
        calls.push_back(line + ")");
        return answer;
    }
};

struct Case {
    const char *what;
    std::function<err::Code(StoragePellucor &)> call;
    const char *expected;
};

TEST(StoragePellucorDriver, EachRequestReachesTheDriverWithTheDevicesValues)
{
    MungeOp op{};
    const int perGroup = Storage::TracksPerGroup(), perDisk = Storage::ChannelsPerDisk();
    Storage::TracksPerGroup(6);
    Storage::ChannelsPerDisk(12);
    StoragePellucor other(3);
    const Case cases[] = {
        // The jog from the storage layer is never the card's go form: its
        // flag is 0 whatever the factor and counter.
        {"jog", [](StoragePellucor &d) { return d.Jog(0x10000, 0xFFFFFFFFul); }, "Jog(65536,4294967295,0)"},
        {"jog backwards", [](StoragePellucor &d) { return d.Jog(3, 7); }, "Jog(3,7,0)"},
        {"direction", [](StoragePellucor &d) { return d.Direction(1); }, "Direction(1)"},
        // The group sizes are the storage layer's, not the caller's.
        {"assign channels",
         [](StoragePellucor &d) { return d.AssignChannels(PhysicalChannelMask(1, 0), PhysicalChannelMask(2, 0), 9); },
         "AssignChannels(1,1,6,12,9)"},
        // The card's granule of 16 samples and base 0 follow the limit.
        {"munge block", [&](StoragePellucor &d) { return d.ComputeMungeBlock(&op, 1, 1024); },
         "ComputeMungeBlock(1,1024,16,0)"},
        // The card mirrors by id: the destination device stays on the host.
        {"record mirror", [&](StoragePellucor &d) { return d.SetRecordMirror(2, 3, &other); }, "SetRecordMirror(2,3)"},
        {"sector size", [](StoragePellucor &d) { return d.SetSectorSize(1, 1024, 1); },
         "SetSCSIDeviceParameters(1,8192,8192,1024,0,1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CallLogTovel driver;
        StoragePellucor device(0);
        ASSERT_EQ(device.SetClusterSize(0, 16, 0, 1), err::NoError);
        driver.calls.clear();
        EXPECT_EQ(c.call(device), err::NoError);
        EXPECT_EQ(driver.calls, std::vector<std::string>({c.expected}));

        // A refusal by the card is the device's answer.
        driver.calls.clear();
        driver.answer = err::CantExecuteCommand;
        EXPECT_EQ(c.call(device), err::CantExecuteCommand);
        EXPECT_EQ(driver.calls.size(), 1u);
    }
    Storage::TracksPerGroup(perGroup);
    Storage::ChannelsPerDisk(perDisk);
}

TEST(StoragePellucorDriver, RefusedGeometryIsKeptAndWithoutDriverNothingIsSent)
{
    {
        CallLogTovel driver;
        StoragePellucor device(0);
        driver.answer = err::CantExecuteCommand;
        EXPECT_EQ(device.SetSectorSize(0, 1024, 0), err::CantExecuteCommand);
        EXPECT_EQ(device.SectorSize(), 1024);
        EXPECT_EQ(device.SetRecordMirror(4, 5, nullptr), err::CantExecuteCommand);
        EXPECT_EQ(device.MirrorDest(), 5);
    }
    ASSERT_EQ(theTovel, nullptr);
    StoragePellucor device(0);
    EXPECT_EQ(device.Jog(1, 2), err::NoSCSIDevice);
    EXPECT_EQ(device.Direction(0), err::NoSCSIDevice);
}

}  // namespace
