// The pages of the machine's settings file on the dialog manager, over a
// headless screen whose monitors each test picks: what each page opens on,
// what it writes into "Morva24_prefs" (read back with the settings object,
// and byte for byte where nothing may change), the restart and shut-down
// notices, and what reaches the graphics facade and the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SystemVolumeFixture.h"
#include "dialog/QuestionPages.h"
#include "dialog/ScreenPrefDialogs.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "platform/Folders.h"
#include "platform/Screen.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "settings/TPreferences.h"

using namespace panelkey;
namespace fs = std::filesystem;

namespace dialogtest {
namespace {

// The facade calls the pages make, in order.
class ScreenCalls : public Grafix {
public:
    void SetSkin(int skin) override { calls.push_back("SetSkin " + std::to_string(skin)); }
    void LabelColour(int c) override { calls.push_back("LabelColour " + std::to_string(c)); }
    void WaveFormColour(int c) override { calls.push_back("WaveFormColour " + std::to_string(c)); }
    void CursorPosition(int p) override { calls.push_back("CursorPosition " + std::to_string(p)); }
    std::vector<std::string> calls;
};

// The headless screen, refusing every proposal of one width (a mode the
// display cannot show) while answering the monitor question.
class RefusingScreen : public platform::HeadlessScreen {
public:
    using HeadlessScreen::HeadlessScreen;
    status_t ProposeMode(platform::DisplayMode *target) override
    {
        if (refusedWidth != 0 && target->virtualWidth == refusedWidth)
            return B_ERROR;
        return HeadlessScreen::ProposeMode(target);
    }
    int refusedWidth = 0;
};

class ScreenPrefPages : public SystemVolumeTest {
protected:
    void SetUp() override
    {
        SystemVolumeTest::SetUp();
        theGrafix = &facade;
        Monitors(platform::kExternalMonitorBit);
        root = new Dialog(0, 0, 0);
        Open(root);
    }
    void TearDown() override
    {
        CloseAll();
        Grafix::UseScreen(nullptr);
        theGrafix = nullptr;
        MORVA_ioDebugFlag = 0;
        MORVA_grafixResolution = 1;
        MORVA_grafixWidth = 1440;
        MORVA_grafixHeight = 900;
        MORVA_grafixSkin = 0;
        MORVA_grafixSkinPath[0] = 0;
        MORVA_grafixLabelColour = 0;
        MORVA_grafixWaveColour = 0;
        MORVA_grafixCursorPos = 1;
        MORVA_remoteCommPort = 2;
        MORVA_commPortThreshold = 0;
        MORVA_useCFTFlag = 0;
        SystemVolumeTest::TearDown();
    }
    void Monitors(uint32_t bits)
    {
        Grafix::UseScreen(nullptr);
        screen = std::make_unique<RefusingScreen>(bits);
        Grafix::UseScreen(screen.get());
    }
    static std::string SettingsPath()
    {
        return platform::FolderPath(platform::Folder::Settings) + "/" + screenpref::kSettingsFile;
    }
    // The file's bytes; "(none)" when there is no file.
    static std::string FileBytes()
    {
        if (!fs::exists(SettingsPath()))
            return "(none)";
        std::stringstream bytes;
        bytes << std::ifstream(SettingsPath(), std::ios::binary).rdbuf();
        return bytes.str();
    }
    // The integer stored under `key`, read back with the settings object.
    static std::optional<int32_t> Stored(const char *key)
    {
        TPreferences prefs(screenpref::kSettingsFile, TPreferences::Access::ReadOnly);
        int32_t v = 0;
        if (prefs.InitCheck() != B_OK || prefs.FindInt32(key, &v) != B_OK)
            return std::nullopt;
        return v;
    }
    static std::string StoredText(const char *key)
    {
        TPreferences prefs(screenpref::kSettingsFile, TPreferences::Access::ReadOnly);
        std::string text;
        (void)prefs.FindString(key, &text);
        return text;
    }
    // Accepts the page on top (STOP (FP), which leaves ENTER free for the
    // pages it raises) on a thread of its own and answers each page as it
    // shows.
    void AcceptAnswering(const std::vector<morva::test::Step> &steps)
    {
        (void)morva::test::AnswerPages(
            *manager,
            [&] {
                manager->HandleEvent(MorvaEvent(DialogManager::kPress, kStopFP, 0, 0));
                manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kStopFP, 0, 0));
                return 0;
            },
            steps);
        RunQueued();
    }
    std::vector<std::string> ListShown(int steps)
    {
        std::vector<std::string> shown{Line(1)};
        for (int i = 0; i < steps; ++i) {
            Tap(kUp);
            if (Line(1) == shown.back())
                break;
            shown.push_back(Line(1));
        }
        return shown;
    }

