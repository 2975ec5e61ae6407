// Track counts, disk groups, recording capacity, reserved space and the
// circular offset and counter arithmetic; the last two also against an
// independent modular reference in python3.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "engine/StubEngineContext.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

using namespace enginetest;

// A mask is counted as two words of 24 tracks each, so all ones in a single 32-bit word gives 24,
// not 32, and a mask with one bit in each word gives 2.
TEST(RI8Arithmetic, TrackCounts)
{
    EXPECT_EQ(RI8::TrackCount(0xFFFFFFFFul), 24);
    EXPECT_EQ(RI8::TrackCount(0x000005ul), 2);
    EXPECT_EQ(RI8::TrackCount(PhysicalChannelMask::AllTracks()), 48);
    EXPECT_EQ(RI8::TrackCount(LogicalChannelMask(0x1, 0x800000)), 2);
    // Bits above the 24 tracks of a word are not tracks.
    EXPECT_EQ(RI8::TrackCount(BaseChannelMask(0xFF000001, 0xFF000000)), 1);
}

TEST(RI8Arithmetic, TracksPerDiskAndGroups)
{
    OpenEngine e;
    morva::test::LogCapture log;
    EXPECT_EQ(e.TracksPerDisk(24), 24);
    // Groups are runs of 24 consecutive tracks: 23 / 24 = 0 and 24 / 24 = 1, and group 1 starts at
    // track 1 * 24 = 24.
    EXPECT_EQ(e.Track2Group(23), 0);
    EXPECT_EQ(e.Track2Group(24), 1);
    EXPECT_EQ(e.Group2Track(1), 24);
    // 0 is refused when stored and when found.
    EXPECT_EQ(e.TracksPerDisk(0), 24);
    EXPECT_EQ(log.Count("RI8::TracksPerDisk( 0 ) IS NOT ALLOWED!"), 1);
    // Puts the 0 in place without the setter's check, so the reading side has to cope. Each of the
    // two lookups below logs once and still answers as if 24 were stored.
    e.RawTracksPerDisk(0);
    EXPECT_EQ(e.Track2Group(23), 0);
    EXPECT_EQ(e.Track2Group(24), 1);
    EXPECT_EQ(log.Count("RI8::TracksPerDisk() = 0 IS NOT ALLOWED! this="), 2);
}

TEST(RI8Arithmetic, CapacityTable)
{
    // 24-bit audio in 131072-byte clusters: 43680 samples a cluster.
    FileSystem::SampleSize(24);
    FileSystem::BytesPerCluster(131072);
    RateController controller(48000);
    OpenEngine e;
    e.TracksPerDisk(24);

    // Both formulas meet at 256 MB: 1863 s just below, 1899 s from there.
    EXPECT_EQ(e.Kbytes2Seconds(0x3FFFF), 1863u);
    EXPECT_EQ(e.Kbytes2Seconds(0x40000), 1899u);
    EXPECT_EQ(e.Kbytes2Seconds(0), 0u);

    // Group 0 holds the tracks of the first mask word and group 1 those of the second. The sizes
    // sit on either side of the 256 MB switch, so the groups give 1863 and 1899 seconds.
    e.Group(0, 1, 0x3FFFF, PhysicalChannelMask(0xFFFFFF, 0));
    e.Group(1, 1, 0x40000, PhysicalChannelMask(0, 0xFFFFFF));
    PhysicalChannelMask threeOfGroup0(0x7, 0);
    EXPECT_EQ(e.TrackSeconds(0), 1863u);
    // A group's time is that of a single track, shared by the tracks being recorded: 1863 / 3 =
    // 621.
    EXPECT_EQ(e.RecSeconds(0, threeOfGroup0), 1863u / 3);
    // No track of the mask in the group: no limit from it.
    EXPECT_EQ(e.RecSeconds(1, threeOfGroup0), 0xFFFFFFFFul);
    EXPECT_EQ(e.RecKsamples(1, threeOfGroup0), 0xFFFFFFFFul);
    // Group 1 reports 0xFFFFFFFF for this mask, so it drops out of the minimum and group 0's 621
    // remains.
    EXPECT_EQ(e.LeastRecSeconds(threeOfGroup0), 1863u / 3);
    EXPECT_EQ(e.LeastTrackSeconds(), 1863u);
    // 0x40000 KB is 2048 clusters of 128 KB; 2048 * 43680 samples / 1024 = 87360.
    EXPECT_EQ(e.TrackKsamples(1), 87360u);  // two whole clusters of kilobytes
    EXPECT_EQ(e.LeastRecKsamples(PhysicalChannelMask(0, 0x3)), 87360u / 2);
    // No group installed: no limit at all.
    e.Group(0, 0, 0, PhysicalChannelMask());
    e.Group(1, 0, 0, PhysicalChannelMask());
    EXPECT_EQ(e.LeastTrackSeconds(), 0xFFFFFFFFul);
    EXPECT_EQ(e.LeastRecSeconds(threeOfGroup0), 0xFFFFFFFFul);

    // A song rate of 0, or one below 32000, reads as 48000 per track, so
    // the arithmetic never divides by zero.
    controller.Rate(48000);
    // Reference values for the loop below, taken while the rate is a valid 48000. 0x40000 goes
    // through the formula for large sizes; 100 and 2 are less than one cluster.
    const unsigned long at48k[] = {e.Kbytes2Seconds(100), e.Kbytes2Seconds(0x40000), e.Kbytes2Seconds(2)};
    for (long rate : {0L, 500L}) {
        controller.Rate(rate);
        EXPECT_EQ(e.Kbytes2Seconds(100), at48k[0]) << rate;
        EXPECT_EQ(e.Kbytes2Seconds(0x40000), at48k[1]) << rate;
        EXPECT_EQ(e.Kbytes2Seconds(2), at48k[2]) << rate;
    }
}

