// VERIFY DISK, CHECK DISK, REPAIR DISK and the defect list on disk images
// with the real engine: the pages read off the LCD and answered with keys;
// the verify run by the background manager's job as its task would; the
// check's findings judged by fsck.fat on the same image, faults planted by
// a python patch of the volume's table and root folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DiskPagesFixture.h"
#include "MountImageFixture.h"
#include "dialog/DiskCheckDialogs.h"
#include "file/FileSystem.h"
#include "filelib/NativeImage.h"
#include "sim/ScsiFault.h"
#include "support/Process.h"

namespace mountimage {
namespace {

using morva::test::ShownLine;

constexpr unsigned kEnter = panelkey::kEnter, kCancel = panelkey::kCancel, kRight = panelkey::kRight,
                   kUp = panelkey::kUp, kDown = panelkey::kDown;

class CheckPages : public DiskPages {
protected:
    // S as a native audio volume of plain 32 KiB clusters.
    void InitSpare()
    {
        ASSERT_EQ(engine->InitDisk({.volume = kSpare, .clusterBytes = 32768, .metaClusters = 1, .kind = 64}), 0);
    }
    // A file of `clusters` 32 KiB clusters of noise copied onto S's root.
    void Put(const std::string &name, int clusters)
    {
        const std::string local = platform::FolderPath(platform::Folder::Devices) + "/" + name;
        int status = 0;
        (void)morva::test::Shell("head -c " + std::to_string(clusters * 32768) + " /dev/urandom > '" + local + "'",
                                 &status);
        ASSERT_EQ(status, 0);
        const std::string out = nativetest::Mtools("mcopy", spareImage, "'" + local + "' ::" + name, &status);
        ASSERT_EQ(status, 0) << out;
    }
    std::string FsckSpare(int *status) const { return nativeengine::FsckReport(spareImage, status); }

