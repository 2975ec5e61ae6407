// The menu classes without the tree: a list's raw and active indexes, the
// entries' choosing, the limits of a list and a hidden group, and the
// group switches before any tree exists.
#include <gtest/gtest.h>

#include "menu/HiddenMenuItems.h"
#include "menu/MainDial.h"
#include "menu/MenuDialog.h"
#include "menu/MenuItem.h"
#include "menu/MenuList.h"
#include "menu/MenuTree.h"
#include "support/LogCapture.h"

namespace {

// An entry that counts its choices and the level it was handed.
class Probe : public MenuItem {
public:
    using MenuItem::Accept;
    using MenuItem::MenuItem;
    int Accept() override
    {
        ++accepted;
        return 7;
    }
    const char *ClassName() const override { return "Probe"; }
    int accepted = 0;
};

TEST(MenuList, RawAndActiveIndexesSkipInactiveEntries)
{
    MenuList list("LIST:");
    auto *a = new Probe("A");
    auto *b = new Probe("B");
    auto *c = new Probe("C");
    ASSERT_EQ(list.AddItem(a), err::NoError);
    ASSERT_EQ(list.AddItem(b), err::NoError);
    ASSERT_EQ(list.AddItem(c), err::NoError);
    b->ActiveFlag(0);
    struct Case {
        const char *what;
        int got;
        int want;
    } cases[] = {
        {"ActiveCount()", list.ActiveCount(), 2},   {"Raw2Active(0)", list.Raw2Active(0), 0},
        {"Raw2Active(2)", list.Raw2Active(2), 1},   {"Raw2Active(3)", list.Raw2Active(3), 2},
        {"Raw2Active(99)", list.Raw2Active(99), 2}, {"Active2Raw(0)", list.Active2Raw(0), 0},
        {"Active2Raw(1)", list.Active2Raw(1), 2},   {"Active2Raw(2) (none)", list.Active2Raw(2), 3},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.got, k.want) << k.what;
    EXPECT_EQ(list.Item(3), nullptr);
    EXPECT_EQ(list.Item(-1), nullptr);
}

TEST(MenuList, AFortyFirstOrNullEntryIsRefusedLoggedAndFreed)
{
    morva::test::LogCapture log;
    MenuList list("FULL:");
    for (int i = 0; i < MenuList::kMaxItems; ++i)
        ASSERT_EQ(list.AddItem(new Probe("X")), err::NoError) << i;
    // Under ASan a refused entry that were kept nowhere would show as a leak.
    EXPECT_EQ(list.AddItem(new Probe("41ST")), err::DestinationFull);
    EXPECT_EQ(list.AddItem(nullptr), err::BadValue);
    EXPECT_EQ(list.NumItems(), MenuList::kMaxItems);
    EXPECT_EQ(log.Count("NULL MENU ITEM!"), 2);
}

TEST(MenuItem, ChoosingStoresTheLevelAndTheLabelIsACopy)
{
    char label[] = "LABEL";
    Probe probe(label);
    label[0] = 'X';
    EXPECT_STREQ(probe.Name(), "LABEL");
    probe.Name("OTHER");
    EXPECT_STREQ(probe.Name(), "OTHER");
    EXPECT_EQ(probe.Accept(3), 7);
    EXPECT_EQ(probe.Level(), 3);
    EXPECT_EQ(probe.ActiveFlag(), 1);
}

TEST(MenuItem, ASubListEntryOfAnEmptyListDoesNothing)
{
    MenuList empty("EMPTY:");
    MenuListMenuItem entry("EMPTY", &empty);
    EXPECT_EQ(entry.Accept(1), 0);
    EXPECT_EQ(empty.LastMenuIndex(), 0);
}

TEST(HiddenMenuItems, AThirtyFirstMemberIsListedWithTheFlagButNoLongerSwitched)
{
    morva::test::LogCapture log;
    MenuList list("GROUPED:");
    HiddenMenuItems group(0, HiddenMenuItems::kCapacity);
    for (int i = 0; i < HiddenMenuItems::kCapacity; ++i)
        group.Add(&list, new Probe("MEMBER"));
    auto *extra = new Probe("31ST");
    group.Add(&list, extra);
    EXPECT_EQ(log.Count("TOO MANY HIDDEN ITEMS!"), 1);
    EXPECT_EQ(list.NumItems(), HiddenMenuItems::kCapacity + 1);
    EXPECT_EQ(list.Item(HiddenMenuItems::kCapacity), extra);
    EXPECT_EQ(extra->ActiveFlag(), 0) << "placed with the group's flag";
    EXPECT_FALSE(group.Holds(extra));

    group.SetFlag(1);
    EXPECT_EQ(list.Item(0)->ActiveFlag(), 1);
    EXPECT_EQ(extra->ActiveFlag(), 0) << "no longer switched";
    EXPECT_EQ(list.ActiveCount(), HiddenMenuItems::kCapacity);
}

// A member the list refuses is freed by the list, so the group must not
// keep it (a later switch would touch freed memory).
TEST(HiddenMenuItems, AMemberItsListRefusesIsNotRecorded)
{
    morva::test::LogCapture log;
    MenuList list("FULL:");
    for (int i = 0; i < MenuList::kMaxItems; ++i)
        ASSERT_EQ(list.AddItem(new Probe("X")), err::NoError);
    HiddenMenuItems group(1, HiddenMenuItems::kCapacity);
    group.Add(&list, new Probe("REFUSED"));
    group.Add(nullptr, new Probe("NO LIST"));
    EXPECT_EQ(group.Count(), 0);
    group.SetFlag(0);
    EXPECT_EQ(log.Count("NULL MENU ITEM!"), 1);
}

TEST(MainDial, SwitchesBeforeAnyTreeDoNothing)
{
    ASSERT_EQ(MenuTree::Current(), nullptr);
    MAINDIAL_IoDebugFlag();
    MAINDIAL_ExpertFlag();
    MAINDIAL_GamesFlag();
    MAINDIAL_ClapperFlag();
    MAINDIAL_EnableEdits();
    MAINDIAL_InterfaceFlag(1);
    MAINDIAL_FtpFlag(0);
    MAINDIAL_CifsFlag(1);
    EXPECT_EQ(MenuTree::Current(), nullptr);
}

}  // namespace
