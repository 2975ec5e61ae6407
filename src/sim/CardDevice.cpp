/*
 * Answers requests to a simulated card, gives its device path and builds the device for a kind.
 * Control logs a request before anything else; a command in the blocking set then waits on
 * interrupt until RaiseInterrupt or StopRequests lets it go.
 */
#include "sim/CardDevice.h"

#include "sim/DspCard.h"
#include "sim/ProCard.h"
#include "sim/SyncCard.h"

namespace sim {

CardDevice::CardDevice(Kind kind, int unit, std::initializer_list<uint32_t> blockingRequests)
    : kind(kind), unit(unit), blocking(blockingRequests)
{}

int32_t CardDevice::Control(uint32_t command, void *argument, size_t size)
{
    LogControl(command, argument, size);
    // This wait has no time limit, and an outcome other than B_OK is reported as B_INTERRUPTED.
    if (blocking.count(command))
        return interrupt.Wait() == B_OK ? B_OK : B_INTERRUPTED;
    return B_OK;
}

std::string CardDevice::PathOf(Kind kind, int unit)
{
    switch (kind) {
    case Pro: return "/dev/misc/morva/pellucorpro/" + std::to_string(unit);
    case SyncProcessor: return "/dev/misc/morva/spc/1";
    case TB7: return "/dev/misc/morva/tb7/1";
    case Madi: return "/dev/misc/morva/madi/1";
    // Classic, Plus and AudioOnly share this path, so only the unit number keeps them apart.
    default: return "/dev/misc/morva/tovel/" + std::to_string(unit);
    }
}

CardDevice *CardDevice::Make(Kind kind, int unit)
{
    switch (kind) {
    case Pro: return new ProCard(unit);
    case Classic:
    case Plus:
    case AudioOnly: {
        DspCardOptions o;
        o.syncProcessor = unit == 1;
        return new DspCard(kind, unit, o);
    }
    case SyncProcessor:
    case TB7:
    case Madi: return new SyncCard(kind);
    default: return new CardDevice(kind, unit, {});
    }
}

}  // namespace sim
