// The project, disk, monitor and clock panels: the project's title and
// START row, the disk rows' blinking, the processor load over given samples
// and the memory bar against fixed settings and `free`, and the clock's
// texts against `date` under a frozen wall clock (faketime).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/TransportFixture.h"
#include "platform/view/Bitmap.h"
#include "rtx/RTXDriver.h"
#include "views/InfoPanels.h"
#include "views/NamedColors.h"

namespace views {
namespace {

std::string Rgb(rgb_color c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// A panel laid out in an off-screen bitmap with a grey background.
struct Canvas {
    Canvas(int w, int h) : bitmap(w, h) { bitmap.Lock(); }
    ~Canvas() { bitmap.Unlock(); }
    template <class V>
    V *Place(V *view, Rect frame)
    {
        bitmap.AddChild(view);
        view->SetFrame(frame);
        view->Invalidate();
        return view;
    }
    platform::view::Bitmap bitmap;
};

std::string Output(const std::string &command)
{
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// ---- the project ----

TEST(ProjectPanel, TitleNameAndTheStartRowBySize)
{
    Canvas canvas(400, 120);
    auto *info =
        canvas.Place(new ProjectInfoView(nullptr, {0, 0, 99, 99}, "ProjectInfoView", true), Rect{0, 0, 170, 80});
    info->ProjectName(7, "Verse take");
    EXPECT_EQ(info->Title(), "Project 007");
    char name[64] = {};
    EXPECT_EQ(info->ProjectNameNumber(name, sizeof name), 7);
    EXPECT_STREQ(name, "Verse take");
    struct Case {
        float width;
        int row, bevel;
    } cases[] = {{170, 10, 2}, {179, 10, 2}, {180, 14, 3}, {300, 14, 3}};
    for (const Case &c : cases) {
        info->SetFrame({0, 0, c.width, 80});
        const auto *start = static_cast<NLocatePoint *>(info->StartList()->ItemAt(0));
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(int(start->Height()), c.row) << c.width;
        const Rect bevel = info->StartBevel()->Frame();
        EXPECT_EQ(int(bevel.bottom - bevel.top), c.row + 2 * c.bevel) << c.width;
        EXPECT_EQ(int(bevel.right), int(c.width) - 14) << c.width;
        EXPECT_EQ(Rgb(start->Color()), Rgb(NGreen));
        EXPECT_STREQ(start->ItemName(), "START");
    }
    info->ProjectStartTime(0, SampleNumber(4800).Bias());
    EXPECT_EQ((long long)static_cast<NLocatePoint *>(info->StartList()->ItemAt(0))->SongOffset(), 4800);
}

// ---- the disk ----

class DiskPanel : public controltest::TransportKeysTest {};

TEST_F(DiskPanel, NotMountedBlinksAndTheArmedTimeIsRedAndBlinks)
{
    Canvas canvas(300, 80);
    auto *disk =
        canvas.Place(new AudioDiskStatusView(nullptr, {0, 0, 99, 99}, "AudioDiskStatusView"), Rect{0, 0, 280, 70});
    engine->Mounted(0);
    for (int phase : {1, 0, 1, 0}) {
        disk->Animate(phase);
        EXPECT_STREQ(disk->Row(1)->Text(), phase ? "Not Mounted" : "") << phase;
        EXPECT_EQ(disk->Row(1)->Level(), 0.0);
    }
    engine->Mounted(1);

    // No track armed: the time of one track, steady yellow.
    Enter(Controller::Stopped, 1, false);
    disk->UpdateDiskMinutes(1);
    const std::string unarmed = disk->Row(0)->Text();
    EXPECT_FALSE(unarmed.empty());
    EXPECT_EQ(Rgb(disk->Row(0)->Color()), Rgb(NYellow));
    disk->UpdateDiskMinutes(0);
    EXPECT_EQ(disk->Row(0)->Text(), unarmed);
    EXPECT_EQ(Rgb(disk->Row(0)->Color()), Rgb(NYellow));

    // Armed: red, and empty in the dark phase.
    PhysicalChannelMask all;
    for (int t = 0; t < 24; ++t)
        all.SetTrack(t);
    engine->Group(0, all, 1000000);
    Enter(Controller::Stopped, 1, true);
    disk->UpdateDiskMinutes(1);
    EXPECT_STRNE(disk->Row(0)->Text(), "");
    EXPECT_EQ(Rgb(disk->Row(0)->Color()), Rgb(NRed));
    disk->UpdateDiskMinutes(0);
    EXPECT_STREQ(disk->Row(0)->Text(), "");
    disk->UpdateDiskMinutes(1);
    EXPECT_STRNE(disk->Row(0)->Text(), "");
}

// ---- the monitor ----

TEST(MonitorPanel, LoadOverGivenSamples)
{
    Canvas canvas(300, 80);
    auto *monitor =
        canvas.Place(new SystemStatusView(nullptr, {0, 0, 99, 99}, "SystemStatusView"), Rect{0, 0, 280, 70});
    // One processor busy half of one second.
    monitor->UpdateCPULoad({1000000}, 10000000);
    monitor->UpdateCPULoad({1500000}, 11000000);
    EXPECT_DOUBLE_EQ(monitor->AverageLoad(), 0.5);
    // An active time that went backwards: 0.
    monitor->UpdateCPULoad({1400000}, 12000000);
    EXPECT_DOUBLE_EQ(monitor->AverageLoad(), 0.0);
    // 64 processors, processor i busy i/64 of the time: the mean of all.
    std::vector<int64_t> active(64, 0);
    monitor->UpdateCPULoad(active, 20000000);
    double sum = 0;
    for (int i = 0; i < 64; ++i) {
        active[size_t(i)] = int64_t(i) * 1000000 / 64;
        sum += double(i) / 64;
    }
    monitor->UpdateCPULoad(active, 21000000);
    ASSERT_EQ(monitor->Loads().size(), 64u);
    EXPECT_NEAR(monitor->AverageLoad(), sum / 64, 1e-9);
    EXPECT_DOUBLE_EQ(monitor->Loads()[63], 63.0 / 64);
    // A load above one is held at one.
    monitor->UpdateCPULoad({5000000}, 22000000);
    monitor->UpdateCPULoad({7000000}, 23000000);
    EXPECT_DOUBLE_EQ(monitor->AverageLoad(), 1.0);
}

TEST(MonitorPanel, MemoryBarAndCaption)
{
    Canvas canvas(300, 80);
    auto *monitor =
        canvas.Place(new SystemStatusView(nullptr, {0, 0, 99, 99}, "SystemStatusView"), Rect{0, 0, 280, 70});
    const uint64_t total = RTXMemory::MaximumMemory();
    ASSERT_GT(total, 0u);
    char caption[32];
    std::snprintf(caption, sizeof caption, "%2.1fGB", double(total) / 1073741824.0);
    EXPECT_STREQ(monitor->Row(0)->RearLabel(), caption);

    const uint64_t available = total / 4;
    RTXMemory::AvailableMemory(available);
    monitor->Animate();
    EXPECT_DOUBLE_EQ(monitor->Row(0)->Level(), double(total - available) / double(total));
    RTXMemory::AvailableMemory(0);

    // The machine itself, against free's total and free columns.
    std::istringstream free(Output("LC_ALL=C free -b | awk '/^Mem:/ {print $2, $4}'"));
    double freeTotal = 0, freeFree = 0;
    if (!(free >> freeTotal >> freeFree) || freeTotal <= 0)
        GTEST_SKIP() << "free gave no memory line";
    monitor->Animate();
    EXPECT_NEAR(monitor->Row(0)->Level(), (freeTotal - freeFree) / freeTotal, 0.05);
    EXPECT_NEAR(double(total), freeTotal, freeTotal * 0.05);
}

// ---- the clock ----

// Runs only under faketime (its own test in the screen tests): the texts
// equal date's under the same frozen wall clock and locale.
TEST(ClockPanel, TextsUnderAFrozenClockEqualDate)
{
    if (!std::getenv("FAKETIME"))
        GTEST_SKIP() << "runs under faketime";
    Canvas canvas(300, 80);
    auto *clock = canvas.Place(new DigitalClockView(nullptr, {0, 0, 99, 99}, "DigitalClockView"), Rect{0, 0, 200, 60});
    clock->ClockMode(2);
    clock->Animate();
    EXPECT_EQ(clock->DateText(), Output("date '+%a. %b %d, %Y'"));
    EXPECT_EQ(clock->TimeText(), Output("date '+%I:%M:%S %p'"));
    clock->ClockMode(1);
    clock->Animate();
    EXPECT_EQ(clock->TimeText(), Output("date '+%H:%M:%S'"));
    const char *frozen = std::getenv("MORVA_FROZEN_TIME");
    if (frozen) {
        EXPECT_STREQ(clock->TimeText(), frozen);
    }
    clock->ClockMode(0);
    clock->Animate();
    EXPECT_STREQ(clock->DateText(), "");
    EXPECT_STREQ(clock->TimeText(), "");
}

TEST(ClockPanel, RepaintsOnlyWhenATextChanges)
{
    Canvas canvas(300, 80);
    platform::view::DrawLog log;
    canvas.bitmap.SetDrawLog(&log);
    auto *clock = canvas.Place(new DigitalClockView(nullptr, {0, 0, 99, 99}, "DigitalClockView"), Rect{0, 0, 200, 60});
    log.Clear();
    clock->Animate();
    EXPECT_TRUE(log.Invalidations().empty()) << "mode 0 stays empty";
    clock->ClockMode(1);
    clock->Animate();
    EXPECT_EQ(log.Invalidations().size(), 1u);
    EXPECT_FALSE(std::string(clock->TimeText()).empty());
    canvas.bitmap.SetDrawLog(nullptr);
}

}  // namespace
}  // namespace views
