// Bringing the audio disks into use and out of use through the controller:
// the engine mounts once, a failed mount is taken down again, an unmount
// reaches the engine only while mounted, the link hears of each operation
// first, and the system reset, the preference save and the shut-down's
// save form follow in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/MountingFixture.h"
#include "model/Prefs.h"
#include "panel/LongOpBlock.h"
#include "rtx/ErrorCodes.h"
#include "support/LogCapture.h"

namespace {

class ControllerMountTest : public controltest::MountingTest {
protected:
    // Where in the call log a name is first, -1 when absent.
    int IndexOf(const std::string &name) const
    {
        auto names = CallNames();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return int(i);
        return -1;
    }
    int CountOf(const std::string &name) const
    {
        int n = 0;
        for (const auto &each : CallNames())
            n += each == name;
        return n;
    }
};

TEST_F(ControllerMountTest, MountMountsTheEngineOnce)
{
    EXPECT_EQ(controller->Mount(), err::NoError);
    EXPECT_EQ(disks->mounts, 1);
    EXPECT_EQ(disks->MountedFlag(), 1);
    EXPECT_TRUE(disks->unmounts.empty());
    // Mounted already: the engine is left alone, and that is success.
    EXPECT_EQ(controller->Mount(), err::NoError);
    EXPECT_EQ(disks->mounts, 1);
}

TEST_F(ControllerMountTest, AFailedMountIsTakenDownAgain)
{
    for (int code : {err::UnknownError, err::DiskInWrongIDSlot}) {
        SCOPED_TRACE(code);
        disks->mountResult = code;
        disks->unmounts.clear();
        EXPECT_EQ(controller->Mount(), code);
        EXPECT_EQ(disks->unmounts, std::vector<int>{0});
        EXPECT_EQ(disks->MountedFlag(), 0);
    }
}

TEST_F(ControllerMountTest, UnmountReachesTheEngineOnlyWhileMounted)
{
    EXPECT_EQ(controller->Unmount(1, 0), err::NoError);
    EXPECT_TRUE(disks->unmounts.empty());
    ASSERT_EQ(controller->Mount(), err::NoError);
    EXPECT_EQ(controller->Unmount(1, 0), err::NoError);
    EXPECT_EQ(disks->unmounts, std::vector<int>{1});
    EXPECT_EQ(disks->MountedFlag(), 0);
    EXPECT_EQ(controller->Mount(), err::NoError);
    EXPECT_EQ(disks->mounts, 2);
}

TEST_F(ControllerMountTest, MountTellsTheLinkSavesPrefsAndReloadsTheSystem)
{
    controller->Prefs()->BeOSDevice(3);
    controller->ClearCalls();
    ASSERT_EQ(controller->Mount(), err::NoError);
    EXPECT_EQ(link.MountCount(), 1);
    EXPECT_EQ(link.LastMount().kind, 0);
    EXPECT_EQ(controller->Prefs()->BeOSDevice(), -1);
    // Preferences saved in text form, then the system reloaded with its
    // settings recalled.
    int prefs = IndexOf("SavePrefs"), system = IndexOf("LoadSystem"), recall = IndexOf("RecallSystemSettings");
    ASSERT_GE(prefs, 0);
    EXPECT_EQ(controller->Calls()[size_t(prefs)].words, std::vector<uintptr_t>{1});
    EXPECT_LT(prefs, system);
    EXPECT_LT(system, recall);
    // Mounted already: no engine mount, but the same reload.
    controller->ClearCalls();
    ASSERT_EQ(controller->Mount(), err::NoError);
    EXPECT_EQ(disks->mounts, 1);
    EXPECT_EQ(CountOf("LoadSystem"), 1);
    EXPECT_EQ(link.MountCount(), 2);
}

TEST_F(ControllerMountTest, AFailedMountSavesPrefsButWritesNoNotes)
{
    disks->mountResult = err::DiskInWrongIDSlot;
    controller->Prefs()->BeOSDevice(2);
    controller->ClearCalls();
    EXPECT_EQ(controller->Mount(), err::DiskInWrongIDSlot);
    EXPECT_EQ(controller->Prefs()->BeOSDevice(), -1);
    EXPECT_EQ(CountOf("SavePrefs"), 1);
    EXPECT_EQ(CountOf("MakeDiskNotesDoc"), 0);
    EXPECT_EQ(disks->MountedFlag(), 0);
}

TEST_F(ControllerMountTest, UnmountWhenNothingIsMountedOnlyResets)
{
    ::Song *temp = controller->TempSong();
    controller->ClearCalls();
    EXPECT_EQ(controller->Unmount(0, 1), err::NoError);
    EXPECT_TRUE(disks->unmounts.empty());
    EXPECT_EQ(CountOf("LoadSystem"), 1);
    EXPECT_EQ(CountOf("MakeDiskNotesDoc"), 0);
    EXPECT_NE(controller->TempSong(), temp);
    EXPECT_EQ(controller->ProjectLoaded(), 0);
}

// The shut-down's flag word: bit 0x8000 mutes the monitors, the low bits
// are the save form; a save form of its own also writes every project's
// notes and makes the disk portable, before the unmount.
TEST_F(ControllerMountTest, ShutdownFollowsItsFlagWord)
{
    struct Case {
        const char *name;
        int flags;
        bool mutes;
        int saveForm;
        bool notesAndPortable;
    };
    const Case cases[] = {
        {"mute, save what is marked", 0x8000, true, 0, false},
        {"old text form of every project", 0x2001, false, 0x2001, true},
        {"plain text form with mute", 0x8001, true, 1, true},
        {"nothing asked", 0, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(controller->Mount(), err::NoError);
        disks->ClearOps();
        disks->unmounts.clear();
        controller->ClearCalls();
        controller->MarkDirty(2);  // a mark the save logs with its form
        morva::test::LogCapture log;
        LongOpBlock progress;
        EXPECT_EQ(controller->Shutdown(&progress, c.flags, 0, 1), err::NoError);
        EXPECT_EQ(link.LastMount().kind, 1);
        EXPECT_EQ(link.LastMount().flags, c.flags);
        auto ops = disks->Ops();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "MonitorMute 0"), c.mutes ? 1 : 0);
        const int save = IndexOf("SaveState");
        ASSERT_GE(save, 0);
        EXPECT_EQ(controller->Calls()[size_t(save)].words[0], uintptr_t(c.saveForm));
        int notes = IndexOf("MakeAllProjNotesDocs"), portable = IndexOf("MakePortable");
        EXPECT_EQ(notes >= 0, c.notesAndPortable);
        EXPECT_EQ(portable >= 0, c.notesAndPortable);
        if (c.notesAndPortable) {
            EXPECT_LT(notes, portable);
        }
        // The unmount comes last and the progress says so.
        EXPECT_EQ(disks->unmounts, std::vector<int>{0});
        EXPECT_EQ(progress.CurrentText(), "   UNMOUNTING   ");
        EXPECT_EQ(disks->MountedFlag(), 0);
    }
}

// A drive reports its vendor and serial; the notes file named after them
// stays one file inside its folder.
TEST(SafeFileNameTest, ADeviceNameBecomesOneFileName)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"SEAGATE_3HX0Z1", "SEAGATE_3HX0Z1"}, {"DEVICE_../x", "DEVICE____x"}, {"..", "__"}, {"A/B\\C:D", "A_B_C_D"},
        {"v1.2_SN.3", "v1.2_SN.3"},           {"tab\there\x7f", "tab_here_"}, {"", "_"},    {"...hidden", "___hidden"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Controller::SafeFileName(c.in), c.out) << c.in;
    EXPECT_EQ(Controller::SafeFileName(nullptr), "_");
}

}  // namespace
