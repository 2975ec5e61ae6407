#include "remote/rembus/SlavePacket.h"

#include "panel/Buttons.h"
#include "panel/MorvaEvent.h"
#include "remote/link/RovazUriz.h"
#include "remote/rembus/RemoteBusPeers.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

namespace {

// The key that reaches the dialogs of a link slave: its answer keys, the
// keys that keep their meaning there, and 0 for every other.
unsigned LinkSlaveKey(unsigned key)
{
    switch (key) {
    case 58:
    case 99:
    case 547: return 174;  // LINK ACCEPT
    case 59:
    case 63:
    case 100: return 173;  // LINK NO
    case 60:
    case 62:
    case 101: return 172;  // LINK YES
    case 61:
    case 102: return 171;  // LINK CANCEL
    case 82:
    case 83:
    case 103:
    case 548: return key;
    default: return Buttons::IsTrack(key) ? key : 0;
    }
}

// The key the touchscreen lock shows pressed.
constexpr int kLockedKey = 598;

}  // namespace

SlavePacket::SlavePacket(unsigned char h, int len, const char *n)
    : header(h), length(len), name(n), newData(size_t(len), 0), oldData(size_t(len), 0x7F), expectedLength(len)
{}

void SlavePacket::Reset()
{
    // A reply cut short at the short point during detection was a short
    // reply: a long-reply vote no longer stands.
    if (detecting && shortReplyPoint > 0 && remaining == shortReplyPoint && shortPartGood)
        longVote = false;
    position = 0;
    remaining = expectedLength;
    sum = 0;
    shortPartGood = false;
}

void SlavePacket::AddByte(unsigned char byte, ErrorTimer *errors)
{
    if (remaining <= 0) {
        if (errors)
            errors->Error(ErrorTimer::Protocol);
        if (MORVA_rbusFlag == 2)
            RTXDebug::Printf("%s: Protocol %02xH\n", name, byte);
        return;
    }
    if (position < length)
        newData[size_t(position++)] = byte;
    --remaining;
    sum += byte;
    if (detecting && shortReplyPoint > 0 && remaining == shortReplyPoint) {
        shortPartGood = (sum & 0x7F) == 0;
        if (shortPartGood) {
            if (shortVote) {
                AutoDetect(length - shortReplyPoint);
                remaining = 0;
            } else {
                // The first good short reply: a model is taken only when the
                // next reply agrees; the packet stays open in case the reply
                // goes on.
                shortVote = true;
            }
        }
    }
    if (remaining != 0)
        return;
    // A whole long reply, good or not, is not the short model's.
    if (detecting && position == length)
        shortVote = false;
    if ((sum & 0x7F) != 0) {
        if (errors)
            errors->Error(ErrorTimer::Checksum);
        return;
    }
    if (detecting) {
        if (shortPartGood && !longVote) {
            // Its short part summed to 0 as well: undecided until the next.
            longVote = true;
            return;
        }
        AutoDetect(length);
    }
    Process();
    for (int i = 0; i < length; ++i)
        oldData[size_t(i)] = newData[size_t(i)];
}

void SlavePacket::Process() { packetCount.fetch_add(1, std::memory_order_relaxed); }

void SlavePacket::SendButton(unsigned key, unsigned type)
{
    if (LockedOut()) {
        if (type == 1)
            rembus::PressButton(kLockedKey);
        return;
    }
    RovazUriz *link = theRovazUriz;
    if (link && link->IsSlave()) {
        rembus::QueueEvent(MorvaEvent(type, LinkSlaveKey(key), 0, 0), 0);
        return;
    }
    if (link && link->IsMaster() && link->IsUnsoloed()) {
        link->SendButton((unsigned char)type, (unsigned short)key);
        return;
    }
    rembus::QueueEvent(MorvaEvent(type, key, 0, 0), 0);
    if (type == 1)
        rembus::PressButton(int(key));
}

void SlavePacket::ResetAutoDetect()
{
    packetCount.store(0, std::memory_order_relaxed);
    shortVote = false;
    longVote = false;
}

void SlavePacket::AutoDetect(int) {}
