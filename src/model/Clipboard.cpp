/*
 * Keeps the region lists of 48 tracks and two sets of group lists, and carries them through undo,
 * file bookkeeping and the record forms. Two walkers visit the lists that exist, track lists first
 * and group sets after, and the bookkeeping methods hand them a small visitor. Code that changes
 * the track lists calls PublishMask afterwards, so that TrackMask can answer from one atomic word.
 * A record holds the state fields, a track mask and then one list per mask bit; group lists are
 * not part of it. Reading empties the clipboard before it takes anything from the stream.
 */
#include "model/Clipboard.h"

#include <new>
#include <utility>

#include "engine/RI8.h"
#include "file/FileStream.h"
#include "file/RecordFields.h"
#include "model/FileMap.h"
#include "model/RegionList.h"
#include "rtx/RTXDebug.h"

namespace {

// Taking the pointer by reference clears the owner's slot along with the list, so a second call on
// the same slot does nothing.
void Destroy(RegionList *&list)
{
    if (list) {
        list->DestroyAll();
        delete list;
        list = nullptr;
    }
}

// Keeps a track range inside the 48 tracks.
void Bound(int *count, int *first)
{
    // first is settled before count, whose limit depends on it: first 40 with count 20 leaves 8
    // tracks, and first 60 becomes 48 and leaves none. A negative first moves to 0 without
    // shortening count.
    if (*first < 0)
        *first = 0;
    if (*first > Clipboard::kTracks)
        *first = Clipboard::kTracks;
    if (*count < 0)
        *count = 0;
    if (*count > Clipboard::kTracks - *first)
        *count = Clipboard::kTracks - *first;
}

// Tells the engine which sample size the clipboard's audio files have while
// they are read, and puts it back afterwards whatever happened.
class SourceFormat {
public:
    explicit SourceFormat(int format)
    {
        if (theRI8)
            theRI8->SetFileParameters(1, format);
    }
    ~SourceFormat()
    {
        if (theRI8)
            theRI8->SetFileParameters(0, 0);
    }
};

}  // namespace

Clipboard::~Clipboard() { Reset(0); }

void Clipboard::Reset(SampleNumber length)
{
    for (RegionList *&list : lists)
        Destroy(list);
    // The mask covers the track lists only, so it can be published before the group lists go.
    PublishMask();
    ResetGroups();
    clipLength = length;
    refDelta = 0;
    sourceProjNum = -1;
    sourceSampleRate = 0;
    sourceAudioFormat = 2;
    hasExtraXfadeData = 0;
}

void Clipboard::ResetGroups()
{
    for (auto &set : groupLists)
        for (RegionList *&list : set)
            Destroy(list);
}

void Clipboard::PublishMask()
{
    // The set is built in a local and stored in one go, so a reader never sees it half filled.
    uint64_t bits = 0;
    for (int t = 0; t < kTracks; ++t)
        if (lists[t])
            bits |= uint64_t(1) << t;
    publishedMask.store(bits, std::memory_order_release);
}

PhysicalChannelMask Clipboard::TrackMask() const
{
    // Tracks 0 to 23 in word 0, 24 to 47 in word 1, as the mask keeps them.
    static_assert(kTracks == 48);
    // One load serves both words, so they come from the same publication; the acquire pairs with
    // the release in PublishMask. Track 30 is bit 30 here and, after the shift by 24, bit 6 of
    // word 1.
    const uint64_t bits = publishedMask.load(std::memory_order_acquire);
    return PhysicalChannelMask((unsigned long)(bits & 0xFFFFFF), (unsigned long)((bits >> 24) & 0xFFFFFF));
}

template <class Visit>
void Clipboard::ForEachList(Visit visit) const
{
    for (RegionList *list : lists)
        if (list)
            visit(list);
    for (const auto &set : groupLists)
        for (RegionList *list : set)
            if (list)
                visit(list);
}

