// Reverse, gain change and the audio bookkeeping of super reclaim through
// the controller on a native volume without a card (ClipboardFixture.h:
// ramp takes). sox judges the reversed clipboard, the numpy model of the
// gain render (data/gain_model.py) the faded range and the crossfade model
// (data/crossfade_model.py) its two joins; mdir says which audio files are
// left, fsck.fat that the volume is clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ClipboardFixture.h"
#include "NativeEngine.h"
#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "file/FileSystem.h"
#include "model/Clipboard.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"

namespace {

using clipboardtest::kX;
using clipboardtest::Ramp;
using clipboardtest::Source;

// Length of each take in clusters. Checks that run to (kTakeClusters + 1) * spc, or start at base
// - spc, also cover a cluster of silence beyond the take.
constexpr int kTakeClusters = 8;

// The engine with every gain render's source and result kept, and with
// the option of making a render come back half as long.
class RenderEngine : public nativeengine::TestEngine {
public:
    // The kept regions are heap copies added with DelRegion, and DestroyAll gives them up here.
    ~RenderEngine() override
    {
        for (::RegionList *list : {&gainSource, &gainResult})
            list->DestroyAll();
    }
    // The real render runs first and its return code is passed on unchanged. With halve set, the
    // controller therefore gets the render's own code together with too few regions, and can tell
    // only by comparing the lists.
    err::Code GainChange(int track, ::RegionList *source, ::RegionList *destination, double from, double to) override
    {
        err::Code rc = RealRI8B::GainChange(track, source, destination, from, to);
        // Drops half the count, rounded down, from the tail: four regions become two, three become
        // two. A single region is left alone, so a test that wants a short result must render at
        // least two.
        if (halve && destination->GetCount() > 1) {
            for (int n = destination->GetCount() / 2; n > 0; --n)
                delete destination->RemoveTail();
        }
        // Copied after the cut above, so gainResult holds what the controller was handed. Being
        // copies, they do not depend on what the caller later does with its own lists.
        for (void *pos = source->GetHeadPosition(); pos;)
            gainSource.AddTail(new Region(*source->GetNext(pos)), DelRegion);
        for (void *pos = destination->GetHeadPosition(); pos;)
            gainResult.AddTail(new Region(*destination->GetNext(pos)), DelRegion);
        return rc;
    }
    // Read at every render, so a test sets it before the edit it should affect and resets it for
    // the next.
    bool halve = false;
    ::RegionList gainSource{10}, gainResult{10};
};

// Each test lays a ramp take, runs an edit through the controller, and judges it from three sides:
// the list's samples as heard, an outside tool fed with raw files, and the volume's own directory.
class EditRender : public clipboardtest::ClipboardTest<nativeengine::NativeEngineTest> {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        // A failed mount leaves SetUp here, so the clipboard part never runs without a volume.
        ASSERT_NO_FATAL_FAILURE(MountNative(false));
        SetUpClipboard(kTakeClusters);
        dir = platform::FolderPath(platform::Folder::Devices);
    }
    // Undoes SetUp backwards: the clipboard part goes while the engine and its volume still exist.
    void TearDown() override
    {
        TearDownClipboard();
        NativeEngineTest::TearDown();
    }
    // The cast in Engine() relies on this override: the fixture's engine must be a RenderEngine.
    std::unique_ptr<nativeengine::TestEngine> MakeEngine() override { return std::make_unique<RenderEngine>(); }
    RenderEngine &Engine() { return static_cast<RenderEngine &>(*engine); }
    Song &TheSong() { return controller.TheSong(); }

