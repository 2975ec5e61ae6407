// The interchange engine's containers against the standard ones: the
// cursor list's usual walk and queue use against std::list, the integer
// hash table's look-ups against std::unordered_map.
#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "zu2424rt/TwFIFOList.h"
#include "zu2424rt/TwHashTable.h"

namespace {

struct Item {
    long value;
};

constexpr int kItems = 10000;

// Append every item, walk the list from the head (the item after the one
// just returned, found at the cursor), then take every item off the head.
void BM_TwFIFOListFillWalkDrain(benchmark::State &state)
{
    std::vector<Item> items(kItems);
    for (auto _ : state) {
        TwFIFOList<Item> list;
        for (Item &i : items)
            list.PutTail(&i);
        long sum = 0;
        for (Item *i = list.Head(); i != nullptr; i = list.GetNext(i))
            sum += i->value;
        while (list.GetHead() != nullptr)
            continue;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_TwFIFOListFillWalkDrain);

void BM_StdListFillWalkDrain(benchmark::State &state)
{
    std::vector<Item> items(kItems);
    for (auto _ : state) {
        std::list<Item *> list;
        for (Item &i : items)
            list.push_back(&i);
        long sum = 0;
        for (Item *i : list)
            sum += i->value;
        while (!list.empty())
            list.pop_front();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_StdListFillWalkDrain);

// Removing an item away from the cursor: a search from the head, as the
// list's contract says (linear), against std::list's find and erase.
void BM_TwFIFOListRemoveMiddle(benchmark::State &state)
{
    std::vector<Item> items(1000);
    TwFIFOList<Item> list;
    for (Item &i : items)
        list.PutTail(&i);
    for (auto _ : state) {
        list.Head();  // the cursor far from the item
        list.Remove(&items[500]);
        list.PutTail(&items[500]);
    }
    while (list.GetHead() != nullptr)
        continue;
}
BENCHMARK(BM_TwFIFOListRemoveMiddle);

void BM_StdListRemoveMiddle(benchmark::State &state)
{
    std::vector<Item> items(1000);
    std::list<Item *> list;
    for (Item &i : items)
        list.push_back(&i);
    for (auto _ : state) {
        list.remove(&items[500]);
        list.push_back(&items[500]);
    }
}
BENCHMARK(BM_StdListRemoveMiddle);

// Look-ups of present and absent keys in a table of 10,000 keys; the bucket
// count is the argument (the engine's tables use small primes).
std::vector<uint32_t> Keys()
{
    std::mt19937 rng(3);
    std::vector<uint32_t> keys(kItems);
    for (uint32_t &k : keys)
        k = rng();
    return keys;
}

void BM_IntegerHashTableGet(benchmark::State &state)
{
    const std::vector<uint32_t> keys = Keys();
    IntegerHashTable table(int32_t(state.range(0)), true);
    for (uint32_t k : keys)
        table.Put(new IntegerHashNode(k));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Get(static_cast<unsigned long>(keys[i % keys.size()])));
        benchmark::DoNotOptimize(table.Get(static_cast<unsigned long>(keys[i % keys.size()] ^ 1u)));
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_IntegerHashTableGet)->Arg(37)->Arg(997)->Arg(10007);

void BM_UnorderedMapFind(benchmark::State &state)
{
    const std::vector<uint32_t> keys = Keys();
    std::unordered_map<uint32_t, std::unique_ptr<IntegerHashNode>> map;
    for (uint32_t k : keys)
        map.emplace(k, std::make_unique<IntegerHashNode>(k));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i % keys.size()]));
        benchmark::DoNotOptimize(map.find(keys[i % keys.size()] ^ 1u));
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_UnorderedMapFind);

}  // namespace

BENCHMARK_MAIN();