// Visits tracks from up to but not including to, first in the track lists and then in both group
// sets. The indexes are not checked here, so callers pass bounds within 0 to kTracks. A code other
// than NoError ends the whole walk, group sets included.
template <class Visit>
err::Code Clipboard::ForEachTrackList(int from, int to, Visit visit) const
{
    for (int t = from; t < to; ++t)
        if (lists[t])
            if (err::Code rc = visit(lists[t], t))
                return rc;
    for (const auto &set : groupLists)
        for (int t = from; t < to; ++t)
            if (set[t])
                if (err::Code rc = visit(set[t], t))
                    return rc;
    return err::NoError;
}

void Clipboard::Map(FileMap *map, int count, int first)
{
    if (!map || count <= 0)
        return;
    // Computed wide so that a huge count or first cannot overflow.
    const long long end = (long long)first + count;
    // Here a negative first does shorten the range: first -2 with count 5 gives end 3, so tracks 0
    // to 2 are mapped. A range wholly outside the tracks comes out empty: first -10 with count 3
    // gives end -7, which is raised to from.
    const int from = first < 0 ? 0 : first >= kTracks ? kTracks : first;
    const int to = end > kTracks ? kTracks : end < from ? from : int(end);
    // Rewriting a list cannot fail, so the walk always goes to the end.
    (void)ForEachTrackList(from, to, [&](RegionList *list, int track) {  // see above
        map->LocalTrack(track);
        list->Map(map);
        return err::NoError;
    });
}

err::Code Clipboard::MarkRegions(ClusterMap *map) const
{
    if (!map)
        return err::NoError;
    return ForEachTrackList(0, kTracks, [&](RegionList *list, int) { return list->MarkRegions(map); });
}

void Clipboard::ListFiles(TrackMap *map) const
{
    if (!map)
        return;
    // Listing cannot fail, so the walk always goes to the end.
    (void)ForEachTrackList(0, kTracks, [&](RegionList *list, int track) {  // see above
        list->ListFiles(map, track);
        return err::NoError;
    });
}

void Clipboard::AdjustFileOffset(OffsetMap *map, SampleNumber a, SampleNumber b)
{
    ForEachList([&](RegionList *list) { list->AdjustFileOffset(map, a, b); });
}

void Clipboard::ShareAllFiles(FileMap *map)
{
    ForEachList([&](RegionList *list) { list->ShareAllFiles(map); });
}

bool Clipboard::IsFileUsed(const FileID &file) const
{
    bool used = false;
    // After the first hit the walk still goes on, but the remaining lists are no longer asked.
    ForEachList([&](RegionList *list) { used = used || list->IsFileUsed(file); });
    return used;
}

void Clipboard::MapMerge(OffsetMap *map, SampleNumber from, SampleNumber to) const
{
    ForEachList([&](RegionList *list) { list->MapMerge(map, from, to); });
}

void Clipboard::SaveUndo(Clipboard *level) const
{
    if (!level) {
        RTXDebug::Printf("Undo clipboard is not defined\n");
        return;
    }
    // Saving into itself would destroy each list before it could be duplicated.
    if (level == this)
        return;
    // The level's own lists are replaced: destroy them rather than leak
    // them when a caller passes a level that is not empty.
    for (int t = 0; t < kTracks; ++t) {
        Destroy(level->lists[t]);
        // The level gets its own duplicate, so later edits of this clipboard's list objects leave
        // the saved ones alone.
        level->lists[t] = lists[t] ? lists[t]->Duplicate() : nullptr;
    }
    level->PublishMask();
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < kTracks; ++t) {
            Destroy(level->groupLists[s][t]);
            level->groupLists[s][t] = groupLists[s][t] ? groupLists[s][t]->Duplicate() : nullptr;
        }
    level->clipLength = clipLength;
    level->refDelta = refDelta;
    level->sourceProjNum = sourceProjNum;
    level->sourceSampleRate = sourceSampleRate;
    level->sourceAudioFormat = sourceAudioFormat;
    level->overviewPhase = overviewPhase;
}

