// Positions of a map's records by key, so that first-match lookups need not
// walk every record. Records live in addition order in blocks of
// `kBlock`; entry order is the newest block first and each block in order
// of addition. ForEach hands a key's records over in entry order, with
// each one's entry position so that a caller can tell whether two of them
// are neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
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

private:
    std::unordered_map<uint32_t, std::vector<uint32_t>> slots;
};
