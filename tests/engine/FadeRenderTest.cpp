// Rendering one crossfade seam on a native volume on a simulated disk: the
// source audio is random samples written into real clusters, the fades are
// rendered by the render queue's host renderer, and the track's audio is
// read back from the disk image by an independent numpy model
// (data/fade_reference.py) that crossfades the two lists itself. mdir
// judges the fade files, fsck.fat the volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "NativeEngine.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/BootSector.h"
#include "filelib/NativeImage.h"
#include "model/Fade.h"
#include "model/FadeStream.h"
#include "model/FileMap.h"
#include "model/Munge.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

namespace {

const long long Z = SampleNumber::ZeroBias();
SampleNumber At(long long x) { return SampleNumber(Z + x); }
constexpr unsigned long kNone = Fade::kNoFadeTime;
// No second seam.
FadeSpan None() { return FadeSpan{SampleNumber::Invalid(), SampleNumber::Invalid(), kNone}; }
// Fade times that divide 0x7FFFFF: the ramps end exactly with the window.
constexpr unsigned long kShort = 47;
constexpr unsigned long kLong = 178481;

class FadeRender : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        card.grid = 16;
        theAudio = &card;
        ASSERT_NO_FATAL_FAILURE(MountNative(false));
        spc = (long long)vol->SamplesPerCluster();
        width = int(FileSystem::byteRatio);
        fill = (long long)RegionList::MinSamplesPerCluster();
        ASSERT_EQ(spc, (long long)RegionList::MaxSamplesPerCluster());
        Fade::InitMunge();
        dir = platform::FolderPath(platform::Folder::Devices);
    }
    void TearDown() override
    {
        add.DestroyAll();
        in.DestroyAll();
        out.DestroyAll();
        theAudio = nullptr;
        NativeEngineTest::TearDown();
    }

    // A new audio file of `clusters` clusters of random samples (well inside
    // the sample range, so that no mix saturates).
    FileID Source(int clusters)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
        if (!file) {
            ADD_FAILURE() << "no file";
            return fid;
        }
        std::vector<unsigned long> chain = Record(file.get(), clusters);
        const size_t used = size_t(spc) * size_t(width);
        std::vector<uint8_t> cluster(vol->BytesPerCluster());
        std::uniform_int_distribution<int> sample(-(1 << (8 * width - 2)), (1 << (8 * width - 2)) - 1);
        std::string path = dir + "/src" + std::to_string(fid.ID()) + ".bin";
        std::ofstream wrote(path, std::ios::binary);
        std::vector<long long> offsets;
        for (unsigned long c : chain) {
            std::fill(cluster.begin(), cluster.end(), 0);
            for (size_t i = 0; i < used; i += size_t(width)) {
                int v = sample(random);
                for (int b = 0; b < width; ++b)
                    cluster[i + size_t(b)] = uint8_t(unsigned(v) >> (8 * b));
            }
            EXPECT_EQ(vol->WriteCluster(cluster.data(), c), 0);
            wrote.write(reinterpret_cast<const char *>(cluster.data()), std::streamsize(used));
            offsets.push_back(ByteOffset(c));
        }
        file->Size((unsigned long)(clusters * (long long)used));
        written.push_back({path, offsets});
        return fid;
    }

    long long ByteOffset(unsigned long cluster) const
    {
        return (long long)vol->BootSector()->MapCluster(cluster) * (long long)vol->BootSector()->BytesPerSector();
    }

    // The raw cluster of a file's cluster `index`.
    ClusterID RawCluster(FileID file, long long index) const
    {
        std::unique_ptr<AudioFile> f(engine->GetFile(file));
        unsigned long c = f ? f->FirstAudioCluster() : 0;
        if (index > 0)
            c = f->NextCluster(c, (unsigned long)index);
        return f ? f->RawAudioCluster(c) : ClusterID();
    }
    // The block of a pending operation that reads `source`; null if none.
    static const Munge *BlockFrom(const MungeOp *op, ClusterID source, int nth = 0)
    {
        for (int i = 0; op && i < op->blockCount; ++i)
            if (op->blocks[i].src.Cluster().ID() == source.ID() && nth-- == 0)
                return &op->blocks[i];
        return nullptr;
    }

    static Region *Piece(long long start, FileID file, long long offset, long long length)
    {
        return new Region(At(start), file, SampleNumber(offset), SampleNumber(length));
    }
    // The region in `list` and a copy of it in the add list.
    void Both(RegionList &list, long long start, FileID file, long long offset, long long length)
    {
        list.AddTail(Piece(start, file, offset, length), DelRegion);
        add.AddTail(Piece(start, file, offset, length), DelRegion);
    }

    struct Outcome {
        int rc;
        long long start, end;  // after the timeline's zero; -1 when not written
        int switched;
    };
    Outcome Render(long long fs, long long fe, unsigned long time, long long ss = -1, long long se = -1,
                   unsigned long st = kNone, int aligned = 0)
    {
        SampleNumber start = SampleNumber::Invalid(), end = SampleNumber::Invalid();
        int switched = -1;
        std::ostringstream before;
        Describe(before, add);
        addBefore = before.str();
        const FadeSpan second{ss < 0 ? SampleNumber::Invalid() : At(ss), se < 0 ? SampleNumber::Invalid() : At(se), st};
        int rc = Fade::Munge(FadeSeam{0, &add, &in, &out, {At(fs), At(fe), time}, second, false, aligned},
                             FadeSeamResult{&start, &end, &switched});
        last = {rc, start.IsInvalid() ? -1 : (long long)start - Z, end.IsInvalid() ? -1 : (long long)end - Z, switched};
        return last;
    }

    std::set<unsigned long> FadeFiles() const
    {
        std::set<unsigned long> files;
        if (FileMap *map = Fade::NewFilesMap())
            for (int i = 0; i < map->Count(); ++i)
                files.insert(map->Entry(i)->oldID.ID());
        return files;
    }

    // The fade regions of the add list, in order.
    std::vector<const Region *> FadeRegions() const
    {
        std::set<unsigned long> files = FadeFiles();
        std::vector<const Region *> fades;
        for (void *pos = add.GetHeadPosition(); pos;) {
            const Region *r = add.GetNext(pos);
            if (files.count(r->File().ID()))
                fades.push_back(r);
        }
        return fades;
    }

    // What every render must leave: fade regions on the grid between the
    // minimum fill and a cluster, fade files of one cluster (mdir), the
    // three lists consistent with the card's rules, a clean volume.
    void CheckFadeFiles()
    {
        for (const Region *r : FadeRegions()) {
            SCOPED_TRACE(r->File().ID());
            EXPECT_GE((long long)r->Length(), fill);
            EXPECT_LE((long long)r->Length(), spc);
            EXPECT_EQ((long long)r->Length() % 16, 0);
            EXPECT_EQ((long long)r->StartSample() % 16, 0);
            EXPECT_EQ((long long)r->FileOffset(), 0);
        }
        int bad = -1;
        EXPECT_EQ(add.Integrity({.boundaries = true, .routine = false, .badCount = &bad}), 1) << bad;
        EXPECT_EQ(in.Integrity({.boundaries = true, .routine = false}), 1);
        EXPECT_EQ(out.Integrity({.boundaries = true, .routine = false}), 1);
        ASSERT_EQ(vol->Update(1), 0);
        std::string listing = nativetest::Mtools("mdir", image, "::/AUDIO");
        for (const Region *r : FadeRegions()) {
            char name[16];
            std::snprintf(name, sizeof name, "%08lX SND", r->File().ID());
            size_t at = listing.find(name);
            ASSERT_NE(at, std::string::npos) << listing;
            unsigned long long size = std::stoull(listing.substr(at + 12, 10));
            EXPECT_EQ(size, (unsigned long long)FileSystem::Samples2Bytes(r->Length())) << listing;
            EXPECT_LE(size, (unsigned long long)vol->BytesPerCluster());
        }
        Fsck();
    }

    void Describe(std::ostream &json, const RegionList &list) const
    {
        json << "[";
        bool first = true;
        for (void *pos = list.GetHeadPosition(); pos;) {
            const Region *r = list.GetNext(pos);
            json << (first ? "" : ",") << "{\"start\":" << (long long)r->StartSample() - Z
                 << ",\"length\":" << (long long)r->Length() << ",\"offset\":" << (long long)r->FileOffset()
                 << ",\"clusters\":[";
            first = false;
            std::unique_ptr<AudioFile> file(engine->GetFile(r->File()));
            unsigned long c = file ? file->FirstAudioCluster() : 0;
            long long need = ((long long)r->FileOffset() + (long long)r->Length() - 1) / spc + 1;
            for (long long i = 0; i < need && c && file->IsValidCluster(c); ++i) {
                json << (i ? "," : "") << ByteOffset(c);
                c = file->NextCluster(c, 1);
            }
            json << "]}";
        }
        json << "]";
    }

    struct Ramp {
        long long start;
        unsigned long time;
    };
    // Renders the queue and has the model compare the track's audio over
    // [from, to] with the lists crossfaded over the span the last render
    // reported, and with the list as it was outside that span.
    void CheckAudio(long long from, long long to, Ramp fade, Ramp second = {-1, 0})
    {
        ASSERT_EQ(Fade::PerformMunge(), 0);
        std::ostringstream json;
        json << "{\"image\":\"" << image << "\",\"width\":" << width << ",\"spc\":" << spc << ",\"from\":" << from
             << ",\"to\":" << to << ",\"fade\":{\"start\":" << fade.start << ",\"time\":" << fade.time << "}";
        if (second.start >= 0)
            json << ",\"second\":{\"start\":" << second.start << ",\"time\":" << second.time << "}";
        json << ",\"span\":[" << last.start << "," << last.end << "],\"before\":" << addBefore;
        json << ",\"written\":[";
        for (size_t i = 0; i < written.size(); ++i) {
            json << (i ? "," : "") << "[\"" << written[i].path << "\",[";
            for (size_t j = 0; j < written[i].offsets.size(); ++j)
                json << (j ? "," : "") << written[i].offsets[j];
            json << "]]";
        }
        json << "],\"out\":";
        Describe(json, out);
        json << ",\"in\":";
        Describe(json, in);
        json << ",\"result\":";
        Describe(json, add);
        json << "}";
        std::string path = dir + "/fade.json";
        std::ofstream(path) << json.str();
        int status = -1;
        std::string verdict =
            nativetest::Run("/usr/bin/python3 " + std::string(MORVA_TEST_DATA) + "/fade_reference.py " + path, &status);
        EXPECT_EQ(status, 0) << verdict;
        EXPECT_NE(verdict.find("OK"), std::string::npos) << verdict;
    }

    struct Written {
        std::string path;
        std::vector<long long> offsets;
    };
    enginetest::SettingsAudio card;
    RegionList out{10}, in{10}, add{10};
    std::vector<Written> written;
    Outcome last{};
    std::string addBefore = "[]";
    std::mt19937 random{20261212};
    std::string dir;
    long long spc = 0, fill = 0;
    int width = 0;
};

}  // namespace

