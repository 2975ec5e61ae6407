// The recorder driven from its terminal: started under a pseudo-terminal on
// a fresh unit home, the keys arm a track, record a take, stop and play it;
// after quitting with Ctrl-C the take is a finished broadcast-wave file on
// the recording disk and the disk is clean.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DiskFiles.h"
#include "TerminalSession.h"
#include "support/FsckTails.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::kCtrlR;
using morva::test::kCtrlS;
using morva::test::kF1;
using morva::test::Press;
using morva::test::Shell;
using morva::test::TerminalSession;

// The smallest recording disk the unit accepts (docs/unit-conf.md): a
// volume with FAT32's fewest clusters.
constexpr int kSmallestDiskMB = 2049;

// Arms track 1, records about two seconds, stops, plays, stops and quits,
// all from the terminal, on a fresh unit home; `diskMB` sizes the
// recording disk (0: the default unit's).
void RecordFromTheTerminal(morva::test::TempDir &home, int diskMB = 0)
{
    {
        // Only the clock (and a disk size) is chosen; the first start adds
        // the default unit.
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\n";
        if (diskMB > 0)
            conf << "disk0_size_mb = " << diskMB << "\n";
    }
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    ASSERT_TRUE(morva.WaitFor("Keyboard: Space play")) << morva.Output();
    ASSERT_TRUE(morva.WaitFor("Disk 0: audio volume")) << morva.Output();
    // Enter accepts the start-up check; the track keys work from then on.
    ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));

    // F1 arms track 1, Ctrl-R is PLAY and RECORD together: the engine goes
    // with track 1 in record.
    ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
    // About two seconds of sound at four times real time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Ctrl-S from record: the take is punched out, taken into the song,
    // and the transport relocates.
    const size_t stopped = morva.Output().size();
    ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
    EXPECT_NE(morva.Output().find("state=2", stopped), std::string::npos) << morva.Output().substr(stopped);

    // Space plays the song, which now holds the take.
    ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
    ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));

    // While it runs the terminal is raw: no echo, no line editing.
    const termios raw = morva.Settings();
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_lflag & ICANON);

    morva.Type(kCtrlC);  // the ordered quit
    ASSERT_EQ(morva.Wait(), 0) << morva.Output();
    EXPECT_NE(morva.Output().find("Stopped everything."), std::string::npos);
}

using morva::test::AudioFiles;
using morva::test::CheckDisk;

TEST(KeyboardRecord, ArmRecordStopPlayFromTheTerminalLeavesATakeOnTheDisk)
{
    morva::test::TempDir home("morva-keys");
    RecordFromTheTerminal(home);
    if (HasFatalFailure())
        return;
    long long audioBytes = 0;
    for (const auto &file : AudioFiles(home / "devices/disk0.img"))
        audioBytes += file.second;
    // Two seconds of one track at 48 kHz, in the 24-bit samples a new
    // unit's preferences give new projects.
    EXPECT_GE(audioBytes, 2 * 48000 * 3);
    // No cluster is left marked as reserved for recording: the table holds
    // only chains a reader can follow.
    int status = 0;
    const std::string fsck = CheckDisk(home, &status);
    EXPECT_EQ(fsck.find("out of range"), std::string::npos) << fsck;
    EXPECT_NE(fsck.find("files,"), std::string::npos) << fsck;
}

// The take as a finished broadcast-wave file (header and data chunk) that
// libsndfile reads, holding about the two seconds recorded, on a disk
// fsck.fat passes: the quit writes the header queued for the audio folder.
// On the default disk and on the smallest the unit accepts.
class KeyboardRecordDisk : public ::testing::TestWithParam<int> {};

