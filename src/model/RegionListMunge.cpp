// The crossfaded edits of a region list: lay new material over a span with
// the seams rendered into fade files, the same for punched-in material, one
// region with its seams rendered, and taking a span out.
//
// A crossfade that fails must not cost the user audio: the old material is
// removed before the seams are rendered and the fade regions are laid as
// they are made, so a failure half-way would leave the span emptied, part
// of a crossfade in the list and fade files on disk that nothing plays.
// MungeRegions therefore keeps a copy of both lists from before the call;
// on failure it puts them back, has the pending render operations written
// (none may later land in a freed cluster), deletes the fade files the call
// made and drops them from the edit's fade-file map.
#include <memory>
#include <new>
#include <set>

#include "audio/Audio.h"
#include "engine/RI8.h"
#include "model/Fade.h"
#include "model/FileMap.h"
#include "model/Munge.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/RegionListEditScope.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

// An assertion reported with the text the edit code logs for it.
#define MUNGE_ASSERT(expr, text)                                                                                       \
    ((expr) ? (void)0 : AssertFailedLine(text, __FILE__, __LINE__, 0))  // the passing branch of the check: no value

namespace {

constexpr unsigned long kSameAsFadeIn = 0xFFFFFFFFul;

unsigned long long U(SampleNumber s) { return (unsigned long long)(long long)s; }

bool EngineIsReal() { return theRI8 && theRI8->IsReal(); }

SampleNumber Later(SampleNumber a, SampleNumber b) { return a > b ? a : b; }

// A list and every region in it, deleted together.
struct OwnedList {
    explicit OwnedList(RegionList *list) : list(list) {}
    ~OwnedList()
    {
        if (list) {
            list->DestroyAll();
            delete list;
        }
    }
    OwnedList(const OwnedList &) = delete;
    OwnedList &operator=(const OwnedList &) = delete;
    RegionList *release()
    {
        RegionList *l = list;
        list = nullptr;
        return l;
    }
    RegionList *list;
};

// A whole copy of a list, or null (nothing leaked) when one region or the
// list itself cannot be made.
RegionList *WholeCopy(const RegionList &list)
{
    OwnedList copy(list.Duplicate());
    if (!copy.list || copy.list->GetCount() != list.GetCount())
        return nullptr;
    return copy.release();
}

}  // namespace

// A list's regions live in nodes of its own blocks; exchanging the chains
// and the blocks moves every region at once, without allocating.
void RegionList::SwapRegions(RegionList &other)
{
    std::swap(m_pNodeHead, other.m_pNodeHead);
    std::swap(m_pNodeTail, other.m_pNodeTail);
    std::swap(m_nCount, other.m_nCount);
    std::swap(m_pNodeFree, other.m_pNodeFree);
    std::swap(m_pBlocks, other.m_pBlocks);
    std::swap(m_nBlockSize, other.m_nBlockSize);
}

err::Code RegionList::MungeRegions(int track, RegionList *newList, SampleNumber startSample, SampleNumber endSample,
                                   unsigned long fadeInTime, unsigned long fadeOutTime, int alignedFlag, bool markFlag)
{
    if (!RTX_CHECK(newList))
        return err::NoError;
    RegionListEditScope scope(this);

    fadeInTime = (uint32_t)fadeInTime;
    fadeOutTime = (uint32_t)fadeOutTime;
    if (fadeOutTime == kSameAsFadeIn)
        fadeOutTime = fadeInTime;

    MungeWindows w;
    CalcExtremes(startSample, endSample, fadeInTime, fadeOutTime, &w.inStart, &w.inEnd, &w.outStart, &w.outEnd);

    const int mungeFlag = EngineIsReal() ? 1 : 0;
    err::Code result = err::NoError;
    if (!mungeFlag) {
        // No audio hardware: nothing can be rendered; the new material is
        // laid over the span as it is. As on the crossfade path, the old
        // material of the span goes first (not for material aligned with
        // the timeline, whose old audio stays until its seams are done):
        // a gap in the new material plays silence, not what lay there.
        if (!alignedFlag)
            RemoveRegions(startSample, endSample);
        // Checked once below, not after each region laid.
        RegionListDeferredCheck deferred(this);
        while (!newList->IsEmpty()) {
            Region *region = newList->RemoveHead();
            if (!region)
                continue;
            MUNGE_ASSERT(region->Length() != 0, "region->Length()");
            AddRawRegion(region, nullptr, DelRegion);
        }
    } else {
        result = RenderSeams(track, newList, startSample, endSample, fadeInTime, fadeOutTime, alignedFlag, markFlag, w);
    }

    MUNGE_ASSERT(Integrity({.boundaries = mungeFlag != 0}), "Integrity( mungeFlag )");
    return result;
}

