// The unit home of a project benchmark: one simulated disk (a sparse image
// in the home's devices folder) in the file system manager's bay slot,
// formatted as a native audio volume with the folders a mount leaves, an
// engine without hardware whose save volume is that disk, and a
// controller.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "BenchDisk.h"
#include "BenchKernel.h"
#include "CardlessEngine.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "model/Region.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "sim/Unit.h"
#include "storage/Storage.h"

namespace projectrig {

// An environment setting of at least `least`, else the fallback.
inline int EnvInt(const char *name, int fallback, int least)
{
    const char *text = std::getenv(name);
    int n = text ? std::atoi(text) : 0;
    return n >= least ? n : fallback;
}

inline void Must(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "project bench: %s failed\n", what);
        std::abort();
    }
}

// An engine without hardware whose save volume is the bench's disk.
class DiskEngine : public CardlessEngine {
public:
    explicit DiskEngine(FileVolume *volume) { opSysVolume = saveVolume = volume; }
    err::Code CheckVolumes() override { return err::NoError; }
    err::Code UpdateVolumes() override { return saveVolume->Update(1); }
    // The bench's disk is the engine's only volume.
    FileVolume *Volume(int volume) const override { return volume == 0 ? saveVolume : nullptr; }
};

struct ProjectRig {
    static constexpr int kBay = 3;
    // Makes the engine over the formatted volume; empty: a plain DiskEngine.
    using EngineMaker = std::function<DiskEngine *(FileVolume *)>;

    // A home under /tmp named after `prefix`, a disk of `diskBytes` whose
    // boot area has the metacluster setting `meta` (BenchDisk.h).
    ProjectRig(const char *prefix, uint64_t diskBytes, uint32_t meta = 4, const EngineMaker &makeEngine = {})
        : diskBytes(diskBytes)
    {
        std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
        home = mkdtemp(tmpl.data());
        setenv("MORVA_ROOT", home.c_str(), 1);
        const std::string devices = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(devices);
        image = devices + "/a.img";
        const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        Must(fd >= 0 && ::ftruncate(fd, off_t(diskBytes)) == 0, "making the image");
        ::close(fd);
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
                                                     "disk0_image = a.img\ndisk0_size_mb = "
                                                  << (diskBytes >> 20) << "\ndisk0_bus = 0\ndisk0_target = 0\n";
        benchkernel::Start();
        Region::Init();
        Must(sim::Unit::Build([](const std::string &) {}) == 1, "building the simulated unit");
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        Must(FileSystem::Init() == 0, "starting the file system manager");
        FileSystem::HostWaits([](int) {}, [] {});
        FileSystem *fs = theFileSystem;
        Must(fs->Initialize(0) == 0, "finding the devices");
        int disk = -1;
        for (unsigned i = 0; i < 36; i++)
            if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == "/dev/disk/scsi/0/0/0/raw")
                disk = int(i);
        Must(disk >= 0, "finding the disk");
        fs->Volume(kBay)->DeviceID(disk, fs->Device(unsigned(disk)));
        volume = fs->ResetVolume(kBay, disk, -1, 0);
        Must(volume != nullptr, "the bay's volume");
        (void)benchdisk::WriteBootArea(fs->Device(unsigned(disk)), diskBytes / 512, meta);
        Must(volume->Initialize("!MORVA!", 512) == 0, "formatting the volume");
        for (const char *folder : {"\\AUDIO", "\\PROJECTS", "\\RECOVERY", "\\BACKUP", "\\USER"})
            Must(volume->CreateDir(folder, 2, false) == 0, "making the folders");
        engine = makeEngine ? makeEngine(volume) : new DiskEngine(volume);
        theRI8 = engine;
        controller = new Controller();
    }

    // mdir's listing of the image's root, as a shell command.
    std::string MdirCommand() const { return "env MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + image + "@@16384' ::"; }

    uint64_t diskBytes;
    std::string home, image;
    std::unique_ptr<Storage> storage;
    FileVolume *volume = nullptr;
    DiskEngine *engine = nullptr;
    Controller *controller = nullptr;
};

}  // namespace projectrig
