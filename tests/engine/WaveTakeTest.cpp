// The waveform overview of a take recorded through the whole engine on the
// stepped simulated card (RecordTakeFixture.h) onto a native volume with
// its waveform file. The record streams queue the take's regions; their
// levels saved from the cache reach the slots of the take's clusters (read
// by mtools) and load back to the same timeline indices, also for a region
// that starts inside a cluster of the take's file. Making waves from the
// take's audio gives, per 512-sample block, the level of the peak numpy
// reads from the take's file.
#include <memory>

#include "RecordTakeFixture.h"
#include "WavePeaks.h"
#include "grafix/WaveFormCache.h"
#include "model/RegionList.h"
#include "rtx/RTXDriver.h"
#include "volume/FileBuffer.h"

using namespace recordtest;

namespace {

int Index(long long unbiased) { return WaveFormCache::SampleToIndex(SampleNumber(unbiased), 1); }
unsigned char Levels(int track, int index) { return (unsigned char)(1 + (index * 29 + track * 13) % 250); }

class WaveTake : public RecordTake {
protected:
    void SetUp() override
    {
        RTXMemory::InstalledMemory(uint64_t(128) << 20);  // 2 MB overview areas
        waveFormCache = &cache;
        RecordTake::SetUp();
    }
    void TearDown() override
    {
        for (int t = 0; t < RI8::kTracks; ++t)
            if (engine)
                (void)engine->SetRegionList(t, nullptr);
        RecordTake::TearDown();
        waveFormCache = nullptr;
        RTXMemory::InstalledMemory(0);
    }
    std::vector<unsigned char> WaveFile() { return ReadAll(CopyOutPath("::/WAVEFORM/WAVE00.RAW", "wave.raw")); }
    std::string CopyOutPath(const std::string &from, const std::string &name)
    {
        std::string out = home.Path() + "/" + name;
        int status = 0;
        std::string text = nativetest::Mtools("mcopy", image, "-n -o " + from + " " + out, &status);
        EXPECT_EQ(status, 0) << text;
        return out;
    }
    // The table numbers of the clusters of a file's chain.
    std::vector<unsigned long> Clusters(FileID fid)
    {
        std::unique_ptr<AudioFile> file(engine->GetFile(fid));
        std::vector<unsigned long> out;
        if (!file)
            return out;
        for (unsigned long c = file->FirstAudioCluster(); file->IsValidCluster(c) && out.size() < 64;
             c = file->NextCluster(c, 1))
            out.push_back(c);
        return out;
    }
    RegionList *ListOf(int track)
    {
        lists[track] = std::make_unique<RegionList>(10);
        (void)engine->SetRegionList(track, lists[track].get());
        return lists[track].get();
    }

