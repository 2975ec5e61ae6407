// Copy, paste, cut and move with rendered crossfades on a native volume.
// Every track starts as one take whose samples are a ramp: the sample at
// file offset i holds (take << 18) | i, so each sample read back names
// where it came from. After each edit, every sample of the edited tracks
// outside the crossfade windows is the ramp value the edit's model names;
// inside them the audio is the numpy model of the render queue's
// crossfades (tests/engine/data/crossfade_model.py). Undo brings back the
// lists and fsck.fat finds the volume clean.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "audio/Audio.h"
#include "control/Controller.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/FileMap.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "settings/Options.h"
#include "support/Files.h"
#include "support/NativeVolume.h"

namespace {

constexpr long long kX = 2400;  // the crossfade, in samples
constexpr int kTakeClusters = 8;

// What the model says plays at a sample: a take and its file offset, or
// silence (take 0).
struct Source {
    int take = 0;
    long long offset = 0;
};

class ClipboardCrossfade : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        MountNative(false);
        spc = (long long)vol->SamplesPerCluster();
        bps = int(vol->BytesPerAudioCluster() / (unsigned long)spc);
        base = SampleNumber::ZeroBias() + 4 * spc;
        MORVA_checkListFlag = 1;
        controller.UseSystem(&system);
        controller.TheSong().UndoDimension(5);
    }
    void TearDown() override
    {
        MORVA_checkListFlag = 0;
        controller.UseSystem(nullptr);
        NativeEngineTest::TearDown();
    }

    static int32_t Ramp(int take, long long offset) { return int32_t((take << 18) | offset); }

    // A take of ramp samples on the track, from `base` on.
    FileID LayTake(int track, int take)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
        EXPECT_NE(file, nullptr);
        if (!file)
            return fid;
        std::vector<unsigned long> clusters = Record(file.get(), kTakeClusters);
        const unsigned long bytes = vol->BytesPerAudioCluster();
        std::vector<unsigned char> data(bytes, 0);
        for (size_t k = 0; k < clusters.size(); ++k) {
            for (long long i = 0; i < spc; ++i) {
                const int32_t v = Ramp(take, (long long)k * spc + i);
                for (int b = 0; b < bps; ++b)
                    data[size_t(i * bps + b)] = (unsigned char)(v >> (8 * (b + (bps == 2 ? 1 : 0))));
            }
            uint64_t lba = vol->BootSector()->MapCluster(clusters[k]);
            EXPECT_EQ(fs->Device(unsigned(disk))->WriteSectors(data.data(), (unsigned long)lba, 512, int(bytes / 512)),
                      0);
        }
        EXPECT_EQ(vol->Update(1), 0);
        EXPECT_EQ(vol->ReclaimReservedClusters(1), 0);
        RegionList *list = controller.TheSong().RegionList(track);
        EXPECT_NE(list, nullptr);
        if (list)
            list->AddTail(new Region(SampleNumber(base), fid, SampleNumber(0), SampleNumber(kTakeClusters * spc)),
                          DelRegion);
        takes[take] = fid;
        return fid;
    }

    const std::vector<uint64_t> &ClusterBytes(FileID fid)
    {
        auto it = clusterBytes.find(fid.ID());
        if (it != clusterBytes.end())
            return it->second;
        std::vector<uint64_t> out;
        std::unique_ptr<AudioFile> f(engine->GetFile(fid));
        for (unsigned long c = f ? f->FirstAudioCluster() : 0; f && f->IsValidCluster(c) && out.size() < 1000;
             c = f->NextCluster(c, 1))
            out.push_back(vol->BootSector()->MapCluster(c) * 512);
        return clusterBytes[fid.ID()] = out;
    }

    // The sample a list plays at t, read from the image (0: silence).
    int32_t Heard(const RegionList *list, long long t)
    {
        for (void *pos = list->GetHeadPosition(); pos;) {
            const Region *r = list->GetNext(pos);
            const long long start = (long long)r->StartSample();
            if (t < start || t >= start + (long long)r->Length())
                continue;
            const long long at = (long long)r->FileOffset() + t - start;
            const std::vector<uint64_t> &clusters = ClusterBytes(r->File());
            if (size_t(at / spc) >= clusters.size()) {
                ADD_FAILURE() << "sample " << t - base << " lies past its file";
                return 0;
            }
            std::ifstream in(image, std::ios::binary);
            in.seekg(std::streamoff(clusters[size_t(at / spc)] + uint64_t(at % spc) * uint64_t(bps)));
            unsigned char raw[4] = {};
            in.read(reinterpret_cast<char *>(raw), bps);
            uint32_t v = 0;
            for (int b = 0; b < bps; ++b)
                v |= uint32_t(raw[b]) << (8 * b);
            if (bps == 3 && (v & 0x800000u))
                v |= 0xFF000000u;
            return int32_t(v);
        }
        return 0;
    }

    // Outside the windows around the joins every sample is the ramp value
    // the model names.
    void ExpectRamp(int track, const std::vector<long long> &joins, std::function<Source(long long)> model,
                    const char *name)
    {
        const RegionList *list = controller.TheSong().RegionList(track);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Integrity(1, 0, 0, nullptr), 1) << name;
        const std::set<unsigned long> fades = FadeFiles();
        for (long long t = base - spc; t < base + (kTakeClusters + 1) * spc; ++t) {
            bool inWindow = false, nearWindow = false;
            for (long long j : joins) {
                inWindow = inWindow || (t >= j - kX / 2 && t < j + kX / 2);
                nearWindow = nearWindow || (t >= j - kX / 2 - 3 * spc && t < j + kX / 2 + 3 * spc);
            }
            if (inWindow)
                continue;
            // A fade file is written in whole clusters and runs on past its
            // window; what that run-on plays is not judged here.
            if (nearWindow && fades.count(FileAt(list, t)))
                continue;
            const Source s = model(t);
            const int32_t want = s.take ? Ramp(s.take, s.offset) : 0;
            ASSERT_EQ(Heard(list, t), want) << name << " sample " << t - base;
        }
    }

    static unsigned long FileAt(const RegionList *list, long long t)
    {
        for (void *pos = list->GetHeadPosition(); pos;) {
            const Region *r = list->GetNext(pos);
            if (t >= (long long)r->StartSample() && t < (long long)r->StartSample() + (long long)r->Length())
                return r->File().ID();
        }
        return 0;
    }

    std::set<unsigned long> FadeFiles()
    {
        std::set<unsigned long> ids;
        if (FileMap *m = Fade::NewFilesMap())
            for (int i = 0; i < m->Count(); ++i)
                ids.insert(m->Entry(i)->newID.ID());
        return ids;
    }

    std::string Describe(const char *name, const RegionList &list)
    {
        const std::set<unsigned long> fades = FadeFiles();
        std::ostringstream out;
        for (void *pos = list.GetHeadPosition(); pos;) {
            const Region *r = list.GetNext(pos);
            out << "region " << name << " " << (long long)r->StartSample() << " " << (long long)r->Length() << " "
                << (long long)r->FileOffset() << " " << (fades.count(r->File().ID()) ? 1 : 0);
            for (uint64_t b : ClusterBytes(r->File()))
                out << " " << b;
            out << "\n";
        }
        return out.str();
    }
    // A take laid so that its file offset 0 lies at `at`.
    std::string Shifted(const char *name, int take, long long at)
    {
        RegionList one(10);
        one.AddTail(new Region(SampleNumber(at), takes[take], SampleNumber(0), SampleNumber(kTakeClusters * spc)),
                    DelRegion);
        std::string s = Describe(name, one);
        one.DestroyAll();
        return s;
    }
    // The first window start of a lay of start..end (inclusive) with X.
    static std::pair<long long, long long> Windows(long long start, long long end)
    {
        RegionList scratch(10);
        SampleNumber is, ie, os, oe;
        scratch.CalcExtremes(SampleNumber(start), SampleNumber(end), (unsigned long)kX, (unsigned long)kX, &is, &ie,
                             &os, &oe);
        return {(long long)is, (long long)os};
    }

    // The window [ws, ws + X) of the track against the numpy model: `in`
    // fades in and `out` fades out ("-" silence); `lists` describes them.
    ::testing::AssertionResult ModelAgrees(int track, long long ws, const char *in, const char *out,
                                           const std::string &lists)
    {
        const RegionList *list = controller.TheSong().RegionList(track);
        morva::test::TempDir dir("clipboard-crossfade-model");
        std::string path = dir.Path() + "/model.txt";
        std::ofstream(path) << "image " << image << "\nformat " << spc << " " << bps << "\nrange " << ws << " "
                            << ws + kX - 1 << "\n"
                            << Describe("after", *list) << lists << "fade " << ws << " " << ws + kX - 1 << " " << ws
                            << " " << kX << " " << in << " " << out << "\ncheck after\n";
        int status = 0;
        const std::string result = nativetest::Run("/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) +
                                                    "/tests/engine/data/crossfade_model.py < " + path,
                                                &status);
        if (result.rfind("OK", 0) == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << result;
    }

    void Range(int track, long long from, long long to)
    {
        NPEData *npe = system.NPE();
        PhysicalChannelMask tracks;
        tracks.SetTrack(track);
        npe->FromTracks(tracks);
        npe->FromStart(SampleNumber(from));
        npe->FromEnd(SampleNumber(to));
        npe->FromRef(SampleNumber::Invalid());
        npe->EditXfadeCount(int(kX));
        npe->XfadeType(0);
    }
    void Target(int track, long long at)
    {
        NPEData *npe = system.NPE();
        PhysicalChannelMask tracks;
        tracks.SetTrack(track);
        npe->ToTracks(tracks);
        npe->ToStart(SampleNumber(at));
        npe->EditMode(1);  // overwrite
        npe->PointCount(1);
        npe->PastePoint(0, SampleNumber(at));
        npe->PasteType(0, 0);
    }

    // The take as laid: its ramp from `base`, silence elsewhere.
    Source Take(int take, long long t) const
    {
        const long long at = t - base;
        return at >= 0 && at < kTakeClusters * spc ? Source{take, at} : Source{};
    }

    System system;
    long long spc = 0;
    int bps = 3;
    long long base = 0;
    std::map<int, FileID> takes;
    std::map<unsigned long, std::vector<uint64_t>> clusterBytes;
};

}  // namespace

