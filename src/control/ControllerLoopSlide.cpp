// Controller: the loop edit and the slide edits.
//
// A loop repeats FromStart..FromEnd of each selected track |LoopCount|
// times, right after the range (positive count) or right before it
// (negative count), with a crossfade of X at every join. In insert mode
// the material beyond the range is pushed away first (later for a
// positive count, earlier for a negative one); in overwrite mode the span
// the copies cover is erased first. With len the range's length and
// H = X/2 (truncated), the k-th copy plays over FromStart + k·len ..
// FromEnd + k·len (or - k·len); the loop list carries H samples of margin
// on both sides so the joins have material to fade.
//
// A slide moves the range of each selected track by SlideTime on the same
// track, always overwriting, leaving silence with crossfaded edges where
// it was. The slide start opens the level and saves every selected track;
// each slide then rebuilds its tracks from those saved copies before it
// moves the range, so a slide of +2 s after one of +1 s lands 2 s from the
// start, not 3. The destination is taken to the card's edit boundary.
// Crossfade offset O of the slide's crossfade type: MID 0, PRE -X/2,
// POST +X/2.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "engine/RI8.h"
#include "model/Fade.h"
#include "model/NPEData.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "util/UtilHooks.h"

namespace {

constexpr int kLoop = 7;
constexpr int kSlide = 8;
// The slide's operation code with bit 7 set: the start of a slide, for
// linked units.
constexpr int kSlideStartLink = kSlide | 0x80;
constexpr int kOverwriteMode = 1;
constexpr unsigned long kSameAsFadeIn = 0xFFFFFFFFul;
enum XfadePosition { kMid = 0, kPre = 1, kPost = 2 };

long long XfadeOffset(int type, unsigned long count)
{
    const long long half = (long long)(count / 2);
    return type == kPre ? -half : type == kPost ? half : 0;
}

PhysicalChannelMask InstalledOf(PhysicalChannelMask tracks)
{
    return tracks & (theRI8 ? theRI8->InstalledStorageTracksMask() : PhysicalChannelMask::AllTracks());
}

SampleNumber EditBoundary(SampleNumber p) { return theAudio ? theAudio->EditBoundary(p, 0) : p; }

void CheckRange(const NPEData *npe, const char *file, int line)
{
    if (!(npe->FromEnd() > npe->FromStart()))
        AssertFailedLine("theSystem->NPE()->FromEnd() > theSystem->NPE()->FromStart()", file, line, 0);
}

void DumpList(const char *name, const RegionList *list)
{
    if (MORVA_mungeDebug)
        LDump(name, list);
}

// The spans of one loop: what the loop list is cut from, and where its
// copies go (and what overwrite mode erases first).
struct LoopSpans {
    long long from = 0, to = 0, len = 0, half = 0;
    long long copies = 0;  // N = |LoopCount|
    bool later = true;     // LoopCount positive
    unsigned long insertLength = 0;
    long long eraseStart = 0, eraseEnd = 0;

    LoopSpans(const NPEData *npe, unsigned long count)
        : from(npe->FromStart()), to(npe->FromEnd()), len(to - from), half((long long)(count / 2)),
          copies(std::llabs((long long)npe->LoopCount())), later(npe->LoopCount() > 0)
    {
        // N·len as the 32-bit product of the low 32 bits of len.
        insertLength = (unsigned long)(uint32_t(uint64_t(len)) * uint32_t(copies));
        eraseStart = later ? to + half : from + half - (long long)insertLength;
        eraseEnd = later ? to - half + (long long)insertLength : from - half;
    }
    // Where copy k (1 to N) is merged: its first and last sample.
    long long CopyStart(long long k) const { return later ? from + k * len : from - k * len; }
    long long CopyLast(long long k) const { return CopyStart(k) + len - 1; }
};

}  // namespace

// ---- loop ---------------------------------------------------------------------

err::Code Controller::DoNPELoop(LongOpBlock *block)
{
    if (!system)
        return err::NoError;
    const NPEData *npe = system->NPE();
    EditSteps steps;
    steps.tracks = InstalledOf(npe->FromTracks());
    // LOOP's crossfades plus two for every copy, per track.
    const int fades = NPEData::MungeCount(kLoop) + 2 * std::abs(npe->LoopCount());
    steps.spaceCheck = [this, tracks = steps.tracks, fades] {
        return GroupSpaceCheck(kLoop, tracks, [fades](int, int group) {
            return (unsigned long)Fade::MungeSpaceRequired(fades, theRI8->Volume(theRI8->CurrentVolume(group)),
                                                           SampleNumber(0));
        });
    };
    steps.work = [this, block, tracks = steps.tracks] {
        for (int track = 0; track < 48; ++track) {
            if (!tracks.Track(track))
                continue;
            if (err::Code result = NPELoop(block, track))
                return result;
            ::RegionList *list = song->RegionList(track);
            if (list && song->FileFlattenMungeRatio() <= 99)
                list->ContainsEdits(1);
        }
        return err::NoError;
    };
    return EditFrame(kLoop, block, steps);
}

