// The unit configuration file ("key = value" lines).
#include "FuzzSupport.h"
#include "platform/UnitConfig.h"

// Writes the input out as the configuration file, then looks up four named keys and an empty one,
// ignoring the values returned.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::PutFile("/unit.conf", data, size);
    for (const char *key : {"serial_port_0", "smtp_host", "update_server", "help_viewer", ""})
        platform::UnitConfigValue(key, "fallback");
    return 0;
}