TEST_F(ClipboardCrossfade, CopyPasteCutAndMovePlayTheModel)
{
    for (int track = 0; track < 5; ++track)
        LayTake(track, track + 1);
    Song &song = controller.TheSong();
    std::vector<std::vector<long long>> before;
    for (int track = 0; track < 5; ++track) {
        std::vector<long long> pieces;
        for (void *pos = song.RegionList(track)->GetHeadPosition(); pos;) {
            const Region *r = song.RegionList(track)->GetNext(pos);
            pieces.insert(pieces.end(), {(long long)r->StartSample(), (long long)r->Length(),
                                         (long long)r->FileOffset(), (long long)r->File().ID()});
        }
        before.push_back(pieces);
    }

    // Copy of take 1, pasted over take 2: the clip plays between the joins.
    const long long from = base + 2 * spc + 1000, length = 2 * spc, at = base + 4 * spc + 300;
    Range(0, from, from + length);
    ASSERT_EQ(controller.DoNPECopy(nullptr), 0);
    ASSERT_NE(system.Clip()->List(0), nullptr);
    Target(1, at);
    ASSERT_EQ(controller.DoNPEPaste(nullptr), 0);
    ExpectRamp(
        1, {at, at + length},
        [&](long long t) { return t >= at && t < at + length ? Source{1, from - base + t - at} : Take(2, t); },
        "paste");
    {
        auto [in, out] = Windows(at, at + length - 1);
        const std::string lists = Shifted("old", 2, base) + Shifted("clip", 1, at - (from - base));
        EXPECT_TRUE(ModelAgrees(1, in, "clip", "old", lists));
        EXPECT_TRUE(ModelAgrees(1, out, "old", "clip", lists));
    }

    // Cut of take 3: what lay after the range plays from its start on.
    const long long cutFrom = base + 3 * spc + 77, cutTo = base + 4 * spc + 500;
    Range(2, cutFrom, cutTo);
    ASSERT_EQ(controller.DoNPECut(nullptr), 0);
    ExpectRamp(
        2, {cutFrom},
        [&](long long t) { return t < cutFrom ? Take(3, t) : Take(3, t + (cutTo - cutFrom)); }, "cut");
    {
        const long long end = (long long)(theAudio ? theAudio->EditBoundary(SampleNumber::BeyondEndOfTime(), 0)
                                                   : SampleNumber::BeyondEndOfTime());
        const long long in = Windows(cutFrom, end - 1).first;
        EXPECT_TRUE(ModelAgrees(2, in, "tail", "old",
                                Shifted("old", 3, base) + Shifted("tail", 3, base - (cutTo - cutFrom))));
    }

    // Move of take 4 onto take 5: silence where it was, the take's range
    // where it went.
    const long long moveFrom = base + spc + 999, moveTo = moveFrom + spc + 2000, dest = base + 5 * spc + 123;
    Range(3, moveFrom, moveTo);
    Target(4, dest);
    ASSERT_EQ(controller.DoNPEMove(nullptr), 0);
    ExpectRamp(
        3, {moveFrom, moveTo},
        [&](long long t) { return t >= moveFrom && t < moveTo ? Source{} : Take(4, t); }, "move source");
    {
        auto [in, out] = Windows(moveFrom, moveTo - 1);
        EXPECT_TRUE(ModelAgrees(3, in, "-", "old", Shifted("old", 4, base)));
        EXPECT_TRUE(ModelAgrees(3, out, "old", "-", Shifted("old", 4, base)));
    }
    const long long moved = moveTo - moveFrom;
    ExpectRamp(
        4, {dest, dest + moved},
        [&](long long t) { return t >= dest && t < dest + moved ? Source{4, moveFrom - base + t - dest} : Take(5, t); },
        "move destination");
    {
        auto [in, out] = Windows(dest, dest + moved - 1);
        const std::string lists = Shifted("old", 5, base) + Shifted("moved", 4, dest - (moveFrom - base));
        EXPECT_TRUE(ModelAgrees(4, in, "moved", "old", lists));
        EXPECT_TRUE(ModelAgrees(4, out, "old", "moved", lists));
    }

    // Undo of the move, the cut, the paste and the copy brings back every
    // list exactly.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(controller.DoUndoEdit(), 0) << i;
    for (int track = 0; track < 5; ++track) {
        std::vector<long long> pieces;
        for (void *pos = song.RegionList(track)->GetHeadPosition(); pos;) {
            const Region *r = song.RegionList(track)->GetNext(pos);
            pieces.insert(pieces.end(), {(long long)r->StartSample(), (long long)r->Length(),
                                         (long long)r->FileOffset(), (long long)r->File().ID()});
        }
        EXPECT_EQ(pieces, before[size_t(track)]) << "track " << track;
    }
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
}

