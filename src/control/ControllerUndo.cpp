// Controller: undo levels, undo and redo, the pending-edit record, the
// crossfade times and the ownership of the clipboard's audio.
//
// The song keeps a ring of undo levels. A level in effect holds, for each
// track its edit changed, the list from before the edit; undone, it holds
// the list the edit had produced. Undo and redo only exchange pointers, so
// every list has exactly one owner at all times: the song, a level, or
// (for clipboard operations) a level's clipboard copy.
#include <cstdint>
#include <memory>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "control/EditRollback.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/FileMap.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "util/UtilHooks.h"

namespace {

// Undo levels record the clipboard of recordings too: the controller asks
// with the newest record version.
constexpr int kClipboardVersion = 292;

SampleNumber OnEditGrid(SampleNumber s, int mode) { return theAudio ? theAudio->EditBoundary(s, mode) : s; }

}  // namespace

// ---- crossfade lengths and the edit log ------------------------------------

unsigned long M_XfadeTime2Count(int ms, int rate)
{
    // Half the crossfade, with the 32-bit signed arithmetic of the record.
    int32_t product = int32_t(uint32_t(int64_t(ms) * int64_t(rate)));
    int32_t half = product / 2000;
    long long count = 2 * (long long)OnEditGrid(SampleNumber(half), 0);
    if (ms != 0 && count == 0)
        count = 2 * (long long)OnEditGrid(SampleNumber(1), 1);
    return (unsigned long)uint32_t(count);
}

void M_DumpNPE(int operation)
{
    if (operation < 2 || !theController || !theController->System())
        return;
    ::System *sys = theController->System();
    NPEData *npe = sys->NPE();
    Clipboard *clip = sys->Clip();
    const char *name = Song::GetUndoName(operation, 1);
    auto snap = [](SampleNumber s) { return s.IsInvalid() ? s : OnEditGrid(s, 0); };
    npe->FromStart(snap(npe->FromStart()));
    npe->FromEnd(snap(npe->FromEnd()));
    npe->FromRef(snap(npe->FromRef()));
    npe->ToStart(snap(npe->ToStart()));
    clip->Length(snap(clip->Length()));
    clip->RefDelta(snap(clip->RefDelta()));
    for (int i = 0; i < npe->PointCount() && i < NPEData::kMaxPoints; ++i)
        npe->PastePoint(i, OnEditGrid(npe->PastePoint(i), 0));
    PhysicalChannelMask from = npe->FromTracks(), to = npe->ToTracks(), clipMask = sys->ClipMask();
    RTXDebug::Printf("%s: FROM[TR=%06lx %06lx ST=%09llx EN=%09llx REF=%09llx] TO[TR=%06lx %06lx ST=%09llx]\n", name,
                     from.Tracks(0, 24), from.Tracks(24, 24), (long long)npe->FromStart(), (long long)npe->FromEnd(),
                     (long long)npe->FromRef(), to.Tracks(0, 24), to.Tracks(24, 24), (long long)npe->ToStart());
    RTXDebug::Printf("%s: CLIP[TR=%06lx %06lx LN=%09llx SD=%09llx] LC=%08x SL=%08x EM=%08x EXT=%08x XTY=%d\n", name,
                     clipMask.Tracks(0, 24), clipMask.Tracks(24, 24), (long long)clip->Length(),
                     (long long)clip->RefDelta(), unsigned(npe->LoopCount()), unsigned(npe->SlideTime()),
                     unsigned(npe->EditMode()), unsigned(npe->EditXfadeTime()), npe->XfadeType());
}

// ---- opening and closing an edit -------------------------------------------

err::Code Controller::DoPreEdit(int operation)
{
    M_DumpNPE(operation);
    MarkDirty(2);
    InitUndo(operation);
    Fade::ResetNewFiles();
    SaveOverviewEntries();
    MarkDirty(1);
    return err::NoError;
}

