/*
 * Keeps a set of menu entries whose visibility follows one shared flag. Adding hands an entry to
 * its list and then records a bare pointer here, so a recorded entry must stay alive for as long
 * as the flag may still be set.
 */
#include "menu/HiddenMenuItems.h"

#include "menu/MenuItem.h"
#include "menu/MenuList.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr const char *kGroupNames[] = {
    "M_DebugItems", "M_ExpertItems", "M_EditItems", "M_GamesItems", "M_ClapperItems", "M_InterfaceItems",
    "M_FtpItems",   "M_CifsItems",   "M_AESItems",  "M_ADATItems",  "M_TDIFItems",    "M_MADIItems",
};
// Only the number of names is checked, so their order must be kept in step with the enum by hand.
static_assert(sizeof kGroupNames / sizeof kGroupNames[0] == kMenuGroupCount);

}  // namespace

const char *MenuGroupName(MenuGroup group)
{
    const int i = int(group);
    return i >= 0 && i < kMenuGroupCount ? kGroupNames[i] : "";
}

// A negative size is clamped first: -1 gives capacity 0, and the group records nothing.
HiddenMenuItems::HiddenMenuItems(int on, int size)
    : flag(on), capacity(size > 0 ? size : 0), items(std::make_unique<MenuItem *[]>(size_t(capacity)))
{}

// The entry goes into its list first: a list that refuses it frees it, and
// a freed entry must not stay recorded here.
void HiddenMenuItems::Add(MenuList *list, MenuItem *item)
{
    if (!item)
        return;
    if (!list) {
        delete item;  // nothing would own it
        return;
    }
    if (list->AddItem(item) != err::NoError)
        return;
    if (count < capacity)
        items[count++] = item;
    else
        RTXDebug::Printf("TOO MANY HIDDEN ITEMS!\n");
    item->ActiveFlag(Flag());
}

void HiddenMenuItems::SetFlag(int on)
{
    flag.store(on, std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        items[i]->ActiveFlag(on);
}

bool HiddenMenuItems::Holds(const MenuItem *item) const
{
    for (int i = 0; i < count; ++i)
        if (items[i] == item)
            return true;
    return false;
}
