// Boot sectors with a geometry no volume can have: each mount is refused
// with 31 and the image is byte for byte as before (cmp is the judge); a
// raw sectors-per-cluster 0 still reads as 256 and mounts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/Fault.h"
#include "filelib/NativeImage.h"
#include "rtx/ErrorCodes.h"
#include "support/NativeVolume.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"

namespace {

constexpr uint64_t kBoot = 32 * 512;  // the boot sector of the volume
constexpr uint64_t kEntry0 = 446;     // first partition entry
// At 512 bytes a sector this is a 32 MiB image, the size that the oversized cases below must
// exceed.
constexpr uint64_t kSectors = 65536;  // sectors of the image

// One field to patch, given by its byte offset in the image. Poke's buffer limits width to four
// bytes.
struct Write {
    uint64_t offset;
    int width;
    uint32_t value;
};

void Poke(const std::string &img, const std::vector<Write> &writes)
{
    int fd = ::open(img.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (const Write &w : writes) {
        // FAT and partition table fields are stored low byte first: 0x00800000 goes out as 00 00
        // 80 00. Narrower fields take only the leading bytes, so a width of 1 writes just the low
        // byte.
        uint8_t b[4] = {uint8_t(w.value), uint8_t(w.value >> 8), uint8_t(w.value >> 16), uint8_t(w.value >> 24)};
        ASSERT_EQ(::pwrite(fd, b, size_t(w.width), off_t(w.offset)), w.width);
    }
    ::close(fd);
}

TEST(MountGeometryTest, ImpossibleGeometryIsRefusedUnwritten)
{
    morva::test::FileSystemStop stop;
    ASSERT_EQ(FileSystem::Init(), err::NoError);
    morva::test::TempDir dir("geometry");
    std::string img = dir / "disk.img";
    nativetest::FormatSpec spec;
    spec.sectors = kSectors;
    spec.kind = BootSector::kFAT16;
    spec.clusterBytes = 2048;
    spec.metaClusters = 1;
    spec.audio = false;
    spec.label = "GEOMETRY";
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<nativetest::TestVolume> vol;
    ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(img, spec, "GEOMETRY", dev, vol));
    (void)vol->Unmount(0);
    std::string pristine = dir / "pristine.img";
    // Taken after the unmount, so that every case can start from the same untouched image and no
    // patch carries over into the next.
    nativetest::Run("cp --sparse=always " + img + " " + pristine);

    struct Case {
        const char *name;
        std::vector<Write> writes;
        int expected;
    };
    // Table size: one sector holds 256 FAT16 entries, while roughly 65,000 sectors at 4 per
    // cluster need about 16,000. The 32-bit sector count at offset 32 applies only when the 16-bit
    // one at 19 is zero, hence the paired writes; 0x800000 sectors of 512 bytes are 4 GiB.
    const Case cases[] = {
        {"sectors per cluster 3", {{kBoot + 13, 1, 3}}, err::InvalidBoot},
        {"sectors per cluster 5", {{kBoot + 13, 1, 5}}, err::InvalidBoot},
        {"sectors per cluster 0 reads as 256", {{kBoot + 13, 1, 0}}, 0},
        {"more clusters than the table holds", {{kBoot + 22, 2, 1}}, err::InvalidBoot},
        {"volume past the device", {{kBoot + 19, 2, 0}, {kBoot + 32, 4, 0xFFFFFFF0}}, err::InvalidBoot},
        {"4 GiB volume on a 32 MiB disk", {{kBoot + 19, 2, 0}, {kBoot + 32, 4, 0x800000}}, err::InvalidBoot},
        {"partition entry past the disk", {{kEntry0 + 12, 4, 0x00800000}}, err::InvalidBoot},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nativetest::Run("cp --sparse=always " + pristine + " " + img);
        ASSERT_NO_FATAL_FAILURE(Poke(img, c.writes));
        std::string damaged = dir / "damaged.img";
        // Copied after the patch and before the mount, so that cmp sees writes by the mount, the
        // check or, in the accepted case, the unmount.
        nativetest::Run("cp --sparse=always " + img + " " + damaged);
        EXPECT_EQ(vol->Mount(0), c.expected);
        if (c.expected == 0)
            (void)vol->Unmount(0);
        EXPECT_FALSE(vol->IsMounted());
        Fault fault(1);
        if (c.expected != 0) {
            EXPECT_EQ(vol->CheckIntegrity(&fault), c.expected) << "the repairing check refuses it too";
        }
        int status = 0;
        std::string out = nativetest::Run("cmp " + damaged + " " + img, &status);
        EXPECT_EQ(status, 0) << "the image changed: " << out;
    }
}

}  // namespace
