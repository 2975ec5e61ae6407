/*
 * Turns a menu tree into text in two passes. A breadth-first walk first finds how deep each list
 * lies under the root; then the lists are printed in id order, each followed by its entries. The
 * depths feed both the list headings and the level of the leaf entries, so the walk has to finish
 * before the first line is written.
 */
#include "menu/MenuTreeListing.h"

#include <deque>

#include "menu/MenuItem.h"
#include "menu/MenuList.h"
#include "menu/MenuTree.h"

namespace {

// The depth of every list under the root, breadth first (a list reached
// twice keeps the shallower depth); -1 for a list not reached.
void Depths(const MenuTree &tree, int (&depth)[kMenuListCount])
{
    for (int &d : depth)
        d = -1;
    // The root list is taken to be the one with id 0.
    std::deque<MenuList *> queue{tree.Root()};
    depth[0] = 0;
    while (!queue.empty()) {
        MenuList *list = queue.front();
        queue.pop_front();
        // The queue holds pointers, so the id that indexes depth is looked up again here.
        int at = 0;
        while (at < kMenuListCount && tree.List(MenuId(at)) != list)
            ++at;
        for (int i = 0; i < list->NumItems(); ++i) {
            auto *sub = dynamic_cast<MenuListMenuItem *>(list->Item(i));
            if (!sub)
                continue;
            // An id gets its depth only once, which also ends the walk when menus lead back to
            // each other.
            for (int j = 0; j < kMenuListCount; ++j)
                if (tree.List(MenuId(j)) == sub->SubList() && depth[j] < 0) {
                    depth[j] = depth[at] + 1;
                    queue.push_back(sub->SubList());
                }
        }
    }
}

void Entry(const MenuTree &tree, const MenuItem *item, int level, std::string &out)
{
    out += item->ActiveFlag() ? "  on  \"" : "  off \"";
    out += item->Name();
    out += "\" ";
    out += item->ClassName();
    if (auto *sub = dynamic_cast<const MenuListMenuItem *>(item)) {
        out += " > \"";
        out += sub->SubList() ? sub->SubList()->Name() : "";
        out += "\"";
    } else {
        // A leaf page opens one level below its list: in a list at level 1 it prints level 2.
        out += " level " + std::to_string(level + 1);
    }
    const MenuGroup group = tree.GroupOf(item);
    if (group != MenuGroup::None) {
        out += " ";
        out += MenuGroupName(group);
    }
    out += "\n";
}

}  // namespace

std::string MenuTreeListing(const MenuTree &tree)
{
    int depth[kMenuListCount];
    Depths(tree, depth);
    std::string out;
    for (int i = 0; i < kMenuListCount; ++i) {
        const MenuList *list = tree.List(MenuId(i));
        // A list that the walk did not reach prints level -1, and its leaf entries level 0.
        out += "\"" + std::string(list->Name()) + "\" level " + std::to_string(depth[i]) + ", " +
               std::to_string(list->NumItems()) + " entries\n";
        for (int e = 0; e < list->NumItems(); ++e)
            Entry(tree, list->Item(e), depth[i], out);
    }
    return out;
}
