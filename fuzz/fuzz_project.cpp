// The project directory and flattened-name records, text and binary.
#include <memory>

#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "model/Project.h"

// A reader's status is not judged here: any input may be refused, and
// the harness looks for crashes and leaks only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x124);
    if (!in.stream)
        return 0;
    FileStream *s = in.stream.get();
    auto projects = std::make_unique<ProjectArray>();
    auto flat = std::make_unique<FlatArray>();
    if (in.binary) {
        (void)projects->Read(s, -1);
        (void)flat->Read(s);
    } else {
        (void)projects->Import(s, -1);
        (void)flat->Import(s);
    }
    return 0;
}
