// Controller: the edit frame and the edits that work on a time range of the
// selected tracks in place (erase, insert).
//
// Every edit runs the same steps in the same order (EditFrame): the link
// hears of it first, the transport stops, the song semaphore keeps the
// display off the lists, the disk space of its crossfades is checked per
// disk group before anything changes, an undo level opens, each track of
// the working mask is rewritten (saving its list on the first change), the
// queued crossfades are rendered, the edit is closed and the changed lists
// go to the engine. A failure of the work or of the render puts back the
// song's lists, the clipboard, the pending-edit record and the undo ring as
// they were (EditRollback.h) and is returned: never a failure answered as
// success.
#include <cstdint>

#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "control/EditRollback.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Fade.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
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

err::Code Controller::GroupSpaceCheck(int operation, PhysicalChannelMask tracks,
                                      const std::function<unsigned long(int track, int group)> &kbytes)
{
    if (!theRI8)
        return err::NoError;
    unsigned long needed[kGroups] = {};
    err::Code result = err::NoError;
    for (int track = 0; track < 48; ++track) {
        if (!tracks.Track(track))
            continue;
        int group = theRI8->Track2Group(track);
        if (group < 0 || group >= kGroups)
            continue;
        needed[group] += kbytes(track, group);
        if ((long long)needed[group] >= (long long)theRI8->DiskFree(group)) {
            RTXDebug::Printf("%s: TR%02d group %d needs %luK, %ldK free\n", Song::GetUndoName(operation, 1), track,
                             group, needed[group], theRI8->DiskFree(group));
            result = err::Failed;
        }
    }
    return result;
}

err::Code Controller::EditSpaceCheck(int operation, PhysicalChannelMask tracks, SampleNumber length)
{
    return GroupSpaceCheck(operation, tracks, [operation, length](int, int group) {
        return (unsigned long)Fade::MungeSpaceRequired(NPEData::MungeCount(operation),
                                                       theRI8->Volume(theRI8->CurrentVolume(group)), length);
    });
}

err::Code Controller::EditFrame(int operation, LongOpBlock *block, const EditSteps &steps)
{
    if (!song || !system)
        return err::NoError;
    // The link refuses an edit it cannot repeat on every unit (a paste of
    // more points than one link frame carries): then no unit runs it.
    if (theRovazUriz && theRovazUriz->Edit(steps.linkOperation ? steps.linkOperation : operation, system->NPE()) != 0)
        return err::CommandRefused;
    RovazUrizBlock link;
    // A clipboard the engine plays is shifted to the song's time: it is
    // handed back before an edit reads or changes it.
    EndListening();
    // The edit runs on whatever the stop left: a stop without an engine has
    // logged itself, and the lists are the song's, not the engine's.
    (void)DoStop(0);
    RTXSemaphoreBlock hold(Grafix::SongSem());
    err::Code space = err::NoError;
    if (steps.level != EditLevel::OpenOnly)
        space = steps.spaceCheck ? steps.spaceCheck() : EditSpaceCheck(operation, steps.tracks, steps.spaceLength);
    if (space != err::NoError) {
        if (theRovazUriz)
            theRovazUriz->EditFailed(1);
        return space;
    }
    return steps.level == EditLevel::Current ? EditInCurrentLevel(operation, block, steps)
                                             : EditInNewLevel(operation, block, steps);
}

err::Code Controller::EditInNewLevel(int operation, LongOpBlock *block, const EditSteps &steps)
{
    EditRollback before;
    SaveBeforeEdit(before);
    // Setting the edit flag cannot fail: it answers err::NoError.
    (void)DoSetEditFlag(2);
    // Opening the undo level cannot fail: it answers err::NoError.
    (void)DoPreEdit(operation);
    if (steps.prepare)
        steps.prepare();
    if (steps.level == EditLevel::OpenOnly) {
        // Only the level and its copies: nothing to render, nothing changed
        // to hand over; the linked units catch up before the first try.
        err::Code result = RunEditWork(block, steps);
        CommitEdit(before);
        if (theRovazUriz)
            theRovazUriz->WaitForSlaves(60, 1);
        return result;
    }
    Fade::InitMunge();
    err::Code result = RunEditWork(block, steps);
    if (result == err::NoError)
        result = Fade::PerformMunge();
    result = EndEdit(before, result, Song::GetUndoName(operation, 1));
    return result != err::NoError ? result : Shortfall(steps);
}

err::Code Controller::EndEdit(EditRollback &before, err::Code result, const char *name,
                              const std::function<void()> &putBack)
{
    if (result != err::NoError) {
        RTXDebug::Printf("%s: crossfade render failed (%d): the edit is put back\n", name, int(result));
        RollBackEdit(before);
        if (putBack)
            putBack();
        if (theRovazUriz)
            theRovazUriz->EditFailed(1);
    } else {
        CommitEdit(before);
        PostEdit();
    }
    DownloadChanges(CurSample());
    return result;
}

