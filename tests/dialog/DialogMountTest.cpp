// The front-panel mount on a running controller with an engine double whose
// mount answers what the test sets: the mirror questions, the refusals by
// status with their pages and pop counts per origin, and the unmount pages.
// Each sequence runs on a thread of its own as the dialog manager's task
// would; the test reads each page off the LCD and answers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/MountingFixture.h"
#include "dialog/ConfirmDialog.h"
#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/QuestionPages.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/System.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/ErrorCodes.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace {

using namespace panelkey;

using morva::test::Step;

class DialogMountTest : public controltest::MountingTest {
protected:
    void SetUp() override
    {
        controltest::MountingTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!theDisplay)
            display = std::make_unique<Display>(nullptr);
        manager = std::make_unique<DialogManager>();
        asker = new Dialog(2, 0, 0);
        manager->PushDialog(new Dialog(0, 0, 0));
        manager->PushDialog(asker);
    }
    void TearDown() override
    {
        (void)controller->Nothing();
        manager.reset();
        controltest::MountingTest::TearDown();
        display.reset();
        FileSystem::MirrorActive(0);
        MORVA_allowEditsFlag = 1;
    }
    int Run(const std::function<int()> &sequence, const std::vector<Step> &steps)
    {
        return morva::test::AnswerPages(*manager, sequence, steps);
    }
    // The page on top without questions (a message or a shell), as the
    // menu tests describe it.
    std::string Top() const { return DescribeDialog(manager->CurDialog()); }

    std::unique_ptr<Display> display;
    std::unique_ptr<DialogManager> manager;
    Dialog *asker = nullptr;
    morva::test::LogCapture log;
};

const Step kMirror{"MIRROR DISK?", "NO    YES", {}};
const Step kExact{"ARE DISKS EXACT", "COPIES?  NO YES", {}};
const Step kSure{"ARE YOU SURE?", "NO    YES", {}};

Step With(Step s, std::vector<unsigned> keys)
{
    s.line1 = "    " + s.line1;
    if (s.line0 == "ARE DISKS EXACT")
        s.line1 = "COPIES?  NO YES";
    s.keys = std::move(keys);
    return s;
}

