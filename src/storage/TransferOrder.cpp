/*
 * Packs cluster transfers into three-word messages and keeps them in an array in arrival order,
 * where Take looks for a read free to pass older writes and then closes the gap it leaves.
 */
#include "storage/TransferOrder.h"

#include <algorithm>

RTXMessage TransferOrder::Item(Kind kind, int track, int index, uint32_t cluster, int keep)
{
    RTXMessage item;
    item.word[0] = kind | (kind == kWrite && keep > 0 ? uintptr_t(keep) << kKeepShift : 0);
    item.word[1] = uintptr_t(uint32_t(track) | uint32_t(index) << 16);
    item.word[2] = uintptr_t(cluster);
    return item;
}

bool TransferOrder::Add(const RTXMessage &item)
{
    if (Full())
        return false;
    items[count++] = item;
    return true;
}

bool TransferOrder::HeldBack(int at) const
{
    const RTXMessage &read = items[at];
    for (int i = 0; i < at; ++i)
        if (KindOf(items[i]) == kWrite && (items[i].word[1] == read.word[1] || items[i].word[2] == read.word[2]))
            return true;
    return false;
}

RTXMessage TransferOrder::Take()
{
    // The oldest item stands when a quit or the end stops the scan: with write, quit, read queued,
    // the write goes first.
    int pick = 0;
    for (int i = 0; i < count; ++i) {
        const Kind kind = KindOf(items[i]);
        if (kind == kQuit)
            break;
        if (kind == kRead && !HeldBack(i)) {
            pick = i;
            break;
        }
    }
    const RTXMessage item = items[pick];
    std::copy(items + pick + 1, items + count, items + pick);
    --count;
    return item;
}
