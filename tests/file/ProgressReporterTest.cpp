// Progress figures and file images.
#include <gtest/gtest.h>

#include <vector>

#include "volume/FileImage.h"
#include "volume/ProgressReporter.h"

namespace {

TEST(ProgressReporterTest, Percent)
{
    struct Case {
        unsigned done, total, expect;
    };
    // A total of 0 counts as finished. The large rows fit a form that drops the low 8 bits of both
    // numbers before dividing: 2000000 becomes 7812 and 4000000 becomes 15625, so the result is 49
    // and not 50.
    const Case cases[] = {
        {5, 0, 100},
        {1, 3, 33},
        {2097152, 4194304, 50},
        {2000000, 4000000, 49},
        {7, 7, 100},
        {0, 10, 0},
        {4294967295u, 4294967295u, 100},
        {4294967294u, 4294967295u, 100} /* shifted form */,
        {4294966784u, 4294967295u, 99},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgressReporter::Percent(c.done, c.total), c.expect) << c.done << "/" << c.total;
}

class ShowingReporter : public ProgressReporter {
public:
    // Report hands over the time left here, so the test can check what a display would get.
    err::Code ShowProgress(long long left) override
    {
        shown.push_back(left);
        return err::NoError;
    }
    std::vector<long long> shown;
};

TEST(ProgressReporterTest, ThroughputAndTimeLeft)
{
    ShowingReporter r;
    EXPECT_EQ(r.RateLimit(), 35000);
    r.TotalBlocks(1000);
    EXPECT_EQ(r.Report(100, 0), err::NoError) << "a plain reporter never stops the job";
    EXPECT_EQ(r.Throughput(), 200000000) << "0 us counts as 1";
    EXPECT_EQ(r.TimePerBlock(), 14) << "held at the rate limit";
    EXPECT_EQ(r.TimeLeft(), 900 * 14);
    ASSERT_EQ(r.shown.size(), 1u);
    EXPECT_EQ(r.shown[0], 900 * 14);

    // Throughput covers this report alone: 400 blocks in one second give 800, twice the block
    // count. Time per block uses the running sums, 500 blocks in 1000001 us, or 2000 us each.
    EXPECT_EQ(r.Report(400, 1000000), err::NoError) << "a plain reporter never stops the job";
    EXPECT_EQ(r.BlockCount(), 500u);
    EXPECT_EQ(r.Throughput(), 800);
    EXPECT_EQ(r.TimePerBlock(), 1000001 / 500);
    EXPECT_EQ(r.TimeLeft(), 500 * (1000001 / 500));

    // 1100 blocks are now done out of 1000; the time left stops at 0 and does not go negative or
    // wrap.
    EXPECT_EQ(r.Report(600, 1000), err::NoError) << "a plain reporter never stops the job";
    EXPECT_EQ(r.TimeLeft(), 0) << "past the total";

    r.CurrentBlock(9);
    r.ErrorCount(2);
    r.IsCancelling(1);
    r.Reset();
    EXPECT_EQ(r.BlockCount(), 0u);
    EXPECT_EQ(r.TotalBlocks(), 0u);
    EXPECT_EQ(r.CurrentBlock(), 0u);
    EXPECT_EQ(r.ErrorCount(), 0);
    EXPECT_EQ(r.IsCancelling(), 0);
    EXPECT_EQ(r.RateLimit(), 35000);
}

TEST(FileImageTest, Grow)
{
    FileImage empty;
    EXPECT_STREQ(empty.Name(), "\\T.T");
    EXPECT_EQ(empty.Grow(0ul), 0);
    EXPECT_EQ(empty.BlockCount(), 0u);
    EXPECT_EQ(empty.Block(0), nullptr);

    // One byte more than a 512-byte block, so a second block is needed. The values wrap at 256:
    // byte 511 holds 0 and byte 512 holds 1.
    std::vector<unsigned char> data(513);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (unsigned char)(i + 1);
    FileImage image;
    EXPECT_EQ(image.Grow(data.data(), 513), 2);
    EXPECT_EQ(image.Size(), 513u);
    ASSERT_EQ(image.BlockCount(), 2u);
    EXPECT_EQ(image.Block(0)[511], (unsigned char)512);
    EXPECT_EQ(image.Block(1)[0], (unsigned char)513);
    EXPECT_EQ(image.Block(1)[1], 0) << "the rest of the last block is zero";
    EXPECT_EQ(image.Block(2), nullptr);
    EXPECT_EQ(image.Block(-1), nullptr);

    // The 20 characters are cut to the first 15.
    image.Name("A-VERY-LONG-NAME.TXT");
    EXPECT_STREQ(image.Name(), "A-VERY-LONG-NAM");
    // Three entries have indexes 0 to 2, so reading index 3 gives 0 and not the 5 offered above.
    ASSERT_TRUE(image.GrowChain(3));
    image.Chain(2, 77);
    image.Chain(3, 5);  // out of range: ignored
    EXPECT_EQ(image.ChainCount(), 3u);
    EXPECT_EQ(image.Chain(2), 77u);
    EXPECT_EQ(image.Chain(3), 0u);
}

}  // namespace
