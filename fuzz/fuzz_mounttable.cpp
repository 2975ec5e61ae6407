// The Linux backend's reading of the mount table: any text, any escapes.
#include <string>

#include "platform/VolumeRoster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string table(reinterpret_cast<const char *>(data), size);
    for (const platform::HostVolumeInfo &v : platform::ParseMountTable(table)) {
        if (v.mountFolder.empty() || v.mountFolder[0] != '/')
            __builtin_trap();
    }
    return 0;
}
