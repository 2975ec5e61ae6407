// The track configuration records, text and binary.
#include <memory>

#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "model/TrackConfig.h"

// Runs one reader per input, Read for a binary record and Import for text, and ignores the result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x124);
    if (!in.stream)
        return 0;
    // Borrowed: the stream lives only as long as in.
    FileStream *s = in.stream.get();
    TrackConfig config;
    if (in.binary)
        config.Read(s);
    else
        config.Import(s);
    return 0;
}
