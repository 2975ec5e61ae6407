// The audio of one track: its regions in time order, without overlaps (each
// region ends before the next one starts; gaps are allowed). Also used for
// clipboard and undo copies and for the temporary lists of an edit.
//
// Ownership: a list either owns its regions (DestroyAll, DestroyAt delete
// them) or shares them with another list (copy construction and assignment
// point to the same Region objects); the caller knows which. The destructor
// and RemoveAll never delete regions.
//
// Edit while playing. A list has no lock: it is changed on the controller
// task only. The engine's play streams, which run on other threads, never
// walk the live nodes. They read a published snapshot instead:
//  - PublishFlag(1) makes the list publish. From then on every edit
//    operation (AddRawRegion, RemoveRegions, MergeRegions, MoveRegions*),
//    when its outermost call ends, builds an immutable RegionListSnapshot
//    (a copy of each region's span, file and cluster size, never a pointer
//    into the list or the pool) and publishes it by swapping one shared
//    pointer under a short lock. Intermediate states of an edit (such as
//    the placeholder a removal lays over the list) are never published.
//    After changing the list with the plain list operations (AddTail,
//    RemoveAt, ...) the owner calls Publish() itself.
//  - A reader takes PlaySnapshot() (the same short lock, to copy the
//    pointer) and walks it without any lock for as long as it likes; it
//    sees either the whole list before an edit or the whole list after it.
//  - The writer deletes regions at once: no reader ever holds a Region.
//    An old snapshot is freed when the last reader lets go of it.
#pragma once

#include <cstdint>
#include <memory>

#include "model/FileID.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

struct CPlex;
class Region;
class RegionListSnapshot;
class OffsetMap;
class FileMap;
class TrackMap;
class ClusterMap;
class FileStream;

// What an insertion does with the region when no node can be made.
enum DelType { DelNone = 0, DelRegion = 1 };

class RegionList {
public:
    struct CNode {
        CNode *pNext;
        CNode *pPrev;
        Region *data;
    };

    explicit RegionList(int blockSize);
    RegionList(const RegionList &other);
    RegionList &operator=(const RegionList &other);
    ~RegionList();

    // ---- list operations -------------------------------------------------
    void RemoveAll();
    void DestroyAll();
    void *AddHead(Region *region, DelType type);
    void *AddTail(Region *region, DelType type);
    void *AddHead(RegionList *other, DelType type);
    void *AddTail(RegionList *other, DelType type);
    void *InsertBefore(void *pos, Region *region, DelType type);
    void *InsertAfter(void *pos, Region *region, DelType type);
    void *InsertBefore(void *pos, RegionList *other, DelType type);
    void *InsertAfter(void *pos, RegionList *other, DelType type);
    Region *RemoveHead();
    Region *RemoveTail();
    void RemoveAt(void *pos);
    void DestroyAt(void *pos);
    void *FindIndex(int index) const;
    void *Find(Region *region, void *after = nullptr) const;

    void *GetHeadPosition() const { return m_pNodeHead; }
    void *GetTailPosition() const { return m_pNodeTail; }
    Region *&GetHead();
    Region *GetHead() const;
    Region *&GetTail();
    Region *GetTail() const;
    Region *&GetNext(void *&pos);
    Region *GetNext(void *&pos) const;
    Region *&GetPrev(void *&pos);
    Region *GetPrev(void *&pos) const;
    Region *&GetAt(void *pos) { return static_cast<CNode *>(pos)->data; }
    Region *GetAt(void *pos) const { return static_cast<CNode *>(pos)->data; }
    void SetAt(void *pos, Region *region) { static_cast<CNode *>(pos)->data = region; }
    bool IsEmpty() const { return m_nCount == 0; }
    int GetCount() const { return m_nCount; }

    int ContainsEdits() const { return int(listMask & 1u); }
    void ContainsEdits(int flag) { listMask = flag ? (listMask | 1u) : (listMask & ~1u); }
    unsigned long ListMask() const { return listMask; }
    int DebugFlag() const { return debugFlag; }
    void DebugFlag(int flag) { debugFlag = flag; }

    // A new list (block size 10) of new copies of every region, owned.
    RegionList *Duplicate() const;

    // ---- time queries ------------------------------------------------------
    SampleNumber StartSample() const;
    SampleNumber EndSample() const;
    SampleNumber Length() const;
    SampleNumber PunchStart() const;
    SampleNumber PunchEnd() const;
    Region *FindRegion(SampleNumber s) const;
    long ClusterCount() const;
    unsigned long DiskSpace() const;
    bool IsFileUsed(const FileID &file) const;
    bool ContainsSharedFiles() const;

