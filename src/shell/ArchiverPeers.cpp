#include "shell/ArchiverPeers.h"

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/CImportFileData.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"

namespace {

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

}  // namespace

void MORVA_InstallArchiverPeers()
{
    Controller::ArchiverPeers archiving;
    archiving.customFileName = []() -> FileNameTemplate * {
        return theArchiver ? theArchiver->CustomFileName() : nullptr;
    };
    archiving.deviseDirName = [](char *name, int project, const Song *song, int mode) {
        System *system = theController ? theController->System() : nullptr;
        const char *projectName = song ? song->Name() : system ? system->Projects()->GetProject(project)->Name() : "";
        return Archiver::DeviseDirName(name, project, projectName, mode);
    };
    archiving.settings = CurrentSettings;
    archiving.useDevice = [](int volume) {
        if (theArchiver) {
            theArchiver->ResetDevice();
            theArchiver->Device(volume);
        }
    };
    archiving.checkFile = [](const char *path, CImportFileData *data) {
        return Archiver::CheckFile(path, data, 0, 0, 0, false);
    };
    Controller::InstallArchiverPeers(archiving);
}