    ScreenCalls facade;
    std::unique_ptr<RefusingScreen> screen;
    Dialog *root = nullptr;
};

// ---- the screen mode ----------------------------------------------------------------

// With a monitor on the output: the page opens on the mode in force, a new
// mode is shown at once, written as width and height, and the same choice
// again writes again. The debug switch offers all six modes; without it
// the last of three is the table's touch-panel row.
TEST_F(ScreenPrefPages, TheScreenModeIsSetAndWrittenEveryTime)
{
    Open(new GraphicsResolutionDialog(0));
    EXPECT_EQ(Line(0), "SELECT RES:");
    EXPECT_EQ(Line(1), "1440 x 900");
    Tap(kDown);
    EXPECT_EQ(Line(1), "1600 x 900");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(Stored("graphics_width"), 1600);
    EXPECT_EQ(Stored("graphics_height"), 900);
    EXPECT_EQ(MORVA_grafixWidth, 1600);
    EXPECT_EQ(log.Count("   Window width = 1600, height = 900"), 1) << log.Text();

    fs::remove(SettingsPath());
    Open(new GraphicsResolutionDialog(0));
    EXPECT_EQ(Line(1), "1600 x 900") << "opens on the mode in force";
    Tap(kEnter);
    EXPECT_EQ(Stored("graphics_width"), 1600) << "the same choice writes again";
    EXPECT_EQ(Stored("graphics_height"), 900);

    // The W key accepts as ENTER does: the touch panel's row, index 5.
    Open(new GraphicsResolutionDialog(0));
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(Line(1), "1024 x 600 Touch");
    Tap(kLetterA + ('W' - 'A'));
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(Stored("graphics_width"), 1024);
    EXPECT_EQ(Stored("graphics_height"), 600);
    const std::vector<std::string> calls = screen->Log();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "propose 1024x600"), calls.end());

    MORVA_ioDebugFlag = 1;
    Open(new GraphicsResolutionDialog(0));
    EXPECT_EQ(Line(1), "1024 x 600 Touch");
    for (int i = 0; i < 5; ++i)
        Tap(kDown);
    EXPECT_EQ(ListShown(6), (std::vector<std::string>{"1920 x 1200", "1920 x 1080", "1680 x 1050", "1600 x 900",
                                                      "1440 x 900", "1024 x 600 Touch"}));
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
}