TEST_F(DialogMountTest, TheMirrorQuestionsDecideWhetherAndHowTheDisksMount)
{
    const std::vector<unsigned> no{kEnter}, yes{kRight, kEnter};
    const struct {
        const char *what;
        std::vector<Step> steps;
        int result;
        int mounts;
        int mirrorID;
        int mirrorActive;
        int editsAllowed;
    } cases[] = {
        {"NO: the bit cleared, mounted without mirroring", {With(kMirror, no)}, 0, 1, 0x03, 0, 1},
        {"YES, YES: mirrored, edits barred",
         {With(kMirror, yes), With(kExact, yes), With(kSure, yes)},
         0,
         1,
         0x83,
         1,
         0},
        {"YES then NO: nothing mounted", {With(kMirror, yes), With(kExact, no)}, err::UserCancelled, 0, 0x83, 0, 1},
        {"YES, YES, NO: nothing mounted",
         {With(kMirror, yes), With(kExact, yes), With(kSure, no)},
         err::UserCancelled,
         0,
         0x83,
         0,
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        (void)controller->Unmount(0, 0);
        disks->mounts = 0;
        FileSystem::MirrorActive(0);
        MORVA_allowEditsFlag = 1;
        controller->Prefs()->DualDiskMirrorID(0x83);
        EXPECT_EQ(Run([&] { return asker->CommonMount(0); }, c.steps), c.result);
        EXPECT_EQ(disks->mounts, c.mounts);
        EXPECT_EQ(controller->Prefs()->DualDiskMirrorID(), c.mirrorID);
        EXPECT_EQ(FileSystem::MirrorActive(), c.mirrorActive);
        EXPECT_EQ(int(MORVA_allowEditsFlag), c.editsAllowed);
    }
    // The mirror confirmation itself (origin 1) asks nothing.
    (void)controller->Unmount(0, 0);
    disks->mounts = 0;
    EXPECT_EQ(Run([&] { return asker->CommonMount(1); }, {}), 0);
    EXPECT_EQ(disks->mounts, 1);
}

TEST_F(DialogMountTest, ARefusedMirrorMountClosesTheChainWithoutAMessageOrALoad)
{
    controller->ClearCalls();
    EXPECT_EQ(asker->CommonAfterMount(err::UserCancelled, 0, 0, 1), asker->Level() + 1);
    EXPECT_EQ(manager->CurDialog(), asker);
    EXPECT_EQ(asker->CommonAfterMount(err::UserCancelled, 2, 0, 1), 0);
    EXPECT_EQ(manager->CurDialog(), asker);
    EXPECT_EQ(log.Count("GotoProject"), 0);
}

// The failures of the mount: the page each shows (a message closing the
// caller's chain) and what each origin gives; the disk initialisation
// (origin 3) gets the status and no page but the no-memory message.
TEST_F(DialogMountTest, EachMountFailureShowsItsPageAndGivesItsResultPerOrigin)
{
    disks->WrongDisk(3);
    const struct {
        const char *what;
        int status;
        std::string page;
    } cases[] = {
        {"no memory", err::NoMemory, "MessageDialog(\"NO FREE RAM\", \"CAN'T MOUNT     \", 3)"},
        {"another generation", err::WrongOpSystem, "MessageDialog(\"WRONG OP SYS S/W\", \"PRESS ANY BUTTON\", 3)"},
        {"a disk in the wrong slot", err::DiskInWrongIDSlot,
         "MessageDialog(\"DISK 3 IN WRONG\", \"SLOT.PRESS A KEY\", 3)"},
    };
    // Under the asker (level 2) two more dialogs of its chain; the floor
    // below them stays.
    Dialog *floor = manager->CurDialog();
    auto chain = [&] {
        manager->PushDialog(new Dialog(0, 0, 0));
        manager->PushDialog(new Dialog(1, 0, 0));
        asker = new Dialog(2, 0, 0);
        manager->PushDialog(asker);
    };
    auto closeMessage = [&] {
        manager->HandleEvent(MorvaEvent(DialogManager::kPress, kCancel, 0, 0));
        manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kCancel, 0, 0));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        chain();
        disks->mountResult = c.status;
        const int result = asker->CommonMount(0);
        EXPECT_EQ(result, c.status);
        EXPECT_EQ(asker->CommonAfterMount(result, 0, 0, 1), 0);
        EXPECT_EQ(Top(), c.page);
        closeMessage();
        // The key that closed the message closed the caller's chain too.
        EXPECT_EQ(manager->CurDialog(), floor) << Top();
        chain();
        EXPECT_EQ(asker->CommonAfterMount(result, 3, 0, 1), c.status);
        if (c.status == err::NoMemory) {
            EXPECT_EQ(Top(), c.page);
            closeMessage();
        } else {
            EXPECT_EQ(manager->CurDialog(), asker);
            manager->PopDialogs(3);
        }
        EXPECT_EQ(manager->CurDialog(), floor) << Top();
    }
}

TEST_F(DialogMountTest, AnyOtherFailureAsksToReselectAndYesOpensTheMountPageAtTheChainLevel)
{
    disks->mountResult = err::UnknownError;
    const Step reselect{"CAN'T MOUNT DISK", "RESELECT? NO YES", {kEnter}};
    int result = Run([&] { return asker->CommonAfterMount(asker->CommonMount(0), 0, 0, 1); }, {reselect});
    EXPECT_EQ(result, 0);
    // The mount page finds no disk here (no file system runs): its message
    // stands over it and closes it with the chain.
    const auto mountPage = [&] {
        Dialog *top = manager->CurDialog();
        return DescribeDialog(top ? top->PrevDialog() : nullptr);
    };
    EXPECT_EQ(Top(), "MessageDialog(\" STORAGE DEVICE\", \"   NOT FOUND\", 4)");
    EXPECT_EQ(mountPage(), "MountDiskDialog(3)");
    // From the remote mount the page opens at level 0.
    manager->PopDialogs(2);
    ASSERT_EQ(manager->CurDialog(), asker);
    result = Run([&] { return asker->CommonAfterMount(err::UnknownError, 2, 0, 1); }, {reselect});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(mountPage(), "MountDiskDialog(0)");
    manager->PopDialogs(2);
    // NO closes the caller's chain (origin 0) and nothing for origin 2.
    Step no = reselect;
    no.keys = {kLeft, kEnter};
    EXPECT_EQ(Run([&] { return asker->CommonAfterMount(err::UnknownError, 0, 0, 1); }, {no}), asker->Level() + 1);
    EXPECT_EQ(Run([&] { return asker->CommonAfterMount(err::UnknownError, 2, 0, 1); }, {no}), 0);
    EXPECT_EQ(asker->CommonAfterMount(err::UnknownError, 3, 0, 1), err::UnknownError);
}

