/*
 * Pins down the bit-level behaviour of the value types for sample positions, track masks, file IDs
 * and cluster IDs. Expected results are literal numbers, so a changed field width, shift or
 * sentinel fails here even if the types still agree with themselves. Within a test, one object is
 * often changed step by step, so later expectations depend on the calls above them. The tests
 * share no state with each other.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/ChannelMask.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"

TEST(SampleNumber, SpecialValuesAndBias)
{
    EXPECT_TRUE(SampleNumber::Invalid().IsImmediate());
    // An ordinary value becomes the sentinel here: immediate and invalid are one state, so either
    // query recognises it.
    SampleNumber s(5);
    s.MakeImmediate();
    EXPECT_TRUE(s.IsInvalid());
    // Biasing adds 0x4000000, so -1 becomes 0x3FFFFFF and slightly negative positions turn into
    // non-negative numbers.
    EXPECT_EQ((long long)SampleNumber(-1).Bias(), 0x3FFFFFFLL);
    EXPECT_EQ((long long)SampleNumber(SampleNumber::ZeroBias()).Unbias(), 0);
    EXPECT_EQ((long long)SampleNumber::MostNegativeSampleNumber(), -33554432LL);
    EXPECT_EQ((long long)SampleNumber::MostPositiveSampleNumber(), 4261412863LL);
    EXPECT_EQ((long long)SampleNumber::BeyondEndOfTime(), 68719476735LL);
    // In memory: two 32-bit words, low word first.
    SampleNumber end = SampleNumber::BeyondEndOfTime();
    // Copying the raw bytes checks the storage itself, which conversion to an integer would hide.
    // The value 0xFFFFFFFFF splits into 0xFFFFFFFF and 0xF.
    uint32_t words[2];
    std::memcpy(words, &end, 8);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(words[1], 0xFu);
}

TEST(SampleNumber, WideningRuleAndWindow)
{
    // Stored words from 0xFE000000 up widen to negative numbers and all lower ones stay positive,
    // so the split is not at the usual sign bit.
    struct {
        uint32_t stored;
        long long value;
    } cases[] = {
        {0xFFFFFFFFu, -1}, {0xFE000000u, -33554432LL}, {0xFDFFFFFFu, 4261412863LL}, {0, 0}, {0x4000000u, 0x4000000LL},
    };
    for (auto &c : cases) {
        EXPECT_EQ((long long)SampleNumber::Widen32(c.stored), c.value) << std::hex << c.stored;
        EXPECT_TRUE(SampleNumber(c.value).Fits32());
        // Storing the low 32 bits and widening again gives the value back.
        EXPECT_EQ((long long)SampleNumber::Widen32(uint32_t(c.value)), c.value);
    }
    // One step outside either end, the low 32 bits alias the opposite end: -33554433 stores as
    // 0xFDFFFFFF, which would widen to 4261412863.
    EXPECT_FALSE(SampleNumber(-33554433LL).Fits32());
    EXPECT_FALSE(SampleNumber(4261412864LL).Fits32());
}

TEST(SampleNumber, ArithmeticAndInterleave)
{
    SampleNumber s(-3);
    // -3 / 2 gives -1, where an arithmetic shift would give -2. A count of zero, tried next,
    // leaves the value unchanged instead of dividing by it.
    s.ConvertToInterleaved(2);
    EXPECT_EQ((long long)s, -1);  // truncates toward zero
    s.ConvertToInterleaved(0);
    EXPECT_EQ((long long)s, -1);
    s = 7;
    s.ConvertFromInterleaved(4);
    EXPECT_EQ((long long)s, 28);
    s.ConvertFromInterleaved(0);
    EXPECT_EQ((long long)s, 28);
    s.Max(SampleNumber(30));
    EXPECT_EQ((long long)s, 30);
    s.Min(SampleNumber(-2));
    EXPECT_EQ((long long)s, -2);
    s += 10;
    s -= 3;
    EXPECT_EQ((long long)s, 5);
    EXPECT_LT(SampleNumber(-1), SampleNumber(0));
    EXPECT_GT(SampleNumber::BeyondEndOfTime(), SampleNumber::MostPositiveSampleNumber());
}

TEST(ChannelMask, TracksWordsAndValidity)
{
    LogicalChannelMask all = LogicalChannelMask::AllTracks();
    EXPECT_EQ(all.Tracks(24, 24), 0xFFFFFFul);
    EXPECT_EQ(all.Tracks(0, 24), 0xFFFFFFul);
    EXPECT_EQ(all.Track(47), 1);

    LogicalChannelMask m;
    // These four tracks are the edges of the two 24-bit words: 23 is bit 23 of word 0, and 24 is
    // bit 0 of word 1.
    m.SetTrack(0);
    m.SetTrack(23);
    m.SetTrack(24);
    m.SetTrack(47);
    EXPECT_EQ(m.Mask(0), 0x800001ul);
    EXPECT_EQ(m.Mask(1), 0x800001ul);
    // A range is read from the word holding its first track and does not run on into the next, so
    // track 24 is missing although it is set.
    EXPECT_EQ(m.Tracks(22, 3), 0x2ul);  // tracks 22..24 within word 0: only 23 set
    m.ClearTrack(23);
    EXPECT_EQ(m.Track(23), 0);
    EXPECT_EQ(m.Tracks(0, 4), 1ul);

    // Validity depends on word 0 alone: all 32 bits set there marks the mask invalid, while the
    // same pattern in word 1 does not.
    BaseChannelMask inv(0xFFFFFFFF, 0);
    EXPECT_FALSE(inv.IsValid());
    EXPECT_TRUE(BaseChannelMask(0, 0xFFFFFFFF).IsValid());
    BaseChannelMask x(1, 2);
    x.MakeInvalid();
    EXPECT_FALSE(x.IsValid());
    EXPECT_EQ(x.Mask(1), 0xFFFFFFFFul);
    x.ClearAllTracks();
    EXPECT_TRUE(x.IsZero());
    x.SetAllTracks();
    EXPECT_EQ(x.Mask(0), 0xFFFFFFul);
}

TEST(ChannelMask, ComplementAndOperators)
{
    PhysicalChannelMask empty;
    // Complement flips all 32 bits of each word, so the inverse of an empty mask equals the
    // invalid pattern. The AND with all tracks below trims it back to 24 bits per word.
    PhysicalChannelMask c = ~empty;
    EXPECT_EQ(c.Mask(0), 0xFFFFFFFFul);
    EXPECT_EQ(c.Mask(1), 0xFFFFFFFFul);
    EXPECT_FALSE(c.IsValid());
    EXPECT_FALSE(c.IsZero());

    PhysicalChannelMask some(0x00F00F, 0x000003);
    PhysicalChannelMask rest = PhysicalChannelMask::AllTracks() & ~some;
    EXPECT_TRUE(rest.IsValid());
    EXPECT_EQ(rest.Mask(0), 0xFF0FF0ul);
    EXPECT_EQ(rest.Mask(1), 0xFFFFFCul);
    EXPECT_EQ((rest | some), PhysicalChannelMask::AllTracks());
    EXPECT_EQ((rest ^ rest), PhysicalChannelMask::Zero());
    PhysicalChannelMask acc(1, 0);
    PhysicalChannelMask r1 = (acc |= PhysicalChannelMask(2, 4));
    EXPECT_EQ(r1, PhysicalChannelMask(3, 4));
    acc &= PhysicalChannelMask(2, 0xFF);
    EXPECT_EQ(acc, PhysicalChannelMask(2, 4));
    EXPECT_NE(acc, PhysicalChannelMask(2, 5));
}

TEST(FileID, BitLayoutAndName)
{
    FileID f;
    f.GroupID(0x13);
    EXPECT_EQ(f.GroupID(), 3ul);
    EXPECT_EQ(f.ID(), 0x03000000ul);
    f.LibBit(1);
    EXPECT_TRUE(f.IsLib());
    f.LibBit(2);  // only bit 0 counts: clears
    EXPECT_FALSE(f.IsLib());
    // 0x1A keeps only 0xA. With group 3, the lib bit at bit 23 and file number 0x123, the ID
    // becomes 0xA3800123.
    f.DiskID(0x1A);  // only the low 4 bits reach bits 28-31
    f.LibBit(1);
    f.FileNum(0x123);
    EXPECT_EQ(f.ID(), 0xA3800123ul);
    // Bit 23 belongs to the lib flag, so this number is masked to 0 and the neighbouring fields
    // stay as they were.
    f.FileNum(0x800000);
    EXPECT_EQ(f.FileNum(), 0ul);
    EXPECT_EQ(f.ID(), 0xA3800000ul);

    char name[16];
    // The name prints the low 24 bits as eight hex digits: disk and group are dropped, but the lib
    // bit stays and shows as the 8.
    EXPECT_STREQ(FileID(0xA38000ABul).FileName(name, sizeof name), "008000ab.SND");
    EXPECT_STREQ(FileID(0).FileName(name, sizeof name), "00000000.SND");
    EXPECT_STREQ(FileID(0x17654321ul).FileName(name, sizeof name), "00654321.SND");
}

TEST(ClusterID, BitLayout)
{
    ClusterID c(0x3, 0xF1234567);
    EXPECT_EQ(c.DiskID(), 3ul);  // bits 28-31 of raw never reach the disk
    EXPECT_EQ(c.RawCluster(), 0x01234567ul);
    EXPECT_EQ(ClusterID(0xFFFFFFFFul).DiskID(), 0xFul);
    EXPECT_EQ(ClusterID(0xFFFFFFFFul).RawCluster(), 0x0FFFFFFFul);
    EXPECT_EQ(ClusterID::NumFreeClusters(), 64);
}
