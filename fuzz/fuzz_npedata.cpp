// The edit parameter record readers (every generation), text and binary.
#include <memory>

#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "model/NPEData.h"

// A reader's status is not judged here: any input may be refused, and
// the harness looks for crashes and leaks only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x124);
    if (!in.stream)
        return 0;
    FileStream *s = in.stream.get();
    NPEData npe;
    if (in.binary)
        (void)npe.Read(s, 0x124);
    else
        (void)npe.Import(s);
    return 0;
}
