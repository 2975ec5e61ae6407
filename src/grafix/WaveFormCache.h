// The per-track waveform overview cache that the main screen draws from and
// the searches for audio read: one level byte for every 512 samples of a
// track's timeline (index i covers samples 512·i to 512·i + 511), 0 (silence)
// to 254 (loudest), 255 where no audio lies. Levels come from the shared
// scale of util/WaveLevels.h, so the record path and the file layer write
// the same byte for the same peak.
//
// Memory: one area "WaveCache%d" per track (counted from 1), sized by
// AllocateTrackBuffers from the installed memory and the mode. The cache
// stays inactive, and every query answers its inactive value, until the
// engine's mount allocates the areas. A fresh area reads all empty without
// being written (a copy-on-write image of empty bytes), so making the areas
// costs the mount nothing per byte; a page takes memory once it is written.
//
// Positions: SetCurSampleIndex and SetAutoPunchInOut take biased timeline
// positions, as the record path and the controller hold them, and unbias
// them; every other SampleNumber passed in or out is an unbiased timeline
// sample (the callers unbias first and bias the search results).
//
// Threads: the engine's record path (SetWaveAmp, SetCurSampleIndex), the
// controller (the edits of WaveFormEdits.cpp, searches, clipboards) and the
// drawing thread (reads) share the cache without a lock of its own. The
// controller holds Grafix::SongSem() around every edit, and the drawing
// thread skips a redraw while it is held. The record path stores its bytes
// as relaxed atomic bytes and WaveData, GetWaveData and IsAudible load them
// so, so a track may be drawn while it records; the controller never edits
// or searches a track while it records. The per-track indexes (last
// written, last audible, maximum) and the flags are atomics. The areas are
// made and deleted only by the engine's mount, while nothing records.
//
// Every range is cut at index 0 and at the track's maximum index (its area's
// size minus 1); edits are bounded by their source as well (a clipboard's
// size, the 12288-byte crossfade buffers) and a negative length does
// nothing. A track without an area is skipped by every read and write.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/SampleNumber.h"
#include "util/RelaxedInt.h"
#include "util/WaveLevels.h"

class WaveFormCache {
public:
    static constexpr unsigned char kEmpty = wavelevel::kEmpty;
    static constexpr int kMaxTracks = 48;
    static constexpr int kSamplesPerIndex = 512;
    static constexpr int kXFadeBytes = 12288;
    // Smallest usable area: bytes per track at or below this switch
    // overviews off.
    static constexpr unsigned long kMinTrackBytes = 0x80000;
    // Memory the rest of the system keeps when areas are sized from it.
    static constexpr uint64_t kReservedMemory = 0xC000000;

    using Clipboard = std::vector<unsigned char>;
    // Makes a platform memory area: its id, or a negative platform status.
    using AreaMaker = long (*)(const char *name, void **address, unsigned long size);

    explicit WaveFormCache(int tracks = 24, int unused = 0);
    virtual ~WaveFormCache();
    WaveFormCache(const WaveFormCache &) = delete;
    WaveFormCache &operator=(const WaveFormCache &) = delete;

    // Test seam: the maker of the track areas (null restores the platform's).
    static void UseAreaMaker(AreaMaker maker);

    // ---- memory and state -------------------------------------------------
    int Active() const { return active.load(std::memory_order_relaxed); }
    // Sets the bytes per cluster (clusterBytes / 1024), sizes the areas from
    // the installed memory and the mode and makes them; non-zero when they
    // exist. The first argument is not used.
    int AllocateTrackBuffers(unsigned long totalClusters, unsigned long clusterBytes, int mode);
    // Makes the areas at the current size.
    int AllocateTrackBuffers();
    void DeleteTrackBuffers();
    // Overviews off ("No waveforms"); the areas stay.
    void MakeInactive();
    int TrackBuffers() const { return buffers.load(std::memory_order_relaxed); }
    unsigned long BytesPerTrack() const { return bytesPerTrack; }
    // The area size for an installed memory (taken as at most 4 GiB), a mode
    // and a number of tracks: whole pages, one page more.
    static unsigned long TrackBytesFor(uint64_t installed, int mode, int tracks);
    // The debug switch of the edits' log lines (null: no lines).
    void EditLogFlag(const RelaxedInt *flag) { editLog = flag; }

