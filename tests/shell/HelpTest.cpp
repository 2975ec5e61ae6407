#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Folders.h"
#include "shell/Help.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// A file that does not exist yet gives an empty list, so callers can poll before the viewer has
// written anything.
std::vector<std::string> Lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Kept at file level because the hooks below are plain functions with no object to hold the state.
bool screenShown = true;
bool ScreenVisible() { return screenShown; }
void ToggleScreen(bool visible) { screenShown = visible; }

class HelpTest : public testing::Test {
protected:
    void SetUp() override
    {
        logPath = home.Path() + "/viewer.log";
        // The viewer is started as a child process and inherits this variable, which tells it
        // where to record.
        setenv("VIEWER_LOG", logPath.c_str(), 1);
        Configure(std::string(MORVA_TEST_DATA) + "/standin_viewer.py");
        screenShown = true;
        MORVA_SetMainScreenHooks(ScreenVisible, ToggleScreen);
    }
    void TearDown() override
    {
        // The viewer runs on after MORVA_ShowPDF returns, so it has to be stopped here. Its id
        // follows the four characters of "PID " in the log, which must be read while the temporary
        // home still exists.
        for (const auto &line : Lines(logPath))
            if (line.rfind("PID ", 0) == 0)
                kill(std::atoi(line.c_str() + 4), SIGTERM);
        MORVA_SetMainScreenHooks(nullptr, nullptr);
        MORVA_debugWinOnlyFlag = 0;
    }
    void Configure(const std::string &viewer)
    {
        std::ofstream(home.Path() + "/unit.conf") << "help_viewer = " << viewer << "\n";
    }
    // The viewer's recorded lines once there are `count` of them.
    std::vector<std::string> WaitForLines(size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::string> lines = Lines(logPath);
        // Stops at the requested number of lines or after ten seconds. On a timeout the caller
        // gets what has arrived, so its comparison shows which lines are lacking.
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = Lines(logPath);
        }
        return lines;
    }

    morva::test::ScopedUnitHome home;
    morva::test::LogCapture log;
    std::string logPath;
};

TEST_F(HelpTest, ShowsFilesAndCommandsTheViewer)
{
    // The space in the name shows that the path reaches the viewer as a single argument.
    std::string manual = home.Path() + "/manual file.pdf";
    std::string notes = home.Path() + "/notes.pdf";
    EXPECT_FALSE(MORVA_PDFActive(0));

    ASSERT_EQ(0, MORVA_ShowPDF(manual.data(), 0, 0));
    EXPECT_TRUE(MORVA_PDFActive(0));
    EXPECT_FALSE(screenShown);  // the main screen stepped aside
    EXPECT_STREQ(manual.c_str(), MORVA_activePDFPath);
    ASSERT_EQ(0, MORVA_ShowPDF(manual.data(), 0, 1));  // same file: refresh, then extra command
    ASSERT_EQ(0, MORVA_ShowPDF(notes.data(), 0, 0));   // other file: open it
    ASSERT_EQ(0, MORVA_ShowPDF(notes.data(), 1, 0));   // reload: open again
    // An index of -1 means none: the recorded line is "SCmd cmd=3" without an ind field.
    MORVA_PDFCommand(3, -1);
    MORVA_PDFButtonMessage(0, 1, 2);  // key 0: nothing
    MORVA_PDFButtonMessage(27, 1, 2);

    // Messages go one connection each, so compare in the order sent.
    std::vector<std::string> want = {
        "ARGS " + manual,
        "SCmd cmd=57",
        "SCmd cmd=57",
        "SCmd cmd=61 ind=19",
        "_RRC bepdf:page_num=1 refs=" + notes,
        "_RRC bepdf:page_num=1 refs=" + notes,
        "SCmd cmd=3",
        "KEY key=27 modifiers=2 type=1",
    };
    // One more than the expected lines, because the log also holds the process id line.
    std::vector<std::string> got = WaitForLines(want.size() + 1);
    // Must stop the test on an empty list, since erasing the first element of an empty vector is
    // undefined.
    ASSERT_FALSE(got.empty());
    got.erase(got.begin());  // the viewer's process id
    EXPECT_EQ(want, got);

    // With the main screen shown and checked, the viewer does not count.
    screenShown = true;
    EXPECT_FALSE(MORVA_PDFActive(1));
    EXPECT_TRUE(MORVA_PDFActive(0));
}