    // ---- step-by-step walks: 1 while material or silence lies ahead -------
    int InitFwdRegion(SampleNumber s, Region **region, SampleNumber *remaining, void **next) const;
    int FwdRegion(SampleNumber s, void *pos, Region **region, SampleNumber *remaining, void **next) const;
    int InitBwdRegion(SampleNumber s, Region **region, SampleNumber *remaining, void **next) const;
    int BwdRegion(SampleNumber s, void *pos, Region **region, SampleNumber *remaining, void **next) const;

    // ---- cluster limits ----------------------------------------------------
    static SampleNumber MaxSamplesPerCluster();
    static SampleNumber MinSamplesPerCluster();
    static SampleNumber AbsMinSamplesPerCluster();
    static int MaxClustersCreated() { return 16; }
    static void ClusterFillRatio(int percent) { clusterFillRatio = percent; }
    static int ClusterFillRatio() { return clusterFillRatio; }

    // What an integrity check looks at and how it reports.
    struct IntegrityOptions {
        bool boundaries = false;  // also the card's edit grid and cluster fill rules
        bool dump = false;        // log every region, asserting each broken rule
        bool routine = true;      // skipped (passes) while the check-list option is off
        int *badCount = nullptr;  // receives the number of broken regions
    };
    // 1 when the list is consistent (sorted, no overlaps, lengths above 0,
    // and with `boundaries` the card's edit grid and cluster fill rules). A
    // failed check that was not a dump logs the list once as a dump.
    int Integrity(const IntegrityOptions &options) const;
    // The routine check with the default options.
    int Integrity() const { return Integrity(IntegrityOptions{}); }
    void Dump(const Region *r, const char *text, const Region *other = nullptr) const;

    // ---- record forms: 0 or an error code -----------------------------------
    // Reading replaces the list. A region that is not read whole, or whose
    // length or offset is impossible, is dropped and ends the reading with
    // its code; the regions read before it stay. A group of 0 or more is
    // forced onto every region read.
    err::Code Import(FileStream *stream, int group);
    err::Code Export(FileStream *stream) const;
    err::Code Read(FileStream *stream, int version, int group);
    err::Code Write(FileStream *stream) const;

    // ---- edit operations -----------------------------------------------------
    // Lays N over the list; whatever it covers goes to delList (or is
    // deleted). 1 when the list passes its final check. 0 when a region or
    // a list node could not be made: only then is the list as it was, and N
    // is not in it (deleted when type is DelRegion). 0 also when the final
    // check fails; the edit is then made.
    int AddRawRegion(Region *N, RegionList *delList, DelType type);
    // Removes everything from `from` to `to` inclusive; 0 when a region
    // could not be made (the list is then unchanged).
    int RemoveRegions(SampleNumber from, SampleNumber to, RegionList *delList = nullptr);
    int MergeRegions(RegionList *mergeList);
    void MoveRegions(SampleNumber delta);
    void MoveRegionsForward(SampleNumber d);
    void MoveRegionsBackward(SampleNumber d);
    void CalcExtremes(SampleNumber startSample, SampleNumber endSample, unsigned long fadeInTime,
                      unsigned long fadeOutTime, SampleNumber *inStart, SampleNumber *inEnd, SampleNumber *outStart,
                      SampleNumber *outEnd) const;

    // ---- crossfaded edits: 0 or an error code ---------------------------------
    // Lays newList over startSample..endSample with crossfades rendered at
    // both seams into fade files (fade-out time 0xFFFFFFFF: the fade-in
    // time). Without audio hardware newList is laid over the span plainly.
    // On success newList ends empty. A failed crossfade leaves this list and
    // newList as they were before the call and deletes the fade files the
    // call made (and drops them from the edit's fade-file map).
    err::Code MungeRegions(int track, RegionList *newList, SampleNumber startSample, SampleNumber endSample,
                           unsigned long fadeInTime, unsigned long fadeOutTime, int alignedFlag, bool markFlag);
    // The same for new material whose clusters are aligned with the
    // timeline (punch-in): the old material between the rendered windows
    // goes once both seams are rendered.
    err::Code MungeAlignedRegions(int track, RegionList *newList, SampleNumber startSample, SampleNumber endSample,
                                  unsigned long fadeInTime, unsigned long fadeOutTime);
    // Lays one region over the list with both its seams rendered and no
    // crossfade length. The region is the list's afterwards, or deleted
    // (type DelRegion) when the render fails.
    err::Code MungeRegion(int track, Region *region, DelType type, bool markFlag);
    // Takes the material of a span out into a new list, owned by the
    // caller. With munge (and audio hardware) the span taken includes both
    // crossfade windows and the list is crossfaded into silence over it;
    // with munge-ends the new list's two ends are rendered. Null when the
    // new list cannot be made or the crossfade fails (the list is then as
    // it was).
    RegionList *ExtractRegions(int track, SampleNumber startSample, SampleNumber endSample, unsigned long fadeTime,
                               int mungeFlag, int mungeEndsFlag);

