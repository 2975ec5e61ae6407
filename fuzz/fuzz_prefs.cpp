// The preference record: text, binary and the fixed image.
#include <memory>

#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "model/Prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x124);
    if (!in.stream)
        return 0;
    FileStream *s = in.stream.get();
    auto prefs = std::make_unique<Prefs>();
    if (in.binary)
        prefs->Read(s);
    else
        prefs->Import(s);
    // The fixed image on its own, as the binary reader checks it.
    prefs->ReadImage(data + 1, size - 1);
    return 0;
}
