// What the sound-file import asks of the interchange engine when a volume
// may hold ZU-2424 material: mount the engine's volumes, list the projects
// found on them, and let the volumes go again. The import pages reach the
// engine only through this interface, so a test installs a double with
// project lists of its own.
//
// The installed form (Installed()) defaults to the engine's own: the mount
// and release run the volume manager, track manager and query manager the
// engine's start-up made (nothing when it has not started); the project
// list stays empty until the engine's project objects exist, so that form
// detects nothing.
//
// Everything runs on the dialog manager's task.
#pragma once

#include <string>
#include <vector>

namespace zu2424 {

// One project as the engine's project list knows it.
struct FoundProject {
    std::string displayName;
    std::string projectId;
    // The edit-list format code (FormatName gives its text).
    int edlFormat = 0;
    unsigned numTracks = 0;
    // The SCSI target addresses of the volumes that hold the project.
    std::vector<int> deviceAddresses;
};

// A copy of the engine's project list, the caller's.
using ProjectList = std::vector<FoundProject>;

class ImportEngine {
public:
    virtual ~ImportEngine() = default;
    // The volume manager detects the volumes (and starts its loop thread
    // again), the query list is rebuilt and the project manager initialised.
    virtual void MountVolumes() = 0;
    // The track manager prepares, the volume manager's loop thread is
    // terminated and its SCSI volumes are dismounted.
    virtual void UnmountVolumes() = 0;
    // A copy of every project known now.
    virtual ProjectList ProjectListCopy() = 0;

    // The form the import uses; `engine` null puts the engine's own back.
    static void Install(ImportEngine *engine);
    static ImportEngine &Installed();
};

// The name of an edit-list format code: "WaveFrame", "OMF", "ProTools",
// "Fairlight", "Deva", "Akai", "SonicSoln", "OpenRI" for codes 0 to 7,
// "Other" for any other code.
const char *FormatName(int code);

}  // namespace zu2424
