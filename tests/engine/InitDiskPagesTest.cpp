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

#include "MountImageFixture.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/FormatDeviceDialog.h"
#include "dialog/InitDiskDialog.h"
#include "dialog/UnmountDiskDialog.h"
#include "engine/RI8.h"
#include "filelib/BootSector.h"
#include "grafix/Grafix.h"
#include "remote/LED.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "volume/FileVolume.h"

namespace mountimage {
namespace {

using morva::test::ShownLine;

constexpr int kSpare = 4;
constexpr const char *kSparePath = "/dev/disk/scsi/0/1/0/raw";

// One page of a walk: its first line (and its second, unless empty) and
// the keys that answer it.
struct Page {
    Page(std::string line0, std::string line1, std::vector<unsigned> keys, std::string choose = {})
        : line0(std::move(line0)), line1(std::move(line1)), keys(std::move(keys)), choose(std::move(choose))
    {}
    std::string line0, line1;
    std::vector<unsigned> keys;
    // On a chooser: the drive label brought up with DOWN first.
    std::string choose;
    // Run once the page shows, before its keys.
    std::function<void()> before;
};

// The background manager's queue, recorded instead of run.
class QueueRecorder : public BackgroundTaskManager {
public:
    int QueueEvent(const MorvaEvent &event, int) override
    {
        events.emplace_back(event.Type(), event.Param2());
        return 0;
    }
    std::vector<std::pair<unsigned, unsigned>> events;
};

class DiskPages : public MountImageTest {
protected:
    void SetUp() override
    {
        MountImageTest::SetUp();
        if (HasFatalFailure())
            return;
        // The spare disk in its bay, as the unit's start-up attaches it.
        const int device = nativeengine::DeviceOf(fs, kSparePath);
        ASSERT_GE(device, 0);
        fs->Volume(kSpare)->DeviceID(device, fs->Device(unsigned(device)));
        FileVolume *v = fs->ResetVolume(kSpare, device, -1, 0);
        ASSERT_NE(v, nullptr);
        v->DriveLabel("S");
        if (FileVolume *main = fs->Volume(kBay))
            main->DriveLabel("M");
        spareImage = platform::FolderPath(platform::Folder::Devices) + "/b.img";
        spare = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kSparePath));
        ASSERT_NE(spare, nullptr);
    }

    std::string MoreDisks(int *count) override
    {
        *count = 1;
        nativetest::MakeSparse(platform::FolderPath(platform::Folder::Devices) + "/b.img", SpareMB() << 20);
        return "disk1_image = b.img\ndisk1_size_mb = " + std::to_string(SpareMB()) +
               "\ndisk1_bus = 0\ndisk1_target = 1\n" + (SpareProtected() ? "disk1_write_protected = 1\n" : "");
    }
    virtual uint64_t SpareMB() const { return kDiskMB; }
    virtual bool SpareProtected() const { return false; }

    // Opens `dialog` and runs it as the dialog manager's task would, until
    // it closes; each page of the walk is waited for and answered in turn.
    void Walk(Dialog *dialog, const std::vector<Page> &pages)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            manager->PushDialog(dialog);
            manager->ProcessDialog();
            done = true;
        });
        for (const Page &p : pages) {
            const bool came = morva::test::WaitUntil([&] {
                return !done.load() && ShownLine(0) == p.line0 && (p.line1.empty() || ShownLine(1) == p.line1);
            });
            EXPECT_TRUE(came) << "no page " << p.line0 << "/" << p.line1 << "; shown " << ShownLine(0) << "/"
                              << ShownLine(1) << " " << Top();
            if (!came)
                break;
            if (!p.choose.empty())
                ChooseDisk(p.choose);
            if (p.before)
                p.before();
            for (unsigned key : p.keys)
                Tap(key);
        }
        while (!morva::test::WaitUntil([&] { return done.load(); }, std::chrono::seconds(20))) {
            ADD_FAILURE() << "unexpected page " << ShownLine(0) << "/" << ShownLine(1) << " " << Top();
            Tap(panelkey::kEnter);
        }
        t.join();
    }

    // DOWN, then UP, until the chooser shows `label`'s disk.
    void ChooseDisk(const std::string &label)
    {
        // The title shows while the chooser still scans ("    SCANNING    "
        // on line 1): a key pressed then is queued and acts on the list once
        // it is shown, so the walk waits for a row ("M:...") first.
        const bool listed = morva::test::WaitUntil([] {
            const std::string row = ShownLine(1);
            const size_t colon = row.find(':');
            return colon != std::string::npos && colon > 0 && colon <= 5 && row[0] != ' ';
        });
        ASSERT_TRUE(listed) << "no disk row: " << ShownLine(1);
        for (unsigned key : {panelkey::kDown, panelkey::kUp})
            for (int i = 0; i < 6 && ShownLine(1).rfind(label + ":", 0) != 0; ++i) {
                const std::string before = ShownLine(1);
                Tap(key);
                if (!morva::test::WaitUntil([&] { return ShownLine(1) != before; }, std::chrono::seconds(1)))
                    break;
            }
        std::string rows;
        if (auto *chooser = dynamic_cast<StorageDeviceDialog *>(manager->CurDialog()))
            for (int i = 0; i < chooser->DeviceCount(); ++i)
                rows += std::to_string(chooser->LookupDeviceID(i)) + "=" + chooser->LookupDeviceDesc(i) + " ";
        ASSERT_EQ(ShownLine(1).rfind(label + ":", 0), 0u) << ShownLine(1) << " of " << rows;
    }

    // The spare disk's writes so far (WRITE (6), (10), (16)).
    int SpareWrites() const
    {
        int n = 0;
        for (const auto &c : spare->Commands())
            n += c.Opcode() == 0x0A || c.Opcode() == 0x2A || c.Opcode() == 0x8A ? 1 : 0;
        return n;
    }
    static int Sent(const sim::DiskImageDevice &d, uint8_t opcode)
    {
        int n = 0;
        for (const auto &c : d.Commands())
            n += c.Opcode() == opcode ? 1 : 0;
        return n;
    }
    // The first 16 MiB of an image (partition table, boot sectors, tables).
    static std::string Head(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(16u << 20, '\0');
        in.read(bytes.data(), std::streamsize(bytes.size()));
        return bytes;
    }
    std::string SpareInfo()
    {
        int status = 0;
        std::string out = nativetest::Mtools("minfo", spareImage, "::", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    // INIT DISK on the spare disk: the chooser brought to it, ENTER, then
    // `pages` from "INIT DISK S?" on.
    void InitSpare(const std::vector<Page> &pages)
    {
        std::vector<Page> all{{"INIT DISK:", "", {panelkey::kEnter}, "S"}};
        all.insert(all.end(), pages.begin(), pages.end());
        Walk(new InitDiskDialog(0), all);
    }

    std::string spareImage;
    std::shared_ptr<sim::DiskImageDevice> spare;
};

constexpr unsigned kEnter = panelkey::kEnter, kCancel = panelkey::kCancel, kPrev = panelkey::kMenuPrev,
                   kRight = panelkey::kRight, kDown = panelkey::kDown;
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

}  // namespace
}  // namespace mountimage
