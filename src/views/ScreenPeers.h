// What the screen's views need of the program above them, installed by the
// shell at start-up (MORVA_InstallScreenPeers): the keyboard filter and the
// panel-key emulation the main window's keys pass, the screen's mouse
// cursor, the unit's place in a link (the pointer scrub sends its movement
// to a soloed unit) and the settings file. With none installed keys pass
// unfiltered and emulate nothing, the cursor is a flag of its own, the link
// and the settings file are the program's own (theRovazUriz, and
// "Morva24_prefs" in the settings folder).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file/DiskDeviceInfo.h"

class TPreferences;

namespace views {

// One keyboard message: its code (platform::KeyMessageCode, or the pulse)
// and the raw key code.
struct ScreenKey {
    uint32_t what = 0;
    int32_t key = 0;
};

// The system configuration as the configuration page shows it: each
// entry's caption and value in the report's order (the system group of
// nine, three analogue and four digital I/O entries, then one per disk
// row) and the disk rows themselves.
struct ScreenSystemConfig {
    struct Entry {
        std::string label;
        std::string value;
    };
    std::vector<Entry> entries;
    std::vector<DiskDeviceInfo> disks;
};

class ScreenPeers {
public:
    virtual ~ScreenPeers() = default;
    // The window thread's keyboard filter. True when `message` is not to be
    // delivered; it may be changed in place; a key held back earlier comes
    // back through `handBack`, to be delivered first.
    virtual bool FilterKey(ScreenKey *message, std::optional<ScreenKey> *handBack) = 0;
    // Turns a key message into its panel key event; false when the key has
    // no panel key.
    virtual bool EmulateKey(const ScreenKey &message) = 0;
    virtual bool CursorShown() = 0;
    virtual void ShowCursor(bool shown) = 0;

    // ---- the link ----
    virtual bool IsLinkSlave();
    virtual bool IsLinkMaster();
    // True when another unit of the link is soloed.
    virtual bool IsLinkUnsoloed();
    // Sends a wheel movement to the soloed unit.
    virtual void SendLinkWheel(signed char movement, signed char velocity, unsigned long counter);

    // The settings file "Morva24_prefs", loaded, written back when the
    // object goes.
    virtual std::unique_ptr<TPreferences> OpenSettings();

    // The system configuration (MORVA_GetSystemConfig); gathering it takes
    // the file system's semaphore, so never with the window's lock held.
    // None without the program's peers.
    virtual ScreenSystemConfig SystemConfig();
};

// The installed peers (never null: a stand-in while none is installed).
ScreenPeers &Peers();
void SetScreenPeers(ScreenPeers *peers);

}  // namespace views
