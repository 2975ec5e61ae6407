/*
 * Runs the plain, block-cached and in-memory file entries through typed values, strings, lines,
 * seeks and open modes, and checks names and failures. Host files are prepared with WriteAll or
 * written through an entry, then compared byte for byte with ReadAll. Entries that write before
 * such a comparison sit in inner braces, so they are destroyed before the file is read back. The
 * kinds share accessors but differ in return values, partial reads and seeks out of range, and the
 * tests pin those differences down. Refused operations are expected to throw RTXFileException.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "FileTestSupport.h"
#include "rtx/RTXException.h"
#include "volume/BeDirEntry.h"

namespace {

using filetest::HostFolder;

class HostEntry : public HostFolder {};

TEST_F(HostEntry, ByteOrderOfTypedValues)
{
    {
        BeDirEntry f(ZPath("typed.bin"), kOpenReadWrite | kOpenCreate);
        // B stores the high byte first and L the low byte first. On a plain file these writes
        // return the bytes written by this call, not the new length.
        EXPECT_EQ(f.Write_B_UINT32(0x11223344), 4);
        EXPECT_EQ(f.Write_L_UINT32(0x11223344), 4);
        EXPECT_EQ(f.Write_B_UINT16(0xA1B2), 2);
        EXPECT_EQ(f.Write_L_UINT16(0xA1B2), 2);
        EXPECT_EQ(f.Write_UINT8(0x7F), 1);
        unsigned short halves[2] = {0x0102, 0x0304};
        unsigned long words[2] = {0x05060708, 0x090A0B0C};
        // Array calls on a plain file count values, not bytes: 2 here stands for four bytes, and 2
        // on the next line for eight, whatever the size of unsigned long.
        EXPECT_EQ(f.WriteArray_L_UINT16s(halves, 2), 2);
        EXPECT_EQ(f.WriteArray_B_UINT32s(words, 2), 2);
    }
    std::string bytes = ReadAll(Host("typed.bin"));
    // The 25 bytes are 4 + 4 + 2 + 2 + 1 for the single values and 4 + 8 for the arrays.
    EXPECT_EQ(bytes, std::string("\x11\x22\x33\x44\x44\x33\x22\x11\xA1\xB2\xB2\xA1\x7F"
                                 "\x02\x01\x04\x03\x05\x06\x07\x08\x09\x0A\x0B\x0C",
                                 25));
    BeDirEntry f(ZPath("typed.bin"), kOpenReadOnly);
    EXPECT_EQ(f.Read_B_UINT32(), 0x11223344u);
    EXPECT_EQ(f.Read_B_UINT32(), 0x44332211u);  // the other order: bytes reversed
    EXPECT_EQ(f.Read_B_UINT16(), 0xA1B2);
    EXPECT_EQ(f.Read_L_UINT16(), 0xA1B2);
    EXPECT_EQ(f.Read_UINT8(), 0x7F);
    unsigned short halves[2];
    unsigned long words[2];
    EXPECT_EQ(f.ReadArray_L_UINT16s(halves, 2), 2);
    EXPECT_EQ(f.ReadArray_B_UINT32s(words, 2), 2);
    EXPECT_EQ(halves[1], 0x0304);
    EXPECT_EQ(words[1], 0x090A0B0Cu);
    // Reading the last byte does not yet signal the end. Only the next read, which finds nothing
    // and gives 0, does.
    EXPECT_FALSE(f.IsEOF());
    EXPECT_EQ(f.Read_UINT8(), 0);
    EXPECT_TRUE(f.IsEOF());
}

TEST_F(HostEntry, TypedReadWithOneByteLeft)
{
    WriteAll(Host("one.bin"), "\x5A");
    BeDirEntry f(ZPath("one.bin"), kOpenReadOnly);
    EXPECT_EQ(f.Read_L_UINT16(), 0x5A);  // low byte read, high byte stays 0

    // The buffer comes from malloc and is not freed here once the entry has it; MemoryFile shows
    // the matching free after Detach.
    unsigned char *buf = static_cast<unsigned char *>(malloc(1));
    buf[0] = 0x5A;
    BeMemDirEntry m(buf, 1, 16);
    EXPECT_EQ(m.Read_L_UINT16(), 0);  // the memory kind reads whole values only
    EXPECT_TRUE(m.IsEOF());
    // The refused read left the position alone, so the single byte can still be read.
    EXPECT_EQ(m.GetPosition(), 0);
    EXPECT_EQ(m.Read_UINT8(), 0x5A);
}

// The memory kind shares the typed accessors: writes report the new
// length, reads take whole values and array reads stop at the end.
TEST_F(HostEntry, MemoryEntryTypedValues)
{
    BeMemDirEntry m(16);
    // The results are running lengths: 2, then 2 + 4 = 6, 6 + 1 = 7 and 7 + 4 = 11. An array of no
    // values leaves 11.
    EXPECT_EQ(m.Write_L_UINT16(0xA1B2), 2);
    EXPECT_EQ(m.Write_B_UINT32(0x11223344), 6);
    EXPECT_EQ(m.Write_UINT8(0x7F), 7);
    const unsigned short halves[2] = {0x0102, 0x0304};
    EXPECT_EQ(m.WriteArray_L_UINT16s(halves, 2), 11);
    EXPECT_EQ(m.WriteArray_B_UINT16s(halves, 0), 11);
    EXPECT_EQ(m.GetLength(), 11);

    // Writing left the position at the end, so reading back needs this seek.
    m.Seek(0, kSeekFromStart);
    EXPECT_EQ(m.Read_L_UINT16(), 0xA1B2);
    EXPECT_EQ(m.Read_B_UINT32(), 0x11223344u);
    EXPECT_EQ(m.Read_UINT8(), 0x7F);
    // Zeroed so that an element the short read does not fill still shows 0.
    unsigned short back[4] = {};
    EXPECT_EQ(m.ReadArray_L_UINT16s(back, 4), 2);  // two whole values were left
    EXPECT_EQ(back[0], 0x0102);
    EXPECT_EQ(back[1], 0x0304);
    EXPECT_EQ(back[2], 0);
    EXPECT_TRUE(m.IsEOF());
}

TEST_F(HostEntry, StringsKeepEveryByte)
{
    {
        BeDirEntry f(ZPath("s.bin"), kOpenWriteOnly | kOpenCreate);
        // A string is stored as a two-byte length, low byte first, and then its bytes without a
        // terminator. The empty one takes 2 bytes; the other has 5 bytes in UTF-8 and takes 7.
        EXPECT_EQ(f.WriteString(""), 2);
        EXPECT_EQ(f.WriteString("Caf\xc3\xa9"), 7);
    }
    // The size must be given because the data begins with zero bytes, where a plain C string would
    // end.
    EXPECT_EQ(ReadAll(Host("s.bin")), std::string("\0\0\x05\0Caf\xc3\xa9", 9));
    BeDirEntry f(ZPath("s.bin"), kOpenReadOnly);
    EXPECT_EQ(f.ReadString(), "");
    EXPECT_EQ(f.ReadString(), "Caf\xc3\xa9");
    // A length that claims more than the file holds gives what is there.
    WriteAll(Host("short.bin"), std::string("\x10\x00"
                                            "abc",
                                            5));
    BeDirEntry g(ZPath("short.bin"), kOpenReadOnly);
    EXPECT_EQ(g.ReadString(), "abc");
}

TEST_F(HostEntry, ReadLine)
{
    // The three lines end in CR LF, in LF alone and at the end of the file.
    WriteAll(Host("lines.txt"), "first\r\nsecond\nlast");
    BeDirEntry f(ZPath("lines.txt"), kOpenReadOnly);
    EXPECT_EQ(f.ReadLine(), "first");
    // Five letters and CR LF make 7: the position is just past the line, however far the reader
    // looked ahead.
    EXPECT_EQ(f.GetPosition(), 7);
    EXPECT_EQ(f.ReadLine(), "second");
    EXPECT_EQ(f.ReadLine(), "last");
    // At the end the result is an empty string, just as for an empty line, so the text alone
    // cannot tell a caller to stop.
    EXPECT_EQ(f.ReadLine(), "");

    // A short last line without an ending was accepted above, but 512 characters with no ending
    // raise EndReached.
    WriteAll(Host("long.txt"), std::string(512, 'x'));
    BeDirEntry g(ZPath("long.txt"), kOpenReadOnly);
    try {
        g.ReadLine();
        FAIL() << "no exception";
    } catch (const RTXFileException &e) {
        EXPECT_EQ(e.Code(), exc::EndReached);
    }

    // WriteLine ends with LF only.
    {
        BeDirEntry w(ZPath("w.txt"), kOpenWriteOnly | kOpenCreate);
        w.WriteLine("a");
        w.WriteLine("");
    }
    EXPECT_EQ(ReadAll(Host("w.txt")), "a\n\n");

    // The memory and cached kinds read lines through their own Read and Seek.
    const char text[] = "one\r\ntwo\n";
    // The size less one leaves out the literal's terminating zero, which would otherwise become
    // file content after the second line.
    unsigned char *buf = static_cast<unsigned char *>(malloc(sizeof text - 1));
    memcpy(buf, text, sizeof text - 1);
    BeMemDirEntry m(buf, sizeof text - 1, 0);
    EXPECT_EQ(m.ReadLine(), "one");
    EXPECT_EQ(m.ReadLine(), "two");
    WriteAll(Host("c.txt"), text);
    // Blocks of 4 split the text inside a line ending: the first holds "one" and CR, the second
    // starts with LF. The line must come out whole all the same.
    BeCacheDirEntry c(ZPath("c.txt"), kOpenReadOnly, 4);
    EXPECT_EQ(c.ReadLine(), "one");
    EXPECT_EQ(c.ReadLine(), "two");
    EXPECT_EQ(c.ReadLine(), "");
}

TEST_F(HostEntry, OpenFailuresAreThrownWithCodeAndPath)
{
    try {
        BeDirEntry f(ZPath("missing.txt"), kOpenReadOnly);
        FAIL() << "no exception";
    } catch (const RTXFileException &e) {
        EXPECT_EQ(e.Code(), exc::EntryNotFound);
        EXPECT_EQ(e.Name(), Path("missing.txt"));
        EXPECT_NE(std::string(e.what()).find("Entry could not be found"), std::string::npos);
    }
    WriteAll(Host("exists.txt"), "x");
    // kOpenCreate by itself accepts an existing file; kOpenFailIfExists turns that into a refusal.
    EXPECT_THROW(BeDirEntry(ZPath("exists.txt"), kOpenWriteOnly | kOpenCreate | kOpenFailIfExists), RTXFileException);
    // A folder is not a file.
    EXPECT_THROW(BeDirEntry("/boot/home", kOpenReadOnly), RTXFileException);
    // An entry without a file throws on reading, unlike one at its end, which gives 0.
    BeDirEntry closed;
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_THROW(closed.Read_UINT8(), RTXFileException);
}

TEST_F(HostEntry, OpenModeBits)
{
    WriteAll(Host("m.txt"), "keep");
    {
        // Opening and closing without a write is enough here, since the flags act on the contents
        // at opening.
        BeDirEntry f(ZPath("m.txt"), kOpenWriteOnly | kOpenCreate | kOpenKeepContents);
    }
    EXPECT_EQ(ReadAll(Host("m.txt")), "keep");
    {
        // Without kOpenKeepContents, kOpenCreate empties a file that already exists.
        BeDirEntry f(ZPath("m.txt"), kOpenReadWrite | kOpenCreate);
    }
    EXPECT_EQ(ReadAll(Host("m.txt")), "");
    {
        BeDirEntry f(ZPath("m.txt"), kOpenReadWrite);
        f.Write("abc", 3);
        f.SeekToBegin();
        // The fourth byte stays zero and ends the string for the comparison below.
        char b[4] = {};
        EXPECT_EQ(f.Read(b, 3), 3);
        EXPECT_STREQ(b, "abc");
        EXPECT_EQ(f.GetLength(), 3);
        // Cutting "abc" to one byte moves the end to 1, which the seek to the end then returns.
        f.SetLength(1);
        EXPECT_EQ(f.GetLength(), 1);
        EXPECT_EQ(f.SeekToEnd(), 1);
        // WriteAt replaces the byte at 0 without moving the position, which stays at 1.
        f.WriteAt(0, "Z", 1);
        EXPECT_EQ(f.GetPosition(), 1);
    }
    EXPECT_EQ(ReadAll(Host("m.txt")), "Z");
    // A read-only entry refuses writes.
    BeDirEntry r(ZPath("m.txt"), kOpenReadOnly);
    EXPECT_THROW(r.Write("x", 1), RTXFileException);
}

TEST_F(HostEntry, NamesAndExtensions)
{
    // Only the last dot counts. A name without one gets a dot and the new extension added, and a
    // name ending in a dot has an empty extension.
    struct Case {
        const char *name, *ext, *requested;
    } cases[] = {
        {"take1.wav", "wav", "take1.TXT"},
        {"take1", "", "take1.TXT"},
        {"archive.tar.gz", "gz", "archive.tar.TXT"},
        {"dot.", "", "dot.TXT"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BeDirEntry::GetFileExtension(c.name), c.ext) << c.name;
        EXPECT_EQ(BeDirEntry::RequestFileExtension(c.name, "TXT"), c.requested) << c.name;
    }
    WriteAll(Host("a.txt"), "x");
    BeDirEntry f(ZPath("a.txt"), kOpenReadOnly);
    EXPECT_EQ(f.GetFileName(), "a.txt");
    EXPECT_EQ(f.GetFullPath(), "/boot/home/a.txt");
    // The folder path keeps its closing slash, so adding the file name gives the full path.
    EXPECT_EQ(f.GetFilePath(), "/boot/home/");
}

TEST_F(HostEntry, FileType)
{
    WriteAll(Host("t.txt"), "x");
    BeDirEntry f(ZPath("t.txt"), kOpenReadWrite);
    try {
        // The type is kept as an extended attribute, which some host file systems refuse. The skip
        // leaves the test before the type is read back.
        f.SetFileType("text/plain");
    } catch (const RTXFileException &) {
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    }
    EXPECT_EQ(f.GetFileType(), "text/plain");
}

TEST_F(HostEntry, RenameRemoveExists)
{
    WriteAll(Host("r1.txt"), "one");
    WriteAll(Host("r2.txt"), "two");
    // Renaming never replaces an existing entry.
    try {
        BeDirEntry::Rename(ZPath("r1.txt"), ZPath("r2.txt"));
        FAIL() << "no exception";
    } catch (const RTXFileException &e) {
        EXPECT_EQ(e.Code(), exc::EntryExists);
        // The exception names the source of the rename, not the target that was in the way.
        EXPECT_EQ(e.Name(), Path("r1.txt"));
    }
    EXPECT_EQ(ReadAll(Host("r2.txt")), "two");
    BeDirEntry::Rename(ZPath("r1.txt"), ZPath("r3.txt"));
    EXPECT_FALSE(BeDirEntry::FileExists(ZPath("r1.txt")));
    EXPECT_TRUE(BeDirEntry::FileExists(ZPath("r3.txt")));
    BeDirEntry::Remove(ZPath("r3.txt"));
    EXPECT_FALSE(BeDirEntry::FileExists(ZPath("r3.txt")));
    EXPECT_THROW(BeDirEntry::Remove(ZPath("r3.txt")), RTXFileException);
    // A folder exists on disk but does not count as a file.
    EXPECT_FALSE(BeDirEntry::FileExists("/boot/home"));
}

TEST_F(HostEntry, CachedReadingServesFromItsBlock)
{
    std::string data;
    // The pattern repeats every 26 bytes, which does not divide 4096: byte 4096 is 'o', not 'a',
    // so data served from the wrong block would show.
    for (int i = 0; i < 10000; ++i)
        data += static_cast<char>('a' + i % 26);
    WriteAll(Host("big.bin"), data);
    // 10000 bytes take two full blocks and a last one of 1808, so the loop also crosses into a
    // short block.
    BeCacheDirEntry c(ZPath("big.bin"), kOpenReadOnly, 4096);
    std::string back;
    for (;;) {
        char b;
        if (c.Read(&b, 1) == 0)
            break;
        back += b;
    }
    EXPECT_EQ(back, data);
    EXPECT_TRUE(c.IsEOF());
    EXPECT_EQ(c.GetPosition(), 10000);
    // Seeks inside and outside the block, relative and from the end.
    EXPECT_EQ(c.Seek(5000, kSeekFromStart), 5000);
    EXPECT_EQ(c.Read_UINT8(), static_cast<unsigned char>(data[5000]));
    // The read at 5000 moved the position to 5001, and 10 more gives 5011.
    EXPECT_EQ(c.Seek(10, kSeekFromCurrent), 5011);
    EXPECT_EQ(c.Read_UINT8(), static_cast<unsigned char>(data[5011]));
    EXPECT_EQ(c.Seek(-1, kSeekFromEnd), 9999);
    EXPECT_EQ(c.Read_UINT8(), static_cast<unsigned char>(data[9999]));
    // The cached kind holds seeks within the file, at 0 and at the length, where the memory kind
    // throws for a position before the start.
    EXPECT_EQ(c.Seek(-50, kSeekFromStart), 0);
    EXPECT_EQ(c.Seek(20000, kSeekFromStart), 10000);
    // Writing drops the block; the next read sees the new bytes.
    BeCacheDirEntry w(ZPath("big.bin"), kOpenReadWrite, 64);
    // This read fills the block with the old bytes, so the write below has something stale to
    // drop.
    EXPECT_EQ(w.Read_UINT8(), 'a');
    w.Seek(0, kSeekFromStart);
    w.Write("ZZ", 2);
    w.Seek(0, kSeekFromStart);
    EXPECT_EQ(w.Read_L_UINT16(), ('Z' << 8) | 'Z');
    EXPECT_EQ(w.Read_UINT8(), 'c');
}

TEST_F(HostEntry, MemoryFile)
{
    // The argument is the growth step: 3000 bytes need three steps of 1024, hence the capacity of
    // 3072.
    BeMemDirEntry m(1024);
    EXPECT_TRUE(m.IsOpen());
    EXPECT_EQ(m.GetFullPath(), "Memory File");
    std::string data(3000, 'q');
    EXPECT_EQ(m.Write(data.data(), 3000), 3000);
    EXPECT_EQ(m.Capacity(), 3072u);
    EXPECT_EQ(m.GetLength(), 3000);
    // Typed writes return the length after the write.
    EXPECT_EQ(m.Write_B_UINT32(0x01020304), 3004);
    unsigned short arr[3] = {1, 2, 3};
    EXPECT_EQ(m.WriteArray_L_UINT16s(arr, 3), 3010);
    EXPECT_EQ(m.Seek(3000, kSeekFromStart), 3000);
    // The value was written high byte first, so reading it low byte first turns 01020304 into
    // 04030201.
    EXPECT_EQ(m.Read_L_UINT32(), 0x04030201u);
    unsigned short back[5] = {};
    // The position is 3004 and the length 3010, so six bytes remain for three values.
    EXPECT_EQ(m.ReadArray_L_UINT16s(back, 5), 3);  // only whole values before the length
    EXPECT_EQ(back[2], 3);
    EXPECT_THROW(m.Seek(-1, kSeekFromStart), RTXFileException);
    try {
        m.Seek(-1, kSeekFromStart);
    } catch (const RTXFileException &e) {
        EXPECT_EQ(e.Code(), exc::BeforeBeginning);
    }
    // A seek past the end stops at the length: 3020 becomes 3010.
    EXPECT_EQ(m.Seek(10, kSeekFromEnd), 3010);
    // Detach hands the buffer out.
    long length = m.GetLength();
    // The length must be taken before this call, which resets it to 0. The buffer then belongs to
    // the caller, who releases it with free.
    unsigned char *buf = m.Detach();
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf[0], 'q');
    EXPECT_EQ(length, 3010);
    EXPECT_EQ(m.GetLength(), 0);
    free(buf);

    // Without a growth step the first write that does not fit is refused.
    BeMemDirEntry fixed(0);
    try {
        fixed.Write("x", 1);
        FAIL() << "no exception";
    } catch (const RTXFileException &e) {
        EXPECT_EQ(e.Code(), exc::DiskFull);
    }
    // An empty memory file reads nothing.
    char b;
    // The refused write stored nothing, so the length is still 0 and the first read already meets
    // the end.
    EXPECT_EQ(fixed.Read(&b, 1), 0);
    EXPECT_TRUE(fixed.IsEOF());
}

}  // namespace
