// The message kinds that reach the card driver, in one table for both the
// senders and the readers:
//
// - Card messages: what a card of the classic or Plus firmware leaves in
//   its message buffer (read by Tovel::ReadCommandBuffer). Word 2 of a
//   buffer holds the kind in bits 16 to 23 and the parameter (a track of
//   the card, a completion slot or a code) in bits 0 to 7.
// - Queue messages: what the streaming engine posts into the driver's
//   message queue while it drives the disks on the host bus, and the
//   driver's own completions (read by PellucorAO::ReadCommandBuffer). The
//   kind half-word holds the kind in its low byte, the track in bits 8 to
//   13 and a flag in bit 15.
//
// The two sets number the same events differently (a recorded cluster is
// card message 68 and queue message 67): each reader dispatches on its own
// set only, and each sender takes its numbers from here.
//
// Sample words of both sets carry a fade flag in bit 23; a sample is read
// without it, and an out sample of 0x7FFFFF marks a punch-out.
#pragma once

#include <cstdint>

namespace msgkind {

enum class Card : uint32_t {
    Completed = 65,
    MorePlaylists = 66,
    MoreClusters = 67,
    RecordedCluster = 68,
    PunchIn = 69,
    CardError = 71,
    Debug = 72,
    PunchOut = 75,
};

enum class Queue : uint16_t {
    Done = 64,
    MorePlaylists = 65,
    MoreClusters = 66,
    RecordedCluster = 67,
    PunchIn = 68,
    PunchOut = 69,
    Debug = 70,
    Error = 71,
};

// The queue kind half-word.
constexpr uint16_t kQueueKindMask = 0xFF;
constexpr int kQueueTrackShift = 8;
constexpr uint16_t kQueueTrackMask = 0x3F;
constexpr uint16_t kQueueFlagBit = 0x8000;

constexpr uint16_t QueueWord(Queue kind, int track = 0, bool flag = false)
{
    return uint16_t(uint16_t(kind) | (uint16_t(track) & kQueueTrackMask) << kQueueTrackShift |
                    (flag ? kQueueFlagBit : 0));
}

// A card message word (bits 16 to 23 the kind, 0 to 7 the parameter).
constexpr uint32_t CardWord(Card kind, uint32_t parameter = 0) { return uint32_t(kind) << 16 | (parameter & 0xFF); }

// Sample words.
constexpr uint32_t kFadeBit = 1u << 23;
constexpr uint32_t kWithoutFadeBit = ~kFadeBit;  // 0xFF7FFFFF
constexpr uint32_t kPunchOutSample = 0x7FFFFF;

static_assert(kWithoutFadeBit == 0xFF7FFFFFu, "a sample word less its fade flag");

}  // namespace msgkind