TEST_F(FadeRender, NoAudioNearTheWindowIsAnEmptyCase)
{
    FileID a = Source(2);
    Both(out, 0, a, 0, 2 * spc);
    const long long fs = 40 * spc;
    Outcome o = Render(fs, fs + 999, 1000);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.start, -1);
    EXPECT_EQ(o.switched, 0);
    EXPECT_TRUE(FadeFiles().empty());
    EXPECT_EQ(add.GetCount(), 1);
    EXPECT_EQ(Fade::PendingMunges(), 0u);
}

TEST_F(FadeRender, OutgoingAudioJustBeforeTheWindowMovesTheStartToItsRegion)
{
    FileID a = Source(10), b = Source(10);
    const long long fs = 10 * spc;
    // The old region starts 112 samples before the window, too little to be
    // left alone: the render starts at its start.
    out.AddTail(Piece(fs - 112, a, 0, 10 * spc), DelRegion);
    in.AddTail(Piece(fs, b, 0, 10 * spc), DelRegion);
    add.AddTail(Piece(fs - 112, a, 0, 112), DelRegion);
    add.AddTail(Piece(fs, b, 0, 10 * spc), DelRegion);
    Outcome o = Render(fs, fs + (long long)kShort - 1, kShort);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.start, fs - 112);
    ASSERT_FALSE(FadeRegions().empty());
    EXPECT_EQ((long long)FadeRegions().front()->StartSample() - Z, fs - 112);
    // It ends where the new audio's cluster has at least the minimum fill
    // left.
    EXPECT_GE(spc - (o.end + 1 - fs) % spc, fill);
    ASSERT_NO_FATAL_FAILURE(CheckFadeFiles());
    CheckAudio(fs - 2000, fs + 9 * spc, {fs, kShort});
}

