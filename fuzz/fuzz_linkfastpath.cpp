// Frames off the link line through the link's fast path, as the receiver
// hands them over: polls answered, status replies stored, display, jog and
// key packets taken. The first byte picks the unit's place (master with
// slaves, slave, soloed slave, master soloing a slave). Every reply the
// unit queues must be a whole frame of at most 128 bytes, and a record may
// only ever be written for units 1 to 7.
#include <cstdint>

#include "FuzzSupport.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();  // a quiet debug log
    static RovazUriz *link = [] {
        RTXQueue::Init();
        auto *l = new RovazUriz;
        l->OpenQueues();
        auto *tx = new RovazUrizTransmitter(nullptr);
        tx->OpenQueue();
        tx->LineSink([](const uint8_t *frame, int n) {
            if (n < 4 || n > RovazUrizPacket::kMaxSize || frame[2] + 2 != n)
                __builtin_trap();
            uint8_t sum = 0;
            for (int i = 0; i < n; ++i)
                sum = uint8_t(sum + frame[i]);
            if (sum != 0)
                __builtin_trap();
            return n;
        });
        return l;
    }();
    if (size < 1)
        return 0;
    const int place = data[0] & 3;
    link->ResetSlaveStatus();
    link->LinkFlag(true);
    link->SlaveModeFlag(place == 1 || place == 2);
    link->GrantedID(3);
    link->ConfiguredID(place == 1 || place == 2 ? 3 : 0);
    link->SoloMode(place >= 2, 3);
    link->SlaveActive(3, true);
    link->FindLowestActiveSlave();
    RovazUrizPacket packet(0, 0);
    RovazUrizRephaser rephaser;
    for (size_t i = 1; i < size; ++i) {
        if (RovazUrizReceiveByte(packet, rephaser, data[i], nullptr) != RovazUrizPacket::kComplete)
            continue;
        link->Process(packet);
        packet.Reset();
        packet.StreamCount(RovazUrizPacket::kFirstData);
    }
    if (link->SlaveStatus(0).Snapshot().scanCount != 0)
        __builtin_trap();
    // Send what the fast path queued (the sink checks each frame), and
    // run what it passed to the link task.
    while (theRovazUrizTransmitter->QueuedCount() > 0)
        theRovazUrizTransmitter->RunOne(-1);
    while (link->RunOne(-1)) {
    }
    return 0;
}
