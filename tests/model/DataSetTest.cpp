// Archive data sets: defaults, reset and block counts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/DataSet.h"

namespace {

TEST(DataSet, FreshAndResetSetsHoldTheResetValues)
{
    auto set = std::make_unique<DataSet>();
    // The first pass checks the values set by the constructor, the second the values left by Reset
    // after everything below was changed. One list of expectations serves both, so a field that
    // the two treat differently fails in one of the passes.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(set->StartTape(), 0);
        EXPECT_EQ(set->StartBlock(), 0u);
        EXPECT_EQ(set->BlockCount(), 0u);
        EXPECT_EQ(set->BackupTime(), 0u);
        EXPECT_EQ(set->SelectedFlag(), 0);
        EXPECT_EQ(set->BackupFormat(), 3u);
        EXPECT_EQ(set->TapeNumber(), -1);
        EXPECT_EQ(set->TapeStatus(), 0);
        EXPECT_EQ(set->FirstTrack(), 1);
        EXPECT_EQ(set->LastTrack(), 48);
        EXPECT_STREQ(set->Name(), "");
        for (int g = 0; g < 8; ++g)
            EXPECT_EQ(set->GroupCount(g), 0u);
        EXPECT_EQ(set->Projects()->DefinedProjects(), 0);
        // Dirty everything, then reset for the second pass.
        set->StartTape(2);
        set->StartBlock(9);
        set->AddGroupCount(1, 5);
        set->BackupTime(77);
        set->SelectedFlag(1);
        set->BackupFormat(1);
        set->TapeNumber(4);
        set->TapeStatus(2);
        set->FirstTrack(3);
        set->LastTrack(4);
        set->Name("WEEKLY");
        set->Projects()->GetProject(5)->Time(1);
        set->Config()->ClusterSize(4096);
        set->Reset();
    }
    // The track configuration is not part of the reset.
    EXPECT_EQ(set->TrackConfiguration()->ClusterSize(), 4096u);
}

TEST(DataSet, GroupCountsAndOldFormat)
{
    auto set = std::make_unique<DataSet>();
    // An empty set is not old. The old format shows as a block total without group counts: 9
    // blocks set directly further down make a set old, while 14 blocks counted through groups do
    // not.
    EXPECT_FALSE(set->IsOldFormat());
    set->AddGroupCount(2, 10);
    set->AddGroupCount(5, 4);
    // The total follows the groups: 10 + 4 = 14.
    EXPECT_EQ(set->BlockCount(), 14u);
    EXPECT_EQ(set->GroupCount(2), 10u);
    EXPECT_EQ(set->GroupCount(5), 4u);
    EXPECT_FALSE(set->IsOldFormat());
    set->AddGroupCount(8, 100);  // no such group: nothing counted
    set->AddGroupCount(-1, 100);
    EXPECT_EQ(set->BlockCount(), 14u);
    EXPECT_EQ(set->GroupCount(8), 0u);

    auto old = std::make_unique<DataSet>();
    old->BlockCount(9);
    EXPECT_TRUE(old->IsOldFormat());
    old->ResetAll();
    EXPECT_EQ(old->BlockCount(), 0u);
    EXPECT_FALSE(old->IsOldFormat());
}

TEST(DataSet, NewIndexFindsWhereAnOldProjectWent)
{
    auto set = std::make_unique<DataSet>();
    set->Projects()->GetProject(12)->OldIndex(3);
    set->Projects()->GetProject(40)->OldIndex(3);
    set->Projects()->GetProject(41)->OldIndex(999);
    // Projects 12 and 40 both claim old index 3, and the lower new index wins. An old index that
    // no project claims gives 0.
    EXPECT_EQ(set->NewIndex(3), 12);
    EXPECT_EQ(set->NewIndex(999), 41);
    EXPECT_EQ(set->NewIndex(7), 0);
}

TEST(DataSet, NameIsCutTo31Characters)
{
    auto set = std::make_unique<DataSet>();
    set->Name(std::string(40, 'Q').c_str());
    EXPECT_EQ(std::string(set->Name()), std::string(31, 'Q'));
    set->Name("SHORT");
    EXPECT_STREQ(set->Name(), "SHORT");
    // The terminator is at index 5. The blank behind it shows that the rest of the buffer is
    // padded, so no 'Q' of the longer name is left there.
    EXPECT_EQ(set->Name()[6], ' ');
    // A null name counts as an empty one.
    set->Name(nullptr);
    EXPECT_STREQ(set->Name(), "");
}

}  // namespace
