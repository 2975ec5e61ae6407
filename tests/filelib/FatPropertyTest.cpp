// Allocation against a model of the chains: thousands of random takes,
// grows, frees, runs, imports and audio reservations; no cluster may ever
// be in two chains, the free count must be exact and the check must find
// nothing. Two threads allocating at once never share a cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "filelib/FAT.h"
#include "filelib/Fault.h"
#include "filelib/NativeImage.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"

namespace {

class FatPropertyTest : public morva::test::StartedFileSystem<> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartedFileSystem::SetUp());
        std::string img = dir / "prop.img";
        // 65536 sectors are 32 MiB, at most 4096 clusters of 8192 bytes, few enough for the random
        // steps to press on a nearly full table.
        const uint64_t sectors = 65536;
        nativetest::MakeSparse(img, sectors * 512);
        dev = std::make_unique<DiskDevice>(0, img.c_str());
        dev->Initialize();
        vol = std::make_unique<nativetest::TestVolume>(0, 0);
        vol->DeviceID(0, dev.get());
        nativetest::FormatSpec spec;
        spec.sectors = sectors;
        spec.kind = BootSector::kFAT16;
        spec.clusterBytes = 8192;
        spec.metaClusters = 1;
        fat = vol->InitializeTable(nativetest::FormatLikeFormatter(dev.get(), spec), true);
        ASSERT_NE(fat, nullptr);
    }

    // Follows the links until a number is no valid cluster, such as the end mark. The size limit
    // ends the walk if a damaged chain loops, and the overlong result then fails the comparison.
    std::vector<uint32_t> Walk(uint32_t first) const
    {
        std::vector<uint32_t> out;
        for (uint32_t x = first; fat->IsValidCluster(x) && out.size() <= fat->NumClusters(); x = fat->NextCluster(x))
            out.push_back(x);
        return out;
    }

    morva::test::TempDir dir{"fatprop"};
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<nativetest::TestVolume> vol;
    FAT *fat = nullptr;
};

// The entry carries the first cluster as the table sees it, and the vector is the model's own list
// in chain order. The entry starts zeroed, meaning no chain yet.
struct Chain {
    DirEntry entry{};
    std::vector<uint32_t> clusters;
};

