// The background task manager's burn jobs on a simulated unit with a DVD
// drive (bus 0, target 1): the argument lists every burner and image maker
// run gets, real and dummy, as the program runner receives them; the DVD
// speed map; the audio track list; and the burner's event chains through
// the real handlers (a data disc, an audio CD whose burner stops after two
// of three tracks, a burner that dies), judged by the bar's lines, the LCD
// messages, DVD_status and the drive's lock.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/DiscProgramLines.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "platform/Folders.h"
#include "rtx/RTXClock.h"
#include "settings/Options.h"
#include "support/BackgroundJobRig.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/RecordingRunner.h"
#include "support/RecordingUserInterface.h"
#include "support/SimUnitFileSystem.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"
#include "volume/CFileManagementData.h"

namespace {

using Args = std::vector<std::string>;

// Each test gets a fresh simulated unit, a manager from the rig, and a user interface that records
// messages. Tests call the manager's jobs or post its events by hand and then read the globals the
// handlers leave behind. Those globals outlive the fixture, so TearDown has to put them back.
class BurnJobs : public ::testing::Test, protected morva::test::BackgroundJobRig {
protected:
    void SetUp() override
    {
        // The configuration puts a disk at target 0 and the removable drive with 2048-byte sectors
        // at target 1. A fatal failure inside a helper only leaves that helper, so the wrapper is
        // what stops SetUp from going on with half a unit.
        ASSERT_NO_FATAL_FAILURE(
            unit.Up({"a.img", "dvd.img"},
                    "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 2\n"
                    "disk0_image = a.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 0\n"
                    "disk1_image = dvd.img\ndisk1_size_mb = 8\ndisk1_bus = 0\ndisk1_target = 1\ndisk1_type = 5\n"
                    "disk1_removable = 1\ndisk1_sector_size = 2048\n",
                    2));
        // This path is bus 0, target 1, unit 0, the same address the expected argument lists spell
        // as dev=0,1,0. Changing one means changing the other, and Drive() below looks the device
        // up by this path too.
        unit.Attach(FileSystem::kDVDID, "/dev/disk/scsi/0/1/0/raw");
        platform::MakeFolders(platform::MapPath("/boot/home/images"));
        image = platform::MapPath("/boot/home/images/SESSION.IMG");
        // The image is 8 sectors of 2048 bytes, 16384 in all. It has to exist on disk, because a
        // burn whose image is absent is refused before any program starts, as the last test
        // checks.
        morva::test::WriteFile(image, morva::test::SignalBytes(1, 2048 * 8));
        for (int i = 1; i <= 3; ++i)
            morva::test::WriteFile(platform::MapPath("/boot/home/images/t" + std::to_string(i) + ".wav"),
                                   morva::test::SignalBytes(i, 4096));
        controller = std::make_unique<Controller>(Controller::Bare{});
        ASSERT_NO_FATAL_FAILURE(JobsUp());
        theUserInterface = &ui;
        DVD_status = 0;
    }
    void TearDown() override
    {
        // The jobs go down first, while the interface, controller and unit they use still exist.
        // The global interface pointer refers to a member of this fixture, so it is cleared before
        // that member is destroyed.
        JobsDown();
        theUserInterface = nullptr;
        controller.reset();
        unit.Down();
        // A row of the argument test that stops early on a failed assertion can leave the flag at
        // 0, which would turn the next test's burns into dummy ones.
        MORVA_laserFlag = 1;
        DVD_status = 0;
    }
    // Empties the burn list and fills it with (path, number) entries.
    void BurnList(const std::vector<std::pair<std::string, int>> &entries)
    {
        morva::test::FillList(unit.fs->FileBurnList(), entries);
    }
    // The host path of a track, the form expected in the burner's arguments. RecorderTrack gives
    // the same file with the "C:/boot/home" prefix, the form that goes into the burn list. Mixing
    // them up makes the list comparisons fail although the file is the same.
    std::string Track(int i) const { return platform::MapPath("/boot/home/images/t" + std::to_string(i) + ".wav"); }
    static std::string RecorderTrack(int i) { return "C:/boot/home/images/t" + std::to_string(i) + ".wav"; }
    SDevice *Drive() const { return unit.fs->Device(unsigned(unit.DeviceID("/dev/disk/scsi/0/1/0/raw"))); }

