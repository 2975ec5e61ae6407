// Start-up time: the recorder started as a user starts it, on a terminal,
// for a first start of a default unit in a fresh home, from its first line
// to the keyboard line (the ready line). Each run gets a home of its own;
// every line the program prints is timed as it arrives, and the longest
// gaps between lines say where the time goes (each with the line it
// follows, which names the step that took the time), and the two waits for
// the hardware (the sync card's chip load, the I/O's clock after the rate)
// are told apart. The median run's figure is judged
// against the goal; the load average is printed beside it.
//
// STARTUP_RUNS sets the number of runs (5 unless given).
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalSeconds = 2.0;
constexpr const char *kReadyLine = "Keyboard: Space play";

struct Line {
    double at;  // seconds after the first line arrived
    std::string text;
};

struct Run {
    bool ready = false;
    double seconds = 0;  // first line to the ready line
    std::vector<Line> lines;
};

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// One first start in a fresh home, on a pseudo-terminal, every line shown;
// quit with Ctrl-C once ready.
Run FirstStart(int index)
{
    Run run;
    const std::string home = (std::filesystem::temp_directory_path() /
                              ("morva-bench-startup-" + std::to_string(::getpid()) + "-" + std::to_string(index)))
                                 .string();
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        setenv("MORVA_ROOT", home.c_str(), 1);
        setenv("MORVA_CONSOLE", "all", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const std::string exe = std::string(MORVA_BUILD_DIR) + "/app/morva";
        execl(exe.c_str(), exe.c_str(), (char *)nullptr);
        _exit(127);
    }
    if (pid < 0)
        return run;
    Clock::time_point first{};
    bool started = false;
    std::string pending;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!run.ready && Clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        const Clock::time_point now = Clock::now();
        if (!started) {
            first = now;
            started = true;
        }
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string text = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            const double at = std::chrono::duration<double>(now - first).count();
            run.lines.push_back({at, text});
            if (text.find(kReadyLine) != std::string::npos) {
                run.ready = true;
                run.seconds = at;
                break;
            }
        }
    }
    // Ctrl-C quits in order; a run that does not end is killed.
    (void)!write(master, "\x03", 1);
    const auto quitBy = Clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > quitBy) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        // What it prints while it quits is read, so it never waits on a
        // full terminal.
        char buffer[4096];
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0)
            (void)!read(master, buffer, sizeof buffer);
    }
    close(master);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return run;
}

// The longest gaps between a run's lines, longest first, each with the
// line before it.
void WhereTheTimeGoes(const Run &run, size_t count)
{
    struct Gap {
        double seconds;
        size_t after;
    };
    std::vector<Gap> gaps;
    for (size_t i = 1; i < run.lines.size(); ++i)
        gaps.push_back({run.lines[i].at - run.lines[i - 1].at, i - 1});
    std::sort(gaps.begin(), gaps.end(), [](const Gap &a, const Gap &b) { return a.seconds > b.seconds; });
    if (gaps.size() > count)
        gaps.resize(count);
    double shown = 0;
    for (const Gap &g : gaps) {
        shown += g.seconds;
        std::printf("  %6.0f ms after line %3zu at %6.0f ms: %.110s\n", g.seconds * 1000, g.after + 1,
                    run.lines[g.after].at * 1000, run.lines[g.after].text.c_str());
    }
    std::printf("  the %zu longest gaps: %.0f ms of %.0f ms; %zu lines in all\n", gaps.size(), shown * 1000,
                run.seconds * 1000, run.lines.size());
}

// The program's own stamp of a line ("SYS[Wed:16-18h:25m:08.408s]: ..."),
// in seconds of the day; negative when the line has none. The steps below
// are timed by the stamps: the terminal may take a burst of lines late.
double Stamp(const std::string &text)
{
    const size_t at = text.find("h:");
    if (at == std::string::npos || at < 2)
        return -1;
    int hours = 0, minutes = 0;
    double seconds = 0;
    if (std::sscanf(text.c_str() + at - 2, "%2dh:%2dm:%lfs]", &hours, &minutes, &seconds) != 3)
        return -1;
    return hours * 3600.0 + minutes * 60 + seconds;
}

// The waits a start makes for the hardware (docs/simulated-hardware.md):
// each ends when the simulated hardware reports ready or locked, its
// hardware time the bound; each from the line that starts it to the line
// after the one that ends it.
struct KeptWait {
    const char *name;
    const char *from;
    const char *to;
};
constexpr KeptWait kKeptWaits[] = {
    {"sync card chip load (PROG- pulse, settles to the chip's ready line)", "to Xilinx Chip",
     "Xilinx Chip is now configured"},
    {"I/O settle after the rate is set (to the clock's lock)", "***ConfigureIO MADI", "***ConfigureIO MADI"},
};

// Each hardware wait of the run, and what is left of the start without them.
void KeptWaits(const Run &run)
{
    double kept = 0;
    for (const KeptWait &w : kKeptWaits) {
        size_t from = 0;
        while (from < run.lines.size() && run.lines[from].text.find(w.from) == std::string::npos)
            ++from;
        size_t to = from;
        while (to < run.lines.size() && run.lines[to].text.find(w.to) == std::string::npos)
            ++to;
        const double begin = from < run.lines.size() ? Stamp(run.lines[from].text) : -1;
        const double end = to + 1 < run.lines.size() ? Stamp(run.lines[to + 1].text) : -1;
        if (begin < 0 || end < begin) {
            std::printf("  hardware wait, %s: not found\n", w.name);
            continue;
        }
        kept += end - begin;
        std::printf("  hardware wait, %s: %.0f ms\n", w.name, (end - begin) * 1000);
    }
    std::printf("  the start without the hardware waits: %.0f ms\n", (run.seconds - kept) * 1000);
}

}  // namespace

int main()
{
    int runs = 5;
    if (const char *s = std::getenv("STARTUP_RUNS"))
        runs = std::max(1, std::atoi(s));
    std::vector<Run> done;
    for (int i = 0; i < runs; ++i) {
        Run run = FirstStart(i);
        if (!run.ready) {
            std::printf("first start %d: no \"%s\" line within 120 s (%zu lines)\n", i + 1, kReadyLine,
                        run.lines.size());
            for (size_t k = run.lines.size() > 20 ? run.lines.size() - 20 : 0; k < run.lines.size(); ++k)
                std::printf("  %s\n", run.lines[k].text.c_str());
            return 1;
        }
        std::printf("first start %d: %.0f ms from the first line to the ready line\n", i + 1, run.seconds * 1000);
        std::fflush(stdout);
        done.push_back(std::move(run));
    }
    std::sort(done.begin(), done.end(), [](const Run &a, const Run &b) { return a.seconds < b.seconds; });
    const Run &median = done[done.size() / 2];
    std::printf("start-up, first start of a default unit in a fresh home, first line to ready: median %.2f s "
                "(%.2f to %.2f s over %d runs), goal %.1f s: %s  [load %s]\n",
                median.seconds, done.front().seconds, done.back().seconds, runs, kGoalSeconds,
                median.seconds <= kGoalSeconds ? "met" : "not met", LoadAverage().c_str());
    std::printf("where the median run's time goes:\n");
    WhereTheTimeGoes(median, 8);
    KeptWaits(median);
    return 0;
}
