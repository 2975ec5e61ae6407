// The debug dump of the waveform overviews: every track that holds levels
// prints them to the debug log, from its first non-empty index to its last
// audible one, 32 levels a line in hex:
//
//   Overview of track 1: levels 0 to 280
//   Overview 1 000000: 02 c8 c8 ...
//   Overview dump done
//
// Track numbers count from 1; the six hex digits are the line's first
// index (512 samples of the unbiased timeline each). The levels are read
// as the drawing thread reads them, so a track may be dumped while it
// records.
#pragma once

class WaveFormCache;

// Dumps the cache's tracks; a line says so when it is null or inactive.
void DumpWaveLevels(WaveFormCache *cache);
