// The song's undo levels: a ring of UndoDimension levels whose newest entry
// is UndoLevel. Each level owns the region lists it saved, and its clipboard
// and edit parameters once they are made.
#include <new>

#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"

namespace {

// Stores, empties, orders and reloads the song's undo levels. An operation of 0 marks a level as
// empty: UndoReset sets it, and UndoWriteOrder passes such levels over when a save asks for the
// sequence. Loading goes through ReadUndoLevels, which places the levels in the ring and leaves
// their contents to a reader callback, so it serves text and binary files alike.
const char *const kUndoNames[14] = {
    nullptr, "RECORD", "CUT",     "COPY",   "PASTE",  "MOVE", "ERASE",
    "LOOP",  "SLIDE",  "REVERSE", "IMPORT", "INSERT", "GAIN", "PITCH",
};

}  // namespace

const char *Song::GetUndoName(int operation, int unknown)
{
    // Operation 0 has a null entry and is treated like a number outside the table: null, or the
    // placeholder if unknown is nonzero.
    const char *name = operation >= 0 && operation < 14 ? kUndoNames[operation] : nullptr;
    if (!name && unknown)
        name = "?UNKNOWN?";
    return name;
}

PhysicalChannelMask Song::UndoMask(int level) const
{
    PhysicalChannelMask mask;
    if (ValidLevel(level))
        for (int t = 0; t < kTracks; ++t)
            if (undoLists[level][t])
                mask.SetTrack(t);
    return mask;
}

void Song::UndoReset(int level)
{
    if (!ValidLevel(level))
        return;
    // The reference lets the loop clear the array slot itself, and it does so before the list is
    // destroyed, so the slot never points to a dying list. The leading :: is needed because Song
    // has a member of the same name.
    for (::RegionList *&list : undoLists[level]) {
        ::RegionList *detached = list;
        list = nullptr;
        if (detached) {
            detached->DestroyAll();
            delete detached;
        }
    }
    if (Clipboard *clip = undoClip[level]) {
        undoClip[level] = nullptr;
        clip->Reset(0);
        delete clip;
    }
    if (NPEData *npe = undoNPE[level]) {
        undoNPE[level] = nullptr;
        npe->Reset(0);
        delete npe;
    }
    undoCurSample[level] = SampleNumber::ZeroBias();
    undoFlag[level] = 0;
    undoOperation[level] = 0;
}

Clipboard *Song::UndoClip(int level)
{
    if (!ValidLevel(level))
        return nullptr;
    // Made on first use and kept until UndoReset. Callers must be ready for null, both for an
    // invalid level and when memory runs out.
    if (!undoClip[level]) {
        undoClip[level] = new (std::nothrow) Clipboard;
        if (!undoClip[level]) {
            RTXDebug::Printf("CAN'T CREATE UNDO CLIPBOARD: %d bytes of memory available\n",
                             int(RTXMemory::AvailableMemory()));
            return nullptr;
        }
        if (MORVA_superDebugFlag)
            RTXDebug::Printf("Alloc Undo clip level %d: %d bytes of memory available\n", level,
                             int(RTXMemory::AvailableMemory()));
    }
    return undoClip[level];
}

NPEData *Song::UndoNPE(int level)
{
    if (!ValidLevel(level))
        return nullptr;
    if (!undoNPE[level]) {
        undoNPE[level] = new (std::nothrow) NPEData;
        if (!undoNPE[level]) {
            RTXDebug::Printf("CAN'T CREATE UNDO NPE: %d bytes of memory available\n",
                             int(RTXMemory::AvailableMemory()));
            return nullptr;
        }
        if (MORVA_superDebugFlag)
            RTXDebug::Printf("Alloc Undo NPE level %d: %d bytes of memory available\n", level,
                             int(RTXMemory::AvailableMemory()));
    }
    return undoNPE[level];
}

int Song::UndoWriteOrder(int largest, int order[kUndoLevels]) const
{
    int dim = ClampUndoDimension(undoDimension);
    // Adding dim takes care of a negative undoLevel: -1 in a ring of 5 gives 4.
    int newest = ((undoLevel % dim) + dim) % dim;
    int saved[kUndoLevels];
    int count = 0;
    // From the oldest to the newest: the walk ends at UndoLevel itself.
    for (int k = 1; k <= dim; ++k) {
        // With newest 2 and dim 5 the levels come as 3, 4, 0, 1, 2.
        int level = (newest + k) % dim;
        if (undoOperation[level] != 0 && undoFlag[level] == 0)
            saved[count++] = level;
    }
    // A limit drops the oldest: 4 saved levels with largest 2 skip the first two. A negative
    // largest keeps them all.
    int skip = largest >= 0 && count > largest ? count - largest : 0;
    for (int i = skip; i < count; ++i)
        order[i - skip] = saved[i];
    return count - skip;
}

err::Code Song::ReadUndoLevels(int count, int largest, UndoLevelReader readLevel, void *context)
{
    if (largest < 0)
        largest = 0;
    if (largest > kUndoLevels)
        largest = kUndoLevels;
    // 16777216 bytes is 16 MB; with no more than that installed, at most 10 levels are kept.
    if (largest > 10 && RTXMemory::InstalledMemory() <= 16777216)
        largest = 10;
    // A file cannot hold more levels than its ring.
    undoDimension = ClampUndoDimension(undoDimension);
    if (count < 0)
        count = 0;
    if (count > undoDimension)
        count = undoDimension;
    undoLevel = 0;
    err::Code status = err::NoError;
    // Surplus levels must be read to get past them. With count 5 and largest 3, the first two are
    // read into slot 0 and reset, the third stays in slot 0, the fourth goes to slot 1 and the
    // fifth to slot 2, where undoLevel stops as the newest.
    for (int i = 1; i <= count && status == 0; ++i) {
        status = readLevel ? readLevel(this, undoLevel, context) : err::NoError;
        if (status != 0)
            break;
        if (i <= count - largest)
            UndoReset(undoLevel);  // among the oldest surplus: its slot is read again
        else if (i < count)
            ++undoLevel;
    }
    // Shrunk last, because the file's own ring size had to bound count first.
    if (largest < undoDimension)
        undoDimension = ClampUndoDimension(largest);
    if (status != 0)
        RTXDebug::Printf("Error %d reading %d undo levels\n", status, count);
    return status;
}
