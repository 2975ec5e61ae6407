// The memory volume: regions sized and grown in 8,192-byte steps, reads
// bounded by the region, generated names, and scratch data sets made by
// kind through the volume manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zu2424/CountingVolume.h"
#include "zu2424/DataSet.h"
#include "zu2424/MemoryVolume.h"
#include "zu2424/VolumeManager.h"

namespace {

using morva::test::Pattern;

MemoryRegionHandle *Region(mxDataSet &ds) { return static_cast<MemoryRegionHandle *>(ds.GetDataSetHandle()); }

TEST(MemoryVolumeRegions, RegionsStartAt8192AndGrowByAtLeastAStep)
{
    struct Case {
        unsigned long created;  // the size hint
        long long offset;
        unsigned long bytes;
        uint32_t before, after;
    };
    const Case cases[] = {
        {0, 8150, 100, 8192, 16384},  // past the end: size plus a step
        {0, 0, 20000, 8192, 20000},   // past a step: to the end
        {0, 100, 8092, 8192, 8192},   // up to the end exactly: no growth
        {100, 0, 101, 100, 8292},    {30000, 29999, 1, 30000, 30000},
    };
    MemoryVolume vol("MEMORY");
    for (const Case &c : cases) {
        std::unique_ptr<DataSetHandle> h(vol.vCreateNewDataSet("scratch", nullptr, 0, c.created));
        ASSERT_NE(h, nullptr);
        auto *region = static_cast<MemoryRegionHandle *>(h.get());
        EXPECT_EQ(region->GetAllocSize(), c.before) << c.created;
        EXPECT_EQ(h->GetDataSetSize(), 0);
        ASSERT_NE(h->GetAttributeList(), nullptr);
        const std::vector<unsigned char> data = Pattern(c.bytes, 4);
        EXPECT_EQ(vol.WriteData(h.get(), c.offset, 1, c.bytes, data.data(), false), c.bytes);
        EXPECT_EQ(region->GetAllocSize(), c.after) << c.created << "@" << c.offset;
        EXPECT_EQ(std::memcmp(region->GetMemoryRegionHandle() + c.offset, data.data(), c.bytes), 0);
    }
}

TEST(MemoryVolumeRegions, ReadsAreBoundedByTheRegionNotByWhatWasWritten)
{
    MemoryVolume vol("MEMORY");
    mxDataSet ds("scratch", &vol, 0, 1);
    ASSERT_NE(Region(ds), nullptr);
    EXPECT_EQ(Region(ds)->GetAllocSize(), 8192u);
    const std::vector<unsigned char> tail = Pattern(12, 6);
    EXPECT_EQ(ds.vDataSetWrite(8180, 1, 12, tail.data(), false), 12u);
    unsigned char four[40];
    EXPECT_EQ(ds.vDataSetRead(8180, 4, 10, four), 3u);  // 12 bytes left: 3 whole items
    EXPECT_EQ(std::memcmp(four, tail.data(), 12), 0);
    EXPECT_EQ(ds.vDataSetRead(8192, 1, 1, four), 0u);
    EXPECT_EQ(ds.vDataSetRead(9000, 1, 1, four), 0u);
    // Written or not, the region reads: never-written bytes read as 0.
    EXPECT_EQ(ds.vDataSetRead(0, 8, 2, four), 2u);
    EXPECT_EQ(std::vector<unsigned char>(four, four + 16), std::vector<unsigned char>(16, 0));
    EXPECT_EQ(ds.GetDataSetSize(), 8192);  // raised by the data set's write
}

TEST(MemoryVolumeRegions, ClampItemsCountsWholeItemsInsideTheRegion)
{
    struct Case {
        unsigned long alloc;
        long long offset;
        unsigned long itemSize, itemCount, result;
    };
    const Case cases[] = {
        {8192, 8180, 4, 10, 3}, {8192, 0, 0, 10, 0},   {8192, 8192, 1, 1, 0}, {8192, 8193, 1, 1, 0},
        {8192, 0, 1, 5, 5},     {8192, 0, 8192, 2, 1}, {8192, -1, 1, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MemoryVolume::ClampItems(c.alloc, c.offset, c.itemSize, c.itemCount), c.result)
            << c.offset << " " << c.itemSize << "x" << c.itemCount;
}

TEST(MemoryVolumeRegions, AGrowthThatCannotBeHadWritesNothing)
{
    MemoryVolume vol("MEMORY");
    mxDataSet ds("scratch", &vol, 0, 1);
    const std::vector<unsigned char> data = Pattern(16, 2);
    EXPECT_EQ(ds.vDataSetWrite(0, 1, 16, data.data(), false), 16u);
    // Past 32 bits a region cannot go (the data set's limit is checked
    // against the volume alone here).
    EXPECT_EQ(vol.WriteData(Region(ds), 0x100000000LL, 1, 1, data.data(), false), 0u);
    EXPECT_EQ(vol.WriteData(Region(ds), 0, 0x80000000UL, 4, data.data(), false), 0u);
    EXPECT_EQ(vol.WriteData(Region(ds), -5, 1, 1, data.data(), false), 0u);
    EXPECT_EQ(Region(ds)->GetAllocSize(), 8192u);
    unsigned char back[16];
    EXPECT_EQ(ds.vDataSetRead(0, 1, 16, back), 16u);
    EXPECT_EQ(std::memcmp(back, data.data(), 16), 0);

    vol.SetWriteProtect(1);
    EXPECT_EQ(ds.vDataSetWrite(0, 1, 16, data.data(), false), 0u);
}

TEST(MemoryVolumeNames, TheFirstNamesCountFrom333)
{
    // In a fresh process: the counter is process-wide.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MemoryVolume vol("MEMORY");
            char *first = vol.GenerateUniqueDataSetName();
            char *second = vol.GenerateUniqueDataSetName();
            const bool ok = std::strcmp(first, "MEMORY FILE  333") == 0 && std::strcmp(second, "MEMORY FILE  334") == 0;
            delete[] first;
            delete[] second;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MemoryVolumeSpace, TheLastAvailableSpaceIsFixed)
{
    MemoryVolume vol("MEMORY");
    vol.IncrementBytesToBackup(100000);
    EXPECT_EQ(vol.GetLastAvailableSpace(0), 262144);
    EXPECT_EQ(vol.GetLastAvailableSpace(1), 262144);
    EXPECT_EQ(vol.GetVolumeType(), kMemoryVolume);
    EXPECT_FALSE(vol.vDataSetExists("MEMORY FILE  333"));
    EXPECT_TRUE(vol.vDeleteDataSet("anything"));
}

TEST(MemoryVolumeScratch, ScratchDataSetsLiveAsLongAsTheirLastUser)
{
    VolumeManager vm(100000);
    vm.NewVolume(kMemoryVolume, "MEMORY", nullptr, 0);
    gVolumeManager = &vm;
    Volume *memory = vm.FindVolume("MEMORY");
    ASSERT_NE(memory, nullptr);

    auto *ds = new mxDataSet(kMemoryVolume, 0, 0);
    ASSERT_NE(ds->GetDataSetHandle(), nullptr);
    const std::string name = ds->GetDataSetName();
    const std::vector<unsigned char> header = Pattern(3000, 8);
    EXPECT_EQ(ds->vDataSetSequentialWrite(1, 3000, header.data()), 3000u);
    EXPECT_EQ(ds->vDataSetSequentialWrite(1000, 6, Pattern(6000, 9).data()), 6u);
    EXPECT_EQ(ds->GetDataSetSize(), 9000);
    std::vector<unsigned char> back(3000);
    EXPECT_EQ(ds->vDataSetRead(0, 1, 3000, back.data()), 3000u);
    EXPECT_EQ(back, header);

    // While open, its name shares the region; once the last user closes,
    // the region is gone and the name opens nothing.
    auto *byName = new mxDataSet(name.c_str(), "MEMORY", 0, 0);
    EXPECT_EQ(byName->GetDataSetHandle(), ds->GetDataSetHandle());
    delete ds;
    EXPECT_EQ(byName->vDataSetRead(0, 1, 3000, back.data()), 3000u);
    EXPECT_EQ(back, header);
    EXPECT_TRUE(memory->DataSetExists(name.c_str()));  // open: in the table
    delete byName;
    EXPECT_FALSE(memory->DataSetExists(name.c_str()));
    EXPECT_EQ(memory->OpenedCount(), 0u);
    mxDataSet again(name.c_str(), "MEMORY", 0, 0);
    EXPECT_EQ(again.GetDataSetHandle(), nullptr);
    gVolumeManager = nullptr;
}

}  // namespace
