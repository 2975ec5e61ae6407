// The software update catalogue as downloaded from the update server.
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "shell/SoftwareUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    SoftwareUpdate entries[kSoftwareUpdateListSize] = {};
    MORVA_ReadUpdateCatalogue(in, entries, kSoftwareUpdateListSize);
    return 0;
}
