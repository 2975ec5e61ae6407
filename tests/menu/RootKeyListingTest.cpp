// Every key code of the panel, pressed and released alone on the root page
// of a started controller: the controller commands it sends (the command
// trace) and the page it opens with its arguments, against a listing
// written from what each key of the idle state must do. Further rows hold
// a key with the modifiers and settings that change what it does.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "audio/Olfin.h"
#include "dialog/DialogShells.h"
#include "menu/MenuDialog.h"
#include "menu/MenuList.h"
#include "menu/NoHelpDialog.h"
#include "menu/OptionDialog.h"
#include "menu/RootKeys.h"
#include "menu/RootPageFixture.h"
#include "model/LocatePoint.h"
#include "panel/ShellHooks.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"
#include "sync/Synchronize.h"

using namespace panelkey;

namespace dialogtest {
namespace {

using controltest::kRate;
using controltest::kZero;

// A page as the listing names it.
std::string Describe(Dialog *page)
{
    if (auto *menu = dynamic_cast<MenuDialog *>(page))
        return std::string("MenuDialog(") + (menu->List() ? menu->List()->Name() : "null") + ")";
    if (dynamic_cast<OptionDialog *>(page))
        return "OptionDialog(" + std::to_string(page->Level()) + ")";
    if (dynamic_cast<NoHelpDialog *>(page))
        return "NoHelpDialog(" + std::to_string(page->Level()) + ")";
    return DescribeDialog(page);
}

class RootKeyListing : public RootPageTest {
protected:
    void SetUp() override
    {
        RootPageTest::SetUp();
        // A unit with a sync processor, so that chase switches rather than
        // answering "SYNC PROCESSOR" / "NOT INSTALLED".
        if (!theSynchronizer) {
            Synchronize::Create(0);
            ownSynchronizer = true;
        }
        if (theOlfin)
            theOlfin->syncProcessorKind = 1;
        P()->ArrowKeyLocateFlag(0);
        P()->RechaseFlag(2);  // chase switches without the internal-sync question
    }
    void TearDown() override
    {
        PanelInstallShellHooks(ShellHooks{});
        MORVA_allowEditsFlag = 1;
        MORVA_slipFlag = 0;
        MORVA_soundMasterFlag = 0;
        MORVA_clapperFlag = 0;
        // Before the runtime's timers go: the timecode reader owns one.
        if (ownSynchronizer)
            Synchronize::Destroy();
        RootPageTest::TearDown();
    }
    bool ownSynchronizer = false;

    // The controller commands sent since `from` in the log, by name.
    std::vector<std::string> CommandsSince(size_t from) const
    {
        static const std::regex trace(R"(^(?:[A-Z]+\[[^\]]*\]: )?([A-Za-z0-9_]+):( [0-9a-f]+)*$)");
        std::vector<std::string> names;
        std::istringstream lines(log.Text().substr(from));
        std::string line;
        std::smatch m;
        while (std::getline(lines, line))
            if (std::regex_match(line, m, trace))
                names.push_back(m[1]);
        return names;
    }