TEST_F(FadeRender, AWindowInALaterFileClusterStartsTheRenderAtThatCluster)
{
    FileID a = Source(16), b = Source(14);
    const long long o0 = 4 * spc;
    const long long fs = o0 + 2 * spc + 5008;
    out.AddTail(Piece(o0, a, 0, 16 * spc), DelRegion);
    in.AddTail(Piece(fs, b, 0, 14 * spc), DelRegion);
    // The track: old up to the window, new from it on.
    add.AddTail(Piece(o0, a, 0, fs - o0), DelRegion);
    add.AddTail(Piece(fs, b, 0, 14 * spc), DelRegion);
    Outcome o = Render(fs, fs + (long long)kLong - 1, kLong);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.start, o0 + 2 * spc);
    EXPECT_GE(o.end, fs + (long long)kLong - 1);
    EXPECT_EQ(o.switched, 0);
    ASSERT_NO_FATAL_FAILURE(CheckFadeFiles());
    // It ends where the new audio's cluster has at least the minimum fill
    // left.
    EXPECT_GE(spc - (o.end + 1 - fs) % spc, fill);
    CheckAudio(o0, fs + 14 * spc - 1, {fs, kLong});
}

TEST_F(FadeRender, BothSidesSilentEndsAfterTheLastClusterThatMixedAnything)
{
    FileID a = Source(3), c = Source(1);
    const long long fs = 2 * spc;
    // Old audio fading into silence: three clusters, then three clusters of
    // silence and one more region.
    out.AddTail(Piece(0, a, 0, 3 * spc), DelRegion);
    out.AddTail(Piece(6 * spc, c, 0, spc), DelRegion);
    add.AddTail(Piece(0, a, 0, fs), DelRegion);
    add.AddTail(Piece(6 * spc, c, 0, spc), DelRegion);
    MORVA_mungeDebug = 1;
    morva::test::LogCapture log;
    Outcome o = Render(fs, fs + (long long)kShort - 1, kShort);
    MORVA_mungeDebug = 0;
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.start, fs);
    EXPECT_EQ(o.end, 3 * spc - 1);
    EXPECT_EQ(log.Count("END TRAILER - BOTH STREAMS ARE BIGGLY SILENT!"), 1);
    EXPECT_EQ(FadeRegions().size(), 1u);
    // The empty fade file opened for the next cluster is gone again.
    EXPECT_EQ(FadeFiles().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(CheckFadeFiles());
    CheckAudio(0, 7 * spc - 1, {fs, kShort});
}

