// The simulated audio-only firmware on a stepped sample clock: the go slot
// at its counter, timed slots at their samples (pause on its 64 boundary,
// punches changing the recording set), immediate slots, jog, seamless
// cycles and register items; the sample clock's modes; the Pro card's
// registers; and the unit's clock key.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/Status.h"
#include "platform/UnitConfig.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/HostAudioPlane.h"
#include "sim/ProCard.h"
#include "sim/SampleClock.h"
#include "sim/Unit.h"
#include "support/FirmwareCard.h"
#include "support/TempHome.h"

namespace {

constexpr uint32_t kNow = 0xFFFFFF;

// An audio-only card with its firmware running and a stepped clock.
class Firmware : public morva::test::FirmwareCard {
public:
    Firmware() : FirmwareCard(true) {}
    // A slot block: sub-word, sample pair, flags, then the six mask and
    // step words.
    void Slot(uint32_t sub, uint32_t low, uint32_t high, uint32_t flags, uint32_t recordMonitor = 0,
              uint32_t play = 0xFFFFFF)
    {
        Command({0, 35, sub, low, high, flags, play, 0, 0xCCCD0, 0xFFFFFF & ~recordMonitor, recordMonitor, 0xCCCD0});
    }
    // Status words 2, 3 (position), 4 (counter), 6 (state), 8 (recording).
    std::vector<uint32_t> Status()
    {
        std::vector<uint32_t> s(16, 0);
        EXPECT_EQ(card.Control(121, s.data(), 16), B_OK);
        return s;
    }
};

}  // namespace

TEST(SampleClock, SamplesFollowTheClockExactly)
{
    // An external clock in microseconds: the samples of any split of an
    // interval add up to floor(elapsed x rate / 10^6).
    int64_t now = 5000;
    sim::SampleClock clock;
    clock.RunExternal([&] { return now; });
    int64_t total = 0;
    for (int64_t step : {1, 20, 21, 999, 7, 1000000, 3}) {
        now += step;
        total += clock.Elapsed(48000);
    }
    EXPECT_EQ(total, (int64_t(1 + 20 + 21 + 999 + 7 + 1000000 + 3) * 48000) / 1000000);
    EXPECT_EQ(clock.Micros(), now);
    now -= 100;  // a clock that steps back adds nothing
    EXPECT_EQ(clock.Elapsed(48000), 0);

    // Stepped: only Step moves it, and the microseconds follow the samples.
    clock.RunStepped();
    int64_t before = clock.Micros();
    now += 1000000;
    EXPECT_EQ(clock.Elapsed(48000), 0);
    EXPECT_TRUE(clock.Step(48000, 48000));
    EXPECT_TRUE(clock.Step(24000, 48000));
    EXPECT_EQ(clock.Micros() - before, 1500000);
    EXPECT_FALSE(clock.Step(-1, 48000));
    clock.RunRealTime();
    EXPECT_FALSE(clock.Step(10, 48000));
}

// A crystal 50 ppm fast: an hour of the external clock, read in uneven
// pieces, counts exactly floor(3600 s x 48000 x 1.00005) samples, 8,640 more
// than nominal; 50 ppm slow counts as many fewer. In stepped mode a second
// of samples takes 50 ppm less time. A factor that is not positive is
// ignored.
TEST(SampleClock, ARateFactorRunsTheClockOffNominal)
{
    int64_t now = 0;
    sim::SampleClock clock;
    clock.RunExternal([&] { return now; });
    for (double factor : {1.00005, 0.99995}) {
        SCOPED_TRACE(factor);
        clock.RateFactor(factor);
        EXPECT_DOUBLE_EQ(clock.RateFactor(), factor);
        int64_t total = 0;
        for (int64_t moved = 0; moved < 3600000000LL;) {
            const int64_t step = std::min<int64_t>(3600000000LL - moved, 3437 + moved % 1013);
            now += step;
            moved += step;
            total += clock.Elapsed(48000);
        }
        EXPECT_EQ(total, factor > 1 ? 172800000 + 8640 : 172800000 - 8640);
    }
    clock.RateFactor(0);
    clock.RateFactor(-2);
    EXPECT_DOUBLE_EQ(clock.RateFactor(), 0.99995);

    clock.RateFactor(1.00005);
    clock.RunStepped();
    const int64_t before = clock.Micros();
    EXPECT_TRUE(clock.Step(48000 * 20, 48000));
    EXPECT_EQ(clock.Micros() - before, 19999000);  // 20 s / 1.00005, in whole microseconds
}

