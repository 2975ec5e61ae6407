#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "settings/TPreferences.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

using morva::test::ChildProcess;
using morva::test::ScopedUnitHome;

namespace {

// How long a start or a stop may take before the test gives up. Each wait
// ends as soon as its line appears; the limit is for the sanitizer builds
// on a loaded machine, where a start alone can take over 10 s.
constexpr int kProcessLimitMs = 60000;

struct RunResult {
    std::string log;
    int exit = -1;
};

// Starts morva on the unit home, waits until the last task is scheduled,
// asks it to quit with `sig` and waits for it to end.
RunResult StartAndStop(const std::string &home, int sig = SIGTERM)
{
    ChildProcess morva({MORVA_EXE}, {"MORVA_ROOT=" + home});
    RunResult r;
    bool up = morva.WaitForOutput("Scheduled NLX:NetworkLinkTransmitter", kProcessLimitMs);
    morva.Signal(sig);
    r.exit = morva.Wait(kProcessLimitMs);
    r.log = morva.Output();
    if (!up)
        r.exit = -2;
    return r;
}

// The lines of the log that start (after the task prefix) with `prefix`, in
// order, with the prefix taken off.
std::vector<std::string> Lines(const std::string &log, const std::string &prefix)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = log.find("]: " + prefix, pos)) != std::string::npos) {
        size_t start = pos + 3 + prefix.size();
        size_t end = log.find('\n', start);
        std::string rest = log.substr(start, end - start);
        // Drop a trailing " TID=..." of the scheduling lines.
        if (size_t tid = rest.find(" TID="); tid != std::string::npos)
            rest.resize(tid);
        out.push_back(rest);
        pos = start;
    }
    return out;
}

size_t Find(const std::string &log, const std::string &text) { return log.find(text); }

// The stretches [start, end) of a file that hold data, by its holes.
std::vector<std::pair<off_t, off_t>> DataExtents(int fd)
{
    std::vector<std::pair<off_t, off_t>> out;
    off_t at = 0;
    for (;;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0)
            break;  // ENXIO: no data past `at`
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole <= data)
            break;
        out.emplace_back(data, hole);
        at = hole;
    }
    return out;
}