TEST(RI8Arithmetic, CapacityFollowsTheContextRate)
{
    // The same 24-bit clusters as above: 1863 s of a 256 MB group at 48 kHz.
    FileSystem::SampleSize(24);
    // These settings are static and outlast a test, so they are set again here instead of relying
    // on the test above having run.
    FileSystem::BytesPerCluster(131072);
    OpenEngine e;
    e.TracksPerDisk(24);
    // Without a context the engine counts at 48 kHz.
    EXPECT_EQ(e.Kbytes2Seconds(0x3FFFF), 1863u);
    struct Case {
        unsigned long rate;
        unsigned long seconds;
    };
    // A rate of 0 gives no time rather than a division by zero.
    for (Case c : {Case{48000, 1863}, Case{96000, 931}, Case{44100, 2028}, Case{0, 0}}) {
        // Scoped to one pass: the context is current while it lives, and the check after the loop
        // confirms that none stays behind.
        StubEngineContext context;
        context.sampleRate = c.rate;
        EXPECT_EQ(e.Kbytes2Seconds(0x3FFFF), c.seconds) << c.rate;
    }
    EXPECT_EQ(EngineContext::Current(), nullptr);
}

TEST(RI8Arithmetic, ReservedDiskSpace)
{
    OpenEngine e;
    e.TracksPerDisk(24);
    HostVolume big(14, 5), small(15, 5);
    big.Capacity(100000000000LL);
    small.Capacity(10000000000LL);
    // 100000000000 / 512000 = 195312, rounded down. The same ratio gives 19531 for the small
    // volume, so the minimum of 138240 applies there, as it does with no volume.
    EXPECT_EQ(e.ReservedDiskSpace(&big), 195312u);
    EXPECT_EQ(e.ReservedDiskSpace(&small), 138240u);
    EXPECT_EQ(e.ReservedDiskSpace(nullptr), 138240u);
}

