// The macro set of a macros file (stream code 3), text and binary: the
// eight "Macro" records and their "MacroEvent" records.
#include <memory>

#include "FuzzSupport.h"
#include "control/Macro.h"
#include "control/MacroManager.h"
#include "file/FileStream.h"

// A reader's status is not judged here: any input may be refused, and the
// harness looks for crashes and leaks only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 3);
    if (!in.stream)
        return 0;
    static MacroManager *macros = new MacroManager;
    (void)macros->LoadMacros(in.stream.get());  // any answer will do
    for (int i = 0; i < MacroManager::kMacros; ++i)
        (void)macros->MacroAt(i)->Count();
    return 0;
}
