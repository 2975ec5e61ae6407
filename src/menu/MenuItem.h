// The entries of the front-panel menu lists. An entry has a label, the chain
// level it was last chosen with, and an active flag: an inactive entry stays
// in its list but the menu page skips it (the hidden groups switch whole
// sets of entries, menu/HiddenMenuItems.h).
//
// | class              | Accept()                                            | NewDialog()                        |
// |--------------------|-----------------------------------------------------|------------------------------------|
// | DialogMenuItem     | pushes NewDialog()'s page, answers 0                | each entry class its own           |
// | MenuListMenuItem   | an empty sub-list: nothing; else as DialogMenuItem  | a MenuDialog on the sub-list       |
// | KeylogMenuItem     | the sub-list reopens at its first entry, then as    | as MenuListMenuItem                |
// |                    | MenuListMenuItem                                    |                                    |
//
// Rules of the room:
// - Entries are made on the heap by the tree builder and belong to their
//   list (menu/MenuList.h); no entry owns the sub-list it opens.
// - Everything runs on the dialog manager's task, except the active flag:
//   the edit group is switched by the controller and the engine, so the
//   flag is an atomic.
// - The page NewDialog() makes is the dialog stack's from the push on; a
//   null page is refused by the stack and nothing opens.
#pragma once

#include <atomic>
#include <memory>

class Dialog;
class MenuList;

class MenuItem {
public:
    // Level 0, active, the label copied.
    explicit MenuItem(const char *name);
    virtual ~MenuItem();
    MenuItem(const MenuItem &) = delete;
    MenuItem &operator=(const MenuItem &) = delete;

    // What choosing the entry does; the pop count its menu page answers.
    virtual int Accept() = 0;
    // The entry's class, as the menu-tree listing and the leaves' shell
    // pages name it.
    virtual const char *ClassName() const = 0;

    // Stores the chain level the entry's page gets, then Accept().
    int Accept(int chainLevel)
    {
        level = chainLevel;
        return Accept();
    }
    // Replaces the label with a copy of `text` (null clears it).
    void Name(const char *text);
    const char *Name() const { return name ? name.get() : ""; }
    void ActiveFlag(int on) { active.store(on, std::memory_order_relaxed); }
    int ActiveFlag() const { return active.load(std::memory_order_relaxed); }
    int Level() const { return level; }

private:
    std::unique_ptr<char[]> name;
    int level = 0;
    std::atomic<int> active{1};
};

class DialogMenuItem : public MenuItem {
public:
    using MenuItem::Accept;
    using MenuItem::MenuItem;
    // Pushes the page NewDialog() makes; 0.
    int Accept() override;
    // The entry's page at the entry's level.
    virtual Dialog *NewDialog() const = 0;
};

class MenuListMenuItem : public DialogMenuItem {
public:
    MenuListMenuItem(const char *name, MenuList *subList);
    using MenuItem::Accept;
    // Nothing (0) when the sub-list has no entries.
    int Accept() override;
    const char *ClassName() const override { return "MenuListMenuItem"; }
    // A MenuDialog on the sub-list, status flag 0, at the entry's level.
    Dialog *NewDialog() const override;
    MenuList *SubList() const { return subList; }

private:
    MenuList *subList;
};

// The key-log entry: its list always opens at its first entry.
class KeylogMenuItem : public MenuListMenuItem {
public:
    using MenuItem::Accept;
    using MenuListMenuItem::MenuListMenuItem;
    int Accept() override;
    const char *ClassName() const override { return "KeylogMenuItem"; }
};