    WaveFormCache cache{48};
    std::unique_ptr<RegionList> lists[RI8::kTracks];
};

TEST_F(WaveTake, TheTakesOverviewIsSavedLoadedAndMadeFromItsAudio)
{
    MountVolume("!MORVA!", 1, BootSector::kFAT16, true);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(cache.Active(), 1);
    const int b = cache.WaveBytesPerCluster();
    const long long spc = (long long)vol->SamplesPerCluster();
    const long C = long(vol->BytesPerAudioCluster());
    ASSERT_EQ(b, int(C / 1024));
    const int levels = std::min(b, WaveFormCache::WaveSamplesPerCluster(int(spc)));
    const long long zero = (long long)SampleNumber(0).Bias();
    // Punched in on the 512 grid; three clusters and a part.
    const long long cue = zero + 95616, in = cue + 640, out = in + 3 * spc + 3232;
    // The levels the record path leaves in the cache while the take runs
    // (the unit here has no meters to feed it): a pattern over each take
    // and on to the end of its last cluster's slot.
    auto levelsWhileRecording = [&] {
        for (int t = 0; t < 2; ++t)
            for (int i = Index(in - zero) - 8; i <= Index(out - zero) + 2 * b; ++i)
                cache.TrackWaveData(t, i)[0] = Levels(t, i);
    };
    ASSERT_NO_FATAL_FAILURE(Record(2, cue, in, out, levelsWhileRecording));
    const std::vector<Take> takes = Takes();
    ASSERT_EQ(takes.size(), 2u);
    // The last record stream to close made the save entries of the queued
    // regions: one a cluster of each take.
    EXPECT_EQ(engine->NewWaveRegionCount(), 0);
    EXPECT_EQ(engine->WaveEntryCount(kBay), 2 * 4);
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    engine->SaveWaveEntries(0);
    EXPECT_EQ(engine->WaveEntryCount(kBay), 0);
    const std::vector<unsigned char> wave = WaveFile();
    for (const Take &take : takes) {
        SCOPED_TRACE(take.track);
        const Region &r = take.region;
        const std::vector<unsigned long> chain = Clusters(r.File());
        const long long offset = (long long)r.FileOffset(), start = (long long)r.StartSample().Unbias();
        const long long first = offset / spc, lead = offset % spc;
        for (long long j = first; j < (long long)chain.size() && j * spc < offset + (long long)r.Length(); ++j) {
            const int o = j == first ? Index(lead) : 0;
            const int from = j == first ? Index(start) : Index(start - lead + (j - first) * spc);
            for (int i = 0; i < b; ++i) {
                int expected = 0xFF;
                if (i >= o && i < levels)
                    expected = Levels(take.track, from + i - o);
                ASSERT_EQ(wave.at(chain[size_t(j)] * size_t(b) + size_t(i)), expected)
                    << "cluster " << j << " level " << i;
            }
        }
    }

    // Loaded back: the takes on their tracks, and a region of the first
    // take's file from inside its second cluster on track 10 at the place
    // it plays in the take, whose levels are the take's there.
    const Take &t0 = takes[0];
    const long long start0 = (long long)t0.region.StartSample().Unbias();
    const long long cs1 = start0 - (long long)t0.region.FileOffset() % spc + spc;  // second cluster's start
    const long long at = (cs1 / 512 + 3) * 512;                                    // inside it, on the grid
    const long long inFile = (long long)t0.region.FileOffset() + (at - start0);
    ASSERT_EQ(Index(cs1) + Index(at - cs1), Index(at)) << "the case needs the level grids to agree";
    for (const Take &take : takes)
        ListOf(take.track)->AddTail(new Region(take.region), DelRegion);
    ListOf(10)->AddTail(new Region(SampleNumber(at).Bias(), t0.region.File(), SampleNumber(inFile), SampleNumber(spc)),
                        DelRegion);
    cache.Reset();
    engine->GetWaveData();
    for (const Take &take : takes)
        for (int i = Index(in - zero); i < Index(out - zero); ++i)
            ASSERT_EQ(cache.TrackWaveData(take.track, i)[0], Levels(take.track, i)) << take.track << " " << i;
    for (int i = Index(at); i < Index(at + spc); ++i)
        ASSERT_EQ(cache.TrackWaveData(10, i)[0], Levels(t0.track, i)) << i;
    EXPECT_EQ(cache.TrackWaveData(10, Index(at) - 1)[0], 0xFF);

    // Made from the audio: each level is the file layer's level of the
    // block's peak as numpy reads it, silent at the noise floor.
    for (const Take &take : takes) {
        Region r(take.region);
        ASSERT_EQ(engine->MarkRegion(&r, 2, 7, nullptr), 0);
    }
    ASSERT_EQ(engine->MakeWaves(nullptr, 0), 0);
    const std::vector<unsigned char> made = WaveFile();
    for (const Take &take : takes) {
        SCOPED_TRACE(take.track);
        const std::vector<unsigned long> chain = Clusters(take.region.File());
        char name[16];
        std::snprintf(name, sizeof name, "%08lX.SND", take.region.File().ID() & 0xFFFFFF);
        const std::vector<std::vector<int>> peaks = wavepeaks::NumpyPeaks(
            CopyOutPath(std::string("::/AUDIO/") + name, name), 3, C, wavepeaks::UsableBytes(C, 3));
        // numpy reads the whole clusters of the file (its last is part
        // filled).
        ASSERT_GE(peaks.size(), 3u);
        ASSERT_LE(peaks.size(), chain.size());
        int loud = 0;
        for (size_t j = 0; j < peaks.size(); ++j)
            for (int k = 0; k < b; ++k) {
                int expected = 0xFF;
                if (k < levels) {
                    const int peak = peaks[j].at(size_t(k));
                    expected = peak > cache.NoiseFloorThreshold() ? EmbeddedFileBuffer::Level(peak) : 0;
                    loud += expected > 0;
                }
                ASSERT_EQ(made.at(chain[j] * size_t(b) + size_t(k)), expected) << "cluster " << j << " block " << k;
            }
        EXPECT_GT(loud, levels) << "the take's pattern is heard";
        // The cache holds the made levels at the take's indices.
        const long long start = (long long)take.region.StartSample().Unbias();
        const long long lead = (long long)take.region.FileOffset() % spc;
        const long long first = (long long)take.region.FileOffset() / spc;
        for (size_t j = size_t(first) + 1; j + 1 < chain.size(); ++j) {
            const int from = Index(start - lead + ((long long)j - first) * spc);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(cache.TrackWaveData(take.track, from + k)[0], made[chain[j] * size_t(b) + size_t(k)])
                    << "cluster " << j << " level " << k;
        }
    }
    Fsck();
}

}  // namespace
