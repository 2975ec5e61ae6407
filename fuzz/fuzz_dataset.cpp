// The archive data set records, text and binary.
#include <memory>

#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "model/DataSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    fuzz::RecordInput in = fuzz::OpenRecord(data, size, 0x124);
    if (!in.stream)
        return 0;
    FileStream *s = in.stream.get();
    auto set = std::make_unique<DataSet>();
    if (in.binary)
        set->Read(s);
    else
        set->Import(s, true);
    return 0;
}
