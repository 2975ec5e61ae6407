// Controller: freeing the audio no level needs any more, with the unit's
// super-reclaim preference on.
//
// Edits never overwrite audio: they add crossfade files and leave what
// they replaced in files an undo level may still play. A file is in use
// while a region of any of these names it: the song's 48 track lists, the
// lists and clipboard copy of every level that holds an operation, the
// live clipboard. Library files are never deleted here.
//
// - SmartUndo runs before a level is emptied (its lists must still say
//   which files it holds) and deletes the files only that level names.
//   A file several regions of the level name is deleted once.
// - SmartDelete runs after an edit has settled its lists and copies, over
//   the set of files the edit (or a recording) made, and deletes those
//   nothing names. It empties the set, but for the files of takes still
//   being recorded into: those stay for the take-in that names them.
// - SmartReclaim trims the clusters no region uses out of the project's
//   files (ClusterMap::TrimFiles) and remaps every reference to the files
//   the trim split or renamed. Nothing trimmed: nothing changes, nothing is
//   marked dirty or changed.
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/Clipboard.h"
#include "model/ClusterMap.h"
#include "model/FileMap.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

namespace {

// Undo levels record the clipboard of recordings too (as InitUndo asks).
constexpr int kClipboardVersion = 292;

// The files one pass has deleted: each goes to the engine once.
using DeletedFiles = std::set<unsigned long>;

bool ReclaimOn(const Prefs *prefs) { return prefs && prefs->SuperReclaimFlag() != 0; }

}  // namespace

namespace {

// Deletes the files of `list` that no list outside `level` names (nor
// `namedElsewhere`, when given); the deleted ones are added to `deleted`
// and skipped when met again.
void DeleteLevelFiles(Song *target, int level, const RegionList *list, const Clipboard *live, DeletedFiles &deleted,
                      const std::function<bool(const FileID &)> &namedElsewhere = {})
{
    for (void *pos = list->GetHeadPosition(); pos;) {
        const Region *region = list->GetNext(pos);
        if (!region)
            continue;
        const FileID id = region->File();
        if (id.IsLib() || deleted.count(id.ID()) || target->IsFileUsed(id, level) || (live && live->IsFileUsed(id)) ||
            (namedElsewhere && namedElsewhere(id)))
            continue;
        RTXDebug::Printf("SmartUndo: Deleting %08lx.SND\n", id.ID());
        deleted.insert(id.ID());
        // A deletion the engine refuses leaves a file a later reclaim finds.
        if (theRI8)
            PrintError(theRI8->DeleteFile(id, 1), "SmartUndo DeleteFile");
    }
}

void UpdateDiskFull(bool deletedAny)
{
    if (deletedAny && theRI8)
        PrintError(theRI8->UpdateDiskFull(1), "UpdateDiskFull");
}

}  // namespace

int Controller::SmartUndo(::Song *target, int level) { return SmartUndo(target, level, SharedFiles{}); }

int Controller::SmartUndo(::Song *target, int level, const SharedFiles &namedElsewhere)
{
    LogCall("SmartUndo", {uintptr_t(target), uintptr_t(level)});
    if (!target || !ReclaimOn(Prefs()) || target->UndoOperation(level) == 0)
        return 0;
    const Clipboard *live = system ? system->Clip() : nullptr;
    DeletedFiles deleted;
    for (int track = 0; track < 48; ++track)
        if (const ::RegionList *list = target->UndoList(level, track))
            DeleteLevelFiles(target, level, list, live, deleted, namedElsewhere);
    if (IsClipboardOperation(target->UndoOperation(level), kClipboardVersion))
        if (const Clipboard *copy = target->UndoClip(level)) {
            for (int track = 0; track < Clipboard::kTracks; ++track)
                if (const ::RegionList *list = copy->List(track))
                    DeleteLevelFiles(target, level, list, live, deleted, namedElsewhere);
            for (int set = 0; set < 2; ++set)
                for (int track = 0; track < Clipboard::kTracks; ++track)
                    if (const ::RegionList *list = copy->GroupList(set, track))
                        DeleteLevelFiles(target, level, list, live, deleted, namedElsewhere);
        }
    UpdateDiskFull(!deleted.empty());
    return 0;
}

