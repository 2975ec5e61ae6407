// The hardware keys of unit.conf as the simulated unit is built from them
// (cards, disks, tapes, the host bus, the network card): any text gives a
// unit, perhaps with devices left out, never a crash, and no image outside
// the devices folder is made or grown.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "sim/Unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::PutFile("/unit.conf", data, size);
    sim::Unit::Build([](const std::string &) {});
    sim::Unit::Remove();
    return 0;
}
