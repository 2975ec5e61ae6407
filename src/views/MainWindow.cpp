#include "views/MainWindow.h"

#include "platform/view/Compositor.h"
#include "platform/view/Window.h"
#include "rtx/RTXDebug.h"
#include "views/MainPageView.h"

namespace views {

std::atomic<MORVAMainWindow *> g_MORVAMainWindow{nullptr};

MORVAMainWindow::MORVAMainWindow(platform::Screen *screen, int width, int height, const std::string &title, int skin)
    : HeadlessMainWindow(screen, width, height, title, skin)
{
    if (auto *composed = dynamic_cast<platform::view::Compositor *>(WindowScreen()))
        window = composed->WindowOf(WindowId());
    if (!window) {
        RTXDebug::Printf("GRFX: the screen makes no kit windows; the main window has no page\n");
    } else {
        const Rect frame{0, 0, float(width - 1), float(height - 1)};
        page = new MainPageView(frame, MainPageView::GetSkin(skin, frame));
        if (window->Lock()) {
            window->AddChild(page);
            page->MakeFocus(true);
            page->AllAttached();
            window->Unlock();
        }
    }
    g_MORVAMainWindow = this;
}

MORVAMainWindow::~MORVAMainWindow()
{
    MORVAMainWindow *self = this;
    g_MORVAMainWindow.compare_exchange_strong(self, nullptr);
    if (window && page && window->Lock()) {
        window->RemoveChild(page);
        delete page;
        window->Unlock();
    }
}

void MORVAMainWindow::Initialize()
{
    HeadlessMainWindow::Initialize();
    if (window)
        window->Activate(true);
}

}  // namespace views
