#include "shell/FactoryDisks.h"

#include "engine/RealRI8B.h"
#include "file/FileSystem.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "sim/Unit.h"
#include "volume/FileVolume.h"

namespace factory {

namespace {

// The factory volume: the audio volume a user's INIT DISK makes by default.
constexpr const char *kLabel = "MORVA_BWAV";
constexpr int kClusterBytes = 32768;
constexpr int kMetaClusters = 3;
constexpr int kVolume = 0;  // a drive-bay slot

// The factory's work is not the unit's: the temporary manager's start-up
// lines, the device scan and the folder lines stay out of the unit's log.
// The unit builder reports the result, one line per disk.
class QuietLog {
public:
    QuietLog() : was(RTXDebug::DebugFlag()) { RTXDebug::DebugFlag(0); }
    ~QuietLog() { RTXDebug::DebugFlag(was); }
    QuietLog(const QuietLog &) = delete;
    QuietLog &operator=(const QuietLog &) = delete;

private:
    int was;
};

}  // namespace

int FormatAudioDisk(const std::string &imagePath)
{
    // A running file system owns its slots: a unit's disks are prepared
    // before it starts.
    if (theFileSystem)
        return err::NoVolume;
    QuietLog quiet;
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
        FileVolume *v = fs->Volume(kVolume);
        if (rc == 0 && !v)
            rc = err::NoVolume;
        if (rc == 0 && !v->IsMounted())
            rc = v->Mount(0);
        // The layout a recording disk is mounted by, with the waveform
        // folder and files, so the overviews of its takes are kept.
        if (rc == 0)
            rc = RealRI8B::CreateDirectories(v, kVolume, 2, 0);
        if (v && v->IsMounted()) {
            int written = v->Unmount(0);
            if (rc == 0)
                rc = written;
        }
    }
    FileSystem::Quit();
    return rc;
}

unsigned long SmallestAudioDiskMB()
{
    const uint64_t sectors = FileSystem::SmallestFAT32Disk(kClusterBytes, kMetaClusters);
    return (unsigned long)((sectors * 512 + (1 << 20) - 1) >> 20);
}

void InstallDiskFormatter() { sim::Unit::InstallDiskFormatter(&FormatAudioDisk, SmallestAudioDiskMB()); }

}  // namespace factory
