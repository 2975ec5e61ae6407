// Switching the recorder off and on: a take recorded from the terminal is
// saved when the program quits, and the next start on the same home mounts
// the disk, loads the current project and leaves its file as it was. The
// judges are mtools (the project file and the take read off the disk
// image) and sndfile-info.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "DiskFiles.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::DiskUp;
using morva::test::kCtrlR;
using morva::test::kCtrlS;
using morva::test::kF1;
using morva::test::LoadedProjectFile;
using morva::test::Press;
using morva::test::Quit;
using morva::test::ReadOffDisk;
using morva::test::Shell;
using morva::test::TerminalSession;

TEST(ProjectRestart, ATakeSavedAtQuitIsLoadedAtTheNextStart)
{
    morva::test::TempDir home("morva-restart");
    std::ofstream(home / "unit.conf") << "card_clock = 4\n";
    std::string project, saved;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(DiskUp(morva));
        ASSERT_TRUE(morva.WaitFor("LoadProject( PROJ")) << morva.Output();
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        // Whatever the card clock did meanwhile, the stop ends the take.
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        ASSERT_TRUE(Quit(morva));
        EXPECT_NE(morva.Output().find("\\PROJECTS\\PROJ"), std::string::npos) << morva.Output();
        project = LoadedProjectFile(morva.Output());
    }
    ASSERT_FALSE(project.empty());
    saved = ReadOffDisk(home, project, "first.txt");
    ASSERT_FALSE(saved.empty()) << project << " not on the disk";
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(DiskUp(morva));
        const std::string loaded = "LoadProject( PROJ" + project.substr(14, project.size() - 18) + " ) live: 0";
        ASSERT_TRUE(morva.WaitFor(loaded)) << morva.Output();
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        ASSERT_TRUE(Quit(morva));
    }
    // Loaded and (if saved again at quit) written back byte for byte.
    EXPECT_EQ(ReadOffDisk(home, project, "second.txt"), saved);
    // The take is still a broadcast-wave file.
    int status = 0;
    const std::string listing = Shell(
        "MTOOLS_SKIP_CHECK=1 mdir -/ -b -i '" + std::string(home / "devices/disk0.img") + "@@16384' ::/AUDIO", &status);
    std::string take;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 4 && line.substr(line.size() - 4) == ".WAV")
            take = line.substr(line.find("/AUDIO/"));
    ASSERT_FALSE(take.empty()) << listing;
    ASSERT_FALSE(ReadOffDisk(home, take, "take.wav").empty());
    const std::string info = Shell("sndfile-info '" + std::string(home / "take.wav") + "'", &status);
    EXPECT_NE(info.find("bext"), std::string::npos) << info;
}

}  // namespace
