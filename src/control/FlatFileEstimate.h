// How many bytes the flattened export of a project's tracks takes: each
// chosen track as one continuous file from its first to its last exported
// sample, the silence in it filled as the linear mode asks, or one
// two-channel stream for the whole project. The archiver counts the blocks
// into a data set before it writes anything.
//
// Linear modes: 0 no fill, 6 front fill only, 1 front, gaps and back,
// 5 gaps and back, 4 front and gaps, 3 gaps only. Front fill runs from the
// range's start (without a time range, the earliest audio of all chosen
// tracks) to a track's first audio; gap fill covers the silence between
// regions; back fill runs from a track's last audio to the range's end (the
// latest audio of all chosen tracks).
//
// Positions are biased sample numbers; a region covers [start, end), end
// excluded. A track's regions are in list order (by start, without
// overlaps, as every region list of the recorder keeps them). A count that
// would come out negative (a range that ends before it starts, a project
// without audio) counts nothing.
#pragma once

#include <vector>

struct FlatSpan {
    long long start = 0;
    long long end = 0;  // excluded
};

struct FlatEstimateInput {
    // The regions of each chosen track that has any.
    std::vector<std::vector<FlatSpan>> tracks;
    // The export's ranges: one with time range 1 (mark-in to mark-out), the
    // multi-mark ranges with time range 2, none otherwise.
    std::vector<FlatSpan> ranges;
    // 1 or 2: the ranges hold; any other value: the whole song.
    int timeRange = 3;
    int linearMode = 0;
    // One two-channel stream (export types 1 and 2) instead of per track.
    bool stereo = false;
    // The earliest start and latest end of audio over the chosen tracks.
    long long earliest = 0;
    long long latest = 0;
};

// Samples to write (the sum over tracks and ranges; for a stereo export the
// length of the stream).
long long FlatFileSamples(const FlatEstimateInput &in);
// Blocks of 512 bytes: the samples times `bytesPerSample` taken up to whole
// blocks, times the physical tracks of a logical track, doubled for a
// stereo export.
unsigned long FlatFileBlocks(const FlatEstimateInput &in, int bytesPerSample, int physicalPerLogical);
