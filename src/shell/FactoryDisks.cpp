#include "shell/FactoryDisks.h"

#include "file/FileSystem.h"
#include "rtx/ErrorCodes.h"
#include "sim/Unit.h"
#include "volume/FileVolume.h"

namespace factory {

namespace {

// The factory volume: the audio volume a user's INIT DISK makes by default.
constexpr const char *kLabel = "MORVA_BWAV";
constexpr int kClusterBytes = 32768;
constexpr int kMetaClusters = 3;
constexpr int kVolume = 0;  // a drive-bay slot

}  // namespace

int FormatAudioDisk(const std::string &imagePath)
{
    // A running file system owns its slots: a unit's disks are prepared
    // before it starts.
    if (theFileSystem)
        return err::NoVolume;
    int rc = FileSystem::Init();
    FileSystem *fs = theFileSystem;
    if (rc == 0 && !fs)
        rc = err::NoMemory;
    int device = rc == 0 ? fs->AddImageDevice(imagePath.c_str()) : -1;
    if (rc == 0 && device < 0)
        rc = -device;
    if (rc == 0) {
        fs->Volume(kVolume)->DeviceID(device, fs->Device(unsigned(device)));
        rc = fs->InitializeVolume(kVolume, FileSystem::kFormatDisk, 0, kClusterBytes, kLabel, nullptr, 0, 0,
                                  kMetaClusters);
        if (FileVolume *v = fs->Volume(kVolume); v && v->IsMounted())
            v->Unmount(1);
    }
    FileSystem::Quit();
    return rc;
}

void InstallDiskFormatter() { sim::Unit::InstallDiskFormatter(&FormatAudioDisk); }

}  // namespace factory
