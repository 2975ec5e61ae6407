// The simulated tape cartridge's side index, which a cartridge folder
// brings from outside: the input is split at its first zero byte into the
// first and the second partition's index (the byte after the split sets
// the first partition file's length in blocks, the last bit a short last
// block). The drive loads them and is then sent the commands the tape code
// sends; every answer must stay inside the cartridge and its buffers.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/RawScsi.h"
#include "sim/SimTapeDrive.h"

namespace {

int32_t Send(sim::SimTapeDrive &drive, std::vector<uint8_t> cdb, std::vector<uint8_t> &data, bool out = false)
{
    platform::RawScsiRequest r;
    std::copy(cdb.begin(), cdb.end(), r.command);
    r.length = uint8_t(cdb.size());
    r.direction = out ? platform::RawScsiRequest::DataOut : platform::RawScsiRequest::DataIn;
    r.data = data.empty() ? nullptr : data.data();
    r.dataLength = data.size();
    uint8_t sense[32] = {};
    r.sense = sense;
    r.senseLength = sizeof sense;
    drive.Control(platform::kRawScsiCommand, &r, sizeof r);
    return r.scsiStatus;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::string folder = fuzz::Home() + "/tape";
    ::mkdir(folder.c_str(), 0755);
    const uint8_t *split = std::find(data, data + size, uint8_t(0));
    std::ofstream(folder + "/part0.idx", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), split - data);
    size_t rest = split < data + size ? size_t(data + size - split - 1) : 0;
    uint8_t blocks = rest ? split[1] : 0;
    std::ofstream(folder + "/part1.idx", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(split + (rest ? 2 : 0)), rest > 1 ? std::streamsize(rest - 1) : 0);
    if (::truncate((folder + "/part0.raw").c_str(), off_t(blocks >> 1) * 512 + (blocks & 1 ? 100 : 0)) != 0) {
        std::ofstream(folder + "/part0.raw").flush();
        (void)::truncate((folder + "/part0.raw").c_str(), off_t(blocks >> 1) * 512);
    }
    ::unlink((folder + "/part1.raw").c_str());

    sim::TapeConfig config;
    config.folder = folder;
    config.capacityBlocks = 96;
    sim::SimTapeDrive drive(config);
    if (!drive.Load())
        std::abort();
    for (int p = 0; p < drive.Partitions(); ++p) {
        auto marks = drive.Filemarks(p);
        if (!std::is_sorted(marks.begin(), marks.end()) || (!marks.empty() && marks.back() >= drive.EndOfData(p)) ||
            drive.Capacity(p) == 0 || drive.Capacity(p) > config.capacityBlocks)
            std::abort();
    }
    std::vector<uint8_t> buffer(64 * 512), none, small(255);
    for (int p = 0; p < drive.Partitions(); ++p) {
        Send(drive, {0x2B, 0x02, 0, 0, 0, 0, 0, 0, uint8_t(p), 0}, none);  // LOCATE to the partition's start
        Send(drive, {0x08, 0x01, 0, 0, 64, 0}, buffer);                    // READ 64 blocks
        Send(drive, {0x11, 0x01, 0, 0, 2, 0}, none);                       // SPACE 2 filemarks
        Send(drive, {0x11, 0x00, 0xFF, 0xFF, 0xFD, 0}, none);              // SPACE back 3 blocks
        Send(drive, {0x11, 0x03, 0, 0, 1, 0}, none);                       // SPACE to the end of data
        Send(drive, {0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}, small);             // READ POSITION
        Send(drive, {0x03, 0, 0, 0, 32, 0}, small);                        // REQUEST SENSE
        Send(drive, {0x1A, 0, 0x11, 0, 255, 0}, small);                    // MODE SENSE page 11h
        Send(drive, {0x4D, 0, 0x31, 0, 0, 0, 0, 0, 255, 0}, small);        // LOG SENSE page 31h
    }
    return 0;
}