void Clipboard::SwapUndo(Clipboard *level)
{
    if (!level) {
        RTXDebug::Printf("Can't swap null clipboard\n");
        return;
    }
    // Only pointers change hands: nothing is duplicated or freed, and a second swap with the same
    // level puts everything back.
    for (int t = 0; t < kTracks; ++t)
        std::swap(lists[t], level->lists[t]);
    PublishMask();
    level->PublishMask();
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < kTracks; ++t)
            std::swap(groupLists[s][t], level->groupLists[s][t]);
    std::swap(clipLength, level->clipLength);
    std::swap(refDelta, level->refDelta);
    std::swap(sourceProjNum, level->sourceProjNum);
    std::swap(sourceSampleRate, level->sourceSampleRate);
    std::swap(sourceAudioFormat, level->sourceAudioFormat);
    std::swap(overviewPhase, level->overviewPhase);
}

void Clipboard::GetUndo(Clipboard *level)
{
    if (!level) {
        RTXDebug::Printf("Can't get null clipboard\n");
        return;
    }
    // With itself as the level, the loop would destroy each list and then take back the cleared
    // pointer, losing all the material.
    if (level == this)
        return;
    // The lists move: this clipboard's own are destroyed, the level keeps
    // none, so no list has two owners.
    for (int t = 0; t < kTracks; ++t) {
        Destroy(lists[t]);
        lists[t] = std::exchange(level->lists[t], nullptr);
    }
    // Both sides changed, this one by gaining lists and the level by losing them, so both masks
    // are published again.
    PublishMask();
    level->PublishMask();
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < kTracks; ++t) {
            Destroy(groupLists[s][t]);
            groupLists[s][t] = std::exchange(level->groupLists[s][t], nullptr);
        }
    clipLength = level->clipLength;
    refDelta = level->refDelta;
    sourceProjNum = level->sourceProjNum;
    sourceSampleRate = level->sourceSampleRate;
    sourceAudioFormat = level->sourceAudioFormat;
    overviewPhase = level->overviewPhase;
}

// Bit i stands for track first + i, not for the track itself: with first 24, a list on track 30
// sets bit 6. The range must already be bounded, since the index is not checked.
PhysicalChannelMask Clipboard::ClipMask(int count, int first) const
{
    PhysicalChannelMask mask;
    for (int i = 0; i < count; ++i)
        if (lists[first + i])
            mask.SetTrack(i);
    return mask;
}

// Files of the 24-track generation hold 24 tracks, written as read.
static void BoundFor(FileStream *s, int *count, int *first)
{
    if (s->FileVersion() <= 0x123 && *count > 24)
        *count = 24;
    Bound(count, first);
}

// A phase no copy makes (a damaged record) is logged and read as 0: the
// clipboard's levels then load as they did before the phase was kept, at
// most a level off, and its audio is untouched.
void Clipboard::KeepPhaseInRange()
{
    if (overviewPhase >= -511 && overviewPhase <= 255)
        return;
    RTXDebug::Printf("Clipboard: overview phase %d out of range, read as 0\n", int(overviewPhase));
    overviewPhase = 0;
}

// The "ClipState" fields in file order; the track mask that follows them
// differs between the forms and is written and read beside the visit.
template <class V>
void Clipboard::VisitState(V &v)
{
    // Writer and reader go through this same visit, so the order and the keys of the fields agree
    // in both directions. A change here alters the layout of the record for both.
    v.Header("ClipState");
    v.Pos(clipLength, "ClipLength", SampleNumber(0));
    v.Pos(refDelta, "RefDelta", SampleNumber(0));
    v.Num(sourceProjNum, "SourceProjNum", 0);
    v.Num(sourceSampleRate, "SourceSampleRate", 0);
    v.Num(sourceAudioFormat, "SourceAudioFormat", 0);
    v.Num(hasExtraXfadeData, "HasExtraXfadeData", 0);
    v.Num(overviewPhase, "Unused1", 0);
    v.Num(unused2, "Unused2", 0);
}

// count and first are copies, so the bounding done here does not reach the caller.
err::Code Clipboard::WriteRecord(FileStream *s, int count, int first, bool binary) const
{
    BoundFor(s, &count, &first);
    FieldWriter w(s, binary);
    const_cast<Clipboard *>(this)->VisitState(w);  // the visitor only reads when writing
    PhysicalChannelMask mask = ClipMask(count, first);
    w.Mask(mask, "ClipMask", PhysicalChannelMask());
    return w.Status();
}

