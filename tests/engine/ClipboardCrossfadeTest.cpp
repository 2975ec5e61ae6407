// Copy, paste, cut and move with rendered crossfades on a native volume
// without a card (ClipboardFixture.h: ramp takes, the edit's model outside
// the crossfades, the numpy model inside them, including the sample where
// the incoming ramp reaches unity). Undo brings back the lists and fsck.fat
// finds the volume clean.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClipboardFixture.h"
#include "NativeEngine.h"
#include "audio/Audio.h"
#include "control/Controller.h"
#include "model/Clipboard.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"

namespace {

using clipboardtest::kX;
using clipboardtest::Ramp;
using clipboardtest::Source;

constexpr int kTakeClusters = 8;

class ClipboardCrossfade : public clipboardtest::ClipboardTest<nativeengine::NativeEngineTest> {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(MountNative(false));
        SetUpClipboard(kTakeClusters);
    }
    void TearDown() override
    {
        TearDownClipboard();
        NativeEngineTest::TearDown();
    }

    // The whole take and a cluster either side.
    void ExpectRamp(int track, const std::vector<long long> &joins, std::function<Source(long long)> model,
                    const char *name)
    {
        ClipboardTest::ExpectRamp(track, base - spc, base + (kTakeClusters + 1) * spc, joins, model, name);
    }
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
    const long long from = Snapped(base + 2 * spc + 1000), length = 2 * spc, at = Snapped(base + 4 * spc + 300);
    Range(0, from, from + length);
    ASSERT_EQ(controller.DoNPECopy(nullptr), 0);
    ASSERT_NE(system.Clip()->List(0), nullptr);
    Target(1, at);
    ASSERT_EQ(controller.DoNPEPaste(nullptr), 0);
    ExpectRamp(
        1, {at, at + length},
        [&](long long t) {
            return t >= at && t < at + length ? Source{1, from - base + t - at} : Take(2, t);
        },
        "paste");
    {
        auto [in, out] = Windows(at, at + length - 1);
        const std::string lists = Shifted("old", 2, base) + Shifted("clip", 1, at - (from - base));
        EXPECT_TRUE(ModelAgrees(1, in, "clip", "old", lists));
        EXPECT_TRUE(ModelAgrees(1, out, "old", "clip", lists));
    }

    // Cut of take 3: what lay after the range plays from its start on.
    const long long cutFrom = Snapped(base + 3 * spc + 77), cutTo = Snapped(base + 4 * spc + 500);
    Range(2, cutFrom, cutTo);
    ASSERT_EQ(controller.DoNPECut(nullptr), 0);
    ExpectRamp(
        2, {cutFrom}, [&](long long t) { return t < cutFrom ? Take(3, t) : Take(3, t + (cutTo - cutFrom)); }, "cut");
    {
        const long long end = (long long)(theAudio ? theAudio->EditBoundary(SampleNumber::BeyondEndOfTime(), 0)
                                                   : SampleNumber::BeyondEndOfTime());
        const long long in = Windows(cutFrom, end - 1).first;
        EXPECT_TRUE(
            ModelAgrees(2, in, "tail", "old", Shifted("old", 3, base) + Shifted("tail", 3, base - (cutTo - cutFrom))));
    }

    // Move of take 4 onto take 5: silence where it was, the take's range
    // where it went.
    const long long moveFrom = Snapped(base + spc + 999), moveTo = Snapped(moveFrom + spc + 2000),
                    dest = Snapped(base + 5 * spc + 123);
    Range(3, moveFrom, moveTo);
    Target(4, dest);
    ASSERT_EQ(controller.DoNPEMove(nullptr), 0);
    ExpectRamp(
        3, {moveFrom, moveTo}, [&](long long t) { return t >= moveFrom && t < moveTo ? Source{} : Take(4, t); },
        "move source");
    {
        auto [in, out] = Windows(moveFrom, moveTo - 1);
        EXPECT_TRUE(ModelAgrees(3, in, "-", "old", Shifted("old", 4, base)));
        EXPECT_TRUE(ModelAgrees(3, out, "old", "-", Shifted("old", 4, base)));
    }
    const long long moved = moveTo - moveFrom;
    ExpectRamp(
        4, {dest, dest + moved},
        [&](long long t) {
            return t >= dest && t < dest + moved ? Source{4, moveFrom - base + t - dest} : Take(5, t);
        },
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
    const long long moveFrom = Snapped(base + spc + 999), moveTo = Snapped(moveFrom + spc + 2000),
                    dest = Snapped(base + 4 * spc + 123);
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
        [&](long long t) {
            return t >= dest && t < dest + moved ? Source{1, moveFrom - base + t - dest} : Take(2, t);
        },
        "moved across");
    auto [in, out] = Windows(dest, dest + moved - 1);
    const std::string lists = Shifted("old", 2, base) + Shifted("moved", 1, dest - (moveFrom - base));
    EXPECT_TRUE(ModelAgrees(8, in, "moved", "old", lists));
    EXPECT_TRUE(ModelAgrees(8, out, "old", "moved", lists));
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
}
