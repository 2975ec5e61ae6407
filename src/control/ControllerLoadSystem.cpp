// Controller: loading the system record of the mounted disks and checking
// the project directory against the project files the disks hold.
//
// Every engine volume that holds a system file gives a local record (the
// last one read wins; the disks make one group); the save volume gives the
// main record, which takes the local directory's entries it lacks. A read
// happens into a record of its own, so a file that cannot be read leaves
// the controller's record as it was. A file refused as another software
// generation (status 2) is final: its recovery copy is not tried.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "control/Controller.h"
#include "control/ProjectFiles.h"
#include "control/StateFiles.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "volume/DirMatch.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kEngineVolumes = 36;
constexpr int kLastProjectNumber = 999;
constexpr const char *kUnknownBase = "UNKNOWN";
// The folders the directory check looks through, in order: a later match
// names the file that is read for an unknown project.
constexpr const char *kProjectFolders[] = {"\\RECOVERY", "\\PROJECTS"};

RecordPaths MainPaths() { return RecordPaths{M_TmpPath(), M_TxtPath(), M_BinPath()}; }
RecordPaths RecoveryPaths() { return RecordPaths{M_RecoveryTmpPath(), M_RecoveryTxtPath(), M_RecoveryBinPath()}; }

bool HoldsSystemFile(FileVolume *volume)
{
    for (const char *path : {M_TxtPath(), M_BinPath(), M_RecoveryTxtPath(), M_RecoveryBinPath()})
        if (volume->IsFile(path, 0))
            return true;
    return false;
}

// The highest track of `song` with regions, 0 when none.
int LastAudioTrackOf(const Song &song)
{
    for (int track = 47; track > 0; --track)
        if (const RegionList *list = song.RegionList(track); list && !list->IsEmpty())
            return track;
    return 0;
}

}  // namespace

// ---- one system record ------------------------------------------------------

// Reads `record` from the volume's system file, else (unless the file was
// refused as another generation) from its recovery copy. `local` is the
// volume number for the log lines, -1 for the main record.
err::Code Controller::ReadSystemRecord(::System *record, FileVolume *volume, int local)
{
    int loaded = 0;
    err::Code status = M_LoadSystem(record, volume, MainPaths(), &loaded);
    if (!loaded && status != err::WrongOpSystem) {
        if (status != err::NoError && status != err::FileNotFound) {
            if (local >= 0)
                RTXDebug::Printf("LoadSystem(local=%d): Attempting recovery [%s]\n", local, ErrorText(status));
            else
                RTXDebug::Printf("LoadSystem: Attempting recovery [%s]\n", ErrorText(status));
        }
        // The recovery copy replaces whatever half of a record the main file left.
        record->Swap(*std::make_unique<::System>());
        const err::Code damaged = status;
        status = M_LoadSystem(record, volume, RecoveryPaths(), &loaded);
        // Without a recovery copy the damaged file's failure stands: the
        // disks do not hold an empty system.
        if (!loaded && status == err::NoError && damaged != err::FileNotFound)
            status = damaged;
    }
    if (!loaded && status == err::NoError) {
        if (local >= 0)
            RTXDebug::Printf("Empty system assumed. (local=%d)\n", local);
        else
            RTXDebug::Printf("Empty system assumed.\n");
    }
    return status;
}

// The local record: the last engine volume holding a system file that
// reads; the number of volumes that read.
int Controller::ReadLocalSystems()
{
    localSystem.reset();
    int counted = 0;
    for (int n = 0; n < kEngineVolumes; ++n) {
        FileVolume *volume = theRI8->Volume(n);
        if (!volume || !HoldsSystemFile(volume))
            continue;
        auto record = std::make_unique<::System>();
        if (ReadSystemRecord(record.get(), volume, n) == err::NoError) {
            localSystem = std::move(record);
            ++counted;
        }
    }
    return counted;
}

err::Code Controller::LoadSystem()
{
    LogCall("LoadSystem", {});
    RTXSemaphoreBlock hold(Grafix::SongSem());
    RI8 *engine = theRI8;
    if (!engine || !system)
        return err::NoError;  // nothing to read from
    M_SetSystemFnames();
    const int counted = ReadLocalSystems();
    auto fresh = std::make_unique<::System>();
    FileVolume *save = engine->SaveVolume();
    err::Code status = save ? ReadSystemRecord(fresh.get(), save, -1) : err::NoError;
    if (localSystem)
        fresh->Projects()->Merge(localSystem->Projects(), counted == 1 ? -1 : 0);
    if (status == err::NoError)
        system->Swap(*fresh);  // the old record goes with `fresh`
    else
        RTXDebug::Printf("LoadSystem: the system record stays as it was [%s]\n", ErrorText(status));
    if (status == err::NoError && ConvertMask() == 0)
        status = CheckProjectList();
    if (MORVA_showProjsFlag) {
        if (localSystem)
            localSystem->Projects()->Dump("Local group 0: ");
        system->Projects()->Dump("Meta-system: ");
    }
    return status;
}

