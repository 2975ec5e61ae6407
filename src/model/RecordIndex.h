// Positions of a map's records by key, so that first-match lookups need not
// walk every record. Records live in addition order in blocks of
// `kBlock`; entry order is the newest block first and each block in order
// of addition. ForEach hands a key's records over in entry order, with
// each one's entry position so that a caller can tell whether two of them
// are neighbours.
//
// The index is an open-addressing table (linear probing, at most half
// full) whose cell holds a key and its first record's position inline, so
// that the common key with one record costs one probe and no allocation.
// A key's later records go to a list of their own, taken from a pool; a
// list emptied by Undo goes back to the pool for the next key that needs
// one.
//
// | operation | cost                                   | on out-of-memory      |
// |-----------|----------------------------------------|-----------------------|
// | Add       | one probe; a list for a key's second   | throws bad_alloc,     |
// |           | record; the table doubles when half    | index unchanged       |
// |           | full                                   |                       |
// | Undo      | one probe; erases by shifting back     | never allocates       |
// | ForEach   | one probe; the list for a key with     | never allocates       |
// |           | more than one record                   |                       |
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

template <size_t kBlock>
class RecordIndex {
public:
    void Clear()
    {
        cells.clear();
        used = 0;
        more.clear();
        freeLists.clear();
    }

    // The record at addition position `slot` has the key (slots come in
    // rising order). Throws std::bad_alloc with the index unchanged.
    void Add(uint32_t key, size_t slot)
    {
        if (Cell *c = Find(key)) {
            AddMore(*c, uint32_t(slot));
            return;
        }
        if ((used + 1) * 2 > cells.size())
            Grow();
        Cell &c = cells[EmptyCellFor(key)];
        c.key = key;
        c.first = uint32_t(slot);
        c.more = kNone;
        ++used;
    }

    // Takes back the last Add of the key.
    void Undo(uint32_t key)
    {
        Cell *c = Find(key);
        if (!c)
            return;
        if (c->more != kNone) {
            std::vector<uint32_t> &list = more[c->more];
            list.pop_back();
            if (list.empty()) {
                // Never reallocates: AddMore keeps room for every list.
                freeLists.push_back(c->more);
                c->more = kNone;
            }
            return;
        }
        Erase(size_t(c - cells.data()));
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
        const Cell *c = Find(key);
        if (!c)
            return;
        if (c->more == kNone) {
            visit(size_t(c->first), EntryOf(count, c->first));
            return;
        }
        const uint32_t first = c->first;
        const std::vector<uint32_t> &later = more[c->more];
        auto at = [&](size_t i) { return i == 0 ? first : later[i - 1]; };
        // The newest block's records first: walk the groups of one block
        // from the back, each group from its front.
        for (size_t end = later.size() + 1; end > 0;) {
            size_t begin = end - 1;
            const size_t block = at(begin) / kBlock;
            while (begin > 0 && at(begin - 1) / kBlock == block)
                --begin;
            for (size_t i = begin; i < end; ++i)
                if (!visit(size_t(at(i)), EntryOf(count, at(i))))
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
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr size_t kMinCells = 16;

    // A key and its first record's position; `first` kNone marks an empty
    // cell, `more` the key's list of later records (kNone: none).
    struct Cell {
        uint32_t key = 0;
        uint32_t first = kNone;
        uint32_t more = kNone;
    };

    // Fibonacci hashing: file identifiers differ mostly in their low bits.
    size_t Home(uint32_t key) const { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> shift); }
    size_t Mask() const { return cells.size() - 1; }

    const Cell *Find(uint32_t key) const
    {
        if (used == 0)
            return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & Mask()) {
            const Cell &c = cells[i];
            if (c.first == kNone)
                return nullptr;
            if (c.key == key)
                return &c;
        }
    }
    Cell *Find(uint32_t key) { return const_cast<Cell *>(static_cast<const RecordIndex *>(this)->Find(key)); }

    // The empty cell where the key goes; the table has one.
    size_t EmptyCellFor(uint32_t key) const
    {
        size_t i = Home(key);
        while (cells[i].first != kNone)
            i = (i + 1) & Mask();
        return i;
    }

    // Doubles the table; throws with it unchanged.
    void Grow()
    {
        const size_t size = cells.empty() ? kMinCells : cells.size() * 2;
        std::vector<Cell> old(size);
        old.swap(cells);
        int bits = 0;
        while ((size_t(1) << bits) < size)
            ++bits;
        shift = 64 - bits;
        for (const Cell &c : old)
            if (c.first != kNone)
                cells[EmptyCellFor(c.key)] = c;
    }

    // A later record of a key already in the table.
    void AddMore(Cell &c, uint32_t slot)
    {
        if (c.more != kNone) {
            more[c.more].push_back(slot);
            return;
        }
        if (!freeLists.empty()) {
            // A pooled list held a record once: it has room for one.
            const uint32_t list = freeLists.back();
            more[list].push_back(slot);
            freeLists.pop_back();
            c.more = list;
            return;
        }
        std::vector<uint32_t> list;
        list.reserve(3);
        list.push_back(slot);
        freeLists.reserve(more.size() + 1);
        more.push_back(std::move(list));
        c.more = uint32_t(more.size() - 1);
    }

    // Empties cell `i`, shifting back the cells of its probe run that may
    // move closer to their home.
    void Erase(size_t i)
    {
        for (size_t j = (i + 1) & Mask(); cells[j].first != kNone; j = (j + 1) & Mask()) {
            const size_t home = Home(cells[j].key);
            if (((j - home) & Mask()) >= ((j - i) & Mask())) {
                cells[i] = cells[j];
                i = j;
            }
        }
        cells[i] = Cell{};
        --used;
    }

    std::vector<Cell> cells;  // a power of two long, or empty
    size_t used = 0;
    int shift = 64;
    std::vector<std::vector<uint32_t>> more;  // later records of keys with several
    std::vector<uint32_t> freeLists;          // lists of `more` no key holds
};
