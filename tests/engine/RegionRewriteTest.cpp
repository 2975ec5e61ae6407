// Reversing and gain-changing regions on a native volume on a simulated
// disk, 24-bit and 16-bit: random source audio in real clusters, the new
// regions read back from the new files. sox judges the reversal and the
// constant gain, an independent numpy model (data/gain_model.py) the
// fixed-point gain and fade bit for bit; mdir and fsck.fat judge what a
// failed region leaves on the volume. A spy in place of the disk's
// streaming device records every batch and can fail a source read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/System.h"
#include "rtx/ErrorCodes.h"
#include "storage/StorageSCSI.h"
#include "support/LogCapture.h"

namespace {

// Timeline positions are stored with this bias, so the tests write each place on the timeline as Z
// plus an offset, while file offsets and lengths go without it.
const long long Z = SampleNumber::ZeroBias();

// The disk's streaming device with every rewrite batch recorded; a source
// read of a batch can be made to fail.
class SpyDisk : public StorageSCSI {
public:
    // One rewrite batch as the engine asked for it. The source entries and destination clusters
    // are copied out of the caller's arrays, so they can be examined after the call has returned.
    // A reverse batch leaves the gain and slope words at 0.
    struct Call {
        bool reverse;
        std::vector<Playlist> entries;
        std::vector<ClusterID> clusters;
        unsigned long gain = 0, slopeWhole = 0, slopeFraction = 0;
        int samples = 0;
    };
    explicit SpyDisk(int id) : StorageSCSI(id, 0) {}
    err::Code ReverseAudio(Playlist *source, ClusterID *destination, int count, int samples) override
    {
        // The batch is recorded before it runs, so one that fails partway still shows up in
        // `calls`.
        calls.push_back({true, {source, source + count}, {destination, destination + count}, 0, 0, 0, samples});
        return Run([&] { return StorageSCSI::ReverseAudio(source, destination, count, samples); });
    }
    err::Code GainChange(Playlist *source, ClusterID *destination, unsigned long gain, unsigned long spare,
                         unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count,
                         int samples) override
    {
        calls.push_back({false,
                         {source, source + count},
                         {destination, destination + count},
                         gain,
                         slopeWhole,
                         slopeFraction,
                         samples});
        // The qualified call runs the real rewrite of the base class. Its sector reads and writes
        // are virtual and come back through the overrides below, where `inBatch` tells them apart
        // from the rest of the disk traffic.
        return Run([&] {
            return StorageSCSI::GainChange(source, destination, gain, spare, slopeWhole, slopeFraction, count, samples);
        });
    }
    err::Code ReadSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                          unsigned char *sense, unsigned short size, int timeout) override
    {
        // The order of the tests matters: reads outside a batch must not use up the countdown.
        // With failRead at 2, two batch reads pass (2 to 1, 1 to 0), the third finds 0 and fails,
        // and the value ends at -1, which disarms the failure until a test sets it again.
        if (inBatch && failRead >= 0 && failRead-- == 0)
            return err::SCSIError;
        return StorageSCSI::ReadSectors(id, lba, count, data, sense, size, timeout);
    }
    err::Code WriteSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                           unsigned char *sense, unsigned short size, int timeout) override
    {
        // Counts calls, not sectors, and counts them before the write is tried.
        if (inBatch)
            ++batchWrites;
        return StorageSCSI::WriteSectors(id, lba, count, data, sense, size, timeout);
    }
    // Brackets a batch with the flag that ReadSectors and WriteSectors look at, and passes the
    // batch's result on unchanged.
    template <class F>
    err::Code Run(F f)
    {
        inBatch = true;
        err::Code rc = f();
        inBatch = false;
        return rc;
    }
    std::vector<Call> calls;
    int failRead = -1;  // source reads of batches to let pass before one fails; -1 none
    int batchWrites = 0;
    bool inBatch = false;
};