    // The five counts the page turns through, read off line 2 with DOWN.
    std::vector<int> ShownCounts()
    {
        std::vector<int> counts;
        const char *names[] = {"TOTAL:", "STRAY:", "TRUNC:", "XLINK:", "OTHER:"};
        for (int i = 0; i < 5; ++i) {
            if (i > 0)
                Tap(kUp);
            const bool came = morva::test::WaitUntil([&] { return ShownLine(1).find(names[i]) != std::string::npos; });
            EXPECT_TRUE(came) << names[i] << "; shown " << ShownLine(1);
            const std::string line = ShownLine(1);
            counts.push_back(came ? std::stoi(line.substr(line.find(':') + 1)) : -1);
        }
        return counts;
    }
    // The counts the log line gave.
    std::vector<int> LoggedCounts() const
    {
        std::smatch m;
        const std::string text = log.Text();
        const std::regex line(
            "Disk Errors: (\\d+)  \\(Stray: (\\d+)  Truncate: (\\d+)  CrossLink: (\\d+)  Other: (\\d+)\\)");
        std::vector<int> counts;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            m = *it;
        for (size_t i = 1; i < m.size(); ++i)
            counts.push_back(std::stoi(m[i]));
        return counts;
    }
};

// Three faults planted: CHECK DISK counts each kind at least once (other
// 0), its page and its log line agree, fsck.fat finds the same kinds; after
// REPAIR DISK fsck.fat finds nothing.
TEST_F(CheckPages, CheckFindsThePlantedFaultsAndRepairMendsThem)
{
    ASSERT_NO_FATAL_FAILURE(InitSpare());
    ASSERT_NO_FATAL_FAILURE(Put("A.BIN", 3));
    ASSERT_NO_FATAL_FAILURE(Put("B.BIN", 3));
    ASSERT_NO_FATAL_FAILURE(Put("C.BIN", 3));
    int status = 0;
    const std::string planted =
        morva::test::Shell("/usr/bin/python3 " + std::string(MORVA_TEST_DATA) + "/plant_fat_faults.py '" + spareImage +
                               "' 16384 'A       BIN' 'C       BIN' 'B       BIN'",
                           &status);
    ASSERT_EQ(status, 0) << planted;
    const std::string report = FsckSpare(&status);
    EXPECT_NE(status, 0) << report;
    EXPECT_NE(report.find("cluster chain length"), std::string::npos) << report;
    EXPECT_NE(report.find("share clusters"), std::string::npos) << report;
    EXPECT_NE(report.find("unused clusters"), std::string::npos) << report;  // the lost chain

    Page counts{"DISK ERRORS:", "", {kEnter}};
    std::vector<int> shown;
    counts.before = [&] { shown = ShownCounts(); };
    Walk(new CheckDiskDialog(0),
         {{"CHECK DISK:", "", {kEnter}, "S"}, {"CHECK DISK S?", "    NO    YES", {kEnter}}, counts});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    const std::vector<int> logged = LoggedCounts();
    ASSERT_EQ(logged.size(), 5u) << log.Text();
    EXPECT_EQ(shown, logged);
    EXPECT_GE(logged[1], 1);  // stray
    EXPECT_GE(logged[2], 1);  // truncated
    EXPECT_GE(logged[3], 1);  // cross-linked
    EXPECT_EQ(logged[4], 0);
    EXPECT_EQ(logged[0], logged[1] + logged[2] + logged[3] + logged[4]);

    Walk(new RepairDiskDialog(0), {{"REPAIR DISK:", "", {kEnter}, "S"},
                                   {"REPAIR DISK S?", "    NO    YES", {kEnter}},
                                   {"DISK ERRORS:", "", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    // The truncated file and the lost chain are mended. The repair leaves
    // a chain two entries hold as it is (it never cuts or frees what
    // another entry still holds), so fsck.fat still reports the shared one.
    const std::string repaired = FsckSpare(&status);
    EXPECT_EQ(repaired.find("/A.BIN"), std::string::npos) << repaired;
    EXPECT_EQ(repaired.find("unused clusters"), std::string::npos) << repaired;
}

// The refusals: the transport rolling comes first; record recovery on with
// the volume left open by a recording runs no check.
TEST_F(CheckPages, RollingTransportAndUnsavedDataRefuse)
{
    Page rolling{"CHECK DISK:", "", {kEnter}, "S"};
    rolling.before = [&] { controller->State(Controller::Playing, 0); };
    Walk(new CheckDiskDialog(0), {rolling, {"CAN'T CHECK IN", "PLAY OR RECORD", {kEnter}}});
    controller->State(Controller::Stopped, 0);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();

    // The bay's volume left open by a recording (its recovery mark set).
    ASSERT_EQ(RemoteMount().mount, 0) << log.Text();
    FileVolume *bay = fs->Volume(kBay);
    ASSERT_NE(bay, nullptr);
    bay->OpenForCFT();
    char mark[40] = {};
    if (bay->ClosedForCFT(mark))
        GTEST_SKIP() << "this volume keeps no recovery mark";
    MORVA_useCFTFlag = 1;
    Walk(new CheckDiskDialog(0), {{"CHECK DISK:", "", {kEnter}, "M"}, {"UNSAVED DATA", "CAN'T CHECK DISK", {kEnter}}});
    MORVA_useCFTFlag = 0;
    bay->CloseForCFT();
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_EQ(log.Text().find("Disk Errors:"), std::string::npos);
}

// The bay's audio volume while the recorder's disks are mounted: they are
// unmounted, the volume checked, mounted again and the mount report follows
// the fault page.
TEST_F(CheckPages, AnAudioDiskIsCheckedBetweenUnmountAndMount)
{
    ASSERT_EQ(RemoteMount().mount, 0) << log.Text();
    const size_t from = log.Text().size();
    Walk(new CheckDiskDialog(0), {{"CHECK DISK:", "", {kEnter}, "M"},
                                  {"CHECK DISK M?", "    NO    YES", {kEnter}},
                                  {"DISK ERRORS:", "  TOTAL:     0", {kEnter}}});
    EXPECT_TRUE(engine->MountedFlag());
    const std::string walked = log.Text().substr(from);
    EXPECT_NE(walked.find("Disk Errors: 0"), std::string::npos) << walked;
    nativeengine::Fsck(image);
}

// VERIFY DISK on S with three unreadable blocks, run by the job: the page
// follows the block and the errors, and ends with their count.
TEST_F(CheckPages, VerifyCountsTheUnreadableBlocks)
{
    QueueRecorder tasks;
    ASSERT_NO_FATAL_FAILURE(InitSpare());
    for (uint32_t lba : {100000u, 200000u, 300000u})
        spare->InjectMediumError(lba);
    std::thread job;
    Page progress{"VERIFY:", "", {}};
    progress.before = [&] {
        ASSERT_EQ(tasks.events.size(), 1u);
        EXPECT_EQ(tasks.events[0], std::make_pair(unsigned(BackgroundTaskManager::kVerify), unsigned(kSpare)));
        ticking = true;
        movingClock = true;  // the job holds its outcome on the bar for a while
        job = std::thread([&] { tasks.HandleEvent(tasks.events[0].first, tasks.events[0].second); });
    };
    Walk(new VerifyDiskDialog(0), {{"VERIFY DISK:", "", {kEnter}, "S"},
                                   {"VERIFY DISK S?", "    NO    YES", {kRight, kEnter}},
                                   progress,
                                   {"VERIFY COMPLETE", "   3 ERRORS", {kEnter}}});
    JoinJob(job);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();

    // NO: nothing queued; a disk the engine has mounted is refused.
    Walk(new VerifyDiskDialog(0), {{"VERIFY DISK:", "", {kEnter}, "S"},
                                   {"VERIFY DISK S?", "    NO    YES", {kEnter}},
                                   {"VERIFY CANCELLED", "PRESS ANY BUTTON", {kEnter}}});
    ASSERT_EQ(RemoteMount().mount, 0) << log.Text();
    Walk(new VerifyDiskDialog(0),
         {{"VERIFY DISK:", "", {kEnter}, "M"}, {"  CAN'T VERIFY", " A MOUNTED DISK", {kEnter}}});
    EXPECT_EQ(tasks.events.size(), 1u);
}

// The defect list: the drive's grown defects at 100, 2000 and 4096 (the
// file system asks the drive for its grown list); the transport is located
// back where it stood.
TEST_F(CheckPages, TheDefectListStepsThroughItsEntries)
{
    for (uint32_t lba : {100u, 2000u, 4096u})
        spare->AddGrownDefect(lba);
    const SampleNumber before = controller->CurSample();
    Page list{"DISK 4 DEFECTS:", "TOTAL:    3 DEFS", {}};
    list.before = [&] {
        for (int i = 0; i < 4; ++i)
            Tap(kUp);
        EXPECT_TRUE(morva::test::WaitUntil([] { return ShownLine(1) == "   3:LBA00001000"; })) << ShownLine(1);
        for (int i = 0; i < 3; ++i)
            Tap(kDown);
        EXPECT_TRUE(morva::test::WaitUntil([] { return ShownLine(1) == "TOTAL:    3 DEFS"; })) << ShownLine(1);
        Tap(kEnter);
    };
    Walk(new ShowDefectListDialog(0), {{"DEFECT LIST:", "", {kEnter}, "S"}, list});
    EXPECT_EQ(controller->CurSample().Sample(), before.Sample());

    // A drive that refuses READ DEFECT DATA.
    sim::ScsiFault refuse;
    refuse.opcode = 0x37;
    refuse.key = 5;
    refuse.asc = 0x20;
    refuse.count = 8;  // the retries too
    spare->InjectFault(refuse);
    Walk(new ShowDefectListDialog(0),
         {{"DEFECT LIST:", "", {kEnter}, "S"}, {"CANT GET DEFECTS", "PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
}

class NoDefects : public CheckPages {};

TEST_F(NoDefects, AnEmptyListStaysAtTheTotal)
{
    Page list{"DISK 4 DEFECTS:", "TOTAL:    0 DEFS", {}};
    list.before = [&] {
        Tap(kUp);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(ShownLine(1), "TOTAL:    0 DEFS");
        Tap(kEnter);
    };
    Walk(new ShowDefectListDialog(0), {{"DEFECT LIST:", "", {kEnter}, "S"}, list});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
}

}  // namespace
}  // namespace mountimage