TEST(RI8Arithmetic, OffsetsAndCountersTable)
{
    struct Case {
        const char *name;
        long long got, want;
    };
    // Both ends belong to the range, so the ring is 100 samples long: 150 + 60 = 210 wraps to 110,
    // and 110 - 20 = 90 wraps to 190.
    const long long first = 100, last = 199;
    OpenEngine e;
    // Must come before the table, whose initialisers already call the member versions that take
    // their range from here.
    e.Valid(first, last);
    Case cases[] = {
        {"add wraps at the end", RI8::AddOffset(SampleNumber(last), SampleNumber(1), first, last), first},
        {"subtract wraps at the start", RI8::SubtractOffset(SampleNumber(first), SampleNumber(1), first, last), last},
        {"add 0", RI8::AddOffset(SampleNumber(150), SampleNumber(0), first, last), 150},
        {"subtract 0", RI8::SubtractOffset(SampleNumber(150), SampleNumber(0), first, last), 150},
        {"add inside", RI8::AddOffset(SampleNumber(150), SampleNumber(49), first, last), 199},
        {"add across", RI8::AddOffset(SampleNumber(150), SampleNumber(60), first, last), 110},
        {"subtract across", RI8::SubtractOffset(SampleNumber(110), SampleNumber(20), first, last), 190},
        {"valid range add", e.AddOffset(SampleNumber(199), SampleNumber(2)), 101},
        {"valid range subtract", e.SubtractOffset(SampleNumber(101), SampleNumber(2)), 199},
        {"counters 1 - 2", RI8::SubtractCounters(0x000001, 0x000002), -1},
        {"counters ffffff + 2", RI8::AddCounters(0xFFFFFF, 0x000002), 1},
        {"counters 7fffff + 1", RI8::AddCounters(0x7FFFFF, 1), -0x800000},
        {"counters ignore bits above 24", RI8::AddCounters(0xFF000001, 0x01000001), 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;

    // The sync offset: forward when the sign is clear, back when set.
    e.Sync(10, 0);
    // 195 + 10 = 205 wraps to 105. With the sign set further down, adding and subtracting swap
    // results.
    EXPECT_EQ((long long)e.AddSyncOffset(SampleNumber(195)), 105);
    EXPECT_EQ((long long)e.SubtractSyncOffset(SampleNumber(105)), 195);
    e.Sync(10, 1);
    EXPECT_EQ((long long)e.AddSyncOffset(SampleNumber(105)), 195);
    EXPECT_EQ((long long)e.SubtractSyncOffset(SampleNumber(195)), 105);
}

namespace {

// Feeds the input to the script through a file and returns what it prints. If the process can't be
// started the result is empty, which the caller notices by its count of answers.
std::string RunPython(const std::string &script, const std::string &input)
{
    morva::test::TempDir dir("engine-ref");
    std::string in = dir.Path() + "/cases.txt";
    // The unnamed stream is closed at the end of this statement, so the whole input is on disk
    // before python opens it.
    std::ofstream(in) << input;
    std::string command = "/usr/bin/python3 " + script + " < " + in;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return {};
    std::string out;
    char buf[4096];
    size_t n;
    // Reads to end of file before pclose, so the script can finish writing however long its output
    // is.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace

TEST(RI8Arithmetic, RandomOffsetsAndCountersAgreeWithAModularReference)
{
    // A fixed seed repeats the same cases on every run, so a reported case number can be looked up
    // again. Adding or reordering draws changes all the cases after them.
    std::mt19937_64 rng(20261212);
    std::ostringstream input;
    std::vector<long long> ours;
    for (int i = 0; i < 4000; ++i) {
        long long first = (long long)(rng() % (1ull << 40));
        // Odd passes use short ranges of at most 1000 samples, even ones up to 2^40. The leading 1
        // keeps the range from being empty.
        long long span = 1 + (long long)(rng() % (i % 2 ? 1000ull : (1ull << 40)));
        long long last = first + span - 1;
        long long x = first + (long long)(rng() % (unsigned long long)span);
        // The offset may equal the span, a full turn that must lead back to x.
        long long offset = (long long)(rng() % ((unsigned long long)span + 1));
        bool add = rng() & 1;
        // Each pass writes an offset line, then a counter line, and pushes its own results in that
        // same order; the comparison below pairs them by position alone.
        input << (add ? "add " : "sub ") << x << ' ' << offset << ' ' << first << ' ' << last << '\n';
        ours.push_back(add ? (long long)RI8::AddOffset(SampleNumber(x), SampleNumber(offset), first, last)
                           : (long long)RI8::SubtractOffset(SampleNumber(x), SampleNumber(offset), first, last));
        // Full 32-bit values, so the bits above 24 that the counters must ignore are filled too.
        unsigned long a = (unsigned long)(uint32_t)rng(), b = (unsigned long)(uint32_t)rng();
        bool cadd = rng() & 1;
        input << (cadd ? "cadd " : "csub ") << a << ' ' << b << '\n';
        ours.push_back(cadd ? RI8::AddCounters(a, b) : RI8::SubtractCounters(a, b));
    }
    std::string out = RunPython(std::string(MORVA_TEST_DATA) + "/modular_reference.py", input.str());
    std::istringstream reference(out);
    size_t checked = 0;
    long long want;
    while (reference >> want) {
        // Stops before indexing past the end if the script prints more answers than were asked
        // for. An even case number is an offset, an odd one a counter, both from pass number / 2.
        ASSERT_LT(checked, ours.size());
        ASSERT_EQ(ours[checked], want) << "case " << checked;
        ++checked;
    }
    // Without this, a script that fails or stops early would pass, since the loop compares just
    // the answers it receives. 4000 passes make 8000.
    EXPECT_EQ(checked, ours.size());
}
