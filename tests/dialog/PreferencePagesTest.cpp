// The preference pages on the dialog manager with the front-panel display:
// what each choice page opens on for stored values inside and outside its
// mapping and what it stores, the extra actions in their order and the ones
// that must not happen, the stop-at-locate chain, the burn-mode restart
// notice, the value pages' labels, fields and mappings, the refusals, the
// time pages' round trips, and the link parameters judged on the link's
// own line.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/ControllerFixture.h"
#include "dialog/DialogKeysFixture.h"
#include "dialog/NumericField.h"
#include "dialog/PreferencePages.h"
#include "dialog/ValueField.h"
#include "filelib/HostVolume.h"
#include "grafix/Grafix.h"
#include "model/SMPTECounter.h"
#include "platform/ProgramRunner.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"
#include "support/WaitUntil.h"

namespace dialogtest {
namespace {

using namespace panelkey;

// The display facade's calls the pages make, in order (every key restarts
// the screen saver's wait, so that call is not kept).
class ScreenCalls : public Grafix {
public:
    void NumMeters(int count) override { calls.push_back("NumMeters " + std::to_string(count)); }
    void ExpandTrackViewLeft(int on) override { calls.push_back("ExpandTrackViewLeft " + std::to_string(on)); }
    void ExpandTrackViewRight(int on) override { calls.push_back("ExpandTrackViewRight " + std::to_string(on)); }
    void ChangePoints() override { calls.push_back("ChangePoints"); }
    std::vector<std::string> calls;
};

// Programs started without waiting: kept, never run.
class StartedPrograms : public platform::ProgramRunner {
public:
    pid_t Start(const std::vector<std::string> &argv, const std::vector<std::string> &) override
    {
        started.push_back(argv.empty() ? "" : argv[0]);
        return -1;
    }
    std::vector<std::string> started;
};

class PreferencePages : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        theGrafix = &screen;
        platform::ProgramRunner::Install(&programs);
        root = new Dialog(0, 0, 0);
        Open(root);
    }
    void TearDown() override
    {
        platform::ProgramRunner::Install(nullptr);
        theGrafix = nullptr;
        FILESCSI_writeVerifyFlag = 0;
        RTXMemory::InstalledMemory(0);
        DialogKeysTest::TearDown();
    }
    // The LCD line without its trailing blanks.
    std::string Line(int n) const
    {
        std::string text = Lcd(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    int Dirty() const { return controller->DirtyMask(); }
    void ClearDirty() { controller->ClearDirtyMask(); }

    ScreenCalls screen;
    StartedPrograms programs;
    Dialog *root = nullptr;
};

template <class D>
Dialog *Make()
{
    return new D(0);
}

// ---- choice pages -------------------------------------------------------------------

// A stored value opens on the choice the mapping gives it, a value outside
// the mapping on the row's named choice; accepting without moving stores
// that choice's value, never the stray one.
TEST_F(PreferencePages, AChoicePageOpensOnTheStoredChoiceAndStoresItsValue)
{
    using Get = std::function<int(Controller *)>;
    using Set = std::function<void(Controller *, int)>;
#define PREF(Name)                                                                                                     \
    Get([](Controller *c) { return int(c->Prefs()->Name()); }), Set([](Controller *c, int v) { c->Prefs()->Name(v); })
    const struct {
        const char *what;
        Dialog *(*make)();
        Get get;
        Set set;
        int stored, choice, storedAfter;
        const char *line0, *line1;
    } cases[] = {
        {"frames", &Make<DefaultFieldDialog>, PREF(DefaultField), 0, 1, 0, "DEF SMPTE FIELD:", " SECONDS FRAMES"},
        {"field other than 0 or 1", &Make<DefaultFieldDialog>, PREF(DefaultField), 5, 0, 1, nullptr, nullptr},
        {"in/out on record", &Make<AutoMarkInOutDialog>, PREF(AutoMarkInOutFlag), 3, 0, 0, "UPDATE IN/OUT ON",
         "RECORD:  NO  YES"},
        {"parallel 7", &Make<ParallelModeDialog>, PREF(ParallelMode), 7, 0, 2, "PARALLEL MODE:", "OFF FILM MULTI"},
        {"parallel film", &Make<ParallelModeDialog>, PREF(ParallelMode), 0, 1, 0, nullptr, nullptr},
        {"threshold 0", &Make<SyncFramesDialog>, PREF(SyncFrames), 0, 1, 10, "T/C THRESHOLD:", "LOW MEDIUM HIGH"},
        {"threshold 12", &Make<SyncFramesDialog>, PREF(SyncFrames), 12, 2, 14, nullptr, nullptr},
        {"threshold 3", &Make<SyncFramesDialog>, PREF(SyncFrames), 3, 0, 6, nullptr, nullptr},
        {"FFOA 15 feet", &Make<DefaultFFOADialog>, PREF(DefaultFFOAOffset), 15 << 16, 1, 15 << 16,
         "DEF FFOA OFFSET:", "12:00.0  15:00.0"},
        {"FFOA other", &Make<DefaultFFOADialog>, PREF(DefaultFFOAOffset), 7, 0, 12 << 16, nullptr, nullptr},
        {"backup size 5", &Make<ShowBackupSizeDialog>, PREF(ShowBackupSize), 5, 0, 0, "SHOW SIZE", "OFF MBYTES TIME"},
        {"stereo CDA", &Make<ExportStereoFileFormatDialog>, PREF(ExportStereoFileFormat), 3, 2, 3,
         "STEREO FORMAT:", "WAV BWAV CDA ASK"},
        {"stereo other", &Make<ExportStereoFileFormatDialog>, PREF(ExportStereoFileFormat), 9, 3, 2, nullptr, nullptr},
        {"burn speed 8", &Make<DVDBurnSpeedDialog>, PREF(DVDBurnSpeed), 8, 3, 8, "DVD BURN SPEED:", "1X 2X 4X 8X MAX"},
        {"burn speed 3", &Make<DVDBurnSpeedDialog>, PREF(DVDBurnSpeed), 3, 4, 0, nullptr, nullptr},
        {"arrow keys 5", &Make<ArrowKeyLocateDialog>, PREF(ArrowKeyLocateFlag), 5, 1, 1,
         "ARROW KEY GOTO:", "IN/OUT  LOC LIST"},
        {"meters 32", &Make<NumMetersDialog>, PREF(NumMeters), 32, 0, 24, "SELECT NUMBER OF", "METERS: 24 48 96"},
        {"9-pin chase 2", &Make<SonyChaseModeDialog>, PREF(SonyChaseMode), 2, 0, 0, "9-PIN CHASE MODE",
         "  9-PIN  LOCAL"},
        {"auto chase 3", &Make<SonyAutoChaseModeDialog>, PREF(SonyAutoChaseMode), 3, 0, 0,
         "AUTO CHASE MODE:", "EXT-TC 9PIN-PLAY"},
        {"effects all", &Make<ScreenSaverEffectsDialog>, PREF(ScreenSaverEffectsFlag), 2, 2, 2,
         "IMAGE EFFECTS:", "DISABLED Kq ALL"},
        {"subframes shown", &Make<ShowSubframesDialog>, PREF(ShowSubframes), 1, 1, 1,
         "SHOW SUBFRAMES:", "DISABLED ENABLED"},
        {"quality Q3", &Make<ResampleAudioQualityDialog>, PREF(ResampleAudioQualityFormat), 2, 2, 2, "REFORMAT QUALITY",
         "  Q1   Q2   Q3"},
        {"scroll continuous", &Make<ScrollProjectLedDialog>, PREF(ScrollProjectLedFlag), 1, 1, 1,
         "SCROLL PROJ LED:", " 3X  CONTINUOUS"},
        {"mono ask", &Make<ExportFileFormatDialog>, PREF(ExportFileFormat), 2, 2, 2, "MONO FORMAT:", " WAV  BWAV  ASK"},
        {"recovery warning", &Make<RecoveryWarningEnabledDialog>, PREF(RecoveryWarningEnabledFlag), 1, 1, 1,
         "RECOVERY WARNING", "DISABLED ENABLED"},
        {"wave memory", &Make<LimitWaveMemModeDialog>, PREF(LimitWaveMemMode), 1, 1, 1,
         "WAVE MEM LIMIT:", "6 HOURS 24 HOURS"},
        {"locate point other", &Make<AutoLocateActionDialog>,
         Get([](Controller *c) { return int(c->Song()->TheatreModeAction()); }),
         Set([](Controller *c, int v) { c->Song()->TheatreModeAction(unsigned(v)); }), 0, 1, 2,
         "AT LOCATE POINT:", "STOP   CUE NEXT"},
    };
#undef PREF
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.set(controller.get(), c.stored);
        auto *page = dynamic_cast<PreferenceChoiceDialog *>(c.make());
        ASSERT_NE(page, nullptr);
        Open(page);
        if (c.line0) {
            EXPECT_EQ(Line(0), c.line0);
            EXPECT_EQ(Line(1), c.line1);
        }
        EXPECT_EQ(page->Choice(), c.choice);
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(c.get(controller.get()), c.storedAfter);
    }
}

// A moved choice is stored and marked for the next save (a preference 4,
// the project 1); CANCEL stores and marks nothing.
TEST_F(PreferencePages, EnterStoresTheMovedChoiceAndCancelStoresNothing)
{
    P()->ConvertOnUnmount(0);
    ClearDirty();
    Open(new ConvertOnUnmountDialog(0));
    EXPECT_EQ(Line(0), "UNMOUNT PORTABLE");
    EXPECT_EQ(Line(1), "    NO    ASK");
    Tap(kRight);
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(P()->ConvertOnUnmount(), 0);
    EXPECT_EQ(Dirty(), 0);

    Open(new ConvertOnUnmountDialog(0));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(P()->ConvertOnUnmount(), 1);
    EXPECT_EQ(Dirty(), Controller::kDirtyPrefs);

    ClearDirty();
    S()->EightBusMode(0);
    Open(new EightBusModeDialog(0));
    Tap(kUp);
    Tap(kEnter);
    EXPECT_EQ(S()->EightBusMode(), 1);
    EXPECT_EQ(Dirty(), Controller::kDirtyProject);
}

// The pages with no setting open on their fixed choice whatever was chosen
// before; the two screen-only pages tell the screen what to show.
TEST_F(PreferencePages, FixedPagesOpenOnTheirChoiceAndStoreNothing)
{
    const struct {
        Dialog *(*make)();
        const char *line0, *line1;
        int choice;
        const char *call;  // after choosing the first choice
    } cases[] = {
        {&Make<ShowTrackNamesDialog>, "SHOW TRACK NAMES", "    NO    YES", 1, "ExpandTrackViewLeft 1"},
        {&Make<ShowEditsLocsDialog>, "SHOW EDITS/LOCS?", "    NO    YES", 1, "ExpandTrackViewRight 1"},
        {&Make<ScreenSaverImageDialog>, "SELECT IMAGE:", "DEFAULT CUSTOM", 0, nullptr},
        {&Make<RovazUrizCableDialog>, "TERMINATE LINK", "DB9: IN OUT NONE", 2, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line0);
        ClearDirty();
        for (int round = 0; round < 2; ++round) {
            auto *page = dynamic_cast<PreferenceChoiceDialog *>(c.make());
            Open(page);
            EXPECT_EQ(Line(0), c.line0);
            EXPECT_EQ(Line(1), c.line1);
            EXPECT_EQ(page->Choice(), c.choice) << "opened again after the first choice was taken";
            screen.calls.clear();
            Tap(kLeft);
            Tap(kLeft);
            Tap(kEnter);
            EXPECT_EQ(manager->CurDialog(), root);
        }
        EXPECT_EQ(screen.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        EXPECT_EQ(Dirty(), 0);
    }
    screen.calls.clear();
    Open(new ShowTrackNamesDialog(0));
    Tap(kEnter);
    EXPECT_EQ(screen.calls, std::vector<std::string>{"ExpandTrackViewLeft 0"});
}

// The extra actions: the meter count only when it changes, the frame rule's
// recalculation with the screen's points, the engine's arm masks again
// after the mute rule, the optical write verify, the verify and threshold
// commands reaching the engine, COMPACT grouping putting out the 49-96
// light, and the seamless cycle switch that marks nothing.
TEST_F(PreferencePages, TheExtraActionsHappenAndOnlyWhenTheyShould)
{
    P()->NumMeters(48);
    ClearDirty();
    screen.calls.clear();
    Open(new NumMetersDialog(0));
    EXPECT_EQ(dynamic_cast<PreferenceChoiceDialog *>(manager->CurDialog())->Choice(), 1);
    Tap(kEnter);
    EXPECT_EQ(Dirty(), 0) << "the stored count marks nothing";
    EXPECT_TRUE(screen.calls.empty()) << "and makes no screen call";
    Open(new NumMetersDialog(0));
    Tap(kRight);
    screen.calls.clear();
    Tap(kEnter);
    EXPECT_EQ(P()->NumMeters(), 96);
    EXPECT_EQ(Dirty(), Controller::kDirtyPrefs);
    EXPECT_EQ(screen.calls, std::vector<std::string>{"NumMeters 96"});

    Open(new FrameCalcModeDialog(0));
    EXPECT_EQ(Line(0), "FT/FR CALC MODE:");
    Tap(kRight);
    screen.calls.clear();
    Tap(kEnter);
    EXPECT_EQ(P()->FrameCalcMode(), 1);
    ASSERT_FALSE(screen.calls.empty());
    EXPECT_EQ(screen.calls.back(), "ChangePoints") << "the screen's points follow the recalculation";

    PhysicalChannelMask armed;
    armed.SetTrack(2);
    controller->ArmMask(armed);
    (void)controller->Nothing();
    engine->ClearOps();
    Open(new MuteIOOnStopDialog(0));
    EXPECT_EQ(Line(0), "MUTE I/O ON STOP");
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(P()->MuteIOOnStopFlag(), 1);
    bool armedAgain = false;
    for (const std::string &op : engine->Ops())
        armedAgain |= op.rfind("Arm ", 0) == 0 && op.size() > 4 && op.compare(op.size() - 4, 4, " now") == 0;
    EXPECT_TRUE(armedAgain) << ::testing::PrintToString(engine->Ops());

    FILESCSI_writeVerifyFlag = 0;
    Open(new WriteVerifyDVDDialog(0));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(P()->WriteVerifyDVDFlag(), 1);
    EXPECT_EQ(int(FILESCSI_writeVerifyFlag), 1);

    controller->ClearCalls();
    Open(new WriteVerifyDialog(0));
    Tap(kRight);
    Tap(kEnter);
    Open(new SyncFramesDialog(0));
    Tap(kRight);
    Tap(kRight);
    Tap(kEnter);
    Open(new SuperReclaimDialog(0));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(P()->WriteVerifyFlag(), 1);
    EXPECT_EQ(P()->SyncFrames(), 14);
    EXPECT_EQ(P()->SuperReclaimFlag(), 1);
    EXPECT_TRUE(Called("WriteVerifyFlag"));
    EXPECT_TRUE(Called("SyncFrames"));

    controller->SDQFactor(2);
    controller->Tracks49_96Light(1);
    Open(new TrkArmGroupingDialog(0));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(P()->TrkArmGrouping(), 1);
    EXPECT_EQ(controller->Tracks49_96Flag(), 0);
    controller->SDQFactor(1);

    ClearDirty();
    MORVA_seamlessCycle = 0;
    Open(new SeamlessCycleDialog(0));
    EXPECT_EQ(Line(0), "SEAMLESS CYCLE:");
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(int(MORVA_seamlessCycle), 1);
    EXPECT_EQ(Dirty(), 0) << "the switch is not saved";
}

// STOP AT LOCATE: ENABLED opens the follow-on page one level up, which
// stores and closes the chain; cancelling it stores nothing and closes the
// chain too; DISABLED stores 0 at once. Each page opens over a list (a
// level-0 page) as a menu entry opens it.
TEST_F(PreferencePages, StopAtLocateChainsToTheActionPage)
{
    S()->TheatreModeAction(0);
    ClearDirty();
    Dialog *list = new Dialog(0, 0, 0);
    Open(list);
    Open(new AutoLocateModeDialog(1));
    EXPECT_EQ(Line(0), "STOP AT LOCATE:");
    EXPECT_EQ(Line(1), "DISABLED ENABLED");
    Tap(kRight);
    Tap(kEnter);
    auto *action = dynamic_cast<AutoLocateActionDialog *>(manager->CurDialog());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->Level(), 2);
    EXPECT_EQ(Line(0), "AT LOCATE POINT:");
    EXPECT_EQ(S()->TheatreModeAction(), 0u) << "nothing stored yet";
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root) << "the chain closed";
    EXPECT_EQ(S()->TheatreModeAction(), 0u);
    EXPECT_EQ(Dirty(), 0);

