// The region list and region record readers, text and binary.
#include <memory>

#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "model/RegionList.h"

// A reader's status is not judged here: any input may be refused, and
// the harness looks for crashes and leaks only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x124);
    if (!in.stream)
        return 0;
    FileStream *s = in.stream.get();
    RegionList list(10);
    if (in.binary)
        (void)list.Read(s, 0x124, -1);
    else
        (void)list.Import(s, -1);
    list.DestroyAll();
    return 0;
}
