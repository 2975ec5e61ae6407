// The archiver's free-space checks over a table of disk groups standing in
// for the engine's, with the sets of a catalog selected.
#include <gtest/gtest.h>

#include <memory>

#include "archiver/Archiver.h"
#include "model/DataSet.h"

namespace {

struct Group {
    unsigned long freeBlocks;
    unsigned long reservedKB;
    long total;
    int installed;
};

Archiver::DiskGroups Table(const Group (&groups)[Archiver::kDiskGroups])
{
    Archiver::DiskGroups g;
    g.blocksFree = [&groups](int i) { return groups[i].freeBlocks; };
    g.reservedKBytes = [&groups](int i) { return groups[i].reservedKB; };
    g.total = [&groups](int i) { return groups[i].total; };
    g.installed = [&groups](int i) { return groups[i].installed; };
    return g;
}

// A selected set needing `blocks[g]` on each group.
std::unique_ptr<DataSet> Needing(const unsigned long (&blocks)[Archiver::kDiskGroups], int selected = 1)
{
    auto set = std::make_unique<DataSet>();
    for (int g = 0; g < Archiver::kDiskGroups; ++g)
        if (blocks[g])
            set->AddGroupCount(g, blocks[g]);
    set->SelectedFlag(selected);
    return set;
}

TEST(ArchiverSpace, ReportsTheFirstShortGroupAndMarksOnlyUninstalledShortGroups)
{
    // Group 1: 100 free + 1.5 x 40 reserved = 160 < 200, installed.
    // Group 3: empty (no reserve added), 50 needed, not installed.
    // Group 6: 10 free + 15 = 25 < 30, not installed.
    // Group 2: exactly enough; group 4 short but its set is not selected.
    static const Group groups[Archiver::kDiskGroups] = {
        {1000, 0, 5000, 1}, {100, 40, 5000, 1}, {90, 20, 5000, 1}, {0, 500, 5000, 0},
        {5, 0, 5000, 0},    {1000, 0, 5000, 1}, {10, 10, 5000, 0}, {0, 0, 0, 0},
    };
    Archiver a;
    a.Groups(Table(groups));
    ASSERT_EQ(a.Catalog()->AddSet(Needing({500, 200, 120, 50, 0, 0, 30, 0}), 1, "ONE"), err::NoError);
    ASSERT_EQ(a.Catalog()->AddSet(Needing({0, 0, 0, 0, 99, 0, 0, 0}, 0), 2, "TWO"), err::NoError);
    int group = -1;
    unsigned long shortfall = 0, uninstalled = ~0ul;
    EXPECT_FALSE(a.IsSpaceAvailable(&group, &shortfall, &uninstalled));
    EXPECT_EQ(group, 1);
    EXPECT_EQ(shortfall, 40u);
    EXPECT_EQ(uninstalled, (1ul << 3) | (1ul << 6));
    EXPECT_FALSE(a.IsSpaceAvailable(nullptr, nullptr, nullptr)) << "every out-argument may be null";
    // Unselected, the first set needs nothing.
    a.Catalog()->DataSet(0)->SelectedFlag(0);
    group = -1;
    EXPECT_TRUE(a.IsSpaceAvailable(&group, &shortfall, &uninstalled));
    EXPECT_EQ(group, -1);
    EXPECT_EQ(uninstalled, 0u);
}

// A selected set in the legacy format (blocks without group counts) is
// judged by the legacy check: the smallest free count of the groups that
// have a size against the selected legacy blocks.
TEST(ArchiverSpace, ALegacySetSelectedIsJudgedByTheLegacyCheck)
{
    static const Group groups[Archiver::kDiskGroups] = {
        {800, 0, 5000, 1}, {300, 1000, 5000, 1}, {0, 0, 0, 0}, {0, 0, 0, 0},
        {0, 0, 0, 0},      {0, 0, 0, 0},         {0, 0, 0, 0}, {0, 0, 0, 0},
    };
    static const Group none[Archiver::kDiskGroups] = {};
    Archiver a;
    auto legacy = std::make_unique<DataSet>();
    legacy->BlockCount(299);
    legacy->SelectedFlag(1);
    ASSERT_TRUE(legacy->IsOldFormat());
    ASSERT_EQ(a.Catalog()->AddSet(std::move(legacy), 1, "OLD"), err::NoError);
    a.Groups(Table(groups));
    int group = -1;
    EXPECT_TRUE(a.IsSpaceAvailable(&group, nullptr, nullptr));
    EXPECT_TRUE(a.IsOldSpaceAvailable());
    a.Catalog()->DataSet(0)->BlockCount(300);
    EXPECT_FALSE(a.IsSpaceAvailable(&group, nullptr, nullptr)) << "300 is not below the 300 free of group 1";
    EXPECT_EQ(group, -1) << "the legacy check names no group";
    a.Catalog()->DataSet(0)->BlockCount(1);
    a.Groups(Table(none));
    EXPECT_FALSE(a.IsOldSpaceAvailable()) << "no disk, no room";
    EXPECT_FALSE(a.IsSpaceAvailable(nullptr, nullptr, nullptr));
}

}  // namespace