TEST_F(FatPropertyTest, RandomAllocationAgainstAModel)
{
    std::mt19937 rng(20261212);
    std::map<int, Chain> chains;
    std::set<uint32_t> used;      // clusters in some chain
    std::set<uint32_t> reserved;  // clusters reserved for recording
    int nextId = 0;
    // FAT numbers data clusters from 2, so the first two table slots can never be free space.
    const uint32_t total = fat->NumClusters() - 2;

    // Every cluster handed out passes through here, so a double use is caught at the step that
    // caused it. A failed ASSERT in a lambda leaves only the lambda.
    auto claim = [&](uint32_t c) {
        ASSERT_TRUE(fat->IsValidCluster(c)) << c;
        ASSERT_FALSE(used.count(c)) << "cluster " << c << " handed out twice";
        ASSERT_FALSE(reserved.count(c)) << "reserved cluster " << c << " handed out";
        used.insert(c);
    };
    // Null comes back only when there are no chains, and the step loop then takes the first
    // branch, so its callers need no check.
    auto pick = [&]() -> Chain * {
        if (chains.empty())
            return nullptr;
        auto it = chains.begin();
        std::advance(it, long(rng() % chains.size()));
        return &it->second;
    };
    auto verify = [&](const char *when) {
        SCOPED_TRACE(when);
        for (auto &[id, ch] : chains)
            ASSERT_EQ(Walk(fat->FirstCluster(&ch.entry)), ch.clusters) << "chain " << id;
        // Reserved clusters are in no chain but are not free either, so both sets come off the
        // total.
        ASSERT_EQ(fat->FreeClusterCount(true), total - used.size() - reserved.size());
        // The table must be written before the second one reads it, or the check would see an
        // older state. The second table then goes through the model's chains and is compared with
        // the live one.
        ASSERT_EQ(fat->Update(), 0);
        std::unique_ptr<FAT> check(vol->NewFAT(1));
        ASSERT_EQ(check->Read(), 0);
        Fault fault(0);
        for (auto &[id, ch] : chains)
            check->ConsumeChain(fat->FirstCluster(&ch.entry), &ch.entry, &fault, 1);
        ASSERT_EQ(fat->CheckIntegrity(check.get(), &fault), 0);
        ASSERT_EQ(fault.TotalCount(), 0);
    };

    for (int step = 0; step < 6000; ++step) {
        // The draw from 0 to 99 sets the mix: 20 in 100 start a chain, 25 grow one, 15 free one
        // and 3 release the reservations.
        int op = int(rng() % 100);
        if (op < 20 || chains.empty()) {  // a new take
            Chain ch;
            // A last cluster of 0 starts a new chain, and a result of 0 means no cluster was
            // given. The model then stays as it was.
            uint32_t c = fat->GrowChain(&ch.entry, 0);
            if (c) {
                claim(c);
                ch.clusters.push_back(c);
                chains[nextId++] = ch;
            }
        } else if (op < 45) {  // grow by one
            Chain *ch = pick();
            uint32_t c = fat->GrowChain(&ch->entry, ch->clusters.back());
            if (c) {
                claim(c);
                ch->clusters.push_back(c);
            }
        } else if (op < 55) {  // extend by several
            Chain *ch = pick();
            uint32_t n = 1 + rng() % 20;
            (void)fat->ExtendChain(&ch->entry, ch->clusters.back(), n);
            // The extension may fall short of n, so what was really added is read back from the
            // table: everything past the old length is new and must be claimed.
            std::vector<uint32_t> now = Walk(fat->FirstCluster(&ch->entry));
            for (size_t i = ch->clusters.size(); i < now.size(); ++i)
                claim(now[i]);
            ch->clusters = now;
        } else if (op < 70) {  // free a whole chain
            auto it = chains.begin();
            std::advance(it, long(rng() % chains.size()));
            fat->FreeEntryChain(it->second.entry);
            // The model's clusters must be released before the erase, which destroys the list
            // being read.
            for (uint32_t c : it->second.clusters)
                used.erase(c);
            chains.erase(it);
        } else if (op < 80) {  // a contiguous run
            Chain *ch = pick();
            uint32_t n = 1 + rng() % 12;
            // The result is the first cluster of the run, so 100 with n = 3 claims 100, 101 and
            // 102. On 0 the chain must be unchanged, and the next verify would notice a partly
            // added run.
            uint32_t s = fat->GrowContiguousChain(&ch->entry, ch->clusters.back(), n);
            if (s) {
                for (uint32_t k = 0; k < n; ++k) {
                    claim(s + k);
                    ch->clusters.push_back(s + k);
                }
            }
        } else if (op < 90) {  // import order
            Chain *ch = pick();
            uint32_t c = fat->GrowImportChain(&ch->entry, ch->clusters.back());
            if (c) {
                claim(c);
                ch->clusters.push_back(c);
            }
        } else if (op < 97) {  // reserve for recording
            uint32_t c = 0;
            fat->GetRawAudioCluster(&c, 1);
            if (c) {
                ASSERT_FALSE(used.count(c) || reserved.count(c)) << c;
                reserved.insert(c);
            }
        } else {  // give reserved clusters back
            // All reservations end together, so the model clears its whole set at once.
            fat->ResetFreeClusters(true);
            reserved.clear();
        }
        // This fires at steps 999, 1999 and on to 5999. The last one is followed directly by the
        // closing check, which thus repeats it with a fresh count.
        if (step % 1000 == 999) {
            verify("periodic");
            fat->SetFreeClusterCount(0);  // the next count is made afresh
        }
    }
    verify("end");
}

TEST_F(FatPropertyTest, TwoThreadsNeverShareACluster)
{
    // Two chains of 1500 need 3000 clusters, which fit in this volume, so neither thread should
    // run out.
    const int perThread = 1500;
    Chain a, b;
    // Each thread has its own entry and list and passes its own last cluster, so the table is all
    // they share.
    auto run = [&](Chain *ch) {
        uint32_t last = 0;
        for (int i = 0; i < perThread; ++i) {
            uint32_t c = fat->GrowChain(&ch->entry, last);
            if (!c)
                break;
            ch->clusters.push_back(c);
            last = c;
        }
    };
    std::thread t1(run, &a);
    std::thread t2(run, &b);
    t1.join();
    t2.join();
    // The lengths are checked first, since two short or empty chains could pass the overlap test
    // without proving anything.
    ASSERT_EQ(a.clusters.size(), size_t(perThread));
    ASSERT_EQ(b.clusters.size(), size_t(perThread));
    std::set<uint32_t> all(a.clusters.begin(), a.clusters.end());
    for (uint32_t c : b.clusters)
        EXPECT_FALSE(all.count(c)) << "cluster " << c << " in both chains";
    // Beyond being disjoint, each chain must still link in the order its thread received the
    // clusters, however the two were interleaved.
    EXPECT_EQ(Walk(fat->FirstCluster(&a.entry)), a.clusters);
    EXPECT_EQ(Walk(fat->FirstCluster(&b.entry)), b.clusters);
}

}  // namespace
