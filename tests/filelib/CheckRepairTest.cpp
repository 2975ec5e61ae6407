// The disk check with repair never makes a fault: on damaged FAT16 images
// (each a known way a repair went wrong, then random damage), a repair
// followed by a second check finds nothing the repair mends (truncated
// files, stray chains, other faults; cross-links are counted and left),
// fsck.fat agrees where no cross-link is left, and every file the damage
// did not touch reads byte for byte as before (mtype is the judge).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/Fault.h"
#include "filelib/NativeImage.h"
#include "support/NativeVolume.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"

using nativetest::FormatSpec;
using nativetest::Mtools;
using nativetest::TestVolume;

namespace {

constexpr uint64_t kPartition = 32 * 512;
constexpr uint32_t kClusterBytes = 2048;

// The files mcopy puts on the disk, in root order; "alongfile.dat" gets the
// short name ALONGF~1.DAT.
struct HostFile {
    const char *host;
    const char *shortName;  // 11 bytes as the entry holds it
    const char *mtoolsName;
    size_t size;
};
const HostFile kFiles[] = {
    {"a.dat", "A       DAT", "A.DAT", 100},  {"alongfile.dat", "ALONGF~1DAT", "ALONGF~1.DAT", 3000},
    {"c.dat", "C       DAT", "C.DAT", 5000}, {"d.dat", "D       DAT", "D.DAT", 20000},
    {"e.dat", "E       DAT", "E.DAT", 2048}, {"f.dat", "F       DAT", "F.DAT", 9000},
};

class CheckRepairTest : public morva::test::StartedFileSystem<> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartedFileSystem::SetUp());
        img = dir / "disk.img";
        FormatSpec spec;
        // 12 MiB: still FAT16 (about 6,100 clusters), and small enough that
        // the restore, the repair and the peers of each seed stay cheap.
        spec.sectors = 24576;
        spec.kind = BootSector::kFAT16;
        spec.clusterBytes = kClusterBytes;
        spec.metaClusters = 1;
        spec.audio = false;
        spec.label = "REPAIR";
        ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(img, spec, "REPAIR", dev, vol));
        (void)vol->Unmount(0);
        // The files, with content no two clusters share, written by mtools.
        for (const HostFile &f : kFiles) {
            std::string bytes(f.size, '\0');
            for (size_t i = 0; i < f.size; ++i)
                bytes[i] = char((i * 7 + f.size + i / kClusterBytes * 13) & 0xFF);
            std::ofstream(dir / f.host, std::ios::binary) << bytes;
            int status = 0;
            std::string out = Mtools("mcopy", img, dir / f.host + " ::" + f.host, &status);
            ASSERT_EQ(status, 0) << out;
        }
        ReadLayout();
        pristine = ReadAll();
        for (const HostFile &f : kFiles)
            before[f.mtoolsName] = Type(f.mtoolsName);
    }

    // Layout from the partition's own boot sector.
    void ReadLayout()
    {
        uint32_t reserved = Get(kPartition + 14, 2), perFAT = Get(kPartition + 22, 2);
        rootEntries = Get(kPartition + 17, 2);
        fat0 = kPartition + uint64_t(reserved) * 512;
        fat1 = fat0 + uint64_t(perFAT) * 512;
        root = fat1 + uint64_t(perFAT) * 512;
        uint32_t total = Get(kPartition + 19, 2);
        if (total == 0)
            total = Get(kPartition + 32, 4);
        uint64_t dataSector = reserved + 2ull * perFAT + rootEntries * 32ull / 512;
        clusters = uint32_t((total - dataSector) / (kClusterBytes / 512) + 2);
    }

    uint32_t Get(uint64_t offset, int width)
    {
        uint8_t b[4] = {};
        int fd = ::open(img.c_str(), O_RDONLY);
        EXPECT_EQ(::pread(fd, b, size_t(width), off_t(offset)), width);
        ::close(fd);
        return width == 2 ? uint32_t(b[0] | b[1] << 8) : uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    }
    void Put(uint64_t offset, int width, uint32_t v)
    {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        int fd = ::open(img.c_str(), O_WRONLY);
        EXPECT_EQ(::pwrite(fd, b, size_t(width), off_t(offset)), width);
        ::close(fd);
    }
    // One read of the whole image (a character-by-character copy of it
    // was most of this test's time under ThreadSanitizer).
    std::string ReadAll()
    {
        std::ifstream in(img, std::ios::binary | std::ios::ate);
        std::string bytes(size_t(in.tellg()), '\0');
        in.seekg(0);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        EXPECT_TRUE(in.good()) << img;
        return bytes;
    }
    void Restore()
    {
        int fd = ::open(img.c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, pristine.data(), pristine.size(), 0), ssize_t(pristine.size()));
        ::close(fd);
    }

    // A FAT16 link in both copies.
    void Link(uint32_t c, uint32_t v)
    {
        Put(fat0 + 2ull * c, 2, v);
        Put(fat1 + 2ull * c, 2, v);
        touched.insert(c);
    }
    uint32_t Next(uint32_t c) { return Get(fat0 + 2ull * c, 2); }
    uint64_t EntryAt(const char *name11)
    {
        for (uint32_t i = 0; i < rootEntries; ++i) {
            uint64_t at = root + 32ull * i;
            char name[11];
            int fd = ::open(img.c_str(), O_RDONLY);
            EXPECT_EQ(::pread(fd, name, 11, off_t(at)), 11);
            ::close(fd);
            if (std::memcmp(name, name11, 11) == 0)
                return at;
        }
        ADD_FAILURE() << "no entry " << name11;
        return 0;
    }
    std::vector<uint32_t> Chain(const char *name11)
    {
        std::vector<uint32_t> chain;
        for (uint32_t c = Get(EntryAt(name11) + 26, 2); c >= 2 && c < clusters && chain.size() < clusters; c = Next(c))
            chain.push_back(c);
        return chain;
    }
    std::string Type(const std::string &name)
    {
        int status = 0;
        std::string out = Mtools("mtype", img, "::" + name, &status);
        return status == 0 ? out : "mtype failed: " + out;
    }

    // Repairs, checks again and judges: what the second check may still
    // find is the cross-links the repair leaves by design.
    void RepairAndJudge(const std::set<std::string> &changed)
    {
        Fault repair(1);
        ASSERT_EQ(vol->CheckIntegrity(&repair), 0);
        Fault again(0);
        ASSERT_EQ(vol->CheckIntegrity(&again), 0);
        EXPECT_EQ(again.TruncCount(), 0);
        EXPECT_EQ(again.StrayCount(), 0);
        EXPECT_EQ(again.OtherCount(), 0);
        if (again.CrossCount() == 0) {
            std::string fsck = morva::test::FsckPartition(img, dir / "part.img");
            EXPECT_NE(fsck.find("status 0"), std::string::npos) << fsck;
        }
        for (const HostFile &f : kFiles)
            if (!changed.count(f.mtoolsName)) {
                EXPECT_TRUE(Type(f.mtoolsName) == before[f.mtoolsName]) << f.mtoolsName << " changed by the repair";
            }
    }

    morva::test::TempDir dir{"checkrepair"};
    std::string img;
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<TestVolume> vol;
    uint64_t fat0 = 0, fat1 = 0, root = 0;
    uint32_t rootEntries = 0, clusters = 0;
    std::string pristine;
    std::map<std::string, std::string> before;
    std::set<uint32_t> touched;
};