TEST(SampleClock, PacedClockRunsAtItsMultiple)
{
    sim::SampleClock clock;
    auto t0 = std::chrono::steady_clock::now();
    clock.RunPaced(100);
    EXPECT_EQ(clock.ClockMode(), sim::SampleClock::Mode::Paced);
    int64_t samples = 0;
    // Wait (bounded) until a tenth of a second of audio has passed.
    while (samples < 4800 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
        samples += clock.Elapsed(48000);
    auto real = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_GE(samples, 4800);
    // Never more than a hundred times what real time gives (one sample of
    // rounding).
    EXPECT_LE(samples, (real + 2) * 48000 * 100 / 1000000 + 1);
    clock.RunPaced(0);  // not a multiple: real time
    EXPECT_EQ(clock.ClockMode(), sim::SampleClock::Mode::RealTime);
}

TEST(DspCardFirmware, GoSlotStartsAtItsCounterAndPositionFollowsTheClock)
{
    Firmware f;
    f.Cue(0x1000000);
    f.card.Step(100);
    // Go when the counter shows 1000; the card is still at rest at 999.
    f.Slot(10, 1000, 0, 0x18);
    f.card.Step(899);
    auto s = f.Status();
    EXPECT_EQ(s[4], 999u);
    EXPECT_EQ(s[6] & 0x08, 0u);
    EXPECT_EQ(s[2] | (s[3] << 24), 0x1000000u);
    f.card.Step(1 + 500);
    s = f.Status();
    EXPECT_EQ(s[6] & 0x08, 0x08u);
    EXPECT_EQ(s[4], 1500u);
    EXPECT_EQ(s[2] | (s[3] << 24), 0x1000000u + 500);
    auto events = f.card.TakeTransportEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, sim::TransportEvent::Start);
    EXPECT_EQ(events[0].clock, 1000);
    EXPECT_EQ(events[0].sample, 0x1000000);

    // A go counter the clock has just passed waits for the counter to wrap.
    Firmware g;
    g.card.Step(200);
    g.Slot(10, 100, 0, 0x18);
    g.card.Step((1 << 24) - 101);
    EXPECT_FALSE(g.card.Transport().rolling);
    g.card.Step(1);
    EXPECT_TRUE(g.card.Transport().rolling);
}

TEST(DspCardFirmware, TimedSlotsFireWhereTheRollingPositionReachesThem)
{
    struct Case {
        const char *name;
        uint32_t sample, flags, recordMonitor;
        bool reverse;
        int64_t firesAt;  // the position where it fires
        bool stops;
        uint32_t recording;  // after it fired
    } cases[] = {
        {"pause on its 64 boundary", 5000 + 70, 0x118, 0, false, 5056, true, 0},
        {"jog pause", 6400, 0x210, 0, false, 6400, true, 0},
        {"punch-in records its tracks", 4096, 0x18, 0x5, false, 4096, false, 0x5},
        {"punch-out stops recording", 4096, 0x18, 0, false, 4096, false, 0},
        {"pause in reverse", 2048, 0x11A, 0, true, 2048, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Firmware f;
        f.Cue(3000);
        // Go now, recording track 0 (the punch-out has something to end).
        f.Slot(10, 0, 0, c.reverse ? 0x1A : 0x18, 0x1);
        f.Slot(0, c.sample & 0xFFFFFF, 0, c.flags, c.recordMonitor);
        int64_t distance = c.reverse ? 3000 - c.firesAt : c.firesAt - 3000;
        f.card.Step(distance - 1);
        auto t = f.card.Transport();
        EXPECT_TRUE(t.rolling);
        EXPECT_EQ(t.recording, 0x1u);
        f.card.Step(1 + 10);
        t = f.card.Transport();
        EXPECT_EQ(t.rolling, !c.stops);
        EXPECT_EQ(t.recording, c.recording);
        EXPECT_EQ(t.position, c.stops ? c.firesAt : c.firesAt + (c.reverse ? -10 : 10));
        auto s = f.Status();
        EXPECT_EQ(s[8], c.recording);
        EXPECT_EQ((s[6] & 0x08) != 0, !c.stops);
        auto events = f.card.TakeTransportEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].kind, c.stops ? sim::TransportEvent::Stop : sim::TransportEvent::Crossfade);
        EXPECT_EQ(events[1].sample, c.firesAt);
        EXPECT_EQ(events[1].clock, distance);
    }
}

