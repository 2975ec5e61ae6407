// A device's request log keeps the newest requests, oldest first, once
// more have come than it holds; clearing it starts it afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/LoggedDevice.h"

namespace {

sim::DeviceRequest Numbered(uint32_t n) { return {sim::DeviceRequest::Control, n, nullptr, 0, 0}; }

TEST(RequestLog, KeepsTheNewestRequestsOldestFirst)
{
    constexpr size_t kMax = sim::RequestLog::kMaxRequests;
    struct Case {
        size_t added;
    } cases[] = {{3}, {kMax}, {kMax + 1}, {2 * kMax + 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.added);
        sim::RequestLog log;
        for (size_t i = 0; i < c.added; ++i)
            log.Add(Numbered(uint32_t(i)));
        const std::vector<sim::DeviceRequest> kept = log.Requests();
        const size_t want = std::min(c.added, kMax);
        ASSERT_EQ(kept.size(), want);
        EXPECT_EQ(log.Count(), want);
        for (size_t i = 0; i < kept.size(); ++i)
            ASSERT_EQ(kept[i].command, uint32_t(c.added - want + i)) << i;
        log.Clear();
        EXPECT_EQ(log.Count(), 0u);
        log.Add(Numbered(99));
        ASSERT_EQ(log.Requests().size(), 1u);
        EXPECT_EQ(log.Requests()[0].command, 99u);
    }
}

}  // namespace
