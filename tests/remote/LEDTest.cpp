// The key lights: the maps from key code to light per device checked
// against the wiring lists read by a python script, the light bytes of the
// keys the panel shows, the project digits, a change of remote-unit model,
// the packed form, the custom map's PLAY/STOP swap, a model detection
// running while other threads switch lights and send frames, and lights
// rewritten as they are (as the animator does many times a second) next to
// shared lights and lights set by number.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "remote/Display.h"
#include "remote/LED.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "settings/Options.h"
#include "support/TempHome.h"

namespace {

class LEDTest : public ::testing::Test {
protected:
    void SetUp() override { MORVA_veroZadirFlag = 1; }
    void TearDown() override
    {
        MORVA_veroZadirFlag = 1;
        DISPLAY_CustomLEDmap(0);
    }
};

TEST_F(LEDTest, TheMapsMatchTheWiringListsReadByPython)
{
    morva::test::TempDir dir("lights");
    const std::string input = dir / "light_tables.txt";
    {
        std::ofstream out(input);
        const struct {
            const char *name;
            LED::Device device;
        } devices[] = {{"fp", LED::FrontPanel},  {"quel1", LED::RemoteUnitI}, {"quel2", LED::RemoteUnitII},
                       {"mb", LED::MeterBridge}, {"fp48", LED::FrontPanel2},  {"mb48", LED::MeterBridge2}};
        for (const auto &d : devices)
            for (unsigned k = 0; k < LED::kKeyCodes; ++k)
                out << d.name << " " << k << " " << LED::LightOf(d.device, k) << "\n";
        for (unsigned k = 0; k < LED::kKeyCodes; ++k)
            out << "COMMON " << k << " " << LED::CommonBitOf(k) << "\n";
        out << "COUNT " << LED::CommonBitCount() << "\n";
    }
    const std::string script = std::string(MORVA_SOURCE_DIR) + "/tests/remote/scripts/light_tables.py";
    FILE *p = popen(("/usr/bin/python3 " + script + " < " + input).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p))
        out += buffer;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(out, "OK\n");
    EXPECT_EQ(LED::CommonBitCount(), 319);
    EXPECT_EQ(LED::DataSize(), 40);
    // Every common bit names its key back.
    for (unsigned k = 1; k < LED::kKeyCodes; ++k)
        if (int bit = LED::CommonBitOf(k)) {
            EXPECT_EQ(LED::KeyOfCommonBit(bit), k);
        }
}

TEST_F(LEDTest, AKeyLightsEveryDeviceThatShowsIt)
{
    LED led;
    EXPECT_EQ(led.QuelSize(), 17);
    for (int l = 0; l < 8 * 7; ++l)
        ASSERT_EQ(led.FPLight(l), 0) << "all dark after construction";
    led.ButtonLight(49, 1);  // PLAY
    EXPECT_EQ(led.ButtonLight(49), 1);
    EXPECT_EQ(led.FPLight(23), 1) << "front-panel byte 3 bit 2";
    EXPECT_EQ(led.QuelLight(51), 1) << "remote-unit byte 7 bit 2";
    EXPECT_EQ(led.QuelData()[7], 0x7F & ~0x04);
    // PLAY (FP) shares the front panel's light but keeps its own state.
    EXPECT_EQ(led.LitKeys(), (std::vector<unsigned>{49}));
    led.ButtonLight(55, 0);
    EXPECT_EQ(led.FPLight(23), 0) << "the light shows the key switched last";
    EXPECT_EQ(led.ButtonLight(49), 1);
    EXPECT_EQ(led.QuelLight(51), 1);
    led.ButtonLight(49, 1);
    // Track 1's arm key shows on the meter bridge only.
    led.ButtonLight(284, 1);
    EXPECT_EQ(led.MBLight(56), 1);
    EXPECT_EQ(led.FPLight(56 % 56), 0);
    led.ButtonLight(49, 0);
    EXPECT_EQ(led.FPLight(23), 0);
    EXPECT_EQ(led.QuelLight(51), 0);
    // A key no device shows keeps its state; codes outside the table are
    // ignored.
    led.ButtonLight(50, 1);
    EXPECT_EQ(led.ButtonLight(50), 1);
    led.ButtonLight(602, 1);
    led.ButtonLight(~0u, 1);
    EXPECT_EQ(led.ButtonLight(602), 0);
}

