// The command dispatch of the network link task: one command packet runs
// through the handler of its number, then one common end answers it as its
// flags ask, with an acknowledgement (SLAVE_ACK) or a return-data reply
// (SLAVE_RETURN_DATA) of the type the handler chose. Long lists are split
// over several packets by plans (PacketInfo).
#include <algorithm>
#include <cstring>

#include "control/Controller.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"

namespace {

// Reply code for a command number that has no handler. It is the value that travels in the answer;
// run.failure gets err::UnknownLinkCommand separately.
constexpr uint32_t kUnknownCommand = 13;

// Return-data types that share the list layout. ProcessPacket hands these to SendList, which may
// need several packets, and writes types 1, 2, 7 and 8 itself.
bool ListType(uint32_t type) { return type == 5 || type == 9 || type == 10 || type == 11; }

// The bytes of an entry that fit one packet: an entry never passes the
// budget on its own.
size_t EntryLength(const ListEntry &entry)
{
    // The 8 bytes are the type and length words SendList writes before the entry's bytes, so a cut
    // entry fills the budget exactly. PlanList and SendList must both take the length from here,
    // or the planned dataSize would no longer match the bytes sent.
    return std::min(entry.bytes.size(), size_t(NetworkLink::kListBudget - 8));
}

// A SLAVE_RETURN_DATA to `replyTo` with the prefix written: the unit's
// link ID, the command answered and the return-data type.
NetworkLinkPacket *ReturnDataPacket(const NetworkLink &link, unsigned long command, uint32_t type, uint32_t replyTo)
{
    // The caller owns the packet until it passes it to SendReturnData. The prefix is 1 + 4 + 4 = 9
    // bytes, and the next word written has to be the data size: NetworkLinkPacket::Dump reads the
    // command, type and size at data offsets 1, 5 and 9.
    auto *reply = new NetworkLinkPacket(0, nlcmd::SLAVE_RETURN_DATA, link.UniqueTag());
    reply->SetData8((unsigned char)NetworkLink::PrefsUnitID());
    reply->SetData32(command);
    reply->SetData32(type);
    reply->ReplyTo(replyTo);
    return reply;
}

}  // namespace

// ---- the table --------------------------------------------------------------------------------

