// Data sets: reads and writes at offsets and at the cursor, the file-length
// limit, sharers seeing each other's writes, attributes, and the data sets
// that found no volume; on the counting test kind.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zu2424/CountingVolume.h"
#include "zu2424/DataSet.h"
#include "zu2424/DataSetHandle.h"
#include "zu2424/MemoryVolume.h"
#include "zu2424/VolumeManager.h"

namespace {

using morva::test::CountingVolume;
using morva::test::Pattern;

// Runs mxDataSet against a CountingVolume, whose counters of writes, opens, creates and closes
// show whether a call reached the volume as well as what it returned. Reads and writes take an
// offset, an item size and an item count and answer in whole items; a negative offset stands for
// the cursor. Data sets opened under one name on one volume share a handle, and through it the
// size and the attributes. Tests that look a volume up by name or kind point gVolumeManager at a
// manager on their own stack, and set it back to null before that manager ends.
TEST(DataSetLimits, AWritePastTheVolumesFileLengthWritesNothing)
{
    struct Case {
        long long maxLength;
        long long offset;
        unsigned long itemSize, itemCount;
        unsigned long result;
    };
    // The second case ends at 4000 + 3 * 32 = 4096, so the limit itself is a legal end, while the
    // third ends at 4097. In the last, ~0UL * 2 wraps round to ~0UL - 1; with a 64-bit unsigned
    // long that is -2 as a signed length, which would pass a plain comparison with the limit.
    const Case cases[] = {
        {2147483648LL, 2147483000LL, 1, 1000, 0},  // ends 352 bytes past the limit
        {4096, 4000, 32, 3, 3},                    // ends on the limit exactly
        {4096, 4000, 97, 1, 0},                    // one byte past it
        {4096, 0, ~0UL, 2, 0},                     // a size that overflows
    };
    for (const Case &c : cases) {
        CountingVolume vol;
        vol.maxLength = c.maxLength;
        vol.AddFile("f", Pattern(64));
        mxDataSet ds("f", &vol, 0, 0);
        // The overflow case gets a buffer of one byte because its real size cannot be allocated,
        // so the write has to be refused before the data is read.
        std::vector<unsigned char> data(c.itemSize <= 4096 ? c.itemSize * c.itemCount : 1, 0x5a);
        EXPECT_EQ(ds.vDataSetWrite(c.offset, c.itemSize, c.itemCount, data.data(), false), c.result) << c.offset;
        // A refusal has to come before the volume is called: a volume write that merely failed
        // would still be counted.
        EXPECT_EQ(vol.writes.load(), c.result != 0 ? 1 : 0) << c.offset;
        if (c.result == 0) {
            // Size and cursor as they were.
            EXPECT_EQ(ds.GetDataSetSize(), 64) << c.offset;
            EXPECT_EQ(ds.vGetDataSetPosition(), 0) << c.offset;
        } else {
            // The file had 64 bytes and the write began at 4000, so the new size is the end of the
            // write, not 64 plus its 96 bytes.
            EXPECT_EQ(ds.GetDataSetSize(), 4096) << c.offset;
            EXPECT_EQ(ds.vGetDataSetPosition(), 4096) << c.offset;
        }
    }
}

TEST(DataSetCursor, ANegativeOffsetReadsAndWritesAtTheCursor)
{
    CountingVolume vol;
    const std::vector<unsigned char> take = Pattern(1000, 3);
    vol.AddFile("t", take);
    mxDataSet ds("t", &vol, 0, 0);

    std::vector<unsigned char> a(100), b(300);
    EXPECT_EQ(ds.vDataSetRead(200, 4, 25, a.data()), 25u);  // positions the cursor at 300
    EXPECT_EQ(ds.vGetDataSetPosition(), 300);
    // Takes 3 * 100 bytes from the cursor at 300, which leaves it at 600.
    EXPECT_EQ(ds.vDataSetRead(-1, 3, 100, b.data()), 100u);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), take.begin() + 300));
    EXPECT_EQ(ds.vGetDataSetPosition(), 600);

    // A read running off the end takes whole items only, and the cursor
    // follows what was read.
    std::vector<unsigned char> tail(512);
    // From 600 there are 400 bytes left: one item of 256 fits and a second does not, so the cursor
    // goes to 600 + 256 = 856 and not to the end at 1000.
    EXPECT_EQ(ds.vDataSetRead(-1, 256, 2, tail.data()), 1u);
    EXPECT_EQ(ds.vGetDataSetPosition(), 856);

    const std::vector<unsigned char> patch = Pattern(10, 11);
    // Reads and writes move the same cursor: this write begins at 856, where the short read
    // stopped, and ends at 856 + 5 * 2 = 866.
    EXPECT_EQ(ds.vDataSetWrite(-1, 5, 2, patch.data(), false), 2u);
    EXPECT_EQ(ds.vGetDataSetPosition(), 866);
    EXPECT_EQ(ds.GetDataSetSize(), 1000);  // inside the file: no growth
    const std::vector<unsigned char> file = vol.File("t");
    EXPECT_TRUE(std::equal(patch.begin(), patch.end(), file.begin() + 856));
}