TEST(DspCardFirmware, ImmediateSlotsActAtOnceAndEmptyTheTimedSlots)
{
    Firmware f;
    f.Slot(10, 0, 0, 0x18);
    f.Slot(0, 9000, 0, 0x18, 0x3);  // a punch-in ahead
    EXPECT_TRUE(f.card.Slot(2).pending);
    // An immediate arm (sample 0) records now and drops the punch.
    f.Slot(0, 0, 0, 0x18, 0x2);
    EXPECT_FALSE(f.card.Slot(2).pending);
    EXPECT_EQ(f.card.Transport().recording, 0x2u);
    f.card.Step(10000);
    EXPECT_EQ(f.card.Transport().recording, 0x2u);
    // An immediate pause (the pair of now, flag 0x100) stops at once.
    f.Slot(0, kNow, kNow, 0x118);
    auto t = f.card.Transport();
    EXPECT_FALSE(t.rolling);
    EXPECT_EQ(t.position, 10000);
    EXPECT_EQ(t.recording, 0u);
    // A slot already passed when it reaches a rolling card fires at once.
    f.Slot(10, 0, 0, 0x18);
    f.Slot(0, 64, 0, 0x118);
    EXPECT_FALSE(f.card.Transport().rolling);
    // Reset and hold stops the card and empties the go slot.
    f.Slot(10, 500, 0, 0x18);
    f.Command({0, 33});
    f.card.Step(1 << 24);
    EXPECT_FALSE(f.card.Transport().rolling);
}

// Input monitoring: while the card rolls, the outputs of the monitor
// mask's tracks play what their inputs hear at the position they play, the
// others the host's buffers (empty here), whatever their inputs hear; a
// slot's new mask takes over where it fires, forward and in reverse.
TEST(DspCardFirmware, MonitoredTracksPlayTheirInputsWhileTheCardRolls)
{
    Firmware f;
    sim::ChannelInput pattern;
    pattern.kind = sim::ChannelInput::Pattern;
    for (int ch = 0; ch < 4; ++ch)
        f.card.SetInput(ch, pattern);
    f.card.SetCapture(true);
    // {sub-word, sample pair, flags, play, monitor, step, record play,
    // record monitor, step}: go now recording and monitoring tracks 1 and 3.
    const uint32_t monitored = 0x5;
    f.Cue(10000);
    f.Command(
        {0, 35, 10, 0, 0, 0x18, 0xFFFFFF & ~monitored, monitored, 0xCCCD0, 0xFFFFFF & ~monitored, monitored, 0xCCCD0});
    f.card.Step(3000);
    EXPECT_EQ(f.card.Transport().monitorMask, monitored);
    // An immediate arm without monitoring at 13000, then a stop; reverse
    // from 14000 monitoring track 2 only.
    f.Command({0, 35, 0, 0, 0, 0x18, 0xFFFFFF, 0, 0xCCCD0, 0xFFFFFF, 0, 0xCCCD0});
    f.card.Step(1000);
    f.Command({0, 35, 0, kNow, kNow, 0x118, 0, 0, 0xCCCD0, 0xFFFFFF, 0, 0xCCCD0});
    ASSERT_FALSE(f.card.Transport().rolling);
    f.Command({0, 35, 10, 0, 0, 0x1A, 0xFFFFFF & ~0x2u, 0x2, 0xCCCD0, 0xFFFFFF, 0, 0xCCCD0});
    f.card.Step(500);

    struct Run {
        int64_t from, count, step;
        uint32_t monitored;
    } runs[] = {{10000, 3000, 1, 0x5}, {13000, 1000, 1, 0}, {14000, 500, -1, 0x2}};
    std::vector<std::vector<uint32_t>> played(4);
    for (int ch = 0; ch < 4; ++ch) {
        const std::vector<unsigned char> c = f.card.Capture(ch);
        ASSERT_EQ(c.size(), size_t(4500 * 3)) << "channel " << ch;
        for (size_t i = 0; i < c.size(); i += 3)
            played[size_t(ch)].push_back(c[i] | uint32_t(c[i + 1]) << 8 | uint32_t(c[i + 2]) << 16);
    }
    size_t at = 0;
    for (const Run &r : runs) {
        for (int64_t k = 0; k < r.count; ++k, ++at)
            for (int ch = 0; ch < 4; ++ch) {
                const bool on = (r.monitored >> ch) & 1;
                const uint32_t want = on ? sim::HostAudioPlane::PatternSample(ch, r.from + r.step * k) : 0;
                ASSERT_EQ(played[size_t(ch)][at], want) << "channel " << ch << " position " << r.from + r.step * k;
            }
    }
}

