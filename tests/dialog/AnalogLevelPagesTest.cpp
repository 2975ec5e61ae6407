// The analogue reference level pages on the dialog manager with the
// front-panel display: the chain's lines, the two bits each page writes
// with every other bit kept, the card's levels the engine was given after
// each page, and what CANCEL keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/AnalogLevelDialogs.h"
#include "dialog/SettingsPageFixture.h"

namespace dialogtest {
namespace {

using namespace panelkey;

class AnalogLevelPages : public SettingsPageTest {
protected:
    // The debug log from `mark` on.
    std::string LogSince(size_t mark) const { return log.Text().substr(mark); }
    static int Count(const std::string &text, const std::string &needle)
    {
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }
};

// Both ways to the same bits: the lines each page opens on, the keys, and
// the word stored; bit 0 and bit 6 (no level of these pages) stay set.
TEST_F(AnalogLevelPages, EachPathWritesItsTwoBitsAndKeepsTheOthers)
{
    const struct {
        const char *path;
        std::vector<unsigned> choose;  // on "REFERENCE TO:"
        const char *inOpens, *inAfter, *outOpens, *outAfter;
        unsigned inKey, outKey;
        const char *appliedIn, *appliedOut;  // the engine's lines after each page
    } cases[] = {
        {"0 dBFS",
         {},
         "0 dBFS= +22 dBu ",
         "0 dBFS= +20 dBu ",
         "0 dBFS= +22 dBu ",
         "0 dBFS= +24 dBu ",
         kDown,
         kUp,
         "SetAnalogueLevels: +20 +22",
         "SetAnalogueLevels: +20 +24"},
        {"+4 dBu",
         {kRight},
         "+4 dBu= -18 dBFS",
         "+4 dBu= -16 dBFS",
         "+4 dBu= -18 dBFS",
         "+4 dBu= -20 dBFS",
         kDown,
         kUp,
         "SetAnalogueLevels: +20 +22",
         "SetAnalogueLevels: +20 +24"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Index 2 both ways (the factory 40), with bits 0 and 6 set.
        const int before = 40 | 1 | 64;
        P()->AudioLevel(before);
        controller->ClearDirtyMask();
        const size_t mark = log.Text().size();
        Open(new AudioLevelDialog(0));
        EXPECT_EQ(Lcd(0), "REFERENCE TO:   ");
        EXPECT_EQ(Lcd(1), " 0 dBFS  +4 dBu ");
        for (unsigned key : c.choose)
            Tap(key);
        Tap(kEnter);
        EXPECT_EQ(Lcd(0), "ANALOGUE IN:    ");
        EXPECT_EQ(Lcd(1), c.inOpens);
        Tap(c.inKey);
        EXPECT_EQ(Lcd(1), c.inAfter);
        Tap(kEnter);
        EXPECT_EQ(P()->AudioLevel(), before - (2 << 2) + (1 << 2)) << "input index 1 at once";
        EXPECT_EQ(Count(LogSince(mark), c.appliedIn), 1) << LogSince(mark);
        EXPECT_EQ(Lcd(0), "ANALOGUE OUT:   ");
        EXPECT_EQ(Lcd(1), c.outOpens);
        Tap(c.outKey);
        EXPECT_EQ(Lcd(1), c.outAfter);
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root) << "the output page closes the chain";
        const int after = P()->AudioLevel();
        EXPECT_EQ((after >> 2) & 3, 1);
        EXPECT_EQ((after >> 4) & 3, 3);
        EXPECT_EQ(after & ~0x3C, before & ~0x3C) << "bits 0-1 and above 5 kept";
        const std::string applied = LogSince(mark);
        EXPECT_EQ(Count(applied, c.appliedOut), 1) << applied;
        EXPECT_LT(applied.find(c.appliedIn), applied.find(c.appliedOut)) << applied;
        EXPECT_NE(controller->DirtyMask() & Controller::kDirtyPrefs, 0);
    }
}

// Index 1 reads "+20 dBu" one way and "-16 dBFS" the other; the choice page
// opens on "0 dBFS" whatever path was taken before.
TEST_F(AnalogLevelPages, BothWaysShowOneSettingAndTheChoiceAlwaysOpensOnFullScale)
{
    P()->AudioLevel((1 << 2) | (3 << 4));
    Open(new AudioLevelDialog(0));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(Lcd(1), "+4 dBu= -16 dBFS");
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root) << "CANCEL closes the chain";
    auto *choice = new AudioLevelDialog(0);
    Open(choice);
    EXPECT_EQ(choice->Choice(), 0);
    Tap(kEnter);
    EXPECT_EQ(Lcd(1), "0 dBFS= +20 dBu ");
    Tap(kEnter);
    EXPECT_EQ(Lcd(1), "0 dBFS= +24 dBu ");
    Tap(kCancel);
}

// CANCEL on the output page keeps the input level already set and leaves
// the output level alone.
TEST_F(AnalogLevelPages, CancelOnTheOutputPageKeepsTheNewInputLevel)
{
    P()->AudioLevel(40);
    Open(new AudioLevelDialog(0));
    Tap(kEnter);
    Tap(kUp);
    Tap(kEnter);
    Tap(kDown);
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(P()->AudioLevel(), (3 << 2) | (2 << 4));
    EXPECT_EQ(log.Count("SetAnalogueLevels: +24 +22"), 1) << log.Text();
    EXPECT_EQ(log.Count("SetAnalogueLevels: +24 +20"), 0) << log.Text();
}

}  // namespace
}  // namespace dialogtest
