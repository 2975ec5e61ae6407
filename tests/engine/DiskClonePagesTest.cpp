// CLONE DISK and MIRROR DISK on disk images with the real engine: the
// pages read off the LCD and answered with keys; the background manager's
// queue recorded, then its clone job run as its task would; cmp and mdir
// judge what the disks hold afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DiskPagesFixture.h"
#include "MountImageFixture.h"
#include "dialog/DiskCloneDialogs.h"
#include "file/FileSystem.h"
#include "filelib/NativeImage.h"
#include "remote/LCD.h"
#include "scsi/SCSI.h"
#include "settings/EngineGlobals.h"
#include "support/Process.h"

namespace mountimage {
namespace {

using morva::test::ShownLine;

constexpr unsigned kEnter = panelkey::kEnter, kCancel = panelkey::kCancel, kPrev = panelkey::kMenuPrev,
                   kRight = panelkey::kRight;
constexpr int kTarget = 5;
const Page kSure{"ARE YOU SURE?", "    NO    YES", {kRight, kEnter}};

// The spare disk "S" and a second spare "T" (volume 5) of its own size.
class ClonePages : public DiskPages {
protected:
    void SetUp() override
    {
        DiskPages::SetUp();
        if (HasFatalFailure())
            return;
        const int device = nativeengine::DeviceOf(fs, kTargetPath);
        ASSERT_GE(device, 0);
        fs->Volume(kTarget)->DeviceID(device, fs->Device(unsigned(device)));
        FileVolume *v = fs->ResetVolume(kTarget, device, -1, 0);
        ASSERT_NE(v, nullptr);
        v->DriveLabel("T");
        targetImage = platform::FolderPath(platform::Folder::Devices) + "/c.img";
        target = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kTargetPath));
        ASSERT_NE(target, nullptr);
        // Both spares hold native audio volumes, as a clone's source must.
        for (int id : {kSpare, kTarget})
            ASSERT_EQ(engine->InitDisk({.volume = id, .clusterBytes = 32768, .metaClusters = 3, .kind = 64}), 0);
    }
    std::string MoreDisks(int *count) override
    {
        std::string lines = DiskPages::MoreDisks(count);
        ++*count;
        nativetest::MakeSparse(platform::FolderPath(platform::Folder::Devices) + "/c.img", TargetMB() << 20);
        return lines + "disk2_image = c.img\ndisk2_size_mb = " + std::to_string(TargetMB()) +
               "\ndisk2_bus = 0\ndisk2_target = 2\n";
    }
    virtual uint64_t TargetMB() const { return kDiskMB; }

    // Noise written into the middle of the source image, past the volume's
    // tables: the clone must carry it over.
    void NoiseIntoSource()
    {
        std::mt19937 random(227);
        std::string noise(4u << 20, '\0');
        for (char &c : noise)
            c = char(random());
        std::fstream out(spareImage, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(1) << 30);
        out.write(noise.data(), std::streamsize(noise.size()));
    }
    // cmp of the two images over the first `bytes`; its exit status.
    int Cmp(uint64_t bytes) const
    {
        int status = -1;
        (void)morva::test::Shell("cmp -n " + std::to_string(bytes) + " '" + spareImage + "' '" + targetImage + "'",
                                 &status);
        return status;
    }
    // The job the recorder queued, run as the background task would, on a
    // thread of its own.
    std::thread RunJob(QueueRecorder &tasks)
    {
        ticking = true;
        movingClock = true;  // the job holds its outcome on the bar for a while
        const auto job = tasks.events.back();
        return std::thread([&tasks, job] { tasks.HandleEvent(job.first, job.second); });
    }
    // The chooser "CLONE FROM DISK:" on S, then "CLONE TO DISK:" on `to`.
    static std::vector<Page> Choose(const std::string &to)
    {
        return {{"CLONE FROM DISK:", "", {kEnter}, "S"}, {"CLONE TO DISK:", "", {kEnter}, to}};
    }

    static constexpr const char *kTargetPath = "/dev/disk/scsi/0/2/0/raw";
    std::string targetImage;
    std::shared_ptr<sim::DiskImageDevice> target;
};

class SmallerTarget : public ClonePages {
protected:
    uint64_t TargetMB() const override { return kDiskMB - 1; }
};