TEST(DspCardFirmware, JogAndSeamlessCycle)
{
    Firmware f;
    // Jog: 10 starts now, 20 with a factor keeps rolling (reverse by flag 2),
    // 20 with factor 0 stops.
    f.Cue(1000);
    f.Command({0, 35, 10, 0, 0, 0x18, 0, 0xFFFFFF});
    EXPECT_TRUE(f.card.Transport().jogging);
    f.Command({0, 35, 20, 0, 0, 0x1A, 1u << 24, 0xFFFFFF});
    f.card.Step(100);
    EXPECT_EQ(f.card.Transport().position, 900);
    f.Command({0, 35, 20, 0, 0, 0x1A, 0, 0xFFFFFF});
    EXPECT_FALSE(f.card.Transport().rolling);

    // A seamless cycle from 2000 to 3000: rolling onto 3000 jumps to 2000.
    f.Cue(2900);
    f.Command({0, 36, 17, 53, 3000, 0, 1000, 0});
    f.Slot(10, 0, 0, 0x18);
    f.card.Step(150);
    EXPECT_EQ(f.card.Transport().position, 2050);
    // A cycle of no length is no cycle.
    f.Command({0, 36, 17, 53, 3000, 0, 0, 0});
    f.card.Step(1000);
    EXPECT_EQ(f.card.Transport().position, 3050);
}

