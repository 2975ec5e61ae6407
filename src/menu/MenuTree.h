// The front-panel menu tree: 33 titled lists reached from the root list
// "MAIN MENU:", with their entries, and the twelve hidden groups that show
// or hide sets of entries (menu/HiddenMenuItems.h). The lists are data: one
// table per list in MenuTables.cpp, read by one builder here, which appends
// every entry in its table's order with its class, label and group.
//
// What the builder reads, once, at build time (MenuTreeSettings::Current):
// the option flags, whether the network uses DHCP and the FTP server is on,
// the transfer-protocol preference, and the audio hardware. Two entries
// exist only on some hardware: "24 TRKS AT 192K" in "RECORD PREFS:" when
// the interleave factor at 192 kHz is 1, "MAX JOG RATE" in
// "MAIN/PREFS MENU:" when the maximum jog factor is above 1; an entry not
// built cannot appear later in the run. After the build only the group
// switches (MAINDIAL_*) change what shows.
//
// Three lists are reached from two entries each, the same object both ways
// (so its last chosen entry is shared): "I/O ROUTING:", "FILE PREFS:" and
// "PROJECT PREFS:".
//
// Rules of the room:
// - A tree owns its lists (which own their entries) and its groups. The
//   root dialog that built it owns it; the newest tree is the current one,
//   the one the group switches act on and the "ROUTE" key opens. A tree
//   freed while current clears the current pointer, so a switch after it
//   does nothing.
// - Built and freed on the dialog manager's task. The switches of the edit
//   group come from the controller and the engine: they only store atomic
//   flags, and the tree is replaced only when no dialog is open.
#pragma once

#include <atomic>
#include <memory>

#include "menu/HiddenMenuItems.h"

class MenuList;

// The lists, in the directory's order (the order the builder makes them).
enum class MenuId : unsigned char {
    Main,
    System,
    Disk,
    Sync,
    TimecodeSettings,
    RovazUriz,
    MachineControl,
    NinePinSettings,
    MMCSettings,
    IO,
    IORouting,
    AESSettings,
    ADATSettings,
    TDIFSettings,
    MADISettings,
    File,
    FilePrefs,
    ExportFormat,
    Project,
    ProjectPrefs,
    Templates,
    Edit,
    Prefs,
    RecordPrefs,
    NetworkPrefs,
    InterfacePrefs,
    ServerPrefs,
    MailPrefs,
    RodorerivPrefs,
    ScreenSaver,
    Diagnostics,
    Keylog,
    Expert,
    None,
};
constexpr int kMenuListCount = int(MenuId::None);

// What decides the group flags and the hardware-dependent entries.
struct MenuTreeSettings {
    int ioDebug = 0;
    int expert = 0;
    int allowEdits = 1;
    int games = 0;
    int clapper = 0;
    bool dhcp = false;
    bool ftpServer = false;
    int transferProtocol = 0;  // 0 CIFS, 1 FTP
    int aesChannels = 0;
    int adatChannels = 0;
    int tdifChannels = 0;
    int madiChannels = 0;
    unsigned long interleave192 = 1;
    int maxJogFactor = 1;

    // The option flags, the file system's network settings, the
    // controller's preferences and theAudio as they are now; what is
    // missing reads as the defaults above.
    static MenuTreeSettings Current();
};

class MenuTree {
public:
    explicit MenuTree(const MenuTreeSettings &settings);
    ~MenuTree();
    MenuTree(const MenuTree &) = delete;
    MenuTree &operator=(const MenuTree &) = delete;

    MenuList *Root() const { return List(MenuId::Main); }
    MenuList *IoMenu() const { return List(MenuId::IORouting); }
    MenuList *List(MenuId id) const;
    HiddenMenuItems *Group(MenuGroup group) const;
    // The group an entry is recorded in, None when in none.
    MenuGroup GroupOf(const MenuItem *item) const;

    // The tree the switches act on; null before the first build.
    static MenuTree *Current() { return current.load(std::memory_order_acquire); }
    void MakeCurrent() { current.store(this, std::memory_order_release); }

private:
    void Fill(const MenuTreeSettings &settings);

    std::unique_ptr<HiddenMenuItems> groups[kMenuGroupCount];
    std::unique_ptr<MenuList> lists[kMenuListCount];
    static std::atomic<MenuTree *> current;
};
