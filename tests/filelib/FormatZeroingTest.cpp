// A new table's empty sectors are zeroed by freeing an image's blocks
// rather than writing them: the formatted bytes must equal those of a
// format that writes every sector, over an image whose system area held
// other bytes before, and the image must stay sparse and pass fsck.fat.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/NativeImage.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"

using nativetest::FormatLikeFormatter;
using nativetest::FormatSpec;
using nativetest::TestVolume;

namespace {

// Sends every transfer through its own WriteSectors, so zeroed areas are
// written as zero sectors.
class WritingDevice : public DiskDevice {
public:
    using DiskDevice::DiskDevice;
    err::Code WriteSectors(const void *b, unsigned long lba, unsigned short size, int count) override
    {
        written += uint64_t(count);
        return DiskDevice::WriteSectors(b, lba, size, count);
    }
    uint64_t written = 0;
};

std::string ReadBytes(const std::string &path, uint64_t bytes)
{
    std::string out(size_t(bytes), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(out.data(), std::streamsize(bytes));
    return out;
}

void WriteBytes(const std::string &path, uint64_t offset, const std::string &bytes)
{
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(offset));
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

uint64_t AllocatedBytes(const std::string &path)
{
    struct ::stat st;
    std::memset(&st, 0, sizeof st);
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
}

// Clears the time and date fields of the volume label entry (attribute 8,
// named `label`): the one place two formats a second apart differ.
void MaskLabelTimes(std::string &bytes, const char *label)
{
    char name[11];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, label, std::min<size_t>(std::strlen(label), sizeof name));
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32)
        if (bytes.compare(at, 11, name, 11) == 0 && bytes[at + 11] == 0x08)
            std::memset(bytes.data() + at + 12, 0, 20);
}

struct Geometry {
    const char *name;
    uint64_t sectors;
    int kind;
    uint32_t clusterBytes, meta;
    bool audio;
    bool largeTable;  // long enough runs of empty table sectors to free
};

class FormatZeroingTest : public morva::test::StartedFileSystem<::testing::TestWithParam<Geometry>> {
protected:
    // Formats `path` through `device`; the boot area is already on it.
    static void Format(DiskDevice &device, const char *label)
    {
        device.Initialize();
        TestVolume vol(0, 1);
        vol.DeviceID(0, &device);
        vol.DriveLetter('0');
        ASSERT_EQ(vol.Initialize(label, 512), 0);
        (void)vol.Unmount(1);
    }

    morva::test::TempDir dir;
};

TEST_P(FormatZeroingTest, FreedBlocksReadAsTheZerosAWriteWouldLeave)
{
    const Geometry g = GetParam();
    const char *label = "ZEROING";
    const std::string base = dir / "base.img", holes = dir / "holes.img", writes = dir / "writes.img";
    nativetest::MakeSparse(base, g.sectors * 512);
    uint64_t systemBytes = 0;
    {
        DiskDevice device(0, base.c_str());
        device.Initialize();
        FormatSpec spec;
        spec.sectors = g.sectors;
        spec.kind = g.kind;
        spec.clusterBytes = g.clusterBytes;
        spec.metaClusters = g.meta;
        spec.audio = g.audio;
        spec.label = label;
        std::unique_ptr<BootSector> bs = FormatLikeFormatter(&device, spec);
        ASSERT_TRUE(bs);
        // Tables, root folder and the first clusters.
        systemBytes = (bs->FirstDataSector() + 64ull * bs->SectorsPerCluster() * g.meta) * 512;
        // Old bytes over the tables and the root, past the boot sectors.
        uint64_t from = bs->FirstFATSector(0) * 512;
        std::string junk(size_t(systemBytes - from), '\0');
        for (size_t i = 0; i < junk.size(); ++i)
            junk[i] = char(0xA5 ^ (i * 31));
        WriteBytes(base, from, junk);
    }
    nativetest::Run("cp --sparse=always " + base + " " + holes + " && cp --sparse=always " + base + " " + writes);
    {
        DiskDevice device(0, holes.c_str());
        ASSERT_NO_FATAL_FAILURE(Format(device, label));
    }
    {
        WritingDevice device(0, writes.c_str());
        ASSERT_NO_FATAL_FAILURE(Format(device, label));
        EXPECT_GT(device.written, 0u);
    }
    std::string a = ReadBytes(holes, systemBytes), b = ReadBytes(writes, systemBytes);
    MaskLabelTimes(a, label);
    MaskLabelTimes(b, label);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the freed blocks differ from written zeros";
    if (g.largeTable) {
        EXPECT_LT(AllocatedBytes(holes), AllocatedBytes(writes)) << "the old table bytes were freed, not written";
    }

    nativetest::ExtractPartition(holes, dir / "part.img");
    int status = -1;
    std::string fsck = nativetest::Run("fsck.fat -n " + (dir / "part.img"), &status);
    EXPECT_EQ(status, 0) << fsck;
}

INSTANTIATE_TEST_SUITE_P(Geometries, FormatZeroingTest,
                         ::testing::Values(Geometry{"Fat32Meta4", 1200000, BootSector::kFAT32, 32768, 4, true, true},
                                           Geometry{"Fat32Plain", 200000, BootSector::kFAT32, 4096, 1, false, true},
                                           Geometry{"Fat16", 65536, BootSector::kFAT16, 2048, 1, false, false},
                                           Geometry{"Fat12", 16384, BootSector::kFAT12, 2048, 1, false, false}),
                         [](const ::testing::TestParamInfo<Geometry> &info) { return info.param.name; });

}  // namespace
