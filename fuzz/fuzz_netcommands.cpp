// Any command number, flag byte and data through the network link's
// dispatch (ProcessPacket) and its replies, over a controller whose
// commands are stubs. Input: the flag byte, the command number (every value
// of a byte, so numbers above the table too), a byte of controller state
// (bit 0 chasing, bit 1 the track-solo function on, bit 2 the stubs refuse,
// bit 3 the packet goes through the receive path's PreQueueEvent: the batch
// commands and the batch they build), then the command's data. The batch
// commands always take that path; a batch is ended after each input. For
// LIST_VOLUME a list reply
// is built from the data (entries split at zero bytes) so the list planner
// and sender run too. Every reply must fit a packet.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "control/Controller.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "netlink/NetworkLinkPacket.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"

namespace {

class CheckingLink : public NetworkLink {
public:
    using NetworkLink::NetworkLink;
    int SendAck(unsigned, uint32_t) override { return 0; }
    int SendReturnData(NetworkLinkPacket *reply) override
    {
        if (!reply)
            return 0;
        reply->ComputeChecksum();
        if (reply->ErrorFlag() || reply->PacketSize() > NetworkLinkPacket::kMaxSize)
            __builtin_trap();
        delete reply;
        return 1;
    }
};

const char *const kStubbed[] = {"Play",         "Record",      "Rewind",        "FastForward", "Stop",
                                "TrackArm",     "MuteTracks",  "SetSoloMask",   "TrackSolo",   "DirtyState",
                                "GotoProject",  "NameProject", "DeleteProject", "SaveState",   "RovazUrizFlag",
                                "SampleRate",   "AudioFormat", "ResetUndo",     "IORouting",   "SetPrefs",
                                "SetDigitalIO", "EraseAll",    "AutoInputFlag"};

bool BatchCommand(unsigned command) { return command >= nlcmd::NEW_BATCH && command <= nlcmd::ABORT_BATCH; }

// Empties the link's command queue (nothing runs it here).
void Drain(NetworkLink &link)
{
    RTXMessage message;
    while (RTXQueue::ReceiveMessage(link.CommandQueue(), message, -1) == 0)
        if (message.half[0] == NetworkLink::kPacketEvent)
            delete reinterpret_cast<NetworkLinkPacket *>(message.word[2]);
}

struct World {
    Controller *controller;
    CheckingLink *link;
};

World &TheWorld()
{
    static World world = [] {
        RTXSemaphore::Init();
        RTXEvent::Init();
        RTXQueue::Init();
        World w;
        // The object alone: the stubs answer its senders.
        w.controller = new Controller(Controller::Bare{});
        // Port 0: the sockets are made but never bound.
        w.link = new CheckingLink(0, 0);
        w.link->SetCommandHandler(nlcmd::LIST_VOLUME, [](NetworkLink &l, NetworkLinkPacket &p, CommandRun &run) {
            run.returnType = 5;
            l.ReplyList().clear();
            ListEntry entry;
            while (p.MoreBytes()) {
                const unsigned char b = p.GetData8();
                if (b == 0) {
                    l.ReplyList().push_back(entry);
                    entry = ListEntry();
                    entry.type = l.ReplyList().size() % 3;
                } else {
                    entry.bytes.push_back(char(b));
                }
            }
            l.ReplyList().push_back(entry);
        });
        return w;
    }();
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();  // a quiet debug log
    if (size < 3 || size > 3 + NetworkLinkPacket::kMaxData)
        return 0;
    World &w = TheWorld();
    const unsigned char state = data[2];
    w.controller->SlaveChaseFlagValue(state & 1);
    w.controller->TrackSoloFlagValue((state >> 1) & 1);
    w.controller->ClearStubs();
    for (const char *name : kStubbed)
        w.controller->StubResult(name, state & 4 ? err::Failed : err::NoError);
    w.controller->ClearCalls();
    NetworkLinkPacket packet(0xFF, data[1], 0x1234);
    packet.Flags(data[0]);
    packet.SetData(data + 3, int(size - 3));
    packet.ComputeChecksum();
    // Received form: the stream back at the first data byte.
    NetworkLinkPacket received(0, 0, 0);
    received.Reset();
    received.SetData(packet.Data(), int(packet.PacketSize()), 1);
    if ((state & 8) || BatchCommand(data[1])) {
        // The receive path owns its copy; a refused one stays here.
        auto *copy = new NetworkLinkPacket(received);
        if (!w.link->PreQueueEvent(copy, 0))
            delete copy;
        // A batch built here is ended with its thread, so none outlives the
        // input.
        if (w.link->BatchBuilding() || w.link->BatchRunning() || w.link->BatchCount() > 0) {
            auto abort = std::make_unique<NetworkLinkPacket>(0xFF, nlcmd::ABORT_BATCH, 0x1234);
            abort->ComputeChecksum();
            (void)w.link->PreQueueEvent(abort.release(), 0);
        }
        Drain(*w.link);
        return 0;
    }
    (void)w.link->ProcessPacket(&received);
    if (received.StreamCount() > NetworkLinkPacket::kMaxSize + 1)
        __builtin_trap();
    return 0;
}