// The crossfade path of MungeRegions, with everything put back when a seam
// cannot be rendered.
err::Code RegionList::RenderSeams(int track, RegionList *newList, SampleNumber startSample, SampleNumber endSample,
                                  unsigned long fadeInTime, unsigned long fadeOutTime, int alignedFlag, bool markFlag,
                                  MungeWindows w)
{
    SeamEdit e{track, startSample, endSample, fadeInTime, fadeOutTime, alignedFlag, markFlag, w};
    LogSeams(e);

    // What a failure puts back.
    OwnedList savedList(WholeCopy(*this));
    OwnedList savedNew(WholeCopy(*newList));
    if (!savedList.list || !savedNew.list) {
        RTXDebug::Printf("NULL PLAY LIST!\n");
        return err::NoMemory;
    }
    const FileMap *fadeFiles = MungeQueue::NewFilesMap();
    const SeamUndo undo{savedList.list, savedNew.list, fadeFiles ? fadeFiles->Count() : 0};

    if (!alignedFlag)
        RemoveBetweenWindows(e);
    int switched = 0;
    err::Code result = RenderSeamWindows(e, newList, &switched);
    if (result == 0) {
        LayRenderedEdit(newList, e, switched);
        return err::NoError;
    }
    UndoSeams(e, result, newList, undo);
    return result;
}

void RegionList::LogSeams(const SeamEdit &e) const
{
    MUNGE_ASSERT(Integrity({.boundaries = true}), "Integrity( TRUE )");
    if (MORVA_mungeDebug)
        RTXDebug::Printf("MungeRegions: TR%02x S%09llx[%09llx,%09llx] E%09llx[%09llx,%09llx] FI%08x FO%08x\n", e.track,
                         U(e.startSample), U(e.w.inStart), U(e.w.inEnd), U(e.endSample), U(e.w.outStart), U(e.w.outEnd),
                         unsigned(e.fadeInTime), unsigned(e.fadeOutTime));
    MUNGE_ASSERT(e.startSample <= e.endSample, "startSample <= endSample");
    MUNGE_ASSERT((long long)e.endSample - (long long)e.startSample >=
                     (long long)(uint32_t((uint32_t)e.fadeInTime + (uint32_t)e.fadeOutTime) / 2),
                 "endSample - startSample >= ( ( fadeInTime + fadeOutTime ) / 2 )");
}

// The old material between the two windows goes first (an edit that is
// not a punch-in).
void RegionList::RemoveBetweenWindows(const SeamEdit &e)
{
    const MungeWindows &w = e.w;
    if (e.fadeInTime == 0 && e.fadeOutTime == 0)
        RemoveRegions(e.startSample, e.endSample);
    else if (e.fadeInTime == 0) {
        if (e.startSample < w.outStart)
            RemoveRegions(e.startSample, SampleNumber((long long)w.outStart - 1));
    } else if ((long long)w.inEnd + 1 < (long long)w.outStart) {
        RemoveRegions(SampleNumber((long long)w.inEnd + 1), SampleNumber((long long)w.outStart - 1));
    }
}

