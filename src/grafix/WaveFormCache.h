// The per-track waveform overview cache that the main screen draws from:
// one level byte for every 512 samples of a track's timeline, 255 where no
// level is known. The engine allocates it at mount, writes levels while
// recording and loads them from the volumes' waveform files; edits keep it in
// step with the audio. It stays inactive until memory is allocated.
//
// Positions passed in are unbiased timeline samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/SampleNumber.h"

class WaveFormCache {
public:
    static constexpr unsigned char kEmpty = 255;
    static constexpr int kMaxTracks = 48;

    explicit WaveFormCache(int tracks = 24, int unused = 0);

    int Active() const { return active; }
    void MakeInactive() { active = 0; }
    // Sets the bytes per cluster (clusterBytes / 1024) and makes one area of
    // overview bytes per track, all empty; non-zero when the areas exist.
    // The first argument is not used; the mode is 1 or 4 (rate factor).
    int AllocateTrackBuffers(unsigned long totalClusters, unsigned long clusterBytes, int mode);
    void DeleteTrackBuffers();
    int TrackBuffers() const { return buffers; }

    // sample / 512, rounded to nearest ((s + 256) / 512) when `nearest`,
    // truncated toward zero otherwise.
    static int SampleToIndex(SampleNumber sample, int nearest);
    // ((s + 256) remainder m) / 512, signed and truncating.
    static int SampleToIndexRoundModulo(SampleNumber sample, int modulo);
    // With r the signed remainder of s by 512: r - 512 when r > 255, else
    // 512 - r.
    static int SampleOffset(SampleNumber sample);
    int WaveBytesPerCluster() const { return bytesPerCluster; }
    static int WaveSamplesPerCluster(int samples) { return samples / 512 + 1; }

    // Stores the level of a sample magnitude (0 to 32768) at an index.
    void SetWaveAmp(int magnitude, unsigned int index, int track);
    // Copies `length` levels from index `start` of a track (or its clipboard
    // when fromClipboard is 1) into buf; parts out of range are not copied.
    void GetWaveData(unsigned char *buf, int track, int start, int length, int fromClipboard);
    // The track's levels from an index on (null without an area).
    unsigned char *TrackWaveData(int track, int offset);
    // The track's maximum index (its area's size minus 1; 0 without one).
    int TrackSize(int track) const;
    std::vector<unsigned char> &WaveClipboard(int track);

    void Reset(int track);
    void Reset();
    // True when overviews are inactive or the track has an area.
    bool IsValidWaveTrack(int track) const;
    void ResetFirstAudibleIndex(int track, SampleNumber sample);
    void ResetLastAudibleIndex(int track, SampleNumber sample);
    int LastAudibleIndex(int track) const;

    bool IsAudible(SampleNumber position, int track);
    bool FindAudible(SampleNumber *position, int track, int forward, SampleNumber limit);
    bool FindSilence(SampleNumber *position, int track, int forward, SampleNumber limit);
    // The noise-floor magnitude: levels up to it read as silence.
    int NoiseFloorThreshold() const { return noiseFloor; }
    void NoiseFloorThreshold(int setting);

    void SetAutoPunchInOut(int on, SampleNumber in, SampleNumber out);
    int AutoPunchInOut() const { return autoPunch; }
    int NeedToSave() const { return needToSave; }
    void NeedToSave(int flag) { needToSave = flag; }
    // Mends single missing levels between two positions of a track.
    void CheckIntegrity(int track, SampleNumber from, SampleNumber to);

private:
    bool ValidTrack(int track) const { return track >= 0 && track < numTracks; }
    bool HasArea(int track) const { return ValidTrack(track) && !data[size_t(track)].empty(); }
    bool Find(SampleNumber *position, int track, int forward, SampleNumber limit, bool audible);

    int active = 0;
    int buffers = 0;
    int bytesPerCluster = 128;
    int numTracks;
    int noiseFloor = 3;
    int autoPunch = 0;
    int punchInIndex = 0;
    int punchOutIndex = 0;
    int needToSave = 0;
    std::vector<unsigned char> data[kMaxTracks];
    std::vector<unsigned char> clipboard[kMaxTracks];
    int lastAudible[kMaxTracks] = {};
};

// The cache the engine and the screen share.
extern WaveFormCache *waveFormCache;
