// The waveform overviews on a native audio volume made with its waveform
// file: levels of new regions saved into the slots of their clusters
// (mtools copies the file out, fsck.fat checks the volume), loaded back to
// the same timeline indices, also for a region that starts inside a
// cluster; a missing waveform file leaves the levels unknown. The
// clipboard's levels saved and loaded, whole-file entries, the backup list
// of an archive backup (read by python3's struct) and its restore. And the
// automatic punch marks of the overview go with a cancelled punch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "WavePeaks.h"
#include "engine/RealRI8B.h"
#include "engine/WaveBackupList.h"
#include "file/CWaveClusterData.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/FileMap.h"
#include "model/OffsetMap.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"
#include "support/LogCapture.h"
#include "util/LittleEndian.h"
#include "volume/FileBuffer.h"

namespace {

using nativeengine::kBay;

// Regions and files take biased positions, while the tests reckon in plain samples from 0. At adds
// the bias; Index takes the plain number and gives its place in the overview.
SampleNumber At(long long unbiased) { return SampleNumber(unbiased).Bias(); }
int Index(long long unbiased) { return WaveFormCache::SampleToIndex(SampleNumber(unbiased), 1); }
// Values run from 1 to 250, so a pattern byte can't be taken for silence (0) or unknown (0xFF).
// Track 2 starts at 1 + 22 = 23 and track 4 at 45, and the step of 37 makes a shift by one index
// show as well.
unsigned char Pattern(int track, int index) { return (unsigned char)(1 + (index * 37 + track * 11) % 250); }

class WaveFiles : public nativeengine::NativeEngineTest {
protected:
    // The cache is put in its global and the memory size set before the engine mounts. The fixture
    // allocates no track buffers itself, so the checks for an active cache and 32-byte slots after
    // the mount show that they were made on the way.
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        waveFormCache = &cache;
        RTXMemory::InstalledMemory(uint64_t(128) << 20);  // 2 MB overview areas
        fs->Volume(kBay)->DeviceID(disk, fs->Device(unsigned(disk)));
        engine = std::make_unique<nativeengine::TestEngine>();
        ASSERT_EQ(
            engine->InitDisk({.volume = kBay, .clusterBytes = 32768, .metaClusters = 1, .kind = 1, .waves = true}), 0);
        ASSERT_EQ(engine->Mount(), 0);
        vol = engine->Volume(kBay);
        ASSERT_NE(vol, nullptr);
        ASSERT_EQ(cache.Active(), 1);
        ASSERT_EQ(cache.WaveBytesPerCluster(), kSlot);
    }
    // The unmount runs while the global still points at the cache; only then are the pointer and
    // the memory size put back for the next test.
    void TearDown() override
    {
        // The tracks hold plain pointers to lists this fixture owns, so they are detached before
        // those lists are destroyed.
        for (int t = 0; t < RI8::kTracks; ++t)
            (void)engine->SetRegionList(t, nullptr);
        if (engine && engine->MountedFlag())
            (void)engine->Unmount(0);
        waveFormCache = nullptr;
        RTXMemory::InstalledMemory(0);
        NativeEngineTest::TearDown();
    }

