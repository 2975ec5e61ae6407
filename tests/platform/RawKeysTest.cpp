#include "platform/RawKeys.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(RawKeys, ScancodesToRawCodes)
{
    // SDL scancodes (USB usages) of keys whose raw codes the panel mapping uses.
    const std::pair<int, int> cases[] = {
        {41, 1},     // Escape
        {58, 2},     // F1
        {69, 13},    // F12
        {70, 14},    // Print Screen
        {72, 16},    // Pause
        {53, 17},    // `
        {30, 18},    // 1
        {39, 27},    // 0
        {42, 30},    // Backspace
        {83, 34},    // Num Lock
        {43, 38},    // Tab
        {20, 39},    // Q
        {19, 48},    // P
        {57, 59},    // Caps Lock
        {4, 60},     // A
        {40, 71},    // Enter
        {29, 76},    // Z
        {16, 82},    // M
        {56, 85},    // /
        {82, 87},    // Up
        {88, 91},    // keypad Enter
        {224, 92},   // left Control
        {44, 94},    // Space
        {228, 96},   // right Control
        {80, 97},    // Left
        {81, 98},    // Down
        {79, 99},    // Right
        {98, 100},   // keypad 0
        {100, 105},  // the key left of Z
        {0, 0},      // unknown
        {1000, 0},  {-5, 0},
    };
    for (auto [scancode, raw] : cases)
        EXPECT_EQ(platform::RawKeyFromScancode(scancode), raw) << "scancode " << scancode;
}

TEST(RawKeys, EveryRawCodeReachable)
{
    // Every raw code 1..105 comes from some scancode, so each panel key of
    // the mapping can be typed.
    std::set<int> seen;
    for (int s = 0; s < 512; ++s)
        if (int raw = platform::RawKeyFromScancode(s))
            seen.insert(raw);
    for (int raw = 1; raw <= 105; ++raw)
        EXPECT_TRUE(seen.count(raw)) << "raw key " << raw;
}

}  // namespace
