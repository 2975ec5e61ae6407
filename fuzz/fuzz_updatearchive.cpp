// Update archives as downloaded: the zip central directory reader that
// decides which members may be unpacked.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "shell/SoftwareUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::string path = fuzz::PutFile("/boot/home/update.zip", data, size);
    std::vector<std::string> members;
    MORVA_UpdateArchiveMembers(path, &members);
    return 0;
}
