// Helpers of the native volume tests: sparse disk images, the peer tools
// (sfdisk, mkfs.fat, mtools, fsck.fat) run through the shell, and a disk
// prepared the way the formatter prepares one (partition and boot area).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filelib/BootSector.h"
#include "filelib/FAT.h"
#include "filelib/Fat32Volume.h"
#include "scsi/SDevice.h"

namespace nativetest {

// Runs a shell command; its standard output and error, and *status the
// exit status.
std::string Run(const std::string &command, int *status = nullptr);
// Path of a helper script of these tests.
std::string Script(const std::string &name);
// Creates (or truncates) a sparse file of the given size.
void MakeSparse(const std::string &path, uint64_t bytes);
// Copies the partition starting at `startSector` into its own image.
void ExtractPartition(const std::string &disk, const std::string &part, uint64_t startSector = 32);

// A disk as the formatter prepares it, before the volume writes its FAT.
struct FormatSpec {
    uint64_t sectors = 0;  // device sectors
    unsigned short sectorSize = 512;
    uint32_t clusterBytes = 32768;
    uint32_t metaClusters = 4;
    int kind = BootSector::kFAT32;
    bool audio = true;
    bool interchange = false;
    const char *label = "MORVA";
};

// A disk whose table is sfdisk's (one partition at sector 32) and whose
// volume mkfs.fat made at sector 32; `extra` goes to mkfs.fat.
void MakeForeignImage(const std::string &path, int fatBits, uint64_t megabytes, const std::string &extra = "");
// Runs an mtools command ("mcopy", "mdel", ...) on the volume at sector 32
// of the image; its output.
std::string Mtools(const std::string &tool, const std::string &image, const std::string &args, int *status = nullptr);

// Fills a new partition and boot area as the formatter does and writes
// them; null (with a test failure) when writing fails.
std::unique_ptr<BootSector> FormatLikeFormatter(SDevice *device, const FormatSpec &spec);

// A native volume that tests can hand a boot sector directly, as the
// formatter does before the volume writes its table.
class TestVolume : public Fat32Volume {
public:
    explicit TestVolume(int id = 0, int type = 1) : Fat32Volume(id, type) {}
    void Adopt(::BootSector *bs) { bootSector = bs; }
    // Adopts the boot sector, makes an empty table and writes it; the table.
    ::FAT *InitializeTable(std::unique_ptr<::BootSector> bs, bool audio = false);
    void IsAudio(int flag) { audioVolumeFlag = flag; }
};

}  // namespace nativetest