    // What one key does: its commands, then the pages it left open (top
    // last); the page stack goes back to the root page and the unit back
    // to rest afterwards.
    std::string Row(unsigned key, const std::vector<unsigned> &held = {})
    {
        for (unsigned h : held)
            Press(h);
        const size_t from = log.Text().size();
        const int autoPlay = P()->AutoPlayFlag(), autoPunch = P()->AutoPunchFlag(), snap = P()->SnapMode();
        controller->TraceFlag(1);
        Tap(key);
        Tick(3);  // the arrow keys act on the second tick, the mark keys on the third
        controller->TraceFlag(0);
        for (unsigned h : held)
            Release(h);
        // The auto-play, auto-punch and snap switches are direct calls on
        // the controller, not queued commands: the changed preference
        // names the switch.
        std::string row;
        for (auto [name, before, after] : {std::tuple{"AutoPlayFlag", autoPlay, P()->AutoPlayFlag()},
                                           std::tuple{"AutoPunchFlag", autoPunch, P()->AutoPunchFlag()},
                                           std::tuple{"SnapMode", snap, P()->SnapMode()}})
            if (before != after)
                row += (row.empty() ? "" : " ") + std::string(name);
        for (const std::string &name : CommandsSince(from))
            row += (row.empty() ? "" : " ") + name;
        std::vector<std::string> pages;
        while (manager->CurDialog() && manager->CurDialog() != root) {
            pages.insert(pages.begin(), Describe(manager->CurDialog()));
            manager->PopDialogs(1);
        }
        for (const std::string &page : pages)
            row += (row.empty() ? "" : " ") + page;
        Rest();
        return row;
    }
    // Back to rest: stopped, nothing armed, soloed or marked, record safe off.
    void Rest()
    {
        (void)controller->Stop(0);  // a rest state the next row starts from
        (void)controller->RecSafeFlag(0);
        (void)controller->RecClear();
        if (controller->ZoomTrackSoloFlag())
            (void)controller->ZoomTrackSolo(0, -1);
        if (controller->TrackSoloFlag())
            (void)controller->TrackSolo(0, -1);
        controller->MarkIn(SampleNumber::Invalid());
        controller->MarkOut(SampleNumber::Invalid());
        controller->MarkRef(SampleNumber::Invalid());
        // The user and multi-mark points a mark key made.
        for (int i = S()->NumPoints() - 1; i >= 0; --i)
            if (const LocatePoint *p = S()->Index2Point(i); p && p->ID() > 0)
                S()->RemovePoint(p->ID(), p->Type());
        controller->DisplayTimeRemaining(0);
    }
};

// The transport keys, the foot switches and "CYCLE" go to the common
// transport handling, which its own tests judge.
bool IsTransport(unsigned key)
{
    return (key >= kPlay && key <= kFastFwdFP) || (key >= kFoot1 && key <= kFoot3) || key == kCycle;
}

// UNDO on a project with no edit yet.
const char *const kNothingToUndo = "UndoDialog(0) MessageDialog(\"NOTHING TO UNDO\", \"PRESS ANY BUTTON\", 1)";

// What every key does alone, stopped, with nothing armed, marked or
// soloed, not chasing, edits allowed, no link and no help viewer. Codes
// not listed do nothing.
std::map<unsigned, std::string> Expected()
{
    std::map<unsigned, std::string> rows;
    for (unsigned t = kTrack1; t <= kTrack48; ++t)
        rows[t] = "TrackArm";
    const std::string prefs = " DirtyState";
    rows[kMenuEscFP] = "MenuDialog(MAIN MENU:)";
    rows[kDown] = "PlaySnippet";
    // The mark keys open the mark page on the press; the release marks.
    rows[rootkey::kMarkLoc] = "DirtyState";
    rows[rootkey::kAutoInput] = "AutoInputFlag" + prefs;
    rows[rootkey::kRecallLoc] = "RecallLocDialog(1, null, 0)";
    rows[rootkey::kExtSyncFP] = "SyncSourceDialog(0, 0)";
    rows[rootkey::kVarispeed] = "VariSpeedDialog(0)";
    rows[kAutoPunch] = "AutoPunchFlag" + prefs;
    rows[rootkey::kEditLoc] = "ChangeLocDialog(0)";
    rows[rootkey::kAutoPlay] = "AutoPlayFlag" + prefs;
    rows[kUndo] = kNothingToUndo;
    rows[rootkey::kModifyEdit] = "MessageDialog(\"NO ACTIVE EDIT\", \"PRESS ANY BUTTON\", 0)";
    // The edit chains' track page: edit-selection mode on ALL, where it
    // stays with no last chain's tracks to bring back; without marks it
    // refuses.
    const std::string trackPage = "SetEditMask SetEditFlag ";
    const std::string noIn = " MessageDialog(\"IN NOT DEFINED\", \"PRESS ANY BUTTON\", 1)";
    rows[rootkey::kErase] = trackPage + "EraseFromTracksDialog(1, 0)" + noIn;
    rows[rootkey::kSlide] = trackPage + "SlideFromTracksDialog(1, 0)" + noIn;
    rows[rootkey::kLoop] = trackPage + "LoopFromTracksDialog(1, 0)" + noIn;
    rows[rootkey::kCut] = trackPage + "CutFromTracksDialog(1, 0)" + noIn;
    rows[rootkey::kCopy] = trackPage + "CopyFromTracksDialog(1, 0)" + noIn;
    // Paste refuses the empty clipboard, move the missing marks.
    rows[rootkey::kPaste] = "SetEditMask SetEditFlag PasteToTracksDialog(1, 0) MessageDialog(\"NOTHING TO PASTE\", "
                            "\"PRESS ANY BUTTON\", 1)";
    rows[rootkey::kMove] = trackPage + "MoveFromTracksDialog(1, 0)" + noIn;
    rows[kSafe] = "RecSafeFlag";
    rows[kRecClear] = "RecClear";
    rows[rootkey::kTrackSolo] = "TrackSolo TrackSoloDialog(0)";
    rows[rootkey::kPreroll] = "PrePostDialog(0)";
    rows[rootkey::kMarkIn] = "DirtyState";
    rows[rootkey::kMarkOut] = "DirtyState";
    rows[rootkey::kMarkSync] = "DirtyState";
    rows[rootkey::kEnterTime] = "EnterTimeDialog(1, 0)";
    rows[rootkey::kGotoProj] = "GotoProjectDialog(1, 0)";
    rows[rootkey::kDigIn] = "DigitalInputDialog(0)";
    rows[rootkey::kBackup] =
        "DirtyState Stop BackupToDialog(0) MessageDialog(\" STORAGE DEVICE\", \"   NOT FOUND\", 1)";
    rows[rootkey::kChase] = "SlaveChaseFlag Chase";
    rows[rootkey::kListen] = "ListenDialog(0) MessageDialog(\"NOTHING IN CLIP\", \"PRESS ANY BUTTON\", 1)";
    rows[rootkey::kOffset] = "SyncOffsetDialog(0)";
    rows[kMenuPrev] = "MenuDialog(MAIN MENU:)";
    rows[rootkey::kSync] = "SyncSourceDialog(0, 0)";
    rows[kDigit0] = "GotoSample";  // the project's start
    rows[rootkey::kH] = "NoHelpDialog(0)";
    rows[rootkey::kL] = "RovazUrizMasterDialog(0)";
    rows[rootkey::kM] = "MuteTracksDialog(0)";
    rows[rootkey::kN] = "TrackNameDialog(0)";
    // An unlinked unit has no unit to solo: the page says so and closes.
    const std::string unlinkedSolo =
        "RovazUrizSoloDialog(0) MessageDialog(\"NOT ROVAZURIZ-ED\", \"CAN'T SOLO UNIT\", 1)";
    rows[rootkey::kS] = unlinkedSolo;
    rows[kMinus] = "SubtractTimeDialog(" + std::to_string(kZero + kRate) + ", 1, 0)";
    rows[kPlus] = "AddTimeDialog(" + std::to_string(kZero + kRate) + ", 1, 0)";
    rows[kShuttle] = "Scrub";
    rows[kJog] = "Scrub";
    rows[kArmAll] = "ArmAll";
    rows[rootkey::kLinkCancel] = "RovazUrizCancelDialog(0)";
    rows[rootkey::kSnap] = "SnapMode" + prefs;
    rows[rootkey::kSlip] = "SlipDialog(0)";
    rows[rootkey::kEject] = "EjectOpticalDiskDialog(0)";
    rows[rootkey::kInsertSpace] = trackPage + "InsertFromTracksDialog(1, 0)" + noIn;
    // The disk choosers scan first (the transport stopped); no disk is
    // found here, so each one's message stands over it.
    rows[rootkey::kMount] = "Stop MountDiskDialog(0) MessageDialog(\" STORAGE DEVICE\", \"   NOT FOUND\", 1)";
    rows[rootkey::kRestore] = "Stop RestoreFromDialog(0) MessageDialog(\" STORAGE DEVICE\", \"   NOT FOUND\", 1)";
    rows[rootkey::kNewProj] = "CreateProjectDialog(1, 0)";
    rows[rootkey::kCopyProj] = "CopyLocalProjectDialog(0)";
    rows[rootkey::kDelProj] = "DeleteProjectDialog(0)";
    rows[rootkey::kNameTrack] = "TrackNameDialog(0)";
    rows[rootkey::kNameProj] = "NameProjectDialog(0)";
    rows[rootkey::kProjNotes] = "ProjNotesMenuDialog(0)";
    rows[rootkey::kDisplay] = "DisplayModeDialog(0)";
    rows[rootkey::kZoomSolo] = "ZoomTrackSolo TrackSoloDialog(0)";
    rows[rootkey::kRedo] = "MessageDialog(\"NOTHING TO REDO\", \"PRESS ANY BUTTON\", 0)";
    rows[rootkey::kTcCap] = "SyncOffset DirtyState";
    rows[rootkey::kCalc] = "TimeCalcDialog(0)";
    rows[rootkey::kMvLink] = "RovazUrizMasterDialog(0)";
    rows[rootkey::kMvLinkSolo] = unlinkedSolo;
    rows[rootkey::kUnmount] = "Stop UnmountDiskDialog(0) MessageDialog(\"NO DISKS FOUND\", \"   TO UNMOUNT   \", 1)";
    rows[rootkey::kReverse] = "ReverseClipboardDialog(0) MessageDialog(\"NOTHING TO RVRS\", \"PRESS ANY BUTTON\", 1)";
    rows[rootkey::kFileExport] = "DirtyState ExportMenuDialog(0)";
    rows[rootkey::kClipExport] = "MessageDialog(\"IN NOT DEFINED\", \"EXPORT CANCELLED\", 0)";
    rows[rootkey::kFileImport] =
        "DirtyState Stop ImportFromDialog(0) MessageDialog(\" STORAGE DEVICE\", \"   NOT FOUND\", 1)";
    rows[rootkey::kClipImport] =
        "DirtyState Stop ImportFromDialog(0) MessageDialog(\" STORAGE DEVICE\", \"   NOT FOUND\", 1)";
    // PITCH opens the gain chain too.
    rows[rootkey::kGainFade] = trackPage + "GainFromTracksDialog(1, 0)" + noIn;
    rows[rootkey::kPitch] = trackPage + "GainFromTracksDialog(1, 0)" + noIn;
    rows[rootkey::kRoute] = "MenuDialog(I/O ROUTING:)";
    rows[rootkey::kTcPref] = "TimecodeFormatDialog(0)";
    rows[rootkey::kMchCtl] = "MachineControlDialog(0)";
    rows[rootkey::kHelp] = "NoHelpDialog(0)";
    rows[kFind] = "NoHelpDialog(0)";
    return rows;
}

TEST_F(RootKeyListing, EveryKeyCodeAlone)
{
    ASSERT_GT((long long)S()->StartTime(), 0) << "digit 0 needs a start to locate to";
    const auto expected = Expected();
    std::string differences;
    for (unsigned key = 0; key < kCodes; ++key) {
        const std::string row = Row(key);
        if (IsTransport(key))
            continue;
        auto it = expected.find(key);
        const std::string want = it == expected.end() ? "" : it->second;
        if (row != want)
            differences += std::to_string(key) + ": got \"" + row + "\", want \"" + want + "\"\n";
    }
    EXPECT_EQ(differences, "");
}

// The modifiers and settings the key tables name.
TEST_F(RootKeyListing, KeysWithModifiersAndSettings)
{
    struct Case {
        const char *what;
        std::function<void()> before;
        unsigned key;
        std::vector<unsigned> held;
        std::string want;
    };
    const std::string cur = std::to_string(kZero + kRate);
    auto helpInstalled = [] {
        ShellHooks hooks;
        hooks.helpInstalled = [] { return true; };
        PanelInstallShellHooks(hooks);
    };
    const std::vector<Case> cases = {
        {"SHIFT held: # opens the options", nullptr, rootkey::kHash, {kShift}, "OptionDialog(0)"},
        {"SHIFT held: multi-mark in", nullptr, rootkey::kMarkIn, {kShift}, "DirtyState"},
        {"SHIFT held: multi-mark out", nullptr, rootkey::kMarkOut, {kShift}, "DirtyState"},
        {"PULLUP held: LFOA marker", nullptr, rootkey::kMarkOut, {rootkey::kPullup}, "LFOAMarkerDialog(0)"},
        {"SHIFT held: track key monitors", nullptr, kTrack1, {kShift}, "TrackInput"},
        {"Z held: + zooms (no screen here)", nullptr, kPlus, {rootkey::kZ}, ""},
        {"V held: - zooms (no screen here)", nullptr, kMinus, {rootkey::kV}, ""},
        {"W held: digit 3 does nothing", nullptr, kDigit0 + 3, {rootkey::kW}, ""},
        {"SHIFT held: S locks the screen saver", nullptr, rootkey::kS, {kShift}, ""},
        {"SHIFT held: D reports", nullptr, rootkey::kD, {kShift}, ""},
        {"edits barred: COPY",
         [] { MORVA_allowEditsFlag = 0; },
         rootkey::kCopy,
         {},
         "MessageDialog(\"   CAN'T EDIT   \", \" IN DISK MIRROR \", 0)"},
        {"edits barred: UNDO still opens", [] { MORVA_allowEditsFlag = 0; }, kUndo, {}, kNothingToUndo},
        {"edits barred: SLIDE without slips",
         [] { MORVA_allowEditsFlag = 0; },
         rootkey::kSlide,
         {},
         "MessageDialog(\"   CAN'T EDIT   \", \" IN DISK MIRROR \", 0)"},
        {"edits barred: SLIDE with slips",
         [] { MORVA_allowEditsFlag = 0, MORVA_slipFlag = 1; },
         rootkey::kSlide,
         {},
         "SlideDialog(1, 0)"},
        {"sound master varispeed",
         [] { MORVA_soundMasterFlag = 1; },
         rootkey::kVarispeed,
         {},
         "SoundMasterVariSpeedDialog(0)"},
        {"slate: sync mark trigger armed (no command)",
         [] { MORVA_clapperFlag = 1; },
         rootkey::kMarkSyncTrigger,
         {},
         ""},
        {"help installed: H", helpInstalled, rootkey::kH, {}, "HelpDialog(0, 0)"},
        {"help installed: HELP", helpInstalled, rootkey::kHelp, {}, "HelpDialog(0, 0)"},
        {"help installed: FIND", helpInstalled, kFind, {}, "HelpDialog(1, 0)"},
        {"link slave: CANCEL", [this] { link->Slave(); }, kCancel, {}, "RovazUrizCancelDialog(0)"},
        {"link master, no slave: TK ARM 49-96", [this] { link->Master(true); }, rootkey::kTkArm49_96, {}, ""},
        {"chasing: RECALL LOC", [this] { controller->SlaveChaseFlagValue(1); }, rootkey::kRecallLoc, {}, ""},
        {"chasing: ENTER TIME", [this] { controller->SlaveChaseFlagValue(1); }, rootkey::kEnterTime, {}, ""},
        {"chasing: digit 0", [this] { controller->SlaveChaseFlagValue(1); }, kDigit0, {}, ""},
        {"chasing: +", [this] { controller->SlaveChaseFlagValue(1); }, kPlus, {}, ""},
        {"chasing: DOWN", [this] { controller->SlaveChaseFlagValue(1); }, kDown, {}, ""},
        {"chasing: CHASE goes off",
         [this] { controller->SlaveChaseFlagValue(1); },
         rootkey::kChase,
         {},
         "SlaveChaseFlag Chase"},
    };
    for (const Case &c : cases) {
        if (c.before)
            c.before();
        EXPECT_EQ(Row(c.key, c.held), c.want) << c.what;
        PanelInstallShellHooks(ShellHooks{});
        MORVA_allowEditsFlag = 1;
        MORVA_slipFlag = 0;
        MORVA_soundMasterFlag = 0;
        MORVA_clapperFlag = 0;
        link->Standalone();
        controller->SlaveChaseFlagValue(0);
    }
}

// The latched shift, from the panel's own shift filter.
TEST_F(RootKeyListing, LatchedShift)
{
    Tap(kShift);
    ASSERT_TRUE(manager->IsShifted());
    // "BROWSE:" stops the transport while it scans; this unit has no
    // volume to list.
    EXPECT_EQ(Row(rootkey::kB), "Stop BrowserDialog(0) MessageDialog(\" STORAGE DEVICE\", \"   NOT FOUND\", 1)");
    EXPECT_FALSE(manager->IsShifted()) << "the latch lasts one key";
    Tap(kShift);
    EXPECT_EQ(Row(rootkey::kTrackSolo), "TrackSolo TrackSoloDialog(0)") << "in solo mode the shift does not zoom";
    MORVA_veroZadirFlag = 0;
    Tap(kShift);
    ASSERT_TRUE(manager->IsShifted());
    EXPECT_EQ(Row(rootkey::kTrackSolo), "ZoomTrackSolo TrackSoloDialog(0)") << "solo mode off: the shift zooms";
    MORVA_veroZadirFlag = 1;
}

}  // namespace
}  // namespace dialogtest