err::Code Clipboard::Export(FileStream *s, int count, int first) const
{
    err::Code st = WriteRecord(s, count, first, false);
    // WriteRecord bounded only its own copies, so the same cut is repeated here: the loop must
    // cover exactly the tracks that the mask names. If the record failed, st already stops the
    // loop before the first list.
    BoundFor(s, &count, &first);
    for (int i = 0; st == err::NoError && i < count; ++i)
        if (lists[first + i])
            st = lists[first + i]->Export(s);
    return st;
}

err::Code Clipboard::Write(FileStream *s, int count, int first) const
{
    err::Code st = WriteRecord(s, count, first, true);
    BoundFor(s, &count, &first);
    // Lists follow in rising track order with nothing written for an empty track; ReadLists relies
    // on this to pair them with the mask bits.
    for (int i = 0; st == err::NoError && i < count; ++i)
        if (lists[first + i])
            st = lists[first + i]->Write(s);
    return st;
}

// Shared by Import and Read, which differ only in the call that fills a list. With first 10 and
// mask bits 0 and 2 set, the stream holds two lists, which go to tracks 10 and 12.
template <class ReadList>
err::Code Clipboard::ReadLists(FileStream *, PhysicalChannelMask mask, int count, int first, ReadList readList,
                               const char *failure)
{
    // Uses the format that VisitState has just read, so the state fields must come first. Being a
    // local object, it restores the engine on every return below.
    SourceFormat format(sourceAudioFormat);
    err::Code st = err::NoError;
    for (int i = 0; st == err::NoError && i < count; ++i) {
        // A clear bit means that the stream has no list for this track, so nothing may be read for
        // it.
        if (!mask.Track(i))
            continue;
        // The nothrow form gives null when memory runs out, so the failure can be returned as a
        // code.
        RegionList *list = new (std::nothrow) RegionList(10);
        if (!list) {
            RTXDebug::Printf("%s\n", failure);
            return err::NoMemory;
        }
        Destroy(lists[first + i]);
        // The list is stored before it is filled: if reading fails midway, the clipboard already
        // owns it and a later Reset frees it.
        lists[first + i] = list;
        PublishMask();
        st = readList(list);
    }
    return st;
}

err::Code Clipboard::Import(FileStream *s, int count, int first, int group)
{
    if (s->FileVersion() <= 0x123 && count > 24)
        count = 24;
    Bound(&count, &first);
    // The old contents go before the first field is read, so even a record that fails at once
    // leaves the clipboard without lists.
    Reset(0);
    FieldReader r(s, false, int(s->FileVersion()));
    VisitState(r);
    PhysicalChannelMask mask;
    r.Mask(mask, "ClipMask", PhysicalChannelMask());
    // One check covers the whole run of fields; neither the mask nor the source format is used
    // before it.
    if (r.Status() != err::NoError)
        return r.Status();
    KeepPhaseInRange();
    return ReadLists(
        s, mask, count, first, [&](RegionList *list) { return list->Import(s, group); },
        "Clipboard::Import(): NULL LIST!");
}

err::Code Clipboard::Read(FileStream *s, int version, int count, int first, int group)
{
    if (s->FileVersion() <= 0x123 && count > 24)
        count = 24;
    Bound(&count, &first);
    Reset(0);
    FieldReader r(s, true, int(s->FileVersion()));
    VisitState(r);
    PhysicalChannelMask mask;
    // The flag picks the form of the mask: one mask field, or two separate words.
    if (s->Sample64Flag()) {
        r.Mask(mask, "ClipMask", PhysicalChannelMask());
    } else {
        // Old files: tracks 25 to 48 first, then tracks 1 to 24.
        uint32_t high = 0, low = 0;
        r.Num(high, "ClipMaskHigh", 0);
        r.Num(low, "ClipMask", 0);
        // The words were read high first but are passed low first, because word 0 holds tracks 0
        // to 23.
        mask = PhysicalChannelMask(low, high);
    }
    if (r.Status() != err::NoError)
        return r.Status();
    KeepPhaseInRange();
    // version is meant for the region lists alone; the fields above went by the stream's own
    // FileVersion.
    return ReadLists(
        s, mask, count, first, [&](RegionList *list) { return list->Read(s, version, group); },
        "Clipboard::Read(): NULL LIST!");
}
