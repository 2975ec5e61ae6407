// Positions of a map's records by key, so that first-match lookups need not
// walk every record. Records live in addition order in blocks of
// `kBlock`; entry order is the newest block first and each block in order
// of addition. ForEach hands a key's records over in entry order, with
// each one's entry position so that a caller can tell whether two of them
// are neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

template <size_t kBlock>
class RecordIndex {
public:
    void Clear() { slots.clear(); }
    // The record at addition position `slot` has the key (slots come in
    // rising order). Throws std::bad_alloc.
    void Add(uint32_t key, size_t slot) { slots[key].push_back(uint32_t(slot)); }
    // Takes back the last Add of the key.
    void Undo(uint32_t key)
    {
        auto it = slots.find(key);
        if (it == slots.end())
            return;
        it->second.pop_back();
        if (it->second.empty())
            slots.erase(it);
    }

    // Appends `record` to `records`, whose next addition position it takes,
    // with the key; false, with neither changed, when memory runs out.
    template <class Record>
    bool Append(uint32_t key, std::vector<Record> &records, Record record)
    {
        try {
            Add(key, records.size());
        } catch (const std::bad_alloc &) {
            return false;
        }
        try {
            records.push_back(std::move(record));
        } catch (const std::bad_alloc &) {
            Undo(key);
            return false;
        }
        return true;
    }

    // Entry position of the record at addition position `slot` among
    // `count` records.
    static size_t EntryOf(size_t count, size_t slot)
    {
        const size_t blocks = (count + kBlock - 1) / kBlock;
        const size_t block = slot / kBlock;
        const size_t newest = count - (blocks - 1) * kBlock;
        if (block == blocks - 1)
            return slot % kBlock;
        return newest + (blocks - 2 - block) * kBlock + slot % kBlock;
    }

    // Addition position of the record at entry position `entry` among
    // `count` records (the inverse of EntryOf).
    static size_t SlotOf(size_t count, size_t entry)
    {
        const size_t blocks = (count + kBlock - 1) / kBlock;
        const size_t newest = count - (blocks - 1) * kBlock;
        if (entry < newest)
            return (blocks - 1) * kBlock + entry;
        const size_t rest = entry - newest;
        return (blocks - 2 - rest / kBlock) * kBlock + rest % kBlock;
    }

    // visit(slot, entry) for the key's records in entry order, among
    // `count` records, until it returns false.
    template <class Visit>
    void ForEach(uint32_t key, size_t count, Visit visit) const
    {
        auto it = slots.find(key);
        if (it == slots.end())
            return;
        const std::vector<uint32_t> &v = it->second;
        // The newest block's records first: walk the groups of one block
        // from the back, each group from its front.
        for (size_t end = v.size(); end > 0;) {
            size_t begin = end - 1;
            const size_t block = v[begin] / kBlock;
            while (begin > 0 && v[begin - 1] / kBlock == block)
                --begin;
            for (size_t i = begin; i < end; ++i)
                if (!visit(size_t(v[i]), EntryOf(count, v[i])))
                    return;
            end = begin;
        }
    }

    // Addition position of the key's first record in entry order among
    // `count` records; `count` when the key has none.
    size_t First(uint32_t key, size_t count) const
    {
        size_t first = count;
        ForEach(key, count, [&](size_t slot, size_t) {
            first = slot;
            return false;
        });
        return first;
    }

private:
    std::unordered_map<uint32_t, std::vector<uint32_t>> slots;
};
