// The legacy tape header and directory: the zero-sum test and version
// kinds of the header block, and directories built from real 32-byte
// entries (the root folder of an mkfs.fat image filled by mcopy) read as
// the tape delivers them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archiver/OldTapeDirectory.h"
#include "archiver/OldTapeHeader.h"
#include "platform/Folders.h"
#include "support/LogCapture.h"
#include "util/LittleEndian.h"

namespace {

TEST(OldTapeHeader, AZeroSumIsValidWhateverTheVersionAndAnyChangedByteBreaksIt)
{
    for (uint32_t version : {0u, 1u, 255u, 256u, 0x12345u}) {
        OldTapeHeader h;
        le::Put32(h.Buffer() + OldTapeHeader::kVersionAt, version);
        h.Name("SESSION TAPE");
        h.ClusterCount(0x1234);
        h.ComputeChecksum();
        ASSERT_TRUE(h.IsValid()) << version;
        for (int at = 0; at < OldTapeHeader::kSize; ++at) {
            OldTapeHeader changed = h;
            changed.Buffer()[at] ^= 0x5A;
            EXPECT_FALSE(changed.IsValid()) << "version " << version << " byte " << at;
        }
    }
}

TEST(OldTapeHeader, VersionsReadAsAlphaBetaBareBonesOrNeither)
{
    struct Row {
        uint32_t version;
        bool alpha, beta, bareBones;
    } rows[] = {
        {0, true, false, false}, {1, false, true, false}, {256, false, false, true}, {255, false, false, false}};
    for (const Row &r : rows) {
        OldTapeHeader h;
        le::Put32(h.Buffer() + OldTapeHeader::kVersionAt, r.version);
        EXPECT_EQ(h.IsAlpha(), r.alpha) << r.version;
        EXPECT_EQ(h.IsBeta(), r.beta) << r.version;
        EXPECT_EQ(h.IsBareBones(), r.bareBones) << r.version;
    }
}

TEST(OldTapeHeader, FieldsSitWhereTheLayoutSays)
{
    OldTapeHeader h;
    EXPECT_EQ(h.Version(), 256u);
    EXPECT_STREQ(h.Name(), "                ");
    h.Name("A NAME LONGER THAN SIXTEEN");
    EXPECT_STREQ(h.Name(), "A NAME LONGER TH");
    h.Name("SHORT");
    EXPECT_STREQ(h.Name(), "SHORT");
    le::Put16(h.Buffer() + OldTapeHeader::kTimeAt, 0x1234);
    le::Put16(h.Buffer() + OldTapeHeader::kDateAt, 0x5678);
    EXPECT_EQ(h.DateTime(), 0x56781234u);
    h.ClusterCount(3);
    EXPECT_EQ(h.BlockCount(), 192u);
}

// The 32-byte entries of the root folder of a FAT12 image that mcopy
// filled: the entries a legacy tape directory holds.
class LegacyDirectory : public ::testing::Test {
protected:
    static std::vector<DirEntry> RootEntries(const std::vector<std::pair<std::string, size_t>> &files)
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        const std::string image = dir + "/legacy.img";
        std::string make = "rm -f " + image + " && mkfs.fat -C " + image + " 1024 > /dev/null";
        for (const auto &[name, size] : files) {
            const std::string path = dir + "/" + name;
            std::ofstream out(path, std::ios::binary);
            for (size_t i = 0; i < size; ++i)
                out.put(char('a' + i % 26));
            out.close();
            make += " && mcopy -i " + image + " " + path + " ::" + name;
        }
        EXPECT_EQ(std::system(make.c_str()), 0) << make;
        std::ifstream in(image, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const unsigned reserved = le::Get16(&bytes[14]), fats = bytes[16], rootEntries = le::Get16(&bytes[17]);
        const unsigned fatSectors = le::Get16(&bytes[22]);
        const size_t root = size_t(reserved + fats * fatSectors) * 512;
        std::vector<DirEntry> entries;
        for (unsigned i = 0; i < rootEntries; ++i) {
            DirEntry e;
            std::memcpy(e.Bytes(), &bytes[root + i * DirEntry::kSize], DirEntry::kSize);
            if (e.IsLastEntry())
                break;
            entries.push_back(e);
        }
        return entries;
    }

    // A tape of the directory's own entry (a folder of `length` bytes)
    // followed by the entries, padded to `units` 32 KB units.
    static std::vector<uint8_t> Tape(uint32_t length, const std::vector<DirEntry> &entries, size_t units)
    {
        std::vector<uint8_t> tape(units * OldTapeDirectory::kUnitBytes, 0);
        DirEntry self;
        std::memset(self.Bytes(), 0, DirEntry::kSize);
        self.Name("DIR");
        self.Ext("");
        self.Attrib(DirEntry::kSubdir);
        self.Size(length);
        std::memcpy(tape.data(), self.Bytes(), DirEntry::kSize);
        for (size_t i = 0; i < entries.size(); ++i)
            std::memcpy(tape.data() + (i + 1) * DirEntry::kSize, entries[i].Bytes(), DirEntry::kSize);
        return tape;
    }

