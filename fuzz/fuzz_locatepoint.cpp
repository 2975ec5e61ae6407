// The locate point record readers, text and binary.
#include <memory>

#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "model/LocatePoint.h"

// A reader's status is not judged here: any input may be refused, and
// the harness looks for crashes and leaks only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x124);
    if (!in.stream)
        return 0;
    FileStream *s = in.stream.get();
    LocatePoint point(SampleNumber(SampleNumber::ZeroBias()), 1, "", 0);
    if (in.binary)
        (void)point.Read(s);
    else
        (void)point.Import(s);
    return 0;
}
