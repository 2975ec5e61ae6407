// Controller: a ZU-2424 project turned into a project of the recorder. The
// ZU-2424 engine has converted the project's tracks into a folder of sound
// files on one of the recorder's volumes, one continuous broadcast-wave file
// per track. First a new project is made with the project's name and the
// rate and word length of its first file; then every file of the folder is
// moved (its directory entry, never its audio) into the volume's audio
// folder as a new audio file and placed on a track of the live song at the
// file's time stamp. The track comes from the file's name (ZU2424Tracks).
//
// Both run on the controller task under the song semaphore, sent by the
// selection dialog, which shows a progress block and waits.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "control/Controller.h"
#include "control/ZU2424Tracks.h"
#include "engine/RI8.h"
#include "file/CImportFileData.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "volume/DirMatch.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kNameBytes = DirMatch::kLongNameSize;

// The file name without folder and extension.
std::string BaseName(const char *name)
{
    std::string base(name ? name : "");
    if (size_t slash = base.find_last_of("/\\:"); slash != std::string::npos)
        base.erase(0, slash + 1);
    if (size_t dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    return base;
}

// "%s/*.*" of the folder.
std::string AllFiles(const char *folder) { return std::string(folder) + "/*.*"; }

}  // namespace

struct Controller::InjectRun {
    FileVolume *volume = nullptr;
    int volumeID = 0;
    std::string folder;  // the path on the volume
    ZU2424Tracks tracks;
    SampleNumber start{SampleNumber::ZeroBias()};
};

FileVolume *Controller::ImportVolume(const char *path, const char **rest)
{
    FileVolume *volume = theFileSystem && path ? theFileSystem->GetVolume(path, rest, true) : nullptr;
    if (!volume || !*rest) {
        RTXDebug::Printf("No volume for %s\n", path ? path : "");
        return nullptr;
    }
    const int id = volume->VolumeID();
    UseArchiveDevice(id);
    theFileSystem->ResetUserPath(id, *rest, 0);
    return volume;
}

err::Code Controller::DoMakeZU2424Project(const char *path, const char *name, LongOpBlock *progress)
{
    LogCall("MakeZU2424Project", {uintptr_t(path), uintptr_t(name), uintptr_t(progress)});
    RTXSemaphoreBlock hold(Grafix::SongSem());
    if (!theRI8 || !system)
        return err::NoVolume;
    PrintError(theRI8->UpdateVolumes(), "MakeZU2424Project UpdateVolumes");
    const char *rest = nullptr;
    FileVolume *volume = ImportVolume(path, &rest);
    if (!volume)
        return err::NoVolume;
    const int project = system->Projects()->NextFreeProject(-1);
    if (project == 0)
        return err::ProjectCountsDiffer;
    if (progress)
        progress->Printf("  MAKE PROJECT  ");
    (void)DoSaveState(0);  // logs what it could not save
    MakeCurrentProject(project);
    err::Code status = LoadProject(project, 1, nullptr, 0, 0);
    PrintError(RecallProjectSettings(), "MakeZU2424Project settings");
    // The name comes from another machine: cut to the entry's 16
    // characters before it names anything, and blank-filled as the
    // directory's names are, so its versions group with it.
    char projectName[Project::kNameSize] = {};
    std::snprintf(projectName, sizeof projectName, "%-16.16s", name ? name : "");
    Project named;
    named.Name(projectName);
    char base[Project::kBaseLength + 1] = {};
    named.GetBaseName(base);
    const int version = system->Projects()->MaxGroupVersion(base) + 1;
    PrintError(DoNameProject(project, projectName, nullptr, nullptr), "MakeZU2424Project name");
    if (version > 1)
        ForEachDirectory([&](ProjectArray &projects) { projects.GetProject(project)->Version(version); });
    if (song)
        song->Name(system->Projects()->GetProject(project)->Name());
    RTXDebug::Printf("Making project %02d '%s'\n", project, system->Projects()->GetProject(project)->Name());
    if (status == err::NoError) {
        DirMatch match;
        status = volume->InitFindFirst(&match, AllFiles(rest).c_str(), 0);
        DirEntry *first = status == err::NoError ? match.FindFirst(0) : nullptr;
        if (status == err::NoError && !first)
            status = err::FileNotFound;
        char shortName[kNameBytes] = {}, longName[kNameBytes] = {};
        if (status == err::NoError)
            status = match.GetFileName(shortName, longName);
        CImportFileData data;
        if (status == err::NoError) {
            const std::string file =
                std::string(1, volume->DriveLetter()) + ":" + rest + "/" + (longName[0] ? longName : shortName);
            status = CheckImportFile(file.c_str(), &data);
        }
        volume->DeInitFindFirst(&match);
        if (status == err::NoError && song) {
            song->SampleRate(data.SampleRate());
            song->AudioFormat(data.BitsPerSample() == 16 ? 0 : 2);
        }
    }
    if (status != err::NoError) {
        RTXDebug::Printf("Error %d: %s\n", int(status), ErrorText(status));
        return status;
    }
    PrintError(RecallProjectSettings(), "MakeZU2424Project settings");
    if (theGrafix)
        theGrafix->ChangeNames();
    MarkDirty(kDirtyProject | kDirtySystem);
    (void)DoSaveState(0);  // logs what it could not save
    return err::NoError;
}