// ---- the directory check ------------------------------------------------------

// Notes every "PROJnnn" file of the engine's recovery and project folders:
// projectFiles[n] is the folder-relative path of the last one found.
void Controller::FindProjectFiles(std::vector<std::string> *projectFiles)
{
    projectFiles->assign(kLastProjectNumber + 1, std::string());
    for (int n = 0; n < kEngineVolumes; ++n) {
        FileVolume *volume = theRI8->Volume(n);
        if (!volume)
            continue;
        for (const char *folder : kProjectFolders) {
            DirMatch match;
            const std::string pattern = std::string(folder) + "\\PROJ*.*";
            if (volume->InitFindFirst(&match, pattern.c_str(), 0) != err::NoError || !match.Dir())
                continue;
            for (DirEntry *entry = match.FindFirst(0); entry; entry = match.FindNext(0)) {
                if (entry->IsSubdir() || entry->IsVolume() || entry->IsLongFilename())
                    continue;
                char shortName[20] = "", longName[DirMatch::kLongNameSize] = "";
                (void)match.GetFileName(shortName, longName);  // an unreadable long name leaves the short one
                int number = 0;
                if (std::sscanf(shortName, "PROJ%d", &number) == 1 && number >= 1 && number <= kLastProjectNumber)
                    (*projectFiles)[size_t(number)] = std::string(folder) + "\\" + shortName;
            }
            volume->DeInitFindFirst(&match);
        }
    }
}

// An entry for a project file the directory does not know: "UNKNOWN" (one
// version above the group's highest), stamped now, then named after the
// song the file holds.
void Controller::RecoverUnknownProject(Project *entry, ProjectArray *group, int number, const std::string &path)
{
    const int highest = group->MaxGroupVersion(kUnknownBase);
    entry->BaseName(kUnknownBase);
    entry->Timestamp();
    if (highest > 0)
        entry->Version(highest + 1);
    const int volumeID = theRI8->CurrentVolume(0);
    FileVolume *volume = volumeID != -1 && theFileSystem ? theFileSystem->Volume(volumeID) : nullptr;
    if (!volume)
        return;
    std::unique_ptr<::Song> found(new (std::nothrow)::Song(SampleNumber(0), 0, ""));
    if (!found)
        return;
    const bool binary = path.size() > 4 && path.compare(path.size() - 4, 4, ".BIN") == 0;
    const RecordPaths paths{nullptr, binary ? nullptr : path.c_str(), binary ? path.c_str() : nullptr};
    ProjectLoadState state;
    const err::Code status = M_LoadProject(found.get(), number, volume, paths, ProjectPiece{48, 0}, -1, &state);
    if (status == err::NoError && state.loaded) {
        RTXDebug::Printf("recover proj name %s from %s\n", found->Name(), path.c_str());
        if (found->Name()[0])  // a song without a name keeps the "UNKNOWN" entry's name
            entry->Name(found->Name());
    }
    if (state.loaded || status != err::NoError) {
        entry->LastAudioTrack(LastAudioTrackOf(*found));
        (void)DoDirtyState(kDirtySystem);
    }
    theRI8->SetFileParameters(0, 0);
}

err::Code Controller::CheckProjectList()
{
    emptyProjectCount = 0;
    unknownProjectCount = 0;
    if (!theRI8 || !system)
        return err::NoError;
    std::vector<std::string> files;
    FindProjectFiles(&files);
    if (!localSystem)
        return err::NoError;  // no disk holds a system record to check
    ProjectArray *group = localSystem->Projects();
    ProjectArray *main = system->Projects();
    for (int n = 1; n <= kLastProjectNumber; ++n) {
        Project *entry = group->GetProject(n);
        const std::string &file = files[size_t(n)];
        if (entry->IsDefined() && file.empty()) {
            RTXDebug::Printf("Empty Proj=%02d Name='%s': No %d:%s%02d.* found\n", n, entry->Name(),
                             Prefs()->SingleDiskConfigID(), "\\PROJECTS\\PROJ", n);
            ++emptyProjectCount;
        } else if (!entry->IsDefined() && !file.empty()) {
            const int volumeID = theRI8->CurrentVolume(0);
            FileVolume *disk = volumeID != -1 && theFileSystem ? theFileSystem->Volume(volumeID) : nullptr;
            RTXDebug::Printf("Missing Proj=%02d found on drive %c:\n", n, disk ? disk->DriveLetter() : '?');
            RecoverUnknownProject(entry, group, n, file);
            ++unknownProjectCount;
        }
        if (!main->GetProject(n)->IsDefined())
            *main->GetProject(n) = *entry;
    }
    return err::NoError;
}