    // The first and one past the last sample a list plays.
    static std::pair<long long, long long> Extent(const RegionList *list)
    {
        // -1 stands for "no region yet", so an empty list gives {-1, -1}. Gaps do not count:
        // regions at 100..149 and 200..259 give {100, 260}.
        long long lo = -1, hi = -1;
        for (void *pos = list->GetHeadPosition(); pos;) {
            const Region *r = list->GetNext(pos);
            const long long s = (long long)r->StartSample(), e = s + (long long)r->Length();
            lo = lo < 0 ? s : std::min(lo, s);
            hi = std::max(hi, e);
        }
        return {lo, hi};
    }
    // The range is half open: the result has to - from entries, with entry 0 for sample from.
    std::vector<int32_t> Samples(const RegionList *list, long long from, long long to)
    {
        std::vector<int32_t> out;
        for (long long t = from; t < to; ++t)
            out.push_back(Heard(list, t));
        return out;
    }
    // Writes the low three bytes of each sample, lowest first, which is the signed 24-bit layout
    // sox is told to read. -2 becomes FE FF FF.
    void WriteRaw(const std::string &path, const std::vector<int32_t> &s) const
    {
        std::ofstream f(path, std::ios::binary);
        for (int32_t v : s)
            for (int b = 0; b < 3; ++b)
                f.put(char(uint32_t(v) >> (8 * b)));
    }
    // The inverse of WriteRaw. A file that cannot be opened gives an empty vector, so a comparison
    // with real samples fails; one or two stray bytes at the end are ignored.
    std::vector<int32_t> ReadRaw(const std::string &path) const
    {
        std::ifstream f(path, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), {});
        std::vector<int32_t> out;
        for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
            // Bit 23 is the sign and must be spread into the top byte: 0x800000 becomes
            // 0xFF800000, that is -8388608.
            uint32_t v = bytes[i] | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16;
            out.push_back(int32_t(v & 0x800000u ? v | 0xFF000000u : v));
        }
        return out;
    }
    // The audio files the volume lists, as upper-case names.
    std::string Listing()
    {
        // mdir reads the disk image itself, not the engine's tables, so it sees only what has been
        // written out. Case is folded here and in Name() alike, or the search in Listed() could
        // miss a file.
        std::string listing = nativetest::Mtools("mdir", image, "-b ::/AUDIO");
        for (char &c : listing)
            c = char(std::toupper((unsigned char)c));
        return listing;
    }
    static std::string Name(unsigned long id)
    {
        char name[16];
        FileID(id).FileName(name, sizeof name);
        std::string s = name;
        for (char &c : s)
            c = char(std::toupper((unsigned char)c));
        return s;
    }
    // Whether the volume (its directory written out first) lists the file.
    bool Listed(unsigned long id)
    {
        EXPECT_EQ(vol->Update(1), 0);
        return Listing().find(Name(id)) != std::string::npos;
    }
    // Samples from..to of a file, read from the image.
    std::vector<int32_t> FileSamples(FileID fid, long long from, long long to)
    {
        ::RegionList whole(10);
        // Laid at sample 0 with file offset 0, so a timeline position is also the offset in the
        // file.
        whole.AddTail(new Region(SampleNumber(0), fid, SampleNumber(0), SampleNumber(to)), DelRegion);
        std::vector<int32_t> out = Samples(&whole, from, to);
        whole.DestroyAll();
        return out;
    }
    // Gains are in hundredths of a decibel: -4000 here is the -40.0 written into the model's job.
    void Gain(int track, long long from, long long to, int start, int end)
    {
        Range(track, from, to);
        system.NPE()->GainStart(start);
        system.NPE()->GainEnd(end);
    }
    uint32_t FreeClusters() { return vol->FAT()->FreeClusterCount(true); }

    std::string dir;
};

}  // namespace