void Controller::InitUndo(int operation)
{
    if (!song || !system)
        return;
    Clipboard *clip = system->Clip();
    const bool clipboardOperation = IsClipboardOperation(operation, kClipboardVersion);
    if (clipboardOperation) {
        if (song->AudioFormat() == clip->SourceAudioFormat())
            OwnClipboard();
        else
            clip->Reset(SampleNumber(0));
    }
    int dimension = song->UndoDimension();
    int level = 0;
    if (dimension != 0) {
        // Dropping levels cannot fail: it answers err::NoError.
        (void)DoResetUndo(dimension - 1);
        level = (song->UndoLevel() + 1) % dimension;
    } else {
        SmartUndo(song, 0);
        song->UndoReset(0);
    }
    song->UndoLevel(level);
    song->UndoOperation(level, operation);
    song->UndoCurSample(level, CurSample());
    system->NPE()->SaveUndo(song->UndoNPE(level));
    if (clipboardOperation)
        clip->SaveUndo(song->UndoClip(level));
}

::RegionList *Controller::SaveUndo(int track)
{
    if (!song || track < 0 || track >= 48)
        return nullptr;
    int level = song->UndoLevel();
    if (::RegionList *saved = song->UndoList(level, track))
        return saved;
    ::RegionList *list = song->RegionList(track);
    if (!list)
        return nullptr;
    if (MORVA_superDebugFlag)
        RTXDebug::Printf("track %d save undo %d regions with %d bytes of memory available\n", track, list->GetCount(),
                         int(RTXMemory::AvailableMemory()));
    ::RegionList *copy = list->Duplicate();
    song->UndoList(level, track, copy);
    return copy;
}

void Controller::SwapUndo(int level, int track)
{
    if (!song)
        return;
    ::RegionList *live = song->RegionList(track);
    ::RegionList *kept = song->UndoList(level, track);
    song->RegionList(track, kept);
    song->UndoList(level, track, live);
    if (kept)
        kept->DebugFlag(1);
}

void Controller::PostEdit()
{
    if (song && song->UndoDimension() == 0) {
        SmartUndo(song, 0);
        song->UndoReset(0);
        MarkDirty(1);
    }
    // The reclaim logs its own failures and always answers err::NoError.
    (void)SmartReclaim();
    SmartDelete("Munge", Fade::NewFilesMap());
    if (theRovazUriz)
        theRovazUriz->WaitForSlaves(60, 1);
    SaveOverviewEntries();
}

// ---- putting back a failed edit --------------------------------------------

Controller::EditRollback::Level::~Level()
{
    for (::RegionList *&list : lists) {
        if (list) {
            list->DestroyAll();
            delete list;
        }
        list = nullptr;
    }
}

void Controller::EditRollback::Swap(::Song *target, Level &held)
{
    const int level = held.level;
    const int operation = target->UndoOperation(level), flag = target->UndoFlag(level);
    const SampleNumber curSample = target->UndoCurSample(level);
    target->UndoOperation(level, held.operation);
    target->UndoFlag(level, held.flag);
    target->UndoCurSample(level, held.curSample);
    held.operation = operation;
    held.flag = flag;
    held.curSample = curSample;
    for (int track = 0; track < 48; ++track) {
        ::RegionList *list = target->UndoList(level, track);
        target->UndoList(level, track, held.lists[track]);
        held.lists[track] = list;
    }
    if (Clipboard *clip = target->UndoClip(level))
        held.clip.SwapUndo(clip);
    if (NPEData *npe = target->UndoNPE(level))
        std::swap(*npe, held.npe);
}

void Controller::SaveBeforeEdit(EditRollback &before)
{
    before.undoLevel = song->UndoLevel();
    Clipboard *clip = system->Clip();
    clip->SaveUndo(&before.clip);
    before.clipExtraXfadeData = clip->HasExtraXfadeData();
    before.npe = *system->NPE();
    // The levels the new level drops (InitUndo): with undo on, every undone
    // level and the oldest, whose slot the new level takes; with undo off,
    // level 0. They leave the ring until the edit is committed or put back.
    auto take = [this, &before](int level) {
        auto held = std::make_unique<EditRollback::Level>();
        held->level = level;
        EditRollback::Swap(song, *held);
        before.dropped.push_back(std::move(held));
    };
    const int dimension = song->UndoDimension();
    if (dimension == 0) {
        take(0);
        return;
    }
    const int next = (song->UndoLevel() + 1) % dimension;
    for (int level = 0; level < dimension; ++level)
        if (level == next || song->UndoFlag(level))
            take(level);
}