int Controller::SmartUndo(::Song *target, int level, const ::RegionList *list)
{
    if (!target || !list || !ReclaimOn(Prefs()))
        return 0;
    DeletedFiles deleted;
    DeleteLevelFiles(target, level, list, system ? system->Clip() : nullptr, deleted);
    UpdateDiskFull(!deleted.empty());
    return 0;
}

void Controller::SmartDelete(const char *why, FileMap *map)
{
    LogCall("SmartDelete", {uintptr_t(why), uintptr_t(map)});
    if (!map)
        return;
    DeletedFiles deleted;
    // A take still being recorded into names no region yet: its file stays,
    // and stays in the set for the take-in that gets its region.
    std::vector<FileID> recording;
    if (ReclaimOn(Prefs()) && song) {
        const Clipboard *live = system ? system->Clip() : nullptr;
        for (int i = 0; i < map->Count(); ++i) {
            const FileMap::Pair *entry = map->Entry(i);
            if (!entry)
                continue;
            const FileID id = entry->oldID;
            if (id.ID() == 0 || id.IsLib() || deleted.count(id.ID()) || song->IsFileUsed(id, -1) ||
                (live && live->IsFileUsed(id)))
                continue;
            if (theRI8 && theRI8->IsRecordingInto(id)) {
                RTXDebug::Printf("SmartDelete[%s]: %08lx.SND still recording, kept\n", why ? why : "", id.ID());
                recording.push_back(id);
                continue;
            }
            if (MORVA_superDebugFlag)
                RTXDebug::Printf("SmartDelete[%s]: Deleting %08lx.SND\n", why ? why : "", id.ID());
            deleted.insert(id.ID());
            if (theRI8)
                PrintError(theRI8->DeleteFile(id, 1), "SmartDelete DeleteFile");
        }
    }
    map->Reset();
    for (const FileID &id : recording)
        map->Add(id.ID(), id.ID());
    UpdateDiskFull(!deleted.empty());
}

err::Code Controller::SmartReclaim()
{
    LogCall("SmartReclaim", {});
    if (!ReclaimOn(Prefs()) || !song || !system)
        return err::NoError;
    ClusterMap clusters;
    err::Code status = song->MarkRegions(&clusters);
    if (status == err::NoError)
        status = system->MarkRegions(&clusters, Prefs()->CurProject());
    if (status != err::NoError) {
        PrintError(status, "Reclaim: marking");
        return err::NoError;
    }
    FileMap files;
    status = clusters.TrimFiles(&files, 0);
    PrintError(status, "Reclaim: trimming");
    if (files.Count() == 0)
        return err::NoError;
    // The map holds only files the trim has already split or renamed: their
    // references are remapped even when a later file failed, or the lists
    // would name clusters that are gone.
    RemapReclaimedFiles(&files);
    // Whatever the remap reached, the lists may name new files: the project
    // is saved again and every track goes to the engine anew.
    MarkDirty(3);
    for (int track = 0; track < 48; ++track)
        ChangeTrack(track);
    return err::NoError;
}

void Controller::RemapReclaimedFiles(FileMap *files)
{
    RTXDebug::Printf("Reclaim: Trimmed %d files\n", files->Count());
    if (err::Code rc = song->Map(files, 48, 0)) {
        PrintError(rc, "Reclaim: song map");
        return;
    }
    // The engine reads the files in the format of the references it maps.
    auto useFormat = [](int format) {
        if (theRI8 && theRI8->AudioFormat() != format)
            PrintError(theRI8->SetAudioFormat(format), "Reclaim: SetAudioFormat");
    };
    useFormat(song->AudioFormat());
    if (err::Code rc = system->Map(files)) {
        PrintError(rc, "Reclaim: system map");
    } else if (Clipboard *clip = system->Clip(); (long long)clip->Length() != 0) {
        useFormat(clip->SourceAudioFormat());
        clip->Map(files, 48, 0);
    }
    useFormat(song->AudioFormat());
}
