// Gaps in the host audio path, seen by a user: every stop logs the run's
// periods, late buffers, lost records and missed periods, and a run with a
// gap names each take it recorded. The gap is forced on the stepped card:
// its clock runs several periods on while the host is held off, so the
// card plays buffers the host never wrote.
#include <cstdio>

#include "RecordTakeFixture.h"
#include "support/LogCapture.h"

using namespace recordtest;

namespace {

struct RunLine {
    unsigned long long periods = 0, late = 0, lost = 0, missed = 0;
};

// The one stop line in `log`; fails when there is not exactly one.
RunLine StopLine(const morva::test::LogCapture &log)
{
    RunLine line;
    const std::string text = log.Text();
    const std::string head = "Audio: run ended: ";
    const size_t at = text.find(head);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(log.Count(head), 1) << text;
    if (at == std::string::npos)
        return line;
    EXPECT_EQ(std::sscanf(text.c_str() + at + head.size(),
                          "%llu periods, %llu late buffers, %llu lost records, %llu missed periods", &line.periods,
                          &line.late, &line.lost, &line.missed),
              4)
        << text.substr(at, 160);
    return line;
}

// Two passes on one volume: a clean take, then a take during which the
// card runs three periods with the host held off.
TEST_F(RecordTake, AStopLogsTheRunsGapsAndNamesTheTakesOfARunWithAGap)
{
    MountVolume("MORVA_BWAV", 3, BootSector::kFAT32);
    if (HasFatalFailure())
        return;
    const long long spc = (long long)vol->SamplesPerCluster();
    const long long zero = (long long)SampleNumber(0).Bias();
    struct Pass {
        bool forceLate;
        long long cue;
    } passes[] = {{false, zero + 48000}, {true, zero + 960000}};
    for (const Pass &p : passes) {
        SCOPED_TRACE(p.forceLate ? "late buffers forced" : "clean");
        const long long in = p.cue + 6400, out = in + 2 * spc + 6400;
        const uint64_t late0 = Card()->LateBuffers(), lost0 = Card()->LostRecords();
        morva::test::LogCapture log;
        auto holdHostOff = [&] {
            ASSERT_TRUE(Card()->Step(3 * Audio::BufferSamples()));
            ASSERT_TRUE(HostCaughtUp());
            Service();
        };
        ASSERT_NO_FATAL_FAILURE(Record(2, p.cue, in, out, p.forceLate ? std::function<void()>(holdHostOff) : nullptr));
        const std::vector<Take> takes = Takes();
        ASSERT_EQ(takes.size(), 2u);
        const RunLine line = StopLine(log);
        EXPECT_EQ(line.late, Card()->LateBuffers() - late0);
        EXPECT_EQ(line.lost, Card()->LostRecords() - lost0);
        EXPECT_GT(line.periods, 0u);
        const std::string text = log.Text();
        for (const Take &take : takes) {
            const std::string named = "Audio: take " + Hex8(take.region.File().ID()) + " of track " +
                                      std::to_string(take.track + 1) + " has a gap\n";
            EXPECT_EQ(log.Count(named), p.forceLate ? 1 : 0) << text;
        }
        if (p.forceLate) {
            EXPECT_GT(line.late, 0u) << text;
        } else {
            EXPECT_EQ(line.late + line.lost + line.missed, 0u) << text;
            EXPECT_EQ(log.Count("has a gap"), 0) << text;
        }
        ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
        ASSERT_EQ(engine->MoreClusts(0, 1), 0);
    }
}

}  // namespace