// The engine that may skip the room test of a new file, as when another
// track fills the disk while a region is being written.
class RoomlessEngine : public nativeengine::TestEngine {
public:
    // A request for 0 bytes gets past the room test, so the file is made on a nearly full volume
    // and the shortage only appears later, when the rewrite asks for its clusters.
    AudioFile *GetNewFile(FileID *fid, int track, unsigned long bytes, int rate, int bytesPerSample) override
    {
        return RealRI8B::GetNewFile(fid, track, skipRoomTest ? 0 : bytes, rate, bytesPerSample);
    }
    bool skipRoomTest = false;
};

// The parameter is the sample width in bits. The tests share one flow: Source puts known samples
// on the disk, `source` lists regions over them, the engine fills `made`, and the new files are
// read back cluster by cluster.
class RegionRewrite : public nativeengine::NativeEngineTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        controller.UseSystem(&system);
        // 24 bits give 3 bytes a sample and 16 bits give 2. The file system, the storage and the
        // song are each told the width before the volume is mounted, and `spc` is read from the
        // mounted volume afterwards.
        ratio = GetParam() / 8;
        FileSystem::SampleSize(GetParam());
        storage->SetByteRatio(ratio);
        controller.TheSong().AudioFormat(ratio == 3 ? 2 : 0);
        ASSERT_NO_FATAL_FAILURE(MountNative(false));
        spc = (long long)vol->SamplesPerCluster();
        // The tests cut their regions at multiples of 16 samples and compute new file offsets on
        // that grid, which holds across cluster borders only when a cluster is a whole number of
        // 16-sample steps.
        ASSERT_EQ(spc % 16, 0);
        dir = platform::FolderPath(platform::Folder::Devices);
        // The spy takes the disk's place, on the same image and geometry.
        auto *old = dynamic_cast<StorageSCSI *>(storage->Device(disk));
        ASSERT_NE(old, nullptr);
        auto s = std::make_unique<SpyDisk>(disk);
        // The volume is already mounted, so the spy must map clusters to the same sectors as the
        // device it replaces. The geometry is copied from the old device before SetDevice puts the
        // spy in its place.
        EXPECT_EQ(s->SetSectorSize(disk, (unsigned long)old->SectorSize(), old->AllowTags()), err::NoError);
        EXPECT_EQ(s->SetClusterSize(disk, old->SectorsPerCluster(), old->FirstClusterSector(), old->AudioMegaCount()),
                  err::NoError);
        ASSERT_EQ(s->Initialize(old->DevicePath()), 0);
        // The plain pointer has to be taken before the move, which leaves `s` empty. The storage
        // owns the device from then on, and `spy` is only a view of it.
        spy = s.get();
        storage->SetDevice(disk, std::move(s));
        storage->CurrentAudioDeviceID(disk);
    }
    // The sample size is set through a static call and would carry over from a 16-bit run to later
    // tests, so it goes back to 24. The controller lets go of `system` here because that object is
    // destroyed with the fixture.
    void TearDown() override
    {
        source.DestroyAll();
        made.DestroyAll();
        FileSystem::SampleSize(24);
        NativeEngineTest::TearDown();
        controller.UseSystem(nullptr);
    }
    std::unique_ptr<nativeengine::TestEngine> MakeEngine() override { return std::make_unique<RoomlessEngine>(); }
    // The cast is valid because MakeEngine above makes a RoomlessEngine.
    RoomlessEngine &Engine() { return static_cast<RoomlessEngine &>(*engine); }

    // A file of `clusters` clusters of random samples; its samples, spc a
    // cluster, in `samples`.
    FileID Source(int clusters, std::vector<int32_t> *samples)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
        EXPECT_NE(file, nullptr);
        std::vector<unsigned long> chain = Record(file.get(), clusters);
        std::vector<uint8_t> cluster(vol->BytesPerCluster());
        const int bits = 8 * ratio;
        // The full signed range of the width: -8388608 to 8388607 for 24 bits, -32768 to 32767 for
        // 16 bits. Extreme values are therefore possible in the gain tests too.
        std::uniform_int_distribution<int32_t> pick(-(1 << (bits - 1)), (1 << (bits - 1)) - 1);
        for (unsigned long c : chain) {
            // Clears the buffer so that bytes after the last whole sample, where a cluster's size
            // is not a multiple of the sample size, are written as zero and not as leftovers.
            std::fill(cluster.begin(), cluster.end(), 0);
            for (long long i = 0; i < spc; ++i) {
                int32_t v = pick(random);
                samples->push_back(v);
                // Lowest byte first. In 16 bits, -2 is 0xFFFFFFFE as an unsigned value and is
                // stored as FE FF; SampleAt does the opposite.
                for (int b = 0; b < ratio; ++b)
                    cluster[size_t(i * ratio + b)] = uint8_t(uint32_t(v) >> (8 * b));
            }
            EXPECT_EQ(vol->WriteCluster(cluster.data(), c), 0);
        }
        EXPECT_EQ(vol->Update(1), 0);
        EXPECT_EQ(vol->ReclaimReservedClusters(1), 0);
        return fid;
    }

    // A file's clusters read back from the disk, spc samples each.
    std::vector<int32_t> FileSamples(FileID fid)
    {
        std::vector<int32_t> out;
        std::unique_ptr<AudioFile> f(engine->GetFile(fid));
        // A file that can't be opened gives an empty vector, which the callers' comparisons then
        // report as a mismatch.
        if (!f)
            return out;
        std::vector<uint8_t> cluster(vol->BytesPerCluster());
        // Follows the chain until it reaches a cluster that isn't valid. The sample limit ends the
        // walk if a damaged chain runs in a circle. Whole clusters are returned, so the result is
        // usually longer than the region that uses the file.
        for (unsigned long c = f->FirstAudioCluster(); f->IsValidCluster(c) && out.size() < 100000000;
             c = f->NextCluster(c, 1)) {
            EXPECT_EQ(vol->ReadCluster(cluster.data(), c), 0);
            for (long long i = 0; i < spc; ++i)
                out.push_back(SampleAt(cluster.data(), i));
        }
        return out;
    }
    int32_t SampleAt(const uint8_t *b, long long i) const
    {
        uint32_t v = 0;
        for (int k = 0; k < ratio; ++k)
            v |= uint32_t(b[i * ratio + k]) << (8 * k);
        // Sign extension by hand. In 16 bits the bytes FE FF give 65534, which is at least 32768,
        // so 65536 is taken off and -2 comes back. For 24 bits the limit is 8388608 and the amount
        // taken off is 16777216.
        const uint32_t top = 1u << (8 * ratio - 1);
        return v >= top ? int32_t(v) - int32_t(top << 1) : int32_t(v);
    }

    void WriteRaw(const std::string &path, const int32_t *s, size_t n) const
    {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < n; ++i)
            for (int k = 0; k < ratio; ++k)
                bytes.push_back(uint8_t(uint32_t(s[i]) >> (8 * k)));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and is complete before sox or the model opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> ReadRaw(const std::string &path) const
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    // Packs samples by way of a scratch file, which each call overwrites, so the result has the
    // same byte layout as the files given to sox and can be compared directly with its output.
    std::vector<uint8_t> Bytes(const std::vector<int32_t> &s, size_t from, size_t n) const
    {
        std::string path = dir + "/bytes.raw";
        WriteRaw(path, s.data() + from, n);
        return ReadRaw(path);
    }
    std::string Sox(const std::string &in, const std::string &out, const std::string &effect) const
    {
        char head[96];
        // The option -D turns off dither; with it on, sox could add noise and a byte-for-byte
        // comparison would fail. Raw data has no header, so the width, sign and channel count must
        // be spelled out.
        std::snprintf(head, sizeof head, "sox -D -t raw -r 48000 -e signed -b %d -c 1 ", 8 * ratio);
        int status = 0;
        // Error output is folded into the log so that a failed run shows sox's own message.
        std::string log = nativetest::Run(std::string(head) + in + " -t raw " + out + " " + effect + " 2>&1", &status);
        EXPECT_EQ(status, 0) << log;
        return log;
    }
    // The region's samples in the new file.
    std::vector<int32_t> RegionSamples(const Region &r)
    {
        std::vector<int32_t> all = FileSamples(r.File());
        const size_t from = size_t((long long)r.FileOffset()), n = size_t((long long)r.Length());
        EXPECT_LE(from + n, all.size());
        // The check above only reports the problem; this return keeps the iterators below from
        // running past the end of the file's samples.
        if (from + n > all.size())
            return {};
        return std::vector<int32_t>(all.begin() + long(from), all.begin() + long(from + n));
    }
    int SndFiles()
    {
        // Reads the disk image with mdir and not through the engine, so changes must have been
        // written back with Update before the count means anything.
        std::string listing = nativetest::Mtools("mdir", image, "-b ::/AUDIO");
        int n = 0;
        for (size_t at = listing.find(".SND"); at != std::string::npos; at = listing.find(".SND", at + 1))
            ++n;
        return n;
    }
    uint32_t FreeClusters() { return vol->FAT()->FreeClusterCount(true); }
    // Fills the volume with files of reserved clusters until `left` are
    // free (the free space may lie in pieces).
    bool FillDisk(uint32_t left)
    {
        uint32_t chunk = 1u << 15;
        for (int n = 0; FreeClusters() > left && n < 1000; ++n) {
            // The loop condition holds here, so the unsigned subtraction can't wrap. The cap keeps
            // the last file from taking more than is needed: with 5 clusters above `left`, the
            // chunk drops to 5.
            chunk = std::min(chunk, FreeClusters() - left);
            char name[24];
            std::snprintf(name, sizeof name, "\\FILL%04d.BIN", n);
            // When no file of this size can be reserved, the next try asks for half, down to
            // single clusters. From 5 it goes to 2, then 1. The chunk doesn't grow again, and
            // failed tries count towards the 1000.
            if (vol->ReserveFile(name, (long long)chunk * (long long)vol->BytesPerCluster()) != 0)
                chunk = std::max(1u, chunk / 2);
        }
        // Succeeds only with exactly `left` clusters free and the table written back; running out
        // of tries gives false.
        return FreeClusters() == left && vol->Update(1) == 0;
    }
    void Select(long long start, long long length)
    {
        // Sets the edit range the gain change fades over. The end is exclusive, and the fade runs
        // over this range and not over each region.
        controller.System()->NPE()->FromStart(SampleNumber(start));
        controller.System()->NPE()->FromEnd(SampleNumber(start + length));
    }

    int ratio = 3;
    long long spc = 0;
    std::string dir;
    SpyDisk *spy = nullptr;
    // The fixed seed makes each test draw the same samples on each run.
    std::mt19937 random{17};
    ::System system;
    RegionList source{10};
    RegionList made{10};
};