namespace {

// Eight tracks a disk group, as on a unit with two disk groups; the second
// group records on the same volume (one disk here), so its copies can be
// counted there.
class TwoGroupEngine : public nativeengine::TestEngine {
public:
    int TracksPerDisk() const override { return 8; }
    void SecondGroupOn(int volume)
    {
        groups[1].currentVolume.Store(volume);
        groups[1].diskFree.Store(groups[0].diskFree.Load());
        installedStorageTracks.Store(PhysicalChannelMask(0xFFFF, 0));
    }
};

class ClipboardGroups : public ClipboardCrossfade {
protected:
    std::unique_ptr<nativeengine::TestEngine> MakeEngine() override { return std::make_unique<TwoGroupEngine>(); }
};

}  // namespace

TEST_F(ClipboardGroups, ASecondPasteIntoTheOtherGroupReusesItsCopy)
{
    static_cast<TwoGroupEngine *>(engine.get())->SecondGroupOn(nativeengine::kBay);
    ASSERT_EQ(engine->Track2Group(8), 1);
    LayTake(0, 1);
    Range(0, base + spc + 100, base + 3 * spc + 100);
    system.NPE()->EditXfadeCount(0);
    ASSERT_EQ(controller.DoNPECopy(nullptr), 0);
    const int afterCopy = audio->FileCount();
    // The first paste into group 1 copies the clip's audio (one region,
    // one file) there once...
    Target(8, base + 2 * spc);
    system.NPE()->EditXfadeCount(0);
    ASSERT_EQ(controller.DoNPEPaste(nullptr), 0);
    RegionList *groupCopy = system.Clip()->GroupList(1, 0);
    ASSERT_NE(groupCopy, nullptr);
    EXPECT_EQ(system.Clip()->SourceProjNum(), controller.Prefs()->CurProject());
    const int afterFirst = audio->FileCount();
    // ... and the second paste there, on another track, reuses the copy.
    // Each paste also renders the two ends of the material it lays into
    // files of its own, so the second makes exactly one file fewer.
    Target(9, base + 3 * spc);
    system.NPE()->EditXfadeCount(0);
    ASSERT_EQ(controller.DoNPEPaste(nullptr), 0);
    EXPECT_EQ(system.Clip()->GroupList(1, 0), groupCopy);
    EXPECT_EQ(afterFirst - afterCopy, audio->FileCount() - afterFirst + 1)
        << afterCopy << " " << afterFirst << " " << audio->FileCount();
    // Both play the copied take: its files are group 1's, not the source's.
    const FileID source = takes[1];
    for (int track : {8, 9}) {
        const RegionList *list = controller.TheSong().RegionList(track);
        ASSERT_NE(list, nullptr);
        ASSERT_FALSE(list->IsEmpty());
        for (void *pos = list->GetHeadPosition(); pos;)
            EXPECT_NE(list->GetNext(pos)->File().ID(), source.ID()) << track;
    }
    const long long at8 = base + 2 * spc, at9 = base + 3 * spc, from = base + spc + 100;
    for (long long i = 0; i < 2 * spc; i += 97) {
        ASSERT_EQ(Heard(controller.TheSong().RegionList(8), at8 + i), Ramp(1, from - base + i)) << i;
        ASSERT_EQ(Heard(controller.TheSong().RegionList(9), at9 + i), Ramp(1, from - base + i)) << i;
    }
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
}

