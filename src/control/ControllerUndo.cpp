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

SampleNumber OnEditGrid(SampleNumber s, int mode)
{
    return theAudio ? theAudio->EditBoundary(s, mode) : s;
}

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
                     from.Tracks(0, 24), from.Tracks(24, 24), (long long)npe->FromStart(),
                     (long long)npe->FromEnd(), (long long)npe->FromRef(), to.Tracks(0, 24), to.Tracks(24, 24),
                     (long long)npe->ToStart());
    RTXDebug::Printf("%s: CLIP[TR=%06lx %06lx LN=%09llx SD=%09llx] LC=%08x SL=%08x EM=%08x EXT=%08x XTY=%d\n", name,
                     clipMask.Tracks(0, 24), clipMask.Tracks(24, 24), (long long)clip->Length(),
                     (long long)clip->RefDelta(), unsigned(npe->LoopCount()), unsigned(npe->SlideTime()),
                     unsigned(npe->EditMode()), unsigned(npe->EditXfadeTime()), npe->XfadeType());
}

// ---- opening and closing an edit -------------------------------------------

int Controller::DoPreEdit(int operation)
{
    M_DumpNPE(operation);
    DoDirtyState(2);
    InitUndo(operation);
    Fade::ResetNewFiles();
    DoDirtyState(1);
    return 0;
}

int Controller::InitUndo(int operation)
{
    if (!song || !system)
        return 0;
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
        DoResetUndo(dimension - 1);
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
    return 0;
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
        RTXDebug::Printf("track %d save undo %d regions with %d bytes of memory available\n", track,
                         list->GetCount(), int(RTXMemory::AvailableMemory()));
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

int Controller::PostEdit()
{
    if (song && song->UndoDimension() == 0) {
        SmartUndo(song, 0);
        song->UndoReset(0);
        DoDirtyState(1);
    }
    SmartReclaim();
    SmartDelete("Munge", Fade::NewFilesMap());
    if (theRovazUriz)
        theRovazUriz->WaitForSlaves(60, 1);
    return 0;
}

// ---- undo and redo ------------------------------------------------------------

int Controller::DoUndoEdit() { return UndoRedo(false); }

int Controller::DoRedoEdit() { return UndoRedo(true); }

int Controller::UndoRedo(bool redo)
{
    if (!song || !system)
        return 0;
    const int dimension = song->UndoDimension();
    // Callers ask only for a level that can be undone or redone; anything
    // else is reported and refused before it can touch a list.
    if (dimension == 0) {
        AssertFailedLine("theSong->UndoDimension()", __FILE__, __LINE__, 0);
        return 0;
    }
    const int level = redo ? (song->UndoLevel() + 1) % dimension : song->UndoLevel();
    const int operation = song->UndoOperation(level);
    if (operation == 0) {
        AssertFailedLine("operation", __FILE__, __LINE__, 0);
        return 0;
    }
    const int undone = song->UndoFlag(level);
    // Undoing a level that is undone already would apply its edit again
    // (and redoing one in effect take it back): both are refused. With a
    // full ring undone to its end, the level before the oldest is such a
    // level.
    if (undone != (redo ? 1 : 0)) {
        AssertFailedLine(redo ? "theSong->UndoFlag(level)" : "!theSong->UndoFlag(level)", __FILE__, __LINE__, 0);
        return 0;
    }
    if (theRovazUriz)
        theRovazUriz->Undo(undone, operation);
    {
        RovazUrizBlock link;
        DoStop(0);
        int inEffect = 0, used = 0;
        for (int i = 0; i < dimension; ++i)
            if (song->UndoOperation(i) != 0) {
                ++used;
                if (!song->UndoFlag(i))
                    ++inEffect;
            }
        const bool clipboardOperation = IsClipboardOperation(operation, kClipboardVersion);
        Clipboard *clip = system->Clip();
        PhysicalChannelMask levelMask = song->UndoMask(level), clipMask = system->ClipMask(), undoClipMask;
        if (clipboardOperation && song->UndoClip(level))
            undoClipMask = song->UndoClip(level)->TrackMask();
        RTXDebug::Printf("%s %s: LEVEL=%d/%d, TRACKS=%06lx %06lx CLIPBOARD=%06lx %06lx UNDOCLIP=%06lx %06lx\n",
                         undone ? "REDO" : "UNDO", song->UndoName(level, 1), redo ? inEffect + 1 : inEffect, used,
                         levelMask.Tracks(0, 24), levelMask.Tracks(24, 24), clipMask.Tracks(0, 24),
                         clipMask.Tracks(24, 24), undoClipMask.Tracks(0, 24), undoClipMask.Tracks(24, 24));

        RTXSemaphoreBlock hold(Grafix::SongSem());
        DoSetEditFlag(2);
        system->NPE()->SwapUndo(song->UndoNPE(level));
        if (clipboardOperation) {
            if (song->AudioFormat() == clip->SourceAudioFormat())
                OwnClipboard();
            else
                clip->Reset(SampleNumber(0));
            clip->SwapUndo(song->UndoClip(level));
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
        }
        song->UndoFlag(level, undone ? 0 : 1);
        if (redo) {
            if (NPEData *copy = song->UndoNPE(level))
                copy->FromTracks(ChangedTracks());
            song->UndoLevel(level);
        } else {
            song->UndoLevel((dimension + level - 1) % dimension);
        }
        DoDirtyState(3);
    }
    DownloadChanges(CurSample());
    return 0;
}

int Controller::ResetUndo(::Song *target, int keep)
{
    if (!target)
        return 0;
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
            DoDirtyState(1);
        }
        level = (dimension + level - 1) % dimension;
    }
    return 0;
}

