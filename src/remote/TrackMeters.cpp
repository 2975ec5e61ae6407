#include "remote/TrackMeters.h"

#include <algorithm>

#include "remote/rembus/RemoteBusTransmitter.h"

// The reading range of each segment value against full scale 32767; the dB
// figure is the lowest reading's level.
const TrackMeters::MinMaxPower TrackMeters::M_MorvaSegLoHi[kSegments] = {{0, 36},          // 0: nothing lit
                                                                         {37, 46},         // 1: -58.9 dB
                                                                         {47, 58},         // 2: -56.9 dB
                                                                         {59, 103},        // 3: -54.9 dB
                                                                         {104, 184},       // 4: -50 dB
                                                                         {185, 327},       // 5: -45 dB
                                                                         {328, 582},       // 6: -40 dB
                                                                         {583, 1036},      // 7: -35 dB
                                                                         {1037, 1842},     // 8: -30 dB
                                                                         {1843, 3276},     // 9: -25 dB
                                                                         {3277, 4125},     // 10: -20 dB
                                                                         {4126, 5193},     // 11: -18 dB
                                                                         {5194, 6537},     // 12: -16 dB
                                                                         {6538, 8230},     // 13: -14 dB
                                                                         {8231, 10361},    // 14: -12 dB
                                                                         {10362, 13044},   // 15: -10 dB
                                                                         {13045, 16421},   // 16: -8 dB
                                                                         {16422, 19517},   // 17: -6 dB
                                                                         {19518, 23196},   // 18: -4.5 dB
                                                                         {23197, 27569},   // 19: -3 dB
                                                                         {27570, 32767}};  // 20: -1.5 dB