    Open(list = new Dialog(0, 0, 0));
    Open(new AutoLocateModeDialog(1));
    Tap(kRight);
    Tap(kEnter);
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(S()->TheatreModeAction(), 2u);
    EXPECT_EQ(Dirty(), Controller::kDirtyProject);
    EXPECT_EQ(manager->CurDialog(), root) << "the whole chain closed";

    // Opened again: ENABLED, and the follow-on on CUE NEXT.
    auto *mode = new AutoLocateModeDialog(0);
    Open(mode);
    EXPECT_EQ(mode->Choice(), 1);
    Tap(kEnter);
    action = dynamic_cast<AutoLocateActionDialog *>(manager->CurDialog());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->Choice(), 1);
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(S()->TheatreModeAction(), 1u);
    EXPECT_EQ(manager->CurDialog(), root);

    Open(mode = new AutoLocateModeDialog(0));
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(S()->TheatreModeAction(), 0u);
    EXPECT_EQ(manager->CurDialog(), root);
}

// DVD BURN MODE: the stored mode again does nothing; a change saves at
// once, starts the buffers' flush and shows the modal restart notice.
TEST_F(PreferencePages, BurnModeSavesAtOnceAndAsksForARestart)
{
    P()->DVDBurnMode(0);
    ClearDirty();
    controller->ClearCalls();
    Open(new DVDBurnModeDialog(0));
    EXPECT_EQ(Line(0), "DVD BURN MODE:");
    EXPECT_EQ(Line(1), "  NORMAL  SAFE");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_FALSE(Called("SaveState"));
    EXPECT_TRUE(programs.started.empty());
    EXPECT_EQ(Dirty(), 0);

    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        controller->ClearCalls();
        programs.started.clear();
        Open(new DVDBurnModeDialog(0));
        Tap(mode == 1 ? kRight : kLeft);
        // The notice is modal: a watcher reads it off the LCD and then
        // gives the key that closes it (also when it never came, so the
        // test ends).
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, kEnter, 0, 0), 0);
        std::string notice[2];
        std::thread watcher([&] {
            (void)morva::test::WaitUntil([&] { return Lcd(0) == "REBOOT TO ENABLE"; });
            notice[0] = Lcd(0);
            notice[1] = Lcd(1);
            manager->QueueEvent(MorvaEvent(DialogManager::kPress, kCancel, 0, 0), 0);
            manager->QueueEvent(MorvaEvent(DialogManager::kRelease, kCancel, 0, 0), 0);
        });
        Press(kEnter);
        watcher.join();
        EXPECT_EQ(notice[0], "REBOOT TO ENABLE");
        EXPECT_EQ(notice[1], mode == 1 ? " DVD SAFE MODE  " : "DVD NORMAL MODE ");
        EXPECT_EQ(P()->DVDBurnMode(), mode);
        EXPECT_TRUE(Called("SaveState"));
        EXPECT_EQ(programs.started, std::vector<std::string>{"sync"});
        EXPECT_EQ(manager->CurDialog(), root);
    }
}

