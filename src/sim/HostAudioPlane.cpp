#include "sim/HostAudioPlane.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "sim/CardSignals.h"

namespace sim {

namespace {
constexpr size_t kMaxEventsInRecord = (HostAudioPlane::kRecordWords - 3) / 3;
constexpr uint32_t kWordMask = 0xFFFFFF;
constexpr double kFullScale = 8388607.0;
}  // namespace

HostAudioPlane::HostAudioPlane(int s, int c, int b, uint32_t rate)
    : samples(std::max(s, 1)), count(std::max(c, 1)), bytes(std::clamp(b, 1, 4)), sampleRate(rate)
{
    area.assign(AreaBytes(), 0);
    written.assign(size_t(count), false);
    periodStart.assign(size_t(count), 0);
    periodBackwards.assign(size_t(count), 0);
}

size_t HostAudioPlane::AreaBytes() const
{
    return size_t(2 * kTrackSlots) * size_t(samples) * size_t(count) * size_t(bytes);
}

void HostAudioPlane::SetGeometry(int s, int c)
{
    s = std::max(s, 1);
    c = std::max(c, 1);
    if (s == samples && c == count)
        return;
    samples = s;
    count = c;
    area.assign(AreaBytes(), 0);
    written.assign(size_t(count), false);
    periodStart.assign(size_t(count), 0);
    periodBackwards.assign(size_t(count), 0);
    Restart();
}

unsigned char *HostAudioPlane::Slot(bool record, int channel, int b)
{
    size_t sample = size_t(record ? kTrackSlots + channel : channel) * size_t(samples) * size_t(count) +
                    size_t(b) * size_t(samples);
    return area.data() + sample * size_t(bytes);
}

// A host sample of `width` bytes and the plane's samples are both
// little-endian and left-justified: a narrower host sample is the plane
// sample's top bytes, a wider one the plane sample over zero low bytes.
void HostAudioPlane::Convert(unsigned char *to, int toWidth, const unsigned char *from, int fromWidth, size_t n)
{
    if (toWidth == fromWidth) {
        std::memcpy(to, from, n * size_t(toWidth));
        return;
    }
    for (size_t i = 0; i < n; ++i, to += toWidth, from += fromWidth)
        for (int k = 0; k < toWidth; ++k) {
            const int j = k + fromWidth - toWidth;
            to[k] = j >= 0 ? from[j] : 0;
        }
}

bool HostAudioPlane::Send(const unsigned char *data, size_t n, int64_t offset, int width)
{
    if (width < 1 || width > 4 || offset < 0 || n % size_t(width) != 0 || (n && !data))
        return false;
    const size_t at = size_t(offset) * size_t(bytes), stored = n / size_t(width) * size_t(bytes);
    if (at > area.size() || stored > area.size() - at)
        return false;
    if (n)
        Convert(area.data() + at, bytes, data, width, n / size_t(width));
    if (offset < int64_t(kTrackSlots) * samples * count)
        written[size_t((offset / samples) % count)] = true;
    return true;
}

bool HostAudioPlane::Receive(unsigned char *data, size_t n, int64_t offset, int width)
{
    if (width < 1 || width > 4 || offset < 0 || n % size_t(width) != 0 || (n && !data))
        return false;
    const size_t at = size_t(offset) * size_t(bytes), stored = n / size_t(width) * size_t(bytes);
    if (at > area.size() || stored > area.size() - at)
        return false;
    // A read of record slots at the area's own width is made straight into
    // the host's buffer: nothing else reads the record area, so the copy
    // through it is saved.
    if (width == bytes && offset >= int64_t(kTrackSlots) * samples * count) {
        GenerateRecord(offset, int64_t(n / size_t(width)), data);
        return true;
    }
    GenerateRecord(offset, int64_t(n / size_t(width)));
    if (n)
        Convert(data, width, area.data() + at, bytes, n / size_t(width));
    return true;
}

// The record area holds the inputs as a function of the position: its
// samples are made when the host reads them, from the start of the period
// that last used their buffer.
// Fills area samples [offset, offset + n) of the record slots with the
// inputs, one run per channel's buffer: the channel, the buffer and its
// period are found once a run, not once a sample.
void HostAudioPlane::GenerateRecord(int64_t offset, int64_t n, unsigned char *into)
{
    const int64_t slot = int64_t(samples) * count, first = int64_t(kTrackSlots) * slot;
    const int64_t end = offset + n;
    for (int64_t o = std::max(offset, first); o < end;) {
        const int64_t rem = o - first;
        const int ch = int(rem / slot);
        unsigned char *d = into ? into + size_t(o - offset) * size_t(bytes) : area.data() + size_t(o) * size_t(bytes);
        if (ch >= kChannels) {
            // Record slots past the card's channels are not made: they hold
            // what the area holds.
            if (into)
                std::memcpy(d, area.data() + size_t(o) * size_t(bytes), size_t(end - o) * size_t(bytes));
            return;
        }
        const int b = int((rem % slot) / samples), i0 = int(rem % samples);
        const int64_t run = std::min<int64_t>(samples - i0, end - o);
        const bool back = periodBackwards[size_t(b)] != 0;
        const int64_t start = periodStart[size_t(b)];
        const int64_t step = back ? -1 : 1;
        int64_t position = back ? start + kRecordLatency - i0 : start - kRecordLatency + i0;
        const ChannelInput::Kind kind = inputs[ch].kind;
        if (bytes == 3 && kind == ChannelInput::Pattern && !back) {
            PatternRun(d, ch, position, run);
        } else if (bytes == 3 && kind == ChannelInput::Silence) {
            std::memset(d, 0, size_t(run) * 3);
        } else if (bytes >= 3 && (kind == ChannelInput::Pattern || kind == ChannelInput::Silence)) {
            // The inputs a long run is made of most: the input's kind is
            // looked at once a run, not once a sample.
            const bool pattern = kind == ChannelInput::Pattern;
            for (int64_t k = 0; k < run; ++k, d += bytes, position += step) {
                const uint32_t v = pattern ? PatternSample(ch, position) : 0;
                d[0] = (unsigned char)v;
                d[1] = (unsigned char)(v >> 8);
                d[2] = (unsigned char)(v >> 16);
                for (int j = 3; j < bytes; ++j)
                    d[j] = 0;
            }
        } else {
            for (int64_t k = 0; k < run; ++k, d += bytes, position += step) {
                const uint32_t v = InputSample(ch, position);
                for (int j = 0; j < bytes; ++j)
                    d[j] = j < 3 ? (unsigned char)(v >> (8 * j)) : 0;
            }
        }
        o += run;
    }
}

// A forward run of channel `ch`'s pattern in 3-byte samples from
// `position`: four samples (twelve bytes) are packed into three words at a
// time, so the loop stores words, not bytes.
void HostAudioPlane::PatternRun(unsigned char *d, int ch, int64_t position, int64_t n)
{
    static_assert(std::endian::native == std::endian::little, "the words are stored as the bytes' order");
    const uint32_t top = uint32_t(ch & 0x3F) << 18;
    uint32_t p = uint32_t(uint64_t(position) & 0x3FFFF);
    int64_t k = 0;
    for (; k + 4 <= n; k += 4, d += 12, p += 4) {
        const uint32_t v0 = top | (p & 0x3FFFF), v1 = top | ((p + 1) & 0x3FFFF);
        const uint32_t v2 = top | ((p + 2) & 0x3FFFF), v3 = top | ((p + 3) & 0x3FFFF);
        const uint32_t w[3] = {v0 | v1 << 24, v1 >> 8 | v2 << 16, v2 >> 16 | v3 << 8};
        std::memcpy(d, w, sizeof w);
    }
    for (; k < n; ++k, d += 3, ++p) {
        const uint32_t v = top | (p & 0x3FFFF);
        d[0] = (unsigned char)v;
        d[1] = (unsigned char)(v >> 8);
        d[2] = (unsigned char)(v >> 16);
    }
}

void HostAudioPlane::SetInput(int channel, ChannelInput input)
{
    if (channel >= 0 && channel < kChannels)
        inputs[channel] = input;
}

uint32_t HostAudioPlane::InputPeak(int channel, int64_t position, int window) const
{
    if (channel < 0 || channel >= kChannels)
        return 0;
    return PeakOf(inputs[channel], channel, position, window, sampleRate);
}

uint32_t HostAudioPlane::PeakOf(const ChannelInput &in, int channel, int64_t position, int window, uint32_t rate)
{
    if (in.kind == ChannelInput::Silence)
        return 0;
    uint32_t peak = 0;
    for (int64_t p = position - window; p < position; ++p) {
        // Sign-extended from 24 bits.
        const int32_t v = int32_t(SampleOf(in, channel, p, rate) << 8) >> 8;
        peak = std::max(peak, uint32_t(v < 0 ? -int64_t(v) : v));
    }
    return peak;
}

const ChannelInput &HostAudioPlane::Input(int channel) const
{
    static const ChannelInput silence;
    return channel >= 0 && channel < kChannels ? inputs[channel] : silence;
}

uint32_t HostAudioPlane::InputSample(int channel, int64_t position) const
{
    return SampleOf(inputs[channel], channel, position, sampleRate);
}

uint32_t HostAudioPlane::SampleOf(const ChannelInput &in, int channel, int64_t position, uint32_t rate)
{
    switch (in.kind) {
    case ChannelInput::Pattern: return PatternSample(channel, position);
    case ChannelInput::Sine: {
        double phase = 2.0 * M_PI * in.hertz * double(position) / double(rate ? rate : 48000);
        return uint32_t(int32_t(std::lround(in.amplitude * kFullScale * std::sin(phase)))) & kWordMask;
    }
    case ChannelInput::File: {
        const int64_t frame = position - in.origin;
        if (!in.samples || in.samples->empty() || frame < 0)
            return 0;
        const size_t size = in.samples->size();
        if (uint64_t(frame) >= size && !in.loop)
            return 0;
        return uint32_t((*in.samples)[size_t(uint64_t(frame) % size)]) & kWordMask;
    }
    case ChannelInput::Silence:
    default: return 0;
    }
}

int HostAudioPlane::FirstAfterCue(bool reverse)
{
    if (cued && reverse && count >= 3)
        next = Step(next, -1);
    cued = false;
    return next;
}

void HostAudioPlane::Begin(int64_t position, bool reverse)
{
    buffer = FirstAfterCue(reverse);
    next = Step(buffer, reverse ? -1 : 1);
    played = 0;
    metered = 0;
    start = position;
    backwards = reverse;
    active = true;
    periodStart[size_t(buffer)] = position;
    periodBackwards[size_t(buffer)] = reverse;
    if (!written[size_t(buffer)])
        ++lateBuffers;
    written[size_t(buffer)] = false;
}

void HostAudioPlane::Roll(int64_t n, int64_t position, bool reverse)
{
    while (n > 0) {
        int64_t whole = n / samples;
        if (!active && !capturing && whole > int64_t(HostAudioPlane::kMaxRecords) + 1) {
            // A clock far ahead of the host: the periods no record would
            // survive of are counted, not run.
            int64_t k = whole - int64_t(HostAudioPlane::kMaxRecords);
            periods += uint64_t(k);
            lostRecords += uint64_t(k);  // never left, so never raised
            lateBuffers += uint64_t(k);
            next = Step(next, int(reverse ? -(k % count) : k % count));
            n -= k * samples;
            position += reverse ? -k * samples : k * samples;
            continue;
        }
        if (!active)
            Begin(position, reverse);
        int64_t m = std::min<int64_t>(n, samples - played);
        if (capturing)
            CapturePlayed(m, position, reverse);
        if (output)
            WriteOutput(m, position, reverse);
        played += m;
        n -= m;
        position += reverse ? -m : m;
        if (played >= samples)
            Leave(false);
    }
}

uint32_t HostAudioPlane::PlayedSample(int ch, int64_t j, int64_t position, bool reverse) const
{
    if (IsMonitored(ch))
        return InputSample(ch, reverse ? position - j : position + j);
    const int64_t index = backwards ? samples - 1 - (played + j) : played + j;
    const unsigned char *s = area.data() + (size_t(ch) * size_t(samples) * size_t(count) +
                                            size_t(buffer) * size_t(samples) + size_t(index)) *
                                               size_t(bytes);
    uint32_t v = 0;
    for (int k = 0; k < std::min(bytes, 3); ++k)
        v |= uint32_t(s[k]) << (8 * k);
    return v;
}

void HostAudioPlane::CapturePlayed(int64_t n, int64_t position, bool reverse)
{
    for (int ch = 0; ch < kChannels; ++ch) {
        const unsigned char *slot = Slot(false, ch, buffer);
        std::vector<unsigned char> &out = captures[ch];
        if (IsMonitored(ch)) {
            // The input in the plane's sample form: 24 bits, zero bytes above.
            for (int64_t j = 0; j < n; ++j) {
                const uint32_t v = PlayedSample(ch, j, position, reverse);
                for (int k = 0; k < bytes; ++k)
                    out.push_back(k < 3 ? (unsigned char)(v >> (8 * k)) : 0);
            }
            continue;
        }
        if (!backwards) {
            out.insert(out.end(), slot + played * bytes, slot + (played + n) * bytes);
            continue;
        }
        for (int64_t j = 0; j < n; ++j) {
            const unsigned char *s = slot + (samples - 1 - (played + j)) * bytes;
            out.insert(out.end(), s, s + bytes);
        }
    }
}

// The played samples of every output channel, interleaved as the output
// file takes them: signed 24-bit values (the host's samples are
// little-endian, the 24 bits in their low three bytes).
void HostAudioPlane::WriteOutput(int64_t n, int64_t position, bool reverse)
{
    const size_t width = size_t(output->Channels());
    outputFrames.assign(size_t(n) * width, 0);
    for (int ch = 0; ch < std::min(output->Channels(), int(kChannels)); ++ch)
        for (int64_t j = 0; j < n; ++j)
            outputFrames[size_t(j) * width + size_t(ch)] = int32_t(PlayedSample(ch, j, position, reverse) << 8) >> 8;
    output->Write(outputFrames.data(), n);
}

// Samples [from, to) of the period in progress, as PlayedSample reads them
// (counted from the buffer's end in reverse), into the buffer-playing
// channels' blocks. Only the last window can matter: a longer run starts
// the blocks afresh with its last kMeterBlocks x kMeterBlock samples. A
// block is emptied as its first sample comes, so the blocks hold the last
// whole window once it has played.
void HostAudioPlane::MeterRun(int64_t from, int64_t to)
{
    constexpr int64_t kWindow = int64_t(kMeterBlocks) * kMeterBlock;
    if (to - from > kWindow) {
        ClearPlayedMeters();
        from = to - kWindow;
    }
    for (int64_t j = from; j < to;) {
        const int64_t m = std::min<int64_t>(to - j, kMeterBlock - meterFill);
        for (int ch = 0; ch < kChannels; ++ch) {
            uint32_t &peak = playedPeaks[size_t(ch)][size_t(meterBlock)];
            if (meterFill == 0)
                peak = 0;
            if (IsMonitored(ch))
                continue;
            const unsigned char *slot = Slot(false, ch, buffer);
            for (int64_t k = j; k < j + m; ++k) {
                const int64_t index = backwards ? samples - 1 - k : k;
                const unsigned char *s = slot + index * bytes;
                uint32_t v = 0;
                for (int b = 0; b < std::min(bytes, 3); ++b)
                    v |= uint32_t(s[b]) << (8 * b);
                const int32_t x = int32_t(v << 8) >> 8;
                peak = std::max(peak, uint32_t(x < 0 ? -int64_t(x) : x));
            }
        }
        j += m;
        meterFill += int(m);
        if (meterFill == kMeterBlock) {
            meterFill = 0;
            meterBlock = (meterBlock + 1) % kMeterBlocks;
        }
    }
}

void HostAudioPlane::ClearPlayedMeters()
{
    for (auto &peaks : playedPeaks)
        peaks.fill(0);
    meterBlock = meterFill = 0;
}

// The meters are worked out when asked, from the samples played since
// they last were: a status read, and a period's end (the host may fill
// the buffer again once it has played).
uint32_t HostAudioPlane::PlayedPeak(int channel)
{
    if (channel < 0 || channel >= kChannels)
        return 0;
    if (active && metered < played) {
        MeterRun(metered, played);
        metered = played;
    }
    const auto &peaks = playedPeaks[size_t(channel)];
    return *std::max_element(peaks.begin(), peaks.end());
}

void HostAudioPlane::RecordingChanged(int64_t position, uint32_t recording)
{
    recording &= kWordMask;
    if (recording == lastRecording)
        return;
    lastRecording = recording;
    if (reportEvents)
        pending.push_back({position, recording});
}

void HostAudioPlane::Stopped(int64_t position, uint32_t recording)
{
    if (!active) {
        // A stop on a period boundary stops in the period about to start.
        buffer = FirstAfterCue(backwards);
        next = Step(buffer, backwards ? -1 : 1);
        played = 0;
        start = position;
        active = true;
        periodStart[size_t(buffer)] = position;
        periodBackwards[size_t(buffer)] = backwards;
    }
    lastRecording = recording & kWordMask;
    if (reportEvents)
        pending.push_back({position, lastRecording});
    // The converters' latency puts the input of the last samples before
    // the stop past this buffer's record: the next buffer's record holds
    // them, as the next period would have, for a host that reads the
    // stopped period up to the stop. In a ring of two the next buffer is
    // the period before, whose record the host may not have taken yet: it
    // keeps it (that card rolls on past its takes before it stops).
    if (count >= 3) {
        periodStart[size_t(next)] = backwards ? start - samples : start + samples;
        periodBackwards[size_t(next)] = backwards;
    }
    Leave(true);
    ClearPlayedMeters();
    metered = played;
}

void HostAudioPlane::Restart()
{
    ClearPlayedMeters();
    active = false;
    cued = true;
    next = 0;
    played = 0;
    pending.clear();
    droppedRecords += recordCount;
    firstRecord = recordCount = 0;
    cues = (cues + 1) & kWordMask;
}

void HostAudioPlane::Leave(bool paused)
{
    if (metered < played)
        MeterRun(metered, played);
    metered = played;
    // The newest records are kept: a full ring loses its oldest.
    if (recordCount == kMaxRecords) {
        firstRecord = (firstRecord + 1) % kMaxRecords;
        --recordCount;
        ++lostRecords;
        ++droppedRecords;
    }
    std::array<uint32_t, kRecordWords> &record = records[(firstRecord + recordCount) % kMaxRecords];
    record.fill(0);
    record[0] = uint32_t(buffer) | (paused ? kPausedBit : 0);
    // Events whose sample the period's record range has reached.
    int64_t recordEnd = backwards ? start + kRecordLatency - samples : start - kRecordLatency + samples;
    size_t n = 0;
    while (!pending.empty() && n < kMaxEventsInRecord) {
        const Event &e = pending.front();
        bool reached = paused || (backwards ? e.position > recordEnd : e.position < recordEnd);
        if (!reached)
            break;
        uint64_t p = uint64_t(e.position);
        record[2 + 3 * n] = uint32_t(p) & kWordMask;
        record[3 + 3 * n] = uint32_t(p >> 24);
        record[4 + 3 * n] = e.recording;
        pending.pop_front();
        ++n;
    }
    if (paused)
        pending.clear();
    record[1] = uint32_t(n);
    record[kCueWord] = cues;
    ++recordCount;
    ++periods;
    if (!paused)
        active = false;
}

bool HostAudioPlane::TakeRecord(uint32_t *record, size_t words)
{
    if (recordCount == 0)
        return false;
    const std::array<uint32_t, kRecordWords> &r = records[firstRecord];
    std::copy(r.begin(), r.begin() + long(std::min(words, r.size())), record);
    firstRecord = (firstRecord + 1) % kMaxRecords;
    --recordCount;
    return true;
}

const std::vector<unsigned char> &HostAudioPlane::Capture(int channel) const
{
    static const std::vector<unsigned char> none;
    return channel >= 0 && channel < kChannels ? captures[channel] : none;
}

void HostAudioPlane::ClearCapture()
{
    for (auto &c : captures)
        c.clear();
}

}  // namespace sim