    // A new audio file of `clusters` clusters; their table numbers.
    std::vector<unsigned long> NewFile(int clusters, FileID *fid)
    {
        // When no file can be made the result is an empty vector, so callers assert the number of
        // clusters before they index it.
        std::unique_ptr<AudioFile> file(engine->GetNewVolumeFile({.volume = kBay, .fid = fid, .start = At(0)}));
        EXPECT_NE(file, nullptr);
        return file ? Record(file.get(), clusters) : std::vector<unsigned long>{};
    }
    // The waveform file as mtools reads it from the disk's image.
    std::vector<unsigned char> WaveFile()
    {
        std::string out = platform::FolderPath(platform::Folder::Devices) + "/wave.raw";
        int status = 0;
        // The copy on the host is overwritten at each call, so a vector kept from an earlier call
        // is a snapshot to compare later contents with.
        std::string copy = nativetest::Mtools("mcopy -n -o", image, "::/WAVEFORM/WAVE00.RAW " + out, &status);
        EXPECT_EQ(status, 0) << copy;
        std::ifstream in(out, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    // The pattern reaches 40 indices past both ends because a slot is saved up to its cluster's
    // end, even where the region stops earlier. 40 is more than a slot's 32 levels; at the
    // timeline's start the range is cut at index 0.
    void FillPattern(int track, long long from, long long to)
    {
        for (int i = std::max(0, Index(from) - 40); i <= Index(to) + 40; ++i)
            cache.TrackWaveData(track, i)[0] = Pattern(track, i);
    }
    // The fixture keeps ownership of the list; the engine gets only the pointer, which TearDown
    // takes back.
    RegionList *ListOf(int track)
    {
        lists[track] = std::make_unique<RegionList>(10);
        (void)engine->SetRegionList(track, lists[track].get());
        return lists[track].get();
    }

    // Cluster c has its levels at byte c * kSlot of the waveform file. SetUp asserts that the
    // cache agrees with this 32.
    static constexpr int kSlot = 32;
    WaveFormCache cache{48};
    std::unique_ptr<RegionList> lists[RI8::kTracks];
};

TEST_F(WaveFiles, SavedLevelsReachTheirSlotsAndLoadBackInPlace)
{
    const long long s = (long long)vol->SamplesPerCluster();
    const int levels = WaveFormCache::WaveSamplesPerCluster(int(s));
    ASSERT_GT(s, 0);
    FileID fidA, fidB;
    const std::vector<unsigned long> a = NewFile(4, &fidA);
    const std::vector<unsigned long> b = NewFile(3, &fidB);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 3u);

    // A: from the file's start over four clusters. B: from inside its
    // file's second cluster, at a timeline position off the 512 grid.
    struct Take {
        int track;
        long long start, offset, length;
        const std::vector<unsigned long> *clusters;
        FileID fid;
    } takes[] = {
        {2, 2048 * 512, 0, 3 * s + 1000, &a, fidA},
        {4, 900000 + 77, s + 3000, s, &b, fidB},
    };
    // Take A covers 3 * s + 1000 samples from its file's start and so touches four clusters. Take
    // B starts 3000 samples into its second cluster and ends 3000 into the third, so it touches
    // two.
    for (const Take &t : takes) {
        FillPattern(t.track, t.start, t.start + t.length);
        Region r(At(t.start), t.fid, SampleNumber(t.offset), SampleNumber(t.length));
        // A region without an audio file queues no entry, so a failed lookup has to stop the test
        // here and not show up as a wrong count later.
        ASSERT_NE(r.AudioFile(), nullptr);
        engine->AddNewWaveRegion(&r, t.track, 1);
    }
    engine->GenerateWaveEntries();
    EXPECT_EQ(engine->NewWaveRegionCount(), 0);
    // One entry for each cluster touched: four for A and two for B.
    EXPECT_EQ(engine->WaveEntryCount(kBay), 4 + 2);
    engine->SaveWaveEntries(0);
    EXPECT_EQ(engine->WaveEntryCount(kBay), 0);
    Fsck();

    const std::vector<unsigned char> wave = WaveFile();
    for (const Take &t : takes) {
        // For B this gives first = 1 and lead = 3000: the region begins in cluster 1 of its file,
        // 3000 samples in. `o` is the level in that slot where the region's first level belongs.
        const long long first = t.offset / s, lead = t.offset % s;
        const int o = Index(lead);
        // The loop ends with the last cluster the region reaches: A's cluster 3 starts at 3 * s,
        // still below its end at 3 * s + 1000.
        for (size_t j = size_t(first); j < t.clusters->size() && (long long)j * s < t.offset + t.length; ++j) {
            const unsigned long c = (*t.clusters)[j];
            ASSERT_LE((c + 1) * kSlot, wave.size());
            for (int i = 0; i < kSlot; ++i) {
                SCOPED_TRACE("track " + std::to_string(t.track) + " cluster " + std::to_string(j) + " level " +
                             std::to_string(i));
                // Unknown is the default, before the region's first level and past the cluster's
                // last one. The first slot counts from Index(t.start) and not from the cluster's
                // own start, because rounding the two positions apart can differ by one level.
                // Later slots start at the cluster's timeline position: for B's cluster 2 that is
                // 900077 - 3000 + s.
                int expected = 0xFF;
                if (j == size_t(first) && i >= o && i < levels)
                    expected = Pattern(t.track, Index(t.start) + i - o);
                else if (j > size_t(first) && i < levels)
                    expected = Pattern(t.track, Index(t.start - lead + ((long long)j - first) * s) + i);
                EXPECT_EQ(wave[c * kSlot + size_t(i)], expected);
            }
        }
    }

    // Back from the disk: the same levels at the same indices, unknown
    // just outside each region.
    for (const Take &t : takes)
        ListOf(t.track)->AddTail(new Region(At(t.start), t.fid, SampleNumber(t.offset), SampleNumber(t.length)),
                                 DelRegion);
    // The levels FillPattern left must go before the load, or a match below could come from memory
    // and not from the disk.
    cache.Reset();
    engine->GetWaveData();
    for (const Take &t : takes) {
        SCOPED_TRACE(t.track);
        const int from = Index(t.start), to = Index(t.start + t.length);
        for (int i = from; i < to; ++i)
            ASSERT_EQ(cache.TrackWaveData(t.track, i)[0], Pattern(t.track, i)) << i;
        // The checks stay two indices off the edges, since an edge may fall inside a 512-sample
        // level and the level next to it is not pinned down here.
        EXPECT_EQ(cache.TrackWaveData(t.track, from - 2)[0], 0xFF);
        EXPECT_EQ(cache.TrackWaveData(t.track, to + 2)[0], 0xFF);
    }
}

TEST_F(WaveFiles, WithoutTheWaveformFileLevelsStayUnknown)
{
    FileID fid;
    ASSERT_EQ(NewFile(2, &fid).size(), 2u);
    ListOf(1)->AddTail(new Region(At(4096), fid, SampleNumber(0), SampleNumber(20000)), DelRegion);
    // Known levels are put in first, so the 0xFF found later shows that the load made them
    // unknown, not that they had never been set.
    FillPattern(1, 4096, 24096);
    ASSERT_EQ(vol->RemoveFile("\\WAVEFORM\\WAVE00.RAW"), 0);
    morva::test::LogCapture log;
    engine->GetWaveData(1);
    EXPECT_EQ(log.Count("Can't open 3:\\WAVEFORM\\WAVE00.RAW"), 1) << log.Text();
    for (int i = Index(4096); i < Index(24096); ++i)
        ASSERT_EQ(cache.TrackWaveData(1, i)[0], 0xFF) << i;
    // The queue has to be emptied although its file could not be opened, or the entries would
    // still be waiting at the next pass.
    EXPECT_EQ(engine->WaveEntryCount(kBay), 0);
}

TEST_F(WaveFiles, CancelledPunchClearsTheOverviewMarksOnlyWhileActive)
{
    cache.SetAutoPunchInOut(1, At(1000), At(5000));
    (void)engine->CancelAutoPunch();
    EXPECT_EQ(cache.AutoPunchInOut(), 0);

    // The first cancel cleared the marks, so they are set again, and while the cache is still
    // active. The second cancel then finds an inactive cache and must leave them at 1.
    cache.SetAutoPunchInOut(1, At(1000), At(5000));
    cache.MakeInactive();
    (void)engine->CancelAutoPunch();
    EXPECT_EQ(cache.AutoPunchInOut(), 1);
}

using wavepeaks::NumpyPeaks;

TEST_F(WaveFiles, MadeWavesAreTheLevelsOfTheBlockPeaks)
{
    const long C = long(vol->BytesPerCluster());
    struct Audio {
        int format, bytesPerSample;
        FileID fid;
        std::vector<unsigned long> clusters;
    } files[] = {{0, 2, {}, {}}, {2, 3, {}, {}}};
    for (Audio &a : files) {
        a.clusters = NewFile(3, &a.fid);
        ASSERT_EQ(a.clusters.size(), 3u);
        // A sine whose loudness changes every block; every fourth block
        // lies at the noise floor.
        std::vector<unsigned char> audio(size_t(C), 0);
        // One buffer serves all clusters of a file: each pass writes the same bytes anew, and a
        // tail too short for a whole sample stays 0.
        for (size_t j = 0; j < a.clusters.size(); ++j) {
            // Only whole samples are written: with 32768 bytes and 3 bytes a sample the last n is
            // 10921, ending at byte 32766.
            for (long n = 0; n * a.bytesPerSample + a.bytesPerSample <= C; ++n) {
                const long k = n / 512;
                // The loud blocks run from 400 to 29400, within 16 bits. The cluster and the
                // format shift the steps, so equal blocks differ: block 0 of cluster 1 has 5400 in
                // the 16-bit file and 7400 in the 24-bit one.
                const double amp = k % 4 == 1 ? 2.0 : 400.0 + 1000.0 * double((k + 5 * long(j) + a.format) % 30);
                const long v16 = std::lround(amp * std::sin(double(n) * 0.05));
                // The 24-bit sample is the 16-bit one times 256 with n % 97 in its low byte. That
                // is at most 96, so it never carries into the upper bytes.
                long v = a.bytesPerSample == 3 ? v16 * 256 + (n % 97) : v16;
                // Samples are laid down low byte first; the cast to unsigned gives negative values
                // their two's complement bytes.
                for (int byte = 0; byte < a.bytesPerSample; ++byte)
                    audio[size_t(n * a.bytesPerSample + byte)] = (unsigned char)((unsigned long)v >> (8 * byte));
            }
            ASSERT_EQ(vol->WriteCluster(audio.data(), a.clusters[j]), 0);
        }
        std::unique_ptr<AudioFile> file(engine->GetFile(a.fid));
        ASSERT_NE(file, nullptr);
        // The size is set to the three full clusters written by cluster number above, so that the
        // file covers them.
        file->Size((unsigned long)(3 * C));
        Region r(At(0), a.fid, SampleNumber(0), SampleNumber(1000));
        ASSERT_EQ(engine->MarkRegion(&r, a.format, 7, nullptr), 0);
    }
    ASSERT_EQ(vol->Update(1), 0);
    const std::vector<unsigned char> before = WaveFile();

    // The width is a parameter of its own because the first run reads the 16-bit file as 24-bit
    // too; `from` is the first cluster to check. A failed ASSERT in here ends only the lambda, not
    // the test.
    auto expectSlots = [&](const std::vector<unsigned char> &wave, const Audio &a, int bytesPerSample, size_t from) {
        char name[32];
        std::snprintf(name, sizeof name, "%08lX.SND", a.fid.ID());
        std::string out = platform::FolderPath(platform::Folder::Devices) + "/audio.raw";
        int status = 0;
        std::string copy =
            nativetest::Mtools("mcopy -n -o", image, std::string("::/AUDIO/") + name + " " + out, &status);
        ASSERT_EQ(status, 0) << copy;
        // A cluster holds whole samples of its width, down to the card's
        // 16-sample grid.
        const long usable = wavepeaks::UsableBytes(C, bytesPerSample);
        const std::vector<std::vector<int>> peaks = NumpyPeaks(out, bytesPerSample, C, usable);
        ASSERT_EQ(peaks.size(), a.clusters.size());
        // At 16 bits a cluster carries 33 levels, of which the slot holds 32; at 24 bits it
        // carries 22, and the slot's last 10 bytes stay unknown.
        const int levels = std::min(kSlot, WaveFormCache::WaveSamplesPerCluster(int(C / bytesPerSample)));
        for (size_t j = from; j < a.clusters.size(); ++j)
            for (int k = 0; k < kSlot; ++k) {
                SCOPED_TRACE(std::string(name) + " cluster " + std::to_string(j) + " block " + std::to_string(k));
                int expected = 0xFF;
                if (k < levels) {
                    const int peak = peaks[j].at(size_t(k));
                    // A peak at the threshold itself still counts as silence; only one above it
                    // gets a level.
                    expected = peak > cache.NoiseFloorThreshold() ? EmbeddedFileBuffer::Level(peak) : 0;
                }
                ASSERT_EQ(wave.at(a.clusters[j] * kSlot + size_t(k)), expected);
            }
    };

    // The last cluster alone, read at the song's sample width (24-bit).
    ASSERT_EQ(engine->AudioFormat(), 2);
    // With 1 as the second argument only each file's last cluster is made; the run further down
    // passes 0 for all of them.
    ASSERT_EQ(engine->MakeWaves(nullptr, 1), 0);
    std::vector<unsigned char> wave = WaveFile();
    for (const Audio &a : files) {
        expectSlots(wave, a, 3, 2);
        // The slots of the first two clusters must keep the bytes they had before the run,
        // whatever those were.
        for (size_t j = 0; j < 2; ++j)
            for (int k = 0; k < kSlot; ++k)
                ASSERT_EQ(wave[a.clusters[j] * kSlot + size_t(k)], before[a.clusters[j] * kSlot + size_t(k)]);
    }
    // Making waves cleared the marks.
    Directory *dir = engine->AudioDir(kBay);
    for (const Audio &a : files)
        EXPECT_FALSE(dir->Entry(int(a.fid.FileNum()))->IsArchive());

    // Every cluster, at each file's marked width, in two passes.
    for (Audio &a : files) {
        // The first run cleared the marks, so both files are marked again before the second. This
        // time the format given here, not the song's, decides the width the samples are read at.
        Region r(At(0), a.fid, SampleNumber(0), SampleNumber(1000));
        ASSERT_EQ(engine->MarkRegion(&r, a.format, 7, nullptr), 0);
    }
    const int passes = MORVA_waveDither;
    MORVA_waveDither = 2;
    LongOpBlock block;
    ASSERT_EQ(engine->MakeWaves(&block, 0), 0);
    MORVA_waveDither = passes;
    wave = WaveFile();
    for (const Audio &a : files)
        expectSlots(wave, a, a.bytesPerSample, 0);
    Fsck();
}

// Writes bytes into a file of the volume at an offset (made when missing).
void WriteAt(FileVolume *v, const char *path, unsigned long at, const std::vector<uint8_t> &bytes)
{
    FileBuffer *f = nullptr;
    // An ASSERT leaves only this helper when it fails, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(v->FileOpen(&f, path, FileBuffer::kReadWrite, false, false), 0) << path;
    int done = 0;
    // The offset may lie past the file's present end: the first slot of the restore test goes to
    // byte 5 * 32 = 160 of a file not yet made.
    EXPECT_EQ(f->Seek(at), 0);
    EXPECT_EQ(f->Write(bytes.data(), int(bytes.size()), &done), 0);
    EXPECT_EQ(v->FileClose(f), 0);
}

TEST_F(WaveFiles, RestoreTakesEachPassItsFilesAndSkipsMalformedLists)
{
    FileID even, odd;
    const std::vector<unsigned long> evenClusters = NewFile(2, &even);
    const std::vector<unsigned long> oddClusters = NewFile(2, &odd);
    ASSERT_EQ(evenClusters.size(), 2u);
    ASSERT_EQ(oddClusters.size(), 2u);
    // The backup: old files 0x10 and 0x11, two clusters each, their levels
    // in the backup's waveform file of disk 0.
    const std::vector<wavebackup::Record> records = {
        {.disk = 0, .oldFile = 0x10, .oldCluster = 5, .position = 0},
        {.disk = 0, .oldFile = 0x11, .oldCluster = 9, .position = 0},
        {.disk = 0, .oldFile = 0x10, .oldCluster = 6, .position = 1},
        {.disk = 0, .oldFile = 0x11, .oldCluster = 10, .position = 1},
    };
    ASSERT_NO_FATAL_FAILURE(WriteAt(vol, "\\RESTORE\\PWAVE00.BIN", 0, wavebackup::Write(records, 4)));
    // This list differs from the good one only in its record size word, 24 in place of 32, so
    // nothing but the format check can make the restore skip it.
    std::vector<uint8_t> bad = wavebackup::Write(records, 4);
    le::Put32(&bad[wavebackup::kRecordSize], 24);
    ASSERT_NO_FATAL_FAILURE(WriteAt(vol, "\\RESTORE\\PWAVE01.BIN", 0, bad));
    // The old cluster number stands in for the track in the pattern, so the four slots differ:
    // they begin with 56, 67, 100 and 111 for clusters 5, 6, 9 and 10.
    for (unsigned long old : {5ul, 6ul, 9ul, 10ul}) {
        std::vector<uint8_t> slot(kSlot);
        for (int i = 0; i < kSlot; ++i)
            slot[size_t(i)] = Pattern(int(old), i);
        ASSERT_NO_FATAL_FAILURE(WriteAt(vol, "\\RESTORE\\WAVE00.RAW", old * kSlot, slot));
    }
    FileMap map;
    map.Add(0x10, even.ID());
    map.Add(0x11, odd.ID());
    const int passes = MORVA_waveDither;
    // With two passes the files are shared out: pass 0 must restore old file 0x10 and pass 1 old
    // file 0x11. The old value is kept, as this is a global that other tests use.
    MORVA_waveDither = 2;
    const std::vector<unsigned char> before = WaveFile();
    auto slotOf = [&](const std::vector<unsigned char> &wave, unsigned long c) {
        return std::vector<unsigned char>(wave.begin() + long(c * kSlot), wave.begin() + long((c + 1) * kSlot));
    };
    auto pattern = [&](unsigned long old) {
        std::vector<unsigned char> p(kSlot);
        for (int i = 0; i < kSlot; ++i)
            p[size_t(i)] = Pattern(int(old), i);
        return p;
    };
    {
        morva::test::LogCapture log;
        // The malformed second list is logged and passed over, yet the call still returns 0 and
        // the good list is restored.
        EXPECT_EQ(engine->RestoreWaveClusterData(0, 0, vol, &map), 0);
        EXPECT_EQ(log.Count("Skipping PWAVE01.BIN: not a waveform backup list"), 1) << log.Text();
    }
    std::vector<unsigned char> wave = WaveFile();
    EXPECT_EQ(slotOf(wave, evenClusters[0]), pattern(5));
    EXPECT_EQ(slotOf(wave, evenClusters[1]), pattern(6));
    // The other file's slots must be just as they were before, since its turn comes only with pass
    // 1.
    EXPECT_EQ(slotOf(wave, oddClusters[0]), slotOf(before, oddClusters[0]));
    EXPECT_EQ(slotOf(wave, oddClusters[1]), slotOf(before, oddClusters[1]));

    EXPECT_EQ(engine->RestoreWaveClusterData(1, 0, vol, &map), 0);
    MORVA_waveDither = passes;
    wave = WaveFile();
    EXPECT_EQ(slotOf(wave, oddClusters[0]), pattern(9));
    EXPECT_EQ(slotOf(wave, oddClusters[1]), pattern(10));
    // The second pass must not disturb what the first one restored.
    EXPECT_EQ(slotOf(wave, evenClusters[0]), pattern(5));
    Fsck();
}

std::vector<unsigned char> SlotOf(const std::vector<unsigned char> &wave, unsigned long c, int slot)
{
    // A slot that does not lie wholly inside the file gives an empty vector, so a short file leads
    // to a failed comparison with a full slot and not to a read past the end.
    if ((c + 1) * size_t(slot) > wave.size())
        return {};
    return std::vector<unsigned char>(wave.begin() + long(c * size_t(slot)),
                                      wave.begin() + long((c + 1) * size_t(slot)));
}

TEST_F(WaveFiles, ClipboardLevelsAndWholeFileEntries)
{
    const long long s = (long long)vol->SamplesPerCluster();
    const int levels = std::min(kSlot, WaveFormCache::WaveSamplesPerCluster(int(s)));
    ::System system;
    // The system and the clip list are locals, so the test detaches both at its end, before they
    // are destroyed.
    controller.UseSystem(&system);
    FileID clipFid, wholeFid;
    const std::vector<unsigned long> clip = NewFile(3, &clipFid);
    const std::vector<unsigned long> whole = NewFile(3, &wholeFid);
    ASSERT_EQ(clip.size(), 3u);
    ASSERT_EQ(whole.size(), 3u);
    RegionList clipList(10);
    clipList.AddTail(new Region(At(0), clipFid, SampleNumber(0), SampleNumber(3 * s)), DelRegion);
    system.Clip()->List(6, &clipList);
    system.Clip()->Length(SampleNumber(3 * s));
    // The shift picks another pattern for the same buffer. Without it the second save could write
    // nothing and the slots would still match from the first.
    auto fillClip = [&](int shift) {
        std::vector<unsigned char> &b = cache.WaveClipboard(6);
        b.assign(size_t(4 * kSlot + 4000), 0xFF);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = Pattern(6 + shift, int(i));
    };
    // Cluster j of the clip begins at level Index(j * s) of the clipboard's buffer, so the check
    // fails if a slot is taken from the wrong place there. Bytes past the cluster's levels must be
    // unknown.
    auto expectClipSlots = [&](const std::vector<unsigned char> &wave, int shift) {
        for (size_t j = 0; j < clip.size(); ++j)
            for (int i = 0; i < kSlot; ++i)
                ASSERT_EQ(wave.at(clip[j] * kSlot + size_t(i)),
                          i < levels ? Pattern(6 + shift, Index((long long)j * s) + i) : 0xFF)
                    << "cluster " << j << " level " << i;
    };

    // A reversed clip: every clipboard region's levels go to its slots.
    fillClip(0);
    engine->AddNewWaveCluster(int(clip[1]));
    {
        morva::test::LogCapture log;
        engine->BufferWaveClusterData(1);
        EXPECT_EQ(log.Count("Reversing a clip cluster IDs 1"), 1) << log.Text();
    }
    // Only clip[1] was added as a new cluster, but a reversed clip changes the whole region, so
    // all three of its clusters get an entry.
    EXPECT_EQ(engine->WaveEntryCount(kBay), 3);
    engine->SaveWaveEntries(0);
    ASSERT_NO_FATAL_FAILURE(expectClipSlots(WaveFile(), 0));
    // Loaded back into the clipboard's buffer.
    cache.WaveClipboard(6).assign(10, 0);
    // The buffer was just cut to 10 zero bytes, so this call has to size it anew as well as fill
    // it; at() below would throw on one left too short.
    engine->GetClipBoardWaveData();
    for (int i = 0; i < Index(3 * s); ++i)
        ASSERT_EQ(cache.WaveClipboard(6).at(size_t(i)), Pattern(6, i)) << i;

    // A rewritten cluster that no track plays is found on the clipboard.
    fillClip(1);
    // No cluster has been added since clip[1], so that one must still be waiting for this call,
    // and must be gone after it. All three slots are expected to change, since the region that
    // holds the cluster is saved as a whole.
    engine->BufferWaveClusterData(0);
    EXPECT_EQ(engine->NewWaveClusterCount(), 0);
    engine->SaveWaveEntries(0);
    ASSERT_NO_FATAL_FAILURE(expectClipSlots(WaveFile(), 1));

    // Whole-file entries: every cluster from the file's first to the
    // region's last, saved as unknown levels.
    FillPattern(2, 0, 3 * s);
    Region r(At(0), wholeFid, SampleNumber(0), SampleNumber(3 * s));
    engine->AddSaveWaveEntry(&r, 2, {});
    engine->SaveWaveEntries(0);
    const std::vector<unsigned char> before = WaveFile();
    // If the first slot were unknown already, finding it unknown after the whole-file save would
    // prove nothing.
    ASSERT_NE(SlotOf(before, whole[0], kSlot), std::vector<unsigned char>(kSlot, 0xFF));
    // The region covers samples s + 10 to s + 110, all in the second cluster. Whole-file entries
    // start at the file's first cluster, so two are queued, and the third cluster's slot must stay
    // as it is.
    Region inside(At(0), wholeFid, SampleNumber(s + 10), SampleNumber(100));
    engine->AddSaveWaveEntry(&inside, 2, {.allocate = true, .clipboard = false, .wholeFile = true});
    EXPECT_EQ(engine->WaveEntryCount(kBay), 2);
    {
        morva::test::LogCapture log;
        engine->PrintWaveEntries();
        // A count of 0 takes no level from the cache, so the whole slot is written as unknown.
        EXPECT_EQ(log.Count("ID " + std::to_string(whole[1]) + " Off 0 Ind 0 Cnt 0"), 1) << log.Text();
    }
    engine->SaveWaveEntries(0);
    const std::vector<unsigned char> after = WaveFile();
    EXPECT_EQ(SlotOf(after, whole[0], kSlot), std::vector<unsigned char>(kSlot, 0xFF));
    EXPECT_EQ(SlotOf(after, whole[1], kSlot), std::vector<unsigned char>(kSlot, 0xFF));
    EXPECT_EQ(SlotOf(after, whole[2], kSlot), SlotOf(before, whole[2], kSlot));
    system.Clip()->List(6, nullptr);
    controller.UseSystem(nullptr);
    Fsck();
}

// Kept at namespace scope so that the lambda handed to BackupMapSource can reach it without a
// capture. It points at a test's local map and is valid only while that map lives.
const OffsetMap *theBackupMap = nullptr;

// The backup list as python3's struct module reads it from the file
// mtools copies out: "count size" then a line of eight words a record.
std::vector<std::vector<unsigned long>> PythonBackupList(const std::string &path)
{
    std::string script = platform::FolderPath(platform::Folder::Devices) + "/pwave.py";
    std::ofstream(script) << "import struct, sys\n"
                             "data = open(sys.argv[1], 'rb').read()\n"
                             "count, size = struct.unpack_from('<II', data, 0)\n"
                             "print(count, size)\n"
                             "for i in range(count):\n"
                             "    print(*struct.unpack_from('<8I', data, 8 + size * i))\n";
    int status = 0;
    std::string out = nativetest::Run("/usr/bin/python3 " + script + " " + path, &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::vector<unsigned long>> lines;
    std::istringstream in(out);
    // Each printed line becomes one vector: two numbers for the header, then eight for each
    // record.
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        lines.emplace_back(std::istream_iterator<unsigned long>(words), std::istream_iterator<unsigned long>());
    }
    return lines;
}

TEST_F(WaveFiles, BackupListHoldsTheMappedClustersAndRestoresTheirLevels)
{
    const long long s = (long long)vol->SamplesPerCluster();
    const unsigned long C = vol->BytesPerCluster();
    // Two files test what is left out: `unmapped` gets a mark but no place in the map, and
    // `unmarked` is in the map but gets no mark. Neither may appear in the list.
    FileID a, b, unmapped, unmarked;
    const std::vector<unsigned long> ac = NewFile(4, &a), bc = NewFile(2, &b);
    ASSERT_EQ(NewFile(2, &unmapped).size(), 2u);
    ASSERT_EQ(NewFile(2, &unmarked).size(), 2u);
    ASSERT_EQ(ac.size(), 4u);
    ASSERT_EQ(bc.size(), 2u);
    // Levels in the slots of a's and b's clusters.
    FillPattern(3, 0, 4 * s);
    FillPattern(5, 0, 2 * s);
    Region ra(At(0), a, SampleNumber(0), SampleNumber(4 * s)), rb(At(0), b, SampleNumber(0), SampleNumber(2 * s));
    engine->AddSaveWaveEntry(&ra, 3, {});
    engine->AddSaveWaveEntry(&rb, 5, {});
    engine->SaveWaveEntries(0);
    // Marks are cleared first, so that only the three files marked in the loop below have one.
    ASSERT_EQ(engine->ClearMarks(), 0);
    for (FileID f : {a, b, unmapped}) {
        Region r(At(0), f, SampleNumber(0), SampleNumber(1000));
        ASSERT_EQ(engine->MarkRegion(&r, 2, 7, nullptr), 0);
    }
    // The backup holds a's second and third cluster (a range from inside
    // its second) and b whole (one byte into its second cluster).
    OffsetMap map;
    map.Add(a.ID(), SampleNumber(0), (long long)C + 100, 2 * (long long)C);
    map.Add(b.ID(), SampleNumber(0), 0, (long long)C + 1);
    map.Add(unmarked.ID(), SampleNumber(0), 0, (long long)C);
    CDList<CWaveClusterData> list;
    EXPECT_EQ(engine->MakeBackupClusterList(list, 0, 0), 0);
    EXPECT_EQ(list.numberOfItems(), 0);  // no archiver, no map
    theBackupMap = &map;
    RealRI8B::BackupMapSource([] { return theBackupMap; });
    EXPECT_EQ(engine->MakeBackupClusterList(list, 0, 0), 0);
    EXPECT_EQ(engine->MakeBackupClusterList(list, 1, 0), 0);  // no volume: nothing more
    // The source is taken away once the lists are made, so no later call asks for a map that has
    // gone with this test.
    RealRI8B::BackupMapSource(nullptr);
    const std::vector<std::vector<unsigned long>> expected = {
        {0, 0, a.ID(), 0, ac[1], 0, 0, 0},
        {0, 0, a.ID(), 0, ac[2], 0, 1, 0},
        {0, 0, b.ID(), 0, bc[0], 0, 0, 0},
        {0, 0, b.ID(), 0, bc[1], 0, 1, 0},
    };
    // Two clusters each for a and b. The position word counts from the first cluster backed up,
    // not from the file's start: ac[1] has position 0 and ac[2] position 1.
    ASSERT_EQ(list.numberOfItems(), 4);
    ASSERT_EQ(engine->BackupWaveClusterData(list, 0, 0), 0);
    list.empty();
    {
        morva::test::LogCapture log;
        // Disk 1 has no volume here, so the backup file cannot be made and the call must report an
        // error even though the list is now empty.
        EXPECT_NE(engine->BackupWaveClusterData(list, 1, 0), 0);
        EXPECT_EQ(log.Count("Unable to create Wave backup file"), 1) << log.Text();
    }
    std::string out = platform::FolderPath(platform::Folder::Devices) + "/pwave.bin";
    int status = 0;
    std::string copy = nativetest::Mtools("mcopy -n -o", image, "::/BACKUP/PWAVE00.BIN " + out, &status);
    ASSERT_EQ(status, 0) << copy;
    std::vector<std::vector<unsigned long>> lines = PythonBackupList(out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (std::vector<unsigned long>{4, 32}));
    std::vector<std::vector<unsigned long>> records(lines.begin() + 1, lines.end());
    // The order of the records is not part of what is tested, so both sides are sorted before they
    // are compared.
    std::sort(records.begin(), records.end());
    std::vector<std::vector<unsigned long>> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(records, sorted);

    // The restore side: the list and the waveform file under "\RESTORE",
    // the files given new ones by the map; the new clusters get the old
    // clusters' levels.
    const std::vector<unsigned char> wave = WaveFile();
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> listBytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_NO_FATAL_FAILURE(WriteAt(vol, "\\RESTORE\\PWAVE00.BIN", 0, listBytes));
    // The copy starts at byte 0 because slots are found by old cluster number, and it ends after
    // the highest slot needed. If that were cluster 12, it would be 13 * 32 = 416 bytes.
    const size_t upTo = (std::max(ac[2], bc[1]) + 1) * kSlot;
    ASSERT_NO_FATAL_FAILURE(
        WriteAt(vol, "\\RESTORE\\WAVE00.RAW", 0, std::vector<uint8_t>(wave.begin(), wave.begin() + long(upTo))));
    FileID a2, b2;
    // Two clusters are enough for a's new file, since the backup holds only two of a's four.
    const std::vector<unsigned long> a2c = NewFile(2, &a2), b2c = NewFile(2, &b2);
    ASSERT_EQ(a2c.size(), 2u);
    ASSERT_EQ(b2c.size(), 2u);
    FileMap renames;
    renames.Add(a.ID(), a2.ID());
    renames.Add(b.ID(), b2.ID());
    const int passes = MORVA_waveDither;
    // With a single pass, pass 0 has to take both files, unlike the two-pass restore above.
    MORVA_waveDither = 1;
    EXPECT_EQ(engine->RestoreWaveClusterData(0, 0, vol, &renames), 0);
    MORVA_waveDither = passes;
    const std::vector<unsigned char> restored = WaveFile();
    // Positions choose the new cluster: a's second cluster was backed up at position 0 and so
    // lands in the first cluster of the new file.
    EXPECT_EQ(SlotOf(restored, a2c[0], kSlot), SlotOf(wave, ac[1], kSlot));
    EXPECT_EQ(SlotOf(restored, a2c[1], kSlot), SlotOf(wave, ac[2], kSlot));
    EXPECT_EQ(SlotOf(restored, b2c[0], kSlot), SlotOf(wave, bc[0], kSlot));
    EXPECT_EQ(SlotOf(restored, b2c[1], kSlot), SlotOf(wave, bc[1], kSlot));
    // The comparisons above would also hold between slots that are all unknown; this shows that
    // real levels were carried over.
    EXPECT_NE(SlotOf(wave, ac[1], kSlot), std::vector<unsigned char>(kSlot, 0xFF));
    Fsck();
}

}  // namespace