TEST_F(CheckRepairTest, KnownRepairFaults)
{
    struct Case {
        const char *name;
        std::set<std::string> changed;  // files whose content the damage alters
    };
    const Case cases[] = {
        {"self-linked stray cluster", {}},
        {"stray chain running into a file", {}},
        {"size-0 entry before the file whose chain it shares", {"A.DAT"}},
        {"size-0 entry after the file whose chain it shares", {"E.DAT"}},
        {"short chain with a link out of range", {"D.DAT"}},
        {"chain longer than its size, cut point shared", {"C.DAT"}},
        {"chain looping back into itself", {"D.DAT"}},
        {"two strays, the later running into the earlier", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Restore();
        std::string name = c.name;
        std::vector<uint32_t> along = Chain("ALONGF~1DAT"), d = Chain("D       DAT"), cc = Chain("C       DAT");
        if (name == "self-linked stray cluster")
            Link(500, 500);
        if (name == "stray chain running into a file") {
            Link(600, 601);
            Link(601, cc[1]);
        }
        if (name.find("size-0 entry") == 0) {
            uint64_t at = EntryAt(name.find("before") != std::string::npos ? "A       DAT" : "E       DAT");
            Put(at + 26, 2, along[0]);
            Put(at + 28, 4, 0);
        }
        if (name == "short chain with a link out of range")
            Link(d[2], clusters + 5);
        if (name == "chain longer than its size, cut point shared") {
            uint64_t at = EntryAt("C       DAT");
            Put(at + 26, 2, d[0]);
            Put(at + 28, 4, 1000);
        }
        if (name == "chain looping back into itself")
            Link(d[4], d[1]);
        if (name == "two strays, the later running into the earlier") {
            Link(700, 650);
            Link(650, 0xFFFF);
        }
        ASSERT_NO_FATAL_FAILURE(RepairAndJudge(c.changed));
        if (name == "short chain with a link out of range") {
            EXPECT_TRUE(Type("D.DAT") == before["D.DAT"].substr(0, 3 * kClusterBytes));
        }
        if (name == "chain looping back into itself") {
            EXPECT_TRUE(Type("D.DAT") == before["D.DAT"].substr(0, 5 * kClusterBytes));
        }
        if (name == "chain longer than its size, cut point shared") {
            EXPECT_EQ(Type("C.DAT").substr(0, before["D.DAT"].size()), before["D.DAT"])
                << "the size follows the shared chain";
        }
    }
}

// Random damage to links, sizes and first clusters: after a repair the
// second check finds nothing the repair mends, and every file whose entry
// and links the damage left alone reads as before.
TEST_F(CheckRepairTest, RandomDamageIsRepairedWithoutNewFaults)
{
    std::vector<uint32_t> used;
    std::map<std::string, std::vector<uint32_t>> chains;
    for (const HostFile &f : kFiles) {
        chains[f.mtoolsName] = Chain(f.shortName);
        used.insert(used.end(), chains[f.mtoolsName].begin(), chains[f.mtoolsName].end());
    }
    uint32_t top = *std::max_element(used.begin(), used.end()) + 8;
    for (unsigned seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Restore();
        touched.clear();
        std::mt19937 rng(seed);
        auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
        std::set<std::string> changedEntries;
        int ops = 1 + int(pick(4));
        for (int k = 0; k < ops; ++k) {
            uint32_t c = 2 + pick(top - 2);
            switch (pick(6)) {
            case 0: Link(c, 2 + pick(top - 2)); break;                   // a link elsewhere
            case 1: Link(c, 0xFFFF); break;                              // an early end
            case 2: Link(c, 0); break;                                   // a hole
            case 3: Link(c, clusters + pick(0xFFF0 - clusters)); break;  // out of range
            default: {
                const HostFile &f = kFiles[pick(std::size(kFiles))];
                uint64_t at = EntryAt(f.shortName);
                if (pick(2))
                    Put(at + 28, 4, pick(3) == 0 ? 0 : pick(30000));
                else
                    Put(at + 26, 2, pick(3) == 0 ? 0 : 2 + pick(top - 2));
                changedEntries.insert(f.mtoolsName);
            }
            }
        }
        // A file keeps its content when neither its entry nor a link of
        // its (pristine) chain was written.
        std::set<std::string> changed = changedEntries;
        for (const HostFile &f : kFiles)
            for (uint32_t x : chains[f.mtoolsName])
                if (touched.count(x))
                    changed.insert(f.mtoolsName);
        ASSERT_NO_FATAL_FAILURE(RepairAndJudge(changed));
    }
}

}  // namespace

