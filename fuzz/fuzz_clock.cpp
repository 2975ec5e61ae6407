// The unit clock file (devices/clock). The clock is read once per unit
// home, so each input goes to one of two homes in turn.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/Folders.h"
#include "rtx/RTXTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static int turn = 0;
    std::string home = fuzz::Home() + ((turn++ & 1) ? "/a" : "/b");
    setenv("MORVA_ROOT", home.c_str(), 1);
    platform::MakeFolders(platform::FolderPath(platform::Folder::Devices));
    fuzz::PutFile("/devices/clock", data, size);
    RTXTime::RealTimeClock();
    char stamp[RTXTime::kFilenameStampSize];
    RTXTime::Time2Filename(stamp);
    setenv("MORVA_ROOT", fuzz::Home().c_str(), 1);
    return 0;
}
