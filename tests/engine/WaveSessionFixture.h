// A recording session (SessionFixture.h) with a waveform overview cache of
// 48 tracks in 2 MB areas, installed as the system's cache; the waveform
// switch is put back as it was after the test.
#pragma once

#include <cstdint>
#include <vector>

#include "SessionFixture.h"
#include "grafix/WaveFormCache.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"

namespace sessiontest {

class WaveSession : public Session {
protected:
    void SetUp() override
    {
        savedFlag = MORVA_grafixWaveFlag;
        RTXMemory::InstalledMemory(uint64_t(128) << 20);  // 2 MB overview areas
        waveFormCache = &cache;
        Session::SetUp();
    }
    void TearDown() override
    {
        Session::TearDown();
        waveFormCache = nullptr;
        RTXMemory::InstalledMemory(0);
        MORVA_grafixWaveFlag = savedFlag;
    }
    // The cache's levels of track t over [from, to).
    std::vector<unsigned char> Overview(int t, int from, int to)
    {
        std::vector<unsigned char> out;
        for (int i = from; i < to; ++i)
            out.push_back(cache.TrackWaveData(t, i)[0]);
        return out;
    }

    WaveFormCache cache{48};
    int savedFlag = 0;
};

}  // namespace sessiontest
