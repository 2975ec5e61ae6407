// A main for Google Benchmark programs that compare the project with a
// peer: each pair (a project benchmark and the peer's benchmark of the
// same work) runs interleaved, project and peer taking turns, at least
// five rounds each; the medians of their real time per iteration, the
// ratio (project time / peer time) and the goal with its verdict are
// printed with the load average beside them. Benchmarks in no pair run
// once after the pairs. With --benchmark_filter=REGEX only the pairs with a
// side the filter matches run (and, when no pair matches, the benchmarks it
// names), so one comparison of a program can be run or profiled alone.
//
// A pair may be judged on processor time instead (`onCpu`): the project's
// benchmark measures the processor time of every thread of its process
// (MeasureProcessCPUTime), and a peer run as a child process reports the
// child's processor time per iteration in the counter kChildCpu (see
// ChildCpu below). That is the fair figure for work handed between threads
// or to a child: on a machine with more runnable work than cores, each
// hand-over waits for a core, and the wall time grows with the machine's
// load rather than with the work. Wall-time medians are printed beside it.
//
// Each benchmark's turn runs for at least --benchmark_min_time seconds
// (0.2 unless given): five turns a side already give stable medians, and
// a longer turn only made a busy machine's run longer.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "PeerRun.h"

namespace peerrun {

struct Pair {
    const char *what;     // the verdict's text
    const char *project;  // benchmark names as they are reported
    const char *peer;
    double goal;         // project time / peer time at most this; 0: the
                         // ratio is shown for information, without a verdict
    bool onCpu = false;  // judged on processor time (see above)
};

// The counter a peer benchmark run as a child process sets to the child's
// processor seconds per iteration.
inline constexpr const char *kChildCpu = "child_cpu_s";

// Runs a shell command for a benchmark as std::system does and adds the
// child's processor time to *cpuSeconds; false when it failed.
inline bool ChildCpu(const std::string &command, double *cpuSeconds)
{
    const double before = ChildrenCpuSeconds();
    const bool ok = std::system(command.c_str()) == 0;
    *cpuSeconds += ChildrenCpuSeconds() - before;
    return ok;
}

// Sets kChildCpu from the child processor seconds of all iterations.
inline void ReportChildCpu(benchmark::State &state, double cpuSeconds)
{
    state.counters[kChildCpu] = benchmark::Counter(cpuSeconds, benchmark::Counter::kAvgIterations);
}

// The figures of one run, per iteration: wall time in the benchmark's
// time unit and processor seconds (the measured threads' and a child's).
struct RunTimes {
    double real = -1;
    double cpuSeconds = -1;
};

// Keeps the times per iteration of the last run of each benchmark.
class LastRunReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            RunTimes t;
            if (!run.error_occurred) {
                t.real = run.GetAdjustedRealTime();
                t.cpuSeconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                auto child = run.counters.find(kChildCpu);
                if (child != run.counters.end())
                    t.cpuSeconds += child->second.value;
            }
            last[run.benchmark_name()] = t;
        }
    }
    std::map<std::string, RunTimes> last;
};

inline std::string Exact(const std::string &name)
{
    std::string out = "^";
    for (char c : name) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    // A name as registered; the run's name may carry "/iterations:3" and
    // the like.
    return out + "(/.*)?$";
}

// The last times of the benchmark registered as `name` (-1 when none).
inline RunTimes LastTime(const std::map<std::string, RunTimes> &last, const std::string &name)
{
    for (const auto &[key, time] : last)
        if (key == name || key.compare(0, name.size() + 1, name + "/") == 0)
            return time;
    return RunTimes{};
}

// The arguments with --benchmark_min_time=0.2 added unless one is given.
inline std::vector<char *> WithMinTime(int argc, char **argv)
{
    static char minTime[] = "--benchmark_min_time=0.2";
    std::vector<char *> args(argv, argv + argc);
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).rfind("--benchmark_min_time", 0) == 0;
    if (!given)
        args.insert(args.begin() + (argc > 0 ? 1 : 0), minTime);
    args.push_back(nullptr);
    return args;
}

