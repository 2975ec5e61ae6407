// The routing pages of "I/O ROUTING:" walked over the simulated front panel
// of the whole program: the python peer goes to each page by its menu
// labels, presses the track keys and reads the LCD and the key lights. The
// judges: the engine's line for every routing it hands the cards, and the
// project file the idle save writes, read off the disk image with mtools
// and loaded by the model's own reader.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "DiskFiles.h"
#include "PanelPeer.h"
#include "TerminalSession.h"
#include "file/FileStream.h"
#include "model/Song.h"
#include "support/HostVolumeTest.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::RunPeer;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";
// The project file's version (the binary form the recorder saves).
constexpr unsigned long kProjectVersion = 292;

class RoutingPagesPanel : public morva::test::HostVolumeTest {
protected:
    // The project file `bytes` read by the model's reader into `song`.
    bool ReadProject(const std::string &bytes, Song *song)
    {
        if (bytes.empty())
            return false;
        WriteAll(Host("proj.bin"), bytes);
        BinaryFileStream s(volume.get(), Path("proj.bin").c_str(), kProjectVersion, FileStream::kRead);
        if (s.Open() != 0)
            return false;
        const err::Code read = song->Read(&s, 48, 0, -1);
        (void)s.Close();
        return read == err::NoError;
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }
    // Waits for the engine's routing line after `mark` (the terminal ends
    // it with a carriage return).
    ::testing::AssertionResult Applied(TerminalSession &morva, size_t mark, const std::string &routing)
    {
        if (morva.WaitFor("IORouting:" + routing + "\r", mark, 20))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no \"IORouting:" << routing << "\"\n" << morva.Output().substr(mark);
    }

    std::string pty;
};