TEST_F(FadeRender, ARenderThatWouldEndInAShortFragmentGoesOnToTheNextBoundary)
{
    FileID a = Source(10), b = Source(10);
    const long long i0 = 10 * spc;
    // The window starts 1008 samples before the end of the new audio's
    // first cluster: a fade cluster ending there would be a fragment the
    // card cannot play, so the render goes on in equal clusters of at
    // least the minimum fill, dividing the way to the seventh boundary.
    const long long fs = i0 + spc - 1008;
    // The old audio's cluster holds enough before the window to be cut
    // there.
    const long long o0 = fs - fill - 16;
    out.AddTail(Piece(o0, a, 0, 10 * spc), DelRegion);
    in.AddTail(Piece(i0, b, 0, 10 * spc), DelRegion);
    add.AddTail(Piece(o0, a, 0, fs - o0), DelRegion);
    add.AddTail(Piece(fs, b, spc - 1008, 9 * spc + 1008), DelRegion);
    Outcome o = Render(fs, fs + (long long)kShort - 1, kShort);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.start, fs);
    const long long size = (6 * spc + 1008) / 7 / 16 * 16;
    ASSERT_GE(size, fill);
    std::vector<const Region *> fades = FadeRegions();
    // The sixth such cluster already leaves the new audio a playable piece.
    ASSERT_EQ(fades.size(), 6u);
    for (const Region *r : fades)
        EXPECT_EQ((long long)r->Length(), size);
    EXPECT_EQ(o.end + 1, fs + 6 * size);
    EXPECT_GE(spc - (o.end + 1 - i0) % spc, fill);
    // The first fade cluster takes the rest of the new audio's first
    // cluster and the start of its second; the rest of that second cluster
    // goes on into the next fade cluster from where the first stopped.
    ASSERT_EQ(Fade::PendingMunges(), 6u);
    const MungeOp *first = Fade::PendingMunge(0), *second = Fade::PendingMunge(1);
    const Munge *rest = BlockFrom(first, RawCluster(b, 0));
    const Munge *start = BlockFrom(first, RawCluster(b, 1));
    const Munge *more = BlockFrom(second, RawCluster(b, 1));
    ASSERT_TRUE(rest && start && more);
    EXPECT_EQ(long(rest->src.InSample()), long(spc - 1008));
    EXPECT_EQ(rest->offset, 0);
    EXPECT_EQ(long(start->src.InSample()), 0);
    EXPECT_EQ(start->offset, -1008);
    EXPECT_EQ(long(more->src.InSample()), long(size - 1008));
    EXPECT_EQ(more->offset, 0);
    ASSERT_NO_FATAL_FAILURE(CheckFadeFiles());
    CheckAudio(o0, i0 + 10 * spc - 1, {fs, kShort});
}