NetworkLink::CommandHandler NetworkLink::DefaultHandler(unsigned long command)
{
    using P = NetworkLinkPacket;
    using R = CommandRun;
    // Each row only forwards to a member function, so a handler holds no state of its own. The
    // nullptr of the default row becomes an empty handler, which ProcessPacket tests for before it
    // calls.
    switch (command) {
    // The run is not passed on, so a refused scan still ends as a success here. The false marks
    // the way in through the dispatch, which makes ScanAllSlaves select slave mode and restart the
    // retry count.
    case nlcmd::SCAN_ALL_SLAVES: return [](NetworkLink &l, P &p, R &) { l.ScanAllSlaves(p, false); };
    case nlcmd::RECORD: return [](NetworkLink &l, P &p, R &r) { l.DoRecord(p, r); };
    case nlcmd::PLAY: return [](NetworkLink &l, P &p, R &r) { l.DoPlay(p, r); };
    case nlcmd::REWIND: return [](NetworkLink &l, P &p, R &r) { l.DoRewind(p, r); };
    case nlcmd::FAST_FORWARD: return [](NetworkLink &l, P &p, R &r) { l.DoFastForward(p, r); };
    case nlcmd::STOP: return [](NetworkLink &l, P &p, R &r) { l.DoStop(p, r); };
    case nlcmd::ARM_TRACKS: return [](NetworkLink &l, P &p, R &r) { l.DoArmTracks(p, r); };
    case nlcmd::TRACK_ARM: return [](NetworkLink &l, P &p, R &r) { l.DoTrackArm(p, r); };
    // Muting and unmuting share one handler; the last argument tells them apart.
    case nlcmd::MUTE_AUDIO: return [](NetworkLink &l, P &p, R &r) { l.DoMute(p, r, true); };
    case nlcmd::UNMUTE_AUDIO: return [](NetworkLink &l, P &p, R &r) { l.DoMute(p, r, false); };
    case nlcmd::SET_SOLO_TRACKS: return [](NetworkLink &l, P &p, R &r) { l.DoSetSoloTracks(p, r); };
    case nlcmd::TRACK_SOLO: return [](NetworkLink &l, P &p, R &r) { l.DoTrackSolo(p, r); };
    case nlcmd::NEW_PROJECT: return [](NetworkLink &l, P &p, R &r) { l.DoNewProject(p, r); };
    case nlcmd::GOTO_PROJECT: return [](NetworkLink &l, P &p, R &r) { l.DoGotoProject(p, r); };
    case nlcmd::NAME_PROJECT: return [](NetworkLink &l, P &p, R &r) { l.DoNameProject(p, r); };
    case nlcmd::NAME_TRACK: return [](NetworkLink &l, P &p, R &r) { l.DoNameTrack(p, r); };
    case nlcmd::NAME_TRACKS: return [](NetworkLink &l, P &p, R &r) { l.DoNameTracks(p, r); };
    case nlcmd::DELETE_PROJECT: return [](NetworkLink &l, P &p, R &r) { l.DoDeleteProject(p, r); };
    case nlcmd::SET_TIME: return [](NetworkLink &l, P &p, R &r) { l.DoSetTime(p, r); };
    case nlcmd::SET_DATE: return [](NetworkLink &l, P &p, R &r) { l.DoSetDate(p, r); };
    case nlcmd::SHUTDOWN: return [](NetworkLink &l, P &p, R &r) { l.DoShutdown(p, r); };
    case nlcmd::ERASE_ALL_DISKS: return [](NetworkLink &l, P &p, R &r) { l.DoEraseAllDisks(p, r); };
    case nlcmd::MOUNT_DISK: return [](NetworkLink &l, P &p, R &r) { l.DoMountDisk(p, r); };
    case nlcmd::UNMOUNT_DISK: return [](NetworkLink &l, P &p, R &r) { l.DoUnmountDisk(p, r); };
    case nlcmd::SET_PARAMETER: return [](NetworkLink &l, P &p, R &r) { l.DoSetParameter(p, r); };
    case nlcmd::ROUTE_INPUT: return [](NetworkLink &l, P &p, R &r) { l.DoRouteInput(p, r); };
    case nlcmd::ROUTE_OUTPUT: return [](NetworkLink &l, P &p, R &r) { l.DoRouteOutput(p, r); };
    case nlcmd::AUTO_INPUT: return [](NetworkLink &l, P &p, R &r) { l.DoAutoInput(p, r); };
    case nlcmd::DIG_IN_FORMAT: return [](NetworkLink &l, P &p, R &r) { l.DoDigInFormat(p, r); };
    case nlcmd::DIG_IN_TRACKS: return [](NetworkLink &l, P &p, R &r) { l.DoDigInTracks(p, r); };
    case nlcmd::WAIT_FOR_SLAVES: return [](NetworkLink &l, P &p, R &r) { l.DoWaitForSlaves(p, r); };
    case nlcmd::ROVAZURIZ: return [](NetworkLink &l, P &p, R &r) { l.DoRovazUriz(p, r); };
    case nlcmd::BANDWIDTH_TEST: return [](NetworkLink &l, P &p, R &r) { l.DoBandwidthTest(p, r); };
    case nlcmd::BANDWIDTH_TEST2: return [](NetworkLink &l, P &p, R &r) { l.DoBandwidthTest2(p, r); };
    // Rows without a handler yet (or never: the packets the unit sends, and
    // those the routing and the batch handling take before the dispatch)
    // answer as unknown.
    default: return nullptr;
    }
}

// Replaces the handler of one command. A number past the end of the table is ignored, and an empty
// handler makes the command answer as unknown.
void NetworkLink::SetCommandHandler(unsigned long command, CommandHandler handler)
{
    if (command < handlers.size())
        handlers[command] = std::move(handler);
}

// ---- the dispatch -----------------------------------------------------------------------------