err::Code Controller::NPELoop(LongOpBlock *block, int track)
{
    const NPEData *npe = system->NPE();
    CheckRange(npe, __FILE__, __LINE__);
    if (npe->LoopCount() == 0)
        return err::NoError;
    const unsigned long count = (unsigned long)uint32_t(npe->EditXfadeCount());
    const LoopSpans span(npe, count);
    SaveUndo(track);
    ::RegionList *live = song->RegionList(track);
    ::RegionList *copy = live ? live->Duplicate() : nullptr;
    DumpList("TRACK", live);
    const std::vector<unsigned char> farJoin = PrepareLoopOverview(track);
    err::Code result = err::NoError;
    if (npe->EditMode() != kOverwriteMode && live) {
        result = span.later ? M_InsertTrackForward(track, live, SampleNumber(span.to), span.insertLength, count)
                            : M_InsertTrackBackward(track, live, SampleNumber(span.from), span.insertLength, count);
        ShiftLoopOverview(track);
        // The room made is the engine's to hear of, copied onto or not.
        ChangeTrack(track);
    }
    if (!copy || result != err::NoError) {
        M_DestroyList(copy);
        return result;
    }
    DumpList("LIST", copy);
    ::RegionList *loop = copy->ExtractRegions(track, SampleNumber(span.from - span.half),
                                              SampleNumber(span.to + span.half - 1), 0, 0, 1);
    M_DestroyList(copy);
    if (loop) {
        DumpList("LOOPLIST", loop);
        result = PlaceLoopCopies(block, track, loop, span.copies, count);
        PlaceLoopOverview(track, farJoin);
        M_DestroyList(loop);
    }
    ChangeTrack(track);
    return result;
}

err::Code Controller::PlaceLoopCopies(LongOpBlock *block, int track, ::RegionList *loop, long long copies,
                                      unsigned long count)
{
    const NPEData *npe = system->NPE();
    const LoopSpans span(npe, count);
    ::RegionList *live = song->RegionList(track);
    if (MORVA_mungeDebug)
        RTXDebug::Printf("LOOP: FROM[%09llx,%09llx] ERASE[%09llx,%09llx] LC=%04x\n", span.from, span.to,
                         span.eraseStart, span.eraseEnd, unsigned(npe->LoopCount()) & 0xFFFF);
    err::Code result = err::NoError;
    if (npe->EditMode() == kOverwriteMode)
        result = M_EraseTrack(track, live, SampleNumber(span.eraseStart), SampleNumber(span.eraseEnd), 0);
    const int perLogical = PhysicalTracksPerLogicalTrack(0) > 0 ? PhysicalTracksPerLogicalTrack(0) : 1;
    for (long long k = 1; k <= copies && result == err::NoError; ++k) {
        if (block)
            block->Printf(" TRACK %02d %02d/%02d ", track / perLogical + 1, int(k), int(copies));
        if (span.later) {
            if (MORVA_mungeDebug)
                RTXDebug::Printf("LOOP: TRACK=%02xH ITERATION=%04xH\n", unsigned(track), unsigned(k));
            loop->MoveRegionsForward(SampleNumber(span.len));
        } else {
            loop->MoveRegionsBackward(SampleNumber(span.len));
        }
        ::RegionList *duplicate = loop->Duplicate();
        DumpList("DUPLIST", duplicate);
        if (duplicate && live)
            result = live->MungeRegions(track, duplicate, SampleNumber(span.CopyStart(k)),
                                        SampleNumber(span.CopyLast(k)), count, kSameAsFadeIn, 0, false);
        M_DestroyList(duplicate);
    }
    return result;
}

// ---- slide --------------------------------------------------------------------

err::Code Controller::DoNPESlideStart(LongOpBlock *block)
{
    if (!system)
        return err::NoError;
    ForgetSlideOverviews();
    EditSteps steps;
    steps.level = EditLevel::OpenOnly;
    steps.linkOperation = kSlideStartLink;
    steps.tracks = InstalledOf(system->NPE()->FromTracks());
    steps.perTrack = [this](int track) {
        SaveUndo(track);
        return err::NoError;
    };
    return EditFrame(kSlide, block, steps);
}