// One sound file: checked, moved into the audio folder under a new
// identifier, and placed on its track.
err::Code Controller::InjectOneFile(InjectRun &run, DirMatch &match, LongOpBlock *)
{
    RI8 *engine = theRI8;
    char shortName[kNameBytes] = {}, longName[kNameBytes] = {};
    if (err::Code rc = match.GetFileName(shortName, longName))
        return rc;
    const std::string base = BaseName(longName[0] ? longName : shortName);
    const ZU2424Tracks::Choice choice = run.tracks.Choose(base.c_str());
    const std::string source =
        std::string(1, run.volume->DriveLetter()) + ":" + run.folder + "/" + (longName[0] ? longName : shortName);
    CImportFileData data;
    if (err::Code rc = CheckImportFile(source.c_str(), &data))
        return rc;
    const SampleNumber start = SampleNumber((long long)data.TimeReference()).Bias();
    FileID fid;
    RI8::NewFileRequest request;
    request.volume = run.volumeID;
    request.fid = &fid;
    std::unique_ptr<AudioFile> file(engine->GetNewVolumeFile(request));
    char newName[16];
    fid.FileName(newName, sizeof newName);
    err::Code status = file ? err::NoError : err::TooManyFiles;
    if (status == err::NoError)
        status = file->Dir()->MoveAudioEntry(file->Entry(), match.Dir(), match.Entry());
    if (status != err::NoError) {
        RTXDebug::Printf("Import error moving %s to AUDIO/%s [%s]\n", source.c_str(), newName, ErrorText(status));
        if (file)
            (void)file->Dir()->RemoveEntry(file->Entry(), 0);  // the empty new entry owns no cluster
        return status;
    }
    RTXDebug::Printf("Moved %s to  AUDIO/%s\n", source.c_str(), newName);
    Directory *audio = file->Dir();
    DirEntry *entry = file->Entry();
    audio->Pattern(entry, newName);
    if (audio->HasRealEntries())
        if (DirEntry *real = audio->RealEntry(audio->EntryIndex(entry)))
            std::memcpy(real->Ext(), "WAV", 3);
    audio->SetDirty(entry);
    const int track = run.tracks.Place(choice.track);
    if (track < 0) {
        RTXDebug::Printf("Track %d is taken:  skipping %s AKA %s\n", choice.track + 1, newName, source.c_str());
        return err::NoError;
    }
    RTXDebug::Printf("Track %d is %s AKA %s\n", track + 1, newName, source.c_str());
    song->TrackName(track, choice.name);
    SampleNumber at = start;
    return ImportFileEntry(entry, track, &at, 0);
}

err::Code Controller::DoInjectZU2424AudioFiles(const char *path, LongOpBlock *progress)
{
    LogCall("InjectZU2424AudioFiles", {uintptr_t(path), uintptr_t(progress)});
    RTXSemaphoreBlock hold(Grafix::SongSem());
    if (!theRI8 || !system || !song)
        return err::NoVolume;
    InjectRun run;
    const char *rest = nullptr;
    run.volume = ImportVolume(path, &rest);
    if (!run.volume)
        return err::NoVolume;
    run.volumeID = run.volume->VolumeID();
    run.folder = rest;
    err::Code status = err::NoError;
    DirMatch match;
    if (run.volume->InitFindFirst(&match, AllFiles(rest).c_str(), 0) == err::NoError) {
        for (DirEntry *e = match.FindFirst(0); e && status == err::NoError; e = match.FindNext(0))
            status = InjectOneFile(run, match, progress);
        run.volume->DeInitFindFirst(&match);
    }
    MarkDirty(kDirtyProject);
    (void)DoSaveState(0);  // logs what it could not save
    if (MORVA_grafixWaveFlag) {
        PrintError(theRI8->ClearMarks(), "InjectZU2424AudioFiles ClearMarks");
        PrintError(MarkAll(song, Prefs()->CurProject(), nullptr), "InjectZU2424AudioFiles MarkAll");
        PrintError(theRI8->MakeWaves(progress, 1), "InjectZU2424AudioFiles MakeWaves");
        ShowSwitchedProject(true);
        ReCue();
    }
    // The placed files reach the engine, so the new tracks play at once.
    PhysicalChannelMask all;
    all.SetAllTracks();
    changedTracks.store(all, std::memory_order_relaxed);
    DownloadChanges(CurSample());
    return status;
}