int Controller::DoResetUndo(int keep)
{
    RTXSemaphoreBlock hold(Grafix::SongSem());
    return ResetUndo(song, keep);
}

// ---- the pending-edit record ------------------------------------------------

int Controller::DoUndoNPE()
{
    if (!song || !system || song->UndoDimension() == 0)
        return 0;
    NPEData *npe = system->NPE();
    npe->SwapUndo(song->UndoNPE(song->UndoLevel()));
    DoXfadeTime(npe->EditXfadeTime(), npe->PlayXfadeTime(), npe->PunchXfadeTime(), npe->DonePunchXfadeTime());
    DoDirtyState(2);
    return 0;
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

int Controller::DoXfadeTime(int edit, int play, int punch, int donePunch)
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
    return 0;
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
    int status = 0;
    if (clipPromotionMap->Count() != 0) {
        DoSaveState(0);
        status = LoadProject(clip->SourceProjNum(), 0, clipPromotionMap.get(), 1, 0);
        RTXDebug::Printf(" %s files from proj %d\n", status ? "Can't promote" : "Promoted", clip->SourceProjNum());
        NewTempSong();
    }
    if (status != 0) {
        // Marking the clipboard shared now would let a later delete remove
        // audio the source project still names: keep it owned and retry at
        // the next clipboard operation.
        RTXDebug::Printf("Can't promote: status %d, clipboard stays with proj %d\n", status, clip->SourceProjNum());
        return;
    }
    clip->SourceProjNum(0);
    clipPromotionMap.reset();
}

// ---- placeholders of the audio bookkeeping and the project load -------------

void Controller::SmartUndo(::Song *target, int level)
{
    LogCall("SmartUndo", {uintptr_t(target), uintptr_t(level)});
}

void Controller::SmartReclaim() { LogCall("SmartReclaim", {}); }

void Controller::SmartDelete(const char *why, FileMap *map) { LogCall("SmartDelete", {uintptr_t(why), uintptr_t(map)}); }

int Controller::LoadProject(int project, int mode, FileMap *map, int save, int flags)
{
    // Answers what a test set (StubResult "LoadProject"); until projects
    // are loaded here, 1: nothing was promoted.
    bool answerSet = false;
    {
        std::lock_guard<std::mutex> g(callMutex);
        for (const auto &entry : stubResults)
            answerSet = answerSet || entry.first == "LoadProject";
    }
    ContCommand::Words words{uintptr_t(project), uintptr_t(mode), uintptr_t(map), uintptr_t(save), uintptr_t(flags)};
    int status = StubCall("LoadProject", words);
    return answerSet ? status : 1;
}
