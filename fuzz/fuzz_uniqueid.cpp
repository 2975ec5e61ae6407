// The unique-id generator's saved state ("rng_savestate"): any bytes are
// either taken as a state or ignored, and the identifiers that follow stay
// in their interval.
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "FuzzSupport.h"
#include "filelib/UniqueID.h"
#include "platform/Folders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    {
        TRanrotWGenerator direct(1);
        direct.Restore(data, size);
        for (int i = 0; i < 32; ++i) {
            double d = direct.Random();
            if (!(d >= 0.0 && d < 1.0))
                std::abort();
        }
    }
    platform::MakeFolders(platform::FolderPath(platform::Folder::Settings));
    {
        std::ofstream out(TRanrotWGenerator::StatePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    TRanrotWGenerator fromFile(7, 0, 9);
    for (int i = 0; i < 32; ++i) {
        int v = fromFile.iRandom();
        if (v < 0 || v > 9)
            std::abort();
    }
    return 0;
}