// ---- value pages --------------------------------------------------------------------

TEST_F(PreferencePages, TheNumberPagesShowStoreAndMapTheirValues)
{
    P()->PeakHoldTime(1);
    Open(new PeakHoldDialog(0));
    EXPECT_EQ(Lcd(0), "PEAK HOLD TIME: ");
    EXPECT_EQ(Line(1), "  001 SECONDS");
    Tap(kUp);
    EXPECT_EQ(Line(1), "  002 SECONDS");
    Tap(kEnter);
    EXPECT_EQ(P()->PeakHoldTime(), 2);

    P()->ClipHoldTime(0);
    Open(new ClipHoldDialog(0));
    Tap(kDown);
    Tap(kEnter);
    EXPECT_EQ(P()->ClipHoldTime(), -1) << "the holds accept -1";

    P()->SaveStateDelay(5);
    Open(new SaveStateDialog(0));
    EXPECT_EQ(Line(0), "SAVE STATE DELAY");
    EXPECT_EQ(Line(1), "   05 SECONDS");
    Tap(kCancel);
    EXPECT_EQ(P()->SaveStateDelay(), 5);

    // The saver off is stored as -1 and opens as 000.
    P()->ScreenSaverDelay(-1);
    Open(new ScreenSaverDialog(0));
    EXPECT_EQ(Line(0), "SCREEN SAVER");
    EXPECT_EQ(Line(1), "DELAY 000 SECS");
    Tap(kUp);
    Tap(kDown);
    Tap(kEnter);
    EXPECT_EQ(P()->ScreenSaverDelay(), -1);

    // The device ID with its hexadecimal digits and the all-call mark.
    P()->MidiID(127);
    Open(new MidiIDDialog(0));
    EXPECT_EQ(Line(0), "MMC DEVICE ID:");
    EXPECT_EQ(Lcd(1), "127(7F)=ALL CALL");
    Tap(kDown);
    EXPECT_EQ(Lcd(1), "126(7E)         ");
    Tap(kEnter);
    EXPECT_EQ(P()->MidiID(), 126);
    P()->MidiID(10);
    Open(new MidiIDDialog(0));
    EXPECT_EQ(Lcd(1), " 10(0A)         ");
    Tap(kCancel);
}

