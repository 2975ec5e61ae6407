// The screen shot of a 1920 x 1080 main window, written as a 24-bit BMP
// (about 6.2 MB) through the file system manager on the boot volume, beside
// `cp` of a file of the same size in the same folder; and how long the shot
// holds the file system's semaphore (which stops every other file, folder
// and device operation of the recorder meanwhile). The shot grabs and
// composes the screen and encodes the picture too, so it may cost a small
// multiple of the copy; the semaphore is held only for the write.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchUnit.h"
#include "PeerRun.h"
#include "QuietOutput.h"
#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/view/Compositor.h"
#include "settings/MorvaGlobals.h"
#include "storage/Storage.h"
#include "views/AlertWindow.h"
#include "views/MainWindow.h"
#include "views/NamedColors.h"

namespace pv = platform::view;

int main()
{
    constexpr int kWidth = 1920, kHeight = 1080;
    auto quiet = std::make_unique<benchquiet::QuietOutput>();
    benchunit::BenchUnit unit("screenshot", 8);
    cardCount = 1;
    auto storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
    FileSystem::HostWaits([](int) {}, [] {});
    if (FileSystem::Init() != 0 || theFileSystem->Initialize(0) != 0) {
        std::printf("the file system manager did not start\n");
        return 1;
    }
    MORVA_grafixWidth = kWidth;
    MORVA_grafixHeight = kHeight;
    views::InitNamedColors();
    pv::Compositor screen(platform::kExternalMonitorBit, {kWidth, kHeight});
    pv::Compositor::SetCurrent(&screen);
    int failed = 0;
    {
        views::MORVAMainWindow window(&screen, kWidth, kHeight, "MORVA 6", 0);
        window.Show();
        window.Initialize();

        const std::string folder = platform::MapPath("/boot/home/!MORVA!/System Files/Screen Shot");
        const std::string shot = folder + "/RODOREriv.bmp";
        window.SaveScreen();  // makes the folder and a first file
        const std::string copy = folder + "/copy.bmp";
        const std::string command = "cp '" + shot + "' '" + copy + "'";
        peerrun::Side shotSide, copySide;
        std::vector<double> holds;
        peerrun::Interleave(
            9,
            [&] {
                return peerrun::TimeProcess([&] {
                    window.SaveScreen();
                    holds.push_back(double(views::MORVAMainWindow::LastShotHoldMicros()) * 1e-6);
                    return views::ShotAlertText().rfind("Saved screen as", 0) == 0;
                });
            },
            [&] { return peerrun::RunProcess(command); }, &shotSide, &copySide);
        failed = shotSide.failures + copySide.failures;
        const double bytes = double(std::filesystem::file_size(shot));
        quiet.reset();
        std::printf("screen shot %dx%d (%.1f MB): %.1f ms; cp of the same size: %.1f ms; semaphore held %.1f ms\n",
                    kWidth, kHeight, bytes / 1e6, shotSide.MedianSeconds() * 1e3, copySide.MedianSeconds() * 1e3,
                    peerrun::Median(holds) * 1e3);
        const bool ratio =
            peerrun::Verdict("screen shot / cp", shotSide.MedianSeconds() / copySide.MedianSeconds(), 4.0);
        const bool hold = peerrun::Bound("file system semaphore held", peerrun::Median(holds) * 1e3, "ms", 250.0);
        failed += (ratio ? 0 : 1) + (hold ? 0 : 1);
    }
    FileSystem::Quit();
    FileSystem::HostWaits(nullptr, nullptr);
    storage.reset();
    return failed == 0 ? 0 : 1;
}
