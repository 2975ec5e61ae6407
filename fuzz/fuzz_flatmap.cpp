// The flattened-file list's "FileList"/"FileMap" records. The list has a
// text form only: inputs whose first byte picks the binary form are skipped.
#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "model/FlatMap.h"

// A reader's status is not judged here: any input may be refused, and
// the harness looks for crashes and leaks only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x128);
    if (!in.stream || in.binary)
        return 0;
    FlatMap map;
    (void)map.Import(in.stream.get());
    return 0;
}