// The ways out before the job: a source the engine has mounted, MENU/PREV
// in the destination chooser (both choosers close), the source as its own
// destination (the destination chooser again), NO at "ARE YOU SURE?"
// (which starts at NO each time). Nothing is queued.
TEST_F(ClonePages, RefusalsAndWaysOutQueueNothing)
{
    QueueRecorder tasks;
    ASSERT_EQ(RemoteMount().mount, 0) << log.Text();
    Walk(new CopyDiskSourceDialog(0),
         {{"CLONE FROM DISK:", "", {kEnter}, "M"}, {" UNMOUNT AUDIO", " DISK TO CLONE", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();

    Walk(new CopyDiskSourceDialog(0), {{"CLONE FROM DISK:", "", {kEnter}, "S"}, {"CLONE TO DISK:", "", {kPrev}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();

    std::vector<Page> itself = Choose("S");
    itself.push_back({"CAN'T CLONE DISK", "   TO ITSELF", {kEnter}});
    itself.push_back({"CLONE TO DISK:", "", {kCancel}});
    Walk(new CopyDiskSourceDialog(0), itself);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();

    for (int round = 0; round < 2; ++round) {
        std::vector<Page> no = Choose("T");
        no.push_back({"ARE YOU SURE?", "    NO    YES", {kEnter}});
        no.push_back({"CLONE CANCELLED", "PRESS ANY BUTTON", {kEnter}});
        Walk(new CopyDiskSourceDialog(0), no);
        EXPECT_EQ(manager->CurDialog(), asker) << Top();
    }
    EXPECT_TRUE(tasks.events.empty());
}

// A destination 1 MiB smaller: the difference as SizeString gives it, the
// warning, then one clone job naming both disks; the job copies the source
// onto the destination as far as the destination reaches, and the page
// follows it to "CLONE COMPLETE".
TEST_F(SmallerTarget, ASmallerDestinationIsWarnedThenClonedAsFarAsItReaches)
{
    QueueRecorder tasks;
    NoiseIntoSource();
    std::thread job;
    std::vector<Page> pages = Choose("T");
    pages.push_back(kSure);
    pages.push_back({"NOT ENOUGH SPACE", "1.0MB XTRA REQ'D", {kEnter}});
    pages.push_back({" MAY LOSE AUDIO", "", {kRight, kEnter}});
    Page progress{"CLONE", "IN PROGRESS...", {}};
    progress.before = [&] {
        ASSERT_EQ(tasks.events.size(), 1u);
        EXPECT_EQ(tasks.events[0].first, unsigned(BackgroundTaskManager::kClone));
        EXPECT_EQ(tasks.events[0].second, 0x10000u | (unsigned(kTarget) << 8) | unsigned(kSpare));
        job = RunJob(tasks);
    };
    pages.push_back(progress);
    pages.push_back({"CLONE COMPLETE", "PRESS ANY BUTTON", {kEnter}});
    Walk(new CopyDiskSourceDialog(0), pages);
    JoinJob(job);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_EQ(tasks.events.size(), 1u);
    EXPECT_NE(log.Text().find("Clone Disk: 4: ("), std::string::npos) << log.Text();
    EXPECT_EQ(Cmp((kDiskMB - 1) << 20), 0);
}

// The progress page over the manager's status and disk reporter, set by
// hand: the mapping phase, the percentage and time left, the estimate too
// far off to show, a tick that changes nothing writes nothing; CANCEL asks
// at YES and the page waits for the job's report; the job's ends.
TEST_F(ClonePages, ProgressFollowsTheJobUntilItReportsItsEnd)
{
    QueueRecorder tasks;
    BgDiskReporter *reporter = tasks.DiskReporter();
    reporter->Reset();
    reporter->TotalBlocks(100);
    const auto show = [&](long block, long long microsecondsLeft) {
        reporter->CurrentBlock((unsigned long)block);
        (void)reporter->ShowProgress(microsecondsLeft);
    };
    // Each look queues a tick, so the page follows the values at once.
    const auto tick = [&] { manager->QueueEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0), 0); };
    const auto waitFor = [&](const std::string &line0, const std::string &line1) {
        const bool came = morva::test::WaitUntil([&] {
            tick();
            return ShownLine(0) == line0 && ShownLine(1) == line1;
        });
        EXPECT_TRUE(came) << "no page " << line0 << "/" << line1 << "; shown " << ShownLine(0) << "/" << ShownLine(1);
        return came;
    };

    std::atomic<bool> done{false};
    tasks.Status(BackgroundTaskManager::kWatched);
    show(-7, 0);
    std::thread t([&] {
        manager->PushDialog(new CopyProgressDialog("S->T", 0));
        manager->ProcessDialog();
        done = true;
    });
    waitFor("CLONE S->T", "MAPPING WAVES...");
    show(42, 185'000'000);
    waitFor("CLONE S->T  42%", "TIME LEFT   3:05");
    // Ticks with the same values write nothing.
    const unsigned long changes = LCD::Changes();
    for (int i = 0; i < 5; ++i)
        tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(LCD::Changes(), changes);
    show(42, 999LL * 60 * 1'000'000);
    waitFor("CLONE S->T  42%", "TIME LEFT  --:--");

    // CANCEL: asked at YES; the page stays until the job says cancelled.
    Tap(kCancel);
    ASSERT_TRUE(waitFor("CANCEL CLONE?", "    NO    YES"));
    Tap(kEnter);
    EXPECT_TRUE(morva::test::WaitUntil([&] { return tasks.Status() == BackgroundTaskManager::kCancelRequested; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(reporter->IsCancelling());
    tasks.Status(BackgroundTaskManager::kCancelled);
    waitFor("CLONE CANCELLED", "PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_TRUE(morva::test::WaitUntil([&] { return done.load(); }));
    t.join();

    // The failures: a full destination and any other error.
    for (const auto &[error, line0] :
         {std::pair{int(err::DiskFull), "DISK TOO SMALL"}, {int(err::Failed), "CLONE FAILED"}}) {
        SCOPED_TRACE(line0);
        done = false;
        tasks.Status(BackgroundTaskManager::kWatched);
        std::thread u([&] {
            manager->PushDialog(new CopyProgressDialog("S->T", 0));
            manager->ProcessDialog();
            done = true;
        });
        waitFor("CLONE S->T  42%", "TIME LEFT  --:--");
        tasks.Error(error);
        tasks.Status(BackgroundTaskManager::kFailed);
        waitFor(line0, "PRESS ANY BUTTON");
        Tap(kEnter);
        EXPECT_TRUE(morva::test::WaitUntil([&] { return done.load(); }));
        u.join();
    }
}

// An unreadable block on the source. The exact copy reads the images
// directly, so the job ends in a read error: "CLONE FAILED". A job that
// ends in the check condition shows the last sense data the SCSI layer
// kept, here set as a medium error of target 1 leaves it (key 3, code 11h,
// qualifier 00h).
TEST_F(ClonePages, AMediumErrorEndsTheCloneWithItsReport)
{
    QueueRecorder tasks;
    spare->InjectMediumError(4096, false);
    std::thread job;
    std::vector<Page> pages = Choose("T");
    pages.push_back(kSure);
    Page progress{"CLONE", "IN PROGRESS...", {}};
    progress.before = [&] { job = RunJob(tasks); };
    pages.push_back(progress);
    pages.push_back({"CLONE FAILED", "PRESS ANY BUTTON", {kEnter}});
    Walk(new CopyDiskSourceDialog(0), pages);
    JoinJob(job);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_NE(tasks.Error(), 0);

    SCSI::LastSenseID(1);
    SCSI::LastSenseKey(3);
    SCSI::LastSenseCode(0x11);
    SCSI::LastSenseQualifier(0);
    tasks.Error(err::SCSICheckCondition);
    tasks.Status(BackgroundTaskManager::kFailed);
    ticking = true;
    Walk(new CopyProgressDialog("S->T", 0),
         {{"SCSI ERR DETECTD", "PRESS ANY BUTTON", {kEnter}}, {"SCSI ERROR ID=01", "K=3H C=11H Q=00H", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
}

// MIRROR DISK: the main disk can't be its own mirror; MENU/PREV in the
// mirror chooser closes both choosers.
TEST_F(ClonePages, MirrorChoosersRefuseWhatCantBeAPair)
{
    ASSERT_EQ(RemoteMount().mount, 0) << log.Text();
    Walk(new DiskMirrorMasterDialog(0), {{"MOUNT MAIN DISK:", "", {kEnter}, "M"},
                                         {"MIRROR TO DISK:", "", {kEnter}, "M"},
                                         {"  CAN'T MIRROR", " DISK TO ITSELF", {kEnter}},
                                         {"MIRROR TO DISK:", "", {kPrev}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
}

// YES (exact copies) and YES: neither disk is initialised; the pair is in
// the preferences with bit 7; mirroring is on, edits are off; the next
// mount asks "MIRROR DISK?".
TEST_F(ClonePages, ExactCopiesAreKeptAndThePairStored)
{
    // The main disk's audio folder lists as before afterwards.
    int status = 0;
    const std::string before = nativetest::Mtools("mdir", image, "-b ::AUDIO", &status);
    Walk(new DiskMirrorMasterDialog(0), {{"MOUNT MAIN DISK:", "", {kEnter}, "M"},
                                         {"MIRROR TO DISK:", "", {kEnter}, "T"},
                                         {"ARE DISKS EXACT", "", {kRight, kEnter}},
                                         {"ARE YOU SURE?", "    NO    YES", {kRight, kEnter}}});
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    ::Prefs *prefs = controller->Prefs();
    EXPECT_EQ(prefs->SingleDiskConfigID(), kBay);
    EXPECT_EQ(prefs->DualDiskMirrorID(), kTarget | 0x80);
    EXPECT_STREQ(prefs->SingleDiskConfigName(), "");
    EXPECT_STREQ(prefs->DualDiskMirrorName(), "");
    EXPECT_EQ(FileSystem::MirrorActive(), 1);
    EXPECT_EQ(MORVA_allowEditsFlag.load(), 0);
    EXPECT_TRUE(engine->MountedFlag());
    EXPECT_EQ(nativetest::Mtools("mdir", image, "-b ::AUDIO", &status), before);
    EXPECT_EQ(log.Text().find("INITIALIZ"), std::string::npos);
    MORVA_allowEditsFlag = 1;
    FileSystem::MirrorActive(0);
}

}  // namespace
}  // namespace mountimage