TEST_F(FadeRender, AShortNewPieceSwitchesOnceToTheSecondSeam)
{
    FileID a = Source(12), b = Source(2);
    const long long o0 = 0;
    const long long p = 4 * spc;  // where the new piece starts
    const long long q = p + spc;  // where the old audio comes back
    out.AddTail(Piece(o0, a, 0, 12 * spc), DelRegion);
    in.AddTail(Piece(p, b, 0, spc), DelRegion);
    add.AddTail(Piece(o0, a, 0, p), DelRegion);
    add.AddTail(Piece(p, b, 0, spc), DelRegion);
    add.AddTail(Piece(q, a, q, 12 * spc - q), DelRegion);
    const long long fs = p, ss = q - 32;
    Outcome o = Render(fs, fs + (long long)kShort - 1, kShort, ss, ss + (long long)kShort - 1, kShort);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.switched, 1);
    EXPECT_LE(o.start, fs);
    EXPECT_GE(o.end, ss + (long long)kShort - 1);
    ASSERT_NO_FATAL_FAILURE(CheckFadeFiles());
    CheckAudio(o0, 12 * spc - 1, {fs, kShort}, {ss, kShort});
}

TEST_F(FadeRender, AfterTheSwitchTheSecondSeamsFadeTimeApplies)
{
    FileID a = Source(12), b = Source(6);
    // A quick fade into the new piece, a slow one out of it. The old
    // audio's clusters are not the fade clusters, so a stream switches in
    // a chunk that does not end its fade cluster: the chunks after it in
    // the same cluster fade with the second seam's time too.
    const long long i0 = 10 * spc;
    const long long fs = i0 + spc - 1008;
    const long long o0 = fs - fill - 16;
    for (long long offset : {2000, 20000, 25000}) {
        SCOPED_TRACE(offset);
        const long long ss = fs + offset;
        in.DestroyAll();
        out.DestroyAll();
        add.DestroyAll();
        Fade::InitMunge();
        out.AddTail(Piece(o0, a, 0, 12 * spc), DelRegion);
        in.AddTail(Piece(i0, b, 0, 6 * spc), DelRegion);
        add.AddTail(Piece(o0, a, 0, fs - o0), DelRegion);
        add.AddTail(Piece(fs, b, spc - 1008, 5 * spc + 1008), DelRegion);
        add.AddTail(Piece(i0 + 6 * spc, a, i0 + 6 * spc - o0, 12 * spc - (i0 + 6 * spc - o0)), DelRegion);
        Outcome o = Render(fs, fs + (long long)kShort - 1, kShort, ss, ss + (long long)kLong - 1, kLong);
        ASSERT_EQ(o.rc, 0);
        EXPECT_EQ(o.switched, 1);
        ASSERT_NO_FATAL_FAILURE(CheckFadeFiles());
        CheckAudio(o0, o0 + 12 * spc - 1, {fs, kShort}, {ss, kLong});
    }
}

