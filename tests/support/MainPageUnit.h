// The main page built headless for a test: a unit home holding the unit's
// stand-in pictures (written once per process and shared), a composed
// screen of the chosen size, and the main window with its page on it, made
// as start-up makes it. The page is installed in the facade for the
// object's life; the facade itself is made when missing.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "grafix/Grafix.h"
#include "platform/Folders.h"
#include "platform/view/Compositor.h"
#include "platform/view/Window.h"
#include "settings/MorvaGlobals.h"
#include "support/TempHome.h"
#include "views/MainPageView.h"
#include "views/MainWindow.h"
#include "views/NamedColors.h"
#include "views/StandInPictures.h"

namespace morva::test {

// A home with the stand-in pictures, made at first use and kept for the
// process (removed at its exit); MORVA_ROOT points at it while a
// MainPageUnit lives.
inline const std::string &StandInHome()
{
    static TempDir home("morva-page");
    static const bool written = [] {
        const char *saved = std::getenv("MORVA_ROOT");
        const std::string old = saved ? saved : "";
        setenv("MORVA_ROOT", home.Path().c_str(), 1);
        views::WriteStandInPictures(platform::MapPath("/boot/home/morva/resources"));
        if (saved)
            setenv("MORVA_ROOT", old.c_str(), 1);
        else
            unsetenv("MORVA_ROOT");
        return true;
    }();
    (void)written;
    return home.Path();
}

class MainPageUnit {
public:
    // `home` empty: the shared stand-in home.
    MainPageUnit(int width, int height, int skin = 0, const std::string &home = "")
        : screen(platform::kExternalMonitorBit, {width, height})
    {
        const char *saved = std::getenv("MORVA_ROOT");
        hadRoot = saved != nullptr;
        savedRoot = saved ? saved : "";
        setenv("MORVA_ROOT", (home.empty() ? StandInHome() : home).c_str(), 1);
        views::InitNamedColors();
        // The kit windows join the current screen (and leave it when they go).
        platform::view::Compositor::SetCurrent(&screen);
        Grafix::Create(0);
        savedSkin = MORVA_grafixSkin;
        window = std::make_unique<views::MORVAMainWindow>(&screen, width, height, "MORVA 6", skin);
    }
    ~MainPageUnit()
    {
        window.reset();
        MORVA_grafixSkin = savedSkin;
        if (hadRoot)
            setenv("MORVA_ROOT", savedRoot.c_str(), 1);
        else
            unsetenv("MORVA_ROOT");
    }
    views::MainPageView &Page() const { return *window->Page(); }
    platform::view::Window &Window() const { return *window->KitWindow(); }
    // Draws what waits and answers the window's pixels.
    const platform::Bitmap &Pixels()
    {
        Window().Lock();
        Window().UpdateIfNeeded();
        Window().Unlock();
        return *Window().BackingStore();
    }

    platform::view::Compositor screen;
    std::unique_ptr<views::MORVAMainWindow> window;

private:
    bool hadRoot = false;
    std::string savedRoot;
    int32_t savedSkin = 0;
};

}  // namespace morva::test