// Runs each test once per width and names the runs "24bit" and "16bit".
INSTANTIATE_TEST_SUITE_P(Bits, RegionRewrite, ::testing::Values(24, 16),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param) + "bit"; });

}  // namespace

TEST_P(RegionRewrite, ReversedRegionsEqualSoxReverseAtMirroredPositions)
{
    std::vector<int32_t> a, b;
    FileID fa = Source(3, &a);
    FileID fb = Source(20, &b);
    // Regions on the 16-sample grid: one from inside cluster 0 to inside
    // cluster 1 of its file, one of 18 clusters and more (two batches),
    // one inside a single cluster.
    struct Cut {
        FileID file;
        const std::vector<int32_t> *samples;
        long long at, offset, length;
    };
    // The first cut runs from sample 1600 of cluster 0 to sample 592 of cluster 1. The second ends
    // at 19 * spc + 848 and so touches clusters 2 to 19, which is 18 clusters. The third takes
    // samples 320 to 960 of cluster 2.
    const Cut cuts[] = {
        {fa, &a, 1000, 100 * 16, spc - 100 * 16 + 37 * 16},
        {fb, &b, 300000, 2 * spc + 48, 17 * spc + 800},
        {fa, &a, 800000, 2 * spc + 320, 640},
    };
    // The reversal mirrors regions inside a clip of this length: a region at `at` moves to clip -
    // at - length. The third one goes from 800000 to 1000000 - 800000 - 640 = 199360.
    const long long clip = 1000000;
    controller.System()->Clip()->Length(SampleNumber(clip));
    for (const Cut &c : cuts)
        source.AddTail(new Region(SampleNumber(Z + c.at), c.file, SampleNumber(c.offset), SampleNumber(c.length)),
                       DelRegion);
    const int files = SndFiles();

    morva::test::LogCapture log;
    ASSERT_EQ(engine->ReverseAudio(2, &source, &made), 0) << log.Text();
    ASSERT_EQ(made.GetCount(), 3);
    // Writes the directory back so that mdir can see the new files.
    EXPECT_EQ(vol->Update(1), 0);
    EXPECT_EQ(SndFiles(), files + 3);

    // The cut of the first region: two entries, and the new region starts
    // after the part of the second cluster beyond the region's end.
    ASSERT_FALSE(spy->calls.empty());
    const SpyDisk::Call &first = spy->calls[0];
    ASSERT_EQ(first.entries.size(), 2u);
    std::unique_ptr<AudioFile> fileA(engine->GetFile(fa));
    const unsigned long a0 = fileA->FirstAudioCluster();
    EXPECT_EQ(first.entries[0].Cluster().ID(), fileA->RawAudioCluster(a0).ID());
    EXPECT_EQ(first.entries[0].InSample(), 100ul * 16);
    EXPECT_EQ(first.entries[0].OutSample(), (unsigned long)spc);
    EXPECT_EQ(first.entries[1].Cluster().ID(), fileA->RawAudioCluster(fileA->NextCluster(a0, 1)).ID());
    EXPECT_EQ(first.entries[1].InSample(), 0ul);
    EXPECT_EQ(first.entries[1].OutSample(), 37ul * 16);
    EXPECT_EQ(first.samples, spc);
    // Batches of at most 16: the long region's 18 clusters in 16 and 2.
    std::vector<size_t> sizes;
    for (const SpyDisk::Call &c : spy->calls) {
        EXPECT_TRUE(c.reverse);
        sizes.push_back(c.entries.size());
    }
    // The first region gives 2 entries, the second 16 and 2, the third 1. A batch doesn't mix
    // clusters of different regions, even when it has room left.
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 16, 2, 1}));

    // In the opposite order at mirrored positions, each equal to sox's
    // reversal of its source, byte for byte.
    void *pos = made.GetHeadPosition();
    // The regions are rewritten in source order, but `made` lists them from last to first, as
    // their mirrored positions run. The index therefore counts down while the list is walked
    // forwards.
    for (int i = 2; i >= 0; --i) {
        const Cut &c = cuts[i];
        const Region *r = made.GetNext(pos);
        SCOPED_TRACE("region " + std::to_string(i));
        EXPECT_EQ((long long)r->StartSample(), Z + clip - c.at - c.length);
        EXPECT_EQ((long long)r->Length(), c.length);
        if (i == 0) {
            // Reversing the whole of cluster 1 moves its samples 0 to 591 to the places from spc -
            // 592 to spc - 1, so the new region begins there.
            EXPECT_EQ((long long)r->FileOffset(), spc - 37 * 16);
        }
        const std::string in = dir + "/src.raw", out = dir + "/rev.raw";
        WriteRaw(in, c.samples->data() + c.offset, size_t(c.length));
        Sox(in, out, "reverse");
        std::vector<int32_t> got = RegionSamples(*r);
        ASSERT_EQ(got.size(), size_t(c.length));
        EXPECT_TRUE(Bytes(got, 0, got.size()) == ReadRaw(out)) << "differs from sox reverse";
    }
    // The sources are as they were.
    EXPECT_EQ(FileSamples(fa), a);
    Fsck();
}

