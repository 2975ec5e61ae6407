// The song record readers: text (Import) and binary (Read), undo levels included.
#include <memory>

#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "model/Song.h"

// A reader's status is not judged here: any input may be refused, and
// the harness looks for crashes and leaks only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x124);
    if (!in.stream)
        return 0;
    FileStream *s = in.stream.get();
    Song song(SampleNumber(0), 0, "");
    if (in.binary)
        (void)song.Read(s, 48, 0, -1);
    else
        (void)song.Import(s, 48, 0, -1, 99);
    return 0;
}