    // ---- conversions ------------------------------------------------------
    // sample / 512, rounded to nearest ((s + 256) / 512) when `nearest`,
    // truncated toward zero otherwise.
    static int SampleToIndex(SampleNumber sample, int nearest);
    static SampleNumber IndexToSample(int index) { return SampleNumber(512LL * index); }
    // ((s + 256) remainder m) / 512, signed and truncating.
    static int SampleToIndexRoundModulo(SampleNumber sample, int modulo);
    // With r the signed remainder of s by 512: r - 512 when r > 255, else
    // 512 - r.
    static int SampleOffset(SampleNumber sample);
    int WaveBytesPerCluster() const { return bytesPerCluster.load(std::memory_order_relaxed); }
    static int WaveSamplesPerCluster(int samples) { return samples / 512 + 1; }

    // ---- level table ------------------------------------------------------
    // Setting 0..6 of the noise floor (the song's); levels already stored
    // are not recomputed.
    void NoiseFloorThreshold(int setting);
    // The noise-floor magnitude high(0): magnitudes up to it are level 0.
    int NoiseFloorThreshold() const;
    // The level of every magnitude 0..32768 at the current noise floor.
    const unsigned char *M_TruePower() const;
    unsigned char LevelOf(int magnitude) const;
    // Row `level` of the scale at the current noise floor.
    MinMaxWave LevelRow(int level) const;

    // ---- record path ------------------------------------------------------
    void SetCurSampleIndex(SampleNumber biasedPosition);
    void SetAutoPunchInOut(int on, SampleNumber biasedIn, SampleNumber biasedOut);
    void AutoPunchInOut(int on) { autoPunch.store(on, std::memory_order_relaxed); }
    int AutoPunchInOut() const { return autoPunch.load(std::memory_order_relaxed); }
    // Stores the level of a sample magnitude (0 to 32768) measured for the
    // block at `index`, and at the index before when recording went on past
    // it; inside the punch range only while auto-punch is set.
    void SetWaveAmp(int magnitude, unsigned int index, int track);
    int LastWrittenIndex(int track) const;
    // Mends single missing levels between two positions of a track.
    void CheckIntegrity(int track, SampleNumber from, SampleNumber to);
    int NeedToSave() const { return needToSave.load(std::memory_order_relaxed); }
    void NeedToSave(int flag) { needToSave.store(flag, std::memory_order_relaxed); }

    // ---- reads and queries ------------------------------------------------
    // 255 for a negative index or one beyond the track (or clipboard).
    unsigned char WaveData(int track, int index, int fromClipboard);
    // Copies `length` levels from index `start` of a track (or its clipboard
    // when fromClipboard is 1) into buf; a negative start lands the copy at
    // buf + |start|; parts out of range are not copied.
    void GetWaveData(unsigned char *buf, int track, int start, int length, int fromClipboard);
    // SampleToIndex, or for a negative index the first non-empty index of
    // the track's clipboard (its size when all are empty).
    int ClipSampleToIndex(int track, SampleNumber sample, int nearest);
    // The track's levels (from an index on); null without an area.
    unsigned char *TrackWaveData(int track) { return TrackWaveData(track, 0); }
    unsigned char *TrackWaveData(int track, int offset);
    // The track's maximum index (its area's size minus 1; 0 without one).
    int TrackSize(int track) const;
    bool IsValidWaveTrack(int track) const;
    void Reset(int track);
    void Reset();
    void ResetFirstAudibleIndex(int track, SampleNumber sample);
    // The last audible index becomes the nearest non-empty index at or below
    // the position (0 for a position at or before 0, the maximum index past
    // the end); unchanged when all bytes up to it are empty.
    void ResetLastAudibleIndex(int track, SampleNumber sample);
    int LastAudibleIndex(int track) const;

    // False only for an empty byte inside the track.
    bool IsAudible(SampleNumber position, int track);
    // Walks from *position towards `limit` (or, when it is 0, the last
    // audible index going forward and 0 going back) to the first non-empty
    // (FindAudible) or empty (FindSilence) byte. On a hit *position moves to
    // the block's first sample going forward, its last going back (never
    // backwards, never forwards); unchanged on a miss.
    bool FindAudible(SampleNumber *position, int track, int forward, SampleNumber limit);
    bool FindSilence(SampleNumber *position, int track, int forward, SampleNumber limit);