int NetworkLink::ProcessPacket(NetworkLinkPacket *packet)
{
    // The packet stays the caller's: it is read here but not deleted. A null one counts as a
    // failure and leaves lastRun as it was.
    if (!packet)
        return 1;
    CommandRun run;
    const unsigned long command = packet->Command();
    if (command != nlcmd::BANDWIDTH_TEST && command != nlcmd::BANDWIDTH_TEST2) {
        char title[64];
        std::snprintf(title, sizeof title, "DQT Received %s command", CommandName(command));
        packet->Dump(title);
    }
    // The end below tests this copy and not the packet, so a handler can change how its command is
    // answered by changing run.flags.
    run.flags = packet->Flags();
    // The range test has to come first, as the command number arrives from the network and may lie
    // past the table. An empty row is treated the same way as a number out of range.
    const CommandHandler *handler = command < handlers.size() && handlers[command] ? &handlers[command] : nullptr;
    if (handler) {
        (*handler)(*this, *packet, run);
    } else {
        RTXDebug::Printf("NLNK: Received an unknown or not yet implemented command.\n");
        run.failure = err::UnknownLinkCommand;
        run.replyCode = kUnknownCommand;
    }

    // The common end.
    if (run.dirty)
        if (Controller *c = theController)
            (void)c->DirtyState(7);
    // Return data take the place of the acknowledgement. With both flags set, type 2 sends only
    // the return data; type 3 has no layout, so its flag is cleared below and the acknowledgement
    // goes out instead.
    if (run.flags & NetworkLinkPacket::kWantsReturnData) {
        BlinkOpBlock working;
        const uint32_t replyTo = packet->ReplyTo();
        const uint32_t type = run.returnType;
        if (type == 1 || type == 2 || type == 7 || type == 8) {
            NetworkLinkPacket *reply = ReturnDataPacket(*this, command, type, replyTo);
            // The search stops at the end of the array, so a text that fills replyText without a
            // terminating zero is still measured correctly.
            const size_t textLength = strnlen(run.replyText, sizeof run.replyText);
            // The first word of each layout counts the bytes that follow it. A type 7 reply with a
            // 5-character text has 12 + 5 = 17: three words of 4 bytes and the text, which is sent
            // without a terminator. An empty text leaves just its zero length word.
            switch (type) {
            case 1:
                reply->SetData32(4);
                reply->SetData32(run.replyCode);
                break;
            case 2:
                reply->SetData32(8);
                reply->SetData32(run.replyCode);
                reply->SetData32(run.value1);
                break;
            case 7:
                reply->SetData32(12 + textLength);
                reply->SetData32(run.replyCode);
                reply->SetData32(run.value1);
                reply->SetData32(textLength);
                reply->SetData(run.replyText, int(textLength));
                break;
            // Only type 8 gets here, as the test above lets through 1, 2, 7 and 8 alone. It is
            // type 7 with value2 added, hence 16 instead of 12.
            default:
                reply->SetData32(16 + textLength);
                reply->SetData32(run.replyCode);
                reply->SetData32(run.value1);
                reply->SetData32(run.value2);
                reply->SetData32(textLength);
                reply->SetData(run.replyText, int(textLength));
                break;
            }
            // The reply is given away here, whether it is queued or deleted, and must not be used
            // afterwards.
            SendReturnData(reply);
        } else if (ListType(type)) {
            // The list and its extra word are members of the link, not of the run, so the handler
            // of a list command has to fill them before it returns.
            SendList(command, type, run.replyCode, replyListWord, replyList, replyTo);
        } else {
            // Types 3 and 4 come with their commands; until then, like any
            // type without a layout, no return data and an acknowledgement
            // instead when one was asked for.
            RTXDebug::Printf("NetworkLink::ProcessPacket(): Return data requested but no return data type was set "
                             "(this should not happen!)\n");
            run.flags &= (unsigned char)~NetworkLinkPacket::kWantsReturnData;
        }
    }
    if ((run.flags & NetworkLinkPacket::kWantsAck) && !(run.flags & NetworkLinkPacket::kWantsReturnData))
        SendAck(unsigned(command), packet->ReplyTo());
    // Stored after the answer, so the flags kept are those the answer went by, including a
    // return-data flag cleared above.
    lastRun = run;
    // Either code alone makes the result 1, so a handler can report a failure that the reply code
    // does not show.
    return run.failure != 0 || run.replyCode != 0 ? 1 : 0;
}

