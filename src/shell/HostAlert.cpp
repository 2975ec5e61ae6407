#include "shell/HostAlert.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "rtx/RTXDebug.h"

namespace {

// A display is there when the environment names one and SDL is not told to
// use its dummy video driver.
bool HasDisplay()
{
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && std::strcmp(driver, "dummy") == 0)
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

class DisplayPresenter : public HostAlertPresenter {
public:
    void Show(const HostAlert &alert) override
    {
        RTXDebug::Printf("%s\n%s\n", alert.title.c_str(), alert.text.c_str());
        if (!HasDisplay())
            return;
        // The message box blocks until the button is pressed: on its own
        // thread, so the caller goes on at once.
        std::thread([alert] {
            SDL_MessageBoxButtonData button{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, alert.button.c_str()};
            SDL_MessageBoxData box{
                SDL_MESSAGEBOX_INFORMATION, nullptr, alert.title.c_str(), alert.text.c_str(), 1, &button, nullptr};
            int pressed = 0;
            SDL_ShowMessageBox(&box, &pressed);
        }).detach();
    }
};

DisplayPresenter gDisplay;
std::atomic<HostAlertPresenter *> gPresenter{&gDisplay};

}  // namespace

void M_ShowHostAlert(const HostAlert &alert) { gPresenter.load()->Show(alert); }

void M_SetHostAlertPresenter(HostAlertPresenter *presenter) { gPresenter = presenter ? presenter : &gDisplay; }
