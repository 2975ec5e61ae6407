// The preference record: text, binary and the fixed image.
#include <memory>

#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "model/Prefs.h"

// A reader's status is not judged here: any input may be refused, and
// the harness looks for crashes and leaks only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    if (size < 1)
        return 0;
    auto prefs = std::make_unique<Prefs>();
    // The fixed image on its own, as the binary reader checks it; the
    // input need not open as a stream for this.
    (void)prefs->ReadImage(data + 1, size - 1);  // any answer will do: the harness looks for crashes
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x124);
    if (!in.stream)
        return 0;
    FileStream *s = in.stream.get();
    if (in.binary)
        (void)prefs->Read(s);
    else
        (void)prefs->Import(s);
    return 0;
}
