// "FILE MANAGEMENT" on the running recorder's simulated panel, on the
// default unit: a python peer walks "MAIN MENU:", "FILE MENU" and "FILE
// MANAGEMENT" to "BROWSE:", moves to the archive volume, reads its free
// room (SPACE) and the edit keys' hint (COPY), and ENTER opens the file
// browser on it: the test filled the volume with a folder of WAV files sox
// made, and the peer walks into it, reads a file's size and its sound
// format ("#"), the free room (SPACE), and climbs back to "BROWSE:". The
// debug log shows the archiver's reset for that volume, and once the
// recorder has quit its preferences file names it as the archive device.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "file/FileSystem.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::Tap;
using morva::test::Taps;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

// The default unit's volumes as "BROWSE:" lists them (label order): the
// boot and archive volumes ("0"), the audio disks ("1" to "3") and the
// optical drive ("DVD"); the tape drive holds no folders and is not
// listed. The preferences name the optical drive as the archive device, so
// the chooser opens on it; the archive volume (drive D, id 13) is four
// rows down.
const char kFirst[] = "DVD:DVD-R blank";
const char kArchive[] = "0:Archive";
constexpr int kArchiveDowns = 4;
const char kArchiverReset[] = "Archiver Reset D: DISK-BACK";

TEST(BrowsePanel, FileManagementChoosesTheArchiveVolumeAndOpensTheBrowser)
{
    morva::test::TempDir home;
    {
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\nfront_panel = pty\n";
    }
    morva::test::WritePreferences(home.Path(), {{"ArchiveDevice", "0000000B"}});
    // The archive volume's folder of sound files.
    const std::filesystem::path waves = std::filesystem::path(home / "Archive") / "WAVS";
    std::filesystem::create_directories(waves);
    for (const auto &[name, rate, bits] : {std::tuple<const char *, int, int>{"a44.wav", 44100, 24},
                                           std::tuple<const char *, int, int>{"b48.wav", 48000, 16}}) {
        const std::string command = "sox -V1 -D -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) +
                                    " -c 2 -t wavpcm '" + (waves / name).string() + "' synth 0.5 sine 440";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    char size[32];
    FileSystem::SizeString(size, (long long)std::filesystem::file_size(waves / "a44.wav"));
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();
    std::string root, out;
    ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));
    ASSERT_FALSE(root.empty());

    // The menu to "BROWSE:": the preferred archive device on line 1.
    const size_t mark = morva.Output().size();
    ASSERT_TRUE(Peer(morva, pty,
                     "'lcd:" + root + "'" + Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Taps("DOWN", 4) +
                         " 'lcd1:FILE MENU'" + Tap("ENTER") + " 'lcd:MAIN/FILE MENU:'" + Taps("DOWN", 5) +
                         " 'lcd1:FILE MANAGEMENT'" + Tap("ENTER") + " 'lcd:BROWSE:' 'lcd1:" + kFirst + "'",
                     &out))
        << out << morva.Output().substr(mark);

    // DOWN to the archive volume; SPACE tells its free room, a key closes
    // the message; COPY tells how to choose and leaves the volume.
    ASSERT_TRUE(Peer(morva, pty,
                     Taps("DOWN", kArchiveDowns) + " 'lcd1:" + kArchive + "'" + Tap("SPACE") +
                         " 'lcd1:PRESS ANY BUTTON'" + Tap("ENTER") + " 'lcd:BROWSE:' 'lcd1:" + kArchive + "'" +
                         Tap("COPY") +
                         " 'lcd: PRESS ENTER TO ' 'lcd1: SELECT A DRIVE ' 'lcd:BROWSE:' 'lcd1:" + kArchive + "'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_NE(out.find(" AVAILABLE"), std::string::npos) << out;

    // ENTER: the browser over the chooser, on the archive volume's first
    // folder; UP the root above it; down into the folder of sound files,
    // the first file with its size at column 10.
    ASSERT_TRUE(Peer(morva, pty,
                     Tap("ENTER") + " 'lcd:BROWSE 0: ' 'lcd1:System Files/'" + Tap("UP") + " 'lcd1:<root directory>'" +
                         Tap("DOWN") + " 'lcd1:System Files/'" + Tap("DOWN") + " 'lcd1:WAVS/'" + Tap("+") +
                         " 'lcd1:a44.wav'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_EQ(morva::test::LastLine0(out), std::string("BROWSE 0: ") + size + " ") << out;
    ASSERT_TRUE(morva.WaitFor(kArchiverReset, mark)) << morva.Output().substr(mark);

    // "#": the sound format in the title; SPACE: the free room.
    ASSERT_TRUE(Peer(morva, pty,
                     Tap("#") + " 'lcd:PCM441/24 '" + Tap("SPACE") + " 'lcd1:PRESS ANY BUTTON'" + Tap("ENTER") +
                         " 'lcd:BROWSE 0: ' 'lcd1:a44.wav'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_NE(out.find(" AVAILABLE"), std::string::npos) << out;

    // "-" and MENU/PREV climb back to the chooser.
    ASSERT_TRUE(Peer(morva, pty,
                     Tap("-") + " 'lcd1:WAVS/'" + Tap("MENU/PREV") + " 'lcd1:<root directory>'" + Tap("MENU/PREV") +
                         " 'lcd:BROWSE:' 'lcd1:" + kArchive + "'",
                     &out))
        << out << morva.Output().substr(mark);

    morva.Type(kCtrlC);
    ASSERT_EQ(morva.Wait(), 0) << morva.Output().substr(mark);
    const std::string device = morva::test::SavedPreference(home.Path(), "ArchiveDevice");
    ASSERT_EQ(device.size(), std::string("ArchiveDevice=").size() + 8) << device << morva.Output().substr(mark);
    EXPECT_EQ(std::stoul(device.substr(device.size() - 8), nullptr, 16), 13u) << device;
}

}  // namespace