    // Reads the tape's blocks in order, as the drive would; past its end
    // the read fails as a blank tape does.
    struct TapeReader {
        const std::vector<uint8_t> *tape;
        size_t at = 0;
        int reads = 0;
        err::Code operator()(uint8_t *buffer, unsigned long blocks)
        {
            ++reads;
            if (at + blocks * 512 > tape->size())
                return err::EndOfFile;
            std::memcpy(buffer, tape->data() + at, blocks * 512);
            at += blocks * 512;
            return err::NoError;
        }
    };
};

TEST_F(LegacyDirectory, ReadsTheUnitsItsLengthNamesAndKeepsTheFiles)
{
    const auto files = RootEntries({{"1B.SND", 1}, {"0A000001.SND", 32769}, {"TAKE.TXT", 65536}});
    ASSERT_EQ(files.size(), 3u);
    struct Row {
        uint32_t length;
        size_t units;
        err::Code result;
        int reads;
    } rows[] = {
        {32768, 1, err::NoError, 1},
        {98304, 3, err::NoError, 3},
        {40000, 2, err::DirectoryNotFound, 1},
    };
    for (const Row &r : rows) {
        morva::test::LogCapture log;
        const std::vector<uint8_t> tape = Tape(r.length, files, r.units);
        TapeReader reader{&tape};
        OldTapeDirectory dir;
        EXPECT_EQ(dir.Read(std::ref(reader)), r.result) << r.length;
        EXPECT_EQ(reader.reads, r.reads) << r.length;
        if (r.result != err::NoError) {
            EXPECT_EQ(log.Count("OldTapeDir::Read() [Directory not found]"), 1) << log.Text();
            continue;
        }
        ASSERT_EQ(dir.EntryCount(), 3) << r.length;
        EXPECT_EQ(dir.Entry(0)->GetFilename(), "1B.SND");
        EXPECT_EQ(dir.Entry(1)->GetFilename(), "0A000001.SND");
        EXPECT_EQ(dir.Entry(2)->GetFilename(), "TAKE.TXT");
        EXPECT_EQ(dir.Entry(3), nullptr);
        // Whole 32 KB units: 1 byte is one unit, 32,769 two, 65,536 two.
        EXPECT_EQ(OldTapeDirectory::BlockCount(dir.Entry(0)), 64ul);
        EXPECT_EQ(OldTapeDirectory::BlockCount(dir.Entry(1)), 128ul);
        EXPECT_EQ(dir.BlockOffset(0), 0ul);
        EXPECT_EQ(dir.BlockOffset(2), 192ul);
        EXPECT_EQ(dir.BlockCount(), 320ul);
        // The first ".SND" name, 1B hexadecimal: group 0.
        EXPECT_EQ(dir.GroupID(), 0);
    }
}

TEST_F(LegacyDirectory, TheGroupIsBits24To27OfTheFirstSoundFileName)
{
    const auto files = RootEntries({{"NOTES.TXT", 10}, {"0A000001.SND", 10}, {"03000002.SND", 10}});
    const std::vector<uint8_t> tape = Tape(32768, files, 1);
    TapeReader reader{&tape};
    OldTapeDirectory dir;
    ASSERT_EQ(dir.Read(std::ref(reader)), err::NoError);
    EXPECT_EQ(dir.GroupID(), 0xA);
}

// A damaged length of 2 MiB over three units of tape: three units are
// read, the fourth read's error is returned, and nothing beyond the units
// delivered is ever held.
TEST_F(LegacyDirectory, ADamagedLengthHoldsOnlyTheUnitsTheTapeDelivered)
{
    morva::test::LogCapture log;
    const auto files = RootEntries({{"1B.SND", 1}});
    const std::vector<uint8_t> tape = Tape(2u << 20, files, 3);
    TapeReader reader{&tape};
    OldTapeDirectory dir;
    EXPECT_EQ(dir.Read(std::ref(reader)), err::EndOfFile);
    EXPECT_EQ(reader.reads, 4);
    EXPECT_EQ(dir.EntryCount(), 3 * OldTapeDirectory::kUnitEntries);
    EXPECT_LE(dir.Capacity(), size_t(3 * OldTapeDirectory::kUnitEntries));
    EXPECT_EQ(log.Count("OldTapeDir::Read() [End of file]"), 1) << log.Text();
}

}  // namespace