TEST_F(LEDTest, ARowSwitchedAtOnceLeavesTheLightsAsKeyByKeyDoes)
{
    // Rows over shared lights (PLAY and PLAY (FP) share one on the front
    // panel), the meter bridge's rows, the macro keys and a row running
    // past the table's end; a pattern, not all one value.
    struct Row {
        unsigned first;
        int count;
    };
    const Row rows[] = {{1, 48}, {45, 16}, {188, 48}, {236, 48}, {284, 48}, {332, 48}, {395, 8}, {590, 20}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.first);
        LED one, row;
        std::vector<uint8_t> on(size_t(r.count));
        for (int i = 0; i < r.count; ++i)
            on[size_t(i)] = uint8_t((i * 7 + int(r.first)) % 3 == 0);
        for (int i = 0; i < r.count; ++i)
            one.ButtonLight(r.first + unsigned(i), on[size_t(i)]);
        row.ButtonLights(r.first, on.data(), r.count);
        EXPECT_EQ(row.LitKeys(), one.LitKeys());
        EXPECT_FALSE(row.LitKeys().empty());
        EXPECT_EQ(row.Writes(), one.Writes());
        std::vector<uint8_t> a(size_t(LED::DataSize())), b(size_t(LED::DataSize()));
        one.CopyTo(a.data());
        row.CopyTo(b.data());
        EXPECT_EQ(a, b);
        for (int l = 0; l < 8 * 7; ++l) {
            ASSERT_EQ(row.FPLight(l), one.FPLight(l)) << "front-panel light " << l;
            ASSERT_EQ(row.FP48Light(l), one.FP48Light(l)) << "second front-panel light " << l;
        }
        for (int l = 0; l < 17 * 7; ++l)
            ASSERT_EQ(row.QuelLight(l), one.QuelLight(l)) << "remote-unit light " << l;
        for (int l = 0; l < 16 * 7; ++l) {
            ASSERT_EQ(row.MBLight(l), one.MBLight(l)) << "meter-bridge light " << l;
            ASSERT_EQ(row.MB48Light(l), one.MB48Light(l)) << "second meter-bridge light " << l;
        }
    }
}

