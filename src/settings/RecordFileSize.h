// The record file size switch: how large the audio files of a volume
// mounted from now on may grow. A run-time switch, not a preference: the
// record file size page sets it and it is not saved.
#pragma once

#include "util/RelaxedInt.h"

// 0: files up to 2 GB (2 GiB less 512 KiB); 1: files up to 8 MB (8 MiB).
extern RelaxedInt MORVA_maxFileSize;

namespace recordfilesize {

constexpr unsigned long kLargeFile = 2146959360UL;
constexpr unsigned long kSmallFile = 8388608UL;

// The largest audio file of a volume mounted now.
inline unsigned long MaxFileSize() { return MORVA_maxFileSize ? kSmallFile : kLargeFile; }

}  // namespace recordfilesize
