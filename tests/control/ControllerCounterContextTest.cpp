#include <gtest/gtest.h>

#include <cstring>

#include "control/Controller.h"
#include "control/ControllerCounterContext.h"
#include "model/Prefs.h"
#include "model/SMPTECounter.h"
#include "model/Song.h"

namespace {
// A controller whose live song the test chooses.
class LiveController : public Controller {
public:
    LiveController() : Controller(Bare{}) {}
    void UseSong(::Song *s) { song = s; }
};
}  // namespace

TEST(ControllerCounterContext, WithoutAControllerTheCountersDefaultsApply)
{
    ASSERT_EQ(theController, nullptr);
    ControllerCounterContext ctx;
    EXPECT_EQ(ctx.SyncTimecodeRate(), 5);
    EXPECT_EQ(ctx.ShowSubframes(), 1);
    EXPECT_EQ(ctx.StartTime(), 0);
    EXPECT_EQ(ctx.CueBoundary(1234, 0), 1234);
}

TEST(ControllerCounterContext, ReadsTheLiveSongAndPreferences)
{
    LiveController controller;
    ::Prefs &prefs = *controller.Prefs();
    prefs.DefaultSmpteRate(1);
    prefs.ShowSubframes(0);
    prefs.FrameCalcMode(1);
    prefs.StartCount(0x123);
    ControllerCounterContext ctx;
    // No song yet: the preferences' default rate.
    EXPECT_EQ(ctx.SyncTimecodeRate(), 1);
    EXPECT_EQ(ctx.ShowSubframes(), 0);
    EXPECT_EQ(ctx.FrameCalcMode(), 1);
    EXPECT_EQ(ctx.StartCount(), 0x123);
    EXPECT_EQ(ctx.StartTime(), 0);

    Song song(SampleNumber(0), 0, "CHASE");
    song.SmpteRate(3);  // 29.97 drop frame
    song.StartTime(SampleNumber(96000).Bias());
    controller.UseSong(&song);
    EXPECT_EQ(ctx.SyncTimecodeRate(), 3);
    EXPECT_EQ(ctx.StartTime(), 96000);

    // A counter on the context counts at the song's 29.97 fps: one
    // timecode second is 48048 samples at 48 kHz.
    SMPTECounter counter;
    counter.Context(&ctx);
    counter.SampleRate(48000);
    int v[5];
    counter.SetSample(48048, v, 0);
    EXPECT_EQ(v[2], 1);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[0], 0);
    controller.UseSong(nullptr);
}
