// The simulated tape cartridge read back from its folder: the index lines
// it keeps, and what it does with index lines and partition files that do
// not fit (outside input: left out, never believed past the data).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/SimTapeDrive.h"
#include "support/TempHome.h"

namespace {

void Put(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(SimTapeIndex, ReadsWhatFitsAndLeavesOutTheRest)
{
    struct Row {
        const char *name;
        std::string index0, index1;
        size_t rawBytes0;
        int partitions;
        uint64_t capacity0, capacity1, eod0;
        std::vector<uint64_t> marks0;
    } rows[] = {
        {"a new cartridge", "", "", 0, 1, 100, 0, 0, {}},
        {"marks and end of data", "filemark 2\nfilemark 4\neod 6\n", "", 4 * 512, 1, 100, 0, 6, {2, 4}},
        {"end of data past the file", "eod 90\n", "", 3 * 512, 1, 100, 0, 3, {}},
        {"marks out of order or past the data",
         "filemark 5\nfilemark 1\nfilemark 40\n",
         "",
         6 * 512,
         1,
         100,
         0,
         7,
         {5}},
        {"a short last block counts", "", "", 2 * 512 + 10, 1, 100, 0, 3, {}},
        {"unknown and broken lines",
         "hello\neod\neod -4\nfilemark x\neod 99999999999999999999999\n",
         "",
         512,
         1,
         100,
         0,
         1,
         {}},
        {"a host-partitioned cartridge",
         "partitions 2\ncapacity 70\neod 0\n",
         "capacity 30\neod 0\n",
         0,
         2,
         70,
         30,
         0,
         {}},
        {"counts out of range", "partitions 9\ncapacity 0\ncapacity 101\n", "capacity 5\n", 0, 1, 100, 0, 0, {}},
    };
    for (const Row &r : rows) {
        morva::test::TempDir dir;
        std::string folder = dir.Path() + "/tape";
        std::filesystem::create_directories(folder);
        if (!r.index0.empty())
            Put(folder + "/part0.idx", r.index0);
        if (!r.index1.empty())
            Put(folder + "/part1.idx", r.index1);
        Put(folder + "/part0.raw", std::string(r.rawBytes0, 'x'));
        sim::TapeConfig c;
        c.folder = folder;
        c.capacityBlocks = 100;
        sim::SimTapeDrive drive(c);
        ASSERT_TRUE(drive.Load()) << r.name;
        EXPECT_EQ(drive.Partitions(), r.partitions) << r.name;
        EXPECT_EQ(drive.Capacity(0), r.capacity0) << r.name;
        EXPECT_EQ(drive.Capacity(1), r.capacity1) << r.name;
        EXPECT_EQ(drive.EndOfData(0), r.eod0) << r.name;
        EXPECT_EQ(drive.Filemarks(0), r.marks0) << r.name;
    }
}

TEST(SimTapeIndex, AFolderThatCannotBeMadeIsRefused)
{
    morva::test::TempDir dir;
    Put(dir.Path() + "/file", "x");
    sim::TapeConfig c;
    c.folder = dir.Path() + "/file/tape";
    sim::SimTapeDrive drive(c);
    EXPECT_FALSE(drive.Load());
}

}  // namespace
