// Frames off the link line through the slave's command dispatcher, as the
// link task runs them, against a recording target. The first byte picks
// the unit's place (slave 2 or slave 5, so that commands addressed to one
// unit reach the other too). Every command must end in a status of 3, 4
// or 5, and no edit may carry more points than the edit record holds.
#include <cstdint>

#include "../tests/remote/LinkTargetDouble.h"
#include "FuzzSupport.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "rtx/RTXQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();  // a quiet debug log
    static linktest::LinkTargetDouble *target = [] {
        RTXQueue::Init();
        auto *t = new linktest::LinkTargetDouble;
        RovazUriz::InstallTarget(t);
        return t;
    }();
    static RovazUriz *link = [] {
        auto *l = new RovazUriz;
        l->OpenQueues();
        return l;
    }();
    if (size < 1)
        return 0;
    const int id = (data[0] & 1) ? 5 : 2;
    link->LinkFlag(true);
    link->SlaveModeFlag(true);
    link->GrantedID(id);
    link->ConfiguredID(id);
    target->calls.clear();
    target->claimAfter = 0;
    target->undoDimension = data[0] >> 1;
    RovazUrizPacket packet(0, 0);
    RovazUrizRephaser rephaser;
    for (size_t i = 1; i < size; ++i) {
        if (RovazUrizReceiveByte(packet, rephaser, data[i], nullptr) != RovazUrizPacket::kComplete)
            continue;
        // The receiver never hands the fast path's commands to the task.
        const uint8_t cmd = packet.Command();
        if (cmd != 9 && cmd != 10 && !(cmd >= 39 && cmd <= 41) && cmd != 46) {
            link->Status(RovazUriz::kStatusIdle);
            link->QueueEvent(new RovazUrizPacket(packet), 0);
            link->RunOne(-1);
            const int status = link->Status();
            if (status < RovazUriz::kStatusDone || status > RovazUriz::kStatusWaited)
                __builtin_trap();
            if (target->lastEdit.pointCount > LinkEditRecord::kMaxPoints)
                __builtin_trap();
        }
        packet.Reset();
        packet.StreamCount(RovazUrizPacket::kFirstData);
    }
    return 0;
}
