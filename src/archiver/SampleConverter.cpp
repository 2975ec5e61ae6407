/*
 * Turns a stream of PCM bytes into floats, resamples them and writes them back as words of the
 * output size. Open fixes the formats and makes the converter. Push decodes whole frames into the
 * input block and calls Run whenever that block is full; Run converts it and passes the result to
 * Emit, which appends the finished words to the caller's vector. With equal rates Run hands the
 * input block straight to Emit. Finish runs what is left with the end of input flagged, after
 * which Push refuses data until the next Open.
 */
#include "archiver/SampleConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "rtx/RTXDebug.h"

namespace {

// A word of `bytes` little-endian bytes, sign-extended.
long ReadWord(const unsigned char *at, int bytes)
{
    unsigned long v = 0;
    for (int b = 0; b < bytes; ++b)
        v |= (unsigned long)at[b] << (8 * b);
    // Flipping the sign bit and subtracting its weight extends the sign whatever the width of
    // long: 0xFFFE becomes 0x7FFE, and minus 0x8000 that is -2.
    const unsigned long sign = 1ul << (8 * bytes - 1);
    return long(v ^ sign) - long(sign);
}

}  // namespace

SampleConverter::SampleConverter() = default;

SampleConverter::~SampleConverter()
{
    if (state)
        (void)src_delete(state);
}

int SampleConverter::ConverterType(int quality)
{
    if (quality == 0)
        return SRC_SINC_FASTEST;
    if (quality == 1)
        return SRC_SINC_MEDIUM_QUALITY;
    return SRC_SINC_BEST_QUALITY;
}

err::Code SampleConverter::Open(const Format &wanted)
{
    // An object can be opened again. The old converter carries the history of its stream, so it
    // goes first, and the pointer is cleared because an early return below would otherwise leave
    // it to be deleted a second time.
    if (state) {
        (void)src_delete(state);
        state = nullptr;
    }
    format = wanted;
    // It turns true only on the two successful exits, so after any failed Open both Push and
    // Finish report an error.
    ready = false;
    inFrames = partialBytes = 0;
    framesIn = framesOut = 0;
    finished = false;
    noise = format.seed ? format.seed : kDitherSeed;  // the generator never leaves 0
    const bool wordsKnown =
        (format.inBytes == 2 || format.inBytes == 3) && (format.outBytes == 2 || format.outBytes == 3);
    if (!wordsKnown || format.channels < 1 || format.channels > kMostChannels || format.inRate <= 0 ||
        format.outRate <= 0) {
        RTXDebug::Printf("Error : Can't convert %d channels of %d bytes at %ld to %d bytes at %ld\n", format.channels,
                         format.inBytes, format.inRate, format.outBytes, format.outRate);
        return err::NotSupported;
    }
    ditherOn = format.dither && format.outBytes < format.inBytes;
    // Only whole frames go into a block: 6 channels give 682 frames, using 4,092 of the 4,096
    // floats. The buffers have the full size for any channel count, so a later Open reuses them.
    blockFrames = kBlockFloats / format.channels;
    if (!inBlock)
        inBlock.reset(new (std::nothrow) float[kBlockFloats]);
    if (!outBlock)
        outBlock.reset(new (std::nothrow) float[kBlockFloats]);
    if (!inBlock || !outBlock)
        return err::NoMemory;

    // Output frames per input frame: 48,000 to 44,100 gives 0.91875.
    ratio = double(format.outRate) / double(format.inRate);
    passThrough = format.outRate == format.inRate;
    RTXDebug::Printf("Resample Ratio     : %f\n", ratio);
    // No converter is made here and state stays null, which is why Run tests passThrough before
    // state.
    if (passThrough) {
        ready = true;
        return err::NoError;
    }
    const int type = ConverterType(format.quality);
    RTXDebug::Printf("Converter     : %s\n", src_get_name(type));
    RTXDebug::Printf("%s\n", src_get_description(type));
    // src_new is not told the ratio, so a bad one would otherwise show up only at the first
    // src_process.
    if (!src_is_valid_ratio(ratio)) {
        RTXDebug::Printf("Error : Sample rate change out of valid range.\n");
        return err::NotSupported;
    }
    int error = 0;
    state = src_new(type, format.channels, &error);
    if (!state) {
        RTXDebug::Printf("Error : src_new() failed : %s.\n", src_strerror(error));
        return err::FileReadError;
    }
    ready = true;
    return err::NoError;
}

float SampleConverter::Dither()
{
    // Two uniform values in [0, 1) from a xorshift generator; their
    // difference is triangular over (-1, 1).
    auto next = [this] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        // The top 24 bits fit a float exactly, so the largest value stays below 1; all 32 bits
        // could round up to it.
        return float(noise >> 8) * (1.0f / 16777216.0f);
    };
    // The first value is drawn in its own statement because the order of two calls within one
    // expression is unspecified, and the noise must repeat exactly.
    const float a = next();
    return a - next();
}

long SampleConverter::ToWord(float sample, int bytes, float dither)
{
    const double full = double(1l << (8 * bytes - 1));
    double v = double(sample) * full;
    // Clipping comes before the rounding so that lrint gets a value in range. For 2 bytes, a
    // sample of 1.0 scales to 32,768 and is held at 32,767.
    v = std::clamp(v, -full, full - 1.0);
    const long word = std::lrint(v + double(dither));
    // Dither can push a clipped value over the edge again: 32,767 + 0.8 rounds to 32,768 and is
    // brought back.
    return std::clamp(word, long(-full), long(full - 1.0));
}

