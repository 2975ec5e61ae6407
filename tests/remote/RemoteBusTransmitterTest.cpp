// The remote-bus transmitter judged by the bytes on a real pseudo-terminal:
// golden streams of the poll interleaving, the block writes and the system
// byte check; random frames rebuilt by the simulated panel's own decoder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RemoteBusFixture.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/LED.h"
#include "remote/TrackMeters.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "support/LogCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using morva::test::RemoteBus;

Bytes Counting(int first, int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i)
        b.push_back(uint8_t((first + i) & 0x7F));
    return b;
}

// `block` with poll bytes put before the block's bytes at the places given.
Bytes WithPolls(const Bytes &block, const std::vector<std::pair<size_t, uint8_t>> &polls)
{
    Bytes out;
    size_t next = 0;
    for (size_t i = 0; i < block.size(); ++i) {
        if (next < polls.size() && polls[next].first == i)
            out.push_back(polls[next++].second);
        out.push_back(block[i]);
    }
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct StreamCase {
    const char *name;
    std::function<void(RemoteBusTransmitter &)> send;
    Bytes line;
    long writes;
};

TEST(RemoteBusStream, GoldenStreamsAfterReset)
{
    // A pattern in the segment patterns: track t's logical pattern puts its
    // number in every byte group, segments 7 and 15 set on odd tracks.
    auto patterns = [](TrackMeters &m) {
        for (int t = 0; t < 24; ++t)
            m.Bitmask(t, (unsigned long)(t | t << 8 | t << 16) | (t & 1 ? (1ul << 7 | 1ul << 15) : 0));
    };
    Bytes segments = {0xC4};
    for (int group = 0; group < 3; ++group)
        for (int t = 0; t < 24; ++t)
            segments.push_back(uint8_t(group == 2 ? ((t & 0x1F) | (t & 1 ? 0x60 : 0)) : (t & 0x7F)));
    const std::string text = "RECORD  TRACK 01CHECK DISK  1234";
    Bytes lcdBlock = {0xD2};
    lcdBlock.insert(lcdBlock.end(), text.begin(), text.end());

    const StreamCase cases[] = {
        {"front-panel light block: 0x90 before 0xC1, 0xC0 after 32 further bytes",
         [](RemoteBusTransmitter &tx) {
             tx.SendByte(0xC1);
             const Bytes four = {1, 2, 3, 4};
             tx.SendData(four.data(), 4);
             tx.SendByte(5);
             tx.SendByte(6);
             const Bytes more = Counting(0x10, 26);
             tx.SendData(more.data(), unsigned(more.size()));
             tx.SendByte(0x2A);
         },
         Cat({{0x90, 0xC1, 1, 2, 3, 4, 5, 6}, Counting(0x10, 26), {0xC0, 0x2A}}), 2 + 1 + 1 + 1 + 1 + 2},
        {"poll order 0x90, 0xC0, 0x90 in one block",
         [](RemoteBusTransmitter &tx) {
             const Bytes data = Counting(0, 48);
             tx.SendData(data.data(), unsigned(data.size()));
         },
         WithPolls(Counting(0, 48), {{0, 0x90}, {33, 0xC0}, {47, 0x90}}), 1},
        {"72-byte segment block byte by byte with its polls at the countdown",
         [&](RemoteBusTransmitter &tx) {
             TrackMeters m;
             patterns(m);
             EXPECT_EQ(m.SendBitmasks(&tx, 0xC0, 0), 0);
         },
         WithPolls(segments, {{0, 0x90}, {33, 0xC0}, {47, 0x90}}), 73 + 3},
        {"32-byte LCD block in one write",
         [&](RemoteBusTransmitter &tx) {
             LCD lcd;
             lcd.WriteString(0, 0, text.substr(0, 16).c_str(), 0);
             lcd.WriteString(0, 1, text.substr(16).c_str(), 0);
             EXPECT_EQ(lcd.Send(&tx, 0xD0), 0);
         },
         Cat({{0x90}, lcdBlock}), 3},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.name);
        RemoteBus bus;
        ASSERT_TRUE(bus.started);
        bus.tx->Reset();
        const long before = bus.tx->Writes();
        c.send(*bus.tx);
        EXPECT_EQ(bus.Line(long(c.line.size())), c.line);
        EXPECT_EQ(bus.tx->Writes() - before, c.writes);
    }
}