void Controller::CommitEdit(EditRollback &before)
{
    // Each dropped level goes back into its slot just long enough for the
    // ring's own reset: its audio bookkeeping, then empty. What the new edit
    // put in that slot is swapped out meanwhile and back after. The ring
    // drops levels before an edit changes anything; here the edit has run,
    // so a file the dropped level names is still in use when the new level
    // (swapped out meanwhile) or a level dropped after this one names it.
    auto names = [](const EditRollback::Level &level, const FileID &id) {
        for (const ::RegionList *list : level.lists)
            if (list && list->IsFileUsed(id))
                return true;
        return level.clip.IsFileUsed(id);
    };
    for (size_t i = 0; i < before.dropped.size(); ++i) {
        EditRollback::Level &held = *before.dropped[i];
        if (held.operation == 0)
            continue;
        EditRollback::Swap(song, held);
        SmartUndo(song, held.level, [&](const FileID &id) {
            if (names(held, id))
                return true;
            for (size_t j = i + 1; j < before.dropped.size(); ++j)
                if (before.dropped[j]->operation != 0 && names(*before.dropped[j], id))
                    return true;
            return false;
        });
        song->UndoReset(held.level);
        EditRollback::Swap(song, held);
    }
    before.dropped.clear();
}

void Controller::RollBackEdit(EditRollback &before)
{
    // The song's lists: every track the edit saved gets its list from
    // before back; the edited lists go with the edit's level.
    const int level = song->UndoLevel();
    for (int track = 0; track < 48; ++track)
        if (song->UndoList(level, track)) {
            SwapUndo(level, track);
            ChangeTrack(track);
        }
    song->UndoReset(level);
    // The fade files of the failed render: no list names them any more.
    // Operations still queued are dropped unrendered.
    SmartDelete("Munge", Fade::NewFilesMap());
    Fade::InitMunge();
    for (auto held = before.dropped.rbegin(); held != before.dropped.rend(); ++held)
        EditRollback::Swap(song, **held);
    before.dropped.clear();
    song->UndoLevel(before.undoLevel);
    Clipboard *clip = system->Clip();
    clip->SwapUndo(&before.clip);
    clip->HasExtraXfadeData(before.clipExtraXfadeData);
    *system->NPE() = before.npe;
}

// ---- undo and redo ------------------------------------------------------------

err::Code Controller::DoUndoEdit() { return UndoRedo(false); }

err::Code Controller::DoRedoEdit() { return UndoRedo(true); }

err::Code Controller::UndoRedo(bool redo)
{
    if (!song || !system)
        return err::NoError;
    EndListening();  // undo may exchange the clipboard the engine plays
    const int level = UndoRedoLevel(redo);
    if (level < 0)
        return err::NoError;
    const int operation = song->UndoOperation(level);
    SaveOverviewEntries();
    if (theRovazUriz)
        theRovazUriz->Undo(song->UndoFlag(level), operation);
    {
        RovazUrizBlock link;
        // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
        (void)DoStop(0);
        LogUndoRedo(level, redo);
        RTXSemaphoreBlock hold(Grafix::SongSem());
        // Setting the edit flag cannot fail: it answers err::NoError.
        (void)DoSetEditFlag(2);
        ExchangeUndoLevel(level, redo);
        MarkDirty(3);
    }
    DownloadChanges(CurSample());
    return err::NoError;
}

int Controller::UndoRedoLevel(bool redo) const
{
    const int dimension = song->UndoDimension();
    // Callers ask only for a level that can be undone or redone; anything
    // else is reported and refused before it can touch a list.
    if (dimension == 0) {
        AssertFailedLine("theSong->UndoDimension()", __FILE__, __LINE__, 0);
        return -1;
    }
    const int level = redo ? (song->UndoLevel() + 1) % dimension : song->UndoLevel();
    if (song->UndoOperation(level) == 0) {
        AssertFailedLine("operation", __FILE__, __LINE__, 0);
        return -1;
    }
    // Undoing a level that is undone already would apply its edit again
    // (and redoing one in effect take it back): both are refused. With a
    // full ring undone to its end, the level before the oldest is such a
    // level.
    if (song->UndoFlag(level) != (redo ? 1 : 0)) {
        AssertFailedLine(redo ? "theSong->UndoFlag(level)" : "!theSong->UndoFlag(level)", __FILE__, __LINE__, 0);
        return -1;
    }
    return level;
}

