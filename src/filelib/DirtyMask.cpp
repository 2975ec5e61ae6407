/*
 * Packs one flag per item into bytes and keeps a running count, so asking whether anything is
 * marked needs no scan. Setting and clearing change the count only when the bit really changes,
 * which keeps the two in step. Marks past the last byte are dropped, so a caller has to grow the
 * mask before it marks further items.
 */
#include "filelib/DirtyMask.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "rtx/ErrorCodes.h"

// Rounds up to whole bytes: 9 items take 2 bytes, so items 9 to 15 can be set too.
DirtyMask::DirtyMask(unsigned long items) : bits((items + 7) / 8, 0) {}

void DirtyMask::Set(unsigned long i)
{
    if (i / 8 >= bits.size())
        return;
    uint8_t bit = uint8_t(1u << (i % 8));
    if (!(bits[i / 8] & bit)) {
        bits[i / 8] |= bit;
        ++count;
    }
}

void DirtyMask::Set(unsigned long i, unsigned long n)
{
    for (unsigned long k = 0; k < n; ++k)
        Set(i + k);
}

void DirtyMask::Reset(unsigned long i)
{
    if (i / 8 >= bits.size())
        return;
    uint8_t bit = uint8_t(1u << (i % 8));
    if (bits[i / 8] & bit) {
        bits[i / 8] &= uint8_t(~bit);
        --count;
    }
}

void DirtyMask::Reset()
{
    std::fill(bits.begin(), bits.end(), 0);
    count = 0;
}

bool DirtyMask::IsSet(unsigned long i) const { return i / 8 < bits.size() && (bits[i / 8] & (1u << (i % 8))); }

err::Code DirtyMask::Grow(unsigned long items)
{
    std::size_t bytes = (items + 7) / 8;
    if (bytes <= bits.size())
        return err::NoError;
    try {
        bits.resize(bytes, 0);
    } catch (const std::bad_alloc &) {
        return err::NoMemory;
    }
    return err::NoError;
}

void DirtyMask::Copy(DirtyMask *target) const
{
    if (!target)
        return;
    if (target->bits.size() < bits.size() && target->Grow(bits.size() * 8) != 0)
        return;
    target->bits = bits;
    target->count = count;
}
