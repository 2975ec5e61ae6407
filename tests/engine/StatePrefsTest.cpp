// The files of the application folder (preferences, macros) on the
// operating-system volume and the file-name templates of the system volume:
// round trips, the version and damage rules of their loads, and the answers
// without a template.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "StateFilesFixture.h"
#include "control/Controller.h"
#include "file/FileNameTemplate.h"
#include "model/Prefs.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"

namespace statefilestest {
namespace {

class StatePrefsTest : public StateFilesTest {
protected:
    void SetUp() override
    {
        StateFilesTest::SetUp();
        if (HasFatalFailure())
            return;
        opSys = engine->OpSysVolume();
        ASSERT_NE(opSys, nullptr);
        ASSERT_TRUE(opSys->IsMounted());
        platform::MakeFolders(platform::MapPath(kAppFolder));
    }
    void TearDown() override
    {
        Controller::InstallArchiverPeers({});
        StateFilesTest::TearDown();
    }
    static std::string Host(const std::string &name) { return platform::MapPath(kAppFolder + name); }
    static bool Exists(const std::string &name) { return std::ifstream(Host(name)).good(); }
    static void Write(const std::string &name, const std::string &bytes)
    {
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }
    std::string Full(const char *name) const { return std::string(1, opSys->DriveLetter()) + ":" + kAppFolder + name; }

    static inline const std::string kAppFolder = "/boot/home/morva/";
    FileVolume *opSys = nullptr;
};

TEST_F(StatePrefsTest, PreferencesRoundTripInEitherFormAndLeaveOneFile)
{
    for (int text : {1, 0}) {
        SCOPED_TRACE(text);
        controller.Prefs()->SaveStateDelay(17 + text);
        ASSERT_EQ(controller.SavePrefs(text), err::NoError);
        EXPECT_EQ(Exists("PREFS.TXT"), text == 1);
        EXPECT_EQ(Exists("PREFS.BIN"), text == 0);
        controller.Prefs()->SaveStateDelay(99);
        morva::test::LogCapture log;
        ASSERT_EQ(controller.LoadPrefs(), err::NoError);
        EXPECT_EQ(controller.Prefs()->SaveStateDelay(), 17 + text);
        EXPECT_EQ(log.Count(std::string("Loaded ") + Full(text ? "PREFS.TXT" : "PREFS.BIN")), 1) << log.Text();
    }
}

TEST_F(StatePrefsTest, NoOrADamagedPreferenceFileResetsTheRecord)
{
    ::Prefs defaults;
    defaults.Reset();
    struct Case {
        const char *name;
        const char *bin;  // python bytes for PREFS.BIN, or null
        const char *errorText;
    };
    const Case cases[] = {
        {"no file", nullptr, "[No error]"},
        {"binary file cut short", "struct.pack('<I', 293) + b'\\x01'", "["},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(Host("PREFS.BIN").c_str());
        std::remove(Host("PREFS.TXT").c_str());
        if (c.bin) {
            Write("PREFS.BIN", Python(c.bin));
            controller.Prefs()->SaveStateDelay(23);
            ASSERT_EQ(controller.SavePrefs(1), err::NoError);  // a text file the load must not try
            Write("PREFS.BIN", Python(c.bin));
        }
        controller.Prefs()->SaveStateDelay(defaults.SaveStateDelay() + 5);
        morva::test::LogCapture log;
        EXPECT_EQ(controller.LoadPrefs(), err::NoError);
        EXPECT_EQ(controller.Prefs()->SaveStateDelay(), defaults.SaveStateDelay());
        EXPECT_EQ(log.Count(std::string("Can't load ") + Full("PREFS.TXT") + " " + c.errorText), 1) << log.Text();
        EXPECT_EQ(log.Count("]. Default preferences assumed.\n"), 1) << log.Text();
        EXPECT_EQ(log.Count("Loaded"), 0);
    }
}

TEST_F(StatePrefsTest, MacroFilesOfAnotherVersionAreNotTaken)
{
    ASSERT_EQ(controller.SaveMacros(1), err::NoError);
    ASSERT_TRUE(Exists("MACROS.TXT"));
    {
        morva::test::LogCapture log;
        EXPECT_EQ(controller.LoadMacros(), err::NoError);
        EXPECT_EQ(log.Count(std::string("Loaded ") + Full("MACROS.TXT")), 1) << log.Text();
    }
    Write("MACROS.BIN", Python("struct.pack('<I', 2) + bytes(8)"));
    morva::test::LogCapture log;
    EXPECT_EQ(controller.LoadMacros(), err::NoError);
    EXPECT_EQ(log.Count("Different version of software, Macros not loaded!!\n"), 1) << log.Text();
    EXPECT_EQ(log.Count("Loaded"), 0) << log.Text();
}

// Without the application folder the preference save fails: the failure is
// logged, the mark stays and the next save writes the file once the folder
// is there. A process that exits while such a save repeats on another
// thread (the unit's tasks still running) exits cleanly: the failed save's
// clean-up converts the temporary file's name through lookups that are
// never destroyed under it.
TEST_F(StatePrefsTest, AFailedPreferenceSaveIsTriedAgainAndAnExitDuringItIsClean)
{
    std::filesystem::remove_all(platform::MapPath(kAppFolder));
    controller.MarkDirty(Controller::kDirtyPrefs);
    {
        morva::test::LogCapture log;
        EXPECT_NE(controller.DoSaveState(0), err::NoError);
        EXPECT_EQ(log.Count("Can't save " + Full("PREFS.TXT") + " ["), 1) << log.Text();
        EXPECT_NE(controller.DirtyMask() & Controller::kDirtyPrefs, 0);
    }

    // The exit runs in a fresh process of this test (the fixture's
    // threads are not forked).
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            std::atomic<int> saves{0};
            std::thread saver([&] {
                for (;;) {
                    controller.MarkDirty(Controller::kDirtyPrefs);
                    (void)controller.DoSaveState(0);
                    ++saves;
                }
            });
            saver.detach();
            while (saves.load() < 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    platform::MakeFolders(platform::MapPath(kAppFolder));
    EXPECT_EQ(controller.DoSaveState(0), err::NoError);
    EXPECT_EQ(controller.DirtyMask() & Controller::kDirtyPrefs, 0);
    EXPECT_TRUE(Exists("PREFS.TXT"));
}

TEST_F(StatePrefsTest, TemplatesNeedTheArchiversTemplate)
{
    EXPECT_EQ(controller.DoLoadFileNameTemplate("MINE"), err::VerifyError);
    EXPECT_EQ(controller.DoSaveFileNameTemplate("MINE"), err::VerifyError);

    FileNameTemplate chosen;
    chosen.FieldSeparator("-");
    Controller::ArchiverPeers peers;
    peers.customFileName = [&chosen]() -> FileNameTemplate * { return &chosen; };
    Controller::InstallArchiverPeers(peers);
    ASSERT_EQ(controller.DoSaveFileNameTemplate("MINE"), err::NoError);
    chosen.FieldSeparator("+");
    ASSERT_EQ(controller.DoLoadFileNameTemplate("MINE"), err::NoError);
    EXPECT_STREQ(chosen.FieldSeparator(), "-");
}

}  // namespace
}  // namespace statefilestest
