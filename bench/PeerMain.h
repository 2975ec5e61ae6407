// A main for Google Benchmark programs that compare the project with a
// peer: each pair (a project benchmark and the peer's benchmark of the
// same work) runs interleaved, project and peer taking turns, at least
// five rounds each; the medians of their real time per iteration, the
// ratio (project time / peer time) and the goal with its verdict are
// printed with the load average beside them. Benchmarks in no pair run
// once after the pairs. With --benchmark_filter=REGEX only the pairs with a
// side the filter matches run (and, when no pair matches, the benchmarks it
// names), so one comparison of a program can be run or profiled alone.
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
    double goal;          // project time / peer time at most this; 0: the
                          // ratio is shown for information, without a verdict
};

// Keeps the real time per iteration of the last run of each benchmark.
class LastRunReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                last[run.benchmark_name()] = run.error_occurred ? -1 : run.GetAdjustedRealTime();
    }
    std::map<std::string, double> last;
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

// The last time of the benchmark registered as `name`, or -1.
inline double LastTime(const std::map<std::string, double> &last, const std::string &name)
{
    for (const auto &[key, time] : last)
        if (key == name || key.compare(0, name.size() + 1, name + "/") == 0)
            return time;
    return -1;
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
            double t = LastTime(reporter.last, name);
            s.ok = t > 0;
            s.seconds = s.ok ? t : 0;
            return s;
        };
        Interleave(
            rounds, [&] { return run(p.project); }, [&] { return run(p.peer); }, &results[i].project,
            &results[i].peer);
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
        std::printf("  %-34s %s %.4g beside %s %.4g (%zu and %zu runs, time units as above)\n", p.what,
                    p.project, r.project.MedianSeconds(), p.peer, r.peer.MedianSeconds(), r.project.seconds.size(),
                    r.peer.seconds.size());
        const double ratio = r.project.MedianSeconds() / r.peer.MedianSeconds();
        if (p.goal > 0)
            Verdict(p.what, ratio, p.goal);
        else
            std::printf("  %-34s %8.2fx   (for information, no goal)   [%s]\n", p.what, ratio, LoadText().c_str());
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace peerrun
