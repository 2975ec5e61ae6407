// SList: an ordered list of small items kept in a chain of fixed-size blocks.
// Items are numbered 0 to CountItems() - 1 across the blocks in order. A bad
// index throws RTXBoundsException (code exc::InvalidIndex) carrying the index; a failed
// allocation throws RTXMemoryException exc::OutOfMemory and leaves the list unchanged.
//
// Removing items compacts the chain: empty blocks are freed, and a block
// holding fewer than half a block of items takes items from the front of its
// successor, so a list that shrinks does not keep a trail of sparse blocks.
#pragma once

#include <new>
#include <utility>

#include "rtx/RTXException.h"

template <typename T>
class SList {
public:
    struct SNode {
        SNode *next = nullptr;
        T *items = nullptr;
        long count = 0;  // items in use; at least 1 in a block of the list
    };

    explicit SList(long blockSize = 10) : blockSize(blockSize < 1 ? 1 : blockSize) {}
    SList(const SList &other) : blockSize(other.blockSize) { InsertList(other, -1); }
    ~SList() { MakeEmpty(); }

    SList &operator=(const SList &other)
    {
        if (&other != this) {
            SList copy(blockSize);
            copy.InsertList(other, -1);  // may throw; this list stays as it was
            Swap(copy);
        }
        return *this;
    }

    void MakeEmpty()
    {
        SNode *node = first;
        while (node) {
            SNode *next = node->next;
            FreeNode(node);
            node = next;
        }
        first = last = nullptr;
        count = 0;
    }

    long CountItems() const { return count; }

    // Appends the item; returns its index.
    long AddTail(T item)
    {
        if (last && last->count < blockSize) {
            last->items[last->count++] = std::move(item);
        } else {
            SNode *node = AllocateNode();
            node->items[0] = std::move(item);
            node->count = 1;
            if (last)
                last->next = node;
            else
                first = node;
            last = node;
        }
        return ++count - 1;
    }

    void AddHead(T item)
    {
        if (!first) {
            AddTail(std::move(item));
            return;
        }
        InsertNewItem(std::move(item), first, 0);
    }

    // index 0 to CountItems(): the item then has that index.
    void InsertItem(T item, long index)
    {
        if (index < 0 || index > count)
            throw RTXBoundsException(exc::InvalidIndex, double(index));
        if (index == 0) {
            AddHead(std::move(item));
        } else if (index == count) {
            AddTail(std::move(item));
        } else {
            long firstIndex = 0;
            SNode *node = FindNode(index, &firstIndex);
            InsertNewItem(std::move(item), node, index - firstIndex);
        }
    }

    // Index -1 appends the other list's items; any other index inserts them
    // at index, index + 1 and so on.
    void InsertList(const SList &other, long index)
    {
        if (&other == this) {
            SList copy(other);
            InsertList(copy, index);
            return;
        }
        long at = index;
        for (const SNode *node = other.first; node; node = node->next) {
            for (long i = 0; i < node->count; ++i) {
                if (index == -1)
                    AddTail(node->items[i]);
                else
                    InsertItem(node->items[i], at++);
            }
        }
    }

    T &GetItem(long index)
    {
        long firstIndex = 0;
        SNode *node = FindNode(index, &firstIndex);
        return node->items[index - firstIndex];
    }
    const T &GetItem(long index) const { return const_cast<SList *>(this)->GetItem(index); }

    // The index of the first item equal to `item` at or after `start`, or -1.
    // `start` must be an index of the list.
    long GetItemIndex(const T &item, long start) const
    {
        long firstIndex = 0;
        const SNode *node = FindNode(start, &firstIndex);
        for (long i = start - firstIndex; node; node = node->next, i = 0) {
            for (; i < node->count; ++i)
                if (node->items[i] == item)
                    return firstIndex + i;
            firstIndex += node->count;
        }
        return -1;
    }

    // Removes the first item equal to `item`; its former index, or -1.
    long FindAndRemoveItem(const T &item)
    {
        long index = GetItemIndex(item, 0);
        if (index >= 0)
            RemoveItem(index);
        return index;
    }

    T RemoveItem(long index) { return RemoveSomeItems(index, 1); }
    T RemoveItems(long index, long n) { return RemoveSomeItems(index, n); }