TEST(DataSetCursor, SequentialWritesAppendAtTheSize)
{
    CountingVolume vol;
    // The file does not exist yet; the 1 as last argument has it created, where the tests that add
    // their file first pass 0.
    mxDataSet ds("log", &vol, 0, 1);
    ASSERT_NE(ds.GetDataSetHandle(), nullptr);
    const std::vector<unsigned char> one = Pattern(300, 1), two = Pattern(200, 2);
    EXPECT_EQ(ds.vDataSetSequentialWrite(100, 3, one.data()), 3u);
    // Begins at 300, the end of the first write, so the size and the cursor both reach 500.
    EXPECT_EQ(ds.vDataSetSequentialWrite(1, 200, two.data()), 200u);
    EXPECT_EQ(ds.GetDataSetSize(), 500);
    EXPECT_EQ(ds.vGetDataSetPosition(), 500);
    std::vector<unsigned char> expected = one;
    expected.insert(expected.end(), two.begin(), two.end());
    EXPECT_EQ(vol.File("log"), expected);
}

TEST(DataSetSharing, WritesThroughOneRaiseTheSizeTheOtherSees)
{
    CountingVolume vol;
    vol.AddFile("s", Pattern(100));
    mxDataSet writer("s", &vol, 0, 0);
    // Opened before the write, so the size it reports later cannot be one it picked up when it was
    // opened.
    mxDataSet reader("s", &vol, 0, 0);
    EXPECT_EQ(reader.GetDataSetSize(), 100);
    const std::vector<unsigned char> more = Pattern(400, 5);
    EXPECT_EQ(writer.vDataSetWrite(100, 400, 1, more.data(), false), 1u);
    EXPECT_EQ(reader.GetDataSetSize(), 500);
    std::vector<unsigned char> back(400);
    EXPECT_EQ(reader.vDataSetRead(100, 1, 400, back.data()), 400u);
    EXPECT_EQ(back, more);
    // A write inside the file never lowers the size.
    EXPECT_EQ(writer.vDataSetWrite(0, 1, 10, more.data(), false), 10u);
    EXPECT_EQ(reader.GetDataSetSize(), 500);
}

TEST(DataSetAttributes, AHandleWithoutAListGetsOneAndUnknownNamesReadNull)
{
    CountingVolume vol;
    vol.AddFile("a", {});
    mxDataSet ds("a", &vol, 0, 0);
    mxDataSet sharer("a", &vol, 0, 0);
    ASSERT_EQ(ds.GetDataSetHandle()->GetAttributeList(), nullptr);
    EXPECT_EQ(ds.GetAttributeValue("sample-rate"), nullptr);
    // The list is made on the handle, which both data sets share, so the sharer finds the value
    // without opening anything again.
    ds.SetAttributeValue("sample-rate", "48000");
    ASSERT_NE(ds.GetDataSetHandle()->GetAttributeList(), nullptr);
    EXPECT_STREQ(sharer.GetAttributeValue("sample-rate"), "48000");
    EXPECT_EQ(sharer.GetAttributeValue("channels"), nullptr);
    sharer.SetAttributeValue("sample-rate", "44100");  // replaces
    EXPECT_STREQ(ds.GetAttributeValue("sample-rate"), "44100");
    EXPECT_EQ(ds.GetDataSetHandle()->GetAttributeList()->Size(), 1u);
    EXPECT_TRUE(ds.StoreAttributes());
}

