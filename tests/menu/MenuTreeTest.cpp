// The whole menu tree: its listing equals the golden listing written from
// the menu's tables for three units (every option on; a classic card with
// DHCP and the FTP protocol; an ADAT card with no MADI card), and the group
// switches show and hide their entries at their places.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "menu/MainDial.h"
#include "menu/MainDialog.h"
#include "menu/MenuItem.h"
#include "menu/MenuList.h"
#include "menu/MenuTree.h"
#include "menu/MenuTreeListing.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"

namespace {

std::string Golden(const std::string &name)
{
    std::ifstream in(std::string(MORVA_TEST_DATA) + "/menu_tree_" + name + ".txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The labels a list shows now, in order.
std::vector<std::string> Shown(const MenuList *list)
{
    std::vector<std::string> labels;
    for (int i = 0; i < list->NumItems(); ++i)
        if (list->Item(i)->ActiveFlag())
            labels.emplace_back(list->Item(i)->Name());
    return labels;
}

// Every option of the groups on, DHCP off with the FTP server on, CIFS, the
// Plus card (interleave 1 at 192 kHz, jog factor 4): what `make run` walks.
MenuTreeSettings Full()
{
    MenuTreeSettings s;
    s.ioDebug = s.expert = s.allowEdits = s.games = s.clapper = 1;
    s.ftpServer = true;
    s.transferProtocol = 0;
    s.interleave192 = 1;
    s.maxJogFactor = 4;
    return s;
}

// A classic card (interleave 4, jog 1), no digital card, the options off,
// DHCP and the FTP server on, the FTP protocol.
MenuTreeSettings Classic()
{
    MenuTreeSettings s;
    s.dhcp = s.ftpServer = true;
    s.transferProtocol = 1;
    s.interleave192 = 4;
    s.maxJogFactor = 1;
    return s;
}

// An ADAT card and no MADI card, the I/O debug flag off, the expert option
// on, edits off (a disk mirror), DHCP and the FTP server off, CIFS.
MenuTreeSettings Adat()
{
    MenuTreeSettings s;
    s.expert = 1;
    s.allowEdits = 0;
    s.adatChannels = 8;
    s.interleave192 = 1;
    s.maxJogFactor = 4;
    return s;
}

TEST(MenuTree, ListingsEqualTheGoldenOnes)
{
    const struct {
        const char *name;
        MenuTreeSettings settings;
    } units[] = {{"full", Full()}, {"classic", Classic()}, {"adat", Adat()}};
    for (const auto &unit : units) {
        const std::string golden = Golden(unit.name);
        ASSERT_FALSE(golden.empty()) << unit.name;
        MenuTree tree(unit.settings);
        EXPECT_EQ(MenuTreeListing(tree), golden) << unit.name;
    }
}

TEST(MenuTree, CountsOfTheFullTree)
{
    MenuTree tree(Full());
    int entries = 0;
    for (int i = 0; i < kMenuListCount; ++i)
        entries += tree.List(MenuId(i))->NumItems();
    EXPECT_EQ(entries, 297);
    EXPECT_EQ(tree.List(MenuId::Prefs)->NumItems(), 28);
    EXPECT_EQ(tree.Group(MenuGroup::Debug)->Count(), 12);
    EXPECT_EQ(tree.Group(MenuGroup::Edit)->Count(), 10);
    EXPECT_EQ(tree.Group(MenuGroup::Interface)->Count(), 5);
}

// The card groups follow the hardware unless the I/O debug flag shows all.
TEST(MenuTree, IoMenuShowsTheCardEntriesOfTheInstalledCards)
{
    MenuTreeSettings none = Classic();
    MenuTree bare(none);
    using L = std::vector<std::string>;
    EXPECT_EQ(Shown(bare.List(MenuId::IO)),
              (L{"I/O ROUTING", "ANALOGUE LEVELS", "DIG IN FORMAT", "DIG I/O SDQ", "DIG 2-CH OUTPUT"}));
    none.ioDebug = 1;
    MenuTree debug(none);
    EXPECT_EQ(Shown(debug.List(MenuId::IO)).size(), 9u);
    MenuTree adat(Adat());
    EXPECT_EQ(Shown(adat.List(MenuId::IO)).back(), "ADAT SETTINGS");
    EXPECT_EQ(Shown(adat.List(MenuId::IO)).size(), 6u);
}

TEST(MenuTree, SwitchesActOnTheCurrentTreeAtTheEntriesPlaces)
{
    MenuTree tree(Classic());
    tree.MakeCurrent();
    using L = std::vector<std::string>;
    MenuList *iface = tree.List(MenuId::InterfacePrefs);
    EXPECT_EQ(Shown(iface),
              (L{"HOST NAME", "DHCP SERVER", "SMTP HOST", "FTP SERVER", "FTP LOGIN NAME", "FTP PASSWORD"}));
    MAINDIAL_InterfaceFlag(1);
    EXPECT_EQ(Shown(iface), (L{"HOST NAME", "DHCP SERVER", "LOCAL IP ADDRESS", "SUBNET MASK", "GATEWAY", "PRIMARY DNS",
                               "SECONDARY DNS", "SMTP HOST", "FTP SERVER", "FTP LOGIN NAME", "FTP PASSWORD"}));
    MAINDIAL_FtpFlag(0);
    EXPECT_EQ(Shown(iface).back(), "FTP SERVER");

    EXPECT_EQ(Shown(tree.List(MenuId::ServerPrefs)).size(), 3u);
    MAINDIAL_CifsFlag(1);
    EXPECT_EQ(Shown(tree.List(MenuId::ServerPrefs)).size(), 5u);

    const int io = MORVA_ioDebugFlag, expert = MORVA_expertFlag, games = MORVA_gamesFlag;
    MORVA_ioDebugFlag = 1;
    MORVA_expertFlag = 1;
    MORVA_gamesFlag = 1;
    MAINDIAL_IoDebugFlag();
    MAINDIAL_ExpertFlag();
    MAINDIAL_GamesFlag();
    EXPECT_EQ(Shown(tree.List(MenuId::IO)).size(), 9u);
    EXPECT_EQ(Shown(tree.List(MenuId::Main))[9], "EXPERT MENU");
    EXPECT_EQ(Shown(tree.List(MenuId::Expert)).back(), "FORMAT DISK");
    EXPECT_EQ(Shown(tree.List(MenuId::System)).size(), 5u);
    MORVA_ioDebugFlag = io;
    MORVA_expertFlag = expert;
    MORVA_gamesFlag = games;
    MAINDIAL_IoDebugFlag();
    EXPECT_EQ(Shown(tree.List(MenuId::IO)).size(), 5u);
    EXPECT_EQ(Shown(tree.List(MenuId::Diagnostics)).back(), "INSTALL PREV VER");
}

TEST(MenuTree, EditsOffLeaveEightEditEntries)
{
    MenuTree tree(Adat());
    using L = std::vector<std::string>;
    EXPECT_EQ(Shown(tree.List(MenuId::Edit)), (L{"UNDO EDIT", "REDO EDIT", "MODIFY EDIT", "LISTEN", "EDIT XFADE TIME",
                                                 "CROSSFADE TYPE", "MUTE TRACKS", "RECORD SAFE"}));
    tree.MakeCurrent();
    const int edits = MORVA_allowEditsFlag.load();
    MORVA_allowEditsFlag = 1;
    MAINDIAL_EnableEdits();
    EXPECT_EQ(Shown(tree.List(MenuId::Edit)).size(), 18u);
    MORVA_allowEditsFlag = edits;
}

// The root dialog builds its tree from the option flags as they are; a
// second root dialog builds a second tree, which the switches then act on,
// and a freed tree leaves nothing for them.
TEST(MenuTree, EachRootDialogBuildsItsOwnTree)
{
    const int games = MORVA_gamesFlag;
    MORVA_gamesFlag = 0;
    auto first = std::make_unique<MainDialog>();
    ASSERT_NE(first->MainMenu(), nullptr);
    EXPECT_STREQ(first->MainMenu()->Name(), "MAIN MENU:");
    EXPECT_EQ(MenuTree::Current(), first->Tree());
    auto second = std::make_unique<MainDialog>();
    EXPECT_EQ(MenuTree::Current(), second->Tree());
    EXPECT_NE(second->Tree(), first->Tree());

    MORVA_gamesFlag = 1;
    MAINDIAL_GamesFlag();
    EXPECT_EQ(Shown(second->Tree()->List(MenuId::System)).size(), 5u);
    EXPECT_EQ(Shown(first->Tree()->List(MenuId::System)).size(), 3u);
    first.reset();
    EXPECT_EQ(MenuTree::Current(), second->Tree());
    second.reset();
    EXPECT_EQ(MenuTree::Current(), nullptr);
    MAINDIAL_GamesFlag();
    MORVA_gamesFlag = games;
}

// Under ASan: ten rebuilds leave nothing behind.
TEST(MenuTree, RebuildsFreeTheOldTree)
{
    MainDialog root;
    for (int i = 0; i < 10; ++i) {
        root.InitMenu();
        EXPECT_EQ(MenuTree::Current(), root.Tree());
    }
}

}  // namespace
