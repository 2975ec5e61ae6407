// The peer that judges made waveform levels: numpy reads an audio file
// copied out of a disk image cluster by cluster and gives the peak
// magnitude of every 512-sample block from each cluster's first sample.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "filelib/NativeImage.h"
#include "platform/Folders.h"

namespace wavepeaks {

// Peaks of every 512-sample block of every cluster of an audio file: the
// two most significant bytes of each sample as a signed 16-bit value,
// -32768 left out; `usable` bytes of each cluster hold samples.
inline std::vector<std::vector<int>> NumpyPeaks(const std::string &path, int bytesPerSample, long clusterBytes,
                                                long usable)
{
    std::string script = platform::FolderPath(platform::Folder::Devices) + "/peaks.py";
    std::ofstream(script) << "import sys, numpy as np\n"
                             "path, bps, cb, usable = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), "
                             "int(sys.argv[4])\n"
                             "raw = np.fromfile(path, dtype=np.uint8)\n"
                             "for c in range(len(raw) // cb):\n"
                             "    block = raw[c * cb: c * cb + usable]\n"
                             "    n = len(block) // bps\n"
                             "    s = block[:n * bps].reshape(n, bps)\n"
                             "    v = (s[:, bps - 2].astype(np.int32) | (s[:, bps - 1].astype(np.int32) << 8))\n"
                             "    v = np.where(v >= 32768, v - 65536, v)\n"
                             "    m = np.where(v == -32768, 0, np.abs(v))\n"
                             "    print(' '.join(str(int(m[k:k + 512].max())) for k in range(0, n, 512)))\n";
    int status = 0;
    std::string out = nativetest::Run("/usr/bin/python3 " + script + " " + path + " " + std::to_string(bytesPerSample) +
                                          " " + std::to_string(clusterBytes) + " " + std::to_string(usable),
                                      &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::vector<int>> peaks;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        peaks.emplace_back(std::istream_iterator<int>(words), std::istream_iterator<int>());
    }
    return peaks;
}

// The bytes of a cluster that hold samples of a width, down to the card's
// 16-sample grid.
inline long UsableBytes(long clusterBytes, int bytesPerSample)
{
    return clusterBytes / bytesPerSample / 16 * 16 * bytesPerSample;
}

}  // namespace wavepeaks
