// The display set's frames as the simulated panel decodes them: on a link
// master whose solo is on a slave the panel shows that slave's lights, LCD
// and meters, and the unit's own once the solo comes back; the transmitter
// task's frame in one write, and its pause, one sleep that ends early for a
// changed LCD text (the unit's own, or the soloed slave's page the link
// stores), on the virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RemoteBusFixture.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/LED.h"
#include "remote/TrackMeters.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "rtx/RTXClock.h"
#include "support/VirtualClock.h"

namespace {

using morva::test::RemoteBus;

// A link master whose solo the test hands to a slave and takes back.
class SoloingMaster : public RovazUriz {
public:
    SoloingMaster() { Role(true, false, false); }
    bool IsUnsoloed() const override { return solo.load() != 0; }
    int SoloID() const override { return solo.load(); }
    std::atomic<int> solo{0};
};

// The panel places lights with the recorder's own maps.
void PlaceLights(sim::RemotePanel &panel)
{
    panel.Lights([](sim::RemotePanel::LightDevice device, bool modelII, unsigned code) {
        static const LED::Device kDevices[] = {LED::FrontPanel, LED::RemoteUnitII, LED::MeterBridge, LED::FrontPanel2,
                                               LED::MeterBridge2};
        return LED::LightOf(
            device == sim::RemotePanel::RemoteUnitLights && !modelII ? LED::RemoteUnitI : kDevices[device], code);
    });
}

// Sends one frame and waits until the panel decoded its last block.
void SendFrame(RemoteBus &bus, Display &display, uint8_t lastBlock)
{
    const long before = bus.panel.Blocks(lastBlock);
    ASSERT_EQ(display.Send(bus.tx.get()), 0);
    ASSERT_TRUE(
        bus.panel.WaitFor([&](const sim::RemoteBusDecoder &d) { return d.Blocks(lastBlock) > before; }, 10'000));
}

TEST(DisplaySet, AMasterShowsTheSoloedSlavesFrameAndItsOwnOnceTheSoloReturns)
{
    LED::Init();
    RemoteBus bus;
    ASSERT_TRUE(bus.started);
    PlaceLights(bus.panel);
    Display display(nullptr);
    SoloingMaster link;

    // The master's own display: track 2 armed, its LCD, meters as patterns.
    display.Led()->ButtonLight(2, 1);
    display.Led()->ButtonLight(285, 1);
    display.Lcd()->WriteString(0, 0, "MASTER PAGE", 0);
    display.BitmaskFlag(1);
    for (int t = 0; t < TrackMeters::kTracks; ++t)
        display.Meters()->Level(t, 0, short(20'000));

    // What slave 3 sent: track 1 armed and soloed on its panel, its LCD,
    // its 24 meters as segment values.
    LED slaveLights;
    slaveLights.ButtonLight(1, 1);
    slaveLights.ButtonLight(284, 1);
    slaveLights.ButtonLight(236, 1);
    std::array<uint8_t, RovazUrizSlaveStatus::kLightsBytes> packed{};
    ASSERT_EQ(LED::DataSize(), int(packed.size()));
    slaveLights.CopyTo(packed.data());
    const std::string slaveText = "SLAVE 3 PAGE    LINE TWO      ok";
    link.SlaveStatus(3).Update([&](RovazUrizSlaveStatus::Data &d) {
        d.lights = packed;
        d.lcd = slaveText;
        for (int t = 0; t < RovazUrizSlaveStatus::kMeterTracks; ++t) {
            d.power[size_t(t)] = uint8_t(t % 21);
            d.peak[size_t(t)] = uint8_t(t % 21 + 1);
        }
    });

    link.solo = 3;
    EXPECT_EQ(display.FrameText(), slaveText);
    SendFrame(bus, display, 0xA3);
    sim::RemoteBusState s = bus.panel.State();
    EXPECT_EQ(std::string(s.lcd, 32), slaveText);
    EXPECT_EQ(bus.panel.KeyLit(1, sim::RemotePanel::FrontPanelLights), 1);
    EXPECT_EQ(bus.panel.KeyLit(284, sim::RemotePanel::MeterBridgeLights), 1);
    EXPECT_EQ(bus.panel.KeyLit(236, sim::RemotePanel::MeterBridgeLights), 1);
    EXPECT_EQ(bus.panel.KeyLit(2, sim::RemotePanel::FrontPanelLights), 0) << "the master's own light is not shown";
    EXPECT_EQ(bus.panel.KeyLit(285, sim::RemotePanel::MeterBridgeLights), 0);
    // The slave's meters go as levels, whatever the bitmask flag says; the
    // second bank is dark.
    EXPECT_EQ(bus.panel.Blocks(0xC3), 1);
    EXPECT_EQ(bus.panel.Blocks(0xC4), 0);
    for (int t = 0; t < TrackMeters::kTracks; ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        EXPECT_EQ(s.power[t], t < 24 ? t % 21 : 0);
        EXPECT_EQ(s.peak[t], t < 24 ? t % 21 + 1 : 0);
    }
    // The master's own state is untouched by the slave's frame.
    EXPECT_EQ(display.Led()->ButtonLight(2), 1);
    EXPECT_EQ(display.Led()->ButtonLight(1), 0);
    EXPECT_EQ(display.Lcd()->Line(0), "MASTER PAGE     ");

    // A short or unterminated text from the slave shows padded with spaces.
    link.SlaveStatus(3).Update([](RovazUrizSlaveStatus::Data &d) { d.lcd = std::string("SHORT\0JUNK", 10); });
    SendFrame(bus, display, 0xA3);
    EXPECT_EQ(bus.panel.LcdLine(0), "SHORT           ");
    EXPECT_EQ(bus.panel.LcdLine(1), std::string(16, ' '));

    // The solo back on the master: its own frame, meters as patterns.
    link.solo = 0;
    EXPECT_EQ(display.FrameText(), display.Lcd()->Text());
    SendFrame(bus, display, 0xA4);
    s = bus.panel.State();
    EXPECT_EQ(bus.panel.LcdLine(0), "MASTER PAGE     ");
    EXPECT_EQ(bus.panel.KeyLit(2, sim::RemotePanel::FrontPanelLights), 1);
    EXPECT_EQ(bus.panel.KeyLit(285, sim::RemotePanel::MeterBridgeLights), 1);
    EXPECT_EQ(bus.panel.KeyLit(1, sim::RemotePanel::FrontPanelLights), 0);
    for (int t = 0; t < TrackMeters::kTracks; ++t)
        EXPECT_EQ(s.pattern[t], display.Meters()->RawPattern(t)) << "track " << t;
    EXPECT_EQ(bus.panel.Faults().Total(), 0);
}

// A slave, or a master that keeps the solo, sends its own frame.
TEST(DisplaySet, OnlyAnUnsoloedMasterSendsAnotherUnitsFrame)
{
    Display display(nullptr);
    display.Lcd()->WriteString(0, 0, "OWN TEXT", 0);
    class Unit : public RovazUriz {
    public:
        Unit(bool slave, bool unsoloed) : unsoloed(unsoloed) { Role(true, slave, false); }
        bool IsUnsoloed() const override { return unsoloed; }
        int SoloID() const override { return 2; }
        bool unsoloed;
    };
    const struct {
        bool slave, unsoloed, slaveFrame;
    } cases[] = {{false, true, true}, {false, false, false}, {true, true, false}, {true, false, false}};
    for (const auto &c : cases) {
        Unit link(c.slave, c.unsoloed);
        link.SlaveStatus(2).Update([](RovazUrizSlaveStatus::Data &d) { d.lcd = std::string(32, 'S'); });
        EXPECT_EQ(display.FrameText() == std::string(32, 'S'), c.slaveFrame)
            << "slave " << c.slave << " unsoloed " << c.unsoloed;
    }
}

// The animator's pass as the panel sees it: the same lights and lines
// written again tick after tick, then one light, one shared light and one
// line changed between two ticks; each change shows in the next frame.
TEST(DisplaySet, AChangeAfterTicksThatRewroteTheSameLightsAndTextReachesThePanel)
{
    LED::Init();
    RemoteBus bus;
    ASSERT_TRUE(bus.started);
    PlaceLights(bus.panel);
    Display display(nullptr);
    display.BitmaskFlag(0);  // meters as levels: the frame ends with block 0xA3
    LED *led = display.Led();
    uint8_t arms[48] = {};
    for (int t = 0; t < 48; t += 5)
        arms[t] = 1;
    std::string line = "LOC:001 SONG    ";
    // PLAY lit and PLAY (FP) dark, in that order: the front panel's shared
    // light shows the later one.
    auto tick = [&] {
        led->ButtonLights(1, arms, 48);
        led->ButtonLights(284, arms, 48);
        led->ButtonLight(49, 1);
        led->ButtonLight(55, 0);
        display.Lcd()->WriteString(0, 1, line.c_str(), 0);
    };
    auto checkPanel = [&](const char *when) {
        SCOPED_TRACE(when);
        for (int t = 0; t < 48; ++t) {
            const auto front = t < 24 ? sim::RemotePanel::FrontPanelLights : sim::RemotePanel::FrontPanel2Lights;
            const auto bridge = t < 24 ? sim::RemotePanel::MeterBridgeLights : sim::RemotePanel::MeterBridge2Lights;
            EXPECT_EQ(bus.panel.KeyLit(1 + unsigned(t), front), arms[t]) << "track key " << t + 1;
            EXPECT_EQ(bus.panel.KeyLit(284 + unsigned(t), bridge), arms[t]) << "arm key " << t + 1;
        }
        EXPECT_EQ(bus.panel.LcdLine(1), line);
    };
    for (int i = 0; i < 3; ++i) {
        tick();
        SendFrame(bus, display, 0xA3);
    }
    checkPanel("steady");
    EXPECT_EQ(bus.panel.KeyLit(49, sim::RemotePanel::FrontPanelLights), 0) << "PLAY (FP) was written last";

    // One track armed, one disarmed, a new locate line.
    const unsigned long changesBefore = LCD::Changes();
    tick();
    EXPECT_EQ(LCD::Changes(), changesBefore) << "the same text again is no change";
    arms[7] = 1;
    arms[10] = 0;
    line = "LOC:002 VERSE   ";
    tick();
    EXPECT_GT(LCD::Changes(), changesBefore);
    SendFrame(bus, display, 0xA3);
    checkPanel("changed");

    // PLAY written alone while PLAY (FP) dark holds the shared light: the
    // light follows PLAY, and the next tick gives it back to PLAY (FP).
    led->ButtonLight(49, 1);
    SendFrame(bus, display, 0xA3);
    EXPECT_EQ(bus.panel.KeyLit(49, sim::RemotePanel::FrontPanelLights), 1);
    tick();
    SendFrame(bus, display, 0xA3);
    EXPECT_EQ(bus.panel.KeyLit(49, sim::RemotePanel::FrontPanelLights), 0);
    EXPECT_EQ(bus.panel.Faults().Total(), 0);
}

// Waits (real time) until the transmitter task sleeps on the virtual clock
// until `wake`.
bool SleepsUntil(long long wake)
{
    for (int i = 0; i < 10'000; ++i) {
        if (RTXClock::Sleepers() >= 1 && RTXClock::EarliestWake() == wake)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The transmitter's pause, and the least of it a new LCD text lets run.
constexpr long long kPause = RemoteBusTransmitter::kFrameSleepUs;
constexpr long long kLeast = RemoteBusTransmitter::kLeastPauseUs;
static_assert(kPause == 36'000 && kLeast > 0 && kLeast < kPause);

// Waits until the panel has decoded `count` blocks of the kind.
bool Decoded(RemoteBus &bus, uint8_t block, long count)
{
    return bus.panel.WaitFor([&](const sim::RemoteBusDecoder &d) { return d.Blocks(block) >= count; }, 10'000);
}

// The task's frame on the virtual clock: the whole display set goes out in
// one write, byte for byte what a frame sent directly puts on the line,
// then one sleep of 36 ms while nothing changes; a new page wakes the task
// at once once the pause's least part is over, and never ends that least
// part early.
TEST(DisplaySet, TheTransmitterSendsEachFrameInOneWriteThenOneSleepThatANewLcdTextEnds)
{
    morva::test::VirtualClock clock;
    // The display set outlives the task that reads it.
    Display display(nullptr);
    display.Lcd()->WriteString(0, 0, "FIRST PAGE", 0);
    // The meters as levels.
    display.BitmaskFlag(0);
    for (int t = 0; t < TrackMeters::kTracks; ++t)
        display.Meters()->Level(t, 0, short(t * 680));
    // The same frame sent directly by a transmitter of its own: the bytes
    // the task must put on the line.
    std::vector<uint8_t> want;
    {
        RemoteBus direct;
        ASSERT_TRUE(direct.started);
        ASSERT_EQ(display.Send(direct.tx.get()), 0);
        ASSERT_EQ(display.Send(direct.tx.get()), 0);
        ASSERT_GT(direct.tx->PortWrites(), 2) << "a direct frame writes block by block";
        ASSERT_TRUE(Decoded(direct, 0xA3, 2));
        want = direct.panel.Recorded();
        ASSERT_GT(want.size(), 300u);
    }
    RemoteBus bus;
    ASSERT_TRUE(bus.started);

    const long long start = RTXClock::Now();
    bus.tx->Schedule();
    // The whole frame, then the pause.
    ASSERT_TRUE(SleepsUntil(start + kPause));
    ASSERT_TRUE(Decoded(bus, 0xD2, 1));
    ASSERT_TRUE(Decoded(bus, 0xA3, 1));
    EXPECT_EQ(bus.tx->Frames(), 1);
    EXPECT_EQ(bus.tx->PortWrites(), 1);
    EXPECT_EQ(bus.tx->PauseSleeps(), 1);
    // Nothing changed: the next frame once the pause is over, and one
    // sleep again.
    RTXClock::Advance(kPause);
    ASSERT_TRUE(SleepsUntil(start + 2 * kPause));
    EXPECT_EQ(bus.tx->Frames(), 2);
    EXPECT_EQ(bus.tx->PortWrites(), 2);
    EXPECT_EQ(bus.tx->PauseSleeps(), 2);
    EXPECT_EQ(bus.tx->ShortPauses(), 0);
    EXPECT_EQ(bus.Line(long(want.size())), want);

    // A new page written as the pause begins wakes the task, which lets
    // the least part run out: the next frame carries the page.
    display.Lcd()->WriteString(0, 0, "SECOND PAGE", 0);
    const long long second = start + kPause;
    ASSERT_TRUE(SleepsUntil(second + kLeast));
    EXPECT_EQ(bus.panel.Blocks(0xD2), 2);
    RTXClock::Advance(kLeast);
    ASSERT_TRUE(SleepsUntil(second + kLeast + kPause));
    ASSERT_TRUE(Decoded(bus, 0xD2, 3));
    EXPECT_EQ(bus.panel.LcdLine(0), "SECOND PAGE     ");
    EXPECT_EQ(bus.tx->ShortPauses(), 1);

    // A page written once the least part is over ends the pause with no
    // time passing.
    const long long third = second + kLeast;
    RTXClock::Advance(kLeast);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RTXClock::EarliestWake(), third + kPause) << "no look while nothing changes";
    display.Lcd()->WriteString(0, 0, "THIRD PAGE ", 0);
    ASSERT_TRUE(SleepsUntil(third + kLeast + kPause));
    // The page written again as it is (the animator's redraw) leaves the
    // task asleep.
    const long sleeps = bus.tx->PauseSleeps();
    display.Lcd()->WriteString(0, 0, "THIRD PAGE ", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RTXClock::EarliestWake(), third + kLeast + kPause);
    EXPECT_EQ(bus.tx->PauseSleeps(), sleeps) << "no look for a text that did not change";
    ASSERT_TRUE(Decoded(bus, 0xD2, 4));
    EXPECT_EQ(bus.panel.LcdLine(0), "THIRD PAGE      ");
    EXPECT_EQ(bus.tx->ShortPauses(), 2);
    EXPECT_EQ(bus.tx->Frames(), 4);
    EXPECT_EQ(bus.tx->PortWrites(), 4);
    EXPECT_EQ(bus.panel.Faults().Total(), 0);
}

// A soloed slave's new page, as its display packet reaches the master's
// link, wakes the pause as the unit's own LCD writes do: no time passes
// between the packet and the frame that carries it.
TEST(DisplaySet, ASoloedSlavesNewPageEndsThePauseWithoutALookEveryFewMilliseconds)
{
    morva::test::VirtualClock clock;
    Display display(nullptr);
    display.Lcd()->WriteString(0, 0, "MASTER PAGE", 0);
    SoloingMaster link;
    link.LinkFlag(true);
    link.SoloMode(true, 3);
    link.solo = 3;
    link.SlaveStatus(3).Update([](RovazUrizSlaveStatus::Data &d) { d.lcd = "SLAVE PAGE ONE"; });
    RemoteBus bus;
    ASSERT_TRUE(bus.started);

    const long long start = RTXClock::Now();
    bus.tx->Schedule();
    ASSERT_TRUE(SleepsUntil(start + kPause));
    ASSERT_TRUE(Decoded(bus, 0xD2, 1));
    EXPECT_EQ(bus.panel.LcdLine(0), "SLAVE PAGE ONE  ");
    // The slave's text stands still: the pause is one sleep to its end.
    RTXClock::Advance(kLeast);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RTXClock::EarliestWake(), start + kPause);
    EXPECT_EQ(bus.tx->PauseSleeps(), 1);
    EXPECT_EQ(bus.tx->Frames(), 1);

    linkcodec::Message m;
    m.command = 39;  // the display packet
    m.raw.assign(linkcodec::kLightsBytes, 0);
    m.text = "SLAVE PAGE TWO";
    m.text.resize(linkcodec::kLcdChars, ' ');
    RovazUrizPacket packet(0, m.command);
    ASSERT_EQ(linkcodec::Encode(m, packet), err::NoError);
    link.Process(packet);
    const long long second = start + kLeast;
    ASSERT_TRUE(SleepsUntil(second + kPause));
    ASSERT_TRUE(Decoded(bus, 0xD2, 2));
    EXPECT_EQ(bus.panel.LcdLine(0), "SLAVE PAGE TWO  ");
    EXPECT_EQ(bus.tx->ShortPauses(), 1);
    EXPECT_EQ(display.Lcd()->Line(0), "MASTER PAGE     ");

    // The same page again wakes nobody: the pause runs its course.
    RTXClock::Advance(kLeast);
    const long sleeps = bus.tx->PauseSleeps();
    link.Process(packet);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RTXClock::EarliestWake(), second + kPause);
    EXPECT_EQ(bus.tx->PauseSleeps(), sleeps);
    EXPECT_EQ(bus.tx->ShortPauses(), 1);
}

}  // namespace
