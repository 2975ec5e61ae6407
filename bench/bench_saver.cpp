// One screen-saver tick on a 1920 x 1080 composed screen: the lens moved,
// its 210 x 210 square drawn by one table lookup and one pixel copy per
// pixel, and the square copied into the screen's frame, beside memcpy of
// the same 210 x 210 x 4 bytes, in the same run. Shown for information: a
// tick is a per-pixel lookup with a bounds check and should stay within a
// small multiple of the plain copy, far inside the animator's 31 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PeerMain.h"
#include "grafix/HeadlessWindows.h"
#include "platform/Folders.h"
#include "platform/view/Compositor.h"
#include "views/NamedColors.h"
#include "views/SplashWindow.h"
#include "views/StandInPictures.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kSquare = 210;

struct Rig {
    Rig()
        : home((std::filesystem::temp_directory_path() / ("morva-bench-saver-" + std::to_string(::getpid()))).string()),
          screen(platform::kExternalMonitorBit, {kWidth, kHeight})
    {
        setenv("MORVA_ROOT", home.c_str(), 1);
        views::InitNamedColors();
        views::WriteStandInPictures(platform::MapPath("/boot/home/morva/resources"));
        platform::view::Compositor::SetCurrent(&screen);
        main = std::make_unique<grafix::HeadlessMainWindow>(&screen, kWidth, kHeight, "MORVA 6", 0);
        splash = std::make_unique<views::SplashWindow>(&screen, kWidth, kHeight, "SplashScreen", main.get());
        splash->UseSettings([] {
            views::SaverSettings s;
            s.effectsFlag = 1;  // the refraction effect, moving
            return s;
        });
        splash->UseFileLister([](char(*)[views::SplashWindow::kPathSize], int) { return 0; });
        splash->SetSaver();
        splash->Animate();
        // The screen grants the frame on its own thread; composing once
        // reports at once.
        (void)screen.Compose();
    }
    std::string home;
    platform::view::Compositor screen;
    std::unique_ptr<grafix::HeadlessMainWindow> main;
    std::unique_ptr<views::SplashWindow> splash;
};

// Made once and kept: a window's lock cannot be taken once the process's
// thread state is going at exit. Only its home folder is removed then.
Rig &TheRig()
{
    static Rig *const rig = new Rig;
    static struct Cleanup {
        ~Cleanup() { std::filesystem::remove_all(rig->home); }
    } cleanup;
    return *rig;
}

void BM_SaverTick(benchmark::State &state)
{
    Rig &rig = TheRig();
    if (!rig.splash->IsSaver() || !rig.splash->KitWindow()->IsConnected()) {
        state.SkipWithError("the saver did not start");
        return;
    }
    for (auto _ : state)
        rig.splash->Animate();
}

void BM_SquareMemcpy(benchmark::State &state)
{
    std::vector<uint32_t> from(size_t(kSquare) * kSquare, 0x00FF8040u), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_SaverTick)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SquareMemcpy)->Unit(benchmark::kMicrosecond)->UseRealTime();
int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {{"saver tick / memcpy of the 210 x 210 square", "BM_SaverTick", "BM_SquareMemcpy", 0}});
}