err::Code Controller::DoNPESlide(LongOpBlock *block)
{
    if (!system || !song)
        return err::NoError;
    NPEData *npe = system->NPE();
    // Every slide rebuilds its tracks from the copies its slide start saved
    // in the current level: any other level's copies are another edit's
    // (an undone level's even hold that edit's result), so without a slide
    // start in effect no track has a copy to slide from and none changes.
    const int level = song->UndoLevel();
    const bool started = song->UndoOperation(level) == kSlide && !song->UndoFlag(level);
    if (!started)
        RTXDebug::Printf("SLIDE: no slide started (level %d is %s): nothing slides\n", level, song->UndoName(level, 1));
    const SampleNumber toStart = npe->ToStart();
    // The lists each slide replaces, kept until it has settled: a failed
    // render puts them back (the tracks keep the previous slide's result).
    auto previous = std::make_shared<std::array<::RegionList *, 48>>();
    previous->fill(nullptr);
    EditSteps steps;
    steps.level = EditLevel::Current;
    steps.tracks = InstalledOf(npe->FromTracks());
    steps.prepare = [npe] {
        npe->ToStart(EditBoundary(SampleNumber((long long)npe->FromStart() + (long long)npe->SlideTime())));
    };
    steps.perTrack = [this, previous, started](int track) {
        if (!started)
            return err::NoError;
        if (::RegionList *live = song->RegionList(track))
            (*previous)[size_t(track)] = live->Duplicate();
        return NPESlide(track);
    };
    steps.marksEdits = true;
    steps.putBack = [this, previous] {
        for (int track = 0; track < 48; ++track) {
            ::RegionList *&kept = (*previous)[size_t(track)];
            if (!kept)
                continue;
            ::RegionList *failed = song->RegionList(track);
            song->RegionList(track, kept);
            HandEngineList(track);
            M_DestroyList(failed);
            kept = nullptr;
            ChangeTrack(track);
        }
    };
    const err::Code result = EditFrame(kSlide, block, steps);
    npe->ToStart(toStart);
    for (::RegionList *kept : *previous)
        M_DestroyList(kept);
    return result;
}

err::Code Controller::NPESlide(int track)
{
    const NPEData *npe = system->NPE();
    CheckRange(npe, __FILE__, __LINE__);
    const ::RegionList *saved = song->UndoList(song->UndoLevel(), track);
    ::RegionList *restored = saved ? saved->Duplicate() : nullptr;
    if (!restored)
        return err::NoError;
    // Every slide starts from the tracks as they were before the first.
    // The engine is handed the new list before the old one goes: it keeps
    // a pointer to the track's list, and the overview upkeep at the edit's
    // close reads through it before the changes are downloaded.
    ::RegionList *old = song->RegionList(track);
    song->RegionList(track, restored);
    HandEngineList(track);
    M_DestroyList(old);
    RestoreSlideOverview(track);
    ChangeTrack(track);
    ::RegionList *working = restored->Duplicate();
    if (!working)
        return err::NoError;
    const unsigned long count = (unsigned long)uint32_t(npe->EditXfadeCount());
    const long long half = (long long)(count / 2), offset = XfadeOffset(npe->XfadeType(), count);
    const long long from = npe->FromStart(), to = npe->FromEnd(), at = npe->ToStart();
    DumpList("TRACK", restored);
    ::RegionList *slide = working->ExtractRegions(track, SampleNumber(from - half + offset),
                                                  SampleNumber(to + half - offset - 1), 0, 0, 1);
    M_DestroyList(working);
    M_DestroyList(
        restored->ExtractRegions(track, SampleNumber(from + offset), SampleNumber(to - offset - 1), count, 1, 1));
    DumpList("LIST", restored);
    if (!slide)
        return err::NoError;
    DumpList("SLIDELIST", slide);
    const long long distance = at < from ? from - at : at - from;
    long long last = to - offset + distance - 1;
    if (at < from) {
        slide->MoveRegionsBackward(SampleNumber(distance));
        last = to - offset - distance - 1;
    } else {
        slide->MoveRegionsForward(SampleNumber(distance));
    }
    SlideOverview(track);
    const err::Code result = restored->MungeRegions(track, slide, SampleNumber(at + offset), SampleNumber(last), count,
                                                    kSameAsFadeIn, 0, false);
    M_DestroyList(slide);
    return result;
}
