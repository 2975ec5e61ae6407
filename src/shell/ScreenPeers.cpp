#include "shell/ScreenPeers.h"

#include <memory>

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