    // ---- hand every region to another structure ----------------------------
    void MapMerge(OffsetMap *map, SampleNumber from, SampleNumber to);
    // Rebases every region on the map; regions left empty are destroyed.
    void AdjustFileOffset(OffsetMap *map, SampleNumber a, SampleNumber b);
    // Hands every region to the engine to share its file.
    void ShareAllFiles(FileMap *map);
    // Each region in list order: its file and `track` into the track map;
    // rewritten through the file map (a region may be split or removed);
    // its clusters marked in use (every region; the first failure).
    void ListFiles(TrackMap *map, int track);
    void Map(FileMap *map);
    err::Code MarkRegions(ClusterMap *map) const;
    // Moves the list's audio into the disk group of destTrack: every region,
    // in order, is copied by one file map made for the call. The first
    // argument is not used.
    void BounceRegions(int, int destTrack);
    // The same with the caller's file map.
    void BounceRegions(FileMap &map, int destTrack);
    void ForceAllGroups(int group);
    void DestroyDuplicateRecoveryRegion(Region *r);

    // ---- publication to play streams (see the comment at the top) ---------
    void PublishFlag(int flag);
    int PublishFlag() const { return publication != nullptr; }
    void Publish();
    std::shared_ptr<const RegionListSnapshot> PlaySnapshot() const;

private:
    friend class RegionListEditScope;
    friend class RegionListDeferredCheck;
    struct Publication;

    template <class ReadOne>
    err::Code ReadRegions(unsigned long count, ReadOne readOne);
    void BeginEdit();
    void EndEdit();
    CNode *NewNode(CNode *prev, CNode *next);
    void FreeNode(CNode *node);
    bool ReserveNodes(int n);
    void Discard(Region *region, RegionList *delList, DelType type);
    void CopyToDelList(const Region *from, RegionList *delList, DelType type, SampleNumber trimStart,
                       SampleNumber trimEnd, const char *failText);
    void CheckAfterEdit() const;
    // Exchanges the regions (and node storage) of two lists; publication,
    // mask and debug flag stay with each list.
    void SwapRegions(RegionList &other);
    // MungeRegions's steps once the crossfade path is taken.
    struct MungeWindows {
        SampleNumber inStart, inEnd, outStart, outEnd;
    };
    err::Code RenderSeams(int track, RegionList *newList, SampleNumber startSample, SampleNumber endSample,
                          unsigned long fadeInTime, unsigned long fadeOutTime, int alignedFlag, bool markFlag,
                          MungeWindows w);
    // One crossfade edit as RenderSeams's steps see it; the renderer moves
    // the windows to the cluster bounds it rendered.
    struct SeamEdit {
        int track;
        SampleNumber startSample, endSample;
        unsigned long fadeInTime, fadeOutTime;
        int alignedFlag;
        bool markFlag;
        MungeWindows w;
    };
    // What a failed edit puts back: both lists as they were, and the fade
    // files from this index of the new-files map on deleted.
    struct SeamUndo {
        RegionList *savedList;
        RegionList *savedNew;
        int fileCountBefore;
    };
    void LogSeams(const SeamEdit &e) const;
    void RemoveBetweenWindows(const SeamEdit &e);
    err::Code RenderSeamWindows(SeamEdit &e, RegionList *newList, int *switched);
    void LayRenderedEdit(RegionList *newList, const SeamEdit &e, int switched);
    void UndoSeams(const SeamEdit &e, err::Code result, RegionList *newList, const SeamUndo &undo);
    void TrimAndMergeNew(RegionList *newList, const MungeWindows &w);
    // AddRawRegion's cases, one for each way N can meet the first region R
    // (at `cur`) it reaches; `next` is the position after R. Only
    // LaySplitting can fail (0: a region could not be made, nothing changed).
    struct Laying {
        Region *N;
        RegionList *delList;
        DelType type;
    };
    bool LayOverList(const Laying &lay);
    void LayReplacing(void *cur, Region *R, const Laying &lay, const char *text);
    void LayEndingWith(void *cur, Region *R, const Laying &lay);
    int LaySplitting(void *cur, Region *R, const Laying &lay);
    void LayOverStart(void *cur, Region *R, const Laying &lay);
    void LayBeyondEnd(void *cur, void *next, Region *R, const Laying &lay);
    void TrimFollowing(void *next, const Laying &lay);

    CNode *m_pNodeHead = nullptr;
    CNode *m_pNodeTail = nullptr;
    int m_nCount = 0;
    CNode *m_pNodeFree = nullptr;
    CPlex *m_pBlocks = nullptr;
    int m_nBlockSize;
    uint32_t listMask = 0;
    int debugFlag = 0;
    // Above 0 while a run of lays is checked once at its end instead of
    // after every lay (RegionListDeferredCheck).
    int deferredChecks = 0;
    std::unique_ptr<Publication> publication;  // set while published

    static int clusterFillRatio;
};
