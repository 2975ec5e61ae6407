// File-name template records (text and binary): the separator, the
// extension and the component list as a record file gives them.
#include <memory>

#include "FuzzSupport.h"
#include "file/FileNameTemplate.h"
#include "file/FileStream.h"

// A reader's status is not judged here: any input may be refused, and
// the harness looks for crashes and leaks only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x124);
    if (!in.stream)
        return 0;
    FileNameTemplate t;
    (void)t.Import(in.stream.get());
    t.TotalLength();
    t.ReservedLength();
    t.AddReservedComponents();
    for (CComponentData *c = t.ComponentList().peekHead(); c; c = t.ComponentList().next(c))
        if (!c->ComponentText())
            __builtin_trap();  // every component read keeps a text
    return 0;
}
