/*
 * Makes each window on the platform screen at construction and switches a requested saver on at a
 * tick.
 */
#include "grafix/HeadlessWindows.h"

namespace grafix {

HeadlessMainWindow::HeadlessMainWindow(platform::Screen *s, int width, int height, const std::string &title, int sk)
    : screen(s), id(s->MakeWindow(title, width, height)), skin(sk)
{}

void HeadlessMainWindow::Initialize() { initialized.store(true); }

HeadlessSplashWindow::HeadlessSplashWindow(platform::Screen *s, int width, int height, const std::string &title)
    : screen(s), id(s->MakeWindow(title, width, height))
{}

void HeadlessSplashWindow::Animate()
{
    delayTicks.fetch_add(1);
    // The exchange clears the request as it reads it, so one SetSaver takes effect once.
    if (startPending.exchange(false))
        saver.store(true);
}

}  // namespace grafix