TEST(DataSetWithoutVolume, EveryOperationAnswersNothing)
{
    VolumeManager vm(100000);
    gVolumeManager = &vm;
    std::vector<std::unique_ptr<mxDataSet>> sets;
    sets.push_back(std::make_unique<mxDataSet>("x", "No Such Volume", 0, 0));
    sets.push_back(std::make_unique<mxDataSet>("x", kHFSVolume, 0, 1));  // no Mac volume
    // The cast says which pointer is meant, so that the constructor taking a Volume is chosen; a
    // bare nullptr does not tell it from a name.
    sets.push_back(std::make_unique<mxDataSet>("x", static_cast<Volume *>(nullptr), 0, 1));
    sets.push_back(std::make_unique<mxDataSet>("file", "root", "No Such Volume", 0, 1));
    sets.push_back(std::make_unique<mxDataSet>("No Such Volume", 0, 100));
    sets.push_back(std::make_unique<mxDataSet>(kMemoryVolume, 0, 100));  // no memory volume yet
    // The constructors have done their look-ups by now, so the operations below have to answer
    // without a manager.
    gVolumeManager = nullptr;
    unsigned char buf[16] = {};
    for (auto &ds : sets) {
        EXPECT_EQ(ds->GetDataSetHandle(), nullptr);
        EXPECT_EQ(ds->GetDataSetSize(), 0);
        EXPECT_EQ(ds->vGetDataSetPosition(), 0);
        EXPECT_EQ(ds->vDataSetRead(0, 1, 16, buf), 0u);
        EXPECT_EQ(ds->vDataSetRead(-1, 1, 16, buf), 0u);
        EXPECT_EQ(ds->vDataSetWrite(0, 1, 16, buf, false), 0u);
        EXPECT_EQ(ds->vDataSetSequentialWrite(1, 16, buf), 0u);
        EXPECT_EQ(ds->GetAttributeValue("Name"), nullptr);
        ds->SetAttributeValue("Name", "x");
        EXPECT_FALSE(ds->StoreAttributes());
        // Filled beforehand so that the empty string found afterwards must have been written by
        // the call.
        char stamp[16] = "untouched";
        ds->GetTimeStampString(stamp);
        EXPECT_STREQ(stamp, "");
        EXPECT_EQ(ds->GetModificationTime(), 0);
    }
    // The named volume is kept even when not found.
    EXPECT_STREQ(sets[0]->GetVolumeName(), "No Such Volume");
    // This set asked for a kind of volume and not for a name, so there is no name to keep.
    EXPECT_EQ(sets[1]->GetVolumeName(), nullptr);
}

TEST(DataSetNames, ConstructorsFindTheirVolumeAndName)
{
    VolumeManager vm(100000);
    auto *vol = new CountingVolume("Work");
    vm.AddDynamicVolume(kNonStdVolume, vol);
    vm.NewVolume(kMemoryVolume, "MEMORY", nullptr, 0);
    gVolumeManager = &vm;
    vol->AddFile("Take.wav", Pattern(50));

    mxDataSet byName("Take.wav", "Work", 0, 0);
    EXPECT_EQ(byName.GetVolume(), vol);
    EXPECT_NE(byName.GetDataSetHandle(), nullptr);

    // The base volume's name of a file under a root is the file name.
    mxDataSet byRoot("Take.wav", "Audio Files", "Work", 0, 0);
    EXPECT_STREQ(byRoot.GetDataSetName(), "Take.wav");
    EXPECT_EQ(byRoot.GetDataSetHandle(), byName.GetDataSetHandle());
    // Taken just before the constructor, so an unchanged count shows that the empty name did not
    // reach the volume.
    const int opens = vol->opens.load();
    mxDataSet empty("", "Audio Files", "Work", 0, 0);  // an empty name is not opened
    EXPECT_EQ(vol->opens.load(), opens);
    EXPECT_EQ(empty.GetDataSetHandle(), nullptr);

    // Generated names, always created.
    mxDataSet generated("Work", 0, 0);
    ASSERT_NE(generated.GetDataSetName(), nullptr);
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with the prefix.
    EXPECT_EQ(std::string(generated.GetDataSetName()).rfind("tmp", 0), 0u) << generated.GetDataSetName();
    // The data sets above opened an existing file or nothing, so the one create belongs to the
    // generated name.
    EXPECT_EQ(vol->creates.load(), 1);
    mxDataSet scratch(kMemoryVolume, 0, 0);
    EXPECT_STREQ(scratch.GetVolumeName(), "MEMORY");
    EXPECT_EQ(std::string(scratch.GetDataSetName()).rfind("MEMORY FILE  ", 0), 0u);
    EXPECT_NE(scratch.GetDataSetHandle(), nullptr);
    // The data sets are declared after vm and are therefore destroyed before it, while their
    // volumes still exist.
    gVolumeManager = nullptr;
}

TEST(DataSetReferences, TheLastReferenceClosesTheShare)
{
    CountingVolume vol;
    vol.AddFile("r", Pattern(8));
    // Made with new because the last vDecRefCount destroys it; a local object or a delete here
    // would destroy it twice.
    auto *ds = new mxDataSet("r", &vol, 0, 0);
    // A new data set counts no reference of its own: two are added, the first drop leaves it open
    // and the second ends it.
    ds->vIncRefCount();
    ds->vIncRefCount();
    ds->vDecRefCount();
    EXPECT_EQ(vol.OpenedCount(), 1u);
    ds->vDecRefCount();  // destroys it
    EXPECT_EQ(vol.OpenedCount(), 0u);
    EXPECT_EQ(vol.closes.load(), 1);
}

}  // namespace
