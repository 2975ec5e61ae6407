// The root entry names of an archive medium: a backup disk's medium number
// read from "!TAPE.<number>". Any name may be refused; the harness looks
// for crashes, and for a number outside 0 to 999,999,999.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "archiver/Archiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    const std::string name(reinterpret_cast<const char *>(data), size);
    const int number = Archiver::BackupDiskNumber(name.c_str());
    if (number < -1 || number > 999999999)
        std::abort();
    return 0;
}