// The files of a disk image as another program reads them: each file's path
// and the md5 of its bytes, in name order, copied out with mtools.
std::string FilesOnDisk(const std::string &image, const std::string &scratch)
{
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    const std::string command =
        "MTOOLS_SKIP_CHECK=1 mcopy -s -n -i '" + image + "@@16384' ::/ '" + scratch + "' >/dev/null 2>&1 && cd '" +
        scratch +
        "' && { sed -i 's/Disk Map Created: .*/Disk Map Created:/' USER/Disk\\ Info\\ Files/* 2>/dev/null; true; }"
        " && find . -type f | LC_ALL=C sort | xargs -r -d '\\n' md5sum";
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Whether two files hold the same bytes, a hole read as zeros. Only where
// either file holds data is read: the disk images are 4 GiB and nearly all
// hole, and reading every byte of both (cmp) took tens of seconds on a
// loaded machine.
bool SameContent(const std::string &a, const std::string &b)
{
    const int fa = ::open(a.c_str(), O_RDONLY), fb = ::open(b.c_str(), O_RDONLY);
    bool same = fa >= 0 && fb >= 0;
    struct stat sa {
    }, sb{};
    same = same && ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && sa.st_size == sb.st_size;
    if (same) {
        std::vector<std::pair<off_t, off_t>> extents = DataExtents(fa), more = DataExtents(fb);
        extents.insert(extents.end(), more.begin(), more.end());
        std::sort(extents.begin(), extents.end());
        std::vector<char> ba(1 << 16), bb(1 << 16);
        off_t done = 0;  // everything before this is compared
        for (const auto &[start, end] : extents) {
            for (off_t at = std::max(start, done); same && at < end;) {
                const size_t n = size_t(std::min<off_t>(end - at, off_t(ba.size())));
                same = ::pread(fa, ba.data(), n, at) == ssize_t(n) && ::pread(fb, bb.data(), n, at) == ssize_t(n) &&
                       std::equal(ba.begin(), ba.begin() + long(n), bb.begin());
                at += off_t(n);
            }
            done = std::max(done, end);
        }
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

const std::vector<std::string> kMadeDefault = {
    "CTL:Controller",
    "DLG:DialogManager",
    "ARC:Archiver",
    "RBX:RemoteBusTransmitter",
    "RBR:RemoteBusReceiver",
    "RBX:RemoteBusTransmitter",
    "RBR:RemoteBusReceiver",
    "MLN:RovazUriz",
    "MLR:RovazUrizReceiver",
    "MLX:RovazUrizTransmitter",
    "MIR:MIDIReceiver",
    "MIT:MIDITransmitter",
    "MMC:MIDIMachineControl",
    "SXC:SonyTransceiver",
    "STP:SonyTransport",
    "MCR:MacroManager",
    "MBG:KeylogManager",
    "CFT:CFTManager",
    "BGD:BackgroundTaskManager",
    "NLN:NetworkLink",
    "NLR:NetworkLinkReceiver",
    "NLX:NetworkLinkTransmitter",
};

}  // namespace

class MorvaProcess : public ::testing::TestWithParam<int> {};

TEST_P(MorvaProcess, StartsAndExitsCleanlyOnQuitSignal)
{
    ScopedUnitHome home;
    RunResult r = StartAndStop(home.Path(), GetParam());
    EXPECT_EQ(r.exit, 0) << r.log;
    EXPECT_NE(Find(r.log, "Stopped everything."), std::string::npos) << r.log;
    // Every task ended within the stop limit and was joined.
    EXPECT_EQ(Find(r.log, "did not end in time"), std::string::npos) << r.log;
}

// SIGHUP is the terminal going away: the same ordered shut-down.
INSTANTIATE_TEST_SUITE_P(Signals, MorvaProcess, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

int32_t StoredInt32(const char *key)
{
    // Reading through the settings object writes the same settings back.
    TPreferences prefs("Morva24_prefs");
    int32_t v = -1;
    prefs.FindInt32(key, &v);
    return v;
}

TEST(MorvaStart, FirstStartWritesDefaultsNextStartCountsOn)
{
    ScopedUnitHome home;
    RunResult first = StartAndStop(home.Path());
    ASSERT_EQ(first.exit, 0) << first.log;
    // Record recovery is off by default: no recovery folder appears.
    EXPECT_FALSE(std::filesystem::exists(platform::MapPath("/boot/home/!MORVA!/System Files/CFT_MORVA")));
    {
        TPreferences prefs("Morva24_prefs");
        ASSERT_EQ(prefs.InitCheck(), B_OK);
        int32_t v = -1;
        EXPECT_EQ(prefs.FindInt32("use_count", &v), B_OK);
        EXPECT_EQ(v, 1);
        EXPECT_EQ(prefs.FindInt32("DVDCD_fifosize", &v), B_OK);
        EXPECT_EQ(v, 0x400000);
        EXPECT_EQ(prefs.FindInt32("record_recovery_mode", &v), B_OK);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(prefs.FindInt32("graphics_width", &v), B_OK);
        EXPECT_EQ(v, 1440);
        EXPECT_EQ(prefs.FindInt32("remote_port_mode", &v), B_OK);
        EXPECT_EQ(v, 2);
        std::string s;
        EXPECT_EQ(prefs.FindString("user_string", &s), B_OK);
        EXPECT_EQ(s, "Morva6");
        EXPECT_EQ(prefs.FindString("DVDCD_preparer", &s), B_OK);
        EXPECT_EQ(s, "Ro-Zovevizo");
        int64_t last = 0;
        EXPECT_EQ(prefs.FindInt64("last_used", &last), B_OK);
        EXPECT_GT(last, 0);
        EXPECT_FALSE(prefs.HasData("adatlink_type", platform::Message::Int32Type));
    }

    // The start-up report: banner, processor and memory.
    EXPECT_TRUE(std::regex_search(first.log, std::regex(R"(\]: MORVA v\d+\.\d+\.\d+. Startup \w{3} \w{3} )")))
        << first.log;
    // The banner carries the program's own version record, not zeros.
    EXPECT_EQ(first.log.find("MORVA v0.0.0"), std::string::npos) << first.log;
    EXPECT_TRUE(std::regex_search(first.log, std::regex(R"(\]: CPU:  .+ \(\d+ MHz\)\n)"))) << first.log;
    EXPECT_TRUE(std::regex_search(first.log, std::regex(R"(\]: RAM:  \d+ Mbytes\n)"))) << first.log;

    // Tasks made in table order (both remote-bus pairs in mode 2), scheduled
    // in start order; the key-log manager and record recovery never run.
    EXPECT_NE(Find(first.log, "]: Get both port: 0 + 1\n"), std::string::npos);
    EXPECT_EQ(Lines(first.log, "Made "), kMadeDefault);
    const std::vector<std::string> scheduled = {
        "RBX:RemoteBusTransmitter",
        "RBR:RemoteBusReceiver",
        "RBX:RemoteBusTransmitter",
        "RBR:RemoteBusReceiver",
        "CTL:Controller",
        "DLG:DialogManager",
        "ARC:Archiver",
        "MLN:RovazUriz",
        "MLR:RovazUrizReceiver",
        "MLX:RovazUrizTransmitter",
        "MIR:MIDIReceiver",
        "MIT:MIDITransmitter",
        "MMC:MIDIMachineControl",
        "SXC:SonyTransceiver",
        "STP:SonyTransport",
        "MCR:MacroManager",
        "MBG:KeylogManager",
        "BGD:BackgroundTaskManager",
        "NLN:NetworkLink",
        "NLR:NetworkLinkReceiver",
        "NLX:NetworkLinkTransmitter",
    };
    EXPECT_EQ(Lines(first.log, "Scheduled "), scheduled);

    // Shut-down in order: the interchange engine, then every task stopped
    // and joined, then the system.
    size_t quit = Find(first.log, "Quit:\tprepare track manager to unmount everything");
    size_t system = Find(first.log, "Shutdown the system");
    size_t stopping = Find(first.log, "Stopping CTL:Controller");
    size_t stopped = Find(first.log, "Stopped everything.");
    ASSERT_NE(quit, std::string::npos);
    EXPECT_LT(quit, system);
    EXPECT_LT(system, stopping);
    EXPECT_LT(stopping, stopped);
    EXPECT_NE(stopped, std::string::npos);
    // Every scheduled task and the timer task are stopped; so is the
    // controller's animator when the controller's start-up has made it.
    std::vector<std::string> stoppedTasks = Lines(first.log, "Stopping ");
    // The display's animator is stopped first of all, before the tasks are
    // held.
    ASSERT_FALSE(stoppedTasks.empty());
    EXPECT_EQ(stoppedTasks.front(), "GAN:GrafixAnimator");
    EXPECT_LT(system, Find(first.log, "Stopping GAN:GrafixAnimator"));
    stoppedTasks.erase(stoppedTasks.begin());
    stoppedTasks.erase(std::remove(stoppedTasks.begin(), stoppedTasks.end(), "ANI:Animator"), stoppedTasks.end());
    EXPECT_EQ(stoppedTasks.size(), scheduled.size() + 1);
    EXPECT_EQ(Find(first.log, "did not end in time"), std::string::npos);

    // The same report is in the start's debug log file on the archive
    // partition.
    std::string logText;
    for (auto &e : std::filesystem::directory_iterator(home.Path() + "/Archive/System Files/Debug Logs")) {
        std::ifstream in(e.path(), std::ios::binary);
        logText.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(logText.find("CPU:  "), std::string::npos);
    EXPECT_NE(logText.find("Made NLX:NetworkLinkTransmitter"), std::string::npos);
    EXPECT_NE(logText.find("Stopped everything."), std::string::npos);

    RunResult second = StartAndStop(home.Path());
    ASSERT_EQ(second.exit, 0) << second.log;
    EXPECT_EQ(StoredInt32("use_count"), 2);
}

// The headless screen answers with the monitors unit.conf names: an
// internal panel alone always starts the main window at 1024 x 600,
// whatever size the settings keep; an external monitor (the default) starts
// it at the configured size. Start-up reads only the proposal's monitor
// bits: the monitor report is not logged.
TEST(MorvaStart, TheScreenMonitorPicksTheStartSize)
{
    struct Case {
        const char *conf;
        const char *window;
    };
    const Case cases[] = {
        {"screen_monitor = internal\n", "]: SCREEN: window 1 'MORVA 6' 1024x600\n"},
        {"", "]: SCREEN: window 1 'MORVA 6' 1680x1050\n"},
    };
    for (const Case &c : cases) {
        ScopedUnitHome home;
        {
            std::ofstream conf(std::filesystem::path(home.Path()) / "unit.conf");
            conf << c.conf;
        }
        {
            TPreferences prefs("Morva24_prefs");
            prefs.SetInt32("graphics_width", 1680);
            prefs.SetInt32("graphics_height", 1050);
        }
        RunResult r = StartAndStop(home.Path());
        ASSERT_EQ(r.exit, 0) << r.log;
        EXPECT_NE(Find(r.log, "]: SCREEN: propose 1440x900\n"), std::string::npos) << r.log;
        EXPECT_NE(Find(r.log, c.window), std::string::npos) << c.conf << r.log;
        EXPECT_EQ(Find(r.log, "####Found"), std::string::npos);
        EXPECT_LT(Find(r.log, "]: SCREEN: show 2\n"), Find(r.log, "]: SCREEN: show 1\n"));
    }
}

TEST(MorvaStart, StoredPortModeAndRecordRecoveryAreApplied)
{
    ScopedUnitHome home;
    {
        TPreferences prefs("Morva24_prefs");
        prefs.SetInt32("use_count", 7);
        prefs.SetInt32("remote_port_mode", 1);
        prefs.SetInt32("record_recovery_mode", 1);
    }
    RunResult r = StartAndStop(home.Path());
    ASSERT_EQ(r.exit, 0) << r.log;
    // Mode 1 opens only the host's serial port 1 for the remote bus.
    EXPECT_NE(Find(r.log, "]: Get simple port: 1\n"), std::string::npos) << r.log;
    EXPECT_EQ(Find(r.log, "Get both port"), std::string::npos);
    std::vector<std::string> made = Lines(r.log, "Made ");
    EXPECT_EQ(std::count(made.begin(), made.end(), "RBX:RemoteBusTransmitter"), 1);
    EXPECT_EQ(std::count(made.begin(), made.end(), "RBR:RemoteBusReceiver"), 1);
    std::vector<std::string> scheduled = Lines(r.log, "Scheduled ");
    ASSERT_FALSE(scheduled.empty());
    // Record recovery is scheduled after every other task.
    EXPECT_EQ(scheduled.back(), "CFT:CFTManager");
    // The key-log task runs from start-up to take the dialogs' copies.
    EXPECT_EQ(std::count(scheduled.begin(), scheduled.end(), "MBG:KeylogManager"), 1);
    EXPECT_EQ(StoredInt32("use_count"), 8);
    EXPECT_EQ(StoredInt32("remote_port_mode"), 1);
}

namespace {

// The text of every debug log below a log folder, one after the other.
std::string LogFiles(const std::string &folder)
{
    std::string text;
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(e.path(), std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
}

size_t Count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t pos = 0; (pos = text.find(needle, pos)) != std::string::npos; pos += needle.size())
        ++n;
    return n;
}

}  // namespace

TEST(MorvaStart, ClosedStandardStreamsDoNotDoubleTheLog)
{
    ScopedUnitHome home;
    const std::string logs = home.Path() + "/Archive/System Files/Debug Logs";
    ChildProcess morva({MORVA_EXE}, {"MORVA_ROOT=" + home.Path()}, {.closeStdout = true});
    bool up = morva::test::WaitUntil(
        [&] { return LogFiles(logs).find("Scheduled NLX:NetworkLinkTransmitter") != std::string::npos; },
        std::chrono::milliseconds(kProcessLimitMs));
    morva.Signal(SIGTERM);
    ASSERT_EQ(morva.Wait(kProcessLimitMs), 0) << morva.Output();
    ASSERT_TRUE(up);
    std::string log = LogFiles(logs);
    EXPECT_EQ(Count(log, "Scheduled NLX:NetworkLinkTransmitter"), 1u) << log;
    EXPECT_EQ(Count(log, "Stopped everything."), 1u) << log;
}

TEST(MorvaStart, ExistingLowerCaseArchiveFolderTakesTheLogs)
{
    ScopedUnitHome home;
    std::filesystem::create_directories(home.Path() + "/archive");
    RunResult r = StartAndStop(home.Path());
    ASSERT_EQ(r.exit, 0) << r.log;
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/Archive"));
    EXPECT_NE(LogFiles(home.Path() + "/archive/System Files/Debug Logs").find("Stopped everything."),
              std::string::npos);
}

TEST(MorvaStart, AFirstStartMakesEveryFolderOfTheHome)
{
    ScopedUnitHome home;
    RunResult r = StartAndStop(home.Path());
    ASSERT_EQ(r.exit, 0) << r.log;
    for (const char *folder : {"home", "settings", "drivers", "devices", "Archive/System Files/Debug Logs"})
        EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/" + folder)) << folder;
}

// The image comparison below is the judge of "left the disk images alone":
// it must see a byte changed in data or in a hole, a hole against written
// zeros as equal, and a length changed.
TEST(MorvaStart, ImageComparisonSeesEveryChangedByte)
{
    ScopedUnitHome home;
    const std::string a = home.Path() + "/a.img", b = home.Path() + "/b.img";
    constexpr off_t kSize = off_t(64) << 20, kData = off_t(40) << 20;
    struct Case {
        const char *name;
        off_t at;  // where b gets one more byte than a, -1 none
        char byte;
        off_t size;  // b's length
        bool same;
    } cases[] = {
        {"identical", -1, 0, kSize, true},
        {"zeros written into a hole", 8 << 20, 0, kSize, true},
        {"a byte changed in a hole", 8 << 20, 7, kSize, false},
        {"a byte changed in data", kData + 5, 7, kSize, false},
        {"a byte changed at the end", kSize - 1, 7, kSize, false},
        {"a longer file", -1, 0, kSize + 512, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string *path : {&a, &b}) {
            const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, path == &b ? c.size : kSize), 0);
            ASSERT_EQ(::pwrite(fd, "data", 4, kData), 4);
            if (path == &b && c.at >= 0) {
                ASSERT_EQ(::pwrite(fd, &c.byte, 1, c.at), 1);
            }
            ::close(fd);
        }
        EXPECT_EQ(SameContent(a, b), c.same);
        EXPECT_EQ(SameContent(b, a), c.same);
    }
}

// One recorder per home: of four starts at once on a fresh home, one runs
// and the others stop at once, naming the running one's process, and leave
// the disk images alone; once it has stopped, a start succeeds again.
TEST(MorvaStart, ConcurrentStartsOnOneHomeLeaveOneRunning)
{
    ScopedUnitHome home;
    RunResult first = StartAndStop(home.Path());
    ASSERT_EQ(first.exit, 0) << first.log;
    // The running recorder mounts its recording disk and, at its quit, saves
    // the project and writes the disk notes again as they were, with new
    // times (in the directory and on the notes' "Disk Map Created" line); so
    // the disk's files and their bytes are compared, read by mtools, with
    // that line's time left out.
    const std::string disk = home.Path() + "/devices/disk0.img";
    const std::string before = FilesOnDisk(disk, home.Path() + "/files.before");
    ASSERT_NE(before.find("./"), std::string::npos) << "no file read off the disk";
    auto unchanged = [&] { return FilesOnDisk(disk, home.Path() + "/files.after") == before; };

    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{MORVA_EXE},
                                                      std::vector<std::string>{"MORVA_ROOT=" + home.Path()}));
    // Each start ends in the refusal or in the running recorder's last
    // start-up line; waiting for either, rather than for the refusal alone
    // for a fixed time, keeps a refusal that comes late on a busy machine
    // from passing for the running recorder.
    const std::string kRefused = "is in use by process", kReady = "Scheduled NLX:NetworkLinkTransmitter";
    auto outcome = [&](ChildProcess &run) {
        for (int waited = 0; waited < kProcessLimitMs; waited += 250) {
            if (run.WaitForOutput(kRefused, 250))
                return kRefused;
            if (run.Output().find(kReady) != std::string::npos)
                return kReady;
        }
        return std::string("neither line");
    };
    std::vector<int> refused;
    ChildProcess *running = nullptr;
    for (auto &run : runs) {
        const std::string how = outcome(*run);
        if (how == kRefused) {
            refused.push_back(run->Wait(kProcessLimitMs));
            EXPECT_EQ(run->Output().find("Logging debug to"), std::string::npos) << run->Output();
        } else {
            EXPECT_EQ(how, kReady) << run->Output();
            EXPECT_EQ(running, nullptr) << "two recorders run on one home";
            running = run.get();
        }
    }
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(refused, std::vector<int>(3, 1));
    for (auto &run : runs) {
        if (run.get() != running) {
            EXPECT_NE(run->Output().find("by process " + std::to_string(running->Pid())), std::string::npos)
                << run->Output();
        }
    }
    running->Signal(SIGTERM);
    EXPECT_EQ(running->Wait(kProcessLimitMs), 0) << running->Output();
    EXPECT_TRUE(unchanged()) << "the disk's files changed";

    RunResult again = StartAndStop(home.Path());
    EXPECT_EQ(again.exit, 0) << again.log;
}