void SampleConverter::Emit(const float *frames, long count, std::vector<unsigned char> *out)
{
    const int bytes = format.outBytes;
    const size_t floats = size_t(count) * size_t(format.channels);
    const size_t at = out->size();
    out->resize(at + floats * size_t(bytes));
    // The pointer is taken after the resize, which may move the vector's storage.
    unsigned char *to = out->data() + at;
    for (size_t i = 0; i < floats; ++i) {
        // Dither is drawn for each sample, so the channels of a frame get different noise. The
        // unsigned cast keeps the two's complement bits: -2 goes out as FE FF.
        const unsigned long word = (unsigned long)ToWord(frames[i], bytes, ditherOn ? Dither() : 0.0f);
        for (int b = 0; b < bytes; ++b)
            *to++ = (unsigned char)(word >> (8 * b));
    }
    framesOut += (unsigned long long)count;
}

err::Code SampleConverter::Run(bool last, std::vector<unsigned char> *out)
{
    if (passThrough) {
        Emit(inBlock.get(), inFrames, out);
        inFrames = 0;
        return err::NoError;
    }
    if (!state)
        return err::FileReadError;  // Open failed: the stream cannot go on
    const float *from = inBlock.get();
    long left = inFrames;
    // One input block can yield more than the output block holds, for instance when the rate goes
    // up, so the converter is called repeatedly.
    for (;;) {
        SRC_DATA data = {};
        data.data_in = from;
        data.input_frames = left;
        data.data_out = outBlock.get();
        data.output_frames = blockFrames;
        data.end_of_input = last ? 1 : 0;
        data.src_ratio = ratio;
        if (const int error = src_process(state, &data); error != 0) {
            RTXDebug::Printf("Error : %s\n", src_strerror(error));
            inFrames = 0;
            return err::FileReadError;
        }
        Emit(outBlock.get(), data.output_frames_gen, out);
        // The converter counts frames while the pointer steps over floats, hence the channel
        // factor.
        from += data.input_frames_used * format.channels;
        left -= data.input_frames_used;
        // At the end of input only a round without output stops the loop, because the converter
        // still releases delayed frames after taking the last input.
        if (data.output_frames_gen == 0 && (last || data.input_frames_used == 0 || left == 0))
            break;
        // In mid-stream it is enough that the input is used up; what the converter still holds
        // comes out with later input or in Finish.
        if (!last && left == 0)
            break;
    }
    // What the converter did not take waits at the block's start.
    if (left > 0)
        std::memmove(inBlock.get(), from, size_t(left) * size_t(format.channels) * sizeof(float));
    inFrames = left;
    return err::NoError;
}

err::Code SampleConverter::Push(const unsigned char *in, size_t bytes, std::vector<unsigned char> *out)
{
    if (finished || !ready)
        return err::FileReadError;
    const size_t frame = size_t(InFrameBytes());
    const int word = format.inBytes;
    // A word of up to 24 bits converts to float exactly and the scale is a power of two, so equal
    // rates and word sizes give back the same words. For 2 bytes, 0x4000 becomes 0.5.
    const float scale = 1.0f / float(1l << (8 * word - 1));
    auto take = [&](const unsigned char *at) -> err::Code {
        float *to = inBlock.get() + size_t(inFrames) * size_t(format.channels);
        for (int c = 0; c < format.channels; ++c)
            to[c] = float(ReadWord(at + size_t(c) * size_t(word), word)) * scale;
        ++framesIn;
        // The block is run as soon as it is full, making room before the next frame is stored.
        if (++inFrames == blockFrames)
            return Run(false, out);
        return err::NoError;
    };
    // A frame begun in the last call is completed first.
    if (partialBytes > 0) {
        // The call may bring less than the frame lacks: with 4 of 6 bytes waiting and 1 arriving,
        // 5 are kept and nothing is converted yet.
        const size_t need = std::min(frame - partialBytes, bytes);
        std::memcpy(partial + partialBytes, in, need);
        partialBytes += need;
        in += need;
        bytes -= need;
        if (partialBytes < frame)
            return err::NoError;
        partialBytes = 0;
        if (const err::Code rc = take(partial); rc != err::NoError)
            return rc;
    }
    for (; bytes >= frame; in += frame, bytes -= frame)
        if (const err::Code rc = take(in); rc != err::NoError)
            return rc;
    // Less than one frame is left, at most 23 bytes, so it fits the 24-byte array.
    std::memcpy(partial, in, bytes);
    partialBytes = bytes;
    return err::NoError;
}

err::Code SampleConverter::Finish(std::vector<unsigned char> *out, unsigned long long frames)
{
    if (finished)
        return err::NoError;
    // Set before anything can fail, so a second Finish adds nothing and returns NoError, even
    // after a first one that failed.
    finished = true;
    partialBytes = 0;
    if (!ready)
        return err::FileReadError;
    // Needed even with an empty input block, since the converter may still hold delayed frames.
    if (const err::Code rc = Run(true, out); rc != err::NoError)
        return rc;
    // framesOut counts the whole stream, not just this vector. If 1,000 frames are wanted and 990
    // were made, stereo 16-bit output gets 40 zero bytes.
    if (framesOut < frames) {
        RTXDebug::Printf("Conversion: %llu frames of silence complete the stream\n", frames - framesOut);
        out->resize(out->size() + size_t(frames - framesOut) * size_t(OutFrameBytes()), 0);
        framesOut = frames;
    }
    return err::NoError;
}
