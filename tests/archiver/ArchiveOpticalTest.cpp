// What the archiver's GetFormat makes of the simulated optical drive's
// disc, through the file system manager's own slot of the drive (whose
// volume kind is found on the disc): a UDF disc made by mkudffs, a blank
// DVD-R and a disc whose recognition area is zeros, and the network volume
// beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archiver/Archiver.h"
#include "file/DiskAndDvdUnit.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "scsi/SDevice.h"
#include "settings/MorvaGlobals.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"
#include "volume/FileVolume.h"

using morva::test::LogCapture;

namespace {

constexpr unsigned long kImageBytes = 8ul << 20;

class OpticalArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(unit.Up());
        drive = std::dynamic_pointer_cast<sim::DiskImageDevice>(
            sim::DeviceTable::Instance().Find(filetest::DiskAndDvdUnit::kDvdPath));
        ASSERT_TRUE(drive);
        FileSystem::HostWaits([](int) {}, [] {});
        ASSERT_EQ(theFileSystem->Initialize(0), 0);
        ASSERT_EQ(theFileSystem->OpticalDevice(), 1);
        dvd = theFileSystem->Device(1);
        ASSERT_NE(dvd, nullptr);
        theFileSystem->Volume(FileSystem::kDVDID)->DeviceID(1, dvd);
    }
    void TearDown() override
    {
        DVD_status = 0;
        unit.Down();
    }
    std::string Devices() const { return platform::FolderPath(platform::Folder::Devices); }
    // The disc's bytes from a host image, or zeros without one (written in
    // place: the simulated drive keeps its image file open), with the
    // drive's medium codes.
    void Load(const std::string &image, const sim::OpticalDisc &disc)
    {
        const std::string bytes = Devices() + "/dvd.img";
        if (image.empty())
            std::filesystem::resize_file(bytes, 0);
        else
            std::filesystem::copy_file(image, bytes, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(bytes, kImageBytes);
        drive->SetDisc(disc);
        int code = 0;
        (void)dvd->GetMediaStatus(0, &code);
    }

    morva::test::ScopedUnitHome home;
    filetest::DiskAndDvdUnit unit;
    std::shared_ptr<sim::DiskImageDevice> drive;
    SDevice *dvd = nullptr;
};

TEST_F(OpticalArchive, AUdfDiscIsFourABlankDiscOneAndTheNetworkVolumeFive)
{
    const std::string udf = Devices() + "/udf.src";
    std::ofstream(udf).close();
    std::filesystem::resize_file(udf, kImageBytes);
    ASSERT_EQ(std::system(("mkudffs --blocksize=2048 --label=ARCHIVE " + udf + " >/dev/null 2>&1").c_str()), 0);
    sim::OpticalDisc blankDvdR;
    blankDvdR.dvdBookType = 2;
    blankDvdR.blank = true;
    const std::string blankLine =
        std::string("[") + FileSystem::VolumeToLetter(FileSystem::kDVDID) + "] BLANK DISK ASSUMED";
    struct Row {
        const char *name;
        int volume;
        std::string image;
        sim::OpticalDisc disc;
        int code;
        std::string line;
    } rows[] = {
        {"UDF disc", FileSystem::kDVDID, udf, {}, 4, "UDF disk detected"},
        {"blank DVD-R", FileSystem::kDVDID, "", blankDvdR, 1, blankLine},
        // A written disc whose recognition area holds nothing: no file
        // system that can be read, and no name either.
        {"zeroed disc", FileSystem::kDVDID, "", {}, 1, blankLine},
        {"network volume", FileSystem::kNetworkID, "", {}, 5, "OS disk detected"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Load(row.image, row.disc);
        Archiver archiver;
        archiver.Device(row.volume);
        ASSERT_EQ(archiver.DiskBackupFlag(), 1);
        LogCapture log;
        EXPECT_EQ(archiver.GetFormat(), row.code);
        EXPECT_EQ(archiver.MediaFormat(), row.code);
        EXPECT_EQ(log.Count(row.line), 1) << log.Text();
    }
}

// While the optical drive is busy (a burn or a format reports a status
// below 0) the choice of a device waits 1455 ticks once, on the runtime
// clock: here a virtual one that the waiting thread drives, so the wait
// is seen, not spent.
TEST(ArchiveDeviceChoice, ABusyOpticalDriveIsWaitedForOnceOnTheRuntimeClock)
{
    struct Status {
        ~Status() { DVD_status = 0; }
    } status;
    morva::test::VirtualClock clock;
    RTXClock::DriverThread(RTXTask::ActiveID());
    Archiver archiver;
    for (long busy : {0L, -3L}) {
        SCOPED_TRACE(busy);
        DVD_status = busy;
        RTXClock::ClearDriverSleeps();
        LogCapture log;
        archiver.Device(FileSystem::kNetworkID);
        EXPECT_EQ(archiver.Device(), FileSystem::kNetworkID);
        EXPECT_EQ(log.Count("DVD is busy with status -3"), busy ? 1 : 0) << log.Text();
        const std::vector<long long> sleeps = RTXClock::DriverSleeps();
        if (busy) {
            ASSERT_EQ(sleeps.size(), 1u);
            EXPECT_EQ(sleeps[0], 1455 * RTXClock::kTickMicros);
        } else {
            EXPECT_TRUE(sleeps.empty());
        }
    }
}

}  // namespace
