// The controller's erase and insert with crossfades on a native volume:
// outside the crossfade windows around each join every track plays what
// the timeline model says (the audio read back from the disk image by the
// numpy model of the crossfades, tests/engine/data/crossfade_model.py);
// inside them it plays the fade files the edit made; the erased range
// itself plays nothing of the old audio. Undo brings back the lists
// exactly.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ClipboardFixture.h"
#include "CrossfadeFixture.h"
#include "NativeEngine.h"
#include "control/Controller.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/FileMap.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/ErrorCodes.h"
#include "settings/Options.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "support/Files.h"
#include "support/NativeVolume.h"

namespace {

struct Piece {
    long long start, length, offset;
    unsigned long file;
    bool operator==(const Piece &o) const
    {
        return start == o.start && length == o.length && offset == o.offset && file == o.file;
    }
};

std::vector<Piece> Pieces(const RegionList *list)
{
    std::vector<Piece> out;
    for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;) {
        const Region *r = list->GetNext(pos);
        out.push_back(
            {(long long)r->StartSample(), (long long)r->Length(), (long long)r->FileOffset(), r->File().ID()});
    }
    return out;
}

// What plays at a sample: the file and its offset, or file 0.
Piece At(const RegionList *list, long long t)
{
    for (void *pos = list->GetHeadPosition(); pos;) {
        const Region *r = list->GetNext(pos);
        if (t >= (long long)r->StartSample() && t < (long long)r->StartSample() + (long long)r->Length())
            return {t, 1, (long long)r->FileOffset() + t - (long long)r->StartSample(), r->File().ID()};
    }
    return {t, 1, 0, 0};
}

class EditCrossfade : public crossfadetest::CrossfadeVolumeTest {
protected:
    void SetUp() override
    {
        CrossfadeVolumeTest::SetUp();
        controller.UseSystem(&system);
        controller.TheSong().UndoDimension(5);
    }
    void TearDown() override
    {
        controller.UseSystem(nullptr);
        CrossfadeVolumeTest::TearDown();
    }

    // The model of a list crossfaded into silence over start..end
    // (inclusive) with fades of x: the old audio, its fade-out into
    // silence, silence, the fade-in and the old audio again.
    static std::string EraseModel(long long lo, long long hi, long long start, long long end, unsigned long x)
    {
        RegionList scratch(10);
        SampleNumber is, ie, os, oe;
        scratch.CalcExtremes(SampleNumber(start), SampleNumber(end), x, x, &is, &ie, &os, &oe);
        const long long inStart = is, outStart = os, inEnd = ie;
        const long long inZone = std::min(inStart + (long long)x + 1, outStart - 1);
        const long long outZone = outStart + (long long)x + 1;
        std::ostringstream m;
        m << "range " << lo << " " << hi << "\n";
        m << "copy " << lo << " " << inStart - 1 << " old\n";
        m << "mask oldcut old " << inEnd + 1 << " " << outStart - 1 << "\n";
        m << "fade " << inStart << " " << inZone << " " << inStart << " " << x << " - oldcut\n";
        if (inZone + 1 <= outStart - 1)
            m << "copy " << inZone + 1 << " " << outStart - 1 << " -\n";
        m << "fade " << outStart << " " << outZone << " " << outStart << " " << x << " old -\n";
        m << "copy " << outZone + 1 << " " << hi << " old\n";
        return m.str();
    }

    // The range of the next erase or insert on one track, with a crossfade
    // of `count` samples at position `type` (0 MID, 1 PRE, 2 POST).
    void Edit(int track, long long from, long long to, int count, int type)
    {
        clipboardtest::SetRange(system.NPE(), track, from, to, count);
        system.NPE()->XfadeType(type);
    }

    // Inside the windows [join - X/2, join + X/2) the list plays fade
    // files. A fade file is written in whole clusters and runs on into the
    // cluster after its window, so up to two clusters beside a window it
    // may also carry the audio the model names there (a copy, or the
    // silent run-on). Everywhere else the list plays
    // exactly the model: `model` says what plays at a sample after the edit.
    template <class Model>
    void ExpectJoins(const RegionList *list, std::vector<long long> joins, long long x, long long from, long long to,
                     Model model, const char *name)
    {
        const std::set<unsigned long> fades = FadeFiles();
        ASSERT_FALSE(fades.empty()) << name;
        for (long long t = from; t < to; ++t) {
            bool inWindow = false, nearWindow = false;
            for (long long j : joins) {
                inWindow = inWindow || (t >= j - x / 2 && t < j + x / 2);
                nearWindow = nearWindow || (t >= j - x / 2 - 5 * spc && t < j + x / 2 + 5 * spc);
            }
            const Piece got = At(list, t);
            const Piece want = model(t);
            if (inWindow) {
                ASSERT_TRUE(fades.count(got.file)) << name << " sample " << t - base << " file " << got.file;
            } else if ((nearWindow || want.file == 0) && fades.count(got.file)) {
                // A render near a join, or the silent run-on of a
                // rendered end.
                continue;
            } else {
                ASSERT_EQ(got.file, want.file) << name << " sample " << t - base;
                if (want.file) {
                    ASSERT_EQ(got.offset, want.offset) << name << " sample " << t - base;
                }
            }
        }
    }