// Renders both seams; 0 or the renderer's failure. *switched is set when
// one render ran on through the end seam.
err::Code RegionList::RenderSeamWindows(SeamEdit &e, RegionList *newList, int *switched)
{
    MungeWindows &w = e.w;
    // The seam at the start: the new material fades in, the list's own
    // fades out. A short piece may make the renderer go on through the end
    // seam too (switched).
    const FadeSeam start{e.track,
                         this,
                         newList,
                         this,
                         FadeSpan{w.inStart, w.inEnd, e.fadeInTime},
                         FadeSpan{w.outStart, w.outEnd, e.fadeOutTime},
                         e.markFlag,
                         e.alignedFlag};
    err::Code result = Fade::Munge(start, FadeSeamResult{&w.inStart, &w.inEnd, switched});
    if (result == 0 && w.inEnd > w.inStart)
        newList->RemoveRegions(w.inStart, w.inEnd);

    // The seam at the end: the list's own material fades back in.
    if (result == 0 && !*switched) {
        const FadeSeam end{e.track,
                           this,
                           this,
                           newList,
                           FadeSpan{w.outStart, w.outEnd, e.fadeOutTime},
                           FadeSpan{SampleNumber::Invalid(), SampleNumber::Invalid(), kSameAsFadeIn},
                           e.markFlag,
                           e.alignedFlag};
        result = Fade::Munge(end, FadeSeamResult{&w.outStart, &w.outEnd, nullptr});
        if (result == 0 && w.outEnd > w.outStart)
            newList->RemoveRegions(w.outStart, w.outEnd);
    }
    return result;
}

// Lays what the renders left of newList once both seams are rendered.
void RegionList::LayRenderedEdit(RegionList *newList, const SeamEdit &e, int switched)
{
    const MungeWindows &w = e.w;
    if (!switched) {
        // Punch-in: the old material between the rendered windows goes
        // only now (the renderer needed it to find its cluster bounds).
        if (e.alignedFlag)
            RemoveRegions(Later(w.inStart, SampleNumber((long long)w.inEnd + 1)),
                          SampleNumber((long long)w.outStart - 1));
        TrimAndMergeNew(newList, w);
        return;
    }
    // One render ran through both seams: whatever newList still holds lies
    // outside the edit (material kept for the crossfades) or inside the
    // rendered span; none of it is laid, and the caller gets newList back
    // empty as after any other successful edit.
    newList->DestroyAll();
}

// Failed: the pending render operations are written now, while their
// destinations still exist; then both lists are put back and the fade
// files of this call deleted.
void RegionList::UndoSeams(const SeamEdit &e, err::Code result, RegionList *newList, const SeamUndo &undo)
{
    RTXDebug::Printf("MungeRegions: TR%02x crossfade failed (%d); edit undone\n", e.track, int(result));
    // The edit's own failure is what the caller hears; a failed flush of
    // the earlier renders is logged beside it.
    if (err::Code flushed = MungeQueue::FlushMunge())
        RTXDebug::Printf("MungeRegions: TR%02x pending renders failed too (%d)\n", e.track, int(flushed));
    SwapRegions(*undo.savedList);
    newList->SwapRegions(*undo.savedNew);
    undo.savedList->DestroyAll();
    undo.savedNew->DestroyAll();
    // The files of this call are the map's entries from fileCountBefore on.
    // An identifier may be there and among the earlier entries too: a
    // render deletes the empty fade file it opened last, and the next new
    // file takes its directory entry and so its identifier.
    FileMap *files = MungeQueue::NewFilesMap();
    if (!files)
        return;
    std::set<unsigned long> added;
    for (int i = undo.fileCountBefore; i < files->Count(); ++i)
        added.insert(files->Entry(i)->newID.ID());
    for (unsigned long id : added)
        if (theRI8)
            PrintError(theRI8->DeleteFile(FileID(id), 0), "Engine DeleteFile");
    files->Truncate(undo.fileCountBefore);
}

// Whatever of newList the windows did not take is trimmed to lie between
// them and laid over the list.
void RegionList::TrimAndMergeNew(RegionList *newList, const MungeWindows &w)
{
    if (newList->IsEmpty())
        return;
    if (newList->StartSample() < w.inStart) {
        const SampleNumber from(SampleNumber::ZeroBias() / 2);
        const SampleNumber to((long long)w.inStart - 1);
        if (MORVA_mungeDebug)
            RTXDebug::Printf("Remove leading NEWLIST ST=%09llx EN=%09llx\n", U(from), U(to));
        newList->RemoveRegions(from, to);
    }
    if (!newList->IsEmpty() && w.outStart <= newList->EndSample()) {
        const SampleNumber to =
            theAudio ? theAudio->EditBoundary(SampleNumber::BeyondEndOfTime(), 0) : SampleNumber::BeyondEndOfTime();
        if (MORVA_mungeDebug)
            RTXDebug::Printf("Remove trailing NEWLIST ST=%09llx EN=%09llx\n", U(w.outStart), U(to));
        newList->RemoveRegions(w.outStart, to);
    }
    if (newList->IsEmpty())
        return;
    MUNGE_ASSERT(w.inEnd <= newList->StartSample(), "inEnd <= newList->StartSample()");
    MUNGE_ASSERT(w.outStart > newList->EndSample(), "outStart > newList->EndSample()");
    MUNGE_ASSERT(newList->Integrity({.boundaries = true}), "newList->Integrity( TRUE )");
    MergeRegions(newList);
}

