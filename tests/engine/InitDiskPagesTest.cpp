// The front panel's INIT DISK pages on disk images with the real engine:
// the pages are read off the LCD and answered with keys, as a user would;
// fsck.fat, minfo and the native volume code judge what the disks hold
// afterwards, and the spare disk's command log tells whether it was
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DiskPagesFixture.h"
#include "MountImageFixture.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/EjectOpticalDiskDialog.h"
#include "dialog/FormatDeviceDialog.h"
#include "dialog/InitDiskDialog.h"
#include "dialog/UnmountDiskDialog.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "filelib/BootSector.h"
#include "grafix/Grafix.h"
#include "remote/LED.h"
#include "rtx/RTXTask.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/OpticalDiscState.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

namespace mountimage {
namespace {

using morva::test::ShownLine;

constexpr unsigned kEnter = panelkey::kEnter, kCancel = panelkey::kCancel, kPrev = panelkey::kMenuPrev,
                   kRight = panelkey::kRight, kLeft = panelkey::kLeft, kDown = panelkey::kDown;
// The letter keys (A is 119).
constexpr unsigned kM = 119 + 12, kI = 119 + 8, kX = 119 + 23, kE = 119 + 4, kS = 119 + 18;
const Page kYesToInit{"INIT DISK S?", "    NO    YES", {kRight, kEnter}};
const Page kKind{"INIT VOLUME FOR:", "AUDIO:MORVA_BWAV", {kEnter}};
const Page kFat32{"INIT VOLUME FOR:", "AUDIO:MORVA_BWAV", {kDown}};
const Page kFat32Chosen{"INIT VOLUME FOR:", "TRANSFER:FAT32", {kEnter}};
const Page kCancelled{"INIT CANCELLED", "PRESS ANY BUTTON", {kEnter}};

// Every way out before the work leaves the spare disk as it was: the
// transport rolling (before any disk is looked at), NO to the question,
// MENU/PREV and CANCEL at the kind, CANCEL at the name (which the engine
// would otherwise have used), CANCEL at "INIT FOR WAVES?".
TEST_F(DiskPages, EveryWayOutBeforeTheWorkLeavesTheDiskAsItWas)
{
    const std::string head = Head(spareImage);
    spare->ClearCommands();

    // The chooser stops the transport as it opens: rolling again before
    // ENTER.
    Page rolling{"INIT DISK:", "", {kEnter}, "S"};
    rolling.before = [&] { controller->State(Controller::Playing, 0); };
    Walk(new InitDiskDialog(0), {rolling, {"CAN'T INIT IN", "PLAY OR RECORD", {kEnter}}});
    controller->State(Controller::Stopped, 0);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();

    const struct {
        const char *name;
        std::vector<Page> pages;
    } rows[] = {
        {"NO to the question", {{"INIT DISK S?", "    NO    YES", {kEnter}}}},
        {"MENU/PREV at the kind, then CANCEL in the chooser",
         {kYesToInit, {"INIT VOLUME FOR:", "AUDIO:MORVA_BWAV", {kPrev}}, {"INIT DISK:", "", {kCancel}}}},
        {"CANCEL at the kind", {kYesToInit, {"INIT VOLUME FOR:", "AUDIO:MORVA_BWAV", {kCancel}}}},
        {"CANCEL at the name", {kYesToInit, kFat32, kFat32Chosen, {"VOLUME NAME:", "FAT32", {kCancel}}, kCancelled}},
        {"MENU/PREV at the name", {kYesToInit, kFat32, kFat32Chosen, {"VOLUME NAME:", "FAT32", {kPrev}}, kCancelled}},
        {"CANCEL at the waves", {kYesToInit, kKind, {"INIT FOR WAVES?", "    NO    YES", {kCancel}}, kCancelled}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const size_t from = log.Text().size();
        InitSpare(r.pages);
        EXPECT_EQ(manager->CurDialog(), asker) << Top();
        EXPECT_EQ(SpareWrites(), 0);
        const bool reported = r.pages.back().line0 == "INIT CANCELLED";
        EXPECT_EQ(log.Text().find("INIT S: CANCELLED", from) != std::string::npos, reported) << log.Text();
    }
    EXPECT_TRUE(Head(spareImage) == head) << "the spare disk was written";
}

// TRANSFER:FAT32 named MIXES: a FAT32 volume fsck.fat passes, labelled
// MIXES, in 32 KiB clusters; the recorder's disks are not touched.
TEST_F(DiskPages, Fat32VolumeNamedMixesPassesThePeers)
{
    // Capital letters: the SHIFT light on.
    theDisplay->Led()->ButtonLight(panelkey::kShift, 1);
    ASSERT_EQ(RemoteMount().mount, 0) << log.Text();
    ASSERT_TRUE(engine->MountedFlag());
    InitSpare({kYesToInit,
               kFat32,
               kFat32Chosen,
               {"VOLUME NAME:", "FAT32", {kM, kI, kX, kE, kS, kEnter}},
               {"INIT COMPLETE", "PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(log.Count("INIT S: COMPLETE"), 1) << log.Text();
    EXPECT_TRUE(engine->MountedFlag()) << "a disk the engine has not mounted leaves its disks mounted";
    EXPECT_EQ(log.Text().find("UNMOUNT"), std::string::npos) << log.Text();
    nativeengine::Fsck(spareImage);
    const std::string info = SpareInfo();
    EXPECT_NE(info.find("MIXES"), std::string::npos) << info;
    EXPECT_NE(info.find("cluster size: 64 sectors"), std::string::npos) << info;
}

// AUDIO:MORVA_BWAV with waves: the native volume code mounts the new volume
// in 32 KiB clusters, three to a metacluster, labelled "MORVA_BWAV".
TEST_F(DiskPages, AudioVolumeMountsAgainWithItsGeometry)
{
    InitSpare({kYesToInit,
               kKind,
               {"INIT FOR WAVES?", "    NO    YES", {kEnter}},
               {"INIT COMPLETE", "PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(log.Count("INIT S: COMPLETE"), 1) << log.Text();
    FileVolume *v = fs->Volume(kSpare);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->Mount(0), 0) << log.Text();
    // The volume allocates whole metaclusters: three clusters of 32 KiB.
    ASSERT_NE(v->BootSector(), nullptr);
    EXPECT_EQ(v->BootSector()->MetaClusters(), 3u);
    EXPECT_EQ(v->BytesPerCluster(), 3u * 32768u);
    std::string label = v->BootSector()->VolumeLabel();
    label.erase(label.find_last_not_of(' ') + 1);
    EXPECT_EQ(label, "MORVA_BWAV");
    (void)v->Unmount(0);
}

// The main disk itself: the recorder's disks go down without the notes
// document; initialised for transfer it can't be the main disk again, so
// the remount fails: "  MOUNT ERROR", and the disks are left unmounted.
TEST_F(DiskPages, TheMainDiskInitialisedForTransferIsAMountError)
{
    ASSERT_EQ(RemoteMount().mount, 0) << log.Text();
    ASSERT_TRUE(engine->MountedFlag());
    const size_t from = log.Text().size();
    Walk(new InitDiskDialog(0), {{"INIT DISK:", "", {kEnter}, "M"},
                                 {"INIT DISK M?", "    NO    YES", {kRight, kEnter}},
                                 kFat32,
                                 kFat32Chosen,
                                 {"VOLUME NAME:", "FAT32", {kEnter}},
                                 {"INIT COMPLETE", "PRESS ANY BUTTON", {kEnter}},
                                 {"  MOUNT ERROR", "PRESS ANY BUTTON", {kEnter}},
                                 {"DISKS UNMOUNTED", "PRESS ANY BUTTON", {kEnter}}});
    EXPECT_FALSE(engine->MountedFlag());
    const std::string walked = log.Text().substr(from);
    EXPECT_EQ(walked.find("NOTES"), std::string::npos) << walked;
    EXPECT_NE(walked.find("INIT M: COMPLETE"), std::string::npos) << walked;
    nativeengine::Fsck(image);
    int status = 0;
    const std::string info = nativetest::Mtools("minfo", image, "::", &status);
    EXPECT_NE(info.find("FAT32"), std::string::npos) << info;
}

// FORMAT DISK: a disk the engine has mounted is refused; the spare disk,
// which holds a volume, asks "ERASE OLD DATA?"; a job still running refuses
// and queues nothing; QUICK queues one job naming that disk, and the job
// sends FORMAT UNIT to that disk alone. Every end leaves the menu open.
TEST_F(DiskPages, FormatQueuesOneJobForTheDiskNamedAndFormatsThatDisk)
{
    QueueRecorder tasks;
    ASSERT_EQ(RemoteMount().mount, 0) << log.Text();
    Walk(new FormatDeviceDialog(2, 0),
         {{"FORMAT DISK:", "", {kEnter}, "M"}, {" CAN'T FORMAT", " A MOUNTED DISK", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_TRUE(tasks.events.empty());

    ASSERT_EQ(engine->InitDisk({.volume = kSpare, .clusterBytes = 32768, .metaClusters = 1, .kind = 32}), 0);
    // NO to the question: nothing queued.
    Walk(new FormatDeviceDialog(2, 0), {{"FORMAT DISK:", "", {kEnter}, "S"},
                                        {"FORMAT DISK S?", "    NO    YES", {kEnter}},
                                        {"FORMAT CANCELLED", "PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_TRUE(tasks.events.empty());

    // A background job still on the LCD: refused, nothing queued.
    {
        Grafix *grafix = Grafix::Create(0);
        ASSERT_NE(grafix, nullptr);
        grafix->BackgroundTaskLCDOnFlag(1);
        Walk(new FormatDeviceDialog(2, 0), {{"FORMAT DISK:", "", {kEnter}, "S"},
                                            {"FORMAT DISK S?", "    NO    YES", {kRight, kEnter}},
                                            {"FORMAT TYPE:", "  QUICK   FULL", {kEnter}},
                                            {"ERASE OLD DATA?", "    NO    YES", {kRight, kEnter}},
                                            {" TASK RUNNING!", "   TRY LATER", {kEnter}},
                                            {"FORMAT DISK:", "", {kCancel}}});
        grafix->BackgroundTaskLCDOnFlag(0);
        Grafix::Quit();
    }
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_TRUE(tasks.events.empty());

    Walk(new FormatDeviceDialog(2, 0), {{"FORMAT DISK:", "", {kEnter}, "S"},
                                        {"FORMAT DISK S?", "    NO    YES", {kRight, kEnter}},
                                        {"FORMAT TYPE:", "  QUICK   FULL", {kEnter}},
                                        {"ERASE OLD DATA?", "    NO    YES", {kRight, kEnter}},
                                        {"FORMATTING DISK:", "PRESS ANY BUTTON", {kEnter}},
                                        {"FORMAT DISK:", "", {kCancel}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    ASSERT_EQ(tasks.events.size(), 1u);
    EXPECT_EQ(tasks.events[0].first, unsigned(BackgroundTaskManager::kFormat));
    EXPECT_EQ(tasks.events[0].second, 0x10000u | (unsigned(kSpare) << 8) | 0u);

    // The job as the background task runs it; its waits are on the
    // harness's virtual clock, moved on to each wake-up until it ends.
    FileSystem::FormatPollSleep([](int) {});
    spare->ClearCommands();
    const std::shared_ptr<sim::DiskImageDevice> main =
        std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(nativeengine::kDiskPath));
    ASSERT_NE(main, nullptr);
    main->ClearCommands();
    std::atomic<bool> jobDone{false};
    std::thread job([&] {
        tasks.HandleEvent(tasks.events[0].first, tasks.events[0].second);
        jobDone = true;
    });
    EXPECT_TRUE(morva::test::WaitUntil([&] {
        if (jobDone)
            return true;
        if (RTXClock::Sleepers() > 0)
            RTXClock::Advance(std::max(0LL, RTXClock::EarliestWake() - RTXClock::Now()));
        return false;
    }));
    job.join();
    FileSystem::FormatPollSleep(nullptr);
    EXPECT_EQ(Sent(*spare, 0x04), 1) << log.Text();
    EXPECT_EQ(Sent(*main, 0x04), 0);
    EXPECT_NE(log.Text().find("Format Disk Complete"), std::string::npos) << log.Text();
}

// Disks past the FAT32 size limit: exactly 2 TiB, which READ CAPACITY (10)
// can't express, is refused for both kinds.
class HugeSpare : public DiskPages {
protected:
    uint64_t SpareMB() const override { return uint64_t(2) << 20; }  // exactly 2 TiB
};

TEST_F(HugeSpare, TwoTebibytesAreRefusedForBothKinds)
{
    spare->ClearCommands();
    InitSpare({kYesToInit, kFat32, kFat32Chosen, {"CAN'T INIT FAT32", " DISK OVER 2 TB", {kEnter}}, kCancelled});
    EXPECT_EQ(log.Count("Drive too large to format as FAT32: "), 1) << log.Text();
    // The disk's size came from the 16-byte READ CAPACITY.
    EXPECT_GE(Sent(*spare, 0x9E), 1);
    InitSpare({kYesToInit, kKind, {"CAN'T INIT AUDIO", " DISK OVER 1 TB", {kEnter}}, kCancelled});
    EXPECT_EQ(log.Count("Drive too large to format as Audio:MORVA_BWAV: "), 1) << log.Text();
    EXPECT_EQ(SpareWrites(), 0);
}

// Disks at and past the audio size limit, as the device reports its size.
class TebibyteSpare : public DiskPages {
protected:
    uint64_t SpareMB() const override { return uint64_t(1) << 20; }  // exactly 1 TiB
};

TEST_F(TebibyteSpare, OneTebibyteIsAcceptedForAudio)
{
    InitSpare({kYesToInit, kKind, {"INIT FOR WAVES?", "    NO    YES", {kCancel}}, kCancelled});
    EXPECT_EQ(log.Text().find("Drive too large"), std::string::npos) << log.Text();
}

class OverTebibyteSpare : public DiskPages {
protected:
    // The smallest step the unit's disks are sized in above 1 TiB.
    uint64_t SpareMB() const override { return (uint64_t(1) << 20) + 1; }
};

TEST_F(OverTebibyteSpare, AboveOneTebibyteIsRefusedForAudio)
{
    InitSpare({kYesToInit, kKind, {"CAN'T INIT AUDIO", " DISK OVER 1 TB", {kEnter}}, kCancelled});
    EXPECT_EQ(log.Count("Drive too large to format as Audio:MORVA_BWAV: "), 1) << log.Text();
}

class ProtectedSpare : public DiskPages {
protected:
    bool SpareProtected() const override { return true; }
};

TEST_F(ProtectedSpare, AWriteProtectedDiskIsReported)
{
    InitSpare({kYesToInit,
               kKind,
               {"INIT FOR WAVES?", "    NO    YES", {kEnter}},
               {"WRITE PROTECTED", "CAN'T INIT DISK", {kEnter}}});
    EXPECT_EQ(log.Count("WRITE PROTECTED, CAN'T INIT DISK S:"), 1) << log.Text();
    EXPECT_EQ(SpareWrites(), 0);
}

// The spare disk, and an optical drive (2,048-byte sectors) holding a
// DVD-RAM: one never formatted, or one formatted.
class OpticalDiskPages : public DiskPages {
protected:
    static constexpr const char *kDvdPath = "/dev/disk/scsi/0/2/0/raw";
    // Large enough for a FAT32 volume of 32 KiB clusters.
    static constexpr int kDvdMB = 2253;

    void SetUp() override
    {
        // The drive's waits in the file system's start pass at once on this
        // thread.
        RTXClock::DriverThread(RTXTask::ActiveID());
        DiskPages::SetUp();
        if (HasFatalFailure())
            return;
        dvd = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kDvdPath));
        ASSERT_NE(dvd, nullptr);
        ASSERT_NE(fs->DeviceForVolume(FileSystem::kDVDID), nullptr) << "the drive is not the optical volume";
        dvdImage = platform::FolderPath(platform::Folder::Devices) + "/dvd.img";
        // The drive's waits (its readiness after a format) pass as the
        // clock is moved on.
        movingClock = true;
    }
    std::string MoreDisks(int *count) override
    {
        std::string lines = DiskPages::MoreDisks(count);
        std::ofstream(platform::FolderPath(platform::Folder::Devices) + "/dvd.img").put('\0');
        ++*count;
        return lines + "disk2_image = dvd.img\ndisk2_size_mb = " + std::to_string(kDvdMB) +
               "\ndisk2_bus = 0\ndisk2_target = 2\ndisk2_type = 5\ndisk2_removable = 1\n"
               "disk2_sector_size = 2048\ndisk2_disc = " +
               Disc() + "\n";
    }
    virtual std::string Disc() const { return "dvd-ram:unformatted"; }

    // The word the drive's disc-state file holds.
    std::string DiscWord() const
    {
        sim::DiscState state;
        std::string error;
        EXPECT_TRUE(sim::ReadDiscStateFile(sim::DiscStatePath(dvdImage), &state, &error)) << error;
        return state.word;
    }
    // The chooser's page with the optical drive brought up, then ENTER.
    Page OpticalRow(const std::string &title) const
    {
        Page p{title, "", {kEnter}};
        p.before = [this] { const_cast<OpticalDiskPages *>(this)->ChooseVolume(FileSystem::kDVDID); };
        return p;
    }

    std::shared_ptr<sim::DiskImageDevice> dvd;
    std::string dvdImage;
};

// INIT DISK on a DVD-RAM never formatted: the question names the medium,
// the format question follows the kind and the name, and YES formats the
// disc (FORMAT UNIT) and lays an audio volume on it; the host volumes are mounted again afterwards.
TEST_F(OpticalDiskPages, AnUnformattedDvdRamIsFormattedThenInitialised)
{
    ASSERT_TRUE(fs->RequiresFormatting(FileSystem::kDVDID));
    dvd->ClearCommands();
    Walk(new InitDiskDialog(0), {OpticalRow("INIT DISK:"),
                                 {"INIT DVD-RAM?", "    NO    YES", {kRight, kEnter}},
                                 kKind,
                                 {"INIT FOR WAVES?", "    NO    YES", {kEnter}},
                                 {"DISK UNFORMATTED", "FORMAT?  NO YES", {kEnter}},
                                 {"INIT COMPLETE", "PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_NE(log.Text().find("Unmounting optical disk"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Remount host disk"), std::string::npos) << log.Text();

    // One FORMAT UNIT; the disc, which had no blocks before it, holds the
    // new volume after (the drive writes its image directly, so fsck.fat
    // judges the order).
    EXPECT_EQ(Sent(*dvd, 0x04), 1);
    EXPECT_EQ(DiscWord(), "dvd-ram");
    EXPECT_FALSE(fs->RequiresFormatting(FileSystem::kDVDID));
    // The new volume's boot sector, in the disc's 2,048-byte sectors, is
    // where the partition table's first entry says.
    std::ifstream in(dvdImage, std::ios::binary);
    unsigned char entry[4] = {};
    in.seekg(454);
    in.read(reinterpret_cast<char *>(entry), sizeof entry);
    const uint64_t start =
        uint64_t(entry[0]) | uint64_t(entry[1]) << 8 | uint64_t(entry[2]) << 16 | uint64_t(entry[3]) << 24;
    ASSERT_GT(start, 0u);
    std::string boot(512, '\0');
    in.seekg(std::streamoff(start * 2048));
    in.read(boot.data(), std::streamsize(boot.size()));
    EXPECT_EQ(boot.substr(510), std::string("\x55\xAA", 2));
    EXPECT_NE(boot.find("MORVA_BWAV"), std::string::npos);
}

// NO to "INIT DVD-RAM?" and NO to the format question: the disc is neither
// formatted nor written.
TEST_F(OpticalDiskPages, NoToEitherQuestionLeavesTheDiscUnformatted)
{
    dvd->ClearCommands();
    Walk(new InitDiskDialog(0), {OpticalRow("INIT DISK:"), {"INIT DVD-RAM?", "    NO    YES", {kEnter}}});
    Walk(new InitDiskDialog(0), {OpticalRow("INIT DISK:"),
                                 {"INIT DVD-RAM?", "    NO    YES", {kRight, kEnter}},
                                 kFat32,
                                 kFat32Chosen,
                                 {"VOLUME NAME:", "FAT32", {kEnter}},
                                 {"DISK UNFORMATTED", "FORMAT?  NO YES", {kLeft, kEnter}},
                                 kCancelled});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_EQ(Sent(*dvd, 0x04), 0);
    EXPECT_EQ(Sent(*dvd, 0x2A), 0);
    EXPECT_EQ(DiscWord(), "dvd-ram:unformatted");
}

class FormattedDvdRam : public OpticalDiskPages {
protected:
    std::string Disc() const override { return "dvd-ram"; }
};

// FORMAT DISK on a formatted DVD-RAM: NO to "FORMAT DVD-RAM?" is "FORMAT
// CANCELLED" with nothing queued; QUICK queues one job naming the drive,
// and the job, run on a moving clock, sends FORMAT UNIT to the drive alone.
// Each end leaves the menu open.
TEST_F(FormattedDvdRam, FormatDiskOnTheOpticalDrive)
{
    QueueRecorder tasks;
    dvd->ClearCommands();

    Walk(new FormatDeviceDialog(2, 0), {OpticalRow("FORMAT DISK:"),
                                        {"FORMAT DVD-RAM?", "    NO    YES", {kEnter}},
                                        {"FORMAT CANCELLED", "PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_TRUE(tasks.events.empty());
    EXPECT_EQ(Sent(*dvd, 0x04), 0);

    Walk(new FormatDeviceDialog(2, 0), {OpticalRow("FORMAT DISK:"),
                                        {"FORMAT DVD-RAM?", "    NO    YES", {kRight, kEnter}},
                                        {"FORMAT TYPE:", "  QUICK   FULL", {kEnter}},
                                        {"FORMATTING DISK:", "PRESS ANY BUTTON", {kEnter}},
                                        {"FORMAT DISK:", "", {kCancel}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    ASSERT_EQ(tasks.events.size(), 1u);
    EXPECT_EQ(tasks.events[0].second, FormatTypeDialog::JobParameter(FileSystem::kDVDID, 0));

    // The job as the background task runs it, on a moving clock.
    FileSystem::FormatPollSleep([](int) {});
    spare->ClearCommands();
    std::atomic<bool> jobDone{false};
    std::thread job([&] {
        tasks.HandleEvent(tasks.events[0].first, tasks.events[0].second);
        jobDone = true;
    });
    EXPECT_TRUE(morva::test::WaitUntil([&] {
        MoveClock();
        return jobDone.load();
    }));
    job.join();
    FileSystem::FormatPollSleep(nullptr);
    EXPECT_EQ(Sent(*dvd, 0x04), 1) << log.Text();
    EXPECT_EQ(Sent(*spare, 0x04), 0);
    EXPECT_NE(log.Text().find("Format Disk Complete"), std::string::npos) << log.Text();
}

// INIT DISK lays a FAT32 volume on a DVD-RAM in the disc's 2,048-byte
// sectors: fsck.fat and mtools read it (its FSInfo record in sector 1, where
// the boot sector points), and the recorder mounts it again. FORMAT DISK on
// the disc therefore asks "ERASE OLD DATA?": NO mounts the host's disks
// again ("Remount host disk B") and ends with "FORMAT CANCELLED", nothing
// queued and nothing sent to the drive.
TEST_F(FormattedDvdRam, AFat32VolumeOnTheDiscPassesThePeersAndNoToEraseOldDataCancels)
{
    QueueRecorder tasks;
    Walk(new InitDiskDialog(0), {OpticalRow("INIT DISK:"),
                                 {"INIT DVD-RAM?", "    NO    YES", {kRight, kEnter}},
                                 kFat32,
                                 kFat32Chosen,
                                 {"VOLUME NAME:", "FAT32", {kEnter}},
                                 {"INIT COMPLETE", "PRESS ANY BUTTON", {kEnter}}});
    ASSERT_EQ(manager->CurDialog(), asker) << Top();
    int status = 0;
    const std::string fsck = nativetest::Run("fsck.fat -n " + dvdImage, &status);
    EXPECT_EQ(status, 0) << fsck;
    EXPECT_EQ(fsck.find("FSINFO"), std::string::npos) << fsck;
    const std::string info = nativetest::Run("MTOOLS_SKIP_CHECK=1 minfo -i " + dvdImage + " ::", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("sector size: 2048 bytes"), std::string::npos) << info;
    EXPECT_NE(info.find("FAT32"), std::string::npos) << info;
    nativetest::Run("printf 'sine wave' > " + dvdImage + ".in");
    EXPECT_EQ(nativetest::Run("MTOOLS_SKIP_CHECK=1 mcopy -i " + dvdImage + " " + dvdImage + ".in ::NOTE.TXT", &status),
              "");
    EXPECT_EQ(nativetest::Run("MTOOLS_SKIP_CHECK=1 mtype -i " + dvdImage + " ::NOTE.TXT"), "sine wave");
    const std::string again = nativetest::Run("fsck.fat -n " + dvdImage, &status);
    EXPECT_EQ(status, 0) << again;

    dvd->ClearCommands();
    const size_t from = log.Text().size();
    FileVolume *disc = fs->Volume(FileSystem::kDVDID);
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->FileSysType(), kFat32Volume);
    ASSERT_EQ(disc->Mount(0), 0) << log.Text();
    (void)disc->Unmount(0);
    Walk(new FormatDeviceDialog(2, 0), {OpticalRow("FORMAT DISK:"),
                                        {"FORMAT DVD-RAM?", "    NO    YES", {kRight, kEnter}},
                                        {"FORMAT TYPE:", "  QUICK   FULL", {kEnter}},
                                        {"ERASE OLD DATA?", "    NO    YES", {kEnter}},
                                        {"FORMAT CANCELLED", "PRESS ANY BUTTON", {kEnter}},
                                        {"FORMAT DISK:", "", {kCancel}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    const std::string walked = log.Text().substr(from);
    EXPECT_NE(walked.find(std::string("Remount host disk ") + FileSystem::VolumeToLetter(FileSystem::kDVDID)),
              std::string::npos)
        << walked;
    EXPECT_TRUE(tasks.events.empty());
    EXPECT_EQ(Sent(*dvd, 0x04), 0);
    EXPECT_EQ(Sent(*dvd, 0x2A), 0);
}

// EJECT CD/DVD: NO leaves the tray closed, YES opens it; UNMOUNT DISK of
// the optical drive lets go of its volume and opens the tray too (the
// drive writes its disc-state file as it opens).
TEST_F(FormattedDvdRam, EjectAndTheOpticalUnmountOpenTheTray)
{
    const auto tray = [this] {
        sim::DiscState state;
        std::string error;
        EXPECT_TRUE(sim::ReadDiscStateFile(sim::DiscStatePath(dvdImage), &state, &error)) << error;
        return state.tray;
    };
    Walk(new EjectOpticalDiskDialog(0), {{"EJECT CD/DVD?", "    NO    YES", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_EQ(tray(), sim::DiscState::Loaded);
    Walk(new EjectOpticalDiskDialog(0), {{"EJECT CD/DVD?", "    NO    YES", {kRight, kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_EQ(tray(), sim::DiscState::Open);

    // The disc back in.
    ASSERT_TRUE(sim::WriteDiscStateFile(sim::DiscStatePath(dvdImage), "dvd-ram"));
    (void)fs->GetMediaStatus(FileSystem::kDVDID, 1);
    ASSERT_EQ(tray(), sim::DiscState::Loaded);
    Walk(new UnmountDiskDialog(0), {OpticalRow("UNMOUNT DISK:"), {" DISK UNMOUNTED", "PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_EQ(tray(), sim::DiscState::Open);
}

}  // namespace
}  // namespace mountimage
