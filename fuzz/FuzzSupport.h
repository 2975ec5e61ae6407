// What every harness shares: a private unit home (made once per process,
// removed at exit), the file system manager and a host volume on it, the
// region pool, and a quiet debug log. Record harnesses take the first input
// byte as the form (bit 0: binary; bit 1: 64-bit samples) and the rest as
// the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "scsi/SDevice.h"

class FileStream;
class HostVolume;
class Fat32Volume;

namespace fuzz {

// Brings the shared state up the first time; cheap after that.
void Init();
// The unit home's host path.
const std::string &Home();
// Writes the bytes to a file of the unit home (a recorder path such as
// "/boot/home/in.rec"); its host path.
std::string PutFile(const std::string &recorderPath, const uint8_t *data, size_t size);
// A disk image whose start is the bytes: zeros up to 64 KiB (or the next
// whole sector), so that a short seed's volume still fits its device and
// mounts. Its host path.
std::string PutImage(const std::string &recorderPath, const uint8_t *data, size_t size);
// A native FAT volume on a disk image (a host path), installed as volume 1
// with drive letter '1' for as long as the object lives. It is not mounted;
// at the end the volume is replaced before its device goes.
class ImageDrive {
public:
    explicit ImageDrive(const std::string &hostPath);
    ~ImageDrive();
    ImageDrive(const ImageDrive &) = delete;
    ImageDrive &operator=(const ImageDrive &) = delete;
    Fat32Volume *Volume() const { return volume; }

private:
    DiskDevice device;
    Fat32Volume *volume;
};

// The bytes of a host file (empty when it can't be read).
std::string ReadHostFile(const std::string &hostPath);

// A record stream opened for reading on the bytes, or null when the stream
// refuses to open them.
struct RecordInput {
    bool binary = false;
    std::unique_ptr<FileStream> stream;
};
RecordInput OpenRecord(const uint8_t *data, size_t size, unsigned long version = 0x124);

}  // namespace fuzz
