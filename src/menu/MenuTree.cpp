/*
 * Reads the machine's settings into a plain struct, then builds the groups, the lists and the
 * entries from it and the constant tables. Because the constructor sees only the struct, a tree
 * can be built from chosen values without the global objects. Entries of a switched-off group are
 * built like the others, so that a later switch has something to show. The one shared state is the
 * pointer to the current tree, which MakeCurrent sets and the destructor may clear.
 */
#include "menu/MenuTree.h"

#include "audio/Audio.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "menu/MenuItem.h"
#include "menu/MenuList.h"
#include "menu/MenuTables.h"
#include "model/Prefs.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"

std::atomic<MenuTree *> MenuTree::current{nullptr};

MenuTreeSettings MenuTreeSettings::Current()
{
    MenuTreeSettings s;
    s.ioDebug = MORVA_ioDebugFlag;
    s.expert = MORVA_expertFlag;
    s.allowEdits = MORVA_allowEditsFlag.load();
    s.games = MORVA_gamesFlag;
    s.clapper = MORVA_clapperFlag;
    if (const FileSystem *fs = theFileSystem) {
        s.dhcp = fs->IsDHCPEnabled();
        s.ftpServer = fs->IsFTPEnabled();
    }
    if (const Controller *c = theController; c && c->Prefs())
        s.transferProtocol = c->Prefs()->NetworkTransferProtocolFlag();
    if (Audio *audio = theAudio) {
        s.aesChannels = audio->InstalledAESChannels();
        s.adatChannels = audio->InstalledADATChannels();
        s.tdifChannels = audio->InstalledTDIFChannels();
        s.madiChannels = audio->InstalledMADIChannels();
        s.interleave192 = audio->InterleaveFactor(192000);
        s.maxJogFactor = audio->MaxJogFactor();
    }
    return s;
}

namespace {

// With ioDebug set, a card's settings show even when 0 channels are installed.
int CardFlag(int channels, int ioDebug) { return channels != 0 || ioDebug ? 1 : 0; }

// The flag each group is made with, in the order of MenuGroup.
int InitialFlag(MenuGroup group, const MenuTreeSettings &s)
{
    switch (group) {
    case MenuGroup::Debug: return s.ioDebug;
    case MenuGroup::Expert: return s.expert;
    case MenuGroup::Edit: return s.allowEdits;
    case MenuGroup::Games: return s.games;
    case MenuGroup::Clapper: return s.clapper;
    case MenuGroup::Interface: return 1;
    case MenuGroup::Ftp: return 1;
    // Protocol 0 gives flag 1 and shows the share and workgroup entries; protocol 1 gives 0.
    case MenuGroup::Cifs: return s.transferProtocol == 0 ? 1 : 0;
    case MenuGroup::AES: return CardFlag(s.aesChannels, s.ioDebug);
    case MenuGroup::ADAT: return CardFlag(s.adatChannels, s.ioDebug);
    case MenuGroup::TDIF: return CardFlag(s.tdifChannels, s.ioDebug);
    case MenuGroup::MADI: return CardFlag(s.madiChannels, s.ioDebug);
    case MenuGroup::None: break;
    }
    return 0;
}

bool Built(menutable::Needs needs, const MenuTreeSettings &s)
{
    switch (needs) {
    case menutable::Needs::Always: return true;
    case menutable::Needs::Interleave192: return s.interleave192 == 1;
    case menutable::Needs::MaxJog: return s.maxJogFactor > 1;
    }
    return false;
}

}  // namespace

// The groups first (their flags are what their entries get), DHCP and the
// FTP server switch theirs off, then every list, then the entries.
MenuTree::MenuTree(const MenuTreeSettings &settings)
{
    for (int g = 0; g < kMenuGroupCount; ++g)
        groups[g] = std::make_unique<HiddenMenuItems>(InitialFlag(MenuGroup(g), settings), HiddenMenuItems::kCapacity);
    if (settings.dhcp)
        Group(MenuGroup::Interface)->SetFlag(0);
    if (!settings.ftpServer)
        Group(MenuGroup::Ftp)->SetFlag(0);
    // All lists must exist before Fill, because an entry may open a list that comes later: "EXPERT
    // MENU" in the first list opens the last one.
    for (const menutable::MenuListDef &def : menutable::Directory())
        lists[int(def.id)] = std::make_unique<MenuList>(def.title);
    Fill(settings);
}

MenuTree::~MenuTree()
{
    // The exchange writes to its first argument when it fails, hence the local copy. It clears the
    // pointer only if this tree is still current, so freeing an old tree leaves a newer one in
    // place. This body runs before the members are destroyed, so the pointer is cleared before the
    // lists go.
    MenuTree *self = this;
    current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void MenuTree::Fill(const MenuTreeSettings &settings)
{
    for (const menutable::MenuListDef &def : menutable::Directory()) {
        MenuList *list = lists[int(def.id)].get();
        for (const menutable::MenuEntry &entry : def.entries) {
            // Skipped before anything is allocated; the entries after it move up one raw index.
            if (!Built(entry.needs, settings))
                continue;
            MenuItem *item = nullptr;
            switch (entry.kind) {
            case menutable::Kind::Leaf: item = entry.make(entry.label); break;
            case menutable::Kind::SubList: item = new MenuListMenuItem(entry.label, List(entry.opens)); break;
            case menutable::Kind::Keylog: item = new KeylogMenuItem(entry.label, List(entry.opens)); break;
            }
            // A grouped entry goes in through its group, which is given the list as well; with no
            // group it goes straight to the list.
            if (HiddenMenuItems *group = Group(entry.group))
                group->Add(list, item);
            // The tables stay below the list limit; a refusal is logged by the list.
            else
                (void)list->AddItem(item);
        }
    }
}

MenuList *MenuTree::List(MenuId id) const
{
    const int i = int(id);
    // MenuId::None is 33, just past the last slot, and so gives null.
    return i >= 0 && i < kMenuListCount ? lists[i].get() : nullptr;
}

HiddenMenuItems *MenuTree::Group(MenuGroup group) const
{
    const int g = int(group);
    return g >= 0 && g < kMenuGroupCount ? groups[g].get() : nullptr;
}

MenuGroup MenuTree::GroupOf(const MenuItem *item) const
{
    for (int g = 0; g < kMenuGroupCount; ++g)
        if (groups[g]->Holds(item))
            return MenuGroup(g);
    return MenuGroup::None;
}