    // Declared ahead of the unit, so it is constructed before it and destroyed after it; the
    // unit's images and folders live under this home.
    morva::test::ScopedUnitHome home;
    morva::test::SimUnitFileSystem unit;
    std::string image;
    std::unique_ptr<Controller> controller;
    morva::test::RecordingUserInterface ui;
};

TEST_F(BurnJobs, EveryRunGetsItsArgumentListRealAndDummy)
{
    const std::string dev = "dev=0,1,0";
    const std::string img = "C:/boot/home/images/SESSION.IMG";
    BurnList({{img, 0}});
    const std::string t1 = Track(1), t2 = Track(2);
    const std::string burner = BackgroundTaskManager::BurnerProgram();
    // Only the file name is compared, since the folder depends on where the program was built. The
    // full path is still checked, as the first argument of each burner row.
    EXPECT_EQ(std::filesystem::path(burner).filename(), "simburn") << "the default unit burns with the stand-in";
    // One job call and the complete argument list it must produce. A laser value of 0 is what
    // brings "-dummy" into the burner's list; the image maker's rows have no such option. The last
    // argument of Burn_CD_DA_Tracks selects "-eject" for 1 and "-nofix" for 0.
    struct Row {
        const char *what;
        int laser;
        std::function<void()> run;
        // Whole vectors are compared, program name included, so the order of options counts. For
        // instance the real data burn has the device right after "-v", while the dummy one has it
        // after the driver options and lacks "-dao".
        Args args;
    } rows[] = {
        {"data disc",
         1,
         [&] { manager->BurnISOImage(); },
         {burner, "-v", dev, "-eject", "-ignsize", "driveropts=burnproof", "speed=12", "-dao", "-data", image}},
        {"data disc, dummy",
         0,
         [&] { manager->BurnISOImage(); },
         {burner, "-v", "-dummy", "-eject", "-ignsize", "driveropts=burnproof", dev, "speed=12", "-data", image}},
        {"audio CD, finalized",
         1,
         [&] { manager->Burn_CD_DA_Tracks(2, 2, 1); },
         {burner, "-v", "-pad", "-eject", dev, "speed=12", "-audio", t1, t2}},
        {"audio CD, left open",
         1,
         [&] { manager->Burn_CD_DA_Tracks(2, 2, 0); },
         {burner, "-v", "-pad", "-nofix", dev, "speed=12", "-audio", t1, t2}},
        {"audio CD, dummy",
         0,
         [&] { manager->Burn_CD_DA_Tracks(2, 2, 1); },
         {burner, "-v", "-dummy", "-eject", "-pad", dev, "speed=12", "-audio", t1, t2}},
        {"audio CD, dummy, left open",
         0,
         [&] { manager->Burn_CD_DA_Tracks(2, 2, 0); },
         {burner, "-v", "-dummy", "-nofix", "-pad", dev, "speed=12", "-audio", t1, t2}},
        {"finalize", 1, [&] { manager->Finalize_CD_DA_Disk(); }, {burner, "-v", "-eject", "-fix", dev}},
        {"finalize, dummy",
         0,
         [&] { manager->Finalize_CD_DA_Disk(); },
         {burner, "-v", "-dummy", "-eject", "-fix", dev}},
        {"image size",
         1,
         [&] { manager->GetISOImageSize("C:/boot/home/images", "C:/boot/home", "SESSION"); },
         {"genisoimage", "-print-size", "-r", "-J", "-V", "SESSION", "-o", platform::MapPath("/boot/home/SESSION.IMG"),
          platform::MapPath("/boot/home/images")}},
        {"image",
         1,
         [&] { manager->MakeISOImage("C:/boot/home/images", "C:/boot/home", "SESSION"); },
         {"genisoimage", "-r", "-J", "-V", "SESSION", "-o", platform::MapPath("/boot/home/SESSION.IMG"),
          platform::MapPath("/boot/home/images")}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A new runner for each row starts with no calls, so call 0 below is this row's own. It is
        // never handed to the manager; its being alive is enough to receive the run.
        morva::test::RecordingRunner runner;
        MORVA_laserFlag = r.laser;
        BurnList({{RecorderTrack(1), 1}, {RecorderTrack(2), 2}});
        // A starts-with test on the row's name decides its setup: "data disc" and "data disc,
        // dummy" get one image, all other rows the two tracks. Renaming a row can therefore change
        // what it burns.
        if (std::string(r.what).rfind("data", 0) == 0) {
            BurnList({{img, 0}});
        } else {
            // The jobs are called directly here, without the event that would prepare them, so the
            // track list has to be built first. Its count of 2 is the number the audio rows pass
            // on.
            ASSERT_EQ(manager->Build_CD_DA_BurnList(unit.fs->FileBurnList()), 2);
        }
        morva::test::LogCapture log;
        r.run();
        ASSERT_EQ(runner.Calls().size(), 1u);
        EXPECT_EQ(runner.Calls()[0].argv, r.args);
        // The dummy data burn also leaves one log line with the device and the image's host path,
        // which is why img, the recorder's form, is not used here.
        if (std::string(r.what) == "data disc, dummy") {
            EXPECT_EQ(log.Count("fake burn ISO " + dev + " " + image), 1);
        }
    }
}

TEST_F(BurnJobs, TheSpeedPreferenceGivesTheBurnRate)
{
    // The rates are multiples of 1385: a preference of 4 gives 4 * 1385 = 5540 and 8 gives 11080.
    // The preference 3 is not multiplied to 4155 but gives 65535, logged as "Max".
    const struct {
        int preference;
        unsigned rate;
        const char *line;
    } rows[] = {{1, 1385, "DVD speed preference: 1x"},
                {2, 2770, "DVD speed preference: 2x"},
                {4, 5540, "DVD speed preference: 4x"},
                {8, 11080, "DVD speed preference: 8x"},
                {3, 65535, "DVD speed preference: Max"}};
    for (const auto &r : rows) {
        // The capture is made anew for each row, so a count of 1 means that this one call logged
        // the line once.
        morva::test::LogCapture log;
        EXPECT_EQ(BackgroundTaskManager::DVDBurnRate(r.preference), r.rate) << r.preference;
        EXPECT_EQ(log.Count(r.line), 1) << r.preference;
    }
}

TEST_F(BurnJobs, TracksAreTakenInNumberOrderWithoutGaps)
{
    // The first row lists four entries but burns three, because number 100 is left out. In the
    // last row files 2 and 1 both carry number 1 and stay in list order ahead of file 3, giving 2,
    // 1, 3; an unstable sort could swap the first two.
    const struct {
        const char *what;
        std::vector<std::pair<int, int>> listed;  // track file, number
        std::vector<int> burned;                  // track files in burn order
    } rows[] = {
        {"numbers 3, 1, 2 and one of 100", {{3, 3}, {1, 1}, {2, 2}, {2, 100}}, {1, 2, 3}},
        {"a gap: 1 and 3", {{1, 1}, {3, 3}}, {1, 3}},
        {"one number twice keeps both, in list order", {{2, 1}, {1, 1}, {3, 2}}, {2, 1, 3}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::pair<std::string, int>> entries;
        for (auto [file, number] : r.listed)
            entries.emplace_back(RecorderTrack(file), number);
        BurnList(entries);
        // The return value counts the tracks taken, not the highest number: for 1 and 3 it is 2.
        ASSERT_EQ(manager->Build_CD_DA_BurnList(unit.fs->FileBurnList()), int(r.burned.size()));
        std::vector<std::string> want;
        for (int file : r.burned)
            want.push_back(RecorderTrack(file));
        // The manager's list keeps the recorder's path form. The change to host paths shows up
        // only in the burner's arguments, as in the first test.
        EXPECT_EQ(manager->AudioTracks(), want);
    }
}

TEST_F(BurnJobs, ADataDiscBurnsThroughItsEventsToBurnComplete)
{
    morva::test::RecordingRunner runner;  // the events below stand for the burner's run
    BurnList({{"C:/boot/home/images/SESSION.IMG", 0}});
    // This one event locks the drive, puts up the message and starts the burner. The burner's own
    // events are then fed in the order a real run would bring them, since each handler builds on
    // what the earlier ones set.
    manager->HandleEvent(BackgroundTaskManager::kBurnImage, 0);
    ASSERT_EQ(runner.Calls().size(), 1u);
    EXPECT_EQ(Drive()->LockedFlag(), 1) << "the drive is locked for the burn";
    // The messages fill 16 characters with the text centred, so the blanks at both ends are part
    // of what is compared.
    EXPECT_EQ(ui.Messages().back().first, " BURNING CD/DVD ");
    manager->HandleEvent(BackgroundTaskManager::kBurnerStarted, 0);
    EXPECT_EQ(DVD_status, BackgroundTaskManager::kDriveBusy);
    EXPECT_EQ(grafix::BackgroundTaskLine(0), "Burning SESSION.IMG disc");
    EXPECT_EQ(grafix::BackgroundTaskLine(1), "Compiling List...");
    // The track event carries the size in MB and must come before any progress, which is measured
    // against it: 10 written of 40 gives 10 * 100 / 40 = 25 percent.
    manager->HandleEvent(BackgroundTaskManager::kBurnerTrack, 40);
    manager->HandleEvent(BackgroundTaskManager::kBurnerProgress, 10);
    EXPECT_EQ(grafix::BackgroundTaskLine(1), "  10 of 40 MB's written.");
    EXPECT_EQ(theGrafix->BackgroundTaskPercent(), 25);
    manager->HandleEvent(BackgroundTaskManager::kBurnerFixating, 0);
    EXPECT_EQ(grafix::BackgroundTaskLine(1), "Finalizing...");
    // Writing is over at this point but the disc is still being closed, so the drive has to stay
    // busy until the burner ends.
    EXPECT_EQ(DVD_status, BackgroundTaskManager::kDriveBusy);
    manager->HandleEvent(BackgroundTaskManager::kBurnerCompleted, 0);
    // The outcome is checked only after both events. Completion alone does not make a burn good,
    // as the next test shows with a track lacking.
    manager->HandleEvent(BackgroundTaskManager::kBurnerEnded, 0);
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_EQ(ui.Messages().back().first, " BURN COMPLETE  ");
    EXPECT_EQ(ui.FlagChanges(), (std::vector<int>{1, 0})) << "the open page closed, the flag lowered again";
    EXPECT_EQ(DVD_status, 0);
    EXPECT_EQ(Drive()->LockedFlag(), 0);
    EXPECT_FALSE(theGrafix->BackgroundTaskLCDOnFlag());
}

TEST_F(BurnJobs, AnAudioCdStoppedAfterTwoOfThreeTracksIsIncomplete)
{
    morva::test::RecordingRunner runner;
    BurnList({{RecorderTrack(1), 1}, {RecorderTrack(2), 2}, {RecorderTrack(3), 3}});
    morva::test::LogCapture log;
    manager->HandleEvent(BackgroundTaskManager::kBurnAudio, 0);
    ASSERT_EQ(runner.Calls().size(), 1u);
    EXPECT_EQ(runner.Calls()[0].argv.size(), 7u + 3u) << "the program, six arguments and three tracks";
    manager->HandleEvent(BackgroundTaskManager::kBurnerStarted, 0);
    for (int track = 1; track <= 2; ++track) {
        // Each track event moves the bar to the next track number, and the 10 MB of progress that
        // follows equals the announced size, so both tracks count as whole. The third track is
        // never announced.
        manager->HandleEvent(BackgroundTaskManager::kBurnerTrack, 10);
        EXPECT_EQ(grafix::BackgroundTaskLine(0), "Burning Audio CD Track " + std::to_string(track) + " of 3");
        manager->HandleEvent(BackgroundTaskManager::kBurnerProgress, 10);
    }
    manager->HandleEvent(BackgroundTaskManager::kBurnerFixating, 0);
    // The burner reports completion even though it stopped early. The job compares the finished
    // tracks with the listed ones, 2 against 3, and ends with an error in spite of this event.
    manager->HandleEvent(BackgroundTaskManager::kBurnerCompleted, 0);
    manager->HandleEvent(BackgroundTaskManager::kBurnerEnded, 0);
    EXPECT_EQ(log.Count("cdrecord 2 of 3 tracks complete"), 1);
    EXPECT_EQ(manager->Error(), disclines::kTaskIncomplete);
    // The second line is the error's text in capitals. Unlike the first line it is not padded to
    // 16 characters.
    EXPECT_EQ(ui.Messages().back(), std::make_pair(std::string("  BURN FAILED   "), std::string("TASK INCOMPLETE")));
    EXPECT_EQ(DVD_status, 0);
}

TEST_F(BurnJobs, ABurnerThatDiesLeavesTheDriveFreeAndTheJobFailed)
{
    morva::test::RecordingRunner runner;
    BurnList({{"C:/boot/home/images/SESSION.IMG", 0}});
    // A value set before the job starts, so the kFailed read later can only have been written by
    // this job.
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kBurnImage, 0);
    manager->HandleEvent(BackgroundTaskManager::kBurnerStarted, 0);
    manager->HandleEvent(BackgroundTaskManager::kBurnerTrack, 40);
    // What the reader posts for a burner killed mid-burn: no index, then the end.
    manager->HandleEvent(BackgroundTaskManager::kBurnerError, 0);
    manager->HandleEvent(BackgroundTaskManager::kBurnerEnded, 0);
    EXPECT_EQ(manager->Error(), disclines::kUnspecified);
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFailed) << "the watcher learns it failed";
    EXPECT_EQ(DVD_status, 0);
    EXPECT_EQ(Drive()->LockedFlag(), 0);

    // An index outside the table reads as unspecified; an image that is
    // not there is never handed to the burner.
    manager->HandleEvent(BackgroundTaskManager::kBurnerError, 99);
    EXPECT_EQ(manager->Error(), disclines::kUnspecified);
    BurnList({{"C:/boot/home/images/GONE.IMG", 0}});
    manager->Status(1);
    // The runner already holds the call of the burn above, so the check is that the count does not
    // grow, not that it is zero.
    const size_t before = runner.Calls().size();
    manager->HandleEvent(BackgroundTaskManager::kBurnImage, 0);
    EXPECT_EQ(runner.Calls().size(), before);
    EXPECT_EQ(manager->Error(), disclines::kBurnerFileReadError);
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFailed);
    // The refused burn must not leave the drive locked, or the user could not take the disc out
    // although nothing is being written.
    EXPECT_EQ(Drive()->LockedFlag(), 0);
}

}  // namespace