// Each light of each device shows the last write that reached it: a key's
// write (its own or one of the keys sharing the light) or a light set by
// number. Writes of a key's own state again and again (what the animator
// does between changes) must not hide a write between them.
TEST_F(LEDTest, EveryLightShowsItsLastWriteAmongRepeatedWrites)
{
    LED led;
    ASSERT_FALSE(DISPLAY_PlayStopSwapped());
    const LED::Device quel = led.QuelSize() == LED::kQuelIISize ? LED::RemoteUnitII : LED::RemoteUnitI;
    struct Bank {
        LED::Device device;
        int lights;
        int (LED::*get)(int) const;
        void (LED::*set)(int, int);
    };
    const Bank banks[] = {{LED::FrontPanel, LED::kFPSize * 7, &LED::FPLight, &LED::FPLight},
                          {quel, led.QuelSize() * 7, &LED::QuelLight, &LED::QuelLight},
                          {LED::MeterBridge, LED::kMBSize * 7, &LED::MBLight, &LED::MBLight},
                          {LED::FrontPanel2, LED::kFPSize * 7, &LED::FP48Light, &LED::FP48Light},
                          {LED::MeterBridge2, LED::kMBSize * 7, &LED::MB48Light, &LED::MB48Light}};
    // Every light starts dark; the model follows each write.
    std::vector<std::vector<int>> shown;
    for (const Bank &b : banks)
        shown.emplace_back(size_t(b.lights), 0);
    auto keyWrite = [&](unsigned code, int on) {
        for (size_t i = 0; i < std::size(banks); ++i) {
            const int l = LED::LightOf(banks[i].device, code);
            if (l >= 0 && l < banks[i].lights)
                shown[i][size_t(l)] = on ? 1 : 0;
        }
    };
    // Transport keys sharing front-panel lights, tracks, the meter bridge's
    // rows, the digits' segments, macro keys.
    const unsigned keys[] = {1,  2,   24,  25,  48,  49,  51,  52,  53,  54,  55,  57,  58,  59,  60,  61, 97,
                             98, 188, 189, 236, 237, 260, 284, 285, 308, 332, 356, 154, 155, 162, 395, 402};
    std::mt19937 random(19);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // The animator's pass: the same rows with the same values, many times.
    uint8_t row[48] = {};
    for (int i = 0; i < 48; ++i)
        row[i] = uint8_t(i % 3 == 0);
    for (int step = 0; step < 1500; ++step) {
        switch (pick(5)) {
        case 0:
        case 1: {
            const unsigned code = keys[pick(int(std::size(keys)))];
            const int on = pick(2);
            led.ButtonLight(code, on);
            keyWrite(code, on);
            break;
        }
        case 2: {
            const unsigned first = pick(2) ? 1 : 284;
            if (pick(4) == 0)
                row[pick(48)] ^= 1;
            led.ButtonLights(first, row, 48);
            for (int i = 0; i < 48; ++i)
                keyWrite(first + unsigned(i), row[i]);
            break;
        }
        case 3: {
            // A repeat of a key's last state, many times over.
            const unsigned code = keys[pick(int(std::size(keys)))];
            const int on = led.ButtonLight(code);
            for (int i = 0; i < 3; ++i)
                led.ButtonLight(code, on);
            keyWrite(code, on);
            break;
        }
        default: {
            const size_t b = size_t(pick(int(std::size(banks))));
            const int l = pick(banks[b].lights);
            const int on = pick(2);
            (led.*banks[b].set)(l, on);
            shown[b][size_t(l)] = on;
            break;
        }
        }
        for (size_t b = 0; b < std::size(banks); ++b)
            for (int l = 0; l < banks[b].lights; ++l)
                ASSERT_EQ((led.*banks[b].get)(l), shown[b][size_t(l)])
                    << "step " << step << " device " << banks[b].device << " light " << l;
    }
}

TEST_F(LEDTest, TheProjectDigitsShowTheirSegmentPatterns)
{
    auto digit = [](const LED &led, unsigned first) {
        int mask = 0;
        for (unsigned k = 0; k < 7; ++k)
            mask |= led.ButtonLight(first + k) << k;
        return mask;
    };
    LED led;
    struct Row {
        int number;
        int left, right;
    } const rows[] = {{7, 0x3F, 0x07}, {-1, 0, 0}, {123, 0x5B, 0x4F}, {88, 0x7F, 0x7F}, {40, 0x66, 0x3F}};
    for (const Row &r : rows) {
        led.DigitLight(r.number);
        EXPECT_EQ(digit(led, LED::kLeftDigitKey), r.left) << r.number;
        EXPECT_EQ(digit(led, LED::kRightDigitKey), r.right) << r.number;
    }
    // Scrolling 345 in: dark, "5" at the right, "45", "5" at the left.
    struct Step {
        int mode;
        int left, right;
    } const steps[] = {{0, 0, 0}, {1, 0, 0x6D}, {2, 0x66, 0x6D}, {3, 0x6D, 0}, {9, 0x6D, 0}};
    for (const Step &s : steps) {
        led.ScrollDigitLight(345, s.mode);
        EXPECT_EQ(digit(led, LED::kLeftDigitKey), s.left) << s.mode;
        EXPECT_EQ(digit(led, LED::kRightDigitKey), s.right) << s.mode;
    }
}

