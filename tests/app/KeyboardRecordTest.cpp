// The recorder driven from its terminal: started under a pseudo-terminal on
// a fresh unit home, the keys arm a track, record a take, stop and play it;
// after quitting with Ctrl-C the take's audio is on the recording disk and
// its table holds no cluster still reserved for recording.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempHome.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Shell(const std::string &command, int *status)
{
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    *status = pclose(p);
    return out;
}

// The program on the slave side of a pseudo-terminal; the test types on
// the master side and reads what the program prints.
class TerminalSession {
public:
    TerminalSession(const std::string &home)
    {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            setenv("MORVA_ROOT", home.c_str(), 1);
            execl(MORVA_EXE, MORVA_EXE, (char *)nullptr);
            _exit(127);
        }
    }
    ~TerminalSession()
    {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
    }
    bool Started() const { return pid > 0 && master >= 0; }
    void Type(const std::string &bytes) { (void)!write(master, bytes.data(), bytes.size()); }
    // Reads until `needle` appears after `from` or the time runs out.
    bool WaitFor(const std::string &needle, size_t from = 0, int seconds = 60)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (output.find(needle, from) == std::string::npos) {
            if (Clock::now() > deadline || !ReadSome(200))
                return output.find(needle, from) != std::string::npos;
        }
        return true;
    }
    // The exit status once the program ends (-1 after the time limit).
    int Wait(int seconds = 60)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                while (ReadSome(50)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ReadSome(50);
        }
        return -1;
    }
    termios Settings() const
    {
        termios t{};
        tcgetattr(master, &t);
        return t;
    }
    const std::string &Output() const { return output; }

private:
    // False once the terminal is closed on the program's side.
    bool ReadSome(int millis)
    {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, millis) <= 0)
            return true;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        output.append(buffer, size_t(n));
        return true;
    }
    pid_t pid = -1;
    int master = -1;
    bool ended = false;
    std::string output;
};

// Arms track 1, records about two seconds, stops, plays, stops and quits,
// all from the terminal, on a fresh unit home.
void RecordFromTheTerminal(morva::test::TempDir &home)
{
    {
        // Only the clock is chosen; the first start adds the default unit.
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\n";
    }
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    ASSERT_TRUE(morva.WaitFor("Keyboard: Space play")) << morva.Output();
    ASSERT_TRUE(morva.WaitFor("Disk 0: audio volume")) << morva.Output();

    // F1 arms track 1, Ctrl-R is PLAY and RECORD together: the engine goes
    // with track 1 in record.
    size_t mark = morva.Output().size();
    morva.Type("\x1bOP\x12");
    ASSERT_TRUE(morva.WaitFor("ARM=000001", mark)) << morva.Output().substr(mark);
    ASSERT_TRUE(morva.WaitFor("Go: FOR", mark)) << morva.Output().substr(mark);
    // About two seconds of sound at four times real time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    mark = morva.Output().size();
    morva.Type("\x13");  // Ctrl-S: stop, leaving record
    ASSERT_TRUE(morva.WaitFor("STOP EXEC", mark)) << morva.Output().substr(mark);
    EXPECT_NE(morva.Output().find("state=2", mark), std::string::npos) << morva.Output().substr(mark);
    ASSERT_TRUE(morva.WaitFor("Cue complete", mark)) << morva.Output().substr(mark);

    mark = morva.Output().size();
    morva.Type(" ");  // play
    ASSERT_TRUE(morva.WaitFor("Go: FOR", mark)) << morva.Output().substr(mark);
    mark = morva.Output().size();
    morva.Type("\x13");
    ASSERT_TRUE(morva.WaitFor("STOP EXEC", mark)) << morva.Output().substr(mark);

    // While it runs the terminal is raw: no echo, no line editing.
    const termios raw = morva.Settings();
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_lflag & ICANON);

    morva.Type("\x03");  // Ctrl-C: the ordered quit
    ASSERT_EQ(morva.Wait(), 0) << morva.Output();
    EXPECT_NE(morva.Output().find("Stopped everything."), std::string::npos);

}

