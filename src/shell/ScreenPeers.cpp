/*
 * Adapts the views' key, cursor and system page calls to the shell's functions. Keys are copied
 * into a KeyMessage for the keyboard code and the outcome is copied back into the view's own type.
 * Cursor changes go through MORVA_ShowCursor, whose hook passes them to the compositor that is
 * current at that moment.
 */
#include "shell/ScreenPeers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/view/Compositor.h"
#include "shell/KeyboardEmulation.h"
#include "shell/SystemInfo.h"
#include "views/ScreenPeers.h"

namespace {

class AppScreenPeers : public views::ScreenPeers {
public:
    bool FilterKey(views::ScreenKey *message, std::optional<views::ScreenKey> *handBack) override
    {
        KeyMessage key{message->what, message->key};
        std::unique_ptr<KeyMessage> back;
        int held = 0;
        const bool drop = M_TranslateKeyboardKey(&key, &back, &held);
        // The key code alone is taken back; `what` stays as it came. `handBack` is written only
        // when the filter made a second message.
        message->key = key.key;
        if (back)
            *handBack = views::ScreenKey{back->what, back->key};
        return drop;
    }
    bool EmulateKey(const views::ScreenKey &message) override
    {
        const KeyMessage key{message.what, message.key};
        return M_EmulateQuelKey(&key);
    }
    bool CursorShown() override { return MORVA_ShowCursor(); }
    void ShowCursor(bool shown) override { MORVA_ShowCursor(shown ? 1 : 0); }
    views::ScreenSystemConfig SystemConfig() override
    {
        std::vector<SystemInfoParameter> entries(kDefaultSystemPages);
        std::vector<DiskDeviceInfo> disks(kMaxDiskLines);
        int count = kDefaultSystemPages;
        MORVA_GetSystemConfig(nullptr, entries.data(), &count, disks.data());
        views::ScreenSystemConfig config;
        for (int i = 0; i < count && i < kDefaultSystemPages; ++i) {
            const SystemInfoParameter &e = entries[size_t(i)];
            // strnlen stops at the field's size, so text that fills its array without a terminator
            // is not read past the end.
            config.entries.push_back({std::string(e.label, strnlen(e.label, sizeof e.label)),
                                      std::string(e.value, strnlen(e.value, sizeof e.value))});
        }
        // The entries after the sixteen of the system and the I/O boards
        // are the disk rows, one each.
        constexpr int kFixedEntries = 16;
        // A count of 19 gives 3 disk rows; a count below 16 gives none.
        const int rows = std::clamp(count - kFixedEntries, 0, kMaxDiskLines);
        config.disks.assign(disks.begin(), disks.begin() + rows);
        return config;
    }
};

void ShowScreenCursor(bool shown)
{
    if (platform::view::Compositor *screen = platform::view::Compositor::Current())
        screen->ShowCursor(shown);
}

}  // namespace

void MORVA_InstallScreenPeers()
{
    static AppScreenPeers *peers = new AppScreenPeers;  // lives as long as the program
    MORVA_SetShowCursorHook(ShowScreenCursor);
    views::SetScreenPeers(peers);
}
