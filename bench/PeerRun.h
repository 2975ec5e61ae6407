// Side-by-side measurement of the project and a peer in the same run, made
// to hold on a busy machine: the two run interleaved (project, peer,
// project, peer, ...) so that a burst of load falls on both, each at least
// five times, and only medians and their ratio are judged. Every verdict
// is printed with the machine's load average beside it, so a reader can
// tell a quiet run from a busy one.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace peerrun {

// The 1, 5 and 15 minute load averages and the cores this process may run
// on, as one text ("load 2.31 1.80 1.02 on 4 of 8 cores").
inline std::string LoadText()
{
    double load[3] = {-1, -1, -1};
    if (getloadavg(load, 3) != 3)
        load[0] = load[1] = load[2] = -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    char text[96];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f on %d of %ld cores", load[0], load[1], load[2], usable,
                  sysconf(_SC_NPROCESSORS_ONLN));
    return text;
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One measured run: seconds of wall time and, for a child process, its
// peak resident size in MB (0 when not measured). `ok` false on failure.
struct Sample {
    double seconds = 0;
    double peakMB = 0;
    // Processor time (user and system): of the measuring thread for work
    // timed by Time, of the child for RunProcess, of every thread for
    // TimeProcess; 0 when not measured.
    double cpuSeconds = 0;
    bool ok = true;
};

// The calling thread's processor time in seconds.
inline double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Processor time (user and system) of every thread of this process, and of
// the finished children this process has waited for, in seconds.
inline double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
inline double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs a shell command as a child process and measures it whole: its
// start-up, its work and its exit, and its own peak resident size.
inline Sample RunProcess(const std::string &command)
{
    Sample s;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", ("exec " + command + " > /dev/null 2>&1").c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        s.ok = false;
        return s;
    }
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s.peakMB = double(usage.ru_maxrss) / 1024.0;
    s.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return s;
}

// Wall time and the processor time `cpuClock` counts over the work.
inline Sample TimeOn(double (*cpuClock)(), const std::function<bool()> &work)
{
    Sample s;
    const double cpu0 = cpuClock();
    auto t0 = std::chrono::steady_clock::now();
    s.ok = work();
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s.cpuSeconds = cpuClock() - cpu0;
    return s;
}

// Times a function in this process: wall time and the thread's processor
// time. On a machine with more runnable work than cores the wall time of
// long computing stretches grows with the load while short system calls
// are hardly touched, so a ratio of wall times between a computing side
// and a system-call side moves with the load; the processor time does not.
inline Sample Time(const std::function<bool()> &work) { return TimeOn(ThreadCpuSeconds, work); }

// Times a function whose work runs on other threads of this process too
// (a request answered by another task): wall time and the processor time
// of every thread of the process. The wall time of such work on a machine
// with more runnable work than cores holds each hand-over between threads
// until a core is free, which the work itself does not decide.
inline Sample TimeProcess(const std::function<bool()> &work) { return TimeOn(ProcessCpuSeconds, work); }

// The samples of one side.
struct Side {
    std::vector<double> seconds, peakMB, cpuSeconds;
    int failures = 0;
    void Add(const Sample &s)
    {
        if (!s.ok) {
            ++failures;
            return;
        }
        seconds.push_back(s.seconds);
        peakMB.push_back(s.peakMB);
        cpuSeconds.push_back(s.cpuSeconds);
    }
    double MedianSeconds() const { return Median(seconds); }
    double MedianCpuSeconds() const { return Median(cpuSeconds); }
    double MedianPeakMB() const { return Median(peakMB); }
};

// Runs project and peer alternately `rounds` times (at least five), the
// project first in even rounds and the peer first in odd ones.
inline void Interleave(int rounds, const std::function<Sample()> &project, const std::function<Sample()> &peer,
                       Side *projectSide, Side *peerSide)
{
    rounds = std::max(rounds, 5);
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            projectSide->Add(project());
            peerSide->Add(peer());
        } else {
            peerSide->Add(peer());
            projectSide->Add(project());
        }
    }
}

// Prints one verdict line: the ratio of two medians against its goal (at
// most `goal` when `atMost`, else at least), with the load beside it.
inline bool Verdict(const char *what, double ratio, double goal, bool atMost = true)
{
    bool met = atMost ? ratio <= goal : ratio >= goal;
    std::printf("  %-34s %8.2fx   (goal %s %.2fx: %s)   [%s]\n", what, ratio, atMost ? "<=" : ">=", goal,
                met ? "met" : "NOT met", LoadText().c_str());
    std::fflush(stdout);
    return met;
}

// Prints a measured figure against a bound that is not a ratio (a latency
// against its budget, a memory peak against its limit).
inline bool Bound(const char *what, double value, const char *unit, double limit, bool atMost = true)
{
    bool met = atMost ? value <= limit : value >= limit;
    std::printf("  %-34s %8.2f %s (goal %s %.2f %s: %s)   [%s]\n", what, value, unit, atMost ? "<=" : ">=", limit, unit,
                met ? "met" : "NOT met", LoadText().c_str());
    std::fflush(stdout);
    return met;
}

}  // namespace peerrun
