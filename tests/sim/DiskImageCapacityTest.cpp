// What the simulated drives tell of their size and format: a disk of 2^32
// blocks or more answers READ CAPACITY (10) with FFFFFFFFh and gives its
// whole size in READ CAPACITY (16); a DVD-RAM or BD-RE disc named
// unformatted in the disc-state file reports so in READ FORMAT CAPACITIES,
// has no block size in its geometry, and is formatted by FORMAT UNIT (the
// file then names the formatted disc).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/RawScsi.h"
#include "platform/Status.h"
#include "sim/DiskImageDevice.h"
#include "sim/OpticalDiscState.h"
#include "support/TempHome.h"

namespace {

struct Answer {
    uint8_t status = 0;
    std::vector<uint8_t> data;
};

Answer Ask(sim::DiskImageDevice &d, std::vector<uint8_t> cdb, size_t room = 64)
{
    std::vector<uint8_t> data(room, 0);
    uint8_t sense[32] = {};
    platform::RawScsiRequest r;
    std::copy(cdb.begin(), cdb.end(), r.command);
    r.length = uint8_t(cdb.size());
    r.direction = platform::RawScsiRequest::DataIn;
    r.data = data.data();
    r.dataLength = data.size();
    r.sense = sense;
    r.senseLength = sizeof sense;
    EXPECT_EQ(d.Control(platform::kRawScsiCommand, &r, sizeof r), 0);
    return {r.scsiStatus, data};
}

uint64_t Be(const std::vector<uint8_t> &d, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | d[at + size_t(i)];
    return v;
}

std::unique_ptr<sim::DiskImageDevice> Drive(const std::string &name, uint64_t bytes, int type, uint32_t sector)
{
    const std::string dir = platform::FolderPath(platform::Folder::Devices);
    platform::MakeFolders(dir);
    std::ofstream(dir + "/" + name).put('\0');
    sim::DiskConfig c;
    c.image = dir + "/" + name;
    c.sizeBytes = bytes;
    c.type = type;
    c.removable = type == 5;
    c.sectorSize = sector;
    auto d = std::make_unique<sim::DiskImageDevice>(c);
    EXPECT_TRUE(d->OpenImage());
    return d;
}

TEST(DiskCapacity, TheTenByteAnswerTopsOutAndTheSixteenByteOneTellsAll)
{
    morva::test::ScopedUnitHome home;
    const struct {
        uint64_t bytes;
        uint64_t last10, last16;
    } rows[] = {
        {uint64_t(1) << 40, (uint64_t(1) << 31) - 1, (uint64_t(1) << 31) - 1},  // 1 TiB
        {uint64_t(2) << 40, 0xFFFFFFFFu, 0xFFFFFFFFu},                          // 2 TiB: 2^32 blocks
        {(uint64_t(2) << 40) + 512, 0xFFFFFFFFu, uint64_t(1) << 32},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.bytes);
        auto d = Drive("big.img", r.bytes, 0, 512);
        const Answer ten = Ask(*d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        ASSERT_EQ(ten.status, 0);
        EXPECT_EQ(Be(ten.data, 0, 4), r.last10);
        EXPECT_EQ(Be(ten.data, 4, 4), 512u);
        const Answer sixteen = Ask(*d, {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0});
        ASSERT_EQ(sixteen.status, 0);
        EXPECT_EQ(Be(sixteen.data, 0, 8), r.last16);
        EXPECT_EQ(Be(sixteen.data, 8, 4), 512u);
    }
    // Another service action of the same operation code is refused.
    auto d = Drive("big.img", uint64_t(1) << 30, 0, 512);
    EXPECT_EQ(Ask(*d, {0x9E, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}).status, 2);
}

TEST(DiskCapacity, UnformattedRewritableDiscsTakeAFormat)
{
    morva::test::ScopedUnitHome home;
    for (const std::string word : {"dvd-ram", "bd-re"}) {
        SCOPED_TRACE(word);
        auto d = Drive("dvd.img", 1 << 20, 5, 2048);
        const std::string file = sim::DiscStatePath(platform::FolderPath(platform::Folder::Devices) + "/dvd.img");
        ASSERT_TRUE(sim::WriteDiscStateFile(file, word + ":unformatted"));
        d->WatchDiscFile(file, [](const std::string &) {});
        // The new disc settles first (NOT READY, then UNIT ATTENTION).
        for (int i = 0; i < 4 && Ask(*d, {0, 0, 0, 0, 0, 0}).status != 0; ++i) {
        }
        const std::vector<uint8_t> capacities{0x23, 0, 0, 0, 0, 0, 0, 0, 64, 0};
        Answer a = Ask(*d, capacities);
        ASSERT_EQ(a.status, 0);
        EXPECT_EQ(a.data[8] & 3, 1) << "unformatted";
        platform::RawGeometry g;
        ASSERT_EQ(d->Control(platform::kGetGeometry, &g, sizeof g), 0);
        EXPECT_EQ(g.bytesPerSector, 0u);
        // The disc's kind, as the recorder tells them apart.
        if (word == "bd-re") {
            a = Ask(*d, {0xAD, 1, 0, 0, 0, 0, 0, 0x00, 0, 120, 0, 0});
            ASSERT_EQ(a.status, 0);
            EXPECT_EQ(std::string(a.data.begin() + 12, a.data.begin() + 15), "BDW");
        } else {
            a = Ask(*d, {0xAD, 0, 0, 0, 0, 0, 0, 0x00, 0, 64, 0, 0});
            ASSERT_EQ(a.status, 0);
            EXPECT_EQ(a.data[4] >> 4, 1) << "DVD-RAM book type";
        }

        d->SetFormatStep(0x8000);
        ASSERT_EQ(Ask(*d, {0x04, 0x11, 0, 0, 0, 0}).status, 0);
        int polls = 0;
        while (Ask(*d, {0, 0, 0, 0, 0, 0}).status != 0 && polls++ < 8)
            (void)Ask(*d, {0x03, 0, 0, 0, 32, 0});
        a = Ask(*d, capacities);
        ASSERT_EQ(a.status, 0);
        EXPECT_EQ(a.data[8] & 3, 2) << "formatted";
        ASSERT_EQ(d->Control(platform::kGetGeometry, &g, sizeof g), 0);
        EXPECT_EQ(g.bytesPerSector, 2048u);
        sim::DiscState state;
        std::string error;
        ASSERT_TRUE(sim::ReadDiscStateFile(file, &state, &error)) << error;
        EXPECT_EQ(state.word, word);
        // A drive without a disc has no capacity to format.
        ASSERT_TRUE(sim::WriteDiscStateFile(file, "none"));
        for (int i = 0; i < 4 && Ask(*d, {0, 0, 0, 0, 0, 0}).status == 0; ++i) {
        }
        a = Ask(*d, capacities);
        EXPECT_EQ(a.data[8] & 3, 3);
    }
}

}  // namespace
