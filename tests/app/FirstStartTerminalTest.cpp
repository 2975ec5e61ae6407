// A user's first start on a terminal: the terminal shows what a user acts
// on (the banner, the disks, the ready line, warnings and faults) and no
// line that reads as a fault on a healthy unit; the debug log, named on the
// first line, keeps every line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::TerminalSession;

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Has(const std::vector<std::string> &lines, const std::string &text)
{
    for (const std::string &line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(FirstStartTerminal, ShowsWhatAUserActsOnAndTheLogKeepsEveryLine)
{
    morva::test::TempDir home;
    // A user's own skin, put in place before the first start, stays as it is.
    const std::string resources = home.Path() + "/home/morva/resources";
    std::filesystem::create_directories(resources + "/Skins");
    const std::string mine = "a user's own skin";
    std::ofstream(resources + "/Skins/Frontier.jpg") << mine;
    TerminalSession morva(home.Path(), TerminalSession::Lines::User);
    ASSERT_TRUE(morva.Started());
    // The start-up check mounts the disk by itself, after the keyboard is read.
    ASSERT_TRUE(morva::test::DiskUp(morva));
    const std::vector<std::string> startUp = SplitLines(morva.Output());
    ASSERT_TRUE(morva::test::Quit(morva));
    const std::vector<std::string> shown = SplitLines(morva.Output());

    // The start up to the ready line: a screenful, the banner, the disk
    // and the keyboard, and nothing that reads as a fault.
    EXPECT_LE(startUp.size(), 30u) << morva.Output();
    ASSERT_FALSE(shown.empty());
    const std::string logPrefix = "Logging debug to ";
    ASSERT_EQ(shown.front().rfind(logPrefix, 0), 0u) << shown.front();
    for (const char *line :
         {"MORVA v", "Disk 0: audio volume", "recording disk", "Keyboard: Space play", "Stopped everything."})
        EXPECT_TRUE(Has(shown, line)) << line << "\n" << morva.Output();
    for (const char *fault : {"dead", "Can't load", "Could not", "not locked"})
        EXPECT_FALSE(Has(shown, fault)) << fault << "\n" << morva.Output();

    // The log has every line the terminal showed, and the ones it did not.
    const std::vector<std::string> logged = SplitLines(ReadFile(shown.front().substr(logPrefix.size())));
    const std::set<std::string> inLog(logged.begin(), logged.end());
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(inLog.count(shown[i]), 1u) << "not in the log: " << shown[i];
    EXPECT_GT(logged.size(), 4 * shown.size());
    for (const char *line : {"Resetting clusters list", "Scheduled CTL:Controller", "MORVA Hardware Init successful",
                             "No macros loaded.", "Default preferences assumed.", "Keyboard: Space play"})
        EXPECT_TRUE(Has(logged, line)) << line;

    // The stand-in pictures the unit draws for itself: all but the user's.
    EXPECT_TRUE(
        Has(logged, "GRFX: 26 stand-in pictures written into " + resources + "/Skins and " + resources + "/ZGraphics"));
    EXPECT_EQ(ReadFile(resources + "/Skins/Frontier.jpg"), mine);
    for (const char *name : {"/Skins/Azure.jpg", "/ZGraphics/KqLogo.bmp", "/ZGraphics/kqoutline8.bmp",
                             "/ZGraphics/button-Wide-greyDown.bmp", "/ZGraphics/MORVA6Splash.bmp"})
        EXPECT_TRUE(std::filesystem::is_regular_file(resources + name)) << name;
}

}  // namespace
