/*
 * Keeps entries in a fixed array, filled from the front, and converts between raw and active
 * indexes by walking it. Slots below count are non-null because AddItem refuses null. Active flags
 * are read afresh on each walk, so a converted index holds only until a flag changes.
 */
#include "menu/MenuList.h"

#include "menu/MenuItem.h"
#include "rtx/RTXDebug.h"

MenuList::MenuList(const char *text) : title(text) {}

MenuList::~MenuList()
{
    for (int i = 0; i < count; ++i)
        delete items[i];
}

err::Code MenuList::AddItem(MenuItem *item)
{
    if (!item || count >= kMaxItems) {
        RTXDebug::Printf("NULL MENU ITEM!\n");
        // Picked before the delete, after which the pointer's value may not be used.
        const err::Code refused = item ? err::DestinationFull : err::BadValue;
        delete item;
        return refused;
    }
    items[count++] = item;
    return err::NoError;
}

MenuItem *MenuList::Item(int rawIndex) const { return rawIndex >= 0 && rawIndex < count ? items[rawIndex] : nullptr; }

int MenuList::ActiveCount() const { return Raw2Active(count); }

int MenuList::Raw2Active(int rawIndex) const
{
    int active = 0;
    for (int i = 0; i < rawIndex && i < count; ++i)
        active += items[i]->ActiveFlag() ? 1 : 0;
    return active;
}

// With flags 1, 0, 1, active index 1 gives raw index 2.
int MenuList::Active2Raw(int activeIndex) const
{
    int seen = 0;
    for (int i = 0; i < count; ++i) {
        if (!items[i]->ActiveFlag())
            continue;
        if (seen == activeIndex)
            return i;
        ++seen;
    }
    return count;
}