TEST_F(EditRender, ReversedClipboardEqualsSoxReverseOnNewFiles)
{
    LayTake(0, 1);
    const long long from = Snapped(base + 2 * spc + 1000), to = Snapped(from + 3 * spc);
    Range(0, from, to);
    ASSERT_EQ(controller.DoNPECopy(nullptr), 0);
    Clipboard *clip = system.Clip();
    // The range is three clusters, yet the clipboard's list plays all eight of the take, because
    // the audio beside the range comes along as handles. The reverse is compared over that whole
    // extent.
    const auto [lo, hi] = Extent(clip->List(0));
    const std::vector<int32_t> before = Samples(clip->List(0), lo, hi);
    ASSERT_EQ(before.size(), size_t(kTakeClusters * spc));

    ASSERT_EQ(controller.DoNPEReverse(nullptr), 0);
    EXPECT_EQ(clip->SourceProjNum(), -1);
    const RegionList *reversed = clip->List(0);
    ASSERT_NE(reversed, nullptr);
    // No reversed region may still name the take: the reverse has to render new files.
    for (void *pos = reversed->GetHeadPosition(); pos;)
        EXPECT_NE(reversed->GetNext(pos)->File().ID(), takes[1].ID());
    // Mirrored about the clip and its two handles.
    const long long handle = (long long)M_XfadeTime2Count(9999, int(controller.SampleRate()));
    // List positions carry the zero bias, so it comes off before mirroring. A stretch lo..hi then
    // lands at span - hi..span - lo: with a span of 100, 20..70 becomes 30..80.
    const long long zero = SampleNumber::ZeroBias(), span = (long long)clip->Length() + 2 * handle;
    const auto [rlo, rhi] = Extent(reversed);
    EXPECT_EQ(rlo - zero, span - (hi - zero));
    EXPECT_EQ(rhi - rlo, hi - lo);
    const std::vector<int32_t> after = Samples(reversed, rlo, rhi);

    const std::string in = dir + "/forward.raw", out = dir + "/reversed.raw";
    WriteRaw(in, before);
    int status = 0;
    // The comparison is bit for bit, so -D keeps dither out. Error output is joined to the log,
    // which the assertion shows on failure.
    std::string log = nativetest::Run(
        "sox -D -t raw -r 48000 -e signed -b 24 -c 1 " + in + " -t raw " + out + " reverse 2>&1", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(ReadRaw(out) == after) << "the reversed clipboard differs from sox reverse";

    // Twice: the first order again, on other files than the first render's.
    ASSERT_EQ(controller.DoNPEReverse(nullptr), 0);
    // Mirroring twice gives the old positions back, since span - (span - hi) is hi; both the start
    // and the samples must match the first copy.
    const auto [blo, bhi] = Extent(clip->List(0));
    EXPECT_EQ(blo, lo);
    EXPECT_TRUE(Samples(clip->List(0), blo, bhi) == before);
    // The volume's state is written out first, so that fsck judges what the edits left and not an
    // older image.
    EXPECT_EQ(vol->Update(1), 0);
    Fsck();
}

TEST_F(EditRender, FadeOutEqualsTheGainModelAndCrossfadesIntoTheTake)
{
    LayTake(0, 1);
    const long long from = Snapped(base + 2 * spc + 500), to = Snapped(from + 3 * spc);
    Gain(0, from, to, 0, -4000);
    ASSERT_EQ(controller.DoNPEGainChange(nullptr), 0);
    RenderEngine &e = Engine();
    ASSERT_GT(e.gainSource.GetCount(), 0);
    ASSERT_EQ(e.gainResult.GetCount(), e.gainSource.GetCount());
    // The range with half a crossfade of margin each side went to the render.
    ASSERT_EQ(e.gainSource.GetCount(), 1);
    EXPECT_EQ((long long)e.gainSource.GetHead()->StartSample(), from - kX / 2);
    EXPECT_EQ((long long)e.gainSource.GetHead()->Length(), to - from + kX);
    EXPECT_EQ(e.gainSource.GetHead()->File().ID(), takes[1].ID());

    // Each render against the numpy model of the ramp, from the whole
    // clusters of its source file and of its new file.
    const std::string job = dir + "/gain.job";
    {
        // The stream has a block of its own, so the job is flushed and closed before the script
        // reads it.
        std::ofstream f(job);
        char line[200];
        // The ramp covers the range alone, from `from` for to - from samples, although the region
        // handed to the render starts half a crossfade earlier.
        std::snprintf(line, sizeof line, "format 3 %lld\ngain %f %f %lld %lld\n", spc, 0.0, -40.0, from, to - from);
        f << line;
        void *rpos = e.gainResult.GetHeadPosition();
        int i = 0;
        for (void *pos = e.gainSource.GetHeadPosition(); pos; ++i) {
            const Region *src = e.gainSource.GetNext(pos), *res = e.gainResult.GetNext(rpos);
            // Rounds down to the cluster the region starts in; the count below rounds its end up.
            // With clusters of 1000, offset 2300 and length 1500 give first 2000 and two clusters,
            // so 2000..3999 is read.
            const long long offset = (long long)src->FileOffset(), first = offset / spc * spc;
            const long long clusters = (offset % spc + (long long)src->Length() + spc - 1) / spc;
            const std::string srcRaw = dir + "/gain-src" + std::to_string(i) + ".raw",
                              resRaw = dir + "/gain-res" + std::to_string(i) + ".raw";
            WriteRaw(srcRaw, FileSamples(src->File(), first, first + clusters * spc));
            // The new file is read from its start to the end of the last cluster the region
            // touches: offset 300 and length 1500 give 2000 samples with clusters of 1000.
            const long long made = ((long long)res->FileOffset() + (long long)res->Length() + spc - 1) / spc * spc;
            WriteRaw(resRaw, FileSamples(res->File(), 0, made));
            f << "region " << (long long)src->StartSample() << " " << offset << " " << (long long)src->Length() << " "
              << srcRaw << " " << resRaw << "\n";
        }
    }
    int status = 0;
    EXPECT_EQ(nativetest::Run("/usr/bin/python3 " + std::string(MORVA_TEST_DATA) + "/gain_model.py " + job, &status),
              "OK " + std::to_string(e.gainSource.GetCount()) + "\n");

    // The track: the take outside the joins, the render between them, and
    // each join crossfaded by the model.
    const RegionList *list = TheSong().RegionList(0);
    ExpectRamp(
        0, base - spc, from, {from}, [&](long long t) { return Take(1, t); }, "before");
    ExpectRamp(
        0, to, base + (kTakeClusters + 1) * spc, {to}, [&](long long t) { return Take(1, t); }, "after");
    // Both lists use the same timeline positions, so they can be compared sample for sample
    // between the two crossfade windows, here at every seventh.
    for (long long t = from + kX / 2 + 1; t < to - kX / 2; t += 7)
        ASSERT_EQ(Heard(list, t), Heard(&e.gainResult, t)) << "sample " << t - from;
    // Near the end the ramp has faded the take well below its level.
    const long long late = to - kX;
    // -40 dB is a factor of 0.01, so a tenth leaves ample room for the ramp not having reached its
    // end yet.
    EXPECT_LT(std::abs(Heard(list, late)), std::abs(Ramp(1, late - base)) / 10);
    // Windows() takes the last sample of the range, not the one past it. The roles then swap: the
    // render fades in at the first window and out at the second.
    auto [in, out] = Windows(from, to - 1);
    const std::string lists = Shifted("old", 1, base) + Describe("gain", e.gainResult);
    EXPECT_TRUE(ModelAgrees(0, in, "gain", "old", lists));
    EXPECT_TRUE(ModelAgrees(0, out, "old", "gain", lists));
    EXPECT_EQ(vol->Update(1), 0);
    Fsck();
}

TEST_F(EditRender, RenderThatComesBackShortLeavesTheTrackAndFails)
{
    LayTake(0, 1);
    // Two regions to render: the track is cut by an erase first.
    const long long cut0 = Snapped(base + 3 * spc), cut1 = Snapped(base + 3 * spc + 4000);
    // A crossfade count of 0 makes a plain cut, leaving a region on each side. The later gain
    // range, clusters 1 to 6, spans the cut and so gives the render more than one region, without
    // which halve would do nothing.
    Range(0, cut0, cut1);
    system.NPE()->EditXfadeCount(0);
    ASSERT_EQ(controller.DoNPEErase(nullptr), 0);
    const int regions = TheSong().RegionList(0)->GetCount();
    // What the track must still play after each failed edit: the take, with silence (an empty
    // Source) in the erased stretch.
    auto erased = [&](long long t) { return t >= cut0 && t < cut1 ? Source{} : Take(1, t); };
    struct Case {
        const char *name;
        bool halve;
        int fileBudget;  // new files the volume can still make (-1: any)
    };
    const Case cases[] = {
        {"the engine brings back half the regions", true, -1},
        {"the volume can make no file for the render", false, 0},
    };
    for (const Case &c : cases) {
        // The cases share one engine, so both switches are set anew each time and the kept results
        // emptied; otherwise the listing check below would look at files of the case before.
        Engine().halve = c.halve;
        Engine().newFileBudget = c.fileBudget;
        Engine().gainResult.DestroyAll();
        Gain(0, Snapped(base + spc), Snapped(base + 6 * spc), -600, -600);
        system.NPE()->EditXfadeCount(0);
        // -1: the sender would pass 32767.
        EXPECT_EQ(controller.DoNPEGainChange(nullptr), err::Failed) << c.name;
        EXPECT_EQ(TheSong().RegionList(0)->GetCount(), regions) << c.name;
        ExpectRamp(0, base - spc, base + (kTakeClusters + 1) * spc, {}, erased, c.name);
        // What was rendered is not left on the volume.
        for (void *pos = Engine().gainResult.GetHeadPosition(); pos;)
            EXPECT_FALSE(Listed(Engine().gainResult.GetNext(pos)->File().ID())) << c.name;
    }
    Engine().newFileBudget = -1;
    EXPECT_EQ(vol->Update(1), 0);
    Fsck();
}

TEST_F(EditRender, SuperReclaimDeletesWhatOnlyADroppedLevelNames)
{
    // With a ring of one level, the second erase of each case pushes out the level of the first.
    TheSong().UndoDimension(1);
    struct Case {
        const char *name;
        int reclaim;
        bool copied;  // the clipboard names the take
        bool gone;
    };
    const Case cases[] = {
        {"off", 0, false, false},
        {"on, named by the clipboard", 1, true, false},
        {"on, named by the dropped level alone", 1, false, true},
    };
    int take = 1;
    for (const Case &c : cases) {
        controller.Prefs()->SuperReclaimFlag(c.reclaim);
        // Each case lays a take of its own, so a file kept or deleted by an earlier case cannot
        // decide this one.
        LayTake(0, take);
        const unsigned long id = takes[take].ID();
        ASSERT_TRUE(Listed(id)) << c.name;
        if (c.copied) {
            Range(0, Snapped(base + spc), Snapped(base + 2 * spc));
            ASSERT_EQ(controller.DoNPECopy(nullptr), 0) << c.name;
        }
        // The whole take is erased (its level holds it), then a second
        // erase drops that level from the ring of one.
        Range(0, base - spc, base + (kTakeClusters + 1) * spc);
        system.NPE()->EditXfadeCount(0);
        ASSERT_EQ(controller.DoNPEErase(nullptr), 0) << c.name;
        EXPECT_TRUE(Listed(id)) << c.name << ": the level still names it";
        // Track 1 is empty here, so this erase touches none of the take's audio; it is made only
        // for the level it takes in the ring.
        Range(1, base, base + spc);
        system.NPE()->EditXfadeCount(0);
        ASSERT_EQ(controller.DoNPEErase(nullptr), 0) << c.name;
        EXPECT_EQ(Listed(id), !c.gone) << c.name;
        // Emptied so that the copied case's clipboard does not go on naming its take during the
        // next one.
        system.Clip()->Reset(SampleNumber(0));
        ++take;
    }
    EXPECT_EQ(vol->Update(1), 0);
    Fsck();
}

TEST_F(EditRender, LoopCrossfadesNoLongerNamedAreDeletedByTheirEdit)
{
    for (int reclaim : {0, 1}) {
        controller.Prefs()->SuperReclaimFlag(reclaim);
        TheSong().RegionList(0)->DestroyAll();
        LayTake(0, 1 + reclaim);
        // A copy taken after the take is laid, so the files the loop makes can be told from those
        // already there.
        const std::set<unsigned long> madeBefore = engine->madeFiles;
        Range(0, Snapped(base + 2 * spc), Snapped(base + 2 * spc + 3 * kX));
        system.NPE()->LoopCount(3);
        system.NPE()->EditMode(1);
        ASSERT_EQ(controller.DoNPELoop(nullptr), 0);
        // Each copy's closing crossfade is replaced by the next copy's
        // opening one.
        std::set<unsigned long> named;
        for (void *pos = TheSong().RegionList(0)->GetHeadPosition(); pos;)
            named.insert(TheSong().RegionList(0)->GetNext(pos)->File().ID());
        int replaced = 0;
        for (unsigned long id : engine->madeFiles) {
            // Skips files that existed before, that the track plays, or that the song still uses
            // elsewhere. What remains was made by this edit and is named by nothing in the song.
            if (madeBefore.count(id) || named.count(id) || TheSong().IsFileUsed(FileID(id), -1))
                continue;
            ++replaced;
            if (reclaim) {
                EXPECT_FALSE(Listed(id)) << "file " << std::hex << id;
            }
        }
        // Guards the loop above: without a replaced file the deletion check would pass having
        // looked at nothing.
        EXPECT_GT(replaced, 0) << "reclaim " << reclaim;
        ExpectRamp(
            0, base - spc, Snapped(base + 2 * spc), {Snapped(base + 2 * spc)},
            [&](long long t) { return Take(1 + reclaim, t); }, "before the loop");
    }
    EXPECT_EQ(vol->Update(1), 0);
    Fsck();
}

TEST_F(EditRender, ReclaimTrimsAnErasedMiddleAndTheTrackPlaysTheSame)
{
    // Without undo levels nothing else holds the erased audio, so its clusters can be given back
    // by the erase itself.
    TheSong().UndoDimension(0);
    controller.Prefs()->SuperReclaimFlag(1);
    LayTake(0, 1);
    const long long cut0 = base + 2 * spc, cut1 = base + 6 * spc;
    // Counted after the take is laid, so the difference shows only what the erase did. The bound
    // below asks for three of the four clusters, leaving one of slack.
    const uint32_t freeBefore = FreeClusters();
    Range(0, cut0, cut1);
    system.NPE()->EditXfadeCount(0);
    ASSERT_EQ(controller.DoNPEErase(nullptr), 0);
    // The four clusters between the cut's edges are back.
    EXPECT_GE(FreeClusters(), freeBefore + 3);
    const RegionList *list = TheSong().RegionList(0);
    // Every sample is compared, with a cluster of silence on both sides. A trim that moved audio
    // without adjusting the regions to match would show as wrong ramp values after the cut.
    for (long long t = base - spc; t < base + (kTakeClusters + 1) * spc; ++t) {
        const Source s = t >= cut0 && t < cut1 ? Source{} : Take(1, t);
        ASSERT_EQ(Heard(list, t), s.take ? Ramp(s.take, s.offset) : 0) << "sample " << t - base;
    }
    EXPECT_EQ(vol->Update(1), 0);
    Fsck();
}