// In jog the position moves at factor / 2^24 of the clock, the fraction
// carried on; the counter keeps the clock's pace and the host periods the
// position's. A slot is met exactly even by a jog faster than play.
TEST(DspCardFirmware, JogMovesThePositionAtItsFactor)
{
    Firmware f;
    f.Cue(100000);
    // Started by the jog go with factor 0: rolling, standing still.
    f.Command({0, 35, 10, 0, 0, 0x18, 0, 0xFFFFFF});
    f.card.Step(1000);
    auto t = f.card.Transport();
    EXPECT_TRUE(t.rolling && t.jogging);
    EXPECT_EQ(t.position, 100000);
    EXPECT_EQ(t.counter, 1000u);

    struct Case {
        const char *name;
        uint32_t factor, flags;
        int64_t steps, each, moved;
    } cases[] = {
        {"three quarters", 3u << 22, 0x18, 1, 48000, 36000},
        {"a third, carried over single samples", 0x555556, 0x18, 3, 1, 1},
        {"half in reverse", 1u << 23, 0x1A, 4, 1000, -2000},
        {"twice and a half", 5u << 23, 0x18, 2, 1000, 5000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.Command({0, 35, 20, 0, 0, c.flags, c.factor, 0xFFFFFF});
        int64_t before = f.card.Transport().position;
        uint64_t clock = uint64_t(f.card.Transport().clock);
        for (int64_t i = 0; i < c.steps; ++i)
            f.card.Step(c.each);
        t = f.card.Transport();
        EXPECT_EQ(t.position - before, c.moved);
        EXPECT_EQ(uint64_t(t.clock) - clock, uint64_t(c.steps * c.each));
        EXPECT_EQ(f.Status()[4], uint32_t(t.clock) & 0xFFFFFF);
    }

    // The host periods follow the position: 8192 samples a period, at half
    // speed one period takes two periods of the clock.
    Firmware h;
    h.Cue(0);
    h.Command({0, 35, 10, 0, 0, 0x18, 1u << 23, 0xFFFFFF});
    h.card.Step(8192);
    EXPECT_EQ(h.card.Periods(), 0u);
    h.card.Step(8192);
    EXPECT_EQ(h.card.Periods(), 1u);

    // A jog pause behind a reverse jog of 2.5 times play speed stops on its
    // sample, not up to two samples beyond it.
    Firmware g;
    g.Cue(50000);
    g.Command({0, 35, 10, 0, 0, 0x1A, 5u << 23, 0xFFFFFF});
    g.Slot(0, 40000, 0, 0x21A);
    g.card.Step(5000);
    t = g.card.Transport();
    EXPECT_FALSE(t.rolling);
    EXPECT_EQ(t.position, 40000);

    // The end-of-jog word: play on at play speed.
    f.Command({0, 35, 20, 0, 0, 0x18, 0xFFFFFFFF, 0xFFFFFF});
    int64_t before = f.card.Transport().position;
    f.card.Step(700);
    t = f.card.Transport();
    EXPECT_TRUE(t.rolling);
    EXPECT_FALSE(t.jogging);
    EXPECT_EQ(t.position - before, 700);
}

// Each slip item is kept with where it arrived; the card's position and
// output stay where they are.
TEST(DspCardFirmware, SlipItemsAreKept)
{
    Firmware f;
    f.Cue(3000);
    f.Slot(10, 0, 0, 0x18);
    f.card.Step(500);
    f.Command({0, 36, 17, 21, uint32_t(-100) & 0xFFFFFF, 0});
    f.Command({0, 36, 17, 21, 250, 0});
    auto slips = f.card.Slips();
    ASSERT_EQ(slips.size(), 2u);
    EXPECT_EQ(slips[0].count, -100);
    EXPECT_EQ(slips[0].position, 3500);
    EXPECT_EQ(slips[0].clock, 500);
    EXPECT_EQ(slips[1].count, 250);
    EXPECT_EQ(f.card.Transport().position, 3500);
}

TEST(DspCardFirmware, RegisterItems)
{
    Firmware f;
    f.card.Step(0x1000005);
    // The counter wraps at 24 bits.
    EXPECT_EQ(f.Command({0, 36, 16, 2}), 5u);
    // Item 3 latches the counter and the position; 4 and 5 read the latch.
    f.Cue(0x2345678);
    EXPECT_EQ(f.Command({0, 36, 16, 3}), 5u);
    f.Cue(0);
    EXPECT_EQ(f.Command({0, 36, 16, 4}), 0x345678u);
    EXPECT_EQ(f.Command({0, 36, 16, 5}), 0x2u);
    // Sets are kept; the audio buffer item as the driver sends it.
    f.Command({0, 36, 17, 49, 0x8000, 13});
    EXPECT_EQ(f.card.Item(49), (std::vector<uint32_t>{0x8000, 13}));
    EXPECT_TRUE(f.card.Item(50).empty());
    // Chip registers through groups 8 and 9.
    f.card.SetChipStatus(5, 0xA7);
    EXPECT_EQ(f.Command({0, 36, 8, 5u << 16}), 0xA7u << 16);
    f.Command({0, 36, 9, ((5u | 0x80) << 16) | (0x3Cu << 8)});
    EXPECT_EQ(f.card.ChipControl(5), 0x3C);
    // Routing: {start + 256 x count, entries}; entries past the table are
    // not taken.
    f.Command({0, 36, 33, 12 + 256 * 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    f.Command({0, 36, 65, 20 + 256 * 12, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    EXPECT_EQ(f.card.InputRouting()[12], 1);
    EXPECT_EQ(f.card.InputRouting()[23], 12);
    EXPECT_EQ(f.card.InputRouting()[0], -1);
    EXPECT_EQ(f.card.OutputRouting()[25], 7);
    // A test word answers 0; a block too short for an item is ignored.
    EXPECT_EQ(f.Command({0, 36, 128, 1, 2}), 0u);
    EXPECT_EQ(f.Command({0, 36, 16}), 0u);
}

// The sync card's frame pulse latches the counter and the position at the
// pulse; reads then answer that latch, however late, until the next pulse.
TEST(DspCardFirmware, TheFramePulseHoldsTheSyncTimeUntilTheNext)
{
    Firmware f;
    f.Cue(0x10000);
    f.card.Step(1000);
    f.card.FramePulse();
    f.card.Step(500);
    f.Cue(0x20000);
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(f.Command({0, 36, 16, 3}), 1000u) << read;
        EXPECT_EQ(f.Command({0, 36, 16, 4}), 0x10000u) << read;
    }
    f.card.Step(700);
    f.card.FramePulse();
    EXPECT_EQ(f.Command({0, 36, 16, 3}), 2200u);
    EXPECT_EQ(f.Command({0, 36, 16, 4}), 0x20000u);
}

// The link reset pulse the interface chip drives (register 7 bit 4 set,
// then cleared) latches the sync time on its rising edge only.
TEST(DspCardFirmware, TheLinkResetPulseLatchesTheSyncTime)
{
    Firmware f;
    f.Cue(0x30000);
    f.card.Step(4000);
    f.Command({0, 36, 9, ((7u | 0x80) << 16) | (0x10u << 8)});
    f.card.Step(300);
    f.Command({0, 36, 9, ((7u | 0x80) << 16) | (0x10u << 8)});  // still set: no edge
    f.Command({0, 36, 9, (7u | 0x80) << 16});
    f.card.Step(200);
    EXPECT_EQ(f.Command({0, 36, 16, 3}), 4000u);
    EXPECT_EQ(f.Command({0, 36, 16, 4}), 0x30000u);
}

TEST(DspCardFirmware, AudioRequestsAreChecked)
{
    Firmware f;
    uint8_t buffer[64] = {};
    struct Case {
        uint32_t request;
        std::vector<uintptr_t> block;
        size_t length;
        int32_t result;
    } cases[] = {
        {114, {uintptr_t(buffer), 15, 0, 3}, 4, B_OK},
        {113, {uintptr_t(buffer), 15, 1, 3}, 4, B_OK},
        {113, {uintptr_t(buffer), 16, 1, 3}, 4, B_BAD_VALUE},  // not whole samples
        {114, {0, 16, 0, 3}, 4, B_BAD_VALUE},                  // no buffer for a count
        {113, {uintptr_t(buffer), 16, 0, 0}, 4, B_BAD_VALUE},  // no bytes per sample
        {114, {uintptr_t(buffer), 1u << 30, 0, 3}, 4, B_BAD_VALUE},
    };
    for (auto &c : cases)
        EXPECT_EQ(f.card.Control(c.request, c.block.data(), c.length), c.result) << c.request;
    EXPECT_EQ(f.card.LastAudioRequest(113)[2], 1u);
    uint32_t mix[4] = {uint32_t(-1), 8192, 0, 0xFF};
    EXPECT_EQ(f.card.Control(117, mix, 4), B_OK);
    EXPECT_EQ(f.card.LastAudioRequest(117)[3], 0xFFu);
    EXPECT_EQ(f.card.Control(117, mix, 3), B_BAD_VALUE);
}

TEST(ProCard, RegistersTransportAndConfiguration)
{
    sim::ProCard card(1);
    card.UseSteppedClock();
    auto call = [&](uint32_t request, std::vector<uint32_t> block) {
        int32_t rc = card.Control(request, block.data(), block.size());
        return std::pair<int32_t, uint32_t>{rc, block[0]};
    };
    card.SetPosition(0x1000010);
    uint32_t start = call(16, {2}).second;    // the clock ran until it was stepped
    EXPECT_EQ(call(17, {2, 3}).first, B_OK);  // run
    EXPECT_TRUE(card.Running());
    card.Step(0x1000000 + 7);
    EXPECT_EQ(call(16, {2}).second, (start + 7) & 0xFFFFFF);  // the counter, modulo 2^24
    EXPECT_EQ(call(16, {3}).second, (start + 7) & 0xFFFFFF);  // latches
    EXPECT_EQ(call(17, {2, 0}).first, B_OK);
    EXPECT_FALSE(card.Running());
    card.Step(100);
    EXPECT_EQ(call(16, {4}).second, 0x000017u);
    EXPECT_EQ(call(16, {5}).second, 0x2u);
    EXPECT_EQ(card.Position(), 0x2000017);
    // Other registers store what was written.
    EXPECT_EQ(call(17, {40, 0xABCDEF01}).first, B_OK);
    EXPECT_EQ(call(16, {40}).second, 0xABCDEF01u);
    EXPECT_EQ(call(17, {2, 9}).first, B_OK);  // kept, neither run nor stop
    EXPECT_EQ(card.Register(2), 9u);
    // Configuration: two words.
    EXPECT_EQ(call(33, {5, 6}).first, B_OK);
    EXPECT_TRUE(card.Configured());
    EXPECT_EQ(card.Configuration()[1], 6u);
    // Wrong lengths are refused.
    uint32_t one[2] = {2, 3};
    EXPECT_EQ(card.Control(16, one, 2), B_BAD_VALUE);
    EXPECT_EQ(card.Control(17, one, 1), B_BAD_VALUE);
    EXPECT_EQ(card.Control(33, one, 1), B_BAD_VALUE);
    uintptr_t audio[3] = {0, 15, 0};
    EXPECT_EQ(card.Control(19, audio, 3), B_BAD_VALUE);
    uint8_t buffer[16];
    audio[0] = uintptr_t(buffer);
    EXPECT_EQ(card.Control(19, audio, 3), B_OK);
    EXPECT_EQ(card.LastAudioRequest(19)[1], 15u);
    // Whole samples only, inside the buffer area.
    audio[1] = 16;
    EXPECT_EQ(card.Control(19, audio, 3), B_BAD_VALUE);
    audio[1] = 3;
    audio[2] = 64 * 64 * 2;
    EXPECT_EQ(card.Control(19, audio, 3), B_BAD_VALUE);
}

TEST(Unit, CardClockKey)
{
    morva::test::ScopedUnitHome home;
    struct Case {
        const char *value;
        int cards;
        sim::SampleClock::Mode mode;
    } cases[] = {
        {"realtime", 1, sim::SampleClock::Mode::RealTime}, {"stepped", 1, sim::SampleClock::Mode::Stepped},
        {"4", 1, sim::SampleClock::Mode::Paced},           {"0.5", 1, sim::SampleClock::Mode::Paced},
        {"0", 0, sim::SampleClock::Mode::RealTime},        {"fast", 0, sim::SampleClock::Mode::RealTime},
        {"2x", 0, sim::SampleClock::Mode::RealTime},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        platform::MakeFolders(platform::UnitRoot());
        std::ofstream(platform::UnitConfigPath())
            << "card_kind = ao\ncard_count = 1\nsync_card = 0\ndisk_count = 0\ncard_clock = " << c.value << "\n";
        std::vector<std::string> log;
        sim::Unit::Build([&](const std::string &line) { log.push_back(line); });
        auto card =
            std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
        EXPECT_EQ(card != nullptr, c.cards == 1);
        if (card)
            EXPECT_EQ(card->ClockMode(), c.mode);
        else
            EXPECT_FALSE(log.empty());
        sim::Unit::Remove();
    }
    // The Pro card takes the key too.
    std::ofstream(platform::UnitConfigPath())
        << "card_kind = pro\ncard_count = 1\nsync_card = 0\ndisk_count = 0\ncard_clock = stepped\n";
    sim::Unit::Build([](const std::string &) {});
    auto pro =
        std::dynamic_pointer_cast<sim::ProCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/pellucorpro/1"));
    ASSERT_NE(pro, nullptr);
    EXPECT_TRUE(pro->Step(10));
    sim::Unit::Remove();
}
