// The card driver's message slice: reading each card's messages and
// dispatching them by kind to the engine's callbacks.
#include "audio/MessageKinds.h"
#include "audio/Playlist.h"
#include "audio/Tovel.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXTask.h"

namespace {

using msgkind::Card;
using msgkind::kFadeBit;
using msgkind::kPunchOutSample;
using msgkind::kWithoutFadeBit;
// Message buffer words.
constexpr int kLostWord = 0, kCountWord = 1, kMessageWord = 2, kPayload = 3;

}  // namespace

// Reads the cards in index order and stops at the first one that fails, so the cards after it are
// not read in that call. Each card is drained completely before the next one is touched.
err::Code Tovel::ReadCommandBuffer()
{
    for (int card = 0; card < tovelCount; ++card) {
        err::Code rc = DrainMessages(card);
        if (rc != 0)
            return rc;
    }
    return err::NoError;
}

// Takes one message per pass and dispatches it before reading the next, until the card answers
// with a zero message count. The engine's callbacks therefore run on the caller's thread, inside
// this loop.
err::Code Tovel::DrainMessages(int card)
{
    for (;;) {
        // Cleared on every pass, so a word that the read does not fill is zero rather than left
        // over from the previous message.
        uint32_t buffer[kMessageWords] = {};
        err::Code rc = Control(card, ReadMessages, buffer, kMessageWords);
        // The card answers its general failure while the message words are
        // not ready yet: wait a millisecond and read once more.
        if (rc == err::Failed) {
            Printf("***Tovel: Waiting for message parameters\n");
            RTXTask::Sleepus(1000);
            // There is one retry only. If the second read fails too, even with the same code, the
            // check below ends the drain and returns that code.
            rc = Control(card, ReadMessages, buffer, kMessageWords);
        }
        if (rc != 0) {
            Printf("***Tovel: Error reading message words (rc = %d, count = %d)\n", rc, int(buffer[kCountWord]));
            return rc;
        }
        // Tested before the message count, so a loss is reported even when no message comes with
        // it. A loss does not end the drain: a message in the same buffer is still dispatched.
        if (buffer[kLostWord] != 0) {
            Printf("***%d messages lost\n", int(buffer[kLostWord]));
            ReportError(err::HostTooSlow);
        }
        if (buffer[kCountWord] == 0)
            return err::NoError;
        DispatchMessage(card, buffer);
    }
}

void Tovel::ReportError(unsigned char code)
{
    if (errorCallback)
        errorCallback(code);
}

// Merges the cards' separate completions into one call to the engine. Each slot's mask holds a bit
// for every card still to report. With two cards the first report loads 0b11, card 0 leaves 0b10,
// and card 1 leaves 0 and fires the callback. The callback gets the original parameter, not the
// slot number.
void Tovel::CompleteSlot(int card, uint32_t parameter)
{
    // Slot 0 is parameter 64. The subtraction is unsigned, so a parameter below 64 wraps to a huge
    // value (63 gives 0xFFFFFFFF) and the one comparison below rejects both ends of the range.
    uint32_t slot = parameter - 64;
    if (slot >= uint32_t(kCompletionSlots)) {
        Printf("Tovel ERROR: Unknown message %06lx\n", (unsigned long)msgkind::CardWord(Card::Completed, parameter));
        ReportError(err::UnknownError);
        return;
    }
    // Zero means that no round is open, so the first report of a round sets the bits of all cards.
    // The last report brings the mask back to zero, which leaves the slot ready for its next use.
    if (completionMask[slot] == 0)
        completionMask[slot] = (1u << tovelCount) - 1;
    completionMask[slot] &= ~(1u << card);
    if (completionMask[slot] == 0 && doneCallback)
        doneCallback((unsigned char)parameter);
}

void Tovel::DispatchMessage(int card, const uint32_t *buffer)
{
    // The kind is in bits 16 to 23 and the parameter in bits 0 to 7: 0x00AB0012 gives kind 0xAB
    // and parameter 0x12. The other bits are ignored here.
    uint32_t word = buffer[kMessageWord];
    uint32_t kind = (word >> 16) & 0xFF;
    uint32_t parameter = word & 0xFF;
    const uint32_t *payload = buffer + kPayload;
    // Turns a card's own track number into the engine's numbering, where each card follows the
    // previous one by kTracksPerCard: track 3 of card 1 becomes 3 + kTracksPerCard.
    auto track = [&](uint32_t t) { return (unsigned char)((t + uint32_t(card) * kTracksPerCard) & 0xFF); };
    // Lives on the stack for this one message, and the callbacks get its address. The pointer is
    // valid only until the callback returns.
    Playlist entry;
    switch (Card(kind)) {
    case Card::Completed: CompleteSlot(card, parameter); break;
    case Card::MorePlaylists:
        // The track is in the low seven bits, and the top bit is passed on inverted: 0x85 gives
        // track 5 with 0, 0x05 gives track 5 with 1.
        if (morePlaylistsCallback)
            morePlaylistsCallback(track(parameter & 0x7F), (parameter & 0x80) ? 0 : 1);
        break;
    case Card::MoreClusters:
        if (moreClustersCallback)
            moreClustersCallback((unsigned char)parameter);
        break;
    case Card::RecordedCluster:
        entry.Cluster(ClusterIDHiLo(payload[1], payload[0]));
        // The sample words also carry the fade flag, which has to be masked off before the value
        // is used as a position.
        entry.InSample(payload[2] & kWithoutFadeBit);
        entry.OutSample(payload[3] & kWithoutFadeBit);
        entry.InFade((payload[2] & kFadeBit) != 0);
        entry.OutFade((payload[3] & kFadeBit) != 0);
        // Compared without the fade bit, so that a punch-out mark is recognised whether or not the
        // out point has a fade.
        entry.PunchOut((payload[3] & kWithoutFadeBit) == kPunchOutSample);
        if (recordedClusterCallback)
            recordedClusterCallback(track(parameter), &entry);
        break;
    case Card::PunchIn:
        // Punches from a card share the recorded-cluster callback. No cluster is set here, so the
        // entry keeps the one it was constructed with.
        entry.InSample(payload[1]);
        entry.OutSample(payload[0]);
        if (recordedClusterCallback)
            recordedClusterCallback(track(parameter), &entry);
        break;
    case Card::PunchOut:
        entry.OutSample(payload[0] & kWithoutFadeBit);
        entry.OutFade((payload[0] & kFadeBit) != 0);
        entry.PunchOut(1);
        if (recordedClusterCallback)
            recordedClusterCallback(track(parameter), &entry);
        break;
    case Card::CardError:
        // The card's codes 1 and 2 are translated to the engine's SCSI codes; any other value is
        // passed on unchanged.
        ReportError(parameter == 1   ? (unsigned char)err::SCSIError
                    : parameter == 2 ? (unsigned char)err::SCSICheckCondition
                                     : (unsigned char)parameter);
        break;
    case Card::Debug: Printf("Tovel DEBUG: %04lx\n", (unsigned long)payload[0]); break;
    default:
        Printf("Tovel ERROR: Unknown message %06lx\n", (unsigned long)word);
        ReportError(err::UnknownError);
        break;
    }
}

