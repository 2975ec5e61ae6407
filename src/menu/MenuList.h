// A titled list of menu entries: what one menu page shows. The list owns
// its entries (its destructor deletes them) but not its title, which is a
// fixed text. It remembers the entry last chosen in it, as a raw index, so
// a menu reopens where it was left.
//
// Indexes: a raw index counts every entry; an active index counts only the
// entries whose active flag is set (the menu page shows those).
#pragma once

#include "rtx/ErrorCodes.h"

class MenuItem;

class MenuList {
public:
    static constexpr int kMaxItems = 40;

    explicit MenuList(const char *title);
    ~MenuList();
    MenuList(const MenuList &) = delete;
    MenuList &operator=(const MenuList &) = delete;

    // Appends the entry, which the list then owns. A null entry (
    // err::BadValue), or any entry once the list holds kMaxItems
    // (err::DestinationFull), logs "NULL MENU ITEM!" and is not added; a
    // refused entry is deleted, so nothing leaks.
    err::Code AddItem(MenuItem *item);
    int NumItems() const { return count; }
    // The entry at a raw index; null outside 0 .. NumItems() - 1.
    MenuItem *Item(int rawIndex) const;
    const char *Name() const { return title; }

    int ActiveCount() const;
    // The raw index of the active entry with `activeIndex` active entries
    // before it; NumItems() when there is none.
    int Active2Raw(int activeIndex) const;
    // The number of active entries before the raw index (at most all).
    int Raw2Active(int rawIndex) const;
    int LastMenuIndex() const { return lastIndex; }
    void LastMenuIndex(int rawIndex) { lastIndex = rawIndex; }

private:
    const char *title;
    int count = 0;
    MenuItem *items[kMaxItems] = {};
    int lastIndex = 0;
};