    // Everything an edit may change besides the audio files: the song's
    // lists, the undo ring (level, and per level its operation, flag,
    // position, lists and clipboard copy) and the clipboard.
    struct EditState {
        std::vector<std::vector<Piece>> lists, levelLists, levelClips, clip;
        std::vector<std::vector<long long>> levels;
        std::vector<long long> clipFields;
        bool operator==(const EditState &) const = default;
    };
    EditState Snapshot()
    {
        EditState state;
        Song &song = controller.TheSong();
        Clipboard *clip = system.Clip();
        for (int t = 0; t < 48; ++t) {
            state.lists.push_back(Pieces(song.RegionList(t)));
            state.clip.push_back(Pieces(clip->List(t)));
        }
        for (int level = 0; level < song.UndoDimension(); ++level) {
            state.levels.push_back(
                {song.UndoOperation(level), song.UndoFlag(level), (long long)song.UndoCurSample(level)});
            const Clipboard *kept = song.UndoClip(level);
            for (int t = 0; t < 48; ++t) {
                state.levelLists.push_back(Pieces(song.UndoList(level, t)));
                state.levelClips.push_back(Pieces(kept ? kept->List(t) : nullptr));
            }
        }
        state.clipFields = {song.UndoLevel(),
                            (long long)clip->Length(),
                            (long long)clip->RefDelta(),
                            clip->SourceProjNum(),
                            clip->HasExtraXfadeData(),
                            (long long)system.NPE()->FromStart(),
                            (long long)system.NPE()->ToStart()};
        return state;
    }

    System system;
};

}  // namespace

TEST_F(EditCrossfade, EraseAtEachCrossfadePositionKeepsAudioOutsideTheWindows)
{
    const FileID source = MakeSource(8, 11);
    const long long x = 2400;
    const long long from = base + 2 * spc + 1000, to = from + 3 * spc;
    struct Case {
        const char *name;
        int type;
        long long offset;  // where the joins lie against the range
    } cases[] = {{"MID", 0, 0}, {"PRE", 1, -x / 2}, {"POST", 2, x / 2}};
    Song &song = controller.TheSong();
    for (const Case &c : cases) {
        RegionList *list = song.RegionList(0);
        ASSERT_NE(list, nullptr);
        list->AddTail(new Region(SampleNumber(base), source, SampleNumber(0), SampleNumber(8 * spc)), DelRegion);
        const std::vector<Piece> before = Pieces(list);
        const std::string old = Describe("old", *list);
        Edit(0, from, to, int(x), c.type);
        ASSERT_EQ(controller.DoNPEErase(nullptr), 0) << c.name;
        RegionList *after = song.RegionList(0);
        ASSERT_EQ(after->Integrity({.boundaries = true, .routine = false}), 1) << c.name;
        const long long j1 = from + c.offset, j2 = to - c.offset;
        ExpectJoins(
            after, {j1, j2}, x, base - spc, base + 9 * spc,
            [&](long long t) {
                if (t < base || t >= base + 8 * spc || (t >= j1 && t < j2))
                    return Piece{t, 1, 0, 0};
                return Piece{t, 1, t - base, source.ID()};
            },
            c.name);
        // The audio: the old material fading into silence at the first join
        // and out of it at the second.
        EXPECT_TRUE(ModelAgrees(old + Describe("after", *after) +
                                EraseModel(base, base + 8 * spc - 1, j1, j2 - 1, (unsigned long)x) + "check after\n"))
            << c.name;
        // None of the old audio plays inside the range; with PRE the fades
        // lie outside it, so it is exactly silence.
        for (long long t = from; t < to; ++t)
            ASSERT_NE(At(after, t).file, source.ID()) << c.name << " sample " << t - base;
        if (c.type == 1) {
            const std::set<unsigned long> fades = FadeFiles();
            EXPECT_TRUE(fades.count(At(after, from - 1).file));
            EXPECT_TRUE(fades.count(At(after, to).file));
        }
        // Undo brings back the list exactly.
        ASSERT_EQ(controller.DoUndoEdit(), 0) << c.name;
        EXPECT_EQ(Pieces(song.RegionList(0)), before) << c.name;
        ASSERT_EQ(controller.DoResetUndo(0), err::NoError);
        song.RegionList(0)->DestroyAll();
    }
}

