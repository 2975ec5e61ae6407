// The clipboard record readers, text and binary.
#include <memory>

#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "model/Clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x124);
    if (!in.stream)
        return 0;
    // `in` still owns the stream, and clip, declared after it, is destroyed first.
    FileStream *s = in.stream.get();
    Clipboard clip;
    // The status is dropped, so input that either reader refuses ends the run normally.
    if (in.binary)
        (void)clip.Read(s, 0x124, 48, 0, -1);
    else
        (void)clip.Import(s, 48, 0, -1);
    return 0;
}
