// The file menu's disc pages on the running recorder, worked by the python
// peer of the simulated front panel (tests/app/scripts/prefs_panel.py),
// with the stand-in burner writing the simulated drive's disc: a folder of
// the archive volume measured (the page blinks "CHECKING SIZE" meanwhile)
// and made into an image (isoinfo lists its files), the
// image burned onto the blank DVD-R (the disc is cmp-equal to the image
// for its length), the image deleted; a folder of three sox-made WAVs
// burned as an audio CD onto a blank CD-R (bchunk splits the drive's
// BIN/CUE into tracks equal to the WAVs, judged by numpy) and the open CD
// finalized.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using morva::test::RunPeer;
using morva::test::Shell;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

class DiscPagesPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The image maker's measurement takes two seconds and the image a
        // second, so the peer sees the page blink while the one runs and
        // reads "  MAKING IMAGE  " before the other ends.
        const std::string imager = home / "slow_imager.sh";
        std::ofstream(imager) << "#!/bin/sh\n"
                                 "if [ \"$1\" = -print-size ]; then sleep 2; else sleep 1; fi\n"
                                 "exec genisoimage \"$@\"\n";
        fs::permissions(imager, fs::perms::owner_all);
        std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\nmkisofs_program = " << imager << "\n";
        // The folder to image.
        fs::create_directories(home / "Archive/imgsrc/inner");
        std::ofstream(home / "Archive/imgsrc/notes.txt") << "session notes\n";
        std::ofstream(home / "Archive/imgsrc/inner/take.txt") << "take one\n";
    }
    ::testing::AssertionResult Start(TerminalSession &morva)
    {
        if (!morva.Started())
            return ::testing::AssertionFailure() << "not started";
        pty = morva::test::PanelPath(morva);
        if (pty.empty())
            return ::testing::AssertionFailure() << morva.Output();
        if (auto passed = morva::test::PassSystemCheck(morva, pty, &root); !passed)
            return passed;
        toRoot = "'clear:" + root + "' ";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }
    // The image made, in the system volume's "Disk Images" folder.
    std::string Image() const
    {
        std::error_code ec;
        for (const auto &e : fs::recursive_directory_iterator(home.Path(), ec))
            if (e.path().filename() == "session.IMG" && e.path().parent_path().filename() == "Disk Images")
                return e.path().string();
        return {};
    }

    morva::test::TempDir home{"morva-discs"};
    std::string pty, root, toRoot;
};

TEST_F(DiscPagesPanel, AnImageIsMadeBurnedAndDeleted)
{
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;

    // (1) The image of the archive's folder.
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:FILE MENU>MAKE DVDCD IMAGE' 'lcd:MAKE FROM:' 'seek:DOWN|0:Archive' "
                              "'keys:ENTER' 'seek:DOWN|imgsrc' 'keys:ENTER' 'lcd1:+CHECKING SIZE +' "
                              "'lcd1: CHECKING SIZE  ' 'lcd1:PROCEED?' 'keys:ENTER' "
                              "'lcd:NAME IMAGE FILE:' 'keys:S,E,S,S,I,O,N,ENTER' 'lcd:  MAKING IMAGE' 'keys:ENTER' "
                              "'lcd: IMAGE COMPLETE' 'keys:ENTER' 'notlcd: IMAGE COMPLETE'",
                     &out))
        << out << morva.Output().substr(mark);
    const std::string image = Image();
    ASSERT_FALSE(image.empty()) << morva.Output().substr(mark);
    int status = 0;
    const std::string listing = Shell("isoinfo -R -l -i '" + image + "'", &status);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("notes.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("take.txt"), std::string::npos) << listing;

    // (2) The image burned onto the blank DVD-R.
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(
        morva,
        toRoot + "'menu:FILE MENU>BURN DATA CD/DVD' 'lcd:SELECT IMAGE:' 'lcd1:session.IMG' 'keys:ENTER' 'lcd:BURN TO:' "
                 "'keys:ENTER' 'lcd1:BURN?' 'keys:ENTER' 'lcd: BURN COMPLETE' 'keys:ENTER' "
                 "'notlcd: BURN COMPLETE'",
        &out))
        << out << morva.Output().substr(mark);
    const std::string disc = home / "devices/dvd.img";
    const std::string same =
        Shell("cmp -n " + std::to_string(fs::file_size(image)) + " '" + image + "' '" + disc + "'", &status);
    EXPECT_EQ(status, 0) << same;

    // (4) The image deleted.
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:FILE MENU>DEL IMG FILE' 'lcd:DELETE DVD IMAGE' 'keys:ENTER' "
                              "'lcd: IMAGE DELETED' 'keys:ENTER' 'notlcd: IMAGE DELETED'",
                     &out))
        << out;
    EXPECT_FALSE(fs::exists(image));

    ASSERT_TRUE(morva::test::Quit(morva));
}

