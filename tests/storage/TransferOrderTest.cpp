// The storage thread's order of service: reads before other buffers'
// writes, never before a write of their own buffer or cluster, and nothing
// past a quit. One table of queue contents and the order each is served in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/TransferOrder.h"

namespace {

// The four fields are all that Serve has to recognise an item by when it comes back out, so no two
// entries of one case may agree in all of them.
struct Op {
    TransferOrder::Kind kind;
    int track, index;
    // Compared as a whole word: 0x01000021 and 0x00000021 share their low 24 bits but count as
    // different clusters.
    uint32_t cluster;
};
constexpr auto R = TransferOrder::kRead;
constexpr auto W = TransferOrder::kWrite;
constexpr auto Q = TransferOrder::kQuit;

struct Case {
    const char *name;
    std::vector<Op> queued;
    std::vector<int> served;  // positions in `queued`, in the order served
};

// Queues the whole case before taking anything, so every entry competes from the first Take; a
// case longer than the window would fail at Add.
std::vector<int> Serve(const std::vector<Op> &queued)
{
    TransferOrder order;
    for (const Op &op : queued)
        EXPECT_TRUE(order.Add(TransferOrder::Item(op.kind, op.track, op.index, op.cluster)));
    std::vector<int> served;
    while (!order.Empty()) {
        const RTXMessage item = order.Take();
        // Turns the item back into its position in `queued`. The first match wins, and an item
        // that matches nothing adds no position, which leaves `served` short and fails the
        // comparison.
        for (size_t i = 0; i < queued.size(); ++i) {
            const Op &op = queued[i];
            if (TransferOrder::KindOf(item) == op.kind && TransferOrder::TrackOf(item) == op.track &&
                TransferOrder::IndexOf(item) == op.index && TransferOrder::ClusterOf(item) == op.cluster) {
                served.push_back(int(i));
                break;
            }
        }
    }
    return served;
}

TEST(TransferOrder, ReadsGoBeforeOtherBuffersWritesButNeverPastTheirOwn)
{
    // In the held-back case, read 2 goes first because write 0 shares neither its buffer nor its
    // cluster. Read 1 waits for write 0 over buffer (3, 2) and read 4 over cluster 30; once write
    // 0 is served both are free, and they still go ahead of write 3.
    const Case cases[] = {
        {"reads only: queue order", {{R, 0, 1, 10}, {R, 1, 1, 11}, {R, 2, 3, 12}}, {0, 1, 2}},
        {"writes only: queue order", {{W, 0, 1, 20}, {W, 1, 1, 21}, {W, 2, 3, 22}}, {0, 1, 2}},
        {"a period's writes then reads: reads first, each kind in order",
         {{W, 0, 0, 20}, {W, 1, 0, 21}, {W, 2, 0, 22}, {R, 0, 2, 10}, {R, 1, 2, 11}, {R, 2, 2, 12}},
         {3, 4, 5, 0, 1, 2}},
        {"a read of the buffer a write still sends waits for that write",
         {{W, 0, 0, 20}, {W, 1, 0, 21}, {R, 1, 0, 10}, {R, 2, 1, 11}},
         {3, 0, 1, 2}},
        {"a read of the cluster a write records waits for that write",
         {{W, 0, 0, 20}, {W, 1, 0, 21}, {R, 5, 3, 21}, {R, 6, 3, 12}},
         {3, 0, 1, 2}},
        {"a held-back read keeps the reads after it free",
         {{W, 3, 2, 30}, {R, 3, 2, 10}, {R, 4, 2, 11}, {W, 4, 1, 31}, {R, 5, 1, 30}},
         {2, 0, 1, 4, 3}},
        {"a write queued after a read stays after it", {{R, 7, 0, 10}, {W, 7, 0, 40}, {R, 8, 0, 11}}, {0, 2, 1}},
        {"the same cluster on another disk is another cluster",
         {{W, 0, 0, 0x01000021u}, {R, 1, 0, 0x00000021u}},
         {1, 0}},
        {"nothing passes a quit", {{W, 0, 0, 20}, {Q, 0, 0, 0}, {R, 1, 0, 10}}, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Serve(c.queued), c.served);
    }
}

TEST(TransferOrder, TheWindowIsBoundedAndKeepsEveryItemIntact)
{
    TransferOrder order;
    // Odd positions are reads, even ones writes. Clusters are all distinct, and positions with the
    // same track have the same parity, so no read shares a buffer or cluster with a write and none
    // is held back.
    for (int i = 0; i < TransferOrder::kWindow; ++i)
        ASSERT_TRUE(
            order.Add(TransferOrder::Item(i % 2 ? R : W, i % 48, i % 4, uint32_t(1000 + i), i % 2 ? 0 : 3 * i)));
    EXPECT_TRUE(order.Full());
    EXPECT_FALSE(order.Add(TransferOrder::Item(R, 0, 0, 1)));
    // Every read first, then every write, each item as it was queued (the
    // keep count only on writes).
    for (int i = 0; i < TransferOrder::kWindow; ++i) {
        // The queue position expected at turn i: with a window of 8, turns 0 to 3 give 1, 3, 5, 7
        // and turns 4 to 7 give 0, 2, 4, 6.
        const int q = i < TransferOrder::kWindow / 2 ? 2 * i + 1 : 2 * (i - TransferOrder::kWindow / 2);
        const RTXMessage item = order.Take();
        EXPECT_EQ(TransferOrder::KindOf(item), q % 2 ? R : W) << i;
        EXPECT_EQ(TransferOrder::TrackOf(item), q % 48) << i;
        EXPECT_EQ(TransferOrder::IndexOf(item), q % 4) << i;
        EXPECT_EQ(TransferOrder::ClusterOf(item), uint32_t(1000 + q)) << i;
        EXPECT_EQ(TransferOrder::KeepOf(item), q % 2 ? 0 : 3 * q) << i;
    }
    // Also shows that the refused Add left nothing behind.
    EXPECT_TRUE(order.Empty());
}

}  // namespace