err::Code Controller::EditInCurrentLevel(int operation, LongOpBlock *block, const EditSteps &steps)
{
    if (steps.prepare)
        steps.prepare();
    Fade::InitMunge();
    err::Code result = RunEditWork(block, steps);
    if (result == err::NoError)
        result = Fade::PerformMunge();
    if (result != err::NoError) {
        RTXDebug::Printf("%s: crossfade render failed (%d): the tracks are put back\n", Song::GetUndoName(operation, 1),
                         int(result));
        if (steps.putBack)
            steps.putBack();
        SmartDelete("Munge", Fade::NewFilesMap());
        Fade::InitMunge();
        if (theRovazUriz)
            theRovazUriz->EditFailed(1);
        DownloadChanges(CurSample());
        return result;
    }
    PostEdit();
    DownloadChanges(CurSample());
    return Shortfall(steps);
}

err::Code Controller::Shortfall(const EditSteps &steps)
{
    const err::Code result = steps.shortfall ? steps.shortfall() : err::NoError;
    if (result != err::NoError && theRovazUriz)
        theRovazUriz->EditFailed(1);
    return result;
}

err::Code Controller::RunEditWork(LongOpBlock *block, const EditSteps &steps)
{
    if (steps.work)
        return steps.work();
    const int perLogical = PhysicalTracksPerLogicalTrack(0);
    for (int track = 0; track < 48; ++track) {
        if (!steps.tracks.Track(track))
            continue;
        if (block)
            block->Printf("    TRACK%2d     ", track / (perLogical > 0 ? perLogical : 1) + 1);
        if (err::Code result = steps.perTrack(track))
            return result;
        ::RegionList *list = song->RegionList(track);
        if (steps.marksEdits && list && song->FileFlattenMungeRatio() <= 99)
            list->ContainsEdits(1);
    }
    return err::NoError;
}

// ---- erase ------------------------------------------------------------------

err::Code Controller::DoNPEErase(LongOpBlock *block)
{
    if (!system)
        return err::NoError;
    const NPEData *npe = system->NPE();
    EditSteps steps;
    steps.tracks =
        npe->FromTracks() & (theRI8 ? theRI8->InstalledStorageTracksMask() : PhysicalChannelMask::AllTracks());
    // With super-reclaim on, the erased audio may be freed at once and its
    // length counts; otherwise the fades alone.
    steps.spaceLength = Prefs()->SuperReclaimFlag() ? npe->FromLength() : SampleNumber(1);
    steps.perTrack = [this](int track) { return NPEErase(track); };
    steps.marksEdits = true;
    return EditFrame(kErase, block, steps);
}

err::Code Controller::NPEErase(int track)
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
    EraseOverview(track);
    const err::Code result =
        M_EraseTrack(track, song->RegionList(track), SampleNumber((long long)npe->FromStart() + offset),
                     SampleNumber((long long)npe->FromEnd() - offset), count);
    ChangeTrack(track);
    return result;
}

// ---- insert -------------------------------------------------------------------

err::Code Controller::DoNPEInsert(LongOpBlock *block)
{
    if (!system)
        return err::NoError;
    const NPEData *npe = system->NPE();
    EditSteps steps;
    steps.tracks =
        npe->FromTracks() & (theRI8 ? theRI8->InstalledStorageTracksMask() : PhysicalChannelMask::AllTracks());
    steps.perTrack = [this](int track) { return NPEInsert(track); };
    steps.marksEdits = true;
    return EditFrame(kInsert, block, steps);
}

err::Code Controller::NPEInsert(int track)
{
    const NPEData *npe = system->NPE();
    if (!(npe->FromEnd() > npe->FromStart()))
        AssertFailedLine("theSystem->NPE()->FromEnd() > theSystem->NPE()->FromStart()", __FILE__, __LINE__, 0);
    const long long length = (long long)npe->FromEnd() - (long long)npe->FromStart();
    SaveUndo(track);
    err::Code result = err::NoError;
    if (length != 0) {
        result = M_InsertTrackForward(track, song->RegionList(track), npe->FromStart(), (unsigned long)uint32_t(length),
                                      (unsigned long)uint32_t(npe->EditXfadeCount()));
        InsertOverview(track);
    }
    ChangeTrack(track);
    return result;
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

bool Controller::IsTrackBounce(LogicalChannelMask from, LogicalChannelMask to) const
{
    if (!theRI8)
        return false;
    const PhysicalChannelMask source = Logical2PhysicalMask(from), destination = Logical2PhysicalMask(to);
    int count = 0;
    for (int track = 0; track < 48; ++track) {
        if (!source.Track(track))
            continue;
        int d = NPEGetTrack(destination, count++);
        if (d >= 0 && theRI8->Track2Group(track) != theRI8->Track2Group(d))
            return true;
    }
    return false;
}