// Undo levels above 10 need more than 16 MiB: exactly 10 is taken on any
// memory, 11 refused at 16 MiB with the setting kept, taken above it.
TEST_F(PreferencePages, UndoLevelsAboveTenNeedMoreMemory)
{
    const struct {
        unsigned long long memory;
        int levels;
        bool taken;
    } cases[] = {{16'777'216, 10, true},
                 {8'388'608, 10, true},
                 {16'777'216, 11, false},
                 {16'777'217, 11, true},
                 {33'554'432, 99, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.memory) + " " + std::to_string(c.levels));
        RTXMemory::InstalledMemory(c.memory);
        P()->UndoDimension(5);
        ClearDirty();
        auto *page = new DefaultUndoLevelsDialog(0);
        Open(page);
        EXPECT_EQ(Line(0), "DEF UNDO LEVELS:");
        EXPECT_EQ(Line(1), "       05");
        dynamic_cast<NumericField *>(page->Field(1))->SetValue(c.levels);
        Tap(kEnter);
        if (c.taken) {
            EXPECT_EQ(P()->UndoDimension(), c.levels);
            EXPECT_EQ(Dirty(), 7);
            EXPECT_EQ(manager->CurDialog(), root);
        } else {
            EXPECT_EQ(P()->UndoDimension(), 5);
            EXPECT_EQ(Dirty(), 0);
            EXPECT_EQ(ShownMessage(), "ADD MORE MEMORY/FOR LEVELS > 10");
            EXPECT_EQ(manager->CurDialog(), root) << "dismissing the message closes the page";
        }
    }
}