// The monitors decide: the internal panel alone refuses and closes, two
// monitors ask before the modes the touch panel cannot show (NO keeps the
// page), a mode the screen refuses says so and keeps the page; none of
// these writes anything.
TEST_F(ScreenPrefPages, TheMonitorsAndTheScreenCanRefuseAMode)
{
    Monitors(platform::kInternalMonitorBit);
    const std::string before = FileBytes();
    auto *page = new GraphicsResolutionDialog(0);
    Open(page);
    Tap(kDown);
    AcceptAnswering({{"NO EXT DISPLAY", "PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(MORVA_grafixWidth, 1440);

    Monitors(platform::kInternalMonitorBit | platform::kExternalMonitorBit);
    page = new GraphicsResolutionDialog(0);
    Open(page);
    Tap(kDown);  // 1600 x 900
    AcceptAnswering({{"INVALID ON TOUCH", "PROCEED? NO YES", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), page) << "NO keeps the page open";
    EXPECT_EQ(FileBytes(), before);
    AcceptAnswering({{"INVALID ON TOUCH", "PROCEED? NO YES", {kRight, kEnter}}});
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(Stored("graphics_width"), 1600);

    page = new GraphicsResolutionDialog(0);
    Open(page);
    Tap(kUp);  // 1440 x 900: no question
    AcceptAnswering({});
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(Stored("graphics_width"), 1440);

    const std::string written = FileBytes();
    screen->refusedWidth = 1024;
    page = new GraphicsResolutionDialog(0);
    Open(page);
    Tap(kUp);  // 1024 x 600 Touch
    AcceptAnswering({{"INVALID RES", "PRESS ANY BUTTON", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), page) << "the page stays for another choice";
    EXPECT_EQ(FileBytes(), written);
    EXPECT_EQ(MORVA_grafixWidth, 1440);
}

// ---- the other settings-file pages ----------------------------------------------------

// Each page writes its key only when the choice differs from the value in
// force, with its restart notice where the setting waits for the next start,
// and hands a screen setting to the facade at once. The resolution mode keeps
// the start-up value in its global, so a second change writes again.
TEST_F(ScreenPrefPages, EachPageWritesItsKeyOnlyOnAChange)
{
    struct Row {
        const char *name;
        std::function<Dialog *()> make;
        const char *line0;
        const char *opens;  // line 1 as the page opens (lists) or the template
        const char *key;
        std::vector<unsigned> keys;
        int32_t written;
        const char *notice;  // restart notice's line 1, or null
        const char *call;    // facade call, or null
    } rows[] = {
        {"resolution mode",
         [] { return new GraphicsResModeDialog(0); },
         "SELECT RES:",
         "800x600 1024x768",
         "graphics_resolution",
         {kLeft},
         0,
         "RODORERIV RES",
         nullptr},
        {"remote port",
         [] { return new RemotePortConfigureDialog(0); },
         "REMOTE PORT:",
         "COM1 COM2 BOTH",
         "remote_port_mode",
         {kLeft},
         1,
         "REMOTE PORT",
         nullptr},
        {"threshold",
         [] { return new CommPortThresholdDialog(0); },
         "COMM PORT THRSH:",
         "AUTO   8   14",
         "comm_port_threshold",
         {kRight},
         8,
         "COMM PORT THRSH",
         nullptr},
        {"cursor",
         [] { return new CursorPositionDialog(0); },
         "CURSOR POSITION:",
         "LEFT  MID  RIGHT",
         "grafix_cursor_position",
         {kRight},
         2,
         nullptr,
         "CursorPosition 2"},
        {"label colour",
         [] { return new LabelColourDialog(0); },
         "LABEL COLOUR:",
         "BLACK",
         "grafix_label_colour",
         {kUp, kUp},
         2,
         nullptr,
         "LabelColour 2"},
        {"wave colour",
         [] { return new WaveFormColourDialog(0); },
         "WAVE/BAR COLOUR:",
         "BLACK/LIGHT-BLUE",
         "grafix_wave_colour",
         {kUp, kUp, kUp},
         3,
         nullptr,
         "WaveFormColour 3"},
    };
    // The values in force as a new unit's start-up leaves them.
    {
        TPreferences prefs(screenpref::kSettingsFile);
        prefs.SetInt32("graphics_resolution", 1);
        prefs.SetInt32("remote_port_mode", 2);
        prefs.SetInt32("comm_port_threshold", 0);
    }
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        facade.calls.clear();
        const std::string before = FileBytes();
        Open(r.make());
        EXPECT_EQ(Line(0), r.line0);
        EXPECT_EQ(Line(1), r.opens);
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root) << "the value in force: no notice";
        EXPECT_EQ(FileBytes(), before) << "the value in force: nothing written";
        EXPECT_TRUE(facade.calls.empty());

        Open(r.make());
        for (unsigned key : r.keys)
            Tap(key);
        Tap(kEnter);
        EXPECT_EQ(Stored(r.key), r.written);
        if (r.notice) {
            EXPECT_EQ(ShownMessage(), std::string("REBOOT TO CHANGE/") + r.notice);
        }
        EXPECT_EQ(manager->CurDialog(), root) << "the notice's key closes the page too";
        EXPECT_EQ(facade.calls, r.call ? std::vector<std::string>{r.call} : std::vector<std::string>{});
    }
    EXPECT_EQ(MORVA_grafixResolution, 1) << "the mode applies at the next start";
    EXPECT_EQ(MORVA_remoteCommPort, 1);
    EXPECT_EQ(MORVA_commPortThreshold, 8);
    EXPECT_EQ(MORVA_grafixCursorPos, 2);

    // The global still holds the start-up mode: 800x600 again writes again.
    fs::remove(SettingsPath());
    Open(new GraphicsResModeDialog(0));
    EXPECT_EQ(Line(1), "800x600 1024x768");
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "REBOOT TO CHANGE/RODORERIV RES");
    EXPECT_EQ(Stored("graphics_resolution"), 0);
    // A threshold of the file outside the list opens on AUTO.
    {
        TPreferences prefs(screenpref::kSettingsFile);
        prefs.SetInt32("comm_port_threshold", 14);
    }
    auto *threshold = new CommPortThresholdDialog(0);
    Open(threshold);
    EXPECT_EQ(threshold->Choice(), 2);
    Tap(kCancel);

    // A hand-edited file with text under a key: the page's number replaces
    // it, every other key kept.
    {
        TPreferences prefs(screenpref::kSettingsFile);
        prefs.RemoveName("grafix_cursor_position");
        prefs.SetString("grafix_cursor_position", "left");
    }
    Open(new CursorPositionDialog(0));
    Tap(kLeft);
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(Stored("grafix_cursor_position"), 0);
    EXPECT_EQ(Stored("comm_port_threshold"), 14);
}

// The skins: the four built-in ones, then the pictures of "Custom/Skins"
// (at most 32) by the part of their path after the last "/", padded or cut
// to 16 characters. A picture is stored as skin 99 with its full path, and
// the page opens on it again; accepting it then writes nothing.
TEST_F(ScreenPrefPages, ACustomSkinIsStoredAsNinetyNineWithItsPath)
{
    const std::string folder = Host("Custom/Skins");
    fs::create_directories(folder);
    std::ofstream(folder + "/MySkin.png") << "png";
    Open(new GraphicsSkinDialog(0));
    EXPECT_EQ(Line(0), "SELECT SKIN:");
    EXPECT_EQ(Line(1), "Elegant");
    EXPECT_EQ(ListShown(8), (std::vector<std::string>{"Elegant", "Frontier", "Midnight", "Azure", "MySkin.png"}));
    EXPECT_EQ(log.Count("***Skins: 0: '"), 1) << log.Text();
    Tap(kEnter);
    EXPECT_EQ(Stored("graphics_skin"), 99);
    const std::string path = StoredText("graphics_skin_path");
    EXPECT_EQ(path, std::string(kSystemFiles) + "/Custom/Skins/MySkin.png");
    EXPECT_EQ(path, MORVA_grafixSkinPath);
    EXPECT_EQ(MORVA_grafixSkin, 99);
    EXPECT_EQ(facade.calls, std::vector<std::string>{"SetSkin 99"});

    const std::string written = FileBytes();
    std::ofstream(folder + "/A Long Skin Picture Name.png") << "png";
    auto *page = new GraphicsSkinDialog(0);
    Open(page);
    EXPECT_EQ(Line(1), "MySkin.png") << "opens on the custom skin in force";
    Tap(kEnter);
    EXPECT_EQ(FileBytes(), written);
    Open(new GraphicsSkinDialog(0));
    Tap(kDown);
    EXPECT_EQ(Lcd(1), "A Long Skin Pict");
    Tap(kDown);
    EXPECT_EQ(Line(1), "Azure");
    Tap(kEnter);
    EXPECT_EQ(Stored("graphics_skin"), 3);
    EXPECT_EQ(MORVA_grafixSkin, 3);

    // 33 pictures: 32 are offered.
    for (int i = 0; i < 33; ++i)
        std::ofstream(folder + "/S" + std::to_string(100 + i) + ".png") << "png";
    auto *many = new GraphicsSkinDialog(0);
    Open(many);
    EXPECT_EQ(many->SkinFileCount(), 32);
    EXPECT_EQ(ListShown(40).size(), 4u + 32u - 3u) << "from Azure on";
    Tap(kCancel);
}

// RECORD RECOVERY: enabling writes the key, shows the warning again, logs,
// and ends in the notice and the shut-down question (NO returns to the
// root page); the global follows at the next start. Disabling is the same
// without the warning.
TEST_F(ScreenPrefPages, RecordRecoveryEndsInTheShutdownQuestion)
{
    P()->RecoveryWarningEnabledFlag(0);
    controller->ClearDirtyMask();
    const std::string before = FileBytes();
    Open(new RecordRecoveryEnabledDialog(0));
    EXPECT_EQ(Line(0), "RECORD RECOVERY:");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(FileBytes(), before);

    Open(new RecordRecoveryEnabledDialog(0));
    Tap(kRight);
    AcceptAnswering({{"SHUTDOWN TO", "ENABLE CHANGES", {kEnter}}, {"SYSTEM SHUTDOWN", "PROCEED? NO YES", {kEnter}}});
    EXPECT_EQ(manager->CurDialog(), root) << Top();
    EXPECT_EQ(Stored("record_recovery_mode"), 1);
    EXPECT_EQ(P()->RecoveryWarningEnabledFlag(), 1);
    EXPECT_NE(controller->DirtyMask() & Controller::kDirtyPrefs, 0);
    EXPECT_EQ(log.Count("CFT: Record recovery enabled"), 1);
    EXPECT_EQ(MORVA_useCFTFlag, 0);

    MORVA_useCFTFlag = 1;
    Open(new RecordRecoveryEnabledDialog(0));
    Tap(kLeft);
    AcceptAnswering({{"SHUTDOWN TO", "ENABLE CHANGES", {kEnter}}, {"SYSTEM SHUTDOWN", "PROCEED? NO YES", {kEnter}}});
    EXPECT_EQ(Stored("record_recovery_mode"), 0);
    EXPECT_EQ(log.Count("CFT: Record recovery disabled"), 1);
}

}  // namespace
}  // namespace dialogtest
