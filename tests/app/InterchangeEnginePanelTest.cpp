// The interchange engine in the running recorder: the start-up system check
// starts it (its threads, named "TL id ...", appear in the process's thread
// list), and the quit ends it, with no engine thread left, before the
// recording disks are unmounted.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::TerminalSession;

// The names of the process's threads whose names begin with "TL id".
std::vector<std::string> EngineThreads(pid_t pid)
{
    std::vector<std::string> names;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return names;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + e->d_name + "/comm");
        std::string name;
        std::getline(in, name);
        if (name.rfind("TL id", 0) == 0)
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

TEST(InterchangeEnginePanel, TheSystemCheckStartsTheEngineAndTheQuitEndsItBeforeTheDisksGo)
{
    morva::test::TempDir home("morva-engine");
    std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva::test::DiskUp(morva));
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();

    std::string root;
    ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));
    ASSERT_TRUE(morva.WaitFor("ZU2424: engine started")) << morva.Output();
    // The track manager's loop and the sound-data destructor run on.
    EXPECT_EQ(EngineThreads(morva.Pid()).size(), 2u);

    const size_t mark = morva.Output().size();
    morva.Type(kCtrlC);
    ASSERT_TRUE(morva.WaitFor("ZU2424: engine ended", mark)) << morva.Output().substr(mark);
    // Read while the quit goes on to unmount the disks.
    const std::vector<std::string> left = EngineThreads(morva.Pid());
    ASSERT_EQ(morva.Wait(), 0) << morva.Output().substr(mark);
    EXPECT_TRUE(left.empty()) << left.front();
    const std::string log = morva.Output().substr(mark);
    const size_t ended = log.find("ZU2424: engine ended");
    const size_t quitLine = log.find("Quit:\tprepare track manager to unmount everything");
    // The controller's unmount of the recording disks.
    const size_t unmounted = log.find("]: Unmount");
    ASSERT_NE(quitLine, std::string::npos) << log;
    ASSERT_NE(unmounted, std::string::npos) << log;
    EXPECT_LT(quitLine, ended) << log;
    EXPECT_LT(ended, unmounted) << log;
    EXPECT_NE(log.find("Stopped everything."), std::string::npos) << log;
}

}  // namespace