// Whether the filter given on the command line (empty or "all" when none)
// selects the benchmark `name`.
inline bool Selected(const std::string &filter, const std::string &name)
{
    if (filter.empty() || filter == "all" || filter == ".")
        return true;
    bool negative = filter[0] == '-';
    std::regex re(negative ? filter.substr(1) : filter);
    return std::regex_search(name, re) != negative;
}

inline int Main(int argc, char **argv, const std::vector<Pair> &pairs, int rounds = 5)
{
    std::vector<char *> args = WithMinTime(argc, argv);
    argc = int(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    const std::string filter = benchmark::GetBenchmarkFilter();
    LastRunReporter reporter;
    std::vector<bool> chosen(pairs.size());
    bool anyChosen = false;
    for (size_t i = 0; i < pairs.size(); ++i) {
        chosen[i] = Selected(filter, pairs[i].project) || Selected(filter, pairs[i].peer);
        anyChosen = anyChosen || chosen[i];
    }
    std::set<std::string> paired;
    struct Result {
        Side project, peer;
    };
    std::vector<Result> results(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair &p = pairs[i];
        paired.insert(p.project);
        paired.insert(p.peer);
        if (!chosen[i])
            continue;
        auto run = [&](const char *name) {
            reporter.last.clear();
            benchmark::RunSpecifiedBenchmarks(&reporter, Exact(name));
            Sample s;
            const RunTimes t = LastTime(reporter.last, name);
            s.ok = t.real > 0;
            s.seconds = s.ok ? t.real : 0;
            s.cpuSeconds = s.ok ? t.cpuSeconds : 0;
            return s;
        };
        Interleave(
            rounds, [&] { return run(p.project); }, [&] { return run(p.peer); }, &results[i].project, &results[i].peer);
    }
    // The rest, once.
    std::string others;
    for (const std::string &name : paired) {
        if (!others.empty())
            others += '|';
        others += Exact(name);
    }
    if (filter.empty() || filter == "all" || filter == ".") {
        if (!paired.empty())
            benchmark::SetBenchmarkFilter("-" + others);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else if (!anyChosen) {
        benchmark::SetBenchmarkFilter(filter);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    std::printf("\nProject beside peer, interleaved (medians of the real time per iteration):\n");
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair &p = pairs[i];
        const Result &r = results[i];
        if (!chosen[i])
            continue;
        if (r.project.seconds.empty() || r.peer.seconds.empty()) {
            std::printf("  %-34s FAILED (%d and %d runs failed)\n", p.what, r.project.failures, r.peer.failures);
            continue;
        }
        std::printf("  %-34s %s %.4g beside %s %.4g (%zu and %zu runs, time units as above)\n", p.what, p.project,
                    r.project.MedianSeconds(), p.peer, r.peer.MedianSeconds(), r.project.seconds.size(),
                    r.peer.seconds.size());
        double ratio = r.project.MedianSeconds() / r.peer.MedianSeconds();
        if (p.onCpu) {
            std::printf("  %-34s %8.2fx   (wall time, for information)   [%s]\n", p.what, ratio, LoadText().c_str());
            std::printf("  %-34s processor %.4g s beside %.4g s a run (judged)\n", p.what, r.project.MedianCpuSeconds(),
                        r.peer.MedianCpuSeconds());
            ratio = r.peer.MedianCpuSeconds() > 0 ? r.project.MedianCpuSeconds() / r.peer.MedianCpuSeconds() : 0;
        }
        if (p.goal > 0)
            Verdict(p.onCpu ? (std::string(p.what) + ", processor").c_str() : p.what, ratio, p.goal);
        else
            std::printf("  %-34s %8.2fx   (for information, no goal)   [%s]\n", p.what, ratio, LoadText().c_str());
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace peerrun