err::Code RegionList::MungeAlignedRegions(int track, RegionList *newList, SampleNumber startSample,
                                          SampleNumber endSample, unsigned long fadeInTime, unsigned long fadeOutTime)
{
    return MungeRegions(track, newList, startSample, endSample, fadeInTime, fadeOutTime, 1, false);
}

err::Code RegionList::MungeRegion(int track, Region *region, DelType type, bool markFlag)
{
    if (!region)
        return err::NoError;
    auto *tempList = new (std::nothrow) RegionList(10);
    if (!tempList) {
        RTXDebug::Printf("NULL TEMP LIST\n");
        if (type == DelRegion)
            delete region;
        return err::NoMemory;
    }
    err::Code result = err::NoError;
    if (tempList->AddTail(region, type)) {
        result =
            MungeRegions(track, tempList, region->StartSample(), region->EndSample(), 0, kSameAsFadeIn, 0, markFlag);
        if (result != 0)
            tempList->DestroyAll();
    }
    MUNGE_ASSERT(tempList->IsEmpty(), "tempList->IsEmpty()");
    delete tempList;
    return result;
}

RegionList *RegionList::ExtractRegions(int track, SampleNumber startSample, SampleNumber endSample,
                                       unsigned long fadeTime, int mungeFlag, int mungeEndsFlag)
{
    RegionListEditScope scope(this);
    fadeTime = (uint32_t)fadeTime;
    SampleNumber inStart, inEnd, outStart, outEnd;
    CalcExtremes(startSample, endSample, fadeTime, fadeTime, &inStart, &inEnd, &outStart, &outEnd);
    const bool real = EngineIsReal();
    const SampleNumber from = real && fadeTime != 0 ? inStart : startSample;
    const SampleNumber to = real && fadeTime != 0 ? outEnd : endSample;
    const bool munge = real && mungeFlag;
    const bool mungeEnds = real && mungeEndsFlag;

    OwnedList taken(new (std::nothrow) RegionList(10));
    if (!taken.list) {
        RTXDebug::Printf("NULL PLAY LIST!\n");
        return nullptr;
    }

    if (munge) {
        // The span is taken from a copy; the list itself is crossfaded
        // into silence over the edit.
        OwnedList copy(WholeCopy(*this));
        if (!copy.list) {
            RTXDebug::Printf("NULL PLAY LIST!\n");
            return nullptr;
        }
        if (!copy.list->RemoveRegions(from, to, taken.list))
            return nullptr;
        copy.list->DestroyAll();
        if (MungeRegions(track, copy.list, startSample, endSample, fadeTime, fadeTime, 0, false) != 0)
            return nullptr;
    } else if (!RemoveRegions(from, to, taken.list)) {
        return nullptr;
    }

    if (mungeEnds && !taken.list->IsEmpty()) {
        Region *first = taken.list->RemoveHead();
        Region *last = taken.list->IsEmpty() ? nullptr : taken.list->RemoveTail();
        for (Region *end : {first, last}) {
            if (!end)
                continue;
            // Kept aside so that an end whose render fails stays in the
            // list as it was instead of being lost. A failed render
            // deletes the end, so without that copy the end is not
            // rendered at all.
            Region *plain = new Region(*end);
            if (!plain) {
                RTXDebug::Printf("ExtractRegions: TR%02x end not rendered\n", track);
                taken.list->AddRawRegion(end, nullptr, DelRegion);
                continue;
            }
            if (taken.list->MungeRegion(track, end, DelRegion, false) != 0) {
                RTXDebug::Printf("ExtractRegions: TR%02x end not rendered\n", track);
                taken.list->AddRawRegion(plain, nullptr, DelRegion);
                plain = nullptr;
            }
            delete plain;
        }
    }
    return taken.release();
}
