#include "zu2424/ImportDetection.h"

#include <atomic>

#include "zu2424/TrackManager.h"
#include "zu2424/TrackQueryManager.h"
#include "zu2424/VolumeManager.h"

namespace zu2424 {
namespace {

// The engine's own form: its managers when the start-up made them. The
// project objects (track counts, ids, formats) come with the project layer;
// until then no project is listed.
class EngineImport : public ImportEngine {
public:
    void MountVolumes() override
    {
        VolumeManager *volumes = gVolumeManager;
        if (!volumes)
            return;
        volumes->DetectVolumes();
        if (TrackQueryManager *queries = TrackQueryManager::ExistingPointer())
            queries->UpdateQueryList();
        volumes->InitProjectManager();
    }
    void UnmountVolumes() override
    {
        if (TrackManager *tracks = TrackManager::ExistingPointer())
            tracks->PrepareToUnmountAllVols();
        VolumeManager *volumes = gVolumeManager;
        if (!volumes)
            return;
        volumes->Terminate();
        volumes->DismountSCSIVolumes();
    }
    ProjectList ProjectListCopy() override { return {}; }
};

EngineImport gEngineImport;
std::atomic<ImportEngine *> gInstalled{nullptr};

}  // namespace

void ImportEngine::Install(ImportEngine *engine) { gInstalled.store(engine); }

ImportEngine &ImportEngine::Installed()
{
    ImportEngine *engine = gInstalled.load();
    return engine ? *engine : gEngineImport;
}

const char *FormatName(int code)
{
    static const char *const kNames[] = {"WaveFrame", "OMF",  "ProTools",  "Fairlight",
                                         "Deva",      "Akai", "SonicSoln", "OpenRI"};
    constexpr int kCount = int(sizeof kNames / sizeof kNames[0]);
    return code >= 0 && code < kCount ? kNames[code] : "Other";
}

}  // namespace zu2424
