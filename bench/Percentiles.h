// The 50th and 99th percentiles of a run of latency samples.
#pragma once

#include <algorithm>
#include <vector>

struct Percentiles {
    double p50 = 0, p99 = 0;
};

inline Percentiles Of(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    Percentiles p;
    if (!us.empty()) {
        p.p50 = us[us.size() / 2];
        p.p99 = us[size_t(0.99 * double(us.size() - 1))];
    }
    return p;
}