// ---- the host-streaming kinds' message queue --------------------------------

err::Code Tovel::DrainMessageQueue()
{
    RTXMessage m;
    // Any nonzero result ends the loop, whatever its cause, and the caller still gets NoError.
    while (messageQueue->ReceiveMessage(m, -1) == 0)  // -1: poll
        DispatchQueueMessage(m);
    return err::NoError;
}

void Tovel::DispatchQueueMessage(const RTXMessage &m)
{
    // Kind, track and punch flag are packed into this one half word. Unlike a card's message, the
    // track is used as it comes, with no card offset added.
    uint16_t kindWord = m.half[1];
    uint32_t w1 = uint32_t(m.word[0]), w2 = uint32_t(m.word[1]), w3 = uint32_t(m.word[2]);
    auto track = (unsigned char)((kindWord >> msgkind::kQueueTrackShift) & msgkind::kQueueTrackMask);
    Playlist entry;
    switch (msgkind::Queue(kindWord & msgkind::kQueueKindMask)) {
    case msgkind::Queue::Done:
        if (doneCallback)
            doneCallback((unsigned char)(w1 & 0xFF));
        break;
    case msgkind::Queue::MorePlaylists:
        // The track is in bits 0 to 7 and the second argument in bits 16 to 23, passed on without
        // inversion: 0x00010005 gives track 5 with 1.
        if (morePlaylistsCallback)
            morePlaylistsCallback((unsigned char)(w1 & 0xFF), (unsigned char)((w1 >> 16) & 0xFF));
        break;
    case msgkind::Queue::MoreClusters:
        if (moreClustersCallback)
            moreClustersCallback((unsigned char)(w1 & 0xFF));
        break;
    case msgkind::Queue::RecordedCluster:
        entry.Cluster(ClusterID(w1));
        entry.InSample(w2 & kWithoutFadeBit);
        entry.OutSample(w3 & kWithoutFadeBit);
        entry.InFade((w2 & kFadeBit) != 0);
        entry.OutFade((w3 & kFadeBit) != 0);
        entry.PunchOut((w3 & kWithoutFadeBit) == kPunchOutSample);
        if (recordedClusterCallback)
            recordedClusterCallback(track, &entry);
        break;
    case msgkind::Queue::PunchIn: QueuePunch(m, true); break;
    case msgkind::Queue::PunchOut: QueuePunch(m, false); break;
    case msgkind::Queue::Debug: Printf("Tovel DEBUG: %04lx\n", (unsigned long)w1); break;
    case msgkind::Queue::Error:
        if (errorCallback)
            errorCallback((unsigned char)(w1 & 0xFF));
        break;
    default:
        Printf("Tovel ERROR: Unknown message %04x\n", unsigned(kindWord));
        if (errorCallback)
            errorCallback(err::UnknownError);
        break;
    }
}

void Tovel::QueuePunch(const RTXMessage &m, bool punchIn)
{
    const uint16_t kindWord = m.half[1];
    const auto track = (unsigned char)((kindWord >> msgkind::kQueueTrackShift) & msgkind::kQueueTrackMask);
    const bool flag = (kindWord & msgkind::kQueueFlagBit) != 0;
    // The position comes as two 24-bit halves, the low one in the first word. A high half of 1 and
    // a low half of 5 give 16777221.
    const long long a = (long long)(uint32_t(m.word[1]) & 0xFFFFFF) * (1LL << 24) + (uint32_t(m.word[0]) & 0xFFFFFF);
    // Goes through a signed 32-bit type so that a negative offset keeps its sign when widened.
    const long long offset = (long long)(int32_t(uint32_t(m.word[2])));
    if (!punchCallback)
        return;
    // The offset is added for a punch in and subtracted for a punch out: position 1000 with offset
    // 48 gives 1048 or 952. In the last argument bit 0 marks a punch out and 0x80 carries the
    // message's flag.
    if (punchIn)
        punchCallback(track, SampleNumber(a), SampleNumber(a + offset), flag ? 0x80 : 0);
    else
        punchCallback(track, SampleNumber(a), SampleNumber(a - offset), flag ? 0x81 : 1);
}
