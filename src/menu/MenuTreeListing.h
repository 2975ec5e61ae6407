// A text listing of a menu tree, for tests and the tree's golden file: every
// list in the directory's order with its title and the level its page opens
// at (its depth under the root list), then one line per entry in list order:
// shown or hidden, the label, the class, the list it opens or the level its
// leaf page gets, and its hidden group.
//
//   "MAIN/SYS MENU:" level 1, 5 entries
//     on  "SYSTEM INFO" SystemVersionMenuItem level 2
//     off "TOTRIS - COOL!" TetrisMenuItem level 2 M_GamesItems
//     on  "TC SETTINGS" MenuListMenuItem > "TC SETTINGS:"
#pragma once

#include <string>

class MenuTree;

std::string MenuTreeListing(const MenuTree &tree);
