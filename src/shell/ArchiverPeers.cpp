/*
 * Answers the controller's archiving questions through plain functions and capture-free lambdas
 * gathered into one set of peers. They keep no state: each looks up the global objects when
 * called, so the peers can be installed before those objects exist. For a folder or file name, the
 * values needed are collected into a request from the project list, song, link and preferences,
 * and the archiver builds the name from it. The import check runs the archiver's reader first and
 * then judges what it put into the file data.
 */
#include "shell/ArchiverPeers.h"

#include <cstdio>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/CImportFileData.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/RegionList.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "volume/FileVolume.h"

namespace {

constexpr unsigned char kFindFolders = 0x20;
constexpr int kTracks = 48;

// The project list's entry comes first; an empty name there falls through to the song, and with
// neither the result is an empty string, not null.
const char *ProjectName(int project, const Song *song)
{
    System *system = theController ? theController->System() : nullptr;
    if (system)
        if (const Project *entry = system->Projects()->GetProject(project))
            if (entry->Name()[0])
                return entry->Name();
    return song ? song->Name() : "";
}

// Zero-based. A song is scanned from track 47 down to the first track with regions, so regions on
// tracks 0 and 5 give 5. A result of 0 means either track 0 or no audio at all. The project entry
// is asked only when there is no song.
int LastAudioTrack(int project, const Song *song)
{
    if (song) {
        for (int t = kTracks - 1; t >= 0; --t)
            if (const RegionList *list = song->RegionList(t); list && list->GetCount() > 0)
                return t;
        return 0;
    }
    System *system = theController ? theController->System() : nullptr;
    const Project *entry = system ? system->Projects()->GetProject(project) : nullptr;
    return entry ? entry->LastAudioTrack() : 0;
}

int LinkFirstTrack() { return theRovazUriz ? theRovazUriz->FirstTrack() : 0; }
int Linked() { return theController && theController->RovazUrizFlag() ? 1 : 0; }

// A folder of that name in the user folder of the volume names are
// devised on.
bool FolderInUse(const char *name)
{
    // With no archiver, file system or volume to look on, the name counts as free.
    FileVolume *volume = theArchiver && theFileSystem ? theFileSystem->Volume(theArchiver->Device()) : nullptr;
    if (!volume)
        return false;
    char path[128];
    std::snprintf(path, sizeof path, "\\USER\\%s", name);
    return volume->IsFile(path, kFindFolders);
}

err::Code DeviseDirName(char *name, int project, const Song *song, int mode)
{
    Archiver::DirNameRequest request;
    request.project = project;
    request.projectName = ProjectName(project, song);
    request.archiveFileName = theController ? theController->ArchiveFileName() : "";
    request.linked = Linked();
    request.linkFirstTrack = LinkFirstTrack();
    request.lastAudioTrack = LastAudioTrack(project, song);
    // Handed over as a callback so that the archiver can test names of its own making against the
    // volume.
    request.inUse = FolderInUse;
    return Archiver::DeviseDirName(name, request, mode);
}

err::Code DeviseFileName(char *name, int project, const Song *song, int track, SampleNumber start, int piece)
{
    Archiver::FileNameRequest request;
    const Prefs *prefs = theController ? theController->Prefs() : nullptr;
    request.custom = theArchiver ? theArchiver->CustomFileName() : nullptr;
    request.option = prefs ? prefs->FileNameOption() : 0;
    request.format = prefs ? prefs->FileNameFormat() : 1;
    // Names count tracks from 1, and a linked unit adds its offset: track 4 becomes 5 alone, or 53
    // when the link's first track is 48.
    request.trackNumber = track + 1 + (Linked() ? LinkFirstTrack() : 0);
    if (song) {
        request.trackName = song->TrackName(track);
        request.trackNotes = song->TrackNotes(track);
        request.projectNotes = song->ProjNotes(0);
        request.displayMode = song->DisplayMode();
    }
    request.projectName = ProjectName(project, song);
    request.chunk = piece;
    // The display mode selects the counter, so this has to come after the song has supplied it.
    if (SampleCounter *counter = theController ? theController->Counter(request.displayMode) : nullptr)
        counter->SetSample((long long)start.Unbias(), request.stamp, 0);
    return Archiver::DeviseFileName(name, request);
}

Controller::ArchiveSettings CurrentSettings()
{
    Controller::ArchiveSettings now;
    if (!theArchiver)
        return now;
    now.timeRange = theArchiver->TimeRange();
    now.undoLevels = theArchiver->IncludeUndoLevels();
    now.tracks = theArchiver->ArchiveTracks();
    now.linearMode = theArchiver->LinearMode();
    now.waveforms = theArchiver->WaveformFlag();
    now.backupMap = theArchiver->BackupMap();
    now.restoreMap = theArchiver->RestoreMap();
    now.saveVolume = theArchiver->SaveVolume();
    return now;
}

// The check of a ZU-2424 sound file: the archiver's chunk reader over the
// path with its drive letter, then the import's own limits: mono files of
// 16 or 24 bits at one of the six rates, stamped within the day.
err::Code CheckZU2424File(const char *path, CImportFileData *data)
{
    static constexpr int kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
    if (!theArchiver)
        return err::NotSupported;
    // The checks below read what this call puts into data, so a failure must return before them.
    const err::Code status = theArchiver->CheckFile(path, data, 0, 0, 0, false);
    if (status != err::NoError)
        return status;
    if (data->Channels() != 1)
        return err::ExcessChannels;
    if (data->BitsPerSample() != 16 && data->BitsPerSample() != 24)
        return err::BadBitDepth;
    bool known = false;
    for (int rate : kRates)
        known = known || rate == data->SampleRate();
    if (!known)
        return err::BadSampleRate;
    // The product is 64 bits wide because 96000 gives 8,294,400,000, more than 32 bits hold. At
    // 48000 the limit is 4,147,200,000, and a stamp of exactly that is already refused.
    constexpr uint64_t kSecondsPerDay = 86400;
    if (data->TimeReference() >= kSecondsPerDay * uint64_t(data->SampleRate()))
        return err::BadTimeStamp;
    return err::NoError;
}

}  // namespace

void MORVA_InstallArchiverPeers()
{
    Controller::ArchiverPeers archiving;
    archiving.customFileName = []() -> FileNameTemplate * {
        return theArchiver ? theArchiver->CustomFileName() : nullptr;
    };
    archiving.deviseDirName = DeviseDirName;
    archiving.deviseFileName = DeviseFileName;
    archiving.settings = CurrentSettings;
    // The volume set here is the one FolderInUse later looks on.
    archiving.useDevice = [](int volume) {
        if (theArchiver) {
            theArchiver->ResetDevice();
            theArchiver->Device(volume);
        }
    };
    archiving.checkFile = [](const char *path, CImportFileData *data) { return CheckZU2424File(path, data); };
    Controller::InstallArchiverPeers(archiving);
}