    // Removes n items from index (fewer when the list ends first); returns
    // the first removed item.
    T RemoveSomeItems(long index, long n)
    {
        long firstIndex = 0;
        SNode *node = FindNode(index, &firstIndex);
        long position = index - firstIndex;
        T removed = node->items[position];
        long left = n;
        while (node && left > 0) {
            long take = node->count - position;
            if (take > left)
                take = left;
            for (long i = position; i + take < node->count; ++i)
                node->items[i] = std::move(node->items[i + take]);
            node->count -= take;
            count -= take;
            left -= take;
            node = node->next;
            position = 0;
        }
        Compact();
        return removed;
    }

    // The chain itself, for diagnostics.
    const SNode *FirstNode() const { return first; }

private:
    SNode *AllocateNode()
    {
        SNode *node = new (std::nothrow) SNode;
        if (!node)
            throw RTXMemoryException(exc::OutOfMemory);
        node->items = new (std::nothrow) T[blockSize];
        if (!node->items) {
            delete node;
            throw RTXMemoryException(exc::OutOfMemory);
        }
        return node;
    }

    static void FreeNode(SNode *node)
    {
        delete[] node->items;
        delete node;
    }

    // The block that holds `index` and the index of its first item.
    SNode *FindNode(long index, long *firstIndex) const
    {
        if (index >= 0) {
            long at = 0;
            for (SNode *node = first; node; node = node->next) {
                if (index < at + node->count) {
                    if (firstIndex)
                        *firstIndex = at;
                    return node;
                }
                at += node->count;
            }
        }
        throw RTXBoundsException(exc::InvalidIndex, double(index));
    }

    // Puts the item at `position` (0 to node->count - 1) of the block.
    void InsertNewItem(T item, SNode *node, long position)
    {
        if (node->count < blockSize) {
            for (long i = node->count; i > position; --i)
                node->items[i] = std::move(node->items[i - 1]);
            node->items[position] = std::move(item);
            ++node->count;
        } else if (!node->next || node->next->count == blockSize) {
            // A new block takes the tail from the position on; the item ends
            // this block.
            SNode *fresh = AllocateNode();
            long moved = node->count - position;
            for (long i = 0; i < moved; ++i)
                fresh->items[i] = std::move(node->items[position + i]);
            fresh->count = moved;
            node->items[position] = std::move(item);
            node->count = position + 1;
            fresh->next = node->next;
            node->next = fresh;
            if (last == node)
                last = fresh;
        } else {
            // Make room by moving the block's last k items to the front of
            // its successor.
            SNode *next = node->next;
            long room = blockSize - next->count;
            long k = node->count - position;
            if (k > room)
                k = room;
            for (long i = next->count - 1; i >= 0; --i)
                next->items[i + k] = std::move(next->items[i]);
            for (long i = 0; i < k; ++i)
                next->items[i] = std::move(node->items[node->count - k + i]);
            next->count += k;
            node->count -= k;
            for (long i = node->count; i > position; --i)
                node->items[i] = std::move(node->items[i - 1]);
            node->items[position] = std::move(item);
            ++node->count;
        }
        ++count;
    }

    // Frees empty blocks and fills blocks under half a block from their
    // successors.
    void Compact()
    {
        SNode *prev = nullptr;
        for (SNode *node = first; node;) {
            SNode *next = node->next;
            if (node->count == 0) {
                if (prev)
                    prev->next = next;
                else
                    first = next;
                FreeNode(node);
            } else {
                prev = node;
            }
            node = next;
        }
        last = prev;
        long half = blockSize / 2;
        for (SNode *node = first; node;) {
            SNode *next = node->next;
            if (!next || node->count >= half) {
                node = next;
                continue;
            }
            long take = blockSize - node->count;
            if (take > next->count)
                take = next->count;
            for (long i = 0; i < take; ++i)
                node->items[node->count + i] = std::move(next->items[i]);
            node->count += take;
            for (long i = take; i < next->count; ++i)
                next->items[i - take] = std::move(next->items[i]);
            next->count -= take;
            if (next->count == 0) {
                node->next = next->next;
                if (last == next)
                    last = node;
                FreeNode(next);
            }
            // The same block is examined again.
        }
    }

    void Swap(SList &other)
    {
        std::swap(first, other.first);
        std::swap(last, other.last);
        std::swap(count, other.count);
        std::swap(blockSize, other.blockSize);
    }

    SNode *first = nullptr;
    SNode *last = nullptr;
    long blockSize;
    long count = 0;
};
