// The hidden menu groups: sets of menu entries shown or hidden together by
// one flag (the debug and card-settings entries, the expert, edit, games
// and timecode-slate entries, the network address, FTP and share entries).
// A hidden entry stays in its list at its place; the menu page skips it.
//
// | group            | shown when                                            |
// |------------------|-------------------------------------------------------|
// | M_DebugItems     | MORVA_ioDebugFlag                                      |
// | M_AESItems       | AES channels installed, or MORVA_ioDebugFlag           |
// | M_ADATItems      | ADAT channels installed, or MORVA_ioDebugFlag          |
// | M_TDIFItems      | TDIF channels installed, or MORVA_ioDebugFlag          |
// | M_MADIItems      | MADI channels installed, or MORVA_ioDebugFlag          |
// | M_ExpertItems    | MORVA_expertFlag                                       |
// | M_EditItems      | MORVA_allowEditsFlag (off while a disk mirror runs)    |
// | M_GamesItems     | MORVA_gamesFlag                                        |
// | M_ClapperItems   | MORVA_clapperFlag (the timecode slate)                 |
// | M_InterfaceItems | the fixed network addresses are used (DHCP off)        |
// | M_FtpItems       | the unit's FTP server is on                            |
// | M_CifsItems      | the transfer protocol is CIFS                          |
//
// The groups are made with the menu tree (menu/MenuTree.h) and switched by
// the MAINDIAL_ functions (menu/MainDial.h) when the configuration changes.
// A group records the entries it switches but owns none of them: they
// belong to their lists.
#pragma once

#include <atomic>
#include <memory>

class MenuItem;
class MenuList;

// The twelve groups, in the order the tree builder makes them; None for an
// entry of no group.
enum class MenuGroup : unsigned char {
    Debug,
    Expert,
    Edit,
    Games,
    Clapper,
    Interface,
    Ftp,
    Cifs,
    AES,
    ADAT,
    TDIF,
    MADI,
    None,
};
constexpr int kMenuGroupCount = int(MenuGroup::None);
// The group's name ("M_DebugItems" ...); "" for None.
const char *MenuGroupName(MenuGroup group);

class HiddenMenuItems {
public:
    static constexpr int kCapacity = 30;

    HiddenMenuItems(int flag, int capacity);
    HiddenMenuItems(const HiddenMenuItems &) = delete;
    HiddenMenuItems &operator=(const HiddenMenuItems &) = delete;

    // Appends the entry to the list (which owns it from then on), records
    // it in the group and gives it the group's flag. Once the group holds
    // its capacity, "TOO MANY HIDDEN ITEMS!" is logged and the entry is
    // placed in its list with the group's flag but no longer switched. An
    // entry the list refuses is freed by the list and not recorded; so is
    // an entry given without a list.
    void Add(MenuList *list, MenuItem *item);
    // Stores the flag and gives it to every recorded entry.
    void SetFlag(int on);
    int Flag() const { return flag.load(std::memory_order_relaxed); }
    int Count() const { return count; }
    bool Holds(const MenuItem *item) const;

private:
    std::atomic<int> flag;
    int capacity;
    int count = 0;
    std::unique_ptr<MenuItem *[]> items;
};
