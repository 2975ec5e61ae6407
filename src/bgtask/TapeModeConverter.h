// The interchange engine's tape-mode conversion as the background task's
// conversion job (event 38) drives it. The engine lives in a layer above
// this one: the shell installs it here, so this layer includes none of it.
// Until the engine is built nothing is installed, and the job finds no
// destination volume for any project (16, "No volume").
//
// One conversion at a time, on the background task: FindVolume, then per
// project GetProjectList and TapeModeConvertTracks, then BackupsInProgress
// and GetBackupStatus polled about once a second until it is done.
#pragma once

#include <cstdint>
#include <string>

class TapeModeConverter {
public:
    virtual ~TapeModeConverter() = default;
    // The engine's save volume is found.
    virtual bool FindVolume() = 0;
    // The project's track query list is there (false: it has none).
    virtual bool GetProjectList(const std::string &projectId) = 0;
    // Starts converting the tracks of the list just got onto the save
    // volume; 0, or the error code that stopped it.
    virtual int TapeModeConvertTracks() = 0;
    // The engine's space counters in bytes, logged after each start.
    virtual uint64_t TM_spaceAvailable() = 0;
    virtual uint64_t TM_spaceRequired() = 0;
    // Conversions still running, and their progress in percent.
    virtual bool BackupsInProgress() = 0;
    virtual double GetBackupStatus() = 0;

    // The converter the job uses (null: none installed).
    static void Install(TapeModeConverter *converter);
    static TapeModeConverter *Installed();
};
