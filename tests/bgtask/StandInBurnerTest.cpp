// The burn jobs on the simulated optical drive through the stand-in burner
// (tools/simburn), started by the real program runner, its messages turned
// into the background task's events and handled by the real handlers: a
// data disc made by genisoimage lands on the drive's image (cmp, isoinfo)
// and the drive then reports a written disc; a dummy run leaves the image
// as it was; an audio CD's tracks come back out of the stand-in's BIN/CUE
// pair through bchunk equal to their sources (libsndfile); an open CD is
// finalized; the burner's refusals and a kill mid-burn end the job failed
// with the drive free.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/DiscProgram.h"
#include "bgtask/DiscProgramLines.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "platform/Folders.h"
#include "platform/Message.h"
#include "rtx/RTXClock.h"
#include "settings/Options.h"
#include "sim/OpticalDiscState.h"
#include "support/BackgroundJobRig.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/RecordingUserInterface.h"
#include "support/SimUnitFileSystem.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"
#include "volume/CFileManagementData.h"

namespace {

// Collects only what the command writes to its standard output. The exit status is dropped and a
// command that can't be started gives an empty string, so callers must search the text for what
// they expect and not take a returned string as success.
std::string Output(const std::string &command)
{
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        // Appends by the count read, so a short last block and zero bytes in the output are kept
        // as they came.
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Reads a whole sound file as interleaved 16-bit samples, left and right in turn for stereo. It
// returns a value, where gtest's ASSERT macros can't be used, so a file that won't open is
// reported by EXPECT and gives an empty vector.
std::vector<short> Samples(const std::string &path)
{
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path;
    if (!f)
        return {};
    std::vector<short> s(size_t(info.frames * info.channels));
    // Counts in frames, not in single samples: the buffer must hold frames times channels shorts,
    // or the read would run past its end.
    EXPECT_EQ(sf_readf_short(f, s.data(), info.frames), info.frames);
    sf_close(f);
    return s;
}

// Each test sets a disc state, fills the burn list and starts a job through the manager. It then
// hands on the messages until the end message and judges the events, the LCD, the drive's lock and
// the image file. Globals such as DVD_status, theUserInterface and MORVA_laserFlag outlive a test,
// so TearDown puts them back.
class StandInBurner : public ::testing::Test, protected morva::test::BackgroundJobRig {
protected:
    void SetUp() override
    {
        // Two drives: a plain disk at target 0 and the optical one at target 1, with 2048-byte
        // sectors and a blank DVD-R. The wrapper is needed because a fatal failure inside Up only
        // leaves Up; without it SetUp would carry on with no unit.
        ASSERT_NO_FATAL_FAILURE(
            unit.Up({"a.img", "dvd.img"},
                    "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 2\n"
                    "disk0_image = a.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 0\n"
                    "disk1_image = dvd.img\ndisk1_size_mb = 8\ndisk1_bus = 0\ndisk1_target = 1\ndisk1_type = 5\n"
                    "disk1_removable = 1\ndisk1_sector_size = 2048\ndisk1_disc = dvd-r\n",
                    2));
        // Target 1 on bus 0 is the address the burner is later given as dev=0,1,0; the three must
        // change together.
        unit.Attach(FileSystem::kDVDID, "/dev/disk/scsi/0/1/0/raw");
        images = platform::MapPath("/boot/home/images");
        platform::MakeFolders(images);
        drive = morva::test::SimUnitFileSystem::Image("dvd.img");
        controller = std::make_unique<Controller>(Controller::Bare{});
        // The controller exists before the jobs come up, and TearDown takes the jobs down before
        // it, so a handler that reaches for it finds it.
        ASSERT_NO_FATAL_FAILURE(JobsUp());
        theUserInterface = &ui;
        DVD_status = 0;
    }
    void TearDown() override
    {
        ::unsetenv("MORVA_SIMBURN_KILL_AFTER_MB");
        // The jobs stop first, while the user interface, the controller and the unit they may
        // still use are in place; the rest then goes in the reverse order of SetUp.
        JobsDown();
        theUserInterface = nullptr;
        controller.reset();
        unit.Down();
        // The dummy run sets this to 0. Restoring it here and not in the test also covers a test
        // left early by an ASSERT.
        MORVA_laserFlag = 1;
        DVD_status = 0;
    }
    // The number beside each path is the entry's track number for an audio burn; image entries
    // pass 0.
    void BurnList(const std::vector<std::pair<std::string, int>> &entries)
    {
        morva::test::FillList(unit.fs->FileBurnList(), entries);
    }
    // Runs a burn job and hands the burner's messages to the task's handlers
    // until its end; the events handled, in order (*busy: whether the drive
    // was busy, held by the job and locked while it fixated).
    std::vector<int> Burn(unsigned job, bool *busy = nullptr)
    {
        // HandleEvent only starts the job; what the burner reports reaches the handlers in the
        // loop below. *busy is written at the fixating event alone, so a caller must set it to
        // false first or a missing event would go unnoticed.
        manager->HandleEvent(job, 0);
        return messages.HandUntilEnd(*manager, platform::FourCC("cEND"), [&](int event) {
            if (busy && event == BackgroundTaskManager::kBurnerFixating)
                *busy = DVD_status == BackgroundTaskManager::kDriveBusy && manager->HoldsVolume(FileSystem::kDVDID) &&
                        DriveLocked();
        });
    }
    bool DriveLocked() const
    {
        return unit.fs->Device(unsigned(unit.DeviceID("/dev/disk/scsi/0/1/0/raw")))->LockedFlag() == 1;
    }
    // Changes the disc by writing the state file that belongs to the drive's image. The drive
    // itself is not told, so a test that then asks the file system about the disc calls Settle()
    // first. A failed write is fatal only to this helper; the test goes on.
    void SetDisc(const std::string &word) { ASSERT_TRUE(sim::WriteDiscStateFile(sim::DiscStatePath(drive), word)); }
    // The raw file with its newline, which is why the expected texts end in "\n".
    std::string Disc() const { return morva::test::ReadFile(sim::DiscStatePath(drive)); }
    // The drive settles after a change of disc (NOT READY, UNIT ATTENTION).
    void Settle()
    {
        SDevice *dvd = unit.fs->Device(unsigned(unit.DeviceID("/dev/disk/scsi/0/1/0/raw")));
        int code = 0;
        // All the work is in the condition: each status request may use up one pending report, and
        // the first 0 ends the loop. After three failures it gives up silently, and the caller's
        // next check has to show it.
        for (int tries = 0; tries < 3 && dvd->GetMediaStatus(0, &code) != 0; ++tries) {
        }
    }
    // Writes takeN.wav in CD format with a different tone in each channel, so swapped channels
    // would fail the comparison. The right tone is hz * 3 / 2, multiplied first: 440 gives 660 and
    // 330 gives 495.
    std::string Sox(int n, double seconds, int hz)
    {
        const std::string path = images + "/take" + std::to_string(n) + ".wav";
        const std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + path + "' synth " + std::to_string(seconds) +
                                " sine " + std::to_string(hz) + " sine " + std::to_string(hz * 3 / 2) + " 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return path;
    }
    // The same folder as images, but spelled as the recorder's drive path, which the burn list
    // takes; the shell commands need the host path instead.
    static std::string Recorder(const std::string &name) { return "C:/boot/home/images/" + name; }

    // Declared ahead of the other members, so it is built before them and destroyed after them.
    morva::test::ScopedUnitHome home;
    morva::test::SimUnitFileSystem unit;
    // Host paths. The disc state file and the .bin and .cue files of an audio burn are all named
    // after drive.
    std::string images, drive;
    std::unique_ptr<Controller> controller;
    morva::test::RecordingUserInterface ui;
    morva::test::DiscMessages messages;
};

// Burns the same list twice, first for real and then dummy. Between the runs the image file gets
// other contents, so a dummy run that wrote would change the drive's image.
TEST_F(StandInBurner, ADataDiscLandsOnTheDrivesImageAndADummyRunWritesNothing)
{
    const std::string stage = images + "/stage";
    std::filesystem::create_directories(stage + "/Mixes of the second day");
    morva::test::WriteFile(stage + "/Mixes of the second day/a rather long name for a mix.bin",
                           morva::test::SignalBytes(3, 3 << 20));
    morva::test::WriteFile(stage + "/notes.txt", "session notes\n");
    const std::string iso = images + "/SESSION.IMG";
    ASSERT_EQ(std::system(("genisoimage -quiet -r -J -V SESSION -o '" + iso + "' '" + stage + "'").c_str()), 0);
    Settle();
    // Precondition for the burn: the drive must already see the blank disc, otherwise the later
    // check for a written one would prove nothing.
    ASSERT_TRUE(unit.fs->IsBlankDVD_R(FileSystem::kDVDID));

    BurnList({{Recorder("SESSION.IMG"), 0}});
    bool busy = false;
    const std::vector<int> events = Burn(BackgroundTaskManager::kBurnImage, &busy);
    // Fatal, because the fixed indexes and end() - 3 below would reach outside a shorter vector.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0], BackgroundTaskManager::kBurnerStarted);
    EXPECT_EQ(events[1], BackgroundTaskManager::kBurnerTrack);
    EXPECT_EQ(events[2], BackgroundTaskManager::kBurnerProgress);
    // The number of progress events between start and end is left open; only the order of the last
    // three is fixed.
    EXPECT_EQ(std::vector<int>(events.end() - 3, events.end()),
              (std::vector<int>{BackgroundTaskManager::kBurnerFixating, BackgroundTaskManager::kBurnerCompleted,
                                BackgroundTaskManager::kBurnerEnded}));
    EXPECT_TRUE(busy) << "the drive is busy, held and locked while it burns";
    EXPECT_FALSE(manager->HoldsVolume(FileSystem::kDVDID));
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_EQ(ui.Messages().back().first, " BURN COMPLETE  ");
    EXPECT_EQ(DVD_status, 0);
    EXPECT_FALSE(DriveLocked());

    // Compares only as many bytes as the ISO file has, since the drive's image may be longer than
    // what was burned.
    const auto length = std::filesystem::file_size(iso);
    EXPECT_EQ(std::system(("cmp -n " + std::to_string(length) + " '" + iso + "' '" + drive + "'").c_str()), 0);
    const std::string info = Output("isoinfo -d -i '" + drive + "'");
    EXPECT_NE(info.find("Volume id: SESSION"), std::string::npos) << info;
    EXPECT_NE(Output("isoinfo -R -f -i '" + drive + "'").find("/Mixes of the second day/a rather long name"),
              std::string::npos);
    EXPECT_EQ(Disc(), "dvd-r:written\n");
    Settle();
    EXPECT_FALSE(unit.fs->IsBlankDVD_R(FileSystem::kDVDID)) << "the drive reports a written disc";
    EXPECT_FALSE(unit.fs->IsBurnableDisk(FileSystem::kDVDID));

    // With the laser off the burner runs dummy: the same events, nothing written.
    SetDisc("dvd-r");
    // The new image is written to the same path, which is what the burn list still names, so the
    // list is not filled again.
    std::filesystem::remove_all(stage);
    std::filesystem::create_directories(stage);
    morva::test::WriteFile(stage + "/other.bin", morva::test::SignalBytes(4, 1 << 20));
    ASSERT_EQ(std::system(("genisoimage -quiet -r -J -V OTHER -o '" + iso + "' '" + stage + "'").c_str()), 0);
    const std::string before = images + "/drive-before.img";
    std::filesystem::copy_file(drive, before);
    // This flag alone turns the next burn into a dummy run; the disc is blank again and the job
    // number is the same.
    MORVA_laserFlag = 0;
    morva::test::LogCapture log;
    EXPECT_EQ(Burn(BackgroundTaskManager::kBurnImage).back(), BackgroundTaskManager::kBurnerEnded);
    EXPECT_EQ(log.Count("fake burn ISO dev=0,1,0 " + iso), 1);
    EXPECT_EQ(manager->Error(), 0);
    // Without -n the whole files are compared, so a changed length would fail as well.
    EXPECT_EQ(std::system(("cmp -s '" + before + "' '" + drive + "'").c_str()), 0)
        << "a dummy burn leaves the disc as it was";
    EXPECT_EQ(Disc(), "dvd-r\n");
}

// Lists the tracks out of order and leaves the CD open, then splits the burned pair and compares
// sample by sample, and last finalizes that same CD.
TEST_F(StandInBurner, AnAudioCdsTracksComeBackEqualToTheirSourcesInNumberOrder)
{
    SetDisc("cd-r");
    // Called for the files they write. The lengths cover both cases: a CD sector holds 588 stereo
    // frames, so 1.0 s (44100 frames) is exactly 75 sectors, while 0.61 s (26901 frames) needs 46
    // and leaves 147 frames of padding.
    const std::string t1 = Sox(1, 1.0, 440), t2 = Sox(2, 0.61, 660), t3 = Sox(3, 1.37, 330), t4 = Sox(4, 0.5, 880);
    // The empty first element makes the index equal to the take and track number.
    const std::string name[] = {"", "take1.wav", "take2.wav", "take3.wav", "take4.wav"};
    // Listed as 3, 1, 2 to show that the track number and not the list order decides. The entry
    // numbered 100 must not be burned, hence three track events and no fourth file below.
    BurnList({{Recorder(name[3]), 3}, {Recorder(name[1]), 1}, {Recorder(name[2]), 2}, {Recorder(name[4]), 100}});
    // With finalizing off the CD stays open, which the finalize job at the end of this test needs:
    // on a blank CD that job is refused.
    controller->ArchiveFinalizeCD(0);
    std::vector<int> events = Burn(BackgroundTaskManager::kBurnAudio);
    EXPECT_EQ(std::count(events.begin(), events.end(), BackgroundTaskManager::kBurnerTrack), 3);
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_EQ(Disc(), "cd-da-open\n") << "-nofix leaves the CD open";
    Settle();
    EXPECT_TRUE(unit.fs->IsOpenCD_DA(FileSystem::kDVDID));

    const std::string out = images + "/split";
    std::filesystem::create_directories(out);
    // Splits the pair into track01.wav, track02.wav and so on, with -w adding WAV headers so that
    // libsndfile can read them.
    ASSERT_EQ(std::system(("bchunk -w '" + drive + ".bin' '" + drive + ".cue' '" + out + "/track' >/dev/null").c_str()),
              0);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<short> source = Samples(images + "/" + name[i]);
        std::vector<short> burned = Samples(out + "/track0" + std::to_string(i) + ".wav");
        // Must be fatal: the sizes are unsigned, so a shorter track would wrap in the subtraction
        // below and the comparison would read past its end.
        ASSERT_GE(burned.size(), source.size());
        // A sector is 2352 bytes, which makes 1176 shorts. Track 2 has 53802 samples and is burned
        // as 46 * 1176 = 54096, so 294 zeros follow the source.
        EXPECT_EQ(burned.size() % (2352 / 2), 0u) << "whole sectors";
        EXPECT_LT(burned.size() - source.size(), 2352u / 2) << "at most one sector of padding";
        EXPECT_TRUE(std::equal(source.begin(), source.end(), burned.begin()));
        EXPECT_TRUE(std::all_of(burned.begin() + long(source.size()), burned.end(), [](short s) { return s == 0; }));
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/track04.wav"));

    // The open CD is finalized.
    EXPECT_EQ(Burn(BackgroundTaskManager::kFinalize).back(), BackgroundTaskManager::kBurnerEnded);
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_EQ(Disc(), "cd-da-closed\n");
    Settle();
    EXPECT_FALSE(unit.fs->IsOpenCD_DA(FileSystem::kDVDID));
    (void)t1, (void)t2, (void)t3, (void)t4;
}

// Each row sets a disc, runs one job and expects the same aftermath: a failed message, a free and
// unlocked drive and an unchanged disc state.
TEST_F(StandInBurner, RefusalsAndAKillMidBurnEndTheJobFailedWithTheDriveFree)
{
    const std::string iso = images + "/SESSION.IMG";
    morva::test::WriteFile(iso, morva::test::SignalBytes(5, 3 << 20));
    BurnList({{Recorder("SESSION.IMG"), 0}});
    // Writes the take1.wav that the audio row lists, so that row can fail only because of its disc
    // and not for want of a source.
    const std::string cd = Sox(1, 0.4, 440);
    // disc is both the state set before the job and the one expected after it. A null kill leaves
    // the burner to run undisturbed; lcd is the second part of the LCD message.
    struct Row {
        const char *what;
        const char *disc;
        unsigned job;
        const char *kill;
        int error;
        const char *lcd;
    } rows[] = {
        {"a written disc", "dvd-r:written", BackgroundTaskManager::kBurnImage, nullptr, disclines::kWrongDisc,
         "NO/WRING DISK"},
        {"a DVD for audio", "dvd-r", BackgroundTaskManager::kBurnAudio, nullptr, disclines::kWrongDisc,
         "NO/WRING DISK"},
        {"a finalize of a blank CD", "cd-r", BackgroundTaskManager::kFinalize, nullptr, disclines::kWrongDisc,
         "NO/WRING DISK"},
        {"no disc", "none", BackgroundTaskManager::kBurnImage, nullptr, disclines::kWrongDisc, "NO/WRING DISK"},
        {"killed after 1 MB", "dvd-r", BackgroundTaskManager::kBurnImage, "1", disclines::kUnspecified,
         "PRESS ANY BUTTON"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        SetDisc(r.disc);
        if (r.job == BackgroundTaskManager::kBurnAudio)
            BurnList({{Recorder("take1.wav"), 1}});
        else
            BurnList({{Recorder("SESSION.IMG"), 0}});
        // Set before the burn starts, because a program takes its environment when it is started,
        // and removed straight after so that no later row inherits it.
        if (r.kill)
            ::setenv("MORVA_SIMBURN_KILL_AFTER_MB", r.kill, 1);
        const std::vector<int> events = Burn(r.job);
        ::unsetenv("MORVA_SIMBURN_KILL_AFTER_MB");
        EXPECT_EQ(manager->Error(), r.error);
        EXPECT_EQ(ui.Messages().back(), std::make_pair(std::string("  BURN FAILED   "), std::string(r.lcd)));
        EXPECT_EQ(DVD_status, 0);
        EXPECT_FALSE(DriveLocked());
        // Holds for the killed burn too: the word changes to written only when a burn completes.
        EXPECT_EQ(Disc(), std::string(r.disc) + "\n") << "the disc is as it was";
    }
}

// One event drives two programs in turn. The first loop ends with the image maker's end message,
// by which time the burn has been started, and the second loop follows the burner to its own end.
TEST_F(StandInBurner, AStagedFolderIsImagedAndBurnedAndItsTemporaryFilesGo)
{
    // Hides the fixture's member of the same name: in this test images is the staging folder on
    // the system volume.
    const std::string images = platform::MapPath("/boot/home/!MORVA!/System Files/Temp/Disk Images");
    const std::string stage = images + "/SESSION";
    std::filesystem::create_directories(stage + "/Mixes of the second day");
    morva::test::WriteFile(stage + "/Mixes of the second day/a rather long name for a mix.bin",
                           morva::test::SignalBytes(7, 5 << 20));
    morva::test::WriteFile(stage + "/notes.txt", "session notes\n");
    // The name selects both the staged folder and the image file, here SESSION and SESSION.IMG. It
    // must be set before the job's event.
    controller->ImageName("SESSION");

    // Holds each text once, in the order of first appearance; a text that comes back later is not
    // added again.
    std::vector<std::string> lines;  // the bar's lines as they change
    auto watch = [&](int) {
        for (int line : {0, 1}) {
            const std::string text = grafix::BackgroundTaskLine(line);
            if (std::find(lines.begin(), lines.end(), text) == lines.end())
                lines.push_back(text);
        }
    };
    manager->HandleEvent(BackgroundTaskManager::kMakeImageAndBurn, 0);
    // Checked before any message is handed on: the LCD text and the drive's lock come from
    // starting the job, so the drive is already taken while the image is being made.
    EXPECT_EQ(ui.Messages().back().first, "  MAKING IMAGE  ");
    EXPECT_TRUE(DriveLocked());
    const std::vector<int> imaging = messages.HandUntilEnd(*manager, platform::FourCC("iEND"), watch);
    ASSERT_GE(imaging.size(), 4u);
    EXPECT_EQ(imaging.front(), BackgroundTaskManager::kImagerStarted);
    EXPECT_NE(std::find(imaging.begin(), imaging.end(), BackgroundTaskManager::kImagerSize), imaging.end());
    EXPECT_EQ(std::vector<int>(imaging.end() - 2, imaging.end()),
              (std::vector<int>{BackgroundTaskManager::kImagerCompleted, BackgroundTaskManager::kImagerEnded}));
    // The request to burn is used up by this image. If it stayed set, the end of a later,
    // unrelated image would start a burn.
    EXPECT_FALSE(manager->BurnAfterImage());
    EXPECT_EQ(ui.Messages().back().first, " BURNING CD/DVD ");

    bool busy = false;
    // No event is sent to start this phase; the handling of the image's end has done it.
    const std::vector<int> burning = messages.HandUntilEnd(*manager, platform::FourCC("cEND"), [&](int event) {
        watch(event);
        if (event == BackgroundTaskManager::kBurnerFixating)
            busy = DVD_status == BackgroundTaskManager::kDriveBusy && DriveLocked();
    });
    // Six, so that the first three and the last three events checked below can't overlap.
    ASSERT_GE(burning.size(), 6u);
    EXPECT_EQ(std::vector<int>(burning.begin(), burning.begin() + 3),
              (std::vector<int>{BackgroundTaskManager::kBurnerStarted, BackgroundTaskManager::kBurnerTrack,
                                BackgroundTaskManager::kBurnerProgress}));
    EXPECT_EQ(std::vector<int>(burning.end() - 3, burning.end()),
              (std::vector<int>{BackgroundTaskManager::kBurnerFixating, BackgroundTaskManager::kBurnerCompleted,
                                BackgroundTaskManager::kBurnerEnded}));
    EXPECT_TRUE(busy);
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_EQ(ui.Messages().back().first, " BURN COMPLETE  ");
    EXPECT_EQ(DVD_status, 0);
    EXPECT_FALSE(DriveLocked());

    // The bar's lines, in order: the image made, then burned.
    const std::vector<std::string> wanted = {"Creating SESSION.IMG ISO file",
                                             "Compiling List...",
                                             "Creating SESSION.IMG ISO file 5 MB",
                                             "Task complete...",
                                             "Burning SESSION.IMG disc",
                                             "  1 of 6 MB's written.",
                                             "  6 of 6 MB's written.",
                                             "Finalizing..."};
    size_t at = 0;
    // Looks for the wanted lines as a subsequence: at moves on only when the next wanted text
    // turns up, and others between them, such as further progress lines, are passed over. It
    // reaches the full size only if all came in this order.
    for (const std::string &line : lines)
        if (at < wanted.size() && line == wanted[at])
            ++at;
    EXPECT_EQ(at, wanted.size()) << ::testing::PrintToString(lines);

    // The disc holds the staged tree; the image and the staged folder are gone.
    EXPECT_NE(Output("isoinfo -d -i '" + drive + "'").find("Volume id: SESSION"), std::string::npos);
    EXPECT_NE(Output("isoinfo -R -f -i '" + drive + "'").find("/Mixes of the second day/a rather long name"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(images + "/SESSION.IMG"));
    EXPECT_FALSE(std::filesystem::exists(stage));
    // The cleanup takes the job's own image and folder but leaves the parent for the next job.
    EXPECT_TRUE(std::filesystem::exists(images));
}

TEST_F(StandInBurner, AFailedImageKeepsItsErrorAndALaterMeasurementBurnsNothing)
{
    controller->ImageName("GONE");  // nothing staged under that name
    // As the watched state is set, the failure is kept in the status and error for a dialog to
    // read.
    manager->Status(BackgroundTaskManager::kWatched);
    manager->HandleEvent(BackgroundTaskManager::kMakeImageAndBurn, 0);
    messages.HandUntilEnd(*manager, platform::FourCC("iEND"));
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFailed);
    EXPECT_EQ(manager->Error(), disclines::kBurnerFileReadError) << "the error stays for the watcher";
    // The failure has to clear the request as well, or the successful measurement below would go
    // on to burn.
    EXPECT_FALSE(manager->BurnAfterImage());
    EXPECT_FALSE(DriveLocked());

    // The dialog's next measurement ends well and starts no burn.
    const std::string stage = images + "/stage";
    std::filesystem::create_directories(stage);
    morva::test::WriteFile(stage + "/take.bin", morva::test::SignalBytes(8, 1 << 20));
    // Opened after the failed image, so the counts below leave out that first run of the image
    // maker.
    morva::test::LogCapture log;
    ASSERT_EQ(manager->GetISOImageSize("C:/boot/home/images/stage", "C:/boot/home/images", "STAGE"), 0);
    messages.HandUntilEnd(*manager, platform::FourCC("iEND"));
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFinished);
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_EQ(log.Count("burn ISO"), 0);
    EXPECT_EQ(log.Count("cdrecord"), 0);

    // Without an image name there is no staged folder: nothing is imaged.
    controller->ImageName("");
    manager->Status(0);
    // No messages are handed on here: the job fails inside HandleEvent before a program is
    // started, so there is no end message to wait for.
    manager->HandleEvent(BackgroundTaskManager::kMakeImageAndBurn, 0);
    EXPECT_EQ(log.Count("start genisoimage"), 1) << "only the measurement above ran";
    EXPECT_EQ(manager->Error(), disclines::kBurnerFileReadError);
    EXPECT_EQ(ui.Messages().back().first, "  IMAGE FAILED  ");
    EXPECT_FALSE(DriveLocked());
}

// The stand-in takes exactly the burn jobs' six lists; anything else is a
// usage error, so a job whose list drifts fails.
TEST_F(StandInBurner, AnyOtherArgumentListIsRefused)
{
    const std::string burner = BackgroundTaskManager::BurnerProgram();
    const std::string iso = images + "/X.IMG";
    morva::test::WriteFile(iso, morva::test::SignalBytes(2, 2048 * 4));
    // Tells the burner which folder holds the simulated devices; it goes in front of the command,
    // so it applies to that one run.
    const std::string env = "MORVA_SIMBURN_DEVICES='" + platform::FolderPath(platform::Folder::Devices) + "' ";
    // Status 2 is a refused list, 1 an accepted list whose drive isn't there and 0 a run that went
    // through. The dummy list has dev= after driveropts and no -dao; the real one has dev= right
    // after -v and needs -dao.
    const struct {
        const char *what;
        std::string args;
        int status;
    } rows[] = {
        {"the dummy list with -dao", "-v -dummy -eject -ignsize driveropts=burnproof dev=0,1,0 speed=12 -dao -data", 2},
        {"the real list without -dao", "-v dev=0,1,0 -eject -ignsize driveropts=burnproof speed=12 -data", 2},
        {"an option after the image", "-v dev=0,1,0 -eject -ignsize driveropts=burnproof speed=12 -dao -data X -v", 2},
        {"a drive at no address", "-v dev=0,5,0 -eject -ignsize driveropts=burnproof speed=12 -dao -data", 1},
        {"the dummy real list", "-v -dummy -eject -ignsize driveropts=burnproof dev=0,1,0 speed=12 -data", 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // The arguments stay unquoted so that the shell splits them, while the two paths are
        // quoted. The image always comes last, after whatever the row adds.
        const std::string cmd = env + "'" + burner + "' " + r.args + " '" + iso + "' >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        // system() returns a wait status, not the exit code, and WEXITSTATUS means something only
        // after a normal exit.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), r.status);
    }
}

}  // namespace
