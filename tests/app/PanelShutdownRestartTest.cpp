// Shutting the recorder down from the front panel and starting it again in
// a new process: a take is recorded from the terminal, the four-key
// combination opens the shutdown page, YES saves the state and unmounts
// ("YOU MAY SAFELY" / "TURN OFF POWER"), and the next start on the same
// home loads the project the shutdown saved. The judges are a python peer
// on the simulated panel and mtools (the project file read off the disk
// image before and after the restart, byte for byte).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "DiskFiles.h"
#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::DiskUp;
using morva::test::kCtrlC;
using morva::test::kCtrlR;
using morva::test::kCtrlS;
using morva::test::kF1;
using morva::test::LoadedProjectFile;
using morva::test::Press;
using morva::test::ReadOffDisk;
using morva::test::Shell;
using morva::test::TerminalSession;

::testing::AssertionResult Peer(TerminalSession &morva, const std::string &pty, const std::string &steps)
{
    std::string out;
    return morva::test::RunPeer(morva, MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " " + steps, &out);
}

TEST(PanelShutdownRestart, TheShutdownPageSavesAndTheNextProcessLoadsTheProjectByteForByte)
{
    morva::test::TempDir home("morva-panel-shutdown");
    std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
    std::string project, number, saved;
    {
        TerminalSession morva(home.Path());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        ASSERT_TRUE(DiskUp(morva));
        ASSERT_TRUE(morva.WaitFor("LoadProject( PROJ")) << morva.Output();
        project = LoadedProjectFile(morva.Output(), &number);
        ASSERT_TRUE(morva::test::StartupDone(morva));
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        // The four keys open the question; YES shuts down.
        ASSERT_TRUE(Peer(morva, pty,
                         "'send:press TRACK 1' 'send:press TRACK 2' 'send:press REWIND' 'send:press FASTFWD' "
                         "'lcd:SYSTEM SHUTDOWN' 'lcd1:PROCEED? NO YES' 'send:release FASTFWD' "
                         "'send:release REWIND' 'send:release TRACK 2' 'send:release TRACK 1' "
                         "'send:press RIGHT' 'send:release RIGHT' 'send:press ENTER' 'send:release ENTER' "
                         "'lcd:YOU MAY SAFELY' 'lcd1:TURN OFF POWER'"));
        ASSERT_TRUE(morva.WaitFor("Shutdown: saving the state")) << morva.Output();
        // Keys change nothing from then on.
        ASSERT_TRUE(Peer(morva, pty, "'send:press ENTER' 'send:release ENTER' 'lcd:YOU MAY SAFELY'"));
        ASSERT_FALSE(project.empty()) << morva.Output();
        saved = ReadOffDisk(home, project, "first.bin");
        ASSERT_FALSE(saved.empty()) << project << " not on the disk after the shutdown";
        ASSERT_TRUE(Quit(morva));
    }
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(DiskUp(morva));
        ASSERT_TRUE(morva.WaitFor("LoadProject( PROJ" + number + " ) live: 0")) << morva.Output();
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    EXPECT_EQ(ReadOffDisk(home, project, "second.bin"), saved);
}

}  // namespace
