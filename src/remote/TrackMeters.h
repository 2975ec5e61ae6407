// The track meters of the meter bridges: for each of 48 tracks a bar of 21
// segments (0 bottom to 20 top), a peak-hold segment and a clip indication,
// kept as values and as the segment pattern the remote bus carries.
//
// Values:
// - level: the segment value (0 to 20) of the track's last reading;
// - power: the bar shown (0 to 22), rising at once to a reading and falling
//   by 2 per ballistics step;
// - peak: 0 none, 1 to 21 the segment held (value k lights segment k - 1),
//   22 a clip waiting to be held;
// - hold: ballistics steps left before the peak falls, -1 for ever.
// Patterns: bit s of the logical form is segment s, and a bit of 0 lights
// its segment. The wire form (RawBitmask) keeps each of the three low bytes
// a 7-bit bus byte: segments 0-6 in bits 0-6, 8-14 in bits 8-14, 16-20 in
// bits 16-20, segment 7 in bit 21 and segment 15 in bit 22.
//
// Threads: the engine feeds readings (Level), the animator steps the
// ballistics (PulseMeters), dialogs draw patterns (Bitmask), the
// transmitters read values and patterns while sending. Every change is made
// under the meters' lock, so a track's value, hold and pattern change
// together; every field is an atomic word, so the transmitters read without
// the lock (a frame may carry one track older than another, never a torn
// word).
//
// The tables are built once (Init at start-up, or the first meter used
// before it) and never change.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class RemoteBusTransmitter;

class TrackMeters {
public:
    static constexpr int kTracks = 48;
    static constexpr int kTracksPerBank = 24;
    static constexpr int kSegments = 21;
    static constexpr int kValues = 23;  // 0 to 22
    static constexpr int kClip = 22;
    static constexpr int kFullScale = 32767;
    // Ballistics steps per unit of the hold-time preferences.
    static constexpr int kStepsPerHold = 18;
    static constexpr unsigned long kPowerTableSize = 32768;
    // A pattern with every segment dark: each bus byte 0x7F.
    static constexpr uint32_t kDarkPattern = 0x7F7F7F;

    // One row of the segment table: the readings a segment value covers.
    struct MinMaxPower {
        int32_t lowest;
        int32_t highest;
        int32_t Count() const { return highest - lowest + 1; }
    };
    static const MinMaxPower M_MorvaSegLoHi[kSegments];

    TrackMeters();
    TrackMeters(const TrackMeters &) = delete;
    TrackMeters &operator=(const TrackMeters &) = delete;

    // Every value and hold 0, every pattern dark.
    void Reset();

    // Whether the meters run; the engine sends readings only while they do.
    int BallisticsFlag() const { return ballistics.load(std::memory_order_relaxed); }
    void BallisticsFlag(int flag) { ballistics.store(flag, std::memory_order_relaxed); }

    // One reading of the engine: only the peak reading drives the meter
    // (the power reading is accepted and not used). A reading below 0 counts
    // as 0. Tracks outside 0 to 47 are ignored.
    void Level(int track, short power, short peak);
    // The engine's readings of tracks 0 to count - 1 (at most 48) at once:
    // the same as Level on each, under one hold of the lock.
    void Levels(const short *peaks, int count);
    // One ballistics step for tracks 0 to count - 1 (at most 48); nothing
    // while the ballistics are off.
    void PulseMeters(int count);
    // Steps taken (counted even with the ballistics off) and the count of
    // the last one, for the link and tests.
    long Pulses() const { return pulses.load(std::memory_order_relaxed); }
    int LastPulseCount() const { return lastPulseCount.load(std::memory_order_relaxed); }
    // Peak 0 and hold 0: a held peak or clip goes dark at once.
    void ResetPeak(int track);

    // Set one value (0 to 22; larger values are taken as 22) and recompute
    // the pattern; the readers answer 0 outside the tracks.
    void Power(int track, unsigned char value);
    void Peak(int track, unsigned char value);
    short Power(int track) const;
    short Peak(int track) const;
    short LevelValue(int track) const;
    int Hold(int track) const;

    // The pattern drawn directly (logical form), or read back.
    void Bitmask(int track, unsigned long logical);
    unsigned long Bitmask(int track) const;
    // The wire form of a track's pattern.
    uint32_t RawPattern(int track) const;

    static uint32_t RawBitmask(unsigned long logical);
    static unsigned long LogicalBitmask(uint32_t raw);

    // The meters on the bus: levels (system byte address + 3, 24 power then
    // 24 peak values) or segment patterns (address + 4, 72 bytes byte by
    // byte). The forms without an address send tracks 1-24 to 0xC0 and
    // 25-48 to 0xA0. 0, or the first non-zero result of the transmitter.
    int Send(RemoteBusTransmitter *tx);
    int Send(RemoteBusTransmitter *tx, unsigned char address, int first);
    int SendBitmasks(RemoteBusTransmitter *tx);
    int SendBitmasks(RemoteBusTransmitter *tx, unsigned char address, int first);

    // Where the hold times come from (the controller's preferences, in
    // units of 18 steps; -1 holds for ever). Without a source the peak is
    // held 1 unit and the clip for ever.
    using HoldTimeSource = void (*)(int *peakHold, int *clipHold);
    static void HoldTimes(HoldTimeSource source);

    static void Init();
    static void Quit();
    // The reading-to-segment table, null until built.
    static const unsigned char *PowerTable();
    // The patterns of bar value k and of peak value k (0 to 22).
    static uint32_t PowerRawMask(int k);
    static uint32_t PeakRawMask(int k);

private:
    static int SegmentOf(int reading);
    static int HoldSteps(int units) { return units < 0 ? -1 : units * kStepsPerHold; }
    static void CurrentHoldTimes(int *peakHold, int *clipHold);
    // One reading of a valid track with the hold time in hand (lock held).
    void TakeReading(int track, short peakReading, int peakHold);
    // Recomputes a track's pattern from its power and peak (lock held).
    void Recompute(int track);
    bool Valid(int track) const { return track >= 0 && track < kTracks; }

    std::mutex lock;  // serialises every change; readers use the atomics
    std::atomic<int> ballistics{1};
    std::atomic<unsigned char> level[kTracks];
    std::atomic<unsigned char> power[kTracks];
    std::atomic<unsigned char> peak[kTracks];
    std::atomic<int> hold[kTracks];
    std::atomic<uint32_t> pattern[kTracks];
    std::atomic<long> pulses{0};
    std::atomic<int> lastPulseCount{0};
    // The last reading taken per track and its segment value (guarded by
    // lock; -1: none yet).
    int lastReading[kTracks];
    int lastSegment[kTracks];
    // Every change made other than by Levels is counted (guarded by lock),
    // so Levels knows when the readings it took last still stand as taken.
    uint64_t changes = 0;
    uint64_t lastChanges = 0;
    short lastPeaks[kTracks] = {};
    int lastCount = 0;
    int lastPeakHold = 0;
};