// A move into the other disk group with crossfades: the renders the cut
// queued read the source group's files and must be written before the
// taken material is copied across, or the copy carries unwritten fades.
// Outside the windows the destination plays the moved ramp, inside them
// the numpy crossfade of the moved and the old take.
TEST_F(ClipboardGroups, AMoveIntoTheOtherGroupRendersBeforeItCopies)
{
    static_cast<TwoGroupEngine *>(engine.get())->SecondGroupOn(nativeengine::kBay);
    ASSERT_EQ(engine->Track2Group(8), 1);
    LayTake(0, 1);
    LayTake(8, 2);
    const long long moveFrom = base + spc + 999, moveTo = moveFrom + spc + 2000, dest = base + 4 * spc + 123;
    Range(0, moveFrom, moveTo);
    Target(8, dest);
    ASSERT_EQ(controller.DoNPEMove(nullptr), 0);
    const long long moved = moveTo - moveFrom;
    const RegionList *list = controller.TheSong().RegionList(8);
    ASSERT_NE(list, nullptr);
    for (void *pos = list->GetHeadPosition(); pos;)
        EXPECT_NE(list->GetNext(pos)->File().ID(), takes[1].ID()) << "the destination plays the source group's file";
    ExpectRamp(
        8, {dest, dest + moved},
        [&](long long t) { return t >= dest && t < dest + moved ? Source{1, moveFrom - base + t - dest} : Take(2, t); },
        "moved across");
    auto [in, out] = Windows(dest, dest + moved - 1);
    const std::string lists = Shifted("old", 2, base) + Shifted("moved", 1, dest - (moveFrom - base));
    EXPECT_TRUE(ModelAgrees(8, in, "moved", "old", lists));
    EXPECT_TRUE(ModelAgrees(8, out, "old", "moved", lists));
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
}
