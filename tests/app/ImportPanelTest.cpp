// "IMPORT" on the running recorder, worked by the python peer of the
// simulated front panel: a folder of the unit's archive volume holds a
// 48 kHz 24-bit stereo WAV of noise (white left, pink right, made by sox);
// the file menu's import copies it onto the recording disk as a new project
// named after the folder. The audio files are copied off the disk with
// mcopy and numpy finds each channel of the source in one of them, sample
// for sample from its first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PanelPeer.h"
#include "ScriptFields.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::Fields;
using morva::test::Shell;
using morva::test::Tap;
using morva::test::Taps;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

// The audio files of the recording disk, copied out; their host paths.
std::vector<std::string> CopyAudioFiles(const morva::test::TempDir &home)
{
    const std::string image = home / "devices/disk0.img";
    int status = 0;
    const std::string listing = Shell("MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + image + "@@16384' ::/AUDIO", &status);
    EXPECT_EQ(status, 0) << listing;
    std::vector<std::string> copies;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, ext;
        long long size = 0;
        if (!(fields >> name >> ext >> size) || (ext != "WAV" && ext != "SND") || size == 0)
            continue;
        const std::string copy = home / ("copied-" + name + "." + ext);
        const std::string said = Shell("MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + image + "@@16384' ::/AUDIO/" + name + "." +
                                           ext + " '" + copy + "'",
                                       &status);
        EXPECT_EQ(status, 0) << said;
        copies.push_back(copy);
    }
    return copies;
}

TEST(ImportPanel, ANoiseFileComesOntoTheDiskAsANewProjectsTracks)
{
    morva::test::TempDir home("morva-import");
    const std::filesystem::path folder = std::filesystem::path(home.Path()) / "Archive" / "Takes";
    std::filesystem::create_directories(folder);
    const std::string source = (folder / "noise.wav").string();
    int status = 0;
    const std::string made =
        Shell("sox -n -r 48000 -b 24 -c 2 -t wavpcm '" + source + "' synth 2 whitenoise pinknoise vol 0.5", &status);
    ASSERT_EQ(status, 0) << made;
    std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
    // The archive volume (drive D) is the archive device.
    morva::test::WritePreferences(home.Path(), {{"ArchiveDevice", "0000000D"}});
    std::string log;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        std::string root, out;
        ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));

        // FILE MENU, IMPORT, the archive volume, the folder, a new project,
        // all its files (the list goes on to the format question), the size
        // question
        // at their own format, then the import to its closing text.
        const size_t from = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty,
                         "'lcd:" + root + "'" + Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Taps("DOWN", 4) +
                             " 'lcd1:FILE MENU'" + Tap("ENTER") + " 'lcd:MAIN/FILE MENU:'" + Taps("DOWN", 3) +
                             " 'lcd1:IMPORT'" + Tap("ENTER") + " 'lcd:IMPORT FROM:' 'lcd1:0:Archive'" + Tap("ENTER") +
                             " 'lcd:SELECT FOLDER:' 'lcd1:<root directory>'" + Tap("DOWN") + " 'lcd1:System Files/'" +
                             Tap("DOWN") + " 'lcd1:Takes/'" + Tap("ENTER") + " 'lcd:IMPORT TO:' 'lcd1: PROJECT'" +
                             Tap("ENTER") + " 'lcd:IMPORT FILES:' 'lcd1:ALL FILES'" + Tap("ENTER") +
                             " 'lcd:PCM 48/24 FORMAT'" + Tap("RIGHT") + Tap("ENTER") + " 'lcd1:PROCEED? NO YES'" +
                             Tap("ENTER") + " 'lcd:IMPORT COMPLETE'" + Tap("ENTER") + " 'notlcd:IMPORT COMPLETE'",
                         &out))
            << out << morva.Output().substr(from);
        ASSERT_TRUE(morva::test::Quit(morva));
        log = morva.Output();
    }
    EXPECT_NE(log.find("Importing audio to PROJ="), std::string::npos) << log;
    EXPECT_NE(log.find("'Takes'"), std::string::npos) << log;

    const std::vector<std::string> copies = CopyAudioFiles(home);
    std::string files;
    for (const std::string &c : copies)
        files += " '" + c + "'";
    // Besides the two imported files, the crossfades at the new regions'
    // edges are rendered into fade files of their own.
    ASSERT_GE(copies.size(), 2u) << files << "\n" << log;
    const std::string judged = Shell(
        "/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/import_check.py '" + source + "'" + files, &status);
    ASSERT_EQ(status, 0) << judged;
    const std::vector<long long> rows = Fields(judged)["channel"];
    ASSERT_EQ(rows.size(), 10u) << judged;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const long long file = rows[size_t(c) * 5 + 1], matched = rows[size_t(c) * 5 + 2],
                        frames = rows[size_t(c) * 5 + 3], peak = rows[size_t(c) * 5 + 4];
        EXPECT_EQ(frames, 96000) << judged;
        EXPECT_GE(file, 0) << judged;
        EXPECT_EQ(matched, frames) << "every sample of the channel, from the file's first\n" << judged;
        EXPECT_GT(peak, 1 << 20) << "noise, not silence\n" << judged;
    }
    EXPECT_NE(rows[1], rows[6]) << "each channel has its own track\n" << judged;
}

}  // namespace
