// Start-up as the shell makes it, in process on a headless composed screen:
// between Grafix::Init and Grafix::Initialize the composed frame is the
// built-in splash picture (read back by the kit's picture reader); after
// Initialize the splash window is hidden, its delay runs, and the frame is
// the main page's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "grafix/Grafix.h"
#include "platform/Folders.h"
#include "platform/view/Compositor.h"
#include "settings/MorvaGlobals.h"
#include "support/MainPageUnit.h"
#include "views/BitmapUtils.h"
#include "views/MainWindow.h"
#include "views/NamedColors.h"
#include "views/SplashWindow.h"

namespace views {
namespace {

namespace pv = platform::view;

uint32_t At(const platform::Bitmap &picture, int x, int y)
{
    return reinterpret_cast<const uint32_t *>(picture.Row(y))[x];
}

TEST(SplashStartUp, TheFrameIsTheSplashUntilInitializeAndThePageAfter)
{
    constexpr int kWidth = 1024, kHeight = 600;  // the stand-in splash's size
    setenv("MORVA_ROOT", morva::test::StandInHome().c_str(), 1);
    InitNamedColors();
    // The facade keeps the windows Init makes for the process, so their
    // screen stays too.
    static auto *screen = new pv::Compositor(platform::kExternalMonitorBit, {kWidth, kHeight});
    pv::Compositor::SetCurrent(screen);
    Grafix::UseScreen(screen);
    MORVA_grafixWidth = kWidth;
    MORVA_grafixHeight = kHeight;
    Grafix::InstallWindowMaker([](platform::Screen *s, int w, int h, const std::string &title,
                                  int skin) -> std::unique_ptr<::MORVAMainWindow> {
        return std::make_unique<MORVAMainWindow>(s, w, h, title, skin);
    });
    Grafix::InstallSplashMaker([](platform::Screen *s, int w, int h, const std::string &title,
                                  ::MORVAMainWindow *main) -> std::unique_ptr<::SplashWindow> {
        return std::make_unique<SplashWindow>(s, w, h, title, main);
    });
    ASSERT_EQ(Grafix::Init(), 0);
    theGrafix->PutDrawSem();
    auto *splash = dynamic_cast<SplashWindow *>(Grafix::Splash());
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->KitWindow()->Title(), "SplashScreen");

    const std::unique_ptr<platform::Bitmap> picture =
        LoadBitmap(platform::MapPath("/boot/home/morva/resources/ZGraphics/MORVA6Splash.bmp").c_str(), 0);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->Width(), kWidth);
    std::unique_ptr<platform::Bitmap> frame = screen->Grab();
    ASSERT_NE(frame, nullptr);
    int splashLike = 0, samples = 0;
    for (int y = 0; y < kHeight; y += 9)
        for (int x = 0; x < kWidth; x += 9, ++samples)
            splashLike += At(*frame, x, y) == (At(*picture, x, y) | 0xFF000000u);
    EXPECT_EQ(splashLike, samples) << "the splash picture covers the screen";

    theGrafix->Initialize();
    EXPECT_GT(splash->Countdown(), 0) << "the delay runs";
    EXPECT_FALSE(splash->IsSaver());
    auto *main = dynamic_cast<MORVAMainWindow *>(Grafix::MainWindow());
    ASSERT_NE(main, nullptr);
    pv::Window *window = main->KitWindow();
    window->Lock();
    window->UpdateIfNeeded();
    window->Unlock();
    frame = screen->Grab();
    int pageLike = 0;
    splashLike = 0;
    window->Lock();
    const platform::Bitmap &page = *window->BackingStore();
    for (int y = 0; y < kHeight; y += 9)
        for (int x = 0; x < kWidth; x += 9) {
            pageLike += At(*frame, x, y) == (At(page, x, y) | 0xFF000000u);
            splashLike += At(*frame, x, y) == (At(*picture, x, y) | 0xFF000000u);
        }
    window->Unlock();
    EXPECT_GT(pageLike, samples * 95 / 100) << "the page shows";
    EXPECT_LT(splashLike, samples / 2);
    theGrafix->Shutdown();
    Grafix::InstallWindowMaker(nullptr);
    Grafix::InstallSplashMaker(nullptr);
}

}  // namespace
}  // namespace views
