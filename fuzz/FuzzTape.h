// A simulated tape drive for the harnesses that read a tape: the drive is
// registered at a device path (before the storage layer is made, as a
// unit's drives are) and then added to the file system manager's device
// table, behind the volume id of the same number; each input becomes the
// cartridge's partition 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SDevice;

namespace fuzz {

class TapeRig {
public:
    // The drive at `devicePath` with its cartridge in the unit home's
    // folder `folder`, registered.
    TapeRig(const char *devicePath, const std::string &folder);
    // Adds the drive to the file system manager (after SCSI::Init); aborts
    // when the manager does not take it, since the harness could test
    // nothing.
    void Attach();
    // The manager's device of the drive and its volume id.
    SDevice *Tape() const { return tape; }
    int Volume() const { return volume; }
    // The bytes become partition 0 (padded with zeros to whole 512-byte
    // blocks; no index, so the drive counts the blocks of the file); the
    // cartridge is loaded again and rewound.
    void Load(const uint8_t *data, size_t size);

private:
    const char *path;
    std::string folder;
    SDevice *tape = nullptr;
    int volume = -1;
};

}  // namespace fuzz