    // ---- clipboards and buffers -------------------------------------------
    Clipboard &WaveClipboard(int track);
    // Byte i of the track's clipboard; a scratch byte when out of range.
    unsigned char &WaveClipboard(int track, int i);
    Clipboard &WaveMoveClipboard(int track);
    unsigned char *WaveXInFadeDown() { return xFadeIn.data(); }
    unsigned char *WaveXOutFadeUp() { return xFadeOut.data(); }

    // ---- edits (WaveFormEdits.cpp); indexes, not samples ------------------
    void EraseWaveData(unsigned int track, unsigned int start, unsigned int length);
    void CutWaveData(unsigned int track, unsigned int start, int length);
    void MoveWaveData(int dstTrack, int srcTrack, int dstIndex, int srcIndex, int length, int viaCopy, int extendEnd);
    void MoveAllWaveData(SampleNumber offset);
    void PasteWaveData(unsigned int track, const Clipboard *clip, unsigned int dstIndex, unsigned int srcIndex,
                       unsigned int length);
    void PasteXFadeWaveData(unsigned int track, const unsigned char *src, int dstIndex, unsigned int srcIndex,
                            unsigned int length);
    void SlipWaveData(unsigned int track, unsigned int pos, int offset, bool shiftTail);
    void XFadeWaveDataBuffers(const unsigned char *src, unsigned int srcIndex, unsigned char *dst, int count,
                              unsigned int dstIndex, bool reverse);
    void GainChangeWaveData(unsigned int track, unsigned int start, int length, bool up, unsigned int skip);
    void GainChangeWaveBuffer(unsigned char *buf, unsigned int offset, int count, bool up);
    void GainChangeWaveDataX(unsigned int track, unsigned int start, int length, double startGain, double endGain,
                             unsigned int partner);

private:
    bool ValidTrack(int track) const { return track >= 0 && track < numTracks; }
    bool HasArea(int track) const { return ValidTrack(track) && data[size_t(track)] != nullptr; }
    int MaxIndex(int track) const { return maxIndex[size_t(track)].load(std::memory_order_relaxed); }
    int LastAudible(int track) const { return lastAudible[size_t(track)].load(std::memory_order_relaxed); }
    void SetLastAudible(int track, int i) { lastAudible[size_t(track)].store(i, std::memory_order_relaxed); }
    void RaiseLastAudible(int track, int i);
    bool CreateArea(int track);
    bool Find(SampleNumber *position, int track, int forward, SampleNumber limit, bool audible);
    // Bytes from p to the end of a crossfade buffer it points into; -1 when
    // it points into neither.
    long BufferRoom(const unsigned char *p) const;
    bool EditLog() const { return editLog && *editLog != 0; }
    void GainByLevel(unsigned char *bytes, int n, double gainDb);
    void GainByPosition(int track, int start, int n, double startGain, double endGain, unsigned int partner);

    const int numTracks;
    std::atomic<int> active{0};
    std::atomic<int> buffers{0};
    std::atomic<int> bytesPerCluster{128};
    std::atomic<int> curIndex{0};
    std::atomic<int> autoPunch{0};
    std::atomic<int> punchInIndex{0};
    std::atomic<int> punchOutIndex{0};
    std::atomic<int> needToSave{0};
    std::atomic<int> noiseFloorSetting{wavelevel::kDefaultNoiseFloorSetting};
    unsigned long bytesPerTrack = 0;
    const RelaxedInt *editLog = nullptr;

    // Made and deleted only by the mount (see the contract above).
    long areaId[kMaxTracks] = {};
    unsigned char *data[kMaxTracks] = {};
    std::atomic<int> lastWritten[kMaxTracks] = {};
    std::atomic<int> lastAudible[kMaxTracks] = {};
    std::atomic<int> maxIndex[kMaxTracks] = {};

    // One level table per noise-floor setting, built once, so a change of
    // the setting never rewrites a table the record path is reading.
    std::unique_ptr<unsigned char[]> truePower;

    Clipboard clipboard[kMaxTracks];
    Clipboard moveClipboard[kMaxTracks];
    std::array<unsigned char, kXFadeBytes> xFadeIn{};
    std::array<unsigned char, kXFadeBytes> xFadeOut{};
    unsigned char scratch = kEmpty;
};

// The cache the engine, the controller and the screen share; made by the
// display facade's start-up.
extern WaveFormCache *waveFormCache;