void Controller::LogUndoRedo(int level, bool redo) const
{
    const int dimension = song->UndoDimension();
    int inEffect = 0, used = 0;
    for (int i = 0; i < dimension; ++i)
        if (song->UndoOperation(i) != 0) {
            ++used;
            if (!song->UndoFlag(i))
                ++inEffect;
        }
    PhysicalChannelMask levelMask = song->UndoMask(level), clipMask = system->ClipMask(), undoClipMask;
    if (IsClipboardOperation(song->UndoOperation(level), kClipboardVersion) && song->UndoClip(level))
        undoClipMask = song->UndoClip(level)->TrackMask();
    RTXDebug::Printf("%s %s: LEVEL=%d/%d, TRACKS=%06lx %06lx CLIPBOARD=%06lx %06lx UNDOCLIP=%06lx %06lx\n",
                     song->UndoFlag(level) ? "REDO" : "UNDO", song->UndoName(level, 1), redo ? inEffect + 1 : inEffect,
                     used, levelMask.Tracks(0, 24), levelMask.Tracks(24, 24), clipMask.Tracks(0, 24),
                     clipMask.Tracks(24, 24), undoClipMask.Tracks(0, 24), undoClipMask.Tracks(24, 24));
}

void Controller::ExchangeUndoLevel(int level, bool redo)
{
    const int dimension = song->UndoDimension();
    const int operation = song->UndoOperation(level);
    const int undone = song->UndoFlag(level);
    Clipboard *clip = system->Clip();
    system->NPE()->SwapUndo(song->UndoNPE(level));
    if (IsClipboardOperation(operation, kClipboardVersion)) {
        if (song->AudioFormat() == clip->SourceAudioFormat())
            OwnClipboard();
        else
            clip->Reset(SampleNumber(0));
        clip->SwapUndo(song->UndoClip(level));
        LoadClipboardOverview();
    }
    const PhysicalChannelMask editMask = PhysEditMask();
    for (int track = 0; track < 48; ++track) {
        ::RegionList *kept = song->UndoList(level, track);
        if (!kept)
            continue;
        if (redo && operation == 1 && !editMask.Track(track)) {
            // A recording is redone only on the tracks being edited;
            // the others keep what they have now.
            song->UndoList(level, track, nullptr);
            kept->DestroyAll();
            delete kept;
            continue;
        }
        SwapUndo(level, track);
        ChangeTrack(track);
        QueueTrackOverview(track);
    }
    ReadOverviewEntries();
    song->UndoFlag(level, undone ? 0 : 1);
    if (redo) {
        if (NPEData *copy = song->UndoNPE(level))
            copy->FromTracks(ChangedTracks());
        song->UndoLevel(level);
    } else {
        song->UndoLevel((dimension + level - 1) % dimension);
    }
}

void Controller::ResetUndo(::Song *target, int keep)
{
    if (!target)
        return;
    const int dimension = target->UndoDimension();
    int level = target->UndoLevel();
    for (int i = 1; i <= dimension; ++i) {
        if (i > keep || target->UndoFlag(level)) {
            if (MORVA_superDebugFlag)
                RTXDebug::Printf("Reset Undo level %d: %d bytes of memory available\n", level,
                                 int(RTXMemory::AvailableMemory()));
            if (target->UndoOperation(level) != 0)
                SmartUndo(target, level);
            target->UndoReset(level);
            MarkDirty(1);
        }
        level = (dimension + level - 1) % dimension;
    }
}

err::Code Controller::DoResetUndo(int keep)
{
    RTXSemaphoreBlock hold(Grafix::SongSem());
    ResetUndo(song, keep);
    return err::NoError;
}

// ---- the pending-edit record ------------------------------------------------