// The list pages: their labels, the stored code's position and the code a
// position stores, for every entry and for codes outside the lists.
TEST_F(PreferencePages, TheListPagesMapCodesAndPositions)
{
    const struct {
        const char *what;
        Dialog *(*make)();
        std::function<void(::Prefs *, int)> set;
        std::function<int(::Prefs *)> get;
        int stored;
        const char *line1;  // the field's text as shown
        int storedAfter;
    } cases[] = {
        {"device 4", &Make<SonyIDDialog>, [](::Prefs *p, int v) { p->SonyID(v); },
         [](::Prefs *p) { return p->SonyID(); }, 4, "TYPE: MORVA     ", 3},
        {"device 5", &Make<SonyIDDialog>, [](::Prefs *p, int v) { p->SonyID(v); },
         [](::Prefs *p) { return p->SonyID(); }, 5, "TYPE: MORVA 24  ", 5},
        {"device 9", &Make<SonyIDDialog>, [](::Prefs *p, int v) { p->SonyID(v); },
         [](::Prefs *p) { return p->SonyID(); }, 9, "TYPE: BVU-950   ", 0},
        {"cue 0", &Make<AsyncCueTimeDialog>, [](::Prefs *p, int v) { p->AsyncCueTime(v); },
         [](::Prefs *p) { return p->AsyncCueTime(); }, 0, "     0.1 s", 1},
        {"cue -3", &Make<AsyncCueTimeDialog>, [](::Prefs *p, int v) { p->AsyncCueTime(v); },
         [](::Prefs *p) { return p->AsyncCueTime(); }, -3, "     0.1 s", 1},
        {"cue 25", &Make<AsyncCueTimeDialog>, [](::Prefs *p, int v) { p->AsyncCueTime(v); },
         [](::Prefs *p) { return p->AsyncCueTime(); }, 25, "     1.0 s", 10},
        {"cue 4", &Make<AsyncCueTimeDialog>, [](::Prefs *p, int v) { p->AsyncCueTime(v); },
         [](::Prefs *p) { return p->AsyncCueTime(); }, 4, "     0.4 s", 4},
        {"rate 29.97 drop", &Make<DefaultDolbyTimecodeRateDialog>, [](::Prefs *p, int v) { p->DefaultSmpteRate(v); },
         [](::Prefs *p) { return p->DefaultSmpteRate(); }, 3, "RATE: 29.97 DROP", 3},
        {"rate 7", &Make<DefaultDolbyTimecodeRateDialog>, [](::Prefs *p, int v) { p->DefaultSmpteRate(v); },
         [](::Prefs *p) { return p->DefaultSmpteRate(); }, 7, "RATE: 24", 0},
        {"fill 9", &Make<FillSilenceDialog>, [](::Prefs *p, int v) { p->ExportFillSilenceFormat(v); },
         [](::Prefs *p) { return p->ExportFillSilenceFormat(); }, 9, "ASK", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.set(P(), c.stored);
        Open(c.make());
        EXPECT_EQ(Lcd(1), (c.line1 + std::string(16, ' ')).substr(0, 16));
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(c.get(P()), c.storedAfter);
    }
    Open(new SonyIDDialog(0));
    EXPECT_EQ(Lcd(0), "RS422 DEVICE ID ");
    Tap(kCancel);
    Open(new AsyncCueTimeDialog(0));
    EXPECT_EQ(Lcd(0), "ASYNC CUE TIME: ");
    EXPECT_EQ(Lcd(1), "     0.4 s      ");
    Tap(kCancel);

    // Every fill code opens on its own text and comes back unchanged.
    const char *fills[] = {
        "NO", "FRONT+GAPS+BACK", "ASK", "FILL GAPS ONLY", "FRONT FILL+GAPS", "GAPS+BACK FILL", "FRONT FILL ONLY"};
    for (int code = 0; code <= 6; ++code) {
        SCOPED_TRACE(code);
        P()->ExportFillSilenceFormat(code);
        Open(new FillSilenceDialog(0));
        EXPECT_EQ(Line(0), "FILL SILENCE:");
        EXPECT_EQ(Line(1), fills[code]);
        Tap(kEnter);
        EXPECT_EQ(P()->ExportFillSilenceFormat(), code);
    }
    // DOWN from the first entry steps through the list in its shown order.
    P()->ExportFillSilenceFormat(0);
    Open(new FillSilenceDialog(0));
    Tap(kUp);
    EXPECT_EQ(Line(1), "FRONT FILL ONLY");
    Tap(kEnter);
    EXPECT_EQ(P()->ExportFillSilenceFormat(), 6);
}

// FACTORY SETTINGS: NO does nothing; YES is refused while the save volume
// is a mounted audio volume, else every preference goes back to its
// factory value and is saved at once.
TEST_F(PreferencePages, FactorySettingsAreRefusedWhileMountedAndResetOtherwise)
{
    ::Prefs factory;
    factory.Reset();
    P()->PeakHoldTime(77);
    P()->MidiID(3);
    Open(new FactorySettingsDialog(0));
    EXPECT_EQ(Line(0), "RESET ALL PREFS");
    EXPECT_EQ(Line(1), "PROCEED? NO");
    Tap(kEnter);
    EXPECT_EQ(P()->PeakHoldTime(), 77);

    HostVolume save(3, 5);
    engine->Disks(&save, nullptr);
    engine->mountedAudioVolume = 3;
    Open(new FactorySettingsDialog(0));
    Tap(kUp);
    EXPECT_EQ(Line(1), "PROCEED? YES");
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "  CAN'T RESET  / WHILE MOUNTED ");
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(P()->PeakHoldTime(), 77);

    engine->mountedAudioVolume = -1;
    controller->ClearCalls();
    Open(new FactorySettingsDialog(0));
    Tap(kUp);
    Tap(kEnter);
    EXPECT_EQ(log.Count("Reset prefs to factory settings"), 1) << log.Text();
    EXPECT_TRUE(Called("ResetPrefs"));
    EXPECT_EQ(P()->PeakHoldTime(), factory.PeakHoldTime());
    EXPECT_EQ(P()->MidiID(), factory.MidiID());
    EXPECT_EQ(ShownMessage(), "  PREFS RESET   /PRESS ANY BUTTON");
    EXPECT_EQ(manager->CurDialog(), root);
    engine->Disks(nullptr, nullptr);
}