TEST_F(EditCrossfade, InsertCrossfadesTheOldAndTheNewJoin)
{
    const FileID source = MakeSource(8, 11);
    const long long x = 2400;
    const long long at = base + 3 * spc + 500, length = spc + 300;
    Song &song = controller.TheSong();
    RegionList *list = song.RegionList(1);
    ASSERT_NE(list, nullptr);
    list->AddTail(new Region(SampleNumber(base), source, SampleNumber(0), SampleNumber(8 * spc)), DelRegion);
    const std::vector<Piece> before = Pieces(list);
    const std::string old = Describe("old", *list);
    Edit(1, at, at + length, int(x), 0);
    ASSERT_EQ(controller.DoNPEInsert(nullptr), 0);
    RegionList *after = song.RegionList(1);
    ASSERT_EQ(after->Integrity({.boundaries = true, .routine = false}), 1);
    ExpectJoins(
        after, {at, at + length}, x, base - spc, base + 10 * spc,
        [&](long long t) {
            if (t < at)
                return t < base ? Piece{t, 1, 0, 0} : Piece{t, 1, t - base, source.ID()};
            if (t < at + length)
                return Piece{t, 1, 0, 0};
            long long was = t - length;
            return was < base + 8 * spc ? Piece{t, 1, was - base, source.ID()} : Piece{t, 1, 0, 0};
        },
        "insert");
    // The audio: the old material fades into the silent gap at its start,
    // and the old material, now `length` later, fades back in at its end.
    RegionList shifted(10);
    shifted.AddTail(new Region(SampleNumber(base + length), source, SampleNumber(0), SampleNumber(8 * spc)), DelRegion);
    const std::string lists = Describe("after", *after) + old + Describe("shifted", shifted);
    shifted.DestroyAll();
    RegionList scratch(10);
    SampleNumber is, ie, os, oe;
    scratch.CalcExtremes(SampleNumber(at), SampleNumber(at + length - 1), (unsigned long)x, (unsigned long)x, &is, &ie,
                         &os, &oe);
    for (auto [ws, in, out] : {std::tuple<long long, const char *, const char *>{(long long)is, "-", "old"},
                               {(long long)os, "shifted", "-"}}) {
        std::ostringstream m;
        m << "range " << ws << " " << ws + x - 1 << "\n"
          << lists << "fade " << ws << " " << ws + x - 1 << " " << ws << " " << x << " " << in << " " << out
          << "\ncheck after\n";
        EXPECT_TRUE(ModelAgrees(m.str())) << "window at " << ws - base;
    }
    ASSERT_EQ(controller.DoUndoEdit(), 0);
    EXPECT_EQ(Pieces(song.RegionList(1)), before);
    ASSERT_EQ(controller.DoResetUndo(0), err::NoError);
    song.RegionList(1)->DestroyAll();
}

// A crossfade render that fails (every cluster of the source audio is
// unreadable on the drive, so the render cannot read what it mixes) fails
// the edit with the storage's code
// and leaves the song's lists, the undo ring and the clipboard exactly as
// they were: no level is kept, and the undone level a new edit would have
// dropped is still there to redo.
TEST_F(EditCrossfade, FailedRenderReturnsTheFailureAndPutsTheEditBack)
{
    const FileID source = MakeSource(8, 11);
    const long long x = 2400;
    Song &song = controller.TheSong();
    for (int t = 0; t < 2; ++t)
        song.RegionList(t)->AddTail(new Region(SampleNumber(base), source, SampleNumber(0), SampleNumber(8 * spc)),
                                    DelRegion);
    // A ring with a copy in effect (the clipboard holds track 0's range)
    // and an erase undone.
    Edit(0, base + 4 * spc, base + 5 * spc, int(x), 0);
    ASSERT_EQ(controller.DoNPECopy(nullptr), err::NoError);
    Edit(1, base + spc, base + 2 * spc, int(x), 0);
    ASSERT_EQ(controller.DoNPEErase(nullptr), err::NoError);
    ASSERT_EQ(controller.DoUndoEdit(), err::NoError);

    // Only the render reads the audio itself: the edits' list work and
    // the new fade files' allocation read the volume's tables, not these.
    auto drive =
        std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(nativeengine::kDiskPath));
    ASSERT_TRUE(drive);
    for (uint64_t bytes : ClusterBytes(source))
        drive->InjectMediumError(uint32_t(bytes / 512), false);
    struct Case {
        const char *name;
        std::function<void()> set;
        err::Code (Controller::*edit)(LongOpBlock *);
    } cases[] = {
        {"erase", [&] { Edit(0, base + spc, base + 2 * spc, int(x), 0); }, &Controller::DoNPEErase},
        {"insert", [&] { Edit(1, base + 3 * spc, base + 4 * spc, int(x), 0); }, &Controller::DoNPEInsert},
        {"cut", [&] { Edit(1, base + 2 * spc, base + 3 * spc, int(x), 0); }, &Controller::DoNPECut},
        {"paste",
         [&] {
             Edit(0, base + 4 * spc, base + 5 * spc, int(x), 0);
             clipboardtest::SetTarget(system.NPE(), 1, base + 6 * spc + 100);
         },
         &Controller::DoNPEPaste},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        const EditState before = Snapshot();
        EXPECT_EQ((controller.*c.edit)(nullptr), err::SCSIError);
        EXPECT_TRUE(Snapshot() == before);
    }
    // The undone erase survived every failed edit: it can be redone.
    EXPECT_EQ(song.UndoFlag((song.UndoLevel() + 1) % song.UndoDimension()), 1);
    EXPECT_EQ(controller.DoRedoEdit(), err::NoError);
    EXPECT_NE(Pieces(song.RegionList(1)), Pieces(song.RegionList(0)));
}
