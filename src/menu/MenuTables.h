// The menu lists as data: one table of entries per list and the directory
// of all lists (title and table) in the order the builder makes them.
// Private to the tree builder (MenuTree.cpp) and its tests.
#pragma once

#include <span>

#include "menu/HiddenMenuItems.h"
#include "menu/MenuTree.h"

class MenuItem;

namespace menutable {

enum class Kind : unsigned char { Leaf, SubList, Keylog };
// Hardware an entry needs to be built at all.
enum class Needs : unsigned char { Always, Interleave192, MaxJog };

struct MenuEntry {
    const char *label;
    Kind kind;
    MenuItem *(*make)(const char *label);  // a leaf's maker; null for a sub-list entry
    MenuId opens;                          // the list a sub-list entry opens
    MenuGroup group;
    Needs needs;
};

struct MenuListDef {
    MenuId id;
    const char *title;
    std::span<const MenuEntry> entries;
};

// The 33 lists, in directory order (each at the index of its MenuId).
std::span<const MenuListDef> Directory();

}  // namespace menutable