// The default start time goes through the timecode counter as a packed
// mask and comes back the same at every timecode rate; the start mark of
// the feet-and-frames counter likewise.
TEST_F(PreferencePages, TheTimePagesKeepTheirTimesThroughThePage)
{
    for (int rate = 0; rate <= 7; ++rate) {
        SCOPED_TRACE(rate);
        controller->SyncTimecodeRate(rate);
        controller->RecalcCounters();
        SMPTECounter *counter = controller->SmpteCounter();
        ASSERT_NE(counter, nullptr);
        // 01:02:03:04 and 10:00:00:00 as the counter packs them.
        for (const int hours : {1, 10}) {
            int fields[5] = {0, 4, 3, 2, hours};
            const unsigned long mask = (unsigned long)(unsigned)counter->ValueToInt(fields);
            P()->DefaultStartMask(mask);
            auto *page = new DefaultStartTimeDialog(0);
            Open(page);
            EXPECT_EQ(Line(0), "DEF START TIME:");
            const SampleNumber shown = page->StartTime();
            EXPECT_EQ(counter->GetSample(fields, 5), shown.Unbias().Sample());
            P()->DefaultStartMask(0);
            Tap(kEnter);
            EXPECT_EQ(manager->CurDialog(), root);
            EXPECT_EQ(P()->DefaultStartMask(), mask);
        }
    }
    controller->SyncTimecodeRate(5);
    controller->RecalcCounters();

    // 12 feet, 8 frames and 2 quarter frames, as the film counter packs them.
    const int startMark = (12 << 16) | (8 << 8) | 2;
    P()->StartCount(startMark);
    Open(new StartCountDialog(0));
    EXPECT_EQ(Line(0), "SET STARTMARK:");
    P()->StartCount(0);
    Tap(kEnter);
    EXPECT_EQ(P()->StartCount(), startMark);
}