TEST_F(LEDTest, AModelChangeKeepsTheLitKeysLit)
{
    LED led;
    for (unsigned k : {1u, 49u, 53u, 72u, 284u, 154u, 402u})
        led.ButtonLight(k, 1);
    MORVA_veroZadirFlag = 0;
    led.Reset();
    EXPECT_EQ(led.QuelSize(), 9);
    EXPECT_EQ(led.QuelLight(23), 1) << "PLAY on the first model's light";
    EXPECT_EQ(led.QuelLight(36), 1) << "AUTO PLAY";
    EXPECT_EQ(led.QuelLight(53), 1) << "SEG A0";
    for (unsigned k : {1u, 49u, 53u, 72u, 284u, 154u})
        EXPECT_EQ(led.ButtonLight(k), 1) << k;
    EXPECT_EQ(led.ButtonLight(402), 1) << "MACRO 8 has no light on the first model but keeps its state";
    MORVA_veroZadirFlag = 1;
    led.Reset();
    EXPECT_EQ(led.QuelSize(), 17);
    EXPECT_EQ(led.QuelLight(51), 1);
    EXPECT_EQ(led.QuelLight(109), 1) << "SEG A0 on the second model";
    EXPECT_EQ(led.QuelLight(101), 1) << "MACRO 8 back on its light";
    // A set fixed to the second model keeps its size.
    LED local(true);
    MORVA_veroZadirFlag = 0;
    local.Reset();
    EXPECT_EQ(local.QuelSize(), 17);
}

TEST_F(LEDTest, ThePackedFormCarriesEveryKeyWithACommonBit)
{
    std::mt19937 random(602);
    LED from, to;
    for (unsigned k = 0; k < LED::kKeyCodes; ++k)
        from.ButtonLight(k, int(random() & 1));
    std::vector<uint8_t> packed(size_t(LED::DataSize()), 0xEE);
    from.CopyTo(packed.data());
    to.CopyFrom(packed.data());
    int carried = 0;
    for (unsigned k = 0; k < LED::kKeyCodes; ++k)
        if (LED::CommonBitOf(k)) {
            EXPECT_EQ(to.ButtonLight(k), from.ButtonLight(k)) << k;
            carried += from.ButtonLight(k);
        }
    EXPECT_GT(carried, 100);
    EXPECT_EQ(packed[0] & 1, 0) << "bit 0 stands for key 0";
}

TEST_F(LEDTest, TheCustomMapSwapsThePlayAndStopLightsOfTheSecondModel)
{
    Display display(nullptr);
    LED *led = display.Led();
    led->ButtonLight(49, 1);
    EXPECT_EQ(led->QuelLight(51), 1);
    REMBUS_CustomKeymap(3);
    EXPECT_EQ(led->QuelLight(52), 1) << "PLAY moved";
    EXPECT_EQ(led->QuelLight(51), 0);
    EXPECT_EQ(led->ButtonLight(49), 1);
    led->ButtonLight(52, 1);
    EXPECT_EQ(led->QuelLight(51), 1) << "STOP on PLAY's old light";
    EXPECT_EQ(led->FPLight(24), 1) << "the front panel keeps its own";
    REMBUS_CustomKeymap(0);
    EXPECT_EQ(led->QuelLight(51), 1);
    EXPECT_EQ(led->QuelLight(52), 1);
    led->ButtonLight(52, 0);
    EXPECT_EQ(led->QuelLight(51), 1);
    EXPECT_EQ(led->QuelLight(52), 0);
}

// A transmitter without a port: every write succeeds.
TEST_F(LEDTest, AModelDetectionLosesNoLightWhileOthersWriteAndSend)
{
    Display display(nullptr);
    RemoteBusTransmitter tx(nullptr);
    tx.DeviceConnected(0x90, true);
    std::atomic<bool> stop{false};
    std::thread detector([&] {
        for (int i = 0; !stop; ++i) {
            MORVA_veroZadirFlag = i % 2;
            display.Reset();
        }
    });
    std::thread sender([&] {
        while (!stop)
            EXPECT_EQ(display.Send(&tx), 0);
    });
    // Keys every model shows on some device.
    const unsigned keys[] = {1, 24, 49, 51, 52, 53, 61, 72, 188, 236, 284, 307, 332, 379};
    int lost = 0;
    for (int round = 0; round < 400; ++round)
        for (unsigned k : keys) {
            const int on = (round + int(k)) % 2;
            display.Led()->ButtonLight(k, on);
            lost += display.Led()->ButtonLight(k) != on;
        }
    stop = true;
    detector.join();
    sender.join();
    EXPECT_EQ(lost, 0);
}

}  // namespace
