// The disk pages on disk images with the real engine: the bay's native
// volume and a spare disk (volume 4, drive label "S") in the unit, the
// dialog manager run on a thread of its own as its task would, each page
// read off the LCD and answered with keys as a user would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MountImageFixture.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/InitDiskDialog.h"
#include "dialog/StorageDeviceDialog.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "rtx/RTXTask.h"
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
                MoveClock();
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
        // A page the walk did not expect is answered in turn with ENTER,
        // CANCEL and MENU/PREV until the chain closes, so a failed walk
        // ends instead of waiting on a chooser ENTER alone cannot leave.
        const unsigned ways[] = {panelkey::kEnter, panelkey::kCancel, panelkey::kMenuPrev};
        for (int round = 0; !morva::test::WaitUntil(
                 [&] {
                     MoveClock();
                     return done.load();
                 },
                 std::chrono::seconds(20));
             ++round) {
            ADD_FAILURE() << "unexpected page " << ShownLine(0) << "/" << ShownLine(1) << " " << Top();
            Tap(ways[round % 3]);
        }
        t.join();
    }

    // With a moving clock: a sleeper on the harness's virtual clock (the
    // drive's waits during and after a format) is woken by moving the
    // clock on to its end.
    void MoveClock() const
    {
        // The pages that follow a background job look at it on their tick.
        if (ticking)
            manager->QueueEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0), 0);
        if (movingClock && RTXClock::Sleepers() > 0)
            RTXClock::Advance(std::max(0LL, RTXClock::EarliestWake() - RTXClock::Now()));
    }

    // The chooser's disk rows shown: while it still scans its title shows
    // over "    SCANNING    ", and a key pressed then is queued and acts
    // on the list once shown, so a walk waits for a row ("M:...") first.
    bool Listed() const
    {
        return morva::test::WaitUntil([this] {
            MoveClock();
            const std::string row = ShownLine(1);
            const size_t colon = row.find(':');
            return colon != std::string::npos && colon > 0 && colon <= 5 && row[0] != ' ';
        });
    }

    // UP or DOWN until the chooser highlights volume `id` (UP takes the
    // next row, DOWN the one before), each press waited for on the LCD.
    void ChooseVolume(int id)
    {
        ASSERT_TRUE(Listed()) << "no disk row: " << ShownLine(1);
        auto *chooser = dynamic_cast<StorageDeviceDialog *>(manager->CurDialog());
        ASSERT_NE(chooser, nullptr) << Top();
        auto *field = dynamic_cast<ValueField *>(chooser->Field(1));
        ASSERT_NE(field, nullptr);
        int row = -1;
        for (int i = 0; i < chooser->DeviceCount(); ++i)
            row = chooser->LookupDeviceID(i) == id ? i : row;
        ASSERT_GE(row, 0) << id << " is not listed";
        for (int i = 0; i < 12 && field->Value() != row; ++i) {
            const std::string before = ShownLine(1);
            Tap(field->Value() < row ? panelkey::kUp : panelkey::kDown);
            (void)morva::test::WaitUntil(
                [&] {
                    MoveClock();
                    return ShownLine(1) != before;
                },
                std::chrono::seconds(2));
        }
        ASSERT_EQ(field->Value(), row) << ShownLine(1);
    }

    // Waits for a job's thread to end, moving the virtual clock on to each
    // of its waits (the bar's hold after the job's end).
    void JoinJob(std::thread &job)
    {
        if (!job.joinable())
            return;
        std::atomic<bool> ended{false};
        std::thread watcher([&] {
            job.join();
            ended = true;
        });
        EXPECT_TRUE(morva::test::WaitUntil([&] {
            if (RTXClock::Sleepers() > 0)
                RTXClock::Advance(std::max(0LL, RTXClock::EarliestWake() - RTXClock::Now()));
            return ended.load();
        }));
        watcher.join();
    }

    // DOWN, then UP, until the chooser shows `label`'s disk.
    void ChooseDisk(const std::string &label)
    {
        ASSERT_TRUE(Listed()) << "no disk row: " << ShownLine(1);
        for (unsigned key : {panelkey::kDown, panelkey::kUp})
            for (int i = 0; i < 6 && ShownLine(1).rfind(label + ":", 0) != 0; ++i) {
                const std::string before = ShownLine(1);
                Tap(key);
                // A loaded host may take a while to redraw, and a row is
                // written in pieces: it counts once its label ("S:") stands.
                // A row that stays is the end of the list.
                if (!morva::test::WaitUntil(
                        [&] {
                            const std::string row = ShownLine(1);
                            return row != before && row.find(':') != std::string::npos;
                        },
                        std::chrono::seconds(5)))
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
    bool movingClock = false;
    // Ticks queued to the dialog manager while a walk waits.
    bool ticking = false;
};

}  // namespace
}  // namespace mountimage