// After a good mount the project to load is the preference's, or once the
// start-up option's.
TEST_F(DialogMountTest, TheForcedStartupProjectLoadsOnceThenThePreferencesOne)
{
    controller->Prefs()->CurProject(2);
    MORVA_forceStartupProject = 5;
    EXPECT_EQ(asker->CommonAfterMount(0, 2, 0, 0), 0);
    EXPECT_EQ(log.Count("FORCE Project 5 to load after mount!"), 1) << log.Text();
    EXPECT_EQ(int(MORVA_forceStartupProject), 0);
    EXPECT_EQ(controller->Prefs()->CurProject(), 5);
    EXPECT_EQ(manager->CurDialog(), asker);
    controller->Prefs()->CurProject(2);
    EXPECT_EQ(asker->CommonAfterMount(0, 2, 0, 0), 0);
    EXPECT_EQ(log.Count("FORCE Project"), 1);
    EXPECT_EQ(controller->Prefs()->CurProject(), 2);
}

// Before an unmount: the portable question only when asked for, then with
// a version-3 program the warnings of tracks beyond the 24th and of
// projects above 99, in order; a cancel at any of them gives -1.
TEST_F(DialogMountTest, TheUnmountWarningsAskAndWarnInOrder)
{
    ASSERT_EQ(controller->Mount(), err::NoError);
    ProjectArray *projects = controller->System()->Projects();
    const uint32_t major = MORVA_majorVer;
    MORVA_majorVer = 3;
    const Step portable{"MAKE PORTABLE?", "    NO    YES", {}};
    const Step trk0{"TRK>24: USE ONLY", "IN 4.0 OR ABOVE", {}}, trk1{"WILL LOSE AUDIO", "IN 3.99 OR BELOW", {}};
    const Step proj0{"PROJ>99:USE ONLY", "IN 3.30 OR ABOVE", {}}, proj1{" MAY LOSE AUDIO", "IN 3.26 OR BELOW", {}};
    auto keys = [](Step s, std::vector<unsigned> k) {
        s.keys = std::move(k);
        return s;
    };
    const std::vector<unsigned> yes{kRight, kEnter}, enter{kEnter}, cancel{kCancel};
    const struct {
        const char *what;
        int convertOnUnmount, portableIn, lastTrack, lastProject;
        std::vector<Step> steps;
        int answer, portableOut;
    } cases[] = {
        {"not asked: convert off", 0, 0, 0, 1, {}, 0, 0},
        {"asked, NO", 1, 0, 30, 120, {keys(portable, enter)}, 0, 0},
        {"asked, cancelled", 1, 0, 30, 120, {keys(portable, cancel)}, -1, 0},
        {"YES, then both pairs of warnings",
         1,
         0,
         30,
         120,
         {keys(portable, yes), keys(trk0, enter), keys(trk1, enter), keys(proj0, enter), keys(proj1, enter)},
         1,
         1},
        {"portable already: warnings only, cancel at the second",
         1,
         1,
         30,
         1,
         {keys(trk0, enter), keys(trk1, cancel)},
         -1,
         1},
        {"track 24 is no track beyond the 24th", 1, 1, 23, 1, {}, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        controller->Prefs()->ConvertOnUnmount(c.convertOnUnmount);
        projects->GetProject(1)->LastAudioTrack(c.lastTrack);
        if (c.lastProject > 1)
            projects->GetProject(c.lastProject)->Time(1);
        int portableFlag = c.portableIn;
        int convert = -1;
        EXPECT_EQ(Run([&] { return asker->CommonUnmountWarnings(&portableFlag, &convert); }, c.steps), c.answer);
        EXPECT_EQ(portableFlag, c.portableOut);
        EXPECT_EQ(convert, 0);  // no native broadcast-wave save disk here
        if (c.lastProject > 1)
            projects->GetProject(c.lastProject)->Time(0);
    }
    MORVA_majorVer = major;
}

TEST_F(DialogMountTest, TheUnmountPagesSayWhetherItWorked)
{
    EXPECT_EQ(asker->CommonAfterUnmount(0, 0, 0), 0);
    EXPECT_EQ(Top(), "MessageDialog(\"DISKS UNMOUNTED\", \"PRESS ANY BUTTON\", 3)");
    manager->HandleEvent(MorvaEvent(DialogManager::kPress, kMenuPrev, 0, 0));
    EXPECT_EQ(manager->CurDialog(), nullptr);
    asker = new Dialog(2, 0, 0);
    manager->PushDialog(asker);
    EXPECT_EQ(asker->CommonAfterUnmount(err::UnknownError, 2, 0), 0);
    EXPECT_EQ(Top(), "MessageDialog(\"CAN'T UNMOUNT\", \"PRESS ANY BUTTON\", 0)");
}

TEST_F(DialogMountTest, TheQuickUnmountStopsAndUnmountsWithoutASave)
{
    ASSERT_EQ(controller->Mount(), err::NoError);
    controller->ClearCalls();
    EXPECT_EQ(asker->CommonUnmount(0, 0, 4), 0);
    EXPECT_EQ(disks->MountedFlag(), 0);
    std::vector<std::string> names = CallNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "SaveState"), 0);
    EXPECT_EQ(log.Count("Shutdown"), 0);
}

}  // namespace