TEST_F(FadeRender, AnOutputStreamPastItsFadeQueuesOnlyTheSecondSeamsFadeIn)
{
    FileID a = Source(12), b = Source(2);
    const long long p = 4 * spc;
    // The new piece: one cluster and a short last one (as short as the card
    // allows); its end seam lies in the second fade cluster, where the old
    // audio is long faded out.
    const long long n = spc + (fill + 15) / 16 * 16;
    const long long ss = p + n - 32;
    out.AddTail(Piece(0, a, 0, 12 * spc), DelRegion);
    in.AddTail(Piece(p, b, 0, n), DelRegion);
    add.AddTail(Piece(0, a, 0, p), DelRegion);
    add.AddTail(Piece(p, b, 0, n), DelRegion);
    add.AddTail(Piece(p + n, a, p + n, 12 * spc - p - n), DelRegion);
    Outcome o = Render(p, p + (long long)kShort - 1, kShort, ss, ss + (long long)kShort - 1, kShort);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.switched, 1);
    EXPECT_EQ(o.start, p);
    ASSERT_GE(Fade::PendingMunges(), 2u);
    // First fade cluster: the old audio fades out, the new fades in.
    const Munge *oldOut = BlockFrom(Fade::PendingMunge(0), RawCluster(a, 4));
    const Munge *newIn = BlockFrom(Fade::PendingMunge(0), RawCluster(b, 0));
    ASSERT_TRUE(oldOut && newIn);
    EXPECT_TRUE(oldOut->out.Present());
    EXPECT_FALSE(oldOut->in.Present());
    EXPECT_TRUE(newIn->in.Present());
    // Second: the old audio, past its fade-out, is queued only as the
    // second seam's fade-in; the new piece fades out there.
    const Munge *oldIn = BlockFrom(Fade::PendingMunge(1), RawCluster(a, 5));
    const Munge *newOut = BlockFrom(Fade::PendingMunge(1), RawCluster(b, 1));
    ASSERT_TRUE(oldIn && newOut);
    EXPECT_EQ(BlockFrom(Fade::PendingMunge(1), RawCluster(a, 5), 1), nullptr);
    EXPECT_TRUE(oldIn->in.Present());
    EXPECT_EQ(oldIn->in.start, int32_t(ss - p - spc));
    EXPECT_FALSE(oldIn->out.Present());
    EXPECT_TRUE(newOut->out.Present());
    ASSERT_NO_FATAL_FAILURE(CheckFadeFiles());
    CheckAudio(0, 12 * spc - 1, {p, kShort}, {ss, kShort});
}

TEST_F(FadeRender, AlignedNewAudioCutsTheFadeClustersOnTheOldAudiosClusters)
{
    FileID a = Source(12), b = Source(4);
    // The track's old audio is not on the timeline's cluster grid; the new
    // audio (recorded in place) is. The fade clusters follow the old
    // audio's clusters.
    const long long o0 = 5008, fs = 4 * spc;
    add.AddTail(Piece(o0, a, 0, 11 * spc), DelRegion);
    out.AddTail(Piece(o0, a, 0, 11 * spc), DelRegion);
    in.AddTail(Piece(fs, b, 0, 4 * spc), DelRegion);
    std::ostringstream before;
    Describe(before, add);
    addBefore = before.str();
    SampleNumber start, end;
    int switched = -1;
    int rc =
        Fade::Munge(FadeSeam{0, &add, &in, &add, {At(fs), At(fs + (long long)kShort - 1), kShort}, None(), false, 1},
                    FadeSeamResult{&start, &end, &switched});
    ASSERT_EQ(rc, 0);
    last = {rc, (long long)start - Z, (long long)end - Z, switched};
    EXPECT_EQ(last.start, o0 + 2 * spc);
    for (const Region *r : FadeRegions()) {
        EXPECT_EQ(((long long)r->StartSample() - Z - o0) % spc, 0);
        EXPECT_EQ((long long)r->Length(), spc);
    }
    ASSERT_NO_FATAL_FAILURE(CheckFadeFiles());
    CheckAudio(0, 11 * spc, {fs, kShort});
}

