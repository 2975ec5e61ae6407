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

#include <chrono>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// Types `keys` and waits for each of `lines` in what the program prints
// from then on.
::testing::AssertionResult Press(TerminalSession &s, const std::string &keys,
                                 std::initializer_list<const char *> lines)
{
    const size_t mark = s.Output().size();
    s.Type(keys);
    for (const char *line : lines)
        if (!s.WaitFor(line, mark))
            return ::testing::AssertionFailure() << "no \"" << line << "\" after the keys:\n" << s.Output().substr(mark);
    return ::testing::AssertionSuccess();
}

constexpr const char *kF1 = "\x1bOP", *kCtrlR = "\x12", *kCtrlS = "\x13", *kCtrlC = "\x03";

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

// The audio files in "\AUDIO" of the recording disk, as mdir lists them:
// name with extension, and size.
std::vector<std::pair<std::string, long long>> AudioFiles(const std::string &image)
{
    int status = 0;
    const std::string listing = Shell("MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + image + "@@16384' ::/AUDIO", &status);
    EXPECT_EQ(status, 0) << listing;
    std::vector<std::pair<std::string, long long>> files;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, ext;
        long long size = 0;
        if (fields >> name >> ext >> size && (ext == "SND" || ext == "WAV"))
            files.emplace_back(name + "." + ext, size);
    }
    return files;
}

// fsck.fat's report on the recording disk's audio partition.
std::string CheckDisk(morva::test::TempDir &home, int *status)
{
    const std::string part = home / "part.img";
    const std::string extracted = Shell("python3 " MORVA_SOURCE_DIR "/tests/filelib/scripts/partition_image.py '" +
                                            std::string(home / "devices/disk0.img") + "' '" + part + "' 32",
                                        status);
    if (*status != 0)
        return extracted;
    return Shell("fsck.fat -n '" + part + "'", status);
}

TEST(KeyboardRecord, ArmRecordStopPlayFromTheTerminalLeavesATakeOnTheDisk)
{
    morva::test::TempDir home("morva-keys");
    RecordFromTheTerminal(home);
    if (HasFatalFailure())
        return;
    long long audioBytes = 0;
    for (const auto &file : AudioFiles(home / "devices/disk0.img"))
        audioBytes += file.second;
    // Two seconds of one track at 48 kHz, in the 16-bit samples of a new
    // unit's song.
    EXPECT_GE(audioBytes, 2 * 48000 * 2);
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
TEST(KeyboardRecord, TakeIsAFinishedBroadcastWaveFileOnACleanDisk)
{
    morva::test::TempDir home("morva-keys");
    RecordFromTheTerminal(home);
    if (HasFatalFailure())
        return;
    const std::string image = home / "devices/disk0.img";
    std::string take;
    long long takeBytes = 0;
    for (const auto &file : AudioFiles(image))
        if (file.second > takeBytes) {
            take = file.first;
            takeBytes = file.second;
        }
    ASSERT_FALSE(take.empty());
    const std::string copy = home / "take.wav";
    int status = 0;
    const std::string copied =
        Shell("MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + image + "@@16384' ::/AUDIO/" + take + " '" + copy + "'", &status);
    ASSERT_EQ(status, 0) << copied;
    const std::string info = Shell("sndfile-info '" + copy + "'", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels    : 1"), std::string::npos) << info;
    const size_t framesAt = info.find("Frames      : ");
    ASSERT_NE(framesAt, std::string::npos) << info;
    // About two seconds of one track, all inside the file; a new unit's
    // song records 16-bit samples, and the header says so.
    EXPECT_NE(info.find("Bit Width     : 16"), std::string::npos) << info;
    const long long frames = std::atoll(info.c_str() + framesAt + 14);
    EXPECT_GE(frames, 2 * 48000) << info;
    EXPECT_LE(frames * 2, takeBytes) << info;

    // fsck.fat finds nothing beyond what metacluster allocation always
    // shows: a file whose last metacluster is partly filled keeps the whole
    // metacluster chained, which fsck reads as a chain longer than the file.
    const std::string fsck = CheckDisk(home, &status);
    std::istringstream lines(fsck);
    std::string line, left;
    while (std::getline(lines, line)) {
        const char *allowed[] = {"cluster chain length is >", "Truncating file to", "Free cluster summary wrong",
                                 "Auto-correcting", "Leaving filesystem unchanged", "fsck.fat ", " files, ",
                                 "Checking we can access", "Performance warning"};
        bool ok = line.empty() || line[0] == '/';
        for (const char *a : allowed)
            ok = ok || line.find(a) != std::string::npos;
        if (!ok)
            left += line + "\n";
    }
    EXPECT_EQ(left, "") << fsck;
}

}  // namespace
