// The main window's screen shot on a composed screen, with the file system
// manager started on a unit whose system volume is the boot volume: the
// BMP file judged by Pillow and netpbm against the frame it was taken from,
// a second shot replacing the first, shots that fail leaving the first one
// as it was, the fallback file without a file system volume, the file
// system's semaphore free while the alert shows, and a screen smaller than
// the configured size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/MountService.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "rtx/RTXSemaphore.h"
#include "settings/MorvaGlobals.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/MainPageUnit.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"
#include "views/AlertWindow.h"

namespace views {
namespace {

namespace fs = std::filesystem;
using morva::test::MainPageUnit;
using morva::test::WaitUntil;

constexpr const char *kShot = "/boot/home/!MORVA!/System Files/Screen Shot/RODOREriv.bmp";
constexpr const char *kFallback = "/boot/home/morva/ScreenShot.bmp";
const std::string kSaved = std::string("Saved screen as '") + kShot + "'.";
const std::string kScripts = std::string(MORVA_SOURCE_DIR) + "/tests/views/scripts/";

std::string Bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ScreenShot : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedWidth = MORVA_grafixWidth;
        savedHeight = MORVA_grafixHeight;
        MORVA_grafixWidth = 800;
        MORVA_grafixHeight = 600;
        MORVAMainWindow::FailShotWritesAfter(-1);
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        std::ofstream(dir + "/dvd.img").put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
               "disk0_image = dvd.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 3\ndisk0_type = 5\n"
               "disk0_removable = 1\ndisk0_sector_size = 2048\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 1);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        platform::RemoveAllSimulatedVolumes();
        platform::ClearMountables();
        FileSystem::HostWaits([](int) {}, [] {});
        ASSERT_EQ(FileSystem::Init(), 0);
        ASSERT_EQ(theFileSystem->Initialize(0), 0);
    }
    void TearDown() override
    {
        unit.reset();
        MORVAMainWindow::FailShotWritesAfter(-1);
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        platform::RemoveAllSimulatedVolumes();
        storage.reset();
        sim::Unit::Remove();
        MORVA_grafixWidth = savedWidth;
        MORVA_grafixHeight = savedHeight;
    }
    void Screen(int width, int height)
    {
        unit = std::make_unique<MainPageUnit>(width, height, 0, home.Path());
        unit->window->Show();
        unit->window->Initialize();
    }
    // The frame as it stands, without the shot alert of an earlier shot,
    // written out for the judge; then the shot, whose alert is awaited.
    std::string Shoot(const std::string &name, int width, int height)
    {
        CloseShotAlertWindow();
        EXPECT_TRUE(WaitUntil([] { return !ShotAlertWindowOpen(); }));
        // Taken once two grabs a little apart agree: the windows have drawn.
        std::unique_ptr<platform::Bitmap> frame = unit->screen.Grab();
        EXPECT_TRUE(WaitUntil([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::unique_ptr<platform::Bitmap> again = unit->screen.Grab();
            const bool same = std::equal(frame->Bits(), frame->Bits() + frame->BitsLength(), again->Bits());
            frame = std::move(again);
            return same;
        }));
        frames[name] = temp.Path() + "/" + name + ".raw";
        std::ofstream out(frames[name], std::ios::binary);
        for (int y = 0; y < height; ++y)
            out.write(reinterpret_cast<const char *>(frame->Row(y)), std::streamsize(width) * 4);
        out.close();
        unit->window->SaveScreen();
        EXPECT_TRUE(ShotAlertWindowOpen());  // opened before SaveScreen returns
        return ShotAlertText();
    }
    ::testing::AssertionResult Judged(const std::string &file, const std::string &name, int width, int height)
    {
        const std::string cmd = "/usr/bin/python3 " + kScripts + "shot_check.py '" + file + "' " + frames[name] + " " +
                                std::to_string(width) + " " + std::to_string(height);
        if (std::system(cmd.c_str()) == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << file << " is not the frame " << name;
    }
    std::string Host(const std::string &path) const { return platform::MapPath(path); }
    std::vector<std::string> FolderEntries()
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(fs::path(Host(kShot)).parent_path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    morva::test::ScopedUnitHome home;
    morva::test::TempDir temp{"shot"};
    std::unique_ptr<Storage> storage;
    std::unique_ptr<MainPageUnit> unit;
    std::map<std::string, std::string> frames;
    int32_t savedWidth = 0, savedHeight = 0;
};

TEST_F(ScreenShot, TheFileIsTheFrameAndASecondShotReplacesIt)
{
    Screen(800, 600);
    EXPECT_EQ(Shoot("first", 800, 600), kSaved);
    EXPECT_TRUE(Judged(Host(kShot), "first", 800, 600));

    // Something else on the screen: the lock's notice.
    unit->window->TouchscreenLock(1);
    ASSERT_EQ(Shoot("second", 800, 600), kSaved);
    EXPECT_TRUE(Judged(Host(kShot), "second", 800, 600));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"RODOREriv.bmp"});
}

TEST_F(ScreenShot, AShotThatCannotBeWrittenLeavesTheLastOne)
{
    Screen(800, 600);
    ASSERT_EQ(Shoot("first", 800, 600), kSaved);
    const std::string first = Bytes(Host(kShot));
    unit->window->TouchscreenLock(1);  // the next frame differs

    // A folder where the temporary file goes.
    const std::string folder = fs::path(Host(kShot)).parent_path() / "RODOREriv.tmp";
    fs::create_directory(folder);
    EXPECT_EQ(Shoot("blocked", 800, 600), "Could not create capture file.");
    EXPECT_EQ(Bytes(Host(kShot)), first);
    fs::remove(folder);

    // A write that fails partway.
    MORVAMainWindow::FailShotWritesAfter(100000);
    EXPECT_EQ(Shoot("failed", 800, 600), "Could not save the image.");
    EXPECT_EQ(Bytes(Host(kShot)), first);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"RODOREriv.bmp"});
}

TEST_F(ScreenShot, TheSemaphoreIsFreeWhileTheAlertShows)
{
    Screen(800, 600);
    ASSERT_EQ(Shoot("first", 800, 600), kSaved);
    ASSERT_TRUE(ShotAlertWindowOpen());
    int notLocked = -1;
    std::thread other([&] {
        RTXSemaphoreBlock poll(FileSystem::SyncSem(), -1);
        notLocked = poll.NotLockedFlag();
    });
    other.join();
    EXPECT_EQ(notLocked, 0);
}

TEST_F(ScreenShot, AScreenSmallerThanTheConfigurationGivesASmallerFile)
{
    MORVA_grafixWidth = 1024;
    MORVA_grafixHeight = 768;
    Screen(640, 480);
    EXPECT_EQ(Shoot("small", 640, 480), kSaved);
    EXPECT_TRUE(Judged(Host(kShot), "small", 640, 480));
}

TEST_F(ScreenShot, WithoutAFileSystemVolumeTheFallbackFileIsWritten)
{
    FileSystem::Quit();
    Screen(800, 600);
    EXPECT_EQ(Shoot("fallback", 800, 600), std::string("Saved screen as '") + kFallback + "'.");
    EXPECT_TRUE(Judged(Host(kFallback), "fallback", 800, 600));
    EXPECT_FALSE(fs::exists(Host(kShot)));
}

}  // namespace
}  // namespace views
