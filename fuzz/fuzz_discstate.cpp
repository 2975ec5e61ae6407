// The simulated optical drive's disc-state file ("<image>.disc"): any bytes
// give a known disc or a refusal with a log line, never a crash; a drive
// watching the file answers its next commands either way.
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "platform/RawScsi.h"
#include "sim/DiskImageDevice.h"
#include "sim/OpticalDiscState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static std::string image = [] {
        std::string path = fuzz::Home() + "/fuzz_dvd.img";
        std::ofstream(path).put('\0');
        return path;
    }();
    const std::string file = sim::DiscStatePath(image);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), long(size));
    sim::DiscState state;
    std::string error;
    (void)sim::ReadDiscStateFile(file, &state, &error);

    sim::DiskConfig c;
    c.image = image;
    c.sizeBytes = 1 << 20;
    c.type = 5;
    c.removable = true;
    c.sectorSize = 2048;
    sim::DiskImageDevice drive(c);
    if (!drive.OpenImage())
        return 0;
    drive.WatchDiscFile(file, [](const std::string &) {});
    for (int i = 0; i < 3; ++i) {
        uint8_t sense[32] = {};
        platform::RawScsiRequest r;  // TEST UNIT READY
        r.length = 6;
        r.sense = sense;
        r.senseLength = sizeof sense;
        (void)drive.Control(platform::kRawScsiCommand, &r, sizeof r);
    }
    return 0;
}