TEST(RemoteBusStream, SystemByteCheckLogsOnlyCommandsZeroAndAboveSixAndSendsEveryByte)
{
    RemoteBus bus;
    ASSERT_TRUE(bus.started);
    morva::test::LogCapture log;
    Bytes sent;
    for (int b = 0x80; b <= 0x87; ++b) {
        EXPECT_EQ(bus.tx->SendByte(uint8_t(b)), 0);
        sent.push_back(uint8_t(b));
    }
    struct {
        int byte;
        int logged;
    } const rows[] = {{0x80, 1}, {0x81, 0}, {0x82, 0}, {0x83, 0}, {0x84, 0}, {0x85, 0}, {0x86, 0}, {0x87, 1}};
    for (const auto &r : rows) {
        char line[32];
        std::snprintf(line, sizeof line, "BAD SYSTEM BYTE %02xH", r.byte);
        EXPECT_EQ(log.Count(line), r.logged) << line;
    }
    EXPECT_EQ(bus.Line(9), WithPolls(sent, {{0, 0x90}}));
}

TEST(RemoteBusStream, TheConnectedTableIsPerAddressAndClearedByReset)
{
    RemoteBusTransmitter tx(nullptr);
    EXPECT_FALSE(tx.IsDeviceConnected(0x90));
    tx.DeviceConnected(0x90, true);
    tx.DeviceConnected(0xC0, true);
    EXPECT_TRUE(tx.IsDeviceConnected(0x90));
    EXPECT_FALSE(tx.IsDeviceConnected(0x91));
    tx.DeviceConnected(0xC0, false);
    EXPECT_FALSE(tx.IsDeviceConnected(0xC0));
    tx.Reset();
    EXPECT_FALSE(tx.IsDeviceConnected(0x90));
    // Without a bus every byte counts as sent.
    EXPECT_EQ(tx.SendByte(0xC1), 0);
    EXPECT_EQ(tx.SendData("abc", 3), 0);
}

