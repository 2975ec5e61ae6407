// "FILE EXPORT" on the running recorder, worked by the python peer of the
// simulated front panel: a take of noise on tracks 1 and 2 (white on one,
// pink on the other), exported as mono broadcast-wave files and as a
// CD-audio file into the unit's archive folder, judged by libsndfile, sox
// and numpy against the sound the card's input heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "LoggedTime.h"
#include "NoiseTake.h"
#include "PanelPeer.h"
#include "ScriptFields.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::Fields;
using morva::test::LoggedTime;
using morva::test::Shell;
using morva::test::Tap;
using morva::test::Taps;
using morva::test::TerminalSession;
// A function pointer, so a call through it must pass each argument, even one that has a default in
// the header.
constexpr auto Peer = morva::test::RunPanelPeer;

// Frames per second of the mono exports. The take check below uses it to turn seconds into frames:
// 3 * 48000 = 144000.
constexpr long long kRate = 48000;

// Both exports run in one session on one take. The files are judged only after the recorder has
// quit, with the logged record-in point linking them to a place in the input.
TEST(FileExportPanel, MonoAndCDAudioFilesHoldTheTakeFromItsStart)
{
    // Declared outside the session's block because input.wav and the exported files in it are
    // still read after the session is gone.
    morva::test::TempDir home("morva-export");
    ASSERT_TRUE(morva::test::MakeNoiseHome(home));
    std::string log;
    int status = 0;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        ASSERT_TRUE(morva::test::RecordNoiseTake(morva, pty, 4));
        std::string out;

        // MONO, BWAV, the archive folder's root, the current project, ALL,
        // no fill, tracks 1 and 2, the proposed name, YES.
        const size_t from = morva.Output().size();
        // Each ENTER waits for its own page's text, since a key sent early would land on the page
        // before. Most pages are taken with the choice they open on; FILL SILENCE needs five DOWNs
        // to reach NO. The last notlcd waits until the closing message has gone, so the next walk
        // does not start on top of it.
        ASSERT_TRUE(Peer(
            morva, pty,
            Tap("FILE EXPORT") + " 'lcd:EXPORT:' 'lcd1:  MONO  STEREO'" + Tap("ENTER") +
                " 'lcd:FILE FORMAT:' 'lcd1:   WAV   BWAV'" + Tap("ENTER") + " 'lcd:EXPORT TO:' 'lcd1:0:Archive'" +
                Tap("ENTER") + " 'lcd:SELECT FOLDER:' 'lcd1:<root directory>'" + Tap("ENTER") +
                " 'lcd:EXPORT PROJ:' 'lcd1:CURRENT PROJECT'" + Tap("ENTER") +
                " 'lcd:TIME RANGE:' 'lcd1:IN/OUT MULTI ALL'" + Tap("ENTER") + " 'lcd:FILL SILENCE:'" + Taps("DOWN", 5) +
                " 'lcd1:NO'" + Tap("ENTER") + " 'lcd:EXPORT:   TRACKS'" + Tap("TRACK 1") + Tap("TRACK 2") +
                Tap("ENTER") + " 'lcd:EXPORT NAME:' 'lcd1:UNTITLED'" + Tap("ENTER") + " 'lcd1:PROCEED? NO YES'" +
                Tap("ENTER") + " 'lcd:EXPORT COMPLETE'" + Tap("ENTER") + " 'notlcd:EXPORT COMPLETE'",
            &out))
            << morva.Output().substr(from);
        // STEREO, CD audio (the stereo format's first choice), the same
        // folder, the best conversion, tracks 1 and 2, "Track01.WAV".
        const size_t cdFrom = morva.Output().size();
        // RIGHT moves from MONO to STEREO. On the track page both sides start at 01, so RIGHT goes
        // to the second field and TRACK 2 changes only that one, giving LEFT:01 RIGHT:02.
        ASSERT_TRUE(Peer(
            morva, pty,
            Tap("FILE EXPORT") + " 'lcd:EXPORT:'" + Tap("RIGHT") + Tap("ENTER") +
                " 'lcd:FILE FORMAT:' 'lcd1:WAV BWAV CDAudio'" + Tap("ENTER") + " 'lcd:EXPORT TO:' 'lcd1:0:Archive'" +
                Tap("ENTER") + " 'lcd:SELECT FOLDER:'" + Tap("ENTER") + " 'lcd:EXPORT PROJ:'" + Tap("ENTER") +
                " 'lcd:REFORMAT QUALITY' 'lcd1:  Q1   Q2   Q3'" + Tap("ENTER") + " 'lcd:TIME RANGE:'" + Tap("ENTER") +
                " 'lcd1:LEFT:01 RIGHT:01'" + Tap("RIGHT") + Tap("TRACK 2") + " 'lcd1:LEFT:01 RIGHT:02'" + Tap("ENTER") +
                " 'lcd:FIRST FILE NAME:' 'lcd1:Track01.WAV'" + Tap("ENTER") + " 'lcd1:PROCEED? NO YES'" + Tap("ENTER") +
                " 'lcd:EXPORT COMPLETE'" + Tap("ENTER") + " 'notlcd:EXPORT COMPLETE'",
            &out))
            << morva.Output().substr(cdFrom);
        // Quit has no using-declaration here; it is found through the namespace of its argument.
        // The log is copied after it, so it also holds what the recorder printed while quitting.
        ASSERT_TRUE(Quit(morva));
        log = morva.Output();
    }
    EXPECT_NE(log.find("Export 1 projects in 1 dataset(s)"), std::string::npos) << log;
    // This text may appear nowhere in the session, from start-up to quit, not just during the
    // exports.
    EXPECT_EQ(log.find("not held by the caller"), std::string::npos) << log;
    const long long recIn = LoggedTime(log, "MarkRecIn = ");
    // A negative value must stop the test here, because recIn is used below as a sample position
    // in the input.
    ASSERT_GE(recIn, 0) << log;

    // The folder is the accepted name UNTITLED with _EXPORT added. If it was not made, the
    // directory iterator throws and the test fails there.
    const std::filesystem::path files =
        std::filesystem::path(home.Path()) / "Archive" / "UNTITLED_EXPORT" / "Audio Files";
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(files))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified. Sorting puts T01 first, so names[t] belongs to track t + 1.
    std::sort(names.begin(), names.end());
    // The whole list is compared, so an extra file fails as well as a missing one. It is an ASSERT
    // because the loop below indexes both names.
    ASSERT_EQ(names, (std::vector<std::string>{"T01-00h00m00s00f00.WAV", "T02-00h00m00s00f00.WAV"}));
    std::string specs;
    for (int t = 0; t < 2; ++t) {
        const std::string path = (files / names[size_t(t)]).string();
        const std::string info = Shell("sndfile-info '" + path + "'", &status);
        ASSERT_EQ(status, 0) << info;
        // Without its first letter the word matches both "Warning" and "warning".
        EXPECT_EQ(info.find("arning"), std::string::npos) << info;
        EXPECT_NE(info.find("Channels    : 1"), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
        EXPECT_NE(info.find("Format      : 0x00010003"), std::string::npos) << "24-bit PCM\n" << info;
        // Builds '0=path' '1=path' for the judge. The quotes are needed because the path has a
        // space in "Audio Files".
        specs += " '" + std::to_string(t) + "=" + path + "'";
    }
    const std::string judged = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/export_check.py '" +
                                         std::string(home / "input.wav") + "' " + std::to_string(recIn) + specs,
                                     &status);
    ASSERT_EQ(status, 0) << judged;
    auto f = Fields(judged);
    // Five numbers for each of the two files, in one flat row.
    ASSERT_EQ(f["file"].size(), 10u) << judged;
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE("track " + std::to_string(t + 1));
        const std::vector<long long> &row = f["file"];
        // Track 2 starts at 5, so its figures are row[6] to row[9]; the first number of each group
        // is not read.
        const size_t at = size_t(t) * 5;
        const long long frames = row[at + 1], matched = row[at + 2], silent = row[at + 3], timeref = row[at + 4];
        EXPECT_GT(matched, 3 * kRate) << "the take holds the input from its start\n" << judged;
        // Every frame must be accounted for: with 192000 matched in a file of 200000, exactly 8000
        // must be silent, and one stray frame fails.
        EXPECT_EQ(matched + silent, frames) << "silence only after where the cards stopped\n" << judged;
        EXPECT_EQ(timeref, recIn) << "the time reference is the region's start\n" << judged;
    }

    // The CD-audio file: two 16-bit channels at 44.1 kHz, each the input's
    // channel from the take's start as sox converts it.
    const std::string cdFile = (std::filesystem::path(home.Path()) / "Archive" / "Track01.WAV").string();
    const std::string soxi = Shell("soxi '" + cdFile + "'", &status);
    ASSERT_EQ(status, 0) << soxi;
    EXPECT_NE(soxi.find("Channels       : 2"), std::string::npos) << soxi;
    EXPECT_NE(soxi.find("Sample Rate    : 44100"), std::string::npos) << soxi;
    EXPECT_NE(soxi.find("Precision      : 16-bit"), std::string::npos) << soxi;
    const std::string reference = (std::filesystem::path(home.Path()) / "reference.wav").string();
    // The "s" suffix makes both trim figures sample counts. Trim runs before the rate change, so
    // recIn still counts at the input's rate; 200000 samples at 48000 a second are about 4.17
    // seconds, or 183750 frames at 44100.
    const std::string converted = Shell("sox '" + std::string(home / "input.wav") + "' -r 44100 -b 16 '" + reference +
                                            "' trim " + std::to_string(recIn) + "s 200000s",
                                        &status);
    ASSERT_EQ(status, 0) << converted;
    const std::string cd = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/export_check.py --cd '" +
                                     reference + "' '" + cdFile + "'",
                                 &status);
    ASSERT_EQ(status, 0) << cd;
    // Copied by value, since a reference into the temporary that Fields returns would dangle after
    // this statement.
    const std::vector<long long> rows = Fields(cd)["cd"];
    ASSERT_EQ(rows.size(), 6u) << cd;
    // Three numbers per channel, so channel 1 reads rows[4] and rows[5]. Both limits are needed to
    // catch swapped channels or one track written to both sides.
    for (int c = 0; c < 2; ++c) {
        EXPECT_GE(rows[size_t(c) * 3 + 1], 990) << "channel " << c << " is its track\n" << cd;
        EXPECT_LT(rows[size_t(c) * 3 + 2], 500) << "channel " << c << " is not the other track\n" << cd;
    }
}

}  // namespace