err::Code Controller::DoUndoNPE()
{
    if (!song || !system || song->UndoDimension() == 0)
        return err::NoError;
    NPEData *npe = system->NPE();
    npe->SwapUndo(song->UndoNPE(song->UndoLevel()));
    // The engine's failure is logged by DoXfadeTime itself; it answers err::NoError.
    (void)DoXfadeTime(npe->EditXfadeTime(), npe->PlayXfadeTime(), npe->PunchXfadeTime(), npe->DonePunchXfadeTime());
    MarkDirty(2);
    return err::NoError;
}

void Controller::NPEGetData(NPEData *record) const
{
    if (record && system)
        *record = *system->NPE();
}

void Controller::NPESetData(const NPEData *record)
{
    if (!record || !system)
        return;
    NPEData *npe = system->NPE();
    int type = npe->XfadeType();
    *npe = *record;
    npe->XfadeType(type);
    if (theRovazUriz) {
        theRovazUriz->FromTracksMask(npe->FromTracks());
        theRovazUriz->ToTracksMask(npe->ToTracks());
    }
}

err::Code Controller::DoXfadeTime(int edit, int play, int punch, int donePunch)
{
    if (theRovazUriz) {
        theRovazUriz->SetParameter(4, (unsigned long)edit, 0, nullptr);
        theRovazUriz->SetParameter(5, (unsigned long)play, 0, nullptr);
        theRovazUriz->SetParameter(6, (unsigned long)punch, 0, nullptr);
        theRovazUriz->SetParameter(7, (unsigned long)donePunch, 0, nullptr);
    }
    RovazUrizBlock link;
    NPEXfadeTime(edit, play, punch, donePunch);
    if (theRI8 && system) {
        const NPEData *npe = system->NPE();
        PrintError(theRI8->SetXfadeTime((unsigned long)npe->PlayXfadeTime(), (unsigned long)npe->PunchXfadeTime(),
                                        (unsigned long)npe->DonePunchXfadeTime()),
                   "Engine SetXfadeTime");
    }
    return err::NoError;
}

void Controller::NPEXfadeTime(int edit, int play, int punch, int donePunch)
{
    if (!system)
        return;
    NPEData *npe = system->NPE();
    npe->EditXfadeTime(edit);
    npe->PlayXfadeTime(play);
    npe->PunchXfadeTime(punch);
    npe->DonePunchXfadeTime(donePunch);
    npe->EditXfadeCount(int(M_XfadeTime2Count(edit, int(SampleRate()))));
}

// ---- the clipboard's audio ----------------------------------------------------

void Controller::OwnClipboard()
{
    if (!system)
        return;
    Clipboard *clip = system->Clip();
    const int project = Prefs()->CurProject();
    if (clip->SourceProjNum() == -1) {
        clip->SourceProjNum(project);
        clipPromotionMap.reset();
        return;
    }
    if (clip->SourceProjNum() == 0 || clip->IsOwnedBy(project)) {
        clipPromotionMap.reset();
        return;
    }
    // The files belong to another project: that project must name them as
    // shared before this one may use (and later free) them. A map kept
    // from a promotion that failed is tried again as it was.
    if (!clipPromotionMap) {
        clipPromotionMap = std::make_shared<FileMap>();
        clip->ShareAllFiles(clipPromotionMap.get());
    }
    err::Code status = err::NoError;
    if (clipPromotionMap->Count() != 0) {
        // The save logs its own outcome and keeps the dirty marks it could not save; this step goes on.
        (void)DoSaveState(0);
        status = LoadProject(clip->SourceProjNum(), 0, clipPromotionMap.get(), 1, 0);
        RTXDebug::Printf(" %s files from proj %d\n", status != err::NoError ? "Can't promote" : "Promoted",
                         clip->SourceProjNum());
        NewTempSong();
    }
    if (status != err::NoError) {
        // Marking the clipboard shared now would let a later delete remove
        // audio the source project still names: keep it owned and retry at
        // the next clipboard operation.
        RTXDebug::Printf("Can't promote: status %d, clipboard stays with proj %d\n", int(status),
                         clip->SourceProjNum());
        return;
    }
    clip->SourceProjNum(0);
    clipPromotionMap.reset();
}
