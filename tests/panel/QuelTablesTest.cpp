// The remote units' test tables: their sizes, every name found in the
// key-name table (a misspelt name reads as code 0), no key twice, and the
// model switch.
#include <gtest/gtest.h>

#include <set>

#include "panel/Buttons.h"
#include "panel/QuelTables.h"
#include "settings/Options.h"

namespace {

// Uses EXPECT rather than ASSERT, so one run reports all the bad codes of a table instead of
// stopping at the first. The set lives only for this call, so a code is compared with its own list
// and not with an earlier one.
void ExpectKnownAndDistinct(const std::vector<unsigned> &codes, const char *what)
{
    std::set<unsigned> seen;
    for (unsigned code : codes) {
        EXPECT_NE(code, 0u) << what << ": a name the key table does not know";
        EXPECT_TRUE(seen.insert(code).second) << what << ": " << Buttons::Name(code) << " twice";
    }
}

TEST(QuelTablesTest, SizesNamesAndNoKeyTwice)
{
    EXPECT_EQ(quel::M_QuelIButtonTable().size(), 111u);
    EXPECT_EQ(quel::M_QuelIIButtonTable().size(), 168u);
    EXPECT_EQ(quel::M_QuelI_LEDTables().size(), 7u);
    EXPECT_EQ(quel::M_QuelII_LEDTables().size(), 10u);
    ExpectKnownAndDistinct(quel::M_QuelIButtonTable(), "first model's keys");
    ExpectKnownAndDistinct(quel::M_QuelIIButtonTable(), "second model's keys");
    // The rows are joined into one list, so a light that stands in two different rows of the same
    // model also counts as a repeat.
    std::vector<unsigned> lights;
    for (const auto &row : quel::M_QuelI_LEDTables())
        lights.insert(lights.end(), row.begin(), row.end());
    ExpectKnownAndDistinct(lights, "first model's lights");
    // Without this, a light that both models have would be reported as twice in the second model's
    // list.
    lights.clear();
    for (const auto &row : quel::M_QuelII_LEDTables())
        lights.insert(lights.end(), row.begin(), row.end());
    ExpectKnownAndDistinct(lights, "second model's lights");

    // The ends of the tables, by name.
    EXPECT_STREQ(Buttons::Name(quel::M_QuelIButtonTable().front()), "TRACK 1");
    EXPECT_STREQ(Buttons::Name(quel::M_QuelIButtonTable().back()), "MARK OUT");
    EXPECT_STREQ(Buttons::Name(quel::M_QuelIIButtonTable().back()), "FOOT 3 (PLAY/STOP)");
    EXPECT_STREQ(Buttons::Name(quel::M_QuelI_LEDTables().back().back()), "SEG B6");
    EXPECT_EQ(quel::M_QuelI_LEDTables().back().size(), 14u);
}

TEST(QuelTablesTest, TheSecondModelSwitchChoosesItsTables)
{
    // The addresses are compared, not the contents: the switch must hand out the very table of the
    // chosen model, and it is read again on each call.
    MORVA_veroZadirFlag = 1;
    EXPECT_EQ(&quel::ButtonTable(), &quel::M_QuelIIButtonTable());
    EXPECT_EQ(&quel::LedTables(), &quel::M_QuelII_LEDTables());
    // Setting 0 last also leaves the global switch on the first model for whatever test runs next
    // in this process.
    MORVA_veroZadirFlag = 0;
    EXPECT_EQ(&quel::ButtonTable(), &quel::M_QuelIButtonTable());
    EXPECT_EQ(&quel::LedTables(), &quel::M_QuelI_LEDTables());
}

}  // namespace