TEST_F(HelpTest, ViewerThatCannotStart)
{
    Configure(home.Path() + "/no-such-viewer");
    std::string manual = home.Path() + "/manual.pdf";
    EXPECT_EQ(1, MORVA_ShowPDF(manual.data(), 0, 1));
    EXPECT_EQ(1, log.Count("Error Launching the PDF Viewer"));
    EXPECT_STREQ(manual.c_str(), MORVA_activePDFPath);  // remembered also after a failure
    // The main screen is not hidden for a viewer that never came up, so the user is not left with
    // nothing to look at.
    EXPECT_TRUE(screenShown);
    MORVA_PDFCommand(57, 1);  // dropped without a viewer
    MORVA_PDFButtonMessage(27, 1, 0);

    // A program that starts but never takes messages counts as not started.
    Configure("/bin/true");
    EXPECT_EQ(1, MORVA_ShowPDF(manual.data(), 0, 0));

    // With this flag set the call returns -1, which callers can tell from the 1 of a failed
    // launch.
    MORVA_debugWinOnlyFlag = 1;
    EXPECT_EQ(-1, MORVA_ShowPDF(manual.data(), 0, 0));
}

TEST_F(HelpTest, InstallFoldersAndCachedHelpCheck)
{
    // Maps the unit's fixed path into the temporary home, so the folders are created there.
    std::string root = platform::MapPath("/boot/home/morva");
    ASSERT_TRUE(MORVA_CustomInstalled());
    for (const char *dir : {"/custom", "/install", "/install/logs", "/install/previous"})
        EXPECT_TRUE(fs::is_directory(root + dir)) << dir;
    EXPECT_TRUE(MORVA_CustomInstalled());  // existing folders are fine

    std::string help = platform::MapPath("/boot/home/morva/resources/help");
    // The folder has to exist first, because an output stream creates a file but not its parent
    // folders.
    ASSERT_TRUE(platform::MakeFolders(help));
    for (int i = 0; i < MORVA_numHelpTopics; ++i)
        std::ofstream(help + "/" + MORVA_helpTopicFiles[i]) << "%PDF";
    EXPECT_STREQ("MANUAL", MORVA_helpTopicNames[0]);
    EXPECT_STREQ("RELEASE NOTES", MORVA_helpTopicNames[1]);
    EXPECT_TRUE(MORVA_HelpInstalled());
    // Takes away a required file after the first check, so the next answer can only be yes if the
    // earlier result was kept.
    fs::remove(help + "/ReleaseNotes.pdf");
    EXPECT_TRUE(MORVA_HelpInstalled());  // answered from the first look
}

TEST(HelpInstalled, MissingHelpFileMeansNotInstalled)
{
    morva::test::ScopedUnitHome home;
    // The default viewer in the home folder, with its libraries, but no help files.
    std::string root = platform::MapPath("/boot/home/morva");
    std::string libs = platform::MapPath("/boot/home/config/lib");
    platform::MakeFolders(libs);
    platform::MakeFolders(root);
    std::ofstream(root + "/MorvaPDF") << "";
    for (const char *lib :
         {"libsanta.so", "libbepdf.so", "libfreetype.so", "liblayout.so", "libcid2utf8.so", "libxpdf.so"})
        std::ofstream(libs + "/" + lib) << "";
    // The viewer and its libraries are in place, so the answer no comes from the help files alone.
    EXPECT_FALSE(MORVA_HelpInstalled());
}

}  // namespace