// A unit.conf that is a FIFO or a folder is never waited on: the start
// completes with the default unit's values and a quit signal stops it.
TEST(MorvaStart, AUnitConfThatIsNoFileDoesNotHoldTheStart)
{
    for (const char *kind : {"fifo", "folder"}) {
        ScopedUnitHome home;
        std::string conf = home.Path() + "/unit.conf";
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo(conf.c_str(), 0644), 0);
        else
            std::filesystem::create_directory(conf);
        RunResult r = StartAndStop(home.Path(), SIGINT);
        EXPECT_EQ(r.exit, 0) << kind << "\n" << r.log;
        EXPECT_NE(Find(r.log, "is not a regular file; the defaults serve"), std::string::npos) << kind << r.log;
    }
}

// The start-up mount resets the archiver: a request its own task answers
// (the line comes from the archiver's task), which then idles.
TEST(MorvaStart, TheStartUpMountResetsTheArchiverOnItsTask)
{
    ScopedUnitHome home;
    ChildProcess morva({MORVA_EXE}, {"MORVA_ROOT=" + home.Path()});
    bool reset = morva.WaitForOutput("Archiver Reset", kProcessLimitMs);
    morva.Signal(SIGTERM);
    int exit = morva.Wait(kProcessLimitMs);
    std::string log = morva.Output();
    EXPECT_TRUE(reset) << log;
    EXPECT_EQ(exit, 0) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("ARC\\[[^\\]]*\\]: Archiver Reset -: DISK-BACK"))) << log;
}

TEST(MorvaStart, TheControllerStartsUpWithItsEngineWithoutACard)
{
    ScopedUnitHome home;
    ChildProcess morva({MORVA_EXE}, {"MORVA_ROOT=" + home.Path()});
    // The controller task's start-up: the engine object initialised, then
    // the preferences loaded (a fresh home has no preference file).
    bool started = morva.WaitForOutput("Default preferences assumed.", kProcessLimitMs);
    morva.Signal(SIGTERM);
    int exit = morva.Wait(kProcessLimitMs);
    std::string log = morva.Output();
    EXPECT_TRUE(started) << log;
    EXPECT_EQ(exit, 0) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("CTL\\[[^\\]]*\\]: TDIF: NOT PRESENT"))) << log;
    EXPECT_NE(Find(log, "Stopped everything."), std::string::npos) << log;
}