// ---- link parameters -------------------------------------------------------------------

// The pages' link parameters, read off the link's line: a master in
// broadcast mode sends each page's parameter with the stored value; a slave,
// or a master soloing one unit, stores the same and sends nothing.
TEST_F(PreferencePages, LinkParametersReachLinkedUnitsOnlyFromABroadcastingMaster)
{
    RovazUrizTransmitter tx(nullptr);
    tx.OpenQueue();
    std::vector<std::vector<uint8_t>> line;
    tx.LineSink([&line](const uint8_t *b, int n) {
        line.emplace_back(b, b + n);
        return n;
    });
    auto sent = [&] {
        line.clear();
        while (tx.QueuedCount() > 0)
            tx.RunOne(-1);
        std::vector<std::pair<int, long long>> parameters;
        for (const auto &frame : line) {
            linkcodec::Message m;
            EXPECT_EQ(linkcodec::Decode(frame.data(), int(frame.size()), &m), err::NoError);
            if (m.command == linkcodec::kSetParameter)
                parameters.emplace_back(int(m.value[0]), (long long)m.value[1]);
        }
        return parameters;
    };
    // Each page with its keys: the parameter, the value on the line and the
    // value stored.
    const struct {
        Dialog *(*make)();
        std::vector<unsigned> keys;
        int parameter;
        long long value;
        int (*stored)(Controller *);
        int storedValue;
    } pages[] = {
        {&Make<DefaultFieldDialog>, {kRight}, 41, 0, [](Controller *c) { return c->Prefs()->DefaultField(); }, 0},
        {&Make<ShowSubframesDialog>, {kLeft}, 42, 0, [](Controller *c) { return c->Prefs()->ShowSubframes(); }, 0},
        {&Make<SoloZoomAudioDialog>, {kRight}, 57, 1, [](Controller *c) { return c->Prefs()->SoloZoomAudio(); }, 1},
        {&Make<ScrollProjectLedDialog>,
         {kRight},
         58,
         1,
         [](Controller *c) { return c->Prefs()->ScrollProjectLedFlag(); },
         1},
        {&Make<MuteIOOnStopDialog>, {kRight}, 59, 1, [](Controller *c) { return c->Prefs()->MuteIOOnStopFlag(); }, 1},
        {&Make<PeakHoldDialog>, {kUp}, 37, 2, [](Controller *c) { return c->Prefs()->PeakHoldTime(); }, 2},
        {&Make<ClipHoldDialog>, {kUp, kUp}, 38, 3, [](Controller *c) { return c->Prefs()->ClipHoldTime(); }, 3},
        {&Make<SaveStateDialog>, {kUp}, 40, 6, [](Controller *c) { return c->Prefs()->SaveStateDelay(); }, 6},
        // The saver off: -1, on the line's 32 bits.
        {&Make<ScreenSaverDialog>,
         {},
         46,
         0xFFFFFFFFLL,
         [](Controller *c) { return c->Prefs()->ScreenSaverDelay(); },
         -1},
    };
    const struct {
        const char *role;
        std::function<void()> set;
        bool sends;
    } roles[] = {
        {"broadcasting master", [&] { link->Master(true); }, true},
        {"soloing master", [&] { link->Master(false); }, false},
        {"slave", [&] { link->Slave(); }, false},
    };
    for (const auto &r : roles) {
        SCOPED_TRACE(r.role);
        r.set();
        (void)sent();
        for (const auto &p : pages) {
            SCOPED_TRACE(p.parameter);
            P()->DefaultField(1);
            P()->ShowSubframes(1);
            P()->SoloZoomAudio(0);
            P()->ScrollProjectLedFlag(0);
            P()->MuteIOOnStopFlag(0);
            P()->PeakHoldTime(1);
            P()->ClipHoldTime(1);
            P()->SaveStateDelay(5);
            P()->ScreenSaverDelay(-1);
            Open(p.make());
            for (unsigned key : p.keys)
                Tap(key);
            Tap(kEnter);
            EXPECT_EQ(manager->CurDialog(), root);
            const auto parameters = sent();
            if (r.sends)
                EXPECT_EQ(parameters, (std::vector<std::pair<int, long long>>{{p.parameter, p.value}}));
            else
                EXPECT_TRUE(parameters.empty());
            EXPECT_EQ(p.stored(controller.get()), p.storedValue) << "stored alike in every role";
        }
    }
    link->Standalone();
}

}  // namespace
}  // namespace dialogtest