TEST_P(RegionRewrite, GainWordsAndFades)
{
    std::vector<int32_t> a;
    FileID fa = Source(2, &a);
    // The selection is four clusters long while the region covers one, so the slope must come from
    // the selection: a slope worked out over the region would be four times too steep.
    Select(Z + 1000, 4 * spc);
    source.AddTail(new Region(SampleNumber(Z + 1000), fa, SampleNumber(0), SampleNumber(spc)), DelRegion);
    struct Case {
        const char *name;
        double begin, end;
        unsigned long gain;
        bool slopeNegative;
        bool fade;
    };
    // The gain words are the amplitude times 8388607 / 16, cut to a whole number. 0 dB gives
    // 524287.94, so 0x7FFFF; -6 dB is 0.501187 and gives 262766.4, so 0x4026E.
    const Case cases[] = {
        {"equal 0 dB", 0.0, 0.0, 0x7FFFF, false, false},
        {"-6 to 0 dB: rising", -6.0, 0.0, 0x4026E, false, true},
        {"0 to -6 dB: falling", 0.0, -6.0, 0x7FFFF, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected counts are per case, so the recorded batches, the results and the log
        // capture all start afresh.
        spy->calls.clear();
        made.DestroyAll();
        morva::test::LogCapture log;
        ASSERT_EQ(engine->GainChange(1, &source, &made, c.begin, c.end), 0) << log.Text();
        ASSERT_EQ(spy->calls.size(), 1u);
        const SpyDisk::Call &call = spy->calls[0];
        EXPECT_FALSE(call.reverse);
        char want[64];
        std::snprintf(want, sizeof want, "     gainFraction   = %06lx", c.gain);
        EXPECT_GE(log.Count(want), 1) << log.Text();
        // The selection starts where the region's first cluster does: the
        // batch starts at the begin gain.
        EXPECT_EQ(call.gain, c.gain);
        if (!c.fade) {
            EXPECT_EQ(call.slopeWhole, 0ul);
            EXPECT_EQ(call.slopeFraction, 0ul);
            EXPECT_EQ(log.Count("     fadeFraction   = 000000"), 1);
            EXPECT_EQ(log.Count("     fadeFractionEx = 000000"), 1);
            continue;
        }
        // The slope per sample over the selection, as 24.24 bits.
        const double b = std::pow(10.0, c.begin / 20), e = std::pow(10.0, c.end / 20);
        const double slope = (e - b) / double(4 * spc);
        // The whole part is a 24-bit two's complement number, so 2^24 is taken off for a falling
        // fade; the fraction is added and is not negative. A slope of -0.25 would be whole
        // 0xFFFFFF and fraction 0xC00000: -1 + 0.75.
        const double words = double((long long)call.slopeWhole - (c.slopeNegative ? 16777216 : 0)) +
                             double(call.slopeFraction) / 16777216.0;
        EXPECT_NEAR(words, slope / 16 * 8388607, 1e-6);
        // Bit 23 is the sign of the whole part, so it must be set for the falling fade and clear
        // for the rising one.
        EXPECT_EQ(call.slopeWhole >= 0x800000, c.slopeNegative);
        EXPECT_GT(call.slopeFraction, 0ul);
        // The batch starts 1000 samples before the selection.
        EXPECT_EQ(log.Count("FADE (1 CLUSTERS):"), 1) << log.Text();
        EXPECT_EQ(log.Count("     nListStart = " + std::to_string(Z + 1000)), 1) << log.Text();
    }
}

TEST_P(RegionRewrite, GainChangedSamplesEqualTheModelAndSoxVol)
{
    std::vector<int32_t> a, b;
    FileID fa = Source(36, &a);
    FileID fb = Source(3, &b);
    // One region over 34 clusters (two batches), one from inside a
    // cluster to inside the next; the selection starts before the first.
    const long long selStart = Z + 5000, selLength = 36 * spc;
    Select(selStart, selLength);
    struct Cut {
        FileID file;
        const std::vector<int32_t> *samples;
        long long at, offset, length;
    };
    // The first region starts 160 samples into cluster 1 and ends 320 samples into cluster 34,
    // which makes 34 clusters. The second starts 8000 samples into cluster 0 and ends in cluster
    // 1. Both lie inside the selection, which ends at 5000 + 36 * spc.
    const Cut cuts[] = {
        {fa, &a, 5000 + 64, spc + 16 * 10, 33 * spc + 160},
        {fb, &b, 5000 + 34 * spc, 16 * 500, spc},
    };
    for (const Cut &c : cuts)
        source.AddTail(new Region(SampleNumber(Z + c.at), c.file, SampleNumber(c.offset), SampleNumber(c.length)),
                       DelRegion);

    struct Case {
        const char *name;
        double begin, end;
    };
    const Case cases[] = {{"fade up", -12.0, 3.0}, {"fade down", 2.0, -20.0}, {"constant -6 dB", -6.0, -6.0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        spy->calls.clear();
        made.DestroyAll();
        morva::test::LogCapture log;
        ASSERT_EQ(engine->GainChange(0, &source, &made, k.begin, k.end), 0) << log.Text();
        ASSERT_EQ(made.GetCount(), 2);
        std::vector<size_t> sizes;
        for (const SpyDisk::Call &c : spy->calls)
            sizes.push_back(c.entries.size());
        // Gain changes are split at 32 clusters, where reversal splits at 16: 34 clusters become
        // 32 and 2, and the second region adds a batch of 2.
        EXPECT_EQ(sizes, (std::vector<size_t>{32, 2, 2}));
        EXPECT_EQ(log.Count("Loaded 32 sections for gain change."), 1);

        // The model, from the whole clusters each region starts in.
        std::string job = dir + "/gain.job";
        std::ofstream out(job);
        char line[160];
        std::snprintf(line, sizeof line, "format %d %lld\ngain %f %f %lld %lld\n", ratio, spc, k.begin, k.end, selStart,
                      selLength);
        out << line;
        void *pos = made.GetHeadPosition();
        for (size_t i = 0; i < 2; ++i) {
            const Cut &c = cuts[i];
            const Region *r = made.GetNext(pos);
            EXPECT_EQ((long long)r->StartSample(), Z + c.at);
            EXPECT_EQ((long long)r->Length(), c.length);
            // The new file begins with the cluster the region starts in, so the region keeps its
            // offset within that cluster, rounded down to 16 samples: 160 for the first, 8000 for
            // the second.
            EXPECT_EQ((long long)r->FileOffset(), (c.offset % spc) / 16 * 16);
            const long long from = c.offset / spc * spc;
            // Rounds up to whole clusters, counting the part before the region. For the first
            // region, 160 + 33 * spc + 160 samples take 34 clusters, read from `from` = spc; the
            // second takes 2, read from 0.
            const long long clusters = (c.offset % spc + c.length + spc - 1) / spc;
            std::string src = dir + "/src" + std::to_string(i) + ".raw",
                        res = dir + "/res" + std::to_string(i) + ".raw";
            WriteRaw(src, c.samples->data() + from, size_t(clusters * spc));
            std::vector<int32_t> result = FileSamples(r->File());
            WriteRaw(res, result.data(), result.size());
            out << "region " << (Z + c.at) << " " << c.offset << " " << c.length << " " << src << " " << res << "\n";
        }
        // The job file must be closed before the model is started, or its last lines could still
        // be in the stream's buffer.
        out.close();
        int status = 0;
        std::string verdict =
            nativetest::Run("/usr/bin/python3 " + std::string(MORVA_TEST_DATA) + "/gain_model.py " + job, &status);
        EXPECT_EQ(verdict, "OK 2\n");

        // The sox vol effect applies one fixed gain, so only the constant case can be compared
        // with it.
        if (k.begin != k.end)
            continue;
        // sox vol of the same gain, within the gain word's resolution
        // (16 / 8,388,607 of the sample) and a step of rounding.
        const Region *r = made.GetHead();
        const Cut &c = cuts[0];
        const std::string in = dir + "/vin.raw", outPath = dir + "/vout.raw";
        WriteRaw(in, c.samples->data() + c.offset, size_t(c.length));
        Sox(in, outPath, "vol " + std::to_string(k.begin) + "dB");
        std::vector<uint8_t> sox = ReadRaw(outPath);
        std::vector<int32_t> got = RegionSamples(*r);
        ASSERT_EQ(sox.size(), got.size() * size_t(ratio));
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const int32_t want = SampleAt(sox.data(), (long long)i);
            // The tolerance grows with the source sample: 8388607 allows 16 + 2 = 18 steps in 24
            // bits, while 32767 allows about 2.06 in 16 bits.
            const double allowed = std::fabs(double(c.samples->at(size_t(c.offset) + i))) * 16.0 / 8388607.0 + 2.0;
            // The counter goes up for each sample out of tolerance, but only the first three are
            // printed. The check after the loop still sees the full number.
            if (std::fabs(double(got[i] - want)) > allowed && worst++ < 3)
                ADD_FAILURE() << "sample " << i << ": " << got[i] << ", sox " << want;
        }
        EXPECT_EQ(worst, 0);
    }
    EXPECT_EQ(FileSamples(fa), a);
    EXPECT_EQ(vol->Update(1), 0);
    Fsck();
}

TEST_P(RegionRewrite, AFailedRegionLeavesNoRegionNoFileAndACleanVolume)
{
    // Two regions: the first of two clusters is done; the second fails.
    // Nothing of the second is left: no region, no file (mdir), none of its
    // clusters written or kept, and the volume passes fsck.fat.
    enum Failure { SourceRead, DiskFills, NoFile };
    struct Case {
        const char *name;
        Failure failure;
        bool reverse;
        const char *logged;
    };
    const Case cases[] = {
        {"no file can be made", NoFile, true, "REVERSE: Can't create file"},
        {"a source read fails", SourceRead, true, "Storage ReverseAudio"},
        {"the disk fills during the region (last: it leaves the disk full)", DiskFills, false,
         "GainChange: Can't find free clusters"},
    };
    // The cases share one volume, so the recorded calls, the counters and both lists are reset at
    // the top of each, and the engine's switches at the bottom.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spy->calls.clear();
        spy->batchWrites = 0;
        spy->failRead = -1;
        source.DestroyAll();
        made.DestroyAll();
        std::vector<int32_t> a;
        FileID fa = Source(8, &a);
        Select(Z, 8 * spc);
        controller.System()->Clip()->Length(SampleNumber(8 * spc));
        // A length of one cluster starting at sample 16 runs 16 samples into the next cluster, so
        // this region needs two new clusters. The second region needs five.
        source.AddTail(new Region(SampleNumber(Z + 16), fa, SampleNumber(16), SampleNumber(spc)), DelRegion);
        source.AddTail(new Region(SampleNumber(Z + 2 * spc), fa, SampleNumber(2 * spc), SampleNumber(5 * spc)),
                       DelRegion);
        if (c.failure == DiskFills) {
            Engine().skipRoomTest = true;
            // Done after Source, which needs clusters of its own. Of the 3 left, the first region
            // takes 2, and the remaining one can't hold the second region's 5.
            ASSERT_TRUE(FillDisk(3));
        }
        // Set after Source, which also makes a file through the engine and would use up the
        // budget. One file is allowed, for the first region, and the second region's is refused.
        if (c.failure == NoFile)
            engine->newFileBudget = 1;
        if (c.failure == SourceRead)
            spy->failRead = 2;  // the first region's two reads pass
        // Both counts are taken after the setup, so the source file and the filler files are not
        // mistaken for leftovers of the rewrite.
        const int files = SndFiles();
        const uint32_t before = FreeClusters();

        morva::test::LogCapture log;
        int rc = c.reverse ? engine->ReverseAudio(0, &source, &made) : engine->GainChange(0, &source, &made, -3, -3);
        EXPECT_NE(rc, 0);
        EXPECT_EQ(log.Count(c.logged), 1) << log.Text();
        // The call returns an error, yet the finished first region stays in `made`: a failure
        // gives up the region it happens in and not the ones before it.
        ASSERT_EQ(made.GetCount(), 1);
        EXPECT_EQ((long long)made.GetHead()->Length(), spc);
        // The directory and table must be on the disk before mdir and fsck.fat look at the image.
        ASSERT_EQ(vol->Update(1), 0);
        EXPECT_EQ(SndFiles(), files + 1);
        EXPECT_EQ(FreeClusters(), before - 2) << "only the first region's two clusters are kept";
        EXPECT_EQ(spy->batchWrites, 2) << "only the first region's clusters were written";
        Fsck();
        Engine().skipRoomTest = false;
        // Removes the limit again, or the next case's Source could not make its file.
        engine->newFileBudget = -1;
    }
}
