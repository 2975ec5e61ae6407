// The waveform overview through a controller edit, its undo and its redo on
// the whole engine: two tracks recorded on the stepped simulated card onto a
// native volume with its waveform file, their levels saved into the file's
// slots and loaded back into the cache. With the waveform switch on, a cut
// moves the overview of the rest of the track left by the cut's length; the
// undo must give back every overview byte of the takes as they were before
// the cut, read from the volume's waveform file through the lists the undo
// restored, and the redo the cut's bytes again; so for an erase, an insert,
// a move, a paste over and into the track, loops both ways, slides both
// ways and a gain change, all but the gain also against a model of where
// their levels go, and for a reverse of the clipboard, which must leave the
// track's overview alone. The clipboard's overview, which a paste and the
// undo and redo of a clipboard edit reload from the volume, must be the
// copy's levels, and after a reverse those levels turned around. On the
// volume (the waveform file read by mtools) the takes' slots never change,
// the files an edit renders get the edit's levels where they play, and
// undo and redo write no slot.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ClipboardFixture.h"
#include "WaveSessionFixture.h"
#include "control/EditPrimitives.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"

namespace {

using recordtest::Take;

int Index(long long unbiased) { return WaveFormCache::SampleToIndex(SampleNumber(unbiased), 1); }
unsigned char Levels(int track, int index) { return (unsigned char)(1 + (index * 29 + track * 13) % 250); }

class WaveUndo : public sessiontest::WaveSession {
protected:
    std::vector<unsigned char> WaveFile()
    {
        const std::string out = home.Path() + "/wave.raw";
        int status = 0;
        const std::string text = nativetest::Mtools("mcopy", image, "-n -o ::/WAVEFORM/WAVE00.RAW " + out, &status);
        EXPECT_EQ(status, 0) << text;
        return ReadAll(out);
    }
    // The slots (of `slot` bytes) where two readings of the waveform file
    // differ, with their first differing byte: empty when they agree.
    static std::string SlotsChanged(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, int slot)
    {
        std::string out;
        if (a.size() != b.size())
            out = "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + "; ";
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i]) {
                out += "slot " + std::to_string(i / size_t(slot)) + " byte " + std::to_string(i % size_t(slot)) + ": " +
                       std::to_string(a[i]) + " not " + std::to_string(b[i]) + "; ";
                i = (i / size_t(slot) + 1) * size_t(slot) - 1;
            }
        return out;
    }
    // The levels where two overviews of [from, ...) differ, as "index:got/want".
    static std::string LevelsChanged(const std::vector<unsigned char> &got, const std::vector<unsigned char> &want,
                                     int from)
    {
        std::string out;
        for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
            if (got[i] != want[i])
                out +=
                    std::to_string(from + int(i)) + ":" + std::to_string(got[i]) + "/" + std::to_string(want[i]) + " ";
        return out;
    }
    static std::vector<unsigned char> Slot(const std::vector<unsigned char> &wave, unsigned long c, int slot)
    {
        const size_t at = std::min(wave.size(), size_t(c) * size_t(slot));
        return std::vector<unsigned char>(wave.begin() + long(at),
                                          wave.begin() + long(std::min(wave.size(), at + size_t(slot))));
    }
    // The table numbers of the clusters of a file's chain.
    std::vector<unsigned long> Clusters(FileID fid)
    {
        std::unique_ptr<AudioFile> file(engine->GetFile(fid));
        std::vector<unsigned long> out;
        for (unsigned long c = file ? file->FirstAudioCluster() : 0; file && file->IsValidCluster(c) && out.size() < 64;
             c = file->NextCluster(c, 1))
            out.push_back(c);
        return out;
    }
    // Records both tracks from `in` (biased, cued at `cue`) for three
    // clusters and a part, with the pattern of Levels() as the levels the
    // record path leaves in the cache (the unit has no meters to feed it);
    // saves them into the takes' slots, lays the takes on the song's tracks
    // and loads their overview back from the volume.
    void RecordTakes(long long cue, long long in)
    {
        MountVolume("!MORVA!", 1, BootSector::kFAT16, true);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(cache.Active(), 1);
        UseSong();
        const long long zero = (long long)SampleNumber(0).Bias();
        const long long out = in + 3 * (long long)vol->SamplesPerCluster() + 3232;
        auto levelsWhileRecording = [&] {
            for (int t = 0; t < kTracks; ++t)
                for (int i = Index(in - zero) - 8; i <= Index(out - zero) + 64; ++i)
                    cache.TrackWaveData(t, i)[0] = Levels(t, i);
        };
        ASSERT_NO_FATAL_FAILURE(Record(kTracks, cue, in, out, levelsWhileRecording));
        takes = Takes();
        ASSERT_EQ(takes.size(), size_t(kTracks));
        ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
        ASSERT_EQ(vol->Update(1), 0);
        engine->SaveWaveEntries(0);
        for (const Take &take : takes)
            controller.TheSong().RegionList(take.track)->AddTail(new Region(take.region), DelRegion);
        PlaySong();
        cache.Reset();
        engine->GetWaveData();
    }

    std::vector<Take> takes;
};