TEST_F(DiscPagesPanel, AFolderOfWavsIsBurnedAsAnAudioCDAndFinalized)
{
    // Three 44.1 kHz 16-bit stereo WAVs: two sines and noise, of lengths
    // that end inside a CD sector.
    fs::create_directories(home / "Archive/cdsrc");
    const char *signals[] = {"sine 440", "whitenoise", "sine 1000"};
    const char *lengths[] = {"0.71", "0.53", "0.37"};
    std::vector<std::string> wavs;
    for (int i = 0; i < 3; ++i) {
        wavs.push_back(home / ("Archive/cdsrc/take" + std::to_string(i + 1) + ".wav"));
        int status = 0;
        const std::string made = Shell(std::string("sox -n -r 44100 -b 16 -c 2 -t wavpcm '") + wavs.back() +
                                           "' synth " + lengths[i] + " " + signals[i] + " vol 0.4",
                                       &status);
        ASSERT_EQ(status, 0) << made;
    }
    // A blank CD-R in the drive.
    fs::create_directories(home / "devices");
    std::ofstream(home / "devices/dvd.img.disc") << "cd-r\n";

    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;

    // (3) All the folder's files, left open.
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:FILE MENU>BURN AUDIO CD' 'lcd:BURN FROM:' 'seek:DOWN|0:Archive' "
                              "'keys:ENTER' 'seek:DOWN|cdsrc' 'keys:ENTER' 'lcd:BURN FILES:' 'lcd1:ALL FILES' "
                              "'keys:ENTER' 'lcd:BURN TO:' 'keys:ENTER' 'lcd: 3 TRACKS' 'lcd1:BURN?' 'keys:ENTER' "
                              "'lcd:FINALIZE CD?' 'keys:ENTER' 'lcd: BURN COMPLETE' 'keys:ENTER' "
                              "'notlcd: BURN COMPLETE'",
                     &out))
        << out << morva.Output().substr(mark);
    const std::string drive = home / "devices/dvd.img";
    const std::string split = home / "split";
    fs::create_directories(split);
    int status = 0;
    std::string said = Shell("bchunk -w '" + drive + ".bin' '" + drive + ".cue' '" + split + "/track'", &status);
    ASSERT_EQ(status, 0) << said;
    std::string tracks;
    for (int i = 0; i < 3; ++i)
        tracks += " '" + wavs[size_t(i)] + "' '" + split + "/track0" + std::to_string(i + 1) + ".wav'";
    said = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/cd_tracks.py" + tracks, &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_FALSE(fs::exists(split + "/track04.wav")) << "three tracks only";
    EXPECT_EQ(morva::test::ReadFile(drive + ".disc"), "cd-da-open\n") << "left open";

    // The open CD finalized.
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:FILE MENU>FINALIZE CD' 'lcd:FINALIZE:' 'keys:ENTER' 'lcd:FINALIZE CD?' "
                              "'keys:RIGHT,ENTER' 'lcd: BURN COMPLETE' 'keys:ENTER' 'notlcd: BURN COMPLETE'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_EQ(morva::test::ReadFile(drive + ".disc"), "cd-da-closed\n");

    ASSERT_TRUE(morva::test::Quit(morva));
}

}  // namespace