namespace {

// The network remote's disk commands as the dialog manager's task runs them:
// each acts only when the disks are not already as asked, and the mount asks
// the mirror question at level 0.
TEST_F(DialogMountTest, TheNetworkRemotesDiskCommandsActOnlyWhenTheDisksAreNotAsAsked)
{
    auto remote = [this](unsigned command) {
        return [this, command] {
            manager->HandleEvent(MorvaEvent(DialogManager::kRemote, command, 0, 0));
            return 0;
        };
    };
    ASSERT_EQ(controller->Mount(), err::NoError);
    disks->mounts = 0;
    (void)Run(remote(DialogManager::kRemoteMountDisk), {});
    EXPECT_EQ(disks->mounts, 0);
    EXPECT_EQ(log.Count("Main disk already mounted"), 1);

    (void)Run(remote(DialogManager::kRemoteUnmountDisk), {});
    EXPECT_EQ(disks->MountedFlag(), 0);
    EXPECT_EQ(disks->unmounts.size(), 1u);
    (void)Run(remote(DialogManager::kRemoteUnmountDisk), {});
    EXPECT_EQ(disks->unmounts.size(), 1u);
    EXPECT_EQ(log.Count("Main disk already unmounted"), 1);

    controller->Prefs()->DualDiskMirrorID(0x83);
    (void)Run(remote(DialogManager::kRemoteMountDisk), {With(kMirror, {kEnter})});
    EXPECT_EQ(disks->mounts, 1);
    EXPECT_EQ(disks->MountedFlag(), 1);
    EXPECT_EQ(controller->Prefs()->DualDiskMirrorID(), 0x03);
    EXPECT_EQ(FileSystem::MirrorActive(), 0);
    EXPECT_EQ(log.Count("Received a MOUNT_DISK command"), 2);
    EXPECT_EQ(log.Count("Received an UNMOUNT_DISK command"), 2);
}

}  // namespace
