// The conversion stage of sound files written and read by the archiver: the
// recorder's interleaved PCM frames (little-endian signed words of 2 or 3
// bytes) at one sample rate become frames at another rate and word size.
//
// The samples become floats in [-1, 1) (a word divided by 2^(bits-1)), pass
// through the sinc converter the quality chooses (libsamplerate, in blocks of
// at most 4,096 floats; none when the rates are equal) and become words
// again in our own arithmetic: clipped to full scale (a sinc converter
// overshoots on full-scale material, and a float beyond it must never wrap to
// the opposite rail), then, when the word gets smaller, triangular-PDF dither
// of +-1 LSB from a seeded generator (so a conversion repeats exactly), then
// rounded to the nearest word.
//
// Use: Open with the formats, Push the input as it comes (any number of
// bytes; a partial frame waits for the next call), Finish once at the end
// of the input to drain the converter. Each call appends the frames it made
// to the caller's vector. One object converts one stream; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rtx/ErrorCodes.h"

struct SRC_STATE_tag;

class SampleConverter {
public:
    static constexpr int kBlockFloats = 4096;  // the converter's input and output blocks
    static constexpr uint32_t kDitherSeed = 0x4D4F5256u;
    static constexpr int kMostChannels = 8;
    static constexpr int kMostWordBytes = 3;

    struct Format {
        long inRate = 48000;
        long outRate = 44100;
        int channels = 2;
        int inBytes = 3;   // 2 or 3
        int outBytes = 2;  // 2 or 3
        // The rate-conversion preference: 0 the fastest sinc converter, 1
        // the medium one, any other value the best.
        int quality = 2;
        // Dither when the word gets smaller (off only for measurements).
        bool dither = true;
        uint32_t seed = kDitherSeed;
    };

    SampleConverter();
    ~SampleConverter();
    SampleConverter(const SampleConverter &) = delete;
    SampleConverter &operator=(const SampleConverter &) = delete;

    // libsamplerate's converter type for the rate-conversion preference.
    static int ConverterType(int quality);

    // Checks the formats and makes the converter, logging the ratio and the
    // converter's name and description. err::NoError; err::NotSupported for
    // a format it cannot convert (word sizes, channels, rates out of the
    // converter's range); err::FileReadError when the converter cannot be
    // made.
    err::Code Open(const Format &format);

    // Converts `bytes` bytes of input and appends the output frames' bytes
    // to `out`. err::FileReadError on a converter error (logged), which
    // ends the stream.
    err::Code Push(const unsigned char *in, size_t bytes, std::vector<unsigned char> *out);
    // The end of the input: the converter is drained to its end. A partial
    // frame left over is dropped. When the stream then holds fewer than
    // `frames` output frames, digital silence completes it to that many
    // (a file whose header announced its length before the samples came);
    // 0 completes nothing. Output beyond it is the caller's to drop.
    err::Code Finish(std::vector<unsigned char> *out, unsigned long long frames = 0);

    unsigned long long FramesIn() const { return framesIn; }
    unsigned long long FramesOut() const { return framesOut; }
    double Ratio() const { return ratio; }
    const Format &Formats() const { return format; }

    // The bytes of one input and one output frame.
    int InFrameBytes() const { return format.channels * format.inBytes; }
    int OutFrameBytes() const { return format.channels * format.outBytes; }

    // One float as an output word of `bytes` bytes: clipped, dithered by
    // `dither` LSB (0 for none), rounded. Exposed for the tests.
    static long ToWord(float sample, int bytes, float dither);

private:
    // Converts the floats waiting in the input block, the end of input as
    // `last` says.
    err::Code Run(bool last, std::vector<unsigned char> *out);
    void Emit(const float *frames, long count, std::vector<unsigned char> *out);
    float Dither();

    Format format;
    SRC_STATE_tag *state = nullptr;
    double ratio = 1.0;
    bool passThrough = false;  // equal rates: the words change size only
    bool ditherOn = false;
    bool finished = false;
    bool ready = false;  // Open succeeded
    uint32_t noise = kDitherSeed;
    std::unique_ptr<float[]> inBlock, outBlock;
    long inFrames = 0;  // frames waiting in the input block
    long blockFrames = 0;
    unsigned char partial[kMostChannels * kMostWordBytes] = {};  // bytes of a frame split between calls
    size_t partialBytes = 0;
    unsigned long long framesIn = 0, framesOut = 0;
};
