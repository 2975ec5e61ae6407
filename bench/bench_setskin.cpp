// Loading the skin of a 1920 x 1080 main page (decoding the built-in
// 1920 x 1200 JPEG, scaling it to the screen and laying the page out again),
// beside djpeg decoding the same file and ImageMagick decoding and scaling
// it to 1920 x 1080, in the same run. A sanity bound: the page does the
// work of both peers (less starting a process and writing the picture).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "PeerMain.h"
#include "grafix/Grafix.h"
#include "platform/Folders.h"
#include "platform/view/Compositor.h"
#include "views/MainPageView.h"
#include "views/MainWindow.h"
#include "views/NamedColors.h"
#include "views/StandInPictures.h"

namespace {

// A unit home with the stand-in pictures and a 1920 x 1080 main page on it.
struct Unit {
    Unit()
        : home((std::filesystem::temp_directory_path() / ("morva-bench-skin-" + std::to_string(::getpid()))).string()),
          screen(platform::kExternalMonitorBit, {1920, 1080})
    {
        setenv("MORVA_ROOT", home.c_str(), 1);
        views::InitNamedColors();
        views::WriteStandInPictures(platform::MapPath("/boot/home/morva/resources"));
        skin = platform::MapPath("/boot/home/morva/resources/Skins/Elegant.jpg");
        Grafix::Create(0);
        window = std::make_unique<views::MORVAMainWindow>(&screen, 1920, 1080, "MORVA 6", 0);
    }
    ~Unit()
    {
        window.reset();
        std::filesystem::remove_all(home);
    }
    std::string home, skin;
    platform::view::Compositor screen;
    std::unique_ptr<views::MORVAMainWindow> window;
};

Unit &TheUnit()
{
    static Unit unit;
    return unit;
}

void BM_SetSkin(benchmark::State &state)
{
    views::MainPageView *page = TheUnit().window->Page();
    if (!page) {
        state.SkipWithError("no page");
        return;
    }
    for (auto _ : state) {
        page->SetSkin(0, grafix::PageRect{});
        benchmark::DoNotOptimize(page->GetBitmap());
    }
}

void RunPeer(benchmark::State &state, const std::string &command, const char *failure)
{
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(failure);
            return;
        }
}

void BM_Djpeg(benchmark::State &state)
{
    RunPeer(state, "djpeg " + TheUnit().skin + " > /dev/null 2>&1", "djpeg failed (libjpeg-turbo-progs installed?)");
}

void BM_Convert(benchmark::State &state)
{
    RunPeer(state, "convert " + TheUnit().skin + " -resize '1920x1080!' ppm:- > /dev/null 2>&1",
            "convert failed (imagemagick installed?)");
}

}  // namespace

BENCHMARK(BM_SetSkin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {{"1920x1080 SetSkin / djpeg of the skin", "BM_SetSkin", "BM_Djpeg", 0},
                          {"1920x1080 SetSkin / convert -resize of the skin", "BM_SetSkin", "BM_Convert", 1.0}});
}