TEST_F(RoutingPagesPanel, TrackKeysRouteAndTheProjectKeepsWhatEnterApplied)
{
    morva::test::TempDir unit("morva-routing");
    std::ofstream(unit / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
    TerminalSession morva(unit.Path());
    ASSERT_TRUE(morva.Started());
    pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();
    std::string root, out;
    ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));
    const std::string project = morva::test::LoadedProjectFile(morva.Output());
    ASSERT_FALSE(project.empty()) << morva.Output();

    // The unit has 24 tracks (one audio card). Input 3 to track 20: its
    // TRACK and EDIT lights blink while input 3 is shown; ENTER hands the
    // routing to the cards.
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>I/O ROUTING>INPUT ROUTING' 'page:ROUTE INPUT: 01| SELECT TRACKS' 'keys:UP,UP' "
                     "'page:ROUTE INPUT: 03| SELECT TRACKS' 'keys:TRACK 20' lit:20 lit:351 unlit:20 unlit:351 lit:20 "
                     "lit:351 'keys:ENTER' 'notlcd:ROUTE INPUT'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_TRUE(Applied(morva, mark, " track 20 from input 3"));

    // TRACK 20 twice on input 5: to input 5, then back to its standard
    // input 20.
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>I/O ROUTING>INPUT ROUTING' 'page:ROUTE INPUT: 01| SELECT TRACKS' 'keys:0,5' "
                     "'page:ROUTE INPUT: 05| SELECT TRACKS' 'keys:TRACK 20,TRACK 20,ENTER' 'notlcd:ROUTE INPUT'",
                     &out))
        << out;
    EXPECT_TRUE(Applied(morva, mark, " standard"));

    // CANCEL after several presses puts back the opening's routing and
    // hands it to the cards again.
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>I/O ROUTING>INPUT ROUTING' 'page:ROUTE INPUT: 01| SELECT TRACKS' 'keys:UP,UP' "
                     "'keys:TRACK 20,ENTER' 'notlcd:ROUTE INPUT'",
                     &out))
        << out;
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>I/O ROUTING>INPUT ROUTING' 'page:ROUTE INPUT: 01| SELECT TRACKS' "
                     "'keys:TRACK 2,TRACK 7,TRACK 20,CANCEL' 'notlcd:ROUTE INPUT'",
                     &out))
        << out;
    EXPECT_TRUE(Applied(morva, mark, " track 20 from input 3"));

    // Track 12 on output 9, then TRACK 5: output 9 loses it, output 5
    // carries it; TRACK 5 again leaves output 5 without a track.
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>I/O ROUTING>OUTPUT ROUTING' 'page:ROUTE TRACK: 01| SELECT OUTPUT' 'keys:1,2' "
                     "'page:ROUTE TRACK: 12| SELECT OUTPUT' 'keys:TRACK 9' lit:9 unlit:9 'keys:TRACK 5' unlit:9 "
                     "lit:5 'keys:TRACK 5,ENTER' 'notlcd:ROUTE TRACK'",
                     &out))
        << out;
    EXPECT_TRUE(Applied(morva, mark, " track 20 from input 3 output 5 none output 9 none output 12 none"));

    // RESET with OUT: the inputs stay.
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>I/O ROUTING>RESET ROUTING' 'page:RESET ROUTING:| IN  OUT  BOTH' "
                     "'keys:LEFT,ENTER' 'notlcd:RESET ROUTING'",
                     &out))
        << out;
    EXPECT_TRUE(Applied(morva, mark, " track 20 from input 3"));

    // The two-channel page: both inputs on one track refused, then one
    // input set to none accepted. (The groups of 24 need a 48-track unit:
    // the dialog tests refuse them.)
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>I/O ROUTING>DIG 2-CH ROUTING' 'page:DIG IN L:01 R:02|   OUT L:01 R:02' "
                     "'keys:0,3,0,3,ENTER' 'page:CAN'\"'\"'T ASSIGN L&R|TO SAME TRACK' 'keys:ENTER' "
                     "'page:DIG IN L:03 R:03|   OUT L:03 R:03' 'keys:REWIND (FP),0,0,ENTER' 'notlcd:DIG IN L:'",
                     &out))
        << out;

    // The digital inputs: SELECT without track 1, then ALL, which keeps the
    // selection for the SELECT that follows.
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>I/O ROUTING>DIGITAL INPUTS' 'page:DIGITAL INPUTS:| ALL     SELECT' "
                     "'keys:RIGHT,TRACK 1,ENTER' 'notlcd:DIGITAL INPUTS' "
                     "'menu:I/O MENU>I/O ROUTING>DIGITAL INPUTS' 'page:DIGITAL INPUTS:| ALL     SELECT' "
                     "'keys:LEFT,ENTER' 'notlcd:DIGITAL INPUTS' "
                     "'menu:I/O MENU>I/O ROUTING>DIGITAL INPUTS' 'page:DIGITAL INPUTS:| ALL     SELECT' "
                     "'keys:RIGHT,ENTER' 'notlcd:DIGITAL INPUTS'",
                     &out))
        << out;

    // The idle save's project file holds it all.
    Song song(SampleNumber(0), 0, "");
    bool saved = false;
    for (int i = 0; i < 60 && !saved; ++i) {
        saved = ReadProject(morva::test::ReadOffDisk(unit, project, "saved.bin"), &song) &&
                song.InputRouting(19) == 2 && song.DigitalInTracksPref().IsValid() &&
                !song.DigitalInTracksPref().Track(0) && !song.DigitalInAllTracksFlag();
        if (!saved)
            (void)morva.WaitFor("\x01 never printed", morva.Output().size(), 500);
    }
    ASSERT_TRUE(saved) << morva.Output();
    for (int t = 0; t < 48; ++t)
        EXPECT_EQ(song.InputRouting(t), t == 19 ? 2 : t % 24) << "track " << t + 1;
    for (int o = 0; o < 48; ++o)
        EXPECT_EQ(song.OutputRouting(o), o < 24 ? o : -1) << "output " << o + 1;
    EXPECT_EQ(song.DigitalInLeft(), 2);
    EXPECT_EQ(song.DigitalInRight(), -1);
    EXPECT_EQ(song.DigitalOutLeft(), 2);
    EXPECT_EQ(song.DigitalOutRight(), -1);
    EXPECT_TRUE(song.DigitalInTracksPref().Track(1) && song.DigitalInTracksPref().Track(23));

    ASSERT_TRUE(Quit(morva));
}

}  // namespace