TEST_F(FadeRender, ADiskFullHalfWayKeepsTheRegionsAddedSoFar)
{
    FileID a = Source(12), b = Source(12);
    const long long o0 = 0, fs = 2 * spc;
    out.AddTail(Piece(o0, a, 0, 12 * spc), DelRegion);
    in.AddTail(Piece(fs, b, 0, 10 * spc), DelRegion);
    add.AddTail(Piece(o0, a, 0, fs), DelRegion);
    add.AddTail(Piece(fs, b, 0, 10 * spc), DelRegion);
    // Room for three more clusters on the disk.
    ASSERT_EQ(vol->ReserveFile("\\FILL.BIN", (long long)vol->FreeBytes() - 3 * (long long)vol->BytesPerCluster()), 0);
    morva::test::LogCapture log;
    Outcome o = Render(fs, fs + (long long)kLong - 1, kLong);
    EXPECT_EQ(o.rc, err::DiskFull);
    EXPECT_EQ(o.start, -1);
    EXPECT_EQ(o.end, -1);
    char full[64];
    std::snprintf(full, sizeof full, "DISK %d: FULL DURING MUNGE!", vol->VolumeID());
    EXPECT_EQ(log.Count(full), 1) << log.Text();
    std::vector<const Region *> fades = FadeRegions();
    EXPECT_GE(fades.size(), 1u);
    // Every file made stays listed for the caller to remove, the one that
    // could not grow among them.
    EXPECT_EQ(FadeFiles().size(), fades.size() + 1);
    EXPECT_EQ(add.Integrity({.routine = false}), 1);
    EXPECT_EQ(Fade::PerformMunge(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
}

TEST_F(FadeRender, AFailureOfTheQueueEndsTheFadeWithItsCode)
{
    FileID a = Source(5), b = Source(1);
    const long long fs = 4 * spc;
    // Ten scraps of new audio inside one fade cluster: with the old audio
    // that is more sources than one destination takes.
    out.AddTail(Piece(0, a, 0, 4 * spc + spc / 2), DelRegion);
    for (int i = 0; i < 10; ++i)
        in.AddTail(Piece(fs + i * 1600, b, i * 1600, 800), DelRegion);
    add.AddTail(Piece(0, a, 0, fs), DelRegion);
    Outcome o = Render(fs, fs + (long long)kShort - 1, kShort);
    EXPECT_EQ(o.rc, err::AudioOverlaps);
    EXPECT_EQ(o.start, -1);
    EXPECT_EQ(o.end, -1);
    // The fade file made stays listed for the caller to remove.
    EXPECT_EQ(FadeFiles().size(), 1u);
    EXPECT_TRUE(FadeRegions().empty());
}

TEST_F(FadeRender, ARegionWhoseFileIsMissingEndsTheFadeWithInvalidCluster)
{
    FileID b = Source(4);
    const long long fs = 4 * spc;
    // The old region names a file that is not on the disk.
    out.AddTail(Piece(0, FileID(0x7777ul), 0, 8 * spc), DelRegion);
    in.AddTail(Piece(fs, b, 0, 4 * spc), DelRegion);
    add.AddTail(Piece(0, FileID(0x7777ul), 0, fs), DelRegion);
    add.AddTail(Piece(fs, b, 0, 4 * spc), DelRegion);
    Outcome o = Render(fs, fs + (long long)kShort - 1, kShort);
    EXPECT_EQ(o.rc, err::InvalidCluster);
    EXPECT_EQ(o.start, -1);
    // A region reaching past the end of its file's chain: the same.
    FileID shortFile = Source(2);
    out.DestroyAll();
    add.DestroyAll();
    out.AddTail(Piece(0, shortFile, 0, 8 * spc), DelRegion);
    add.AddTail(Piece(0, shortFile, 0, fs), DelRegion);
    Fade::InitMunge();
    EXPECT_EQ(Render(fs, fs + (long long)kShort - 1, kShort).rc, err::InvalidCluster);
    // The program goes on: the next fade of the edit works.
    out.DestroyAll();
    add.DestroyAll();
    Fade::InitMunge();
    Outcome again = Render(fs, fs + (long long)kShort - 1, kShort);
    EXPECT_EQ(again.rc, 0);
}

TEST_F(FadeRender, AMarkedRenderFlagsItsFadeFilesWithTheSampleWidth)
{
    // A 24-bit project: the width byte says so.
    controller.TheSong().AudioFormat(2);
    FileID a = Source(4), b = Source(4);
    const long long fs = 2 * spc;
    out.AddTail(Piece(0, a, 0, 4 * spc), DelRegion);
    in.AddTail(Piece(fs, b, 0, 4 * spc), DelRegion);
    add.AddTail(Piece(0, a, 0, fs), DelRegion);
    add.AddTail(Piece(fs, b, 0, 4 * spc), DelRegion);
    SampleNumber start, end;
    int switched = -1;
    ASSERT_EQ(
        Fade::Munge(FadeSeam{0, &add, &in, &out, {At(fs), At(fs + (long long)kShort - 1), kShort}, None(), true, 0},
                    FadeSeamResult{&start, &end, &switched}),
        0);
    ASSERT_EQ(Fade::PerformMunge(), 0);
    ASSERT_FALSE(FadeRegions().empty());
    ASSERT_EQ(vol->Update(1), 0);
    // The archive bit (0x20) as mtools reads it from the image (the flags
    // stand before the name); the width byte as the directory holds it.
    const std::string attributes = nativetest::Mtools("mattrib", image, "::/AUDIO/*.SND");
    const auto archived = [&](FileID id) {
        char name[16];
        std::snprintf(name, sizeof name, "%08lX.SND", id.ID());
        const size_t at = attributes.find(name);
        EXPECT_NE(at, std::string::npos) << attributes;
        if (at == std::string::npos)
            return false;
        const size_t line = attributes.rfind('\n', at) + 1;
        const size_t path = attributes.find("::", line);
        return attributes.substr(line, path - line).find('A') != std::string::npos;
    };
    for (const Region *r : FadeRegions()) {
        EXPECT_TRUE(archived(r->File())) << attributes;
        std::unique_ptr<AudioFile> file(engine->GetFile(r->File()));
        ASSERT_NE(file, nullptr);
        ASSERT_NE(file->Entry(), nullptr);
        EXPECT_EQ(file->Entry()->Extra(0), 24);
    }
    // The sources are not marked.
    EXPECT_FALSE(archived(a)) << attributes;
    EXPECT_FALSE(archived(b)) << attributes;
    Fsck();
}

TEST_F(FadeRender, AnAlignedEndSeamLeavesTheWholeClusterBeforeItAlone)
{
    FileID a = Source(1), b = Source(4);
    // A punch whose start seam was rendered apart: the track holds that
    // seam's whole fade cluster just before c, the punch (on the timeline's
    // grid) goes on from c. The end seam fades the track's silence back in
    // a cluster later; its render starts at c and leaves the fade cluster
    // before it as it is (a render begun inside it would play it silent).
    const long long c = 2 * spc, fs = c + spc + 1024;
    add.AddTail(Piece(c - spc, a, 0, spc), DelRegion);
    out.AddTail(Piece(c, b, spc, 3 * spc), DelRegion);
    std::ostringstream before;
    Describe(before, add);
    addBefore = before.str();
    SampleNumber start, end;
    int rc =
        Fade::Munge(FadeSeam{0, &add, &add, &out, {At(fs), At(fs + (long long)kShort - 1), kShort}, None(), false, 1},
                    FadeSeamResult{&start, &end, nullptr});
    ASSERT_EQ(rc, 0);
    EXPECT_EQ((long long)start - Z, c);
    const Region *kept = add.FindRegion(At(c - spc));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->File().ID(), a.ID());
    EXPECT_EQ((long long)kept->Length(), spc);
    ASSERT_NO_FATAL_FAILURE(CheckFadeFiles());
    EXPECT_EQ(Fade::PerformMunge(), 0);
}