TEST_F(WaveUndo, UndoAndRedoOfACutGiveTheOverviewBackByteForByte)
{
    Song &song = controller.TheSong();
    const long long zero = (long long)SampleNumber(0).Bias();
    // Punched in on the 512 grid, three clusters and a part long.
    const long long cue = zero + 95616, in = cue + 640;
    ASSERT_NO_FATAL_FAILURE(RecordTakes(cue, in));
    const long long spc = (long long)vol->SamplesPerCluster();
    const long long out = in + 3 * spc + 3232;

    // Wide enough for what a backward loop pushes earlier and a forward
    // paste or slide lays later.
    const int from = Index(in - zero) - 96, to = Index(out - zero) + 48;
    std::vector<unsigned char> before[kTracks];
    for (int t = 0; t < kTracks; ++t) {
        before[t] = Overview(t, from, to);
        ASSERT_EQ(before[t][size_t(Index(in - zero) + 4 - from)], Levels(t, Index(in - zero) + 4))
            << "the take's levels are on the volume, track " << t;
    }
    const std::vector<unsigned char> waveBefore = WaveFile();
    const int slot = cache.WaveBytesPerCluster();
    ASSERT_FALSE(waveBefore.empty());

    // Each edit works on 30 levels' worth of track 0 from inside its take,
    // on the 512 grid and the card's edit grid, with the edit's shortest
    // crossfade (inside one level). `setup` runs first as an edit of its
    // own (the copy a paste or reverse takes, a slide's start). `source`
    // maps a level after the edit to the level before it that it shows
    // (-1: empty); the levels next to an edit's joins (`joins`, counted in
    // units of n from the range's start) may blend. A row that only turns
    // the clipboard around must leave the track's overview alone.
    MORVA_grafixWaveFlag = 1;
    const int n = 30;
    const long long editFrom = (long long)theAudio->EditBoundary(SampleNumber(in + 20 * 512), 0);
    ASSERT_EQ((editFrom - zero) % 512, 0);
    const int edge = Index(editFrom - zero);
    NPEData *npe = system.NPE();
    // The clipboard's handle either side of the material.
    const long long handle = (long long)M_XfadeTime2Count(9999, int(song.SampleRate()));
    auto copy = [&] { return controller.DoNPECopy(nullptr); };
    auto target = [&](int mode) {
        clipboardtest::SetTarget(npe, 0, editFrom + 2 * n * 512);
        npe->EditMode(mode);
    };
    // The range's k-th copy, k = 1, 2 after it or -1, -2 before it.
    auto looped = [&](int i) { return edge + ((i - edge) % n + n) % n; };
    auto moved = [&](int i) {
        return i >= edge && i < edge + n ? -1 : i >= edge + 2 * n && i < edge + 3 * n ? i - 2 * n : i;
    };
    auto pastedOver = [&](int i) { return i >= edge + 2 * n && i < edge + 3 * n ? i - 2 * n : i; };
    auto pastedIn = [&](int i) { return i < edge + 3 * n ? pastedOver(i) : i - n; };
    struct Row {
        const char *name;
        std::function<err::Code()> setup;
        std::function<err::Code()> edit;
        std::function<int(int)> source;
        std::vector<int> joins;
        // What the row does with the clipboard's overview.
        enum { kKept, kPasted, kReversed } clip = kKept;
        // Levels the edit lays straight from the takes' files, which the
        // check of the rendered files leaves out.
        int fromTakes = 0;
    } rows[] = {
        {"cut",
         nullptr,
         [&] { return controller.DoNPECut(nullptr); },
         [&](int i) { return i < edge ? i : i + n; },
         {0, 1}},
        {"erase",
         nullptr,
         [&] { return controller.DoNPEErase(nullptr); },
         [&](int i) { return i < edge || i >= edge + n ? i : -1; },
         {0, 1}},
        {"insert",
         nullptr,
         [&] { return controller.DoNPEInsert(nullptr); },
         [&](int i) { return i < edge       ? i
                             : i < edge + n ? -1
                                            : i - n; },
         {0, 1}},
        {"move",
         nullptr,
         [&] {
             target(1);
             return controller.DoNPEMove(nullptr);
         },
         moved,
         {0, 1, 2, 3}},
        {"paste over",
         copy,
         [&] {
             target(1);
             return controller.DoNPEPaste(nullptr);
         },
         pastedOver,
         {2, 3},
         Row::kPasted,
         n},
        {"paste in",
         copy,
         [&] {
             target(0);
             return controller.DoNPEPaste(nullptr);
         },
         pastedIn,
         {2, 3},
         Row::kPasted,
         n},
        {"loop +2 over",
         nullptr,
         [&] {
             npe->LoopCount(2);
             npe->EditMode(1);
             return controller.DoNPELoop(nullptr);
         },
         [&](int i) { return i >= edge + n && i < edge + 3 * n ? looped(i) : i; },
         {0, 1, 2, 3}},
        {"loop -2 in",
         nullptr,
         [&] {
             npe->LoopCount(-2);
             npe->EditMode(0);
             return controller.DoNPELoop(nullptr);
         },
         [&](int i) { return i < edge - 2 * n ? i + 2 * n
                             : i < edge       ? looped(i)
                                              : i; },
         {-2, -1, 0, 1}},
        {"slide later",
         [&] { return controller.DoNPESlideStart(nullptr); },
         [&] {
             npe->SlideTime(2 * n * 512);
             return controller.DoNPESlide(nullptr);
         },
         moved,
         {0, 1, 2, 3}},
        {"slide earlier",
         [&] { return controller.DoNPESlideStart(nullptr); },
         [&] {
             npe->SlideTime(-2 * n * 512);
             return controller.DoNPESlide(nullptr);
         },
         [&](int i) { return i >= edge - 2 * n && i < edge - n ? i + 2 * n
                             : i >= edge && i < edge + n       ? -1
                                                               : i; },
         {-2, -1, 0, 1}},
        // Its levels are the rendered audio's; here only its undo and redo.
        {"gain",
         nullptr,
         [&] {
             npe->GainStart(0);
             npe->GainEnd(-4000);
             return controller.DoNPEGainChange(nullptr);
         },
         nullptr,
         {0, 1}},
        {"reverse", copy, [&] { return controller.DoNPEReverse(nullptr); }, nullptr, {}, Row::kReversed},
    };
    std::set<unsigned long> takeFiles;
    for (const Take &take : takes)
        takeFiles.insert(take.region.File().ID());
    const int levels = std::min(slot, WaveFormCache::WaveSamplesPerCluster(int(spc)));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        clipboardtest::SetRange(npe, 0, editFrom, editFrom + n * 512, 0);
        if (row.setup) {
            ASSERT_EQ(Pumped(row.setup), 0);
            clipboardtest::SetRange(npe, 0, editFrom, editFrom + n * 512, 0);
        }
        // The copy takes the clipboard's overview from the track's levels.
        // A paste reloads it from the slots of the clipboard's regions, an
        // undo or redo of a clipboard edit too: each must give back the
        // copy's levels. A reverse turns them around.
        const std::vector<unsigned char> copied = cache.WaveClipboard(0);
        std::vector<unsigned char> reversed = copied;
        if (row.clip == Row::kReversed) {
            const long long span = (long long)system.Clip()->Length() + 2 * handle;
            ASSERT_LE(size_t(span / 512), reversed.size());
            std::reverse(reversed.begin(), reversed.begin() + span / 512);
        }
        auto clipboardIs = [&](const std::vector<unsigned char> &want, const char *what) {
            if (row.clip == Row::kKept)
                return;
            const std::vector<unsigned char> &got = cache.WaveClipboard(0);
            ASSERT_GT(
                std::count_if(want.begin(), want.end(), [](unsigned char c) { return c != WaveFormCache::kEmpty; }),
                2 * n);
            EXPECT_EQ(LevelsChanged(std::vector<unsigned char>(got.begin(),
                                                               got.begin() + long(std::min(got.size(), want.size()))),
                                    want, 0),
                      "")
                << "the clipboard's overview " << what << ", as index:got/want";
        };
        ASSERT_EQ(Pumped(row.edit), 0);
        std::vector<unsigned char> edited[kTracks];
        for (int t = 0; t < kTracks; ++t)
            edited[t] = Overview(t, from, to);
        clipboardIs(row.clip == Row::kReversed ? reversed : copied, "after the edit");
        if (row.clip == Row::kReversed) {
            EXPECT_EQ(LevelsChanged(edited[0], before[0], from), "") << "the track's overview is left alone";
        } else {
            EXPECT_NE(LevelsChanged(edited[0], before[0], from), "") << "the edit changes the track's overview";
        }
        EXPECT_EQ(LevelsChanged(edited[1], before[1], from), "") << "the other track's overview is left alone";
        std::string wrong;
        for (int i = from; i < to && row.source; ++i) {
            const int j = row.source(i);
            // The joins' own levels may blend; the model's levels past the
            // reference are not known.
            const bool nearJoin =
                std::any_of(row.joins.begin(), row.joins.end(), [&](int k) { return std::abs(i - edge - k * n) <= 1; });
            if (nearJoin || j >= to)
                continue;
            const unsigned char want = j < 0 ? WaveFormCache::kEmpty : before[0][size_t(j - from)];
            if (edited[0][size_t(i - from)] != want)
                wrong += std::to_string(i) + ":" + std::to_string(edited[0][size_t(i - from)]) + "/" +
                         std::to_string(want) + " ";
        }
        EXPECT_EQ(wrong, "") << "after the edit, levels as index:got/want (the range starts at " << edge << ")";
        // On the volume: the takes' slots are as they were; the files the
        // edit rendered (the take's short first cluster makes an edit
        // rewrite the track) hold the levels the edit's overview has where
        // they play.
        const std::vector<unsigned char> waveEdited = WaveFile();
        for (const Take &take : takes)
            for (unsigned long c : Clusters(take.region.File()))
                EXPECT_EQ(SlotsChanged(Slot(waveEdited, c, slot), Slot(waveBefore, c, slot), slot), "")
                    << "take cluster " << c;
        int compared = 0;
        for (void *pos = song.RegionList(0)->GetHeadPosition(); pos;) {
            const Region *r = song.RegionList(0)->GetNext(pos);
            if (takeFiles.count(r->File().ID()))
                continue;
            const long long offset = (long long)r->FileOffset();
            const long long start = (long long)r->StartSample().Unbias() - offset;
            const int end = Index(start + offset + (long long)r->Length());
            const std::vector<unsigned long> chain = Clusters(r->File());
            for (size_t j = 0; j < chain.size() && (long long)j * spc < offset + (long long)r->Length(); ++j)
                for (int k = 0; k < levels; ++k) {
                    const int i = Index(start + (long long)j * spc) + k;
                    // Only the region's own levels: past its end a slot
                    // may hold no level.
                    if (i < from || i >= to || i >= end || (long long)j * spc + k * 512 < offset - 511)
                        continue;
                    ASSERT_EQ(waveEdited.at(chain[j] * size_t(slot) + size_t(k)), edited[0][size_t(i - from)])
                        << "file " << r->File().ID() << " cluster " << j << " level " << k;
                    ++compared;
                }
        }
        if (row.source) {
            EXPECT_GE(compared, Index(out - zero) - Index(in - zero) - 2 * n - row.fromTakes)
                << "the rendered files' levels";
        }

        // Undo gives back the takes' overview, redo the edit's, byte for
        // byte, and neither writes a slot; the last undo leaves the takes
        // for the next edit.
        ASSERT_EQ(Pumped([&] { return controller.DoUndoEdit(); }), 0);
        for (int t = 0; t < kTracks; ++t)
            EXPECT_EQ(LevelsChanged(Overview(t, from, to), before[t], from), "") << "undone, track " << t;
        clipboardIs(copied, "undone");
        EXPECT_EQ(SlotsChanged(WaveFile(), waveEdited, slot), "") << "undone";
        ASSERT_EQ(Pumped([&] { return controller.DoRedoEdit(); }), 0);
        for (int t = 0; t < kTracks; ++t)
            EXPECT_EQ(LevelsChanged(Overview(t, from, to), edited[t], from), "") << "redone, track " << t;
        clipboardIs(row.clip == Row::kReversed ? reversed : copied, "redone");
        EXPECT_EQ(SlotsChanged(WaveFile(), waveEdited, slot), "") << "redone";
        ASSERT_EQ(Pumped([&] { return controller.DoUndoEdit(); }), 0);
        for (int t = 0; t < kTracks; ++t)
            ASSERT_EQ(LevelsChanged(Overview(t, from, to), before[t], from), "") << "undone again, track " << t;
    }
}

}  // namespace

