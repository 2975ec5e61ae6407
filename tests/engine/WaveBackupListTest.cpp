// The waveform backup list's bytes: what the writer lays down, as a
// python3 struct reader of the layout reads it, and the reader's refusal
// of malformed lists (wrong record size, a count beyond the bytes, a disk
// of 36 or more, a cut header), which take no record.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/WaveBackupList.h"
#include "filelib/NativeImage.h"
#include "platform/Folders.h"
#include "support/TempHome.h"
#include "util/LittleEndian.h"

namespace {

// The values are picked so that a mix-up shows: i % 2 + 3 gives disks 3, 4, 3, 4, 3, and the old
// clusters step by 7 from 1000 to 1028. Both tests rely on these numbers, so change them together.
std::vector<wavebackup::Record> Sample()
{
    std::vector<wavebackup::Record> records;
    for (uint32_t i = 0; i < 5; ++i)
        records.push_back({.disk = i % 2 + 3,
                           .newDisk = 0,
                           .oldFile = 0x30000100 + i,
                           .newFile = 0,
                           .oldCluster = 1000 + 7 * i,
                           .newCluster = 0,
                           .position = i});
    return records;
}

TEST(WaveBackupList, PythonReadsTheCountTheSizeAndTheRecords)
{
    morva::test::ScopedUnitHome home;
    const std::vector<uint8_t> bytes = wavebackup::Write(Sample(), 5);
    const std::string dir = platform::FolderPath(platform::Folder::Devices);
    platform::MakeFolders(dir);
    const std::string path = dir + "/PWAVE00.BIN";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    // The script steps from record to record by the size the header states, not by a fixed 32, so
    // a wrong size word would shift each record after the first and spoil the printed lines.
    const std::string script = "import struct,sys\n"
                               "d=open(sys.argv[1],'rb').read()\n"
                               "n,size=struct.unpack_from('<II',d,0)\n"
                               "print(n,size)\n"
                               "for i in range(n):\n"
                               "    print(*struct.unpack_from('<8I',d,8+size*i))\n";
    std::ofstream(dir + "/list.py") << script;
    int status = 0;
    const std::string out = nativetest::Run("python3 " + dir + "/list.py " + path, &status);
    ASSERT_EQ(status, 0) << out;
    std::string expected = "5 32\n";
    // Eight words a record: the zeros are the new disk, new file and new cluster, then a last word
    // that Sample() has no value for and that must still be written as 0.
    for (const wavebackup::Record &r : Sample())
        expected += std::to_string(r.disk) + " 0 " + std::to_string(r.oldFile) + " 0 " + std::to_string(r.oldCluster) +
                    " 0 " + std::to_string(r.position) + " 0\n";
    EXPECT_EQ(out, expected);

    std::vector<wavebackup::Record> back;
    ASSERT_EQ(wavebackup::Read(bytes.data(), bytes.size(), &back), err::NoError);
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[4].oldCluster, 1028u);
    EXPECT_EQ(back[3].disk, 4u);
}

TEST(WaveBackupList, MalformedListsAreRefusedWhole)
{
    const std::vector<uint8_t> good = wavebackup::Write(Sample(), 5);
    struct Row {
        const char *name;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"record size 24", good},
        {"count beyond the bytes", good},
        {"disk 36", good},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
        {"last record cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    // Each row owns a copy of the good list, so these three patches leave `good` itself whole for
    // the shorter-count check at the end. The two cut rows need no patch: 7 bytes is one short of
    // the 8-byte header.
    le::Put32(&rows[0].bytes[wavebackup::kRecordSize], 24);
    le::Put32(&rows[1].bytes[wavebackup::kCount], 0xFFFFFFFF);
    // The third record is spoiled, with two good ones ahead of it, so a reader that kept records
    // up to the first bad one would fail the empty check.
    le::Put32(&rows[2].bytes[wavebackup::kHeaderBytes + 2 * wavebackup::kRecordBytes + wavebackup::kDisk], 36);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Starting with three records shows that a refused read clears the vector and does not
        // merely leave it as it was.
        std::vector<wavebackup::Record> out(3);
        EXPECT_EQ(wavebackup::Read(r.bytes.data(), r.bytes.size(), &out), err::DataCorrupted);
        EXPECT_TRUE(out.empty());
    }
    // A count below the records the file holds reads that many.
    std::vector<uint8_t> fewer = good;
    // The bytes of the other three records stay behind the two counted ones; surplus bytes are no
    // error, unlike missing ones.
    le::Put32(&fewer[wavebackup::kCount], 2);
    std::vector<wavebackup::Record> out;
    EXPECT_EQ(wavebackup::Read(fewer.data(), fewer.size(), &out), err::NoError);
    EXPECT_EQ(out.size(), 2u);
}

}  // namespace
