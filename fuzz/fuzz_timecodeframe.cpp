// What the sync card hands the timecode reader: each 24-byte piece of the
// input is one interrupt record (six little-endian words: source bits, time
// low and high, frame bytes 0-7, sync word and status), unpacked and decoded
// as the interrupt thread does. The first byte sets the expected rate code
// and the trigger state the run starts with.
#include <cstdint>
#include <cstring>

#include "audio/SMPTEIn.h"
#include "audio/SyncProcInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static SMPTEIn *reader = [] {
        auto *r = new SMPTEIn();
        r->Init();
        return r;
    }();
    if (size == 0)
        return 0;
    reader->SetSMPTEInRate(int(data[0] & 7) - 1);
    reader->SetTrigState(uint8_t(data[0] >> 3) % 6);
    ++data;
    --size;
    for (; size >= 24; data += 24, size -= 24) {
        uint32_t record[6];
        std::memcpy(record, data, sizeof record);
        unsigned char word[SyncProcInterface::kFrameWordBytes];
        SyncProcInterface::FrameWord(record, word);
        long long time = (long long)(uint64_t(record[2]) << 32 | record[1]);
        err::Code rc = reader->HandleFrameInterrupt(time, record[5] >> 16, word);
        SMPTEIn::Time t;
        if (rc == err::NoError && reader->GetCurrentSMPTEInTime(&t) &&
            (t.hours > 23 || t.minutes > 59 || t.seconds > 59 || t.frames > 29))
            __builtin_trap();  // an impossible time became current
    }
    reader->Errors()->Tick();
    return 0;
}
