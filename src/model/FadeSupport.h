// Sample-position helpers shared by the crossfade planner (Fade) and its
// per-track fade streams (FadeStream); used by those two only.
#pragma once

#include <cstdint>

#include "audio/Audio.h"
#include "file/FileSystem.h"
#include "model/SampleNumber.h"

namespace fade_support {

// The edit boundary of x in the given mode; x itself without audio hardware.
inline SampleNumber EB(SampleNumber x, int mode) { return theAudio ? theAudio->EditBoundary(x, mode) : x; }
// Samples per cluster at the current byte ratio.
inline long long Spc() { return (long long)FileSystem::SamplesPerCluster(FileSystem::byteRatio); }
// A pointer as the word the debug lines print.
inline unsigned PtrWord(const void *p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }
// A position as the number the debug lines print.
inline unsigned long long U(SampleNumber s) { return (unsigned long long)(long long)s; }
// A position or count modulo a cluster, never negative.
inline long long ModSpc(long long n)
{
    long long spc = Spc() > 0 ? Spc() : 1;
    long long m = n % spc;
    return m < 0 ? m + spc : m;
}

}  // namespace fade_support
