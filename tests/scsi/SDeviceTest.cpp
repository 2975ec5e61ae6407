// Sector transfers of a device object over a sparse image file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "rtx/ErrorCodes.h"
#include "scsi/SDevice.h"
#include "support/TempHome.h"

namespace {

// Writes and reads sectors through device objects whose path is an ordinary file, so that
// contents, sizes and error codes can be checked without hardware. MakeImage sets the file's
// length first, since that length decides the drive's size and where reads start to fail. Each
// test then initializes its device on that path.
class SDeviceTest : public ::testing::Test {
protected:
    void MakeImage(off_t bytes)
    {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extending the file this way writes no data; the new range reads as zeros.
        ASSERT_EQ(::ftruncate(fd, bytes), 0);
        ::close(fd);
    }
    morva::test::TempDir dir{"sdevice"};
    std::string path = dir / "disk.img";
};

TEST_F(SDeviceTest, SectorsRoundTripAtBothSectorSizes)
{
    MakeImage(8 << 20);
    DiskDevice dev(3, path.c_str());
    dev.Initialize();
    EXPECT_TRUE(dev.IsRWDrive());
    EXPECT_EQ(dev.ID(), 3u);
    for (unsigned short size : {512, 2048}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> out(size_t(size) * 3), in(out.size());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = uint8_t(i * 7 + size);
        ASSERT_EQ(dev.WriteSectors(out.data(), 100, size, 3), 0);
        ASSERT_EQ(dev.ReadSectors(in.data(), 100, size, 3), 0);
        EXPECT_EQ(in, out);
        // The same bytes seen in 512-byte sectors.
        std::vector<uint8_t> small(512);
        // Sector 100 of 2048 bytes starts at 512-byte sector 400, so sector 401 must hold the
        // second 512 bytes written. At size 512 it is sector 101.
        ASSERT_EQ(dev.ReadSectors(small.data(), 100u * (size / 512) + 1, 512, 1), 0);
        EXPECT_TRUE(std::equal(small.begin(), small.end(), out.begin() + 512));
    }
    unsigned long count = 0, blockSize = 0;
    ASSERT_EQ(dev.GetDriveSize(&count, &blockSize), 0);
    // 8 MiB / 512 = 16384 sectors.
    EXPECT_EQ(count, 16384u);
    EXPECT_EQ(blockSize, 512u);
    int type = -1, tagged = -1;
    EXPECT_EQ(dev.CheckDrive(&count, &blockSize, &type, &tagged), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(tagged, 0);
}

TEST_F(SDeviceTest, FailuresGiveCodes)
{
    MakeImage(4096);
    DiskDevice dev(1, path.c_str());
    dev.Initialize();
    std::vector<uint8_t> buffer(1024);
    // 4096 bytes are sectors 0 to 7, so the second of these two sectors lies past the end.
    EXPECT_EQ(dev.ReadSectors(buffer.data(), 7, 512, 2), err::FileReadError) << "past the end";
    EXPECT_EQ(dev.ReadSectors(buffer.data(), 0, 512, 0), 0);

    // Building the object on an absent file is allowed; the error comes from each call.
    DiskDevice missing(2, (dir / "absent.img").c_str());
    EXPECT_EQ(missing.ReadSectors(buffer.data(), 0, 512, 1), err::NoSCSIDevice);
    EXPECT_EQ(missing.WriteSectors(buffer.data(), 0, 512, 1), err::NoSCSIDevice);
    unsigned long count = 0, size = 0;
    EXPECT_EQ(missing.GetDriveSize(&count, &size), err::NoSCSIDevice);

    SDevice tape(4, path.c_str(), SDevice::kTypeTape, 0);
    tape.Initialize();
    EXPECT_FALSE(tape.IsRWDrive());
    // The path exists, yet a tape type has no volume to check.
    EXPECT_EQ(tape.CheckDrive(nullptr, nullptr, nullptr, nullptr), err::NoVolume);
    EXPECT_TRUE(dev.Matches(path.substr(0, 21).c_str()));
}

}  // namespace
