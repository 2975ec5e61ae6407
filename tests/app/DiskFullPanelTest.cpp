// A recording that fills the disk on the running recorder: its recording
// disk comes from the factory nearly full (one file takes all but a few
// megabytes above the recorder's reserve), every track records the card's
// default input from the terminal, and the record stops by itself when the
// disk has no room left. The root page says why ("NO DISK SPACE" /
// "CAN'T RECORD", read by the python peer of the simulated front panel),
// and after the quit the takes are on the disk: mdir lists them, sox hears
// signal in them and fsck.fat passes the volume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "DiskFiles.h"
#include "PanelPeer.h"
#include "TerminalSession.h"
#include "file/FileSystem.h"
#include "shell/FactoryDisks.h"
#include "support/FsckTails.h"
#include "support/TempHome.h"
#include "volume/FileVolume.h"

namespace {

using morva::test::Press;
using morva::test::Shell;
using morva::test::Tap;
using morva::test::TerminalSession;

constexpr const char *kCtrlA = "\x01";
// Enough clusters at 32 KiB for a FAT32 volume.
constexpr unsigned long long kDiskMB = 2253;
// The recorder keeps 5760 KiB a track free on a recording disk (24 tracks
// a disk here). The mount hands the cards 64 clusters of 96 KiB and the
// record stream takes 64 more ahead of them; a record on every track
// starts while at least a second a track is left, and the cards' next
// request, after 64 clusters of the take, leaves too little.
constexpr unsigned long long kReserveBytes = 24ull * 5760 * 1024;
constexpr unsigned long long kClusterBytes = 3ull * 32768;
constexpr unsigned long long kRoomClusters = 3 * 64 + 16;

// Makes the image, formats it as the factory does and fills its volume
// with one file of whole clusters, up to kRoomClusters above the reserve.
void NearlyFullDisk(const std::string &image)
{
    // This process's own file system works on a home of its own.
    morva::test::ScopedUnitHome scratch;
    std::filesystem::create_directories(std::filesystem::path(image).parent_path());
    std::ofstream(image).close();
    std::filesystem::resize_file(image, kDiskMB << 20);
    ASSERT_EQ(factory::FormatAudioDisk(image), 0);
    ASSERT_EQ(FileSystem::Init(), 0);
    FileSystem *fs = theFileSystem;
    const int device = fs->AddImageDevice(image.c_str());
    ASSERT_GE(device, 0);
    fs->Volume(0)->DeviceID(device, fs->Device(unsigned(device)));
    FileVolume *v = fs->ResetVolume(0, device, -1, 0);
    ASSERT_NE(v, nullptr);
    if (!v->IsMounted()) {
        ASSERT_EQ(v->Mount(0), 0);
    }
    const unsigned long long free = (unsigned long long)v->FreeBytes();
    const unsigned long long keep = kReserveBytes + kRoomClusters * kClusterBytes;
    ASSERT_GT(free, keep);
    EXPECT_EQ(v->ReserveFile("\\FILL.BIN", (long long)((free - keep) / kClusterBytes * kClusterBytes)), 0);
    EXPECT_EQ(v->Update(1), 0);
    EXPECT_EQ(v->Unmount(0), 0);
    FileSystem::Quit();
}

TEST(DiskFullPanel, TheRecordStopsByItselfAndTheTakesStayOnTheDisk)
{
    morva::test::TempDir home("morva-full");
    const std::string image = home / "devices/disk0.img";
    ASSERT_NO_FATAL_FAILURE(NearlyFullDisk(image));
    std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\ndisk0_size_mb = " << kDiskMB << "\n";

    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva::test::DiskUp(morva));
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();
    ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));

    // Every track armed, PLAY and RECORD: the record runs until the disk
    // has no room left and stops without a key.
    const size_t recording = morva.Output().size();
    ASSERT_TRUE(Press(morva, std::string(kCtrlA) + morva::test::kCtrlR, {"Go: FOR"}));
    std::string out;
    ASSERT_TRUE(morva::test::RunPeer(
        morva, MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " 'lcd:NO DISK SPACE' 'lcd1:CAN'", &out))
        << morva.Output().substr(recording);
    EXPECT_NE(out.find("|NO DISK SPACE   |CAN'T RECORD    |"), std::string::npos) << out;
    EXPECT_NE(morva.Output().find("STOP EXEC", recording), std::string::npos) << morva.Output().substr(recording);
    ASSERT_TRUE(morva::test::RunPeer(
        morva, MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + Tap("CANCEL") + " 'notlcd:NO DISK SPACE'",
        &out))
        << morva.Output();
    ASSERT_TRUE(morva::test::Quit(morva));

    // The takes: broadcast-wave files holding the input, on a volume
    // fsck.fat passes with the fill file still whole.
    const std::string copy = home / "take.wav";
    std::string copied;
    ASSERT_FALSE(morva::test::CopyLongestTake(image, copy, nullptr, &copied).empty()) << copied;
    int status = 0;
    const std::string info = Shell("sndfile-info '" + copy + "'", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
    const std::string stat = Shell("sox '" + copy + "' -n stat 2>&1", &status);
    ASSERT_EQ(status, 0) << stat;
    const size_t rmsAt = stat.find("RMS     amplitude:");
    ASSERT_NE(rmsAt, std::string::npos) << stat;
    EXPECT_GT(std::atof(stat.c_str() + rmsAt + 18), 0.01) << "the take is silence\n" << stat;
    // Every take's clusters are in its file: fsck.fat reclaims nothing.
    const std::string fsck = morva::test::CheckDisk(home, &status);
    EXPECT_EQ(morva::test::FsckBeyondMetaTails(fsck), "") << fsck << morva.Output().substr(recording);
    morva::test::ExpectFreeSpaceSummary(home, fsck);
    const std::string root = Shell("MTOOLS_SKIP_CHECK=1 mdir -i '" + image + "@@16384' ::/", &status);
    EXPECT_NE(root.find("FILL     BIN"), std::string::npos) << root;
}

}  // namespace