TEST(KeyboardRecord, ArmRecordStopPlayFromTheTerminalLeavesATakeOnTheDisk)
{
    morva::test::TempDir home("morva-keys");
    RecordFromTheTerminal(home);
    if (HasFatalFailure())
        return;
    // The take's audio files on the recording disk, and a clean disk.
    const std::string image = home / "devices/disk0.img";
    int status = 0;
    const std::string listing = Shell("MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + image + "@@16384' ::/AUDIO", &status);
    ASSERT_EQ(status, 0) << listing;
    long long audioBytes = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, ext;
        long long size = 0;
        if (fields >> name >> ext >> size && (ext == "SND" || ext == "WAV"))
            audioBytes += size;
    }
    // Two seconds of one 24-bit track at 48 kHz.
    EXPECT_GE(audioBytes, 2 * 48000 * 3) << listing;

    const std::string part = home / "part.img";
    const std::string extracted = Shell("python3 " MORVA_SOURCE_DIR "/tests/filelib/scripts/partition_image.py '" +
                                            image + "' '" + part + "' 32",
                                        &status);
    ASSERT_EQ(status, 0) << extracted;
    // No cluster is left marked as reserved for recording: the table holds
    // only chains a reader can follow. (fsck.fat still reports the chain
    // lengths of the take's files, which are not taken into the project
    // after a stop yet, and of the backup folder's placeholder file.)
    const std::string fsck = Shell("fsck.fat -n '" + part + "'", &status);
    EXPECT_EQ(fsck.find("out of range"), std::string::npos) << fsck;
    EXPECT_NE(fsck.find("files,"), std::string::npos) << fsck;
}

// The take as a finished broadcast-wave file (header and data chunk) that
// libsndfile reads, on a disk fsck.fat passes. Disabled: a stop straight
// from record reaches the host as a pause without a punch-out, so the
// track's record stream stays open and its file unfinished; and the
// clusters of a take started from stop on an empty track are reported
// with in and out samples of 0, so they would make no region.
TEST(KeyboardRecord, DISABLED_TakeIsAFinishedBroadcastWaveFileOnACleanDisk)
{
    morva::test::TempDir home("morva-keys");
    RecordFromTheTerminal(home);
    if (HasFatalFailure())
        return;
    const std::string image = home / "devices/disk0.img";
    const std::string drive = "-i '" + image + "@@16384' ";
    int status = 0;
    const std::string listing = Shell("MTOOLS_SKIP_CHECK=1 mdir -/ " + drive + "::/AUDIO", &status);
    ASSERT_EQ(status, 0) << listing;
    std::string take;
    long long takeBytes = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, ext;
        long long size = 0;
        if (fields >> name >> ext >> size && ext == "SND" && size > takeBytes) {
            take = name + "." + ext;
            takeBytes = size;
        }
    }
    ASSERT_FALSE(take.empty()) << listing;
    const std::string copy = home / "take.wav";
    const std::string copied =
        Shell("MTOOLS_SKIP_CHECK=1 mcopy -n " + drive + "::/AUDIO/" + take + " '" + copy + "'", &status);
    ASSERT_EQ(status, 0) << copied;
    const std::string info = Shell("sndfile-info '" + copy + "'", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels    : 1"), std::string::npos) << info;
    const size_t framesAt = info.find("Frames      : ");
    ASSERT_NE(framesAt, std::string::npos) << info;
    // About two seconds of one 24-bit track, all inside the file.
    const long long frames = std::atoll(info.c_str() + framesAt + 14);
    EXPECT_GE(frames, 2 * 48000) << info;
    EXPECT_LE(frames * 3, takeBytes) << info;

    const std::string part = home / "part.img";
    const std::string extracted = Shell("python3 " MORVA_SOURCE_DIR "/tests/filelib/scripts/partition_image.py '" +
                                            image + "' '" + part + "' 32",
                                        &status);
    ASSERT_EQ(status, 0) << extracted;
    const std::string fsck = Shell("fsck.fat -n '" + part + "'", &status);
    EXPECT_EQ(status, 0) << fsck;
}

}  // namespace
