// A quit while the network remote's mount is under way: the disks are let
// go, the mount asked for again, and Ctrl-C typed as soon as the recorder
// says it took the command. The quit waits for the mount's step in
// progress and stops the rest, so the process ends cleanly (the test
// binary's sanitizer sees no fault), the next start mounts the volume
// without a record-recovery question and loads the same project, and the
// project file and the disk are whole: mtools reads the project file byte
// for byte as it was before, and fsck.fat finds no fault.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "DiskFiles.h"
#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/FsckTails.h"
#include "support/TempHome.h"

namespace {

using morva::test::DiskUp;
using morva::test::kCtrlC;
using morva::test::LoadedProjectFile;
using morva::test::ReadOffDisk;
using morva::test::TerminalSession;

TEST(QuitDuringMount, TheQuitLetsTheMountEndItsStepAndTheNextStartMountsTheWholeProject)
{
    morva::test::TempDir home("morva-quit-mount");
    std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
    std::string project, number, saved;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(DiskUp(morva));
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        ASSERT_TRUE(morva.WaitFor("LoadProject( PROJ")) << morva.Output();
        project = LoadedProjectFile(morva.Output(), &number);
        std::string out;
        ASSERT_TRUE(morva::test::StartupDone(morva));
        // A take, so the project has a file the unmount saves.
        ASSERT_TRUE(
            morva::test::Press(morva, std::string(morva::test::kF1) + morva::test::kCtrlR, {"ARM=000001", "Go: FOR"}));
        ASSERT_TRUE(morva::test::Press(morva, morva::test::kCtrlS, {"STOP EXEC", "Cue complete"}));

        // The unmount saves what is marked and lets the disks go; the
        // dialogs' task runs the commands in turn.
        size_t mark = morva.Output().size();
        ASSERT_TRUE(morva::test::RunPanelPeer(morva, pty, "'send:netremote UNMOUNT_DISK'", &out)) << out;
        ASSERT_TRUE(morva.WaitFor("Received an UNMOUNT_DISK command", mark)) << morva.Output().substr(mark);
        mark = morva.Output().size();
        ASSERT_TRUE(morva::test::RunPanelPeer(morva, pty, "'send:netremote MOUNT_DISK'", &out)) << out;
        ASSERT_TRUE(morva.WaitFor("Received a MOUNT_DISK command", mark)) << morva.Output().substr(mark);
        morva.Type(kCtrlC);
        ASSERT_EQ(morva.Wait(), 0) << morva.Output().substr(mark);
        const std::string log = morva.Output().substr(mark);
        EXPECT_NE(log.find("Stopped everything."), std::string::npos) << log;
        // Nothing of the mount runs once the shut-down has begun: a project
        // it loads is loaded before.
        const size_t quit = log.find("prepare track manager to unmount everything");
        ASSERT_NE(quit, std::string::npos) << log;
        EXPECT_EQ(log.find("***Loaded project", quit), std::string::npos) << log;
        ASSERT_FALSE(project.empty()) << morva.Output();
        saved = ReadOffDisk(home, project, "first.bin");
        ASSERT_FALSE(saved.empty()) << project << " not on the disk after the quit";
    }
    int status = 0;
    const std::string fsck = morva::test::CheckDisk(home, &status);
    EXPECT_EQ(morva::test::FsckBeyondMetaTails(fsck), "") << fsck;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(DiskUp(morva));
        ASSERT_TRUE(morva.WaitFor("LoadProject( PROJ" + number + " ) live: 0")) << morva.Output();
        EXPECT_EQ(morva.Output().find("Audio volume not closed"), std::string::npos) << morva.Output();
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    EXPECT_EQ(ReadOffDisk(home, project, "second.bin"), saved);
}

}  // namespace
