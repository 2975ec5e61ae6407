// Controller: the edit frame and the edits that work on a time range of the
// selected tracks in place (erase, insert).
//
// Every edit runs the same steps in the same order (EditFrame): the link
// hears of it first, the transport stops, the song semaphore keeps the
// display off the lists, the disk space of its crossfades is checked per
// disk group before anything changes, an undo level opens, each track of
// the working mask is rewritten (saving its list on the first change), the
// queued crossfades are rendered, the edit is closed and the changed lists
// go to the engine.
#include <cstdint>

#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "panel/LongOpBlock.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Fade.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "util/UtilHooks.h"

namespace {

constexpr int kGroups = 36;
constexpr int kErase = 6;
constexpr int kInsert = 11;

// The crossfade position of an edit: where the fades lie around its edges.
enum XfadePosition { kMid = 0, kPre = 1, kPost = 2 };

}  // namespace

unsigned long M_BounceKbytes(int source, int destination, const RegionList *list)
{
    if (!theRI8 || !list || theRI8->Track2Group(source) == theRI8->Track2Group(destination))
        return 0;
    return list->DiskSpace();
}

int Controller::EditSpaceCheck(int operation, PhysicalChannelMask tracks, SampleNumber length)
{
    if (!theRI8)
        return 0;
    unsigned long needed[kGroups] = {};
    int result = 0;
    for (int track = 0; track < 48; ++track) {
        if (!tracks.Track(track))
            continue;
        int group = theRI8->Track2Group(track);
        if (group < 0 || group >= kGroups)
            continue;
        needed[group] += (unsigned long)Fade::MungeSpaceRequired(
            NPEData::MungeCount(operation), theRI8->Volume(theRI8->CurrentVolume(group)), length);
        if ((long long)needed[group] >= (long long)theRI8->DiskFree(group)) {
            RTXDebug::Printf("%s: TR%02d group %d needs %luK, %ldK free\n", Song::GetUndoName(operation, 1), track,
                             group, needed[group], theRI8->DiskFree(group));
            result = -1;
        }
    }
    return result;
}

int Controller::EditFrame(int operation, LongOpBlock *block, const EditSteps &steps)
{
    if (!song || !system)
        return 0;
    if (theRovazUriz)
        theRovazUriz->Edit(operation, system->NPE());
    RovazUrizBlock link;
    DoStop(0);
    RTXSemaphoreBlock hold(Grafix::SongSem());
    const int space = steps.spaceCheck ? steps.spaceCheck() : EditSpaceCheck(operation, steps.tracks, steps.spaceLength);
    if (space != 0) {
        if (theRovazUriz)
            theRovazUriz->EditFailed(1);
        return -1;
    }
    DoSetEditFlag(2);
    DoPreEdit(operation);
    if (steps.prepare)
        steps.prepare();
    Fade::InitMunge();
    const int perLogical = PhysicalTracksPerLogicalTrack(0);
    for (int track = 0; track < 48 && !steps.work; ++track) {
        if (!steps.tracks.Track(track))
            continue;
        if (block)
            block->Printf("    TRACK%2d     ", track / (perLogical > 0 ? perLogical : 1) + 1);
        steps.perTrack(track);
        ::RegionList *list = song->RegionList(track);
        if (steps.marksEdits && list && song->FileFlattenMungeRatio() <= 99)
            list->ContainsEdits(1);
    }
    if (steps.work)
        steps.work();
    if (err::Code rc = Fade::PerformMunge())
        RTXDebug::Printf("%s: crossfade render failed (%d)\n", Song::GetUndoName(operation, 1), int(rc));
    PostEdit();
    DownloadChanges(CurSample());
    return 0;
}

// ---- erase ------------------------------------------------------------------

int Controller::DoNPEErase(LongOpBlock *block)
{
    if (!system)
        return 0;
    const NPEData *npe = system->NPE();
    EditSteps steps;
    steps.tracks = npe->FromTracks() & (theRI8 ? theRI8->InstalledStorageTracksMask() : PhysicalChannelMask::AllTracks());
    // With super-reclaim on, the erased audio may be freed at once and its
    // length counts; otherwise the fades alone.
    steps.spaceLength = Prefs()->SuperReclaimFlag() ? npe->FromLength() : SampleNumber(1);
    steps.perTrack = [this](int track) { NPEErase(track); };
    steps.marksEdits = true;
    return EditFrame(kErase, block, steps);
}

void Controller::NPEErase(int track)
{
    const NPEData *npe = system->NPE();
    if (!(npe->FromEnd() > npe->FromStart()))
        AssertFailedLine("theSystem->NPE()->FromEnd() > theSystem->NPE()->FromStart()", __FILE__, __LINE__, 0);
    SaveUndo(track);
    const unsigned long count = (unsigned long)uint32_t(npe->EditXfadeCount());
    const long long half = (long long)(count / 2);
    long long offset = 0;
    if (npe->XfadeType() == kPre)
        offset = -half;
    else if (npe->XfadeType() == kPost)
        offset = half;
    M_EraseTrack(track, song->RegionList(track), SampleNumber((long long)npe->FromStart() + offset),
                 SampleNumber((long long)npe->FromEnd() - offset), count);
    ChangeTrack(track);
}

// ---- insert -------------------------------------------------------------------

int Controller::DoNPEInsert(LongOpBlock *block)
{
    if (!system)
        return 0;
    const NPEData *npe = system->NPE();
    EditSteps steps;
    steps.tracks = npe->FromTracks() & (theRI8 ? theRI8->InstalledStorageTracksMask() : PhysicalChannelMask::AllTracks());
    steps.perTrack = [this](int track) { NPEInsert(track); };
    steps.marksEdits = true;
    return EditFrame(kInsert, block, steps);
}

void Controller::NPEInsert(int track)
{
    const NPEData *npe = system->NPE();
    if (!(npe->FromEnd() > npe->FromStart()))
        AssertFailedLine("theSystem->NPE()->FromEnd() > theSystem->NPE()->FromStart()", __FILE__, __LINE__, 0);
    const long long length = (long long)npe->FromEnd() - (long long)npe->FromStart();
    SaveUndo(track);
    if (length != 0)
        M_InsertTrackForward(track, song->RegionList(track), npe->FromStart(), (unsigned long)uint32_t(length),
                             (unsigned long)uint32_t(npe->EditXfadeCount()));
    ChangeTrack(track);
}

// ---- track pairing ------------------------------------------------------------

int Controller::NPEGetTrack(PhysicalChannelMask mask, int n) const
{
    for (int track = 0; track < 48; ++track) {
        if (!mask.Track(track))
            continue;
        if (n == 0)
            return track;
        --n;
    }
    AssertFailedLine("FALSE", __FILE__, __LINE__, 0);
    return -1;
}

int Controller::IsTrackBounce(LogicalChannelMask from, LogicalChannelMask to) const
{
    if (!theRI8)
        return 0;
    const PhysicalChannelMask source = Logical2PhysicalMask(from), destination = Logical2PhysicalMask(to);
    int count = 0;
    for (int track = 0; track < 48; ++track) {
        if (!source.Track(track))
            continue;
        int d = NPEGetTrack(destination, count++);
        if (d >= 0 && theRI8->Track2Group(track) != theRI8->Track2Group(d))
            return 1;
    }
    return 0;
}