// Random frames: every key's light, the clapper timecode, the LCD and the
// meters through the display set; the panel's decoder must rebuild exactly
// what was set, key by key.
TEST(RemoteBusStream, RandomFramesAreRebuiltExactlyByThePanelsDecoder)
{
    RemoteBus bus;
    ASSERT_TRUE(bus.started);
    Display display(nullptr);
    std::mt19937 random(20261214);
    // The remote unit answers, so its lights and the clapper timecode go
    // out as well.
    bus.tx->DeviceConnected(0x90, true);
    bus.panel.Lights([](sim::RemotePanel::LightDevice device, bool modelII, unsigned code) {
        static const LED::Device kDevices[] = {LED::FrontPanel, LED::RemoteUnitII, LED::MeterBridge, LED::FrontPanel2,
                                               LED::MeterBridge2};
        return LED::LightOf(
            device == sim::RemotePanel::RemoteUnitLights && !modelII ? LED::RemoteUnitI : kDevices[device], code);
    });

    for (int frame = 0; frame < 24; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Every key's light at random.
        std::vector<int> lit(LED::kKeyCodes);
        for (unsigned k = 0; k < LED::kKeyCodes; ++k) {
            lit[k] = int(random() & 1);
            display.Led()->ButtonLight(k, lit[k]);
        }
        uint8_t clapper[Display::kClapperFields];
        for (int f = Display::kClapperFields - 1; f >= 0; --f) {
            clapper[f] = uint8_t(random() & 0x7F);
            display.ClapperTimeCode(f, clapper[f]);
        }
        // The LCD: printable text, the cursor glyph somewhere now and then.
        std::string text;
        for (int i = 0; i < LCD::kChars; ++i)
            text += char(' ' + random() % 95);
        display.Lcd()->WriteString(0, 0, text.substr(0, 16).c_str(), 0);
        display.Lcd()->WriteString(0, 1, text.substr(16).c_str(), 0);
        display.Lcd()->CursorFlag(0, 0);
        if (frame % 3 == 0) {
            display.Lcd()->CursorX(int(random() % 16));
            display.Lcd()->CursorY(int(random() % 2));
            display.Lcd()->CursorFlag(1, 1);
        }
        // The meters: patterns drawn on some frames, levels on the others.
        TrackMeters *m = display.Meters();
        display.BitmaskFlag(frame % 2);
        for (int t = 0; t < TrackMeters::kTracks; ++t) {
            if (frame % 2)
                m->Bitmask(t, random() & 0x1FFFFF);
            else
                m->Level(t, 0, short(random() % 32768));
        }
        const uint8_t lastBlock = frame % 2 ? 0xA4 : 0xA3;
        const long lcdBefore = bus.panel.Blocks(0xD2), metersBefore = bus.panel.Blocks(lastBlock);
        ASSERT_EQ(display.Send(bus.tx.get()), 0);
        ASSERT_TRUE(bus.panel.WaitFor(
            [&](const sim::RemoteBusDecoder &d) {
                return d.Blocks(0xD2) > lcdBefore && d.Blocks(lastBlock) > metersBefore;
            },
            10'000));

        const sim::RemoteBusState s = bus.panel.State();
        EXPECT_EQ(s.remoteLightCount, 17);
        // Keys that share a light show the one written last; each light
        // the panel decoded is the one the set holds.
        const LED *led = display.Led();
        for (unsigned k = 0; k < LED::kKeyCodes; ++k) {
            const struct {
                sim::RemotePanel::LightDevice device;
                int held;
            } shown[] = {
                {sim::RemotePanel::FrontPanelLights, led->FPLight(LED::LightOf(LED::FrontPanel, k))},
                {sim::RemotePanel::RemoteUnitLights, led->QuelLight(LED::LightOf(LED::RemoteUnitII, k))},
                {sim::RemotePanel::MeterBridgeLights, led->MBLight(LED::LightOf(LED::MeterBridge, k))},
                {sim::RemotePanel::FrontPanel2Lights, led->FP48Light(LED::LightOf(LED::FrontPanel2, k))},
                {sim::RemotePanel::MeterBridge2Lights, led->MB48Light(LED::LightOf(LED::MeterBridge2, k))},
            };
            int shownAnywhere = 0;
            for (const auto &d : shown) {
                const int decoded = bus.panel.KeyLit(k, d.device);
                if (decoded >= 0) {
                    EXPECT_EQ(decoded, d.held) << "key " << k << " on device " << d.device;
                    shownAnywhere += decoded;
                }
            }
            // A key no other key shares a light with shows what was set.
            if (k == 1 || k == 284 || k == 402 || k == 379) {
                EXPECT_EQ(shownAnywhere > 0, lit[k] != 0) << "key " << k;
            }
        }
        EXPECT_EQ(Bytes(s.clapper, s.clapper + 5), Bytes(clapper, clapper + 5));
        EXPECT_EQ(display.ClapperTimeCode(0), 0xFF) << "the timecode goes out once";
        EXPECT_EQ(std::string(s.lcd, 32), display.Lcd()->Text());
        for (int t = 0; t < TrackMeters::kTracks; ++t) {
            if (frame % 2) {
                EXPECT_EQ(s.pattern[t], m->RawPattern(t)) << "track " << t;
            } else {
                EXPECT_EQ(s.power[t], m->Power(t)) << "track " << t;
                EXPECT_EQ(s.peak[t], m->Peak(t)) << "track " << t;
            }
        }
    }
    // Every byte with bit 7 set was a poll or a system byte of the table,
    // no block was cut, no data byte stood alone, and the polls kept their
    // distance.
    const sim::RemoteBusFaults f = bus.panel.Faults();
    EXPECT_EQ(f.badSystemBytes, 0);
    EXPECT_EQ(f.shortBlocks, 0);
    EXPECT_EQ(f.orphanData, 0);
    EXPECT_EQ(f.earlyPolls, 0);
    EXPECT_GE(bus.panel.FewestAfterPoll(0xC0), 13);
    EXPECT_GE(bus.panel.FewestAfterPoll(0x90), 32);
    EXPECT_GT(bus.panel.Polls(0xC0), 0);
    EXPECT_GT(bus.panel.Polls(0x90), 0);
}

}  // namespace

namespace {

// The transmitter sends frames while the controller's side writes the LCD
// and moves the cursor and the animator steps the cursor and the meters:
// every frame the panel decodes carries whole lines of one write, and the
// race checkers find nothing to say.
TEST(RemoteBusStream, FramesGoOutWhileTheLcdAndTheMetersChange)
{
    RemoteBus bus;
    ASSERT_TRUE(bus.started);
    Display display(nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> written{0};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            const std::string line = (i & 1) ? "ODD LINE TEXT  1" : "EVEN LINE TEXT 0";
            display.Lcd()->WriteString(0, 0, line.c_str(), 1);
            written.fetch_add(1);
            display.Lcd()->CursorFlag(0, 0);
            display.Lcd()->CursorX(i % 16);
            display.Lcd()->CursorFlag(1, i & 1);
            display.Meters()->Level(i % 48, 0, short(i * 97 % 32768));
        }
    });
    std::thread animator([&] {
        while (!stop) {
            display.Lcd()->PulseCursor();
            display.Meters()->PulseMeters(48);
            display.BitmaskFlag(int(display.Meters()->Pulses() / 7 % 2));
        }
    });
    // The frames go out once the writer has written (on a loaded host its
    // thread may start after 40 quick frames).
    while (written.load() == 0)
        std::this_thread::yield();
    for (int frame = 0; frame < 40; ++frame)
        ASSERT_EQ(display.Send(bus.tx.get()), 0);
    stop = true;
    writer.join();
    animator.join();
    ASSERT_TRUE(bus.panel.WaitFor([](const sim::RemoteBusDecoder &d) { return d.Blocks(0xD2) == 40; }, 10'000));
    // The last line decoded is one write's text, with at most the cursor
    // glyph over one of its characters.
    const std::string line0(bus.panel.State().lcd, 16);
    auto isLine = [&](const std::string &text) {
        int glyphs = 0;
        for (size_t i = 0; i < 16; ++i) {
            if (line0[i] == LCD::kCursorBlock)
                ++glyphs;
            else if (line0[i] != text[i])
                return false;
        }
        return glyphs <= 1;
    };
    EXPECT_TRUE(isLine("ODD LINE TEXT  1") || isLine("EVEN LINE TEXT 0")) << line0;
    EXPECT_EQ(bus.panel.Faults().Total(), 0);
}

}  // namespace

namespace {

// A bus whose port got no device (a unit with one bus) has nobody to hear
// its frames: its task parks instead of building one every 36 ms, and
// still ends when the transmitter goes.
TEST(RemoteBusStream, ABusWithoutADeviceSendsNoFrames)
{
    Display display(nullptr);
    display.Lcd()->WriteString(0, 0, "NOBODY READS", 0);
    RTXSimpleCommPort port(nullptr);
    ASSERT_FALSE(port.HasDevice());
    auto tx = std::make_unique<RemoteBusTransmitter>(&port);
    tx->Schedule();
    // Several frames' time: a task that sent would have sent by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(tx->Frames(), 0);
    EXPECT_EQ(tx->Writes(), 0);
    tx.reset();
}

}  // namespace