namespace {

struct Tables {
    unsigned char truePower[TrackMeters::kPowerTableSize];
    uint32_t powerRawMask[TrackMeters::kValues];
    uint32_t peakRawMask[TrackMeters::kValues];
};

std::atomic<Tables *> gTables{nullptr};
std::atomic<TrackMeters::HoldTimeSource> gHoldTimes{nullptr};

constexpr unsigned long kSegmentBits = (1ul << TrackMeters::kSegments) - 1;

// The tables built from the segment table and the pattern conversion.
Tables *BuildTables()
{
    auto *t = new Tables();
    for (int v = 0; v < TrackMeters::kSegments; ++v) {
        const TrackMeters::MinMaxPower &r = TrackMeters::M_MorvaSegLoHi[v];
        for (int reading = r.lowest; reading <= r.highest; ++reading)
            t->truePower[reading] = static_cast<unsigned char>(v);
    }
    for (int k = 0; k < TrackMeters::kValues; ++k) {
        // Peak k lights segment k - 1 alone; the clip (22) shows as 21.
        const int peakK = std::min(k, TrackMeters::kSegments);
        const unsigned long peak = peakK == 0 ? kSegmentBits : ~(1ul << (peakK - 1));
        t->peakRawMask[k] = TrackMeters::RawBitmask(peak);
        // Bar k lights segments 0 to k - 1.
        t->powerRawMask[k] = TrackMeters::RawBitmask(~((1ul << k) - 1));
    }
    return t;
}

const Tables &TablesOrBuild()
{
    Tables *t = gTables.load(std::memory_order_acquire);
    if (t)
        return *t;
    // Meters used before start-up built the tables (a test, a tool) build
    // them now; the first to publish wins.
    Tables *fresh = BuildTables();
    Tables *expected = nullptr;
    if (gTables.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        return *fresh;
    delete fresh;
    return *expected;
}

}  // namespace

void TrackMeters::Init() { (void)TablesOrBuild(); }

// The tables stay until the process ends: they never change once built, and
// a task that outlives shut-down may still step or send a meter.
void TrackMeters::Quit() {}

const unsigned char *TrackMeters::PowerTable()
{
    Tables *t = gTables.load(std::memory_order_acquire);
    return t ? t->truePower : nullptr;
}

uint32_t TrackMeters::PowerRawMask(int k) { return TablesOrBuild().powerRawMask[std::clamp(k, 0, kValues - 1)]; }

uint32_t TrackMeters::PeakRawMask(int k) { return TablesOrBuild().peakRawMask[std::clamp(k, 0, kValues - 1)]; }

void TrackMeters::HoldTimes(HoldTimeSource source) { gHoldTimes.store(source, std::memory_order_release); }

void TrackMeters::CurrentHoldTimes(int *peakHold, int *clipHold)
{
    *peakHold = 1;
    *clipHold = -1;
    if (HoldTimeSource source = gHoldTimes.load(std::memory_order_acquire))
        source(peakHold, clipHold);
}

uint32_t TrackMeters::RawBitmask(unsigned long logical)
{
    uint32_t raw = uint32_t(logical & 0x7F);        // segments 0-6
    raw |= uint32_t((logical >> 8) & 0x7F) << 8;    // segments 8-14
    raw |= uint32_t((logical >> 16) & 0x1F) << 16;  // segments 16-20
    raw |= uint32_t((logical >> 7) & 1) << 21;      // segment 7
    raw |= uint32_t((logical >> 15) & 1) << 22;     // segment 15
    return raw;
}

unsigned long TrackMeters::LogicalBitmask(uint32_t raw)
{
    unsigned long logical = raw & 0x7F;
    logical |= (unsigned long)((raw >> 8) & 0x7F) << 8;
    logical |= (unsigned long)((raw >> 16) & 0x1F) << 16;
    logical |= (unsigned long)((raw >> 21) & 1) << 7;
    logical |= (unsigned long)((raw >> 22) & 1) << 15;
    return logical;
}

int TrackMeters::SegmentOf(int reading)
{
    // Outside readings are taken at the nearest end of the table.
    return TablesOrBuild().truePower[std::clamp(reading, 0, kFullScale)];
}

TrackMeters::TrackMeters() { Reset(); }

void TrackMeters::Reset()
{
    std::lock_guard<std::mutex> g(lock);
    ++changes;
    for (int t = 0; t < kTracks; ++t) {
        level[t].store(0, std::memory_order_relaxed);
        power[t].store(0, std::memory_order_relaxed);
        peak[t].store(0, std::memory_order_relaxed);
        hold[t].store(0, std::memory_order_relaxed);
        pattern[t].store(kDarkPattern, std::memory_order_relaxed);
        lastReading[t] = -1;
        lastSegment[t] = 0;
    }
}

void TrackMeters::Recompute(int t)
{
    const int p = power[t].load(std::memory_order_relaxed);
    const int k = peak[t].load(std::memory_order_relaxed);
    pattern[t].store(PeakRawMask(k) & PowerRawMask(p), std::memory_order_relaxed);
}

void TrackMeters::Level(int track, short, short peakReading)
{
    if (!Valid(track))
        return;
    int peakHold = 0, clipHold = 0;
    CurrentHoldTimes(&peakHold, &clipHold);
    std::lock_guard<std::mutex> g(lock);
    ++changes;
    TakeReading(track, peakReading, peakHold);
}

void TrackMeters::Levels(const short *peaks, int count)
{
    count = std::clamp(count, 0, int(kTracks));
    if (!peaks || count == 0)
        return;
    // One hold of the lock and one look at the hold times for the lot: the
    // engine sends every track's reading on each status poll.
    int peakHold = 0, clipHold = 0;
    CurrentHoldTimes(&peakHold, &clipHold);
    std::lock_guard<std::mutex> g(lock);
    // A reading taken twice leaves what it left the first time. So the
    // same readings with the same hold time, and no other change since
    // they were last taken (a ballistics step, a reset, a value or pattern
    // set), change nothing: a standing card repeats its meters poll after
    // poll, and most polls fall between two ballistics steps.
    if (count == lastCount && peakHold == lastPeakHold && changes == lastChanges &&
        std::equal(peaks, peaks + count, lastPeaks))
        return;
    for (int t = 0; t < count; ++t)
        TakeReading(t, peaks[t], peakHold);
    std::copy(peaks, peaks + count, lastPeaks);
    lastCount = count;
    lastPeakHold = peakHold;
    lastChanges = changes;
}

void TrackMeters::TakeReading(int track, short peakReading, int peakHold)
{
    const int reading = std::max<int>(peakReading, 0);
    // A steady input repeats its reading poll after poll: its segment is
    // kept rather than looked up again in the 32 KB table.
    if (reading != lastReading[track]) {
        lastReading[track] = reading;
        lastSegment[track] = SegmentOf(reading);
    }
    const int v = lastSegment[track];
    // The new values worked out first; a word is written only when it
    // changes, so an idle poll leaves the lines the transmitters read alone.
    const int oldPower = power[track].load(std::memory_order_relaxed);
    const int oldPeak = peak[track].load(std::memory_order_relaxed);
    const int oldHold = hold[track].load(std::memory_order_relaxed);
    const int newPower = std::max(oldPower, v);
    int newPeak = oldPeak;
    int newHold = oldHold;
    if (v >= oldPeak) {
        newPeak = v;
        newHold = HoldSteps(peakHold);
    }
    if (reading >= kFullScale) {
        newPeak = kClip;
        newHold = kStepsPerHold;
    }
    if (level[track].load(std::memory_order_relaxed) != v)
        level[track].store(static_cast<unsigned char>(v), std::memory_order_relaxed);
    if (newPower != oldPower)
        power[track].store(static_cast<unsigned char>(newPower), std::memory_order_relaxed);
    if (newPeak != oldPeak)
        peak[track].store(static_cast<unsigned char>(newPeak), std::memory_order_relaxed);
    if (newHold != oldHold)
        hold[track].store(newHold, std::memory_order_relaxed);
    // A pattern drawn directly (Bitmask) is replaced by the reading's, as
    // before; an unchanged one is not written again.
    const uint32_t want = PeakRawMask(newPeak) & PowerRawMask(newPower);
    if (pattern[track].load(std::memory_order_relaxed) != want)
        pattern[track].store(want, std::memory_order_relaxed);
}

void TrackMeters::PulseMeters(int count)
{
    count = std::clamp(count, 0, kTracks);
    lastPulseCount.store(count, std::memory_order_relaxed);
    pulses.fetch_add(1, std::memory_order_relaxed);
    if (!BallisticsFlag())
        return;
    int peakHold = 0, clipHold = 0;
    CurrentHoldTimes(&peakHold, &clipHold);
    std::lock_guard<std::mutex> g(lock);
    ++changes;
    for (int t = 0; t < count; ++t) {
        bool changed = false;
        const int lv = level[t].load(std::memory_order_relaxed);
        const int p = power[t].load(std::memory_order_relaxed);
        if (lv < p) {
            // Falls two segments a step, never below the current level.
            power[t].store(static_cast<unsigned char>(lv + 2 >= p ? lv : p - 2), std::memory_order_relaxed);
            changed = true;
        }
        const int h = hold[t].load(std::memory_order_relaxed);
        if (h == 0) {
            if (peak[t].load(std::memory_order_relaxed) == kClip) {
                peak[t].store(kSegments, std::memory_order_relaxed);
                hold[t].store(HoldSteps(clipHold), std::memory_order_relaxed);
            } else {
                peak[t].store(static_cast<unsigned char>(lv), std::memory_order_relaxed);
                hold[t].store(HoldSteps(peakHold), std::memory_order_relaxed);
            }
            changed = true;
        } else if (h != -1) {
            hold[t].store(h - 1, std::memory_order_relaxed);
        }
        if (changed)
            Recompute(t);
    }
}

void TrackMeters::ResetPeak(int track)
{
    if (!Valid(track))
        return;
    std::lock_guard<std::mutex> g(lock);
    ++changes;
    peak[track].store(0, std::memory_order_relaxed);
    hold[track].store(0, std::memory_order_relaxed);
    Recompute(track);
}

void TrackMeters::Power(int track, unsigned char value)
{
    if (!Valid(track))
        return;
    std::lock_guard<std::mutex> g(lock);
    ++changes;
    power[track].store(std::min<unsigned char>(value, kClip), std::memory_order_relaxed);
    Recompute(track);
}

void TrackMeters::Peak(int track, unsigned char value)
{
    if (!Valid(track))
        return;
    std::lock_guard<std::mutex> g(lock);
    ++changes;
    peak[track].store(std::min<unsigned char>(value, kClip), std::memory_order_relaxed);
    Recompute(track);
}

short TrackMeters::Power(int track) const { return Valid(track) ? power[track].load(std::memory_order_relaxed) : 0; }

short TrackMeters::Peak(int track) const { return Valid(track) ? peak[track].load(std::memory_order_relaxed) : 0; }

short TrackMeters::LevelValue(int track) const
{
    return Valid(track) ? level[track].load(std::memory_order_relaxed) : 0;
}

int TrackMeters::Hold(int track) const { return Valid(track) ? hold[track].load(std::memory_order_relaxed) : 0; }

void TrackMeters::Bitmask(int track, unsigned long logical)
{
    if (!Valid(track))
        return;
    std::lock_guard<std::mutex> g(lock);
    ++changes;
    pattern[track].store(RawBitmask(logical), std::memory_order_relaxed);
}

unsigned long TrackMeters::Bitmask(int track) const
{
    return Valid(track) ? LogicalBitmask(pattern[track].load(std::memory_order_relaxed)) : 0;
}

uint32_t TrackMeters::RawPattern(int track) const
{
    return Valid(track) ? pattern[track].load(std::memory_order_relaxed) : kDarkPattern;
}

int TrackMeters::Send(RemoteBusTransmitter *tx)
{
    if (int r = Send(tx, 0xC0, 0))
        return r;
    return Send(tx, 0xA0, kTracksPerBank);
}

int TrackMeters::Send(RemoteBusTransmitter *tx, unsigned char address, int first)
{
    if (first < 0 || first + kTracksPerBank > kTracks)
        return 0;
    unsigned char values[kTracksPerBank];
    if (int r = tx->SendByte(static_cast<unsigned char>(address + 3)))
        return r;
    for (int i = 0; i < kTracksPerBank; ++i)
        values[i] = power[first + i].load(std::memory_order_relaxed);
    if (int r = tx->SendData(values, kTracksPerBank))
        return r;
    for (int i = 0; i < kTracksPerBank; ++i)
        values[i] = peak[first + i].load(std::memory_order_relaxed);
    return tx->SendData(values, kTracksPerBank);
}

int TrackMeters::SendBitmasks(RemoteBusTransmitter *tx)
{
    if (int r = SendBitmasks(tx, 0xC0, 0))
        return r;
    return SendBitmasks(tx, 0xA0, kTracksPerBank);
}

int TrackMeters::SendBitmasks(RemoteBusTransmitter *tx, unsigned char address, int first)
{
    if (first < 0 || first + kTracksPerBank > kTracks)
        return 0;
    // One copy of the patterns, so the three byte groups of a track agree.
    uint32_t patterns[kTracksPerBank];
    for (int i = 0; i < kTracksPerBank; ++i)
        patterns[i] = pattern[first + i].load(std::memory_order_relaxed);
    if (int r = tx->SendByte(static_cast<unsigned char>(address + 4)))
        return r;
    for (int shift = 0; shift < 24; shift += 8)
        for (int i = 0; i < kTracksPerBank; ++i)
            if (int r = tx->SendByte(static_cast<unsigned char>((patterns[i] >> shift) & 0x7F)))
                return r;
    return 0;
}
