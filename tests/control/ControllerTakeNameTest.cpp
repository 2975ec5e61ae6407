// The name of an automatic take: the project's first 12 characters padded
// with blanks, then "T" and the next three-digit take number, in exactly 16
// characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/Controller.h"

namespace {

TEST(TakeName, FollowsTheTakeNumberInSixteenCharacters)
{
    const struct {
        const char *current;
        const char *take;
    } rows[] = {
        {"CHORUS", "CHORUS      T002"},
        {"CHORUS      T002", "CHORUS      T003"},
        {"MIX A", "MIX A       T002"},
        {"MIX A       T009", "MIX A       T010"},
        {"MIX A       T099", "MIX A       T100"},
        // Three digits always: after the last take comes the first.
        {"MIX A       T999", "MIX A       T001"},
        {"MIX A       T000", "MIX A       T001"},
        // Not a take number at characters 13 and 14: the name is cut.
        {"A LONG SONG NAME", "A LONG SONG T002"},
        {"BRIDGE      TX12", "BRIDGE      T002"},
        {"", "            T002"},
        {nullptr, "            T002"},
    };
    for (const auto &row : rows) {
        char take[32];
        std::memset(take, 'x', sizeof take);
        Controller::TakeName(row.current, take);
        EXPECT_STREQ(take, row.take) << (row.current ? row.current : "(null)");
        EXPECT_EQ(std::strlen(take), 16u);
    }
}

}  // namespace
