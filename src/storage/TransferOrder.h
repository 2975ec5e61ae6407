// The storage thread's order of service for the cluster transfers it has
// taken from the cluster queue.
//
// All tracks of a card cross a cluster in the same period, so one period
// queues a read for every played track and a write for every recorded one.
// Served strictly in queue order, a track's next cluster to play waits
// behind the other tracks' recorded clusters; the play side has only the
// few buffers of its ring to wait in, the record side has the whole ring.
// So a read is served before the writes queued ahead of it, with two
// exceptions that keep every take and every played cluster exact:
//   - a write of the same track buffer: the write still sends that memory
//     to the disk, and the read is about to fill it;
//   - a write of the same cluster: the read must bring what was recorded.
// Reads keep their order among themselves, writes theirs; nothing passes a
// quit item, which is served once everything queued before it is.
//
// The window holds at most kWindow items and allocates nothing; it belongs
// to the storage thread alone.
#pragma once

#include <cstdint>

#include "rtx/RTXQueue.h"

class TransferOrder {
public:
    // Enough for a read and a write of every track of two cards, with room.
    static constexpr int kWindow = 128;
    enum Kind : uintptr_t { kRead = 0, kWrite = 1, kQuit = 2 };

    // One cluster transfer as the queue carries it: the kind in the low
    // byte of the first word and, for a write, the bytes of the cluster to
    // keep above it; the track and buffer index; the cluster id.
    static RTXMessage Item(Kind kind, int track, int index, uint32_t cluster, int keep = 0);
    static Kind KindOf(const RTXMessage &item) { return Kind(item.word[0] & kKindMask); }
    static int KeepOf(const RTXMessage &item) { return int(item.word[0] >> kKeepShift); }
    static int TrackOf(const RTXMessage &item) { return int(item.word[1] & 0xFFFF); }
    static int IndexOf(const RTXMessage &item) { return int((item.word[1] >> 16) & 0xFFFF); }
    static uint32_t ClusterOf(const RTXMessage &item) { return uint32_t(item.word[2]); }

    bool Empty() const { return count == 0; }
    bool Full() const { return count == kWindow; }
    int Size() const { return count; }
    // Appends an item in queue order; false when the window is full.
    bool Add(const RTXMessage &item);
    // Removes and returns the next item to serve: the oldest read that no
    // older write of its buffer or cluster holds back, else the oldest
    // item. Only when not Empty().
    RTXMessage Take();

private:
    static constexpr uintptr_t kKindMask = 0xFF;
    static constexpr int kKeepShift = 8;
    // Whether an older write keeps the read at `at` back.
    bool HeldBack(int at) const;
    RTXMessage items[kWindow];
    int count = 0;
};
