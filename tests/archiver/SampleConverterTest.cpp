// The conversion stage on its own: the words it makes from floats (clipped,
// never wrapped), input split anywhere, the completion of a short stream,
// and the formats it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "archiver/SampleConverter.h"

namespace {

// Frames of a 24-bit stereo sine and noise pair.
std::vector<unsigned char> Source(int frames)
{
    std::vector<unsigned char> in;
    uint32_t noise = 12345;
    for (int k = 0; k < frames; ++k) {
        noise = noise * 1664525u + 1013904223u;
        const long words[2] = {std::lrint(0.8 * std::sin(2 * M_PI * 997.0 * k / 48000.0) * 8388607.0),
                               long(int32_t(noise) >> 10)};
        for (long w : words)
            for (int b = 0; b < 3; ++b)
                in.push_back((unsigned char)((unsigned long)w >> (8 * b)));
    }
    return in;
}

TEST(SampleConverter, FloatsBeyondFullScaleClipAndNeverWrap)
{
    struct Case {
        float sample;
        int bytes;
        float dither;
        long word;
    };
    const Case cases[] = {
        {1.02f, 2, 0.0f, 32767}, {-1.02f, 2, 0.0f, -32768}, {1.0f, 2, 0.9f, 32767},   {-1.0f, 2, -0.9f, -32768},
        {0.5f, 2, 0.0f, 16384},  {-0.5f, 2, 0.0f, -16384},  {1.5f, 3, 0.0f, 8388607}, {-1.5f, 3, 0.0f, -8388608},
        {0.0f, 2, 0.6f, 1},      {0.0f, 2, -0.6f, -1},      {0.0f, 2, 0.4f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SampleConverter::ToWord(c.sample, c.bytes, c.dither), c.word)
            << c.sample << " at " << c.bytes << " bytes, dither " << c.dither;
}

// The export feeds whole windows and the import whatever a read gives: the
// output must not depend on where the input was cut, a frame split
// between two calls included.
TEST(SampleConverter, InputCutAnywhereGivesTheSameFrames)
{
    // The same bytes as two channels and as eight: a frame of eight 24-bit
    // words (24 bytes) split between calls is kept whole too.
    const std::vector<unsigned char> in = Source(9000);
    for (int channels : {2, 8}) {
        SCOPED_TRACE(channels);
        const size_t outFrame = size_t(channels) * 2;
        auto convert = [&](size_t piece) {
            SampleConverter c;
            SampleConverter::Format f;
            f.quality = 0;
            f.channels = channels;
            EXPECT_EQ(c.Open(f), err::NoError);
            std::vector<unsigned char> out;
            for (size_t at = 0; at < in.size(); at += piece)
                EXPECT_EQ(c.Push(in.data() + at, std::min(piece, in.size() - at), &out), err::NoError);
            EXPECT_EQ(c.Finish(&out), err::NoError);
            EXPECT_EQ(out.size(), c.FramesOut() * outFrame);
            return out;
        };
        const std::vector<unsigned char> whole = convert(in.size());
        const size_t frames = in.size() / (size_t(channels) * 3);
        ASSERT_GE(whole.size(), frames * 44100 / 48000 * outFrame);
        EXPECT_EQ(convert(7), whole);
        EXPECT_EQ(convert(23), whole);
        EXPECT_EQ(convert(6 * 2048 + 5), whole);
    }
}

// A stream the converter leaves short of the frames announced is completed
// with digital silence; one already long enough is left as it is.
TEST(SampleConverter, AShortStreamIsCompletedWithSilence)
{
    const std::vector<unsigned char> in = Source(4800);
    SampleConverter c;
    SampleConverter::Format f;
    ASSERT_EQ(c.Open(f), err::NoError);
    std::vector<unsigned char> out;
    ASSERT_EQ(c.Push(in.data(), in.size(), &out), err::NoError);
    const size_t made = out.size();
    ASSERT_EQ(c.Finish(&out, 0), err::NoError);
    const unsigned long long produced = c.FramesOut();
    ASSERT_GT(produced, 4000u);

    SampleConverter d;
    ASSERT_EQ(d.Open(f), err::NoError);
    std::vector<unsigned char> padded;
    ASSERT_EQ(d.Push(in.data(), in.size(), &padded), err::NoError);
    ASSERT_EQ(made, padded.size());
    ASSERT_EQ(d.Finish(&padded, produced + 300), err::NoError);
    ASSERT_EQ(padded.size(), size_t(produced + 300) * 4);
    EXPECT_EQ(std::vector<unsigned char>(padded.begin(), padded.begin() + long(out.size())), out);
    for (size_t i = out.size(); i < padded.size(); ++i)
        ASSERT_EQ(padded[i], 0) << "byte " << i;
}

TEST(SampleConverter, FormatsItCannotConvertAreRefused)
{
    struct Case {
        long inRate, outRate;
        int channels, inBytes, outBytes;
    };
    const Case cases[] = {
        {48000, 44100, 2, 4, 2}, {48000, 44100, 2, 3, 1}, {48000, 44100, 0, 3, 2},
        {0, 44100, 2, 3, 2},     {48000, 100, 2, 3, 2},   {100, 48000, 2, 3, 2},
    };
    for (const Case &c : cases) {
        SampleConverter s;
        SampleConverter::Format f;
        f.inRate = c.inRate;
        f.outRate = c.outRate;
        f.channels = c.channels;
        f.inBytes = c.inBytes;
        f.outBytes = c.outBytes;
        EXPECT_EQ(s.Open(f), err::NotSupported) << c.inRate << " " << c.outRate << " " << c.channels;
        std::vector<unsigned char> out;
        const unsigned char frame[6] = {};
        EXPECT_NE(s.Push(frame, sizeof frame, &out), err::NoError);
        EXPECT_TRUE(out.empty());
    }
}

// Equal rates change the word only: undithered, each 24-bit word becomes
// the nearest 16-bit one.
TEST(SampleConverter, EqualRatesRoundTheWords)
{
    const std::vector<unsigned char> in = Source(3000);
    SampleConverter c;
    SampleConverter::Format f;
    f.outRate = f.inRate;
    f.dither = false;
    ASSERT_EQ(c.Open(f), err::NoError);
    std::vector<unsigned char> out;
    ASSERT_EQ(c.Push(in.data(), in.size(), &out), err::NoError);
    ASSERT_EQ(c.Finish(&out), err::NoError);
    ASSERT_EQ(out.size(), size_t(3000 * 4));
    for (size_t i = 0; i < 6000; ++i) {
        const long w24 = long(int32_t(uint32_t(in[3 * i] | in[3 * i + 1] << 8 | in[3 * i + 2] << 16) << 8) >> 8);
        const long w16 = int16_t(uint16_t(out[2 * i] | out[2 * i + 1] << 8));
        ASSERT_EQ(w16, std::min(32767L, std::lrint(w24 / 256.0))) << "sample " << i;
    }
}

}  // namespace