namespace {

// The bytes of a file.
std::string Bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

// Damaged disks found by the image fuzzer, each once a repair that left a
// fault: a table entry holding 1 or a folder link holding a reserved value
// (both once read as the check's own marks), a file whose loop runs through
// a folder's chain, a looped size-0 file. A repair counts what it mends, a
// check after it finds nothing a repair mends, and a second repair changes
// no byte of the disk.
TEST(CheckRepairFound, RepairsOfFuzzedDisksAreCountedAndFinal)
{
    morva::test::FileSystemStop stop;
    ASSERT_EQ(FileSystem::Init(), err::NoError);
    struct Case {
        const char *image;
        int crossFound;  // cross-links the first repair must count at least
    } cases[] = {
        {"fat-entry-1-stray-after-repair.img", 0},
        {"reserved-link-folder-skipped.img", 0},
        {"loop-cut-lengthens-folder.img", 0},
        {"looped-size0-file-uncounted-repair.img", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        morva::test::TempDir dir("fuzzedcheck");
        std::string img = dir / "disk.img";
        // The fuzzer's image is the start of a 64 KiB disk.
        nativetest::Run("cp " + std::string(MORVA_TEST_DATA) + "/" + c.image + " " + img + " && chmod u+w " + img +
                        " && truncate -s 64K " + img);
        DiskDevice device(0, img.c_str());
        device.Initialize();
        Fat32Volume volume(0, 1);
        volume.DeviceID(0, &device);
        volume.DriveLetter('0');
        ASSERT_EQ(volume.Mount(0), 0);
        (void)volume.Unmount(1);

        Fault repair(1);
        ASSERT_EQ(volume.CheckIntegrity(&repair), 0);
        int found = repair.TruncCount() + repair.StrayCount() + repair.OtherCount() + repair.CrossCount();
        EXPECT_GT(found, 0) << "a repair that changed the disk counted nothing";
        EXPECT_GE(repair.CrossCount(), c.crossFound);

        Fault again(0);
        ASSERT_EQ(volume.CheckIntegrity(&again), 0);
        EXPECT_EQ(again.TruncCount(), 0);
        EXPECT_EQ(again.StrayCount(), 0);
        std::string repaired = Bytes(img);
        Fault second(1);
        ASSERT_EQ(volume.CheckIntegrity(&second), 0);
        EXPECT_EQ(second.TruncCount() + second.StrayCount(), 0);
        EXPECT_TRUE(Bytes(img) == repaired) << "a second repair changed the disk";
        (void)volume.Unmount(1);
    }
}