TEST_P(KeyboardRecordDisk, TakeIsAFinishedBroadcastWaveFileOnACleanDisk)
{
    morva::test::TempDir home("morva-keys");
    RecordFromTheTerminal(home, GetParam());
    if (HasFatalFailure())
        return;
    const std::string copy = home / "take.wav";
    long long takeBytes = 0;
    std::string copied;
    ASSERT_FALSE(morva::test::CopyLongestTake(home / "devices/disk0.img", copy, &takeBytes, &copied).empty()) << copied;
    int status = 0;
    const std::string info = Shell("sndfile-info '" + copy + "'", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels    : 1"), std::string::npos) << info;
    const size_t framesAt = info.find("Frames      : ");
    ASSERT_NE(framesAt, std::string::npos) << info;
    // About two seconds of one track, all inside the file; a new unit's
    // preferences give new projects 24-bit samples, and the header says so.
    EXPECT_NE(info.find("Bit Width     : 24"), std::string::npos) << info;
    const long long frames = std::atoll(info.c_str() + framesAt + 14);
    EXPECT_GE(frames, 2 * 48000) << info;
    EXPECT_LE(frames * 3, takeBytes) << info;

    // fsck.fat finds nothing beyond what metacluster allocation always
    // shows: a file whose last metacluster is partly filled keeps the whole
    // metacluster chained, which fsck reads as a chain longer than the file.
    const std::string fsck = CheckDisk(home, &status);
    EXPECT_EQ(morva::test::FsckBeyondMetaTails(fsck), "") << fsck;
    // The quit leaves the FSInfo sector's count and hint as the table says.
    morva::test::ExpectFreeSpaceSummary(home, fsck);
}

INSTANTIATE_TEST_SUITE_P(KeyboardRecord, KeyboardRecordDisk, ::testing::Values(0, kSmallestDiskMB),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param ? "Disk" + std::to_string(info.param) + "MB"
                                               : std::string("DefaultDisk");
                         });

// sndfile-info's frame count of the recording disk's longest take, copied
// out with mcopy; -1 when there is none, or mtools or libsndfile refuse it.
long long TakeFrames(morva::test::TempDir &home)
{
    const std::string copy = home / "take.wav";
    if (morva::test::CopyLongestTake(home / "devices/disk0.img", copy).empty())
        return -1;
    int status = 0;
    const std::string info = Shell("sndfile-info '" + copy + "'", &status);
    const size_t at = info.find("Frames      : ");
    return status != 0 || at == std::string::npos ? -1 : std::atoll(info.c_str() + at + 14);
}

// A take stopped, then the unit killed once the idle save after the stop
// has run: the disk as the kill left it holds the take, whole, a header
// libsndfile reads and a table fsck.fat passes (but for the marks of the
// clusters kept for the next recording); the restarted unit keeps it.
TEST(KeyboardRecord, ATakeStoppedBeforeAKillIsOnTheDisk)
{
    morva::test::TempDir home("morva-keys");
    {
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\n";
    }
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva::test::DiskUp(morva));
        ASSERT_TRUE(morva::test::AcceptStartUpCheck(morva));
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // two seconds of sound
        const size_t stopped = morva.Output().size();
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        ASSERT_TRUE(morva.WaitFor("Saving state", stopped)) << morva.Output().substr(stopped);
        // The heartbeats after the stop put the take on the disk: wait until
        // mtools and libsndfile read it there, as long as a minute.
        bool onDisk = false;
        for (int i = 0; i < 60 && !onDisk; ++i) {
            onDisk = TakeFrames(home) >= 2 * 48000;
            if (!onDisk)
                (void)morva.WaitFor("\x01 never printed", morva.Output().size(), 1);
        }
        ASSERT_TRUE(onDisk) << morva.Output().substr(stopped);
        morva.Signal(SIGKILL);
        EXPECT_EQ(morva.Wait(), 128 + SIGKILL);
    }
    EXPECT_GE(TakeFrames(home), 2 * 48000);
    int status = 0;
    const std::string fsck = CheckDisk(home, &status);
    EXPECT_EQ(morva::test::FsckBeyondMetaTails(fsck, true), "") << fsck;

    const auto before = AudioFiles(home / "devices/disk0.img");
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva::test::DiskUp(morva));
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    // Every take file is still there, and the longest still reads whole.
    const auto after = AudioFiles(home / "devices/disk0.img");
    for (const auto &file : before)
        EXPECT_NE(std::find(after.begin(), after.end(), file), after.end()) << file.first;
    EXPECT_GE(TakeFrames(home), 2 * 48000);
}

}  // namespace