// A clipboard's levels loaded from the volume (as a paste, an undo or a
// project load does) must be the levels the copy took from the track,
// wherever the copy's start lies against the 512 grid: the clip's handle
// is not on the grid, so its clusters lie on the track's grid only through
// the phase the copy records. Starts across one level on the card's
// 16-sample edit grid; the take's levels differ at every index, so a level
// landing one off shows.
TEST_F(WaveUndo, ClipboardLoadedFromTheVolumeHasTheCopysLevelsAtEveryPhase)
{
    const long long zero = (long long)SampleNumber(0).Bias();
    const long long cue = zero + 95616, in = cue + 640;
    ASSERT_NO_FATAL_FAILURE(RecordTakes(cue, in));
    MORVA_grafixWaveFlag = 1;
    NPEData *npe = system.NPE();
    const int n = 30;
    const long long take = 3 * (long long)vol->SamplesPerCluster() / 512;
    std::set<int> phases;
    for (long long d : {0, 48, 160, 256, 272, 400, 496}) {
        SCOPED_TRACE(d);
        const long long a = (long long)theAudio->EditBoundary(SampleNumber(in + 20 * 512 + d), 0);
        clipboardtest::SetRange(npe, 0, a, a + n * 512, 0);
        ASSERT_EQ(Pumped([&] { return controller.DoNPECopy(nullptr); }), 0);
        phases.insert(system.Clip()->OverviewPhase());
        const std::vector<unsigned char> copied = cache.WaveClipboard(0);
        engine->GetClipBoardWaveData();
        const std::vector<unsigned char> &loaded = cache.WaveClipboard(0);
        std::string wrong;
        int compared = 0;
        for (size_t i = 0; i < std::min(copied.size(), loaded.size()); ++i) {
            if (copied[i] == WaveFormCache::kEmpty || loaded[i] == WaveFormCache::kEmpty)
                continue;
            ++compared;
            if (copied[i] != loaded[i])
                wrong += std::to_string(i) + ":" + std::to_string(loaded[i]) + "/" + std::to_string(copied[i]) + " ";
        }
        EXPECT_EQ(wrong, "") << "loaded levels as index:loaded/copied";
        EXPECT_GE(compared, take) << "the take's levels are in both";
    }
    EXPECT_GE(phases.size(), 5u) << "the starts give the clip different phases";
}
