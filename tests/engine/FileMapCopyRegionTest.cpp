// Copying a region's clusters into a new file of a disk group: the bytes the
// region touches arrive in the new file (judged by python3 on the files
// mtools copies out), the region moves onto the new file and the map keeps
// a partial record; a region already copied in part takes the earlier new
// file for that part; a copy that fails leaves the region on its old file,
// records nothing and leaves no new file behind.
#include <gtest/gtest.h>

#include <random>

#include "NativeEngine.h"
#include "filelib/FAT.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "support/LogCapture.h"

namespace {

class CopyRegionTest : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        MountNative(false);
        spc = (long long)vol->SamplesPerCluster();
        C = vol->BytesPerCluster();
    }
    // A take of n clusters of random bytes; its identifier and chain.
    FileID MakeTake(int n, std::vector<unsigned long> *chain)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
        EXPECT_NE(file, nullptr);
        *chain = Record(file.get(), n);
        std::mt19937 gen(unsigned(fid.ID()));
        std::vector<unsigned char> bytes(C);
        for (unsigned long c : *chain) {
            for (auto &b : bytes)
                b = (unsigned char)gen();
            EXPECT_EQ(vol->WriteCluster(bytes.data(), c), 0);
        }
        EXPECT_EQ(vol->Update(1), 0);
        EXPECT_EQ(vol->ReclaimReservedClusters(1), 0);
        return fid;
    }
    // The regions of a list as (file, offset, length) in order.
    static std::vector<std::tuple<unsigned long, long long, long long>> Parts(const RegionList &list)
    {
        std::vector<std::tuple<unsigned long, long long, long long>> out;
        for (void *pos = list.GetHeadPosition(); pos;) {
            const Region *r = list.GetNext(pos);
            out.emplace_back(r->File().ID(), (long long)r->FileOffset(), (long long)r->Length());
        }
        return out;
    }
    // python3 compares a file's bytes with a cluster range of another.
    void ExpectCopied(FileID from, FileID to, unsigned long firstCluster, unsigned long clusters)
    {
        (void)vol->Update(1);
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        char a[64], b[64];
        std::snprintf(a, sizeof a, "%08lX.SND", from.ID());
        std::snprintf(b, sizeof b, "%08lX.SND", to.ID());
        int status = 0;
        for (const char *name : {a, b}) {
            std::string out = nativetest::Mtools("mcopy -n -o", image,
                                                 "::/AUDIO/" + std::string(name) + " " + dir + "/" + name, &status);
            ASSERT_EQ(status, 0) << out;
        }
        std::string check = nativetest::Run(
            "/usr/bin/python3 -c 'import sys; a=open(sys.argv[1],\"rb\").read(); b=open(sys.argv[2],\"rb\").read(); "
            "f=int(sys.argv[3]); n=int(sys.argv[4]); assert len(b)==n and b==a[f:f+n], (len(a), len(b))' " +
                dir + "/" + a + " " + dir + "/" + b + " " + std::to_string(firstCluster * C) + " " +
                std::to_string(clusters * C),
            &status);
        EXPECT_EQ(status, 0) << check;
    }

    long long spc = 0;
    unsigned long C = 0;
};

}  // namespace

TEST_F(CopyRegionTest, TheRegionMovesOntoACopyOfItsClusters)
{
    std::vector<unsigned long> chain;
    FileID old = MakeTake(6, &chain);
    RegionList list(10);
    // From 100 samples into cluster 1 to inside cluster 3.
    list.AddRawRegion(new Region(SampleNumber(5000000), old, SampleNumber(spc + 100), SampleNumber(2 * spc)), nullptr,
                      DelNone);
    FileMap map;
    list.BounceRegions(map, 0);
    auto parts = Parts(list);
    ASSERT_EQ(parts.size(), 1u);
    const FileID copy(std::get<0>(parts[0]));
    EXPECT_NE(copy.ID(), old.ID());
    EXPECT_EQ(std::get<1>(parts[0]), 100);
    EXPECT_EQ(std::get<2>(parts[0]), 2 * spc);
    ASSERT_EQ(map.PartialCount(), 1);
    EXPECT_EQ(map.PartialEntry(0)->oldID.ID(), old.ID());
    EXPECT_EQ(map.PartialEntry(0)->newID.ID(), copy.ID());
    EXPECT_EQ(map.PartialEntry(0)->clusterOffset, 1u);
    EXPECT_EQ(map.PartialEntry(0)->clusterCount, 3u);
    ExpectCopied(old, copy, 1, 3);

    // A second region over clusters 2 to 5 of the same file: the part in
    // the run copied before takes that file, the rest is copied anew.
    RegionList second(10);
    second.AddRawRegion(new Region(SampleNumber(9000000), old, SampleNumber(2 * spc), SampleNumber(4 * spc)), nullptr,
                        DelNone);
    second.BounceRegions(map, 0);
    auto later = Parts(second);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0], std::make_tuple(copy.ID(), spc, 2 * spc));
    EXPECT_NE(std::get<0>(later[1]), old.ID());
    EXPECT_EQ(std::get<1>(later[1]), 0);
    EXPECT_EQ(std::get<2>(later[1]), 2 * spc);
    ExpectCopied(old, FileID(std::get<0>(later[1])), 4, 2);
    list.DestroyAll();
    second.DestroyAll();
    Fsck();
}

TEST_F(CopyRegionTest, AFailedCopyLeavesTheRegionOnItsOldFile)
{
    std::vector<unsigned long> chain;
    FileID old = MakeTake(4, &chain);
    const uint32_t freeBefore = vol->FAT()->FreeClusterCount(true);
    const int entriesBefore = audio->FileCount();

    RegionList list(10);
    list.AddRawRegion(new Region(SampleNumber(5000000), old, SampleNumber(0), SampleNumber(4 * spc)), nullptr, DelNone);
    FileMap map;
    morva::test::LogCapture log;
    // The disk takes no further cluster: the new file is made, its copy
    // fails.
    vol->FAT()->LockAllocation(true);
    list.BounceRegions(map, 0);
    vol->FAT()->LockAllocation(false);
    auto parts = Parts(list);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0], std::make_tuple(old.ID(), 0ll, 4 * spc));
    EXPECT_EQ(map.PartialCount(), 0);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(log.Count("CopyRegion: OLD="), 1) << log.Text();
    EXPECT_EQ(audio->FileCount(), entriesBefore);
    EXPECT_EQ(vol->FAT()->FreeClusterCount(true), freeBefore);
    list.DestroyAll();
}