// ---- list replies -----------------------------------------------------------------------------

void NetworkLink::PlanList(const std::vector<ListEntry> &entries, CDList<PacketInfo> *plans)
{
    if (!plans)
        return;
    auto *plan = new PacketInfo;
    plan->packetNumber = 1;
    // An empty list still gets one plan, with packet number 1, so the controller receives an
    // answer with no entries rather than silence.
    if (entries.empty()) {
        plans->addToTail(plan);
        return;
    }
    plan->firstEntry = 1;
    int number = 0;
    for (const ListEntry &entry : entries) {
        ++number;
        const int size = 8 + int(EntryLength(entry));
        // The count test keeps a plan from being closed while empty. With a budget of 100, entries
        // of 40, 30 and 20 bytes take 48, 38 and 28: the first two make 86, the third would make
        // 114 and so opens the second packet.
        if (plan->numEntries > 0 && plan->dataSize + size > kListBudget) {
            const int last = plan->lastEntry;
            const int next = plan->packetNumber + 1;
            plans->addToTail(plan);
            plan = new PacketInfo;
            plan->packetNumber = next;
            plan->firstEntry = last;
        }
        // Counts the entries with their 8-byte heads only. The 9-byte prefix and the seven words
        // SendList writes first, 37 bytes in all, come on top, so the budget must leave room for
        // them and the checksum byte within the largest packet.
        plan->dataSize += size;
        plan->numEntries += 1;
        plan->lastEntry = number;
    }
    plans->addToTail(plan);
}

// Returns the number of packets handed over. The plans are finished before the first packet is
// built, because each one carries the total number of packets beside its own number.
int NetworkLink::SendList(unsigned long command, uint32_t type, uint32_t replyCode, uint32_t thirdWord,
                          const std::vector<ListEntry> &entries, uint32_t replyTo)
{
    CDList<PacketInfo> plans;
    PlanList(entries, &plans);
    const int count = plans.numberOfItems();
    const bool debug = MORVA_DQTDebug2Flag || MORVA_DQTDebug3Flag;
    // The whole list under the reply lock: no other reply between its
    // packets.
    RTXSemaphoreBlock hold(syncSem);
    // Runs on across the packets, so the entries go out in list order, each once. The plans supply
    // only the number of entries per packet; their firstEntry and lastEntry are just logged.
    size_t next = 0;
    int sent = 0;
    for (PacketInfo *plan = plans.peekHead(); plan; plan = plans.next(plan)) {
        if (debug)
            RTXDebug::Printf("NLNK: list %s packetNumber=%d firstEntry=%d lastEntry=%d numEntries=%d dataSize=%d\n",
                             CommandName(command), plan->packetNumber, plan->firstEntry, plan->lastEntry,
                             plan->numEntries, plan->dataSize);
        NetworkLinkPacket *reply = ReturnDataPacket(*this, command, type, replyTo);
        reply->SetData32(uint32_t(plan->dataSize));
        reply->SetData32(replyCode);
        reply->SetData32(thirdWord);
        reply->SetData32(uint32_t(plan->numEntries));
        reply->SetData32(uint32_t(entries.size()));
        reply->SetData32(uint32_t(plan->packetNumber));
        reply->SetData32(uint32_t(count));
        // Must write the same entries PlanList counted, in the same order, since the dataSize word
        // is already in the packet. The list therefore must not change between planning and
        // sending.
        for (int i = 0; i < plan->numEntries && next < entries.size(); ++i, ++next) {
            const ListEntry &entry = entries[next];
            const size_t length = EntryLength(entry);
            reply->SetData32(entry.type);
            reply->SetData32(length);
            reply->SetData(entry.bytes.data(), int(length));
        }
        // SendReturnData takes syncSem again while it is held here, so this relies on the
        // semaphore letting the task that holds it in a second time.
        SendReturnData(reply);
        ++sent;
    }
    DeletePacketInfoList(&plans);
    return sent;
}
