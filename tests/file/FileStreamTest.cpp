#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "FileTestSupport.h"
#include "file/FileStream.h"
#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"
#include "volume/FileBuffer.h"

namespace {

using filetest::HostFolder;
using filetest::LogCapture;

// One object with a field of every type, written and read the way the
// persistent classes do: every step runs while the status is 0.
struct Take {
    unsigned long long big = 0;
    unsigned long word = 0;
    unsigned short half = 0;
    unsigned char byte = 0;
    char name[40] = "";
    BaseChannelMask mask;
    SampleNumber start, end, offset;
    int level = 0;

    int Export(FileStream &s) const
    {
        int st = s.WriteHeader("Take");
        if (st == 0)
            st = s.Write(big, "Big");
        if (st == 0)
            st = s.Write(word, "Word");
        if (st == 0)
            st = s.Write(half, "Half");
        if (st == 0)
            st = s.Write(byte, "Byte");
        if (st == 0)
            st = s.Write(name, "Name");
        if (st == 0)
            st = s.Write(&mask, "Mask");
        if (st == 0)
            st = s.Write(&start, "Start");
        if (st == 0)
            st = s.Write(&end, "End");
        if (st == 0)
            st = s.Write(&offset, "Offset");
        if (st == 0)
            st = s.Write(level, "Level");
        return st;
    }
    int Import(FileStream &s)
    {
        int st = s.ReadHeader("Take");
        if (st == 0)
            st = s.Read(&big, "Big", 7ULL);
        if (st == 0)
            st = s.Read(&word, "Word", 7UL);
        if (st == 0)
            st = s.Read(&half, "Half", static_cast<unsigned short>(7));
        if (st == 0)
            st = s.Read(&byte, "Byte", static_cast<unsigned char>(7));
        if (st == 0)
            st = s.Read(name, sizeof name, "Name", "none");
        if (st == 0)
            st = s.Read(&mask, "Mask", BaseChannelMask(7, 7));
        if (st == 0)
            st = s.Read(&start, "Start", SampleNumber(7));
        if (st == 0)
            st = s.Read(&end, "End", SampleNumber(7));
        if (st == 0)
            st = s.Read(&offset, "Offset", SampleNumber(7));
        if (st == 0)
            st = s.Read(&level, "Level", 7);
        return st;
    }
};

Take Sample()
{
    Take t;
    t.big = 0x0123456789abcdefULL;
    t.word = 0xdeadbeef;
    t.half = 0xbeef;
    t.byte = 0xa5;
    strcpy(t.name, "Vocals take 3 \xc3\xa9t\xc3\xa9");
    t.mask = BaseChannelMask(0x800001, 0x000001);  // tracks 1, 24 and 25
    t.start = -1;
    t.end = 4261412864LL;
    t.offset = -33554433LL;
    t.level = -5;
    return t;
}

void ExpectSame(const Take &a, const Take &b)
{
    EXPECT_EQ(a.big, b.big);
    EXPECT_EQ(a.word, b.word);
    EXPECT_EQ(a.half, b.half);
    EXPECT_EQ(a.byte, b.byte);
    EXPECT_STREQ(a.name, b.name);
    EXPECT_EQ(a.mask.Mask(0), b.mask.Mask(0));
    EXPECT_EQ(a.mask.Mask(1), b.mask.Mask(1));
    EXPECT_EQ(a.start.Sample(), b.start.Sample());
    EXPECT_EQ(a.end.Sample(), b.end.Sample());
    EXPECT_EQ(a.offset.Sample(), b.offset.Sample());
    EXPECT_EQ(a.level, b.level);
}

class RecordFile : public HostFolder {
protected:
    // Writes one text file of the given records with code version `version`.
    int SaveText(const std::string &name, unsigned long version, const std::function<int(FileStream &)> &body)
    {
        TextFileStream s(volume.get(), Path(name).c_str(), version, FileStream::kWrite);
        int st = s.Open();
        if (st == 0)
            st = body(s);
        int cs = s.Close();
        return st ? st : cs;
    }
    std::string pathKeep;
};

TEST_F(RecordFile, VersionRecordMatchesTheGoldenFile)
{
    ASSERT_EQ(SaveText("V.TXT", 0x124, [](FileStream &) { return 0; }), 0);
    std::string golden = ReadAll(std::string(MORVA_TEST_DATA) + "/version124.txt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ReadAll(Host("V.TXT")), golden);
}

TEST_F(RecordFile, TextFieldsAreWrittenAsTheFormatGivesThem)
{
    Take t = Sample();
    ASSERT_EQ(SaveText("T.TXT", 0x124, [&](FileStream &s) { return t.Export(s); }), 0);
    std::string expected = "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n"
                           "\r\nBEGIN=Take\r\n"
                           "Big=0123456789abcdef\r\n"
                           "Word=deadbeef\r\n"
                           "Half=beef\r\n"
                           "Byte=a5\r\n"
                           "Name=Vocals take 3 \xc3\xa9t\xc3\xa9\r\n"
                           "Mask=00800001\r\nMaskHigh=00000001\r\n"
                           // -1 fits the 32-bit window: no High field.
                           "Start=ffffffff\r\n"
                           // 4,261,412,864 and -33,554,433 lie just outside it.
                           "End=fe000000\r\nEndHigh=00000000\r\n"
                           "Offset=fdffffff\r\nOffsetHigh=ffffffff\r\n"
                           "Level=fffffffb\r\n"
                           "END=Take\r\n";
    EXPECT_EQ(ReadAll(Host("T.TXT")), expected);
}

// Every width of hex field, with every digit and the values at the ends of
// each width, under names of every length up to past the reading limit,
// comes out as printf's "%0*llx" gives it.
TEST_F(RecordFile, HexFieldsOfEveryWidthAndNameLengthMatchPrintf)
{
    const unsigned long long values[] = {
        0,
        1,
        9,
        0xa,
        0xf,
        0x10,
        0x9a,
        0xa9,
        0xff,
        0x1234,
        0xabcd,
        0xdeadbeef,
        0x80000000,
        0xffffffff,
        0x0123456789abcdefULL,
        0xfedcba9876543210ULL,
        ~0ULL,
    };
    struct Width {
        int digits;
        int (*write)(FileStream &, unsigned long long, const char *);
    } widths[] = {
        {16, [](FileStream &s, unsigned long long v, const char *n) { return int(s.Write(v, n)); }},
        {8, [](FileStream &s, unsigned long long v, const char *n) { return int(s.Write((unsigned long)(v), n)); }},
        {4, [](FileStream &s, unsigned long long v, const char *n) { return int(s.Write((unsigned short)(v), n)); }},
        {2, [](FileStream &s, unsigned long long v, const char *n) { return int(s.Write((unsigned char)(v), n)); }},
    };
    std::string expected = "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n";
    ASSERT_EQ(SaveText("HEX.TXT", 0x124,
                       [&](FileStream &s) {
                           int st = 0;
                           for (size_t len = 0; st == 0 && len <= 40; ++len) {
                               std::string name;
                               for (size_t i = 0; i < len; ++i)
                                   name += char('A' + i % 26);
                               st = s.WriteHeader("Hex");
                               expected += "\r\nBEGIN=Hex\r\n";
                               for (const Width &w : widths)
                                   for (unsigned long long v : values) {
                                       if (st == 0)
                                           st = w.write(s, v, name.c_str());
                                       const unsigned long long kept =
                                           w.digits == 16 ? v : v & ((1ULL << (4 * w.digits)) - 1);
                                       char value[24];
                                       std::snprintf(value, sizeof value, "%0*llx", w.digits, kept);
                                       expected += name + "=" + value + "\r\n";
                                   }
                               expected += "END=Hex\r\n";
                           }
                           return st;
                       }),
              0);
    EXPECT_EQ(ReadAll(Host("HEX.TXT")), expected);
}

// Text and binary files carry the same fields: both round trips give back
// every value, and a missing-key read never happens by accident.
TEST_F(RecordFile, EveryFieldTypeRoundTripsInBothForms)
{
    Take t = Sample();
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        std::string p = Path(binary ? "R.BIN" : "R.TXT");
        {
            std::unique_ptr<FileStream> w;
            if (binary)
                w = std::make_unique<BinaryFileStream>(volume.get(), p.c_str(), 0x124, FileStream::kWrite);
            else
                w = std::make_unique<TextFileStream>(volume.get(), p.c_str(), 0x124, FileStream::kWrite);
            ASSERT_EQ(w->Open(), 0);
            ASSERT_EQ(t.Export(*w), 0);
            ASSERT_EQ(w->Close(), 0);
        }
        std::unique_ptr<FileStream> r;
        if (binary)
            r = std::make_unique<BinaryFileStream>(volume.get(), p.c_str(), 0x124, FileStream::kRead);
        else
            r = std::make_unique<TextFileStream>(volume.get(), p.c_str(), 0x124, FileStream::kRead);
        ASSERT_EQ(r->Open(), 0);
        EXPECT_EQ(r->FileVersion(), 0x124u);
        r->Sample64Flag(1);
        Take back;
        ASSERT_EQ(back.Import(*r), 0);
        EXPECT_EQ(r->Close(), 0);
        ExpectSame(t, back);
    }
}

TEST_F(RecordFile, BinaryLayoutIsValuesAloneLittleEndian)
{
    std::string p = Path("L.BIN");
    {
        BinaryFileStream w(volume.get(), p.c_str(), 0x124, FileStream::kWrite);
        ASSERT_EQ(w.Open(), 0);
        BaseChannelMask m(0x01020304, 0x0a0b0c0d);
        SampleNumber s(-2);
        ASSERT_EQ(w.WriteHeader("Ignored"), 0);
        ASSERT_EQ(w.Write(static_cast<unsigned short>(0x1234), "H"), 0);
        ASSERT_EQ(w.Write("ab", "T"), 0);
        ASSERT_EQ(w.Write("", "E"), 0);
        ASSERT_EQ(w.Write(&m, "M"), 0);
        ASSERT_EQ(w.Write(&s, "S"), 0);
        ASSERT_EQ(w.Write("\x01\x02", 2), 0);
        ASSERT_EQ(w.Close(), 0);
    }
    std::string expected("\x24\x01\x00\x00"  // version
                         "\x34\x12"          // 16-bit
                         "\x02\x00\x00\x00"
                         "ab\0"  // text: length, characters, zero
                         "\x00\x00\x00\x00"
                         "\0"  // empty text
                         "\x04\x03\x02\x01\x0d\x0c\x0b\x0a"
                         "\xfe\xff\xff\xff\xff\xff\xff\xff"
                         "\x01\x02",
                         4 + 2 + 7 + 5 + 8 + 8 + 2);
    EXPECT_EQ(ReadAll(Host("L.BIN")), expected);
}

// A save larger than the write-behind block reaches the file whole and in
// order: records across the block's growth and its hand-over to the file,
// in both forms.
TEST_F(RecordFile, LargeSavesKeepEveryByteInOrder)
{
    constexpr int kRecords = 80, kFields = 900;  // about 1.2 MB of text
    std::string expected = "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n";
    ASSERT_EQ(SaveText("BIG.TXT", 0x124,
                       [&](FileStream &s) {
                           int st = 0;
                           for (int r = 0; st == 0 && r < kRecords; ++r) {
                               st = s.WriteHeader("Region");
                               expected += "\r\nBEGIN=Region\r\n";
                               for (int f = 0; st == 0 && f < kFields; ++f) {
                                   const unsigned long v = static_cast<unsigned long>(r) * 100000 + f;
                                   st = s.Write(v, "Start");
                                   char line[32];
                                   std::snprintf(line, sizeof line, "Start=%08lx\r\n", v);
                                   expected += line;
                               }
                               expected += "END=Region\r\n";
                           }
                           return st;
                       }),
              0);
    EXPECT_EQ(ReadAll(Host("BIG.TXT")), expected);

    constexpr int kValues = 160000;  // 1.28 MB
    std::string bytes("\x24\x01\x00\x00", 4);
    {
        BinaryFileStream w(volume.get(), Path("BIG.BIN").c_str(), 0x124, FileStream::kWrite);
        ASSERT_EQ(w.Open(), 0);
        for (int i = 0; i < kValues; ++i) {
            SampleNumber n(static_cast<long long>(i) * 0x10001);
            ASSERT_EQ(w.Write(&n, "S"), 0);
            for (int b = 0; b < 8; ++b)
                bytes += static_cast<char>((static_cast<unsigned long long>(n.Sample()) >> (8 * b)) & 0xFF);
        }
        ASSERT_EQ(w.Close(), 0);
    }
    EXPECT_EQ(ReadAll(Host("BIG.BIN")), bytes);
}

// Stored 32-bit positions widen by the window rule: text files without High
// fields and binary files read without the 64-bit flag.
TEST_F(RecordFile, PositionsWithoutHighPartWiden)
{
    struct Case {
        const char *low;
        long long expected;
    } cases[] = {
        {"ffffffff", -1}, {"fe000000", -33554432},    {"fdffffff", 4261412863LL},
        {"00000000", 0},  {"7fffffff", 0x7fffffffLL},
    };
    std::string text = "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n\r\nBEGIN=P\r\n";
    for (const Case &c : cases)
        text += std::string("S=") + c.low + "\r\n";
    text += "END=P\r\n";
    WriteAll(Host("W.TXT"), text);
    TextFileStream s(volume.get(), Path("W.TXT").c_str(), 0x124, FileStream::kRead);
    ASSERT_EQ(s.Open(), 0);
    ASSERT_EQ(s.ReadHeader("P"), 0);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SampleNumber v;
        EXPECT_EQ(s.Read(&v, "S", SampleNumber(99), i), 0);
        EXPECT_EQ(v.Sample(), cases[i].expected) << cases[i].low;
    }
    // A missing field is the default, also one outside the window.
    SampleNumber v;
    EXPECT_EQ(s.Read(&v, "Missing", SampleNumber(0xFFFFFFFFFLL)), 0);
    EXPECT_EQ(v.Sample(), 0xFFFFFFFFFLL);
    EXPECT_EQ(s.Close(), err::NoError);

    // Binary: 4 bytes without the flag, widened the same way.
    std::string bin("\x24\x01\x00\x00"
                    "\xff\xff\xff\xff"
                    "\x00\x00\x00\xfe"
                    "\xff\xff\xff\xfd",
                    16);
    WriteAll(Host("W.BIN"), bin);
    BinaryFileStream b(volume.get(), Path("W.BIN").c_str(), 0x124, FileStream::kRead);
    ASSERT_EQ(b.Open(), 0);
    SampleNumber x, y, z;
    ASSERT_EQ(b.Read(&x, "X", SampleNumber()), 0);
    ASSERT_EQ(b.Read(&y, "Y", SampleNumber()), 0);
    ASSERT_EQ(b.Read(&z, "Z", SampleNumber()), 0);
    EXPECT_EQ(x.Sample(), -1);
    EXPECT_EQ(y.Sample(), -33554432);
    EXPECT_EQ(z.Sample(), 4261412863LL);
    EXPECT_EQ(b.Close(), err::NoError);
}

TEST_F(RecordFile, ReadingLimitsCutLongNamesValuesAndLines)
{
    std::string longValue(90, 'v');
    std::string longName(35, 'n');
    std::string longLine = "Long=" + std::string(100, 'x') + "=tail";  // 110 characters
    std::string text = "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n\r\nBEGIN=L\r\n"
                       "Value=" +
                       longValue + "\r\n" + longName + "=named\r\n" + longLine +
                       "\r\n"
                       "Empty=\r\n"
                       "END=L\r\n";
    WriteAll(Host("C.TXT"), text);
    TextFileStream s(volume.get(), Path("C.TXT").c_str(), 0x124, FileStream::kRead);
    ASSERT_EQ(s.Open(), 0);
    ASSERT_EQ(s.ReadHeader("L"), 0);
    char out[200];
    EXPECT_EQ(s.Read(out, sizeof out, "Value", "default"), err::NoError);
    EXPECT_EQ(std::string(out), std::string(79, 'v'));
    EXPECT_EQ(s.Read(out, sizeof out, longName.c_str(), "default"), err::NoError);
    EXPECT_STREQ(out, "named");
    // The first 99 characters are one line (its value cut to 79), the rest
    // a line of its own whose name is the run before "=".
    EXPECT_EQ(s.Read(out, sizeof out, "Long", "default"), err::NoError);
    EXPECT_EQ(std::string(out), std::string(79, 'x'));
    EXPECT_EQ(s.Read(out, sizeof out, "xxxxxx", "default"), err::NoError);
    EXPECT_STREQ(out, "tail");
    // An empty value is never stored: the default comes back.
    EXPECT_EQ(s.Read(out, sizeof out, "Empty", "default"), err::NoError);
    EXPECT_STREQ(out, "default");
    // The caller's size bounds the copy.
    char small[4];
    EXPECT_EQ(s.Read(small, sizeof small, "Value", "default"), err::NoError);
    EXPECT_STREQ(small, "vvv");
    EXPECT_EQ(s.Close(), err::NoError);
}

// Lines are read in place from the read-ahead block when they lie whole in
// it: a line across the block's end, a zero byte inside a line and fields
// asked for out of their order read the same as any other.
TEST_F(RecordFile, LinesAcrossBlocksZeroBytesAndLookupOrder)
{
    std::string text = "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n\r\nBEGIN=B\r\n";
    for (int i = 0; text.size() < 4096 - 8; ++i)
        text += "Pad=" + std::to_string(i % 10) + "\r\n";
    text += "Across=0000abcd\r\n";  // starts a few bytes before 4096
    text += std::string("Zero=12\0"
                        "34\r\n",
                        12);
    text += "V=00000001\r\nW=00000002\r\nV=00000003\r\nEND=B\r\n";
    WriteAll(Host("B.TXT"), text);
    TextFileStream s(volume.get(), Path("B.TXT").c_str(), 0x124, FileStream::kRead);
    ASSERT_EQ(s.Open(), 0);
    ASSERT_EQ(s.ReadHeader("B"), 0);
    unsigned long v = 0;
    EXPECT_EQ(s.Read(&v, "Across", 0UL), 0);
    EXPECT_EQ(v, 0xabcdul);
    EXPECT_EQ(s.Read(&v, "Zero", 0UL), 0);
    EXPECT_EQ(v, 0x12ul);  // the zero byte ends the value
    EXPECT_EQ(s.Read(&v, "V", 0UL, 1), 0);
    EXPECT_EQ(v, 3ul);
    EXPECT_EQ(s.Read(&v, "V", 0UL, 0), 0);
    EXPECT_EQ(v, 1ul);
    EXPECT_EQ(s.Read(&v, "V", 0UL, 1), 0);
    EXPECT_EQ(v, 3ul);
    EXPECT_EQ(s.Read(&v, "V", 7UL, 2), 0);
    EXPECT_EQ(v, 7ul);  // no third V
    EXPECT_EQ(s.Read(&v, "W", 0UL, 0), 0);
    EXPECT_EQ(v, 2ul);
    EXPECT_EQ(s.Close(), err::NoError);
}

// Lookups by name and occurrence against a plain model of the record: the
// fields in file order, names cut to 29 characters, the index-th field of
// the cut name. Names repeat in runs, interleaved and far apart, some differ
// only past the limit; the questions come in file order, backwards and
// shuffled, with missing names and occurrences among them.
TEST_F(RecordFile, LookupsInAnyOrderAgreeWithAPlainScan)
{
    const std::string base29(29, 'k');
    const std::vector<std::string> pool = {"A",
                                           "B",
                                           "Mask",
                                           "MaskHigh",
                                           "Start",
                                           "StartHigh",
                                           "LongerFieldName",
                                           base29,
                                           base29 + "x",
                                           base29 + "yz",
                                           std::string(28, 'k'),
                                           std::string(26, 'p'),
                                           std::string(26, 'p') + "Hig"};
    unsigned seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    struct Held {
        std::string name, value;
    };
    std::vector<Held> model;
    std::string text = "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n\r\nBEGIN=Q\r\n";
    model.push_back({"BEGIN", "Q"});
    for (int i = 0; i < 300; ++i) {
        // Runs of one name, then a name from anywhere in the pool.
        const std::string &name = pool[(i % 7 < 3) ? (i / 7) % pool.size() : next() % pool.size()];
        char value[16];
        snprintf(value, sizeof value, "%08x", static_cast<unsigned>(i * 7919));
        text += name + "=" + value + "\r\n";
        model.push_back({name.substr(0, 29), value});
    }
    text += "END=Q\r\n";
    model.push_back({"END", "Q"});
    WriteAll(Host("Q.TXT"), text);

    struct Ask {
        std::string name;
        int index;
    };
    std::vector<Ask> inOrder;
    std::map<std::string, int> seen;
    for (const Held &h : model)
        inOrder.push_back({h.name, seen[h.name]++});
    std::vector<Ask> asks = inOrder;
    asks.insert(asks.end(), inOrder.rbegin(), inOrder.rend());
    std::vector<Ask> shuffled = inOrder;
    for (size_t i = shuffled.size(); i > 1; --i)
        std::swap(shuffled[i - 1], shuffled[next() % i]);
    asks.insert(asks.end(), shuffled.begin(), shuffled.end());
    for (const std::string &name : pool)
        for (int index : {0, 1, 2, 40, 100, 1000, 65535, 70000, -1})
            asks.push_back({name, index});
    asks.push_back({"Missing", 0});
    asks.push_back({"", 0});
    asks.push_back({base29 + "anything longer", 2});

    TextFileStream s(volume.get(), Path("Q.TXT").c_str(), 0x124, FileStream::kRead);
    ASSERT_EQ(s.Open(), 0);
    ASSERT_EQ(s.ReadHeader("Q"), 0);
    for (const Ask &ask : asks) {
        std::string expected = "default";
        int wanted = ask.index;
        for (const Held &h : model)
            if (wanted >= 0 && h.name == ask.name.substr(0, 29) && wanted-- == 0) {
                expected = h.value;
                break;
            }
        char out[100];
        EXPECT_EQ(s.Read(out, sizeof out, ask.name.c_str(), "default", ask.index), err::NoError);
        EXPECT_EQ(std::string(out), expected) << ask.name << "[" << ask.index << "]";
        // A position reads its low part the same way and a "High" part by
        // the name with "High" added, cut to the limit.
        if (expected != "default") {
            SampleNumber v;
            EXPECT_EQ(s.Read(&v, ask.name.c_str(), SampleNumber(7), ask.index), err::NoError);
            std::string highName = (ask.name.substr(0, 29) + "High").substr(0, 29);
            int highWanted = ask.index;
            const Held *high = nullptr;
            for (const Held &h : model)
                if (h.name == highName && highWanted-- == 0) {
                    high = &h;
                    break;
                }
            unsigned long long low = strtoull(expected.c_str(), nullptr, 16) & 0xFFFFFFFFULL;
            long long want =
                high
                    ? static_cast<long long>(((strtoull(high->value.c_str(), nullptr, 16) & 0xFFFFFFFFULL) << 32) | low)
                    : (low > 0xFDFFFFFFULL ? static_cast<long long>(low) - 0x100000000LL : static_cast<long long>(low));
            EXPECT_EQ(v.Sample(), want) << ask.name << "[" << ask.index << "]";
        }
    }
    EXPECT_EQ(s.Close(), err::NoError);
}

// Lines are read in place from a 64 KB read-ahead block: lines across its
// end (a field, an overlong line cut at 99 characters, a line whose CR is
// the block's last byte) read the same as inside it.
TEST_F(RecordFile, LinesAcrossTheReadAheadBlockEnd)
{
    struct Case {
        const char *what;
        std::string line;  // starts a few bytes before 65536
        int before;
    } cases[] = {
        {"field across", "Across=0000abcd\r\n", 5},
        {"field ending at the end", "Across=0000abcd\r\n", 17},
        {"CR before the end, LF after", "Across=0000abcd\r\n", 16},
        {"long line across", "Across=0000abcd" + std::string(100, ' ') + "x=1\r\n", 50},
    };
    for (const Case &c : cases) {
        std::string text = "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n\r\nBEGIN=B\r\n";
        const size_t target = 65536 - static_cast<size_t>(c.before);
        // Lines of blanks (no field: a record holds at most 999) up to it.
        while (text.size() + 120 < target)
            text += std::string(97, ' ') + "\r\n";
        text += std::string(target - text.size() - 2, ' ') + "\r\n";  // a line of blanks only
        ASSERT_EQ(text.size(), target);
        text += c.line + "After=00000002\r\nEND=B\r\n";
        WriteAll(Host("X.TXT"), text);
        TextFileStream s(volume.get(), Path("X.TXT").c_str(), 0x124, FileStream::kRead);
        ASSERT_EQ(s.Open(), 0) << c.what;
        ASSERT_EQ(s.ReadHeader("B"), 0) << c.what;
        unsigned long v = 0;
        EXPECT_EQ(s.Read(&v, "Across", 0UL), err::NoError);
        EXPECT_EQ(v, 0xabcdul) << c.what;
        EXPECT_EQ(s.Read(&v, "After", 0UL), err::NoError);
        EXPECT_EQ(v, 2ul) << c.what;
        EXPECT_EQ(s.Close(), err::NoError);
    }
}

// The fields of a text record as a plain reading of the format gives them:
// lines of at most 99 characters up to a line feed; a name is the first
// run outside blanks, tabs, CR, LF and "="; the value starts after the
// character that ended the name (not a zero byte) and any CR or LF, and
// runs up to CR, LF or a zero byte; names are cut to 29, values to 79;
// fields count from BEGIN up to END.
struct PlainField {
    std::string name, value;
};

std::vector<PlainField> PlainRecord(const std::string &text)
{
    auto endsName = [](char c) { return c == ' ' || c == '\t' || c == '=' || c == '\r' || c == '\n'; };
    auto endsValue = [](char c) { return c == '\r' || c == '\n' || c == 0; };
    std::vector<PlainField> fields;
    bool inRecord = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && end - at < 99)
            if (text[end++] == '\n')
                break;
        const std::string line = text.substr(at, end - at);
        at = end;
        size_t i = 0;
        while (i < line.size() && endsName(line[i]))
            ++i;
        const size_t name = i;
        while (i < line.size() && !endsName(line[i]) && line[i] != 0)
            ++i;
        const size_t nameLen = i - name;
        if (i < line.size() && line[i] != 0)
            ++i;
        while (i < line.size() && (line[i] == '\r' || line[i] == '\n'))
            ++i;
        const size_t value = i;
        while (i < line.size() && !endsValue(line[i]))
            ++i;
        const size_t valueLen = i - value;
        if (nameLen == 0 || valueLen == 0)
            continue;
        PlainField f{line.substr(name, std::min<size_t>(nameLen, 29)),
                     line.substr(value, std::min<size_t>(valueLen, 79))};
        if (!inRecord && f.name != "BEGIN")
            continue;
        inRecord = true;
        fields.push_back(f);
        if (f.name == "END")
            break;
    }
    return fields;
}

// Lines are split in place from the read-ahead block 64 bytes at a time,
// or one at a time where that can't be done: lines made of the characters
// that matter (blanks, tabs, "=", CR, zero bytes, long runs), at every
// offset from the block's start and across its end, read as the plain
// reading of the format gives them.
TEST_F(RecordFile, LineSplittingAgreesWithAPlainReading)
{
    const std::string pieces[] = {"a",
                                  "b",
                                  "x1",
                                  "=",
                                  "==",
                                  " ",
                                  "  ",
                                  "\t",
                                  "\r",
                                  std::string(1, '\0'),
                                  "vv",
                                  "0000abcd",
                                  std::string(20, 'y'),
                                  std::string(70, 'z'),
                                  "\r\n"};
    unsigned seed = 4242;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const std::string head = "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n";
    for (int round = 0; round < 300; ++round) {
        // Padding lines put the record at a different offset each round;
        // some rounds put it across the end of the 64 KB block.
        std::string text = head;
        const size_t pad = round % 10 == 9 ? 65536 - 200 - next() % 300 : next() % 200;
        while (text.size() + 40 < pad)
            text += std::string(next() % 30, ' ') + "\r\n";
        text += "\r\nBEGIN=R\r\n";
        const int lines = 1 + static_cast<int>(next() % 40);
        for (int l = 0; l < lines; ++l) {
            const int parts = 1 + static_cast<int>(next() % 6);
            for (int k = 0; k < parts; ++k)
                text += pieces[next() % std::size(pieces)];
            text += next() % 4 == 0 ? "\n" : "\r\n";
        }
        text += "END=R\r\n";
        WriteAll(Host("S.TXT"), text);
        const std::vector<PlainField> model = PlainRecord(text.substr(head.size()));

        TextFileStream s(volume.get(), Path("S.TXT").c_str(), 0x124, FileStream::kRead);
        ASSERT_EQ(s.Open(), 0);
        ASSERT_EQ(s.ReadHeader("R"), 0) << "round " << round;
        EXPECT_EQ(s.FieldCount(), static_cast<int>(model.size())) << "round " << round;
        std::map<std::string, int> seen;
        for (const PlainField &f : model) {
            const int index = seen[f.name]++;
            char out[100];
            EXPECT_EQ(s.Read(out, sizeof out, f.name.c_str(), "default", index), err::NoError);
            EXPECT_EQ(std::string(out), f.value) << "round " << round << ": " << f.name << "[" << index << "]";
        }
        EXPECT_EQ(s.Close(), err::NoError);
    }
}

TEST_F(RecordFile, ThousandthFieldIsDroppedAndRecordStillCloses)
{
    LogCapture log;
    ASSERT_EQ(SaveText("F.TXT", 0x124,
                       [](FileStream &s) {
                           int st = s.WriteHeader("Many");
                           for (int i = 0; st == 0 && i < 1000; ++i)
                               st = s.Write(i, ("F" + std::to_string(i)).c_str());
                           return st;
                       }),
              0);
    EXPECT_EQ(log.Count("TextFileStream::AddField(F999,000003e7): NO MORE FIELDS!"), 1);
    std::string text = ReadAll(Host("F.TXT"));
    EXPECT_NE(text.find("F998=000003e6\r\nEND=Many\r\n"), std::string::npos);
    EXPECT_EQ(text.find("F999="), std::string::npos);

    // Reading holds at most 999 fields, BEGIN and END included: the last
    // field is dropped, END still ends the record and the next one is found.
    std::string more = text + "\r\nBEGIN=Next\r\nX=00000005\r\nEND=Next\r\n";
    WriteAll(Host("F.TXT"), more);
    TextFileStream r(volume.get(), Path("F.TXT").c_str(), 0x124, FileStream::kRead);
    ASSERT_EQ(r.Open(), 0);
    ASSERT_EQ(r.ReadHeader("Many"), 0);
    EXPECT_EQ(r.FieldCount(), 999);
    int v = -1;
    EXPECT_EQ(r.Read(&v, "F997", -1), err::NoError);
    EXPECT_EQ(v, 997);
    EXPECT_EQ(r.Read(&v, "F998", -1), err::NoError);
    EXPECT_EQ(v, -1);
    ASSERT_EQ(r.ReadHeader("Next"), 0);
    EXPECT_EQ(r.Read(&v, "X", -1), err::NoError);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(r.Close(), err::NoError);
}

TEST_F(RecordFile, OlderFileGetsDefaultsAndNewerFileSkipsUnknownRecords)
{
    // Version 0x100 file: record A, then C (B came later).
    ASSERT_EQ(SaveText("O.TXT", 0x100,
                       [](FileStream &s) {
                           int st = s.WriteHeader("A");
                           if (st == 0)
                               st = s.Write(1, "V");
                           if (st == 0)
                               st = s.Write(2, "V");
                           if (st == 0)
                               st = s.WriteHeader("C");
                           if (st == 0)
                               st = s.Write(3, "V");
                           return st;
                       }),
              0);
    {
        LogCapture log;
        TextFileStream r(volume.get(), Path("O.TXT").c_str(), 0x124, FileStream::kRead);
        ASSERT_EQ(r.Open(), 0);
        EXPECT_EQ(r.FileVersion(), 0x100u);
        EXPECT_TRUE(log.Has("TEXT FORMAT DIFFERS DISK:00000100 CODE:00000124"));
        unsigned long a0 = 0, a1 = 0, b = 0, c = 0;
        ASSERT_EQ(r.ReadHeader("A"), 0);
        EXPECT_EQ(r.Read(&a0, "V", 0UL, 0), err::NoError);
        EXPECT_EQ(r.Read(&a1, "V", 0UL, 1), err::NoError);
        ASSERT_EQ(r.ReadHeader("B"), 0);
        EXPECT_EQ(r.Read(&b, "V", 42UL), err::NoError);
        EXPECT_TRUE(log.Has("C found but B expected.  Using defaults for B"));
        ASSERT_EQ(r.ReadHeader("C"), 0);
        EXPECT_EQ(r.Read(&c, "V", 0UL), err::NoError);
        EXPECT_EQ(a0, 1u);
        EXPECT_EQ(a1, 2u);
        EXPECT_EQ(b, 42u);
        EXPECT_EQ(c, 3u);
        // Past the last record the end of the file shows.
        EXPECT_EQ(r.ReadHeader("D"), err::EndOfFile);
        EXPECT_EQ(r.Close(), err::NoError);
    }
    {
        // Read by older code: the unknown record A is skipped.
        LogCapture log;
        TextFileStream r(volume.get(), Path("O.TXT").c_str(), 0x0F0, FileStream::kRead);
        ASSERT_EQ(r.Open(), 0);
        unsigned long c = 0;
        ASSERT_EQ(r.ReadHeader("C"), 0);
        EXPECT_EQ(r.Read(&c, "V", 0UL), err::NoError);
        EXPECT_EQ(c, 3u);
        EXPECT_TRUE(log.Has("A found but C expected.  Ignoring A"));
        EXPECT_EQ(r.Close(), err::NoError);
    }
}

TEST_F(RecordFile, OpeningOddFiles)
{
    {
        // Empty text file.
        WriteAll(Host("E.TXT"), "");
        TextFileStream r(volume.get(), Path("E.TXT").c_str(), 0x124, FileStream::kRead);
        EXPECT_EQ(r.Open(), err::EndOfFile);
        EXPECT_FALSE(r.IsOpen());
    }
    {
        // No version record: version 0, the first record stays pending.
        LogCapture log;
        WriteAll(Host("N.TXT"), "\r\nBEGIN=Song\r\nName=x\r\nEND=Song\r\n");
        TextFileStream r(volume.get(), Path("N.TXT").c_str(), 0x124, FileStream::kRead);
        ASSERT_EQ(r.Open(), 0);
        EXPECT_EQ(r.FileVersion(), 0u);
        EXPECT_TRUE(log.Has("Song found but VersionRecord expected.  Using defaults for VersionRecord"));
        EXPECT_TRUE(log.Has("TEXT FORMAT DIFFERS DISK:00000000 CODE:00000124"));
        ASSERT_EQ(r.ReadHeader("Song"), 0);
        char name[8];
        EXPECT_EQ(r.Read(name, sizeof name, "Name", ""), err::NoError);
        EXPECT_STREQ(name, "x");
        EXPECT_EQ(r.Close(), err::NoError);
    }
    {
        // Missing file.
        TextFileStream r(volume.get(), Path("MISSING.TXT").c_str(), 0x124, FileStream::kRead);
        EXPECT_EQ(r.Open(), err::FileOpenError);
    }
    {
        // Unmounted volume.
        LogCapture log;
        HostVolume none(20, -1);
        TextFileStream r(&none, Path("E.TXT").c_str(), 0x124, FileStream::kRead);
        EXPECT_EQ(r.Open(), -1);
        EXPECT_TRUE(log.Has("Volume not mounted"));
    }
}

TEST_F(RecordFile, BinaryVersionCheck)
{
    struct Case {
        unsigned long disk;
        int status;
        const char *log;
    } cases[] = {
        {0x124 + 513, err::DataCorrupted, "CORRUPTED BINARY FORMAT! DISK:00000325 CODE:00000124"},
        {0x124 + 512, 0, "DIFFERENT BINARY FORMATS DISK:00000324 CODE:00000124"},
        {0x100, 0, "DIFFERENT BINARY FORMATS DISK:00000100 CODE:00000124"},
    };
    for (const Case &c : cases) {
        unsigned char v[4] = {static_cast<unsigned char>(c.disk), static_cast<unsigned char>(c.disk >> 8), 0, 0};
        WriteAll(Host("V.BIN"), std::string(reinterpret_cast<char *>(v), 4));
        LogCapture log;
        BinaryFileStream r(volume.get(), Path("V.BIN").c_str(), 0x124, FileStream::kRead);
        EXPECT_EQ(r.Open(), c.status);
        EXPECT_EQ(r.IsOpen(), c.status == 0);
        EXPECT_TRUE(log.Has(c.log)) << c.log;
        EXPECT_EQ(r.Close(), err::NoError);
    }
}

TEST_F(RecordFile, TruncatedBinaryFileEndsWithEndOfFile)
{
    Take t = Sample();
    std::string p = Path("T.BIN");
    {
        BinaryFileStream w(volume.get(), p.c_str(), 0x124, FileStream::kWrite);
        ASSERT_EQ(w.Open(), 0);
        ASSERT_EQ(t.Export(w), 0);
        ASSERT_EQ(w.Close(), 0);
    }
    std::string whole = ReadAll(Host("T.BIN"));
    // Cut at every length: the reader gets 27 where the data ends, never a
    // crash, and never reads beyond.
    for (size_t cut = 4; cut < whole.size(); ++cut) {
        WriteAll(Host("C.BIN"), whole.substr(0, cut));
        BinaryFileStream r(volume.get(), Path("C.BIN").c_str(), 0x124, FileStream::kRead);
        ASSERT_EQ(r.Open(), 0);
        r.Sample64Flag(1);
        Take back;
        EXPECT_EQ(back.Import(r), err::EndOfFile) << "cut at " << cut;
        EXPECT_EQ(r.Close(), err::NoError);
    }
    // A text length that does not fit the caller's buffer is cut, the rest
    // skipped, and the fields after it still line up.
    std::string bin("\x24\x01\x00\x00"
                    "\x0a\x00\x00\x00"
                    "0123456789\0"
                    "\x2a\x00\x00\x00",
                    4 + 4 + 11 + 4);
    WriteAll(Host("S.BIN"), bin);
    BinaryFileStream r(volume.get(), Path("S.BIN").c_str(), 0x124, FileStream::kRead);
    ASSERT_EQ(r.Open(), 0);
    char small[4];
    unsigned long after = 0;
    EXPECT_EQ(r.Read(small, sizeof small, "T", ""), 0);
    EXPECT_STREQ(small, "012");
    EXPECT_EQ(r.Read(&after, "A", 0UL), 0);
    EXPECT_EQ(after, 42u);
    // A damaged huge length runs into the end of the file.
    EXPECT_EQ(r.Close(), err::NoError);
    std::string damaged("\x24\x01\x00\x00"
                        "\xff\xff\xff\x7f"
                        "abc",
                        11);
    WriteAll(Host("D.BIN"), damaged);
    BinaryFileStream d(volume.get(), Path("D.BIN").c_str(), 0x124, FileStream::kRead);
    ASSERT_EQ(d.Open(), 0);
    EXPECT_EQ(d.Read(small, sizeof small, "T", ""), err::EndOfFile);
    EXPECT_EQ(d.Close(), err::NoError);
}

TEST_F(RecordFile, SkipReadMovesForwardAndLogs)
{
    std::string bin("\x24\x01\x00\x00"
                    "skipme"
                    "\x07\x00",
                    12);
    WriteAll(Host("K.BIN"), bin);
    LogCapture log;
    BinaryFileStream r(volume.get(), Path("K.BIN").c_str(), 0x124, FileStream::kRead);
    ASSERT_EQ(r.Open(), 0);
    EXPECT_EQ(r.SkipRead(6, "Pad"), 0);
    EXPECT_TRUE(log.Has("Skipping over 'Pad' [00000006 bytes]"));
    unsigned short v = 0;
    EXPECT_EQ(r.Read(&v, "V", static_cast<unsigned short>(0)), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(r.Read(&v, "V", static_cast<unsigned short>(0)), err::EndOfFile);
    EXPECT_EQ(r.Close(), err::NoError);
}

// A save writes a temporary file and renames it over the old file only when
// everything was written; a failed save leaves the old file as it was.
TEST_F(RecordFile, SavingReplacesTheOldFileOnlyWhenComplete)
{
    ASSERT_EQ(SaveText("S.TXT", 0x124,
                       [](FileStream &s) {
                           int st = s.WriteHeader("A");
                           if (st == 0)
                               st = s.Write(1, "V");
                           return st;
                       }),
              0);
    std::string first = ReadAll(Host("S.TXT"));
    ASSERT_NE(first.find("V=00000001"), std::string::npos);

    {
        TextFileStream s(volume.get(), Path("S.TXT").c_str(), 0x124, FileStream::kWrite);
        ASSERT_EQ(s.Open(), 0);
        ASSERT_EQ(s.WriteHeader("A"), err::NoError);
        ASSERT_EQ(s.Write(2, "V"), err::NoError);
        // While the save runs, the old file is untouched.
        EXPECT_EQ(ReadAll(Host("S.TXT")), first);
        EXPECT_TRUE(std::filesystem::exists(Host("S.TMP")));
        ASSERT_EQ(s.Close(), 0);
    }
    EXPECT_NE(ReadAll(Host("S.TXT")).find("V=00000002"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Host("S.TMP")));

    {
        // The temporary name is a link to a device outside the unit's
        // home: the save is refused before anything is written through it,
        // and the old file stays.
        std::filesystem::create_symlink("/dev/full", Host("S.TMP"));
        TextFileStream s(volume.get(), Path("S.TXT").c_str(), 0x124, FileStream::kWrite);
        EXPECT_NE(s.Open(), 0);
    }
    EXPECT_NE(ReadAll(Host("S.TXT")).find("V=00000002"), std::string::npos);
    EXPECT_EQ(std::filesystem::read_symlink(Host("S.TMP")), "/dev/full");
    std::filesystem::remove(Host("S.TMP"));

    // A ".TMP" target is written directly.
    ASSERT_EQ(SaveText("D.TMP", 0x124, [](FileStream &) { return 0; }), 0);
    EXPECT_TRUE(std::filesystem::exists(Host("D.TMP")));
}

// A save goes where the home is now: nothing of an earlier save is kept
// that could send a later one to a folder that has since moved. A home
// moved away keeps its old file untouched while the home put in its place
// gets the save; a folder of the home swapped for a link that leads out
// refuses the save without writing through it; a link that stays inside
// the home still works.
TEST_F(RecordFile, ASaveGoesWhereTheHomeIsNowNotWhereItWas)
{
    namespace fs = std::filesystem;
    auto save = [&](int v) {
        return SaveText("S.TXT", 0x124, [v](FileStream &s) {
            int st = s.WriteHeader("A");
            return st != 0 ? st : s.Write(v, "V");
        });
    };
    auto holds = [&](const std::string &hostPath, const char *line) {
        return ReadAll(hostPath).find(line) != std::string::npos;
    };
    const std::string root = home.Path();
    ASSERT_EQ(save(1), 0);

    // The unit's home moves away; an empty one takes its place.
    morva::test::TempDir away("moved");
    const std::string oldHome = away / "unit";
    fs::rename(root, oldHome);
    fs::create_directories(root + "/home");
    ASSERT_EQ(save(2), 0);
    EXPECT_TRUE(holds(Host("S.TXT"), "V=00000002"));
    EXPECT_TRUE(holds(oldHome + "/home/S.TXT", "V=00000001"));
    EXPECT_EQ(std::distance(fs::directory_iterator(oldHome + "/home"), fs::directory_iterator()), 1);

    // The home's folder is swapped for a link to a folder outside.
    morva::test::TempDir outside("outside");
    fs::rename(root + "/home", root + "/home.away");
    fs::create_symlink(outside.Path(), root + "/home");
    EXPECT_EQ(save(3), HostVolume::kPathRefused);
    EXPECT_TRUE(fs::is_empty(outside.Path()));
    EXPECT_TRUE(holds(root + "/home.away/S.TXT", "V=00000002"));

    // A link that stays inside the home is followed as before.
    fs::remove(root + "/home");
    fs::create_symlink(root + "/home.away", root + "/home");
    ASSERT_EQ(save(4), 0);
    EXPECT_TRUE(holds(root + "/home.away/S.TXT", "V=00000004"));
}

// A host file whose writes fail once `writesLeft` have gone through, as on
// a disk that fills up during a save.
class FillingBuffer : public BeOSFileBuffer {
public:
    FillingBuffer(const ZString &path, int mode, int *writesLeft) : BeOSFileBuffer(path, mode), writesLeft(writesLeft)
    {}
    err::Code Write(const void *data, int length, int *done) override
    {
        if ((*writesLeft)-- <= 0) {
            *done = 0;
            return err::DiskFull;
        }
        return BeOSFileBuffer::Write(data, length, done);
    }

private:
    int *writesLeft;
};

class FillingVolume : public HostVolume {
public:
    FillingVolume() : HostVolume(15, 5) {}
    int writesLeft = 0;

protected:
    // The buffers FileOpen makes, which a record stream writes through.
    err::Code FileOpenBuffer(FileBuffer **out, const char *path, int mode, bool longName, bool ftp) override
    {
        err::Code st = HostVolume::FileOpenBuffer(out, path, mode, longName, ftp);
        if (st != err::NoError || mode == FileBuffer::kRead)
            return st;
        auto *host = static_cast<BeOSFileBuffer *>(*out);
        *out = new FillingBuffer(host->Path(), mode, &writesLeft);
        delete host;
        return err::NoError;
    }
};

// A save whose data cannot all be written is not committed, and Close says
// so, whether the write failed while the save ran (a full write-behind
// block) or as Close handed over the rest; the old file stays.
TEST_F(RecordFile, ASaveThatCannotBeWrittenFailsOnCloseAndKeepsTheOldFile)
{
    ASSERT_EQ(SaveText("OLD.BIN", 0x124, [](FileStream &s) { return s.Write(1, "V"); }), 0);
    const std::string old = ReadAll(Host("OLD.BIN"));
    struct Case {
        const char *what;
        int bytes;           // written after the version record
        err::Code midWrite;  // what the write of the bytes returns
    } cases[] = {
        {"fills the write-behind block", 1100 * 1024, err::DiskFull},
        {"fails as Close hands over the rest", 100, err::NoError},
    };
    for (const Case &c : cases) {
        auto filling = std::make_unique<FillingVolume>();
        FillingVolume *fv = filling.get();
        volume = std::move(filling);
        {
            BinaryFileStream s(volume.get(), Path("OLD.BIN").c_str(), 0x124, FileStream::kWrite);
            ASSERT_EQ(s.Open(), err::NoError) << c.what;
            const std::vector<char> data(static_cast<size_t>(c.bytes), 'x');
            EXPECT_EQ(s.Write(data.data(), c.bytes), c.midWrite) << c.what;
            EXPECT_EQ(s.Close(), err::DiskFull) << c.what;
        }
        EXPECT_LT(fv->writesLeft, 0) << c.what;
        EXPECT_EQ(ReadAll(Host("OLD.BIN")), old) << c.what;
        EXPECT_FALSE(std::filesystem::exists(Host("OLD.TMP"))) << c.what;
    }
}

// Mode 2 reads the version record and may then add records at the end (the
// macros file is kept this way); the last record is written on Close.
TEST_F(RecordFile, UpdateModeAppendsRecords)
{
    ASSERT_EQ(SaveText("M.TXT", 0x124,
                       [](FileStream &s) {
                           int st = s.WriteHeader("Macro");
                           if (st == 0)
                               st = s.Write("first", "Name");
                           return st;
                       }),
              0);
    {
        TextFileStream u(volume.get(), Path("M.TXT").c_str(), 0x124, FileStream::kUpdate);
        ASSERT_EQ(u.Open(), 0);
        ASSERT_EQ(u.SeekToEnd(), 0);
        ASSERT_EQ(u.WriteHeader("Macro"), 0);
        ASSERT_EQ(u.Write("second", "Name"), 0);
        ASSERT_EQ(u.Close(), 0);
    }
    TextFileStream r(volume.get(), Path("M.TXT").c_str(), 0x124, FileStream::kRead);
    ASSERT_EQ(r.Open(), 0);
    char name[16];
    ASSERT_EQ(r.ReadHeader("Macro"), 0);
    EXPECT_EQ(r.Read(name, sizeof name, "Name", ""), err::NoError);
    EXPECT_STREQ(name, "first");
    ASSERT_EQ(r.ReadHeader("Macro"), 0);
    EXPECT_EQ(r.Read(name, sizeof name, "Name", ""), err::NoError);
    EXPECT_STREQ(name, "second");
    EXPECT_EQ(r.ReadHeader("Macro"), err::EndOfFile);
    EXPECT_EQ(r.Close(), err::NoError);
}

TEST_F(RecordFile, DumpFileWritesEveryLine)
{
    ASSERT_EQ(SaveText("D.TXT", 0x124,
                       [](FileStream &s) {
                           int st = s.WriteHeader("A");
                           if (st == 0)
                               st = s.Write("hello", "Greeting");
                           return st;
                       }),
              0);
    LogCapture log;
    TextFileStream r(volume.get(), Path("D.TXT").c_str(), 0x124, FileStream::kRead);
    ASSERT_EQ(r.Open(), 0);
    EXPECT_EQ(r.DumpFile(), 0);
    EXPECT_TRUE(log.Has("Greeting=hello"));
    EXPECT_TRUE(log.Has("END=A"));
    EXPECT_EQ(r.Close(), err::NoError);
}

// Damaged files of random bytes (with plenty of line ends, "=" and record
// markers) give codes or defaults, never a crash or an overrun.
TEST_F(RecordFile, GarbageNeverCrashes)
{
    const char *pieces[] = {"\r\n",      "\n", "=", "BEGIN=Take", "END=Take", "BEGIN=VersionRecord",   "Name",
                            "MaskHigh=", "\0", " ", "\xff",       "0x1F",     "VersionNumber=ffffffff"};
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        int n = static_cast<int>(next() % 400);
        for (int i = 0; i < n; ++i) {
            if (next() % 3 == 0)
                bytes += pieces[next() % std::size(pieces)];
            else
                bytes += static_cast<char>(next() & 0xFF);
        }
        WriteAll(Host("G.TXT"), bytes);
        WriteAll(Host("G.BIN"), bytes);
        for (bool binary : {false, true}) {
            std::unique_ptr<FileStream> r;
            if (binary)
                r = std::make_unique<BinaryFileStream>(volume.get(), Path("G.BIN").c_str(), 0x124, FileStream::kRead);
            else
                r = std::make_unique<TextFileStream>(volume.get(), Path("G.TXT").c_str(), 0x124, FileStream::kRead);
            if (r->Open() != 0)
                continue;
            r->Sample64Flag(static_cast<int>(round & 1));
            Take t;
            t.Import(*r);
            t.Import(*r);
            (void)r->Close();  // any input: only a crash or a leak fails here
        }
    }
}

// Two threads read two different record files at once, many times over.
TEST_F(RecordFile, TwoThreadsReadTwoFilesAtOnce)
{
    Take a = Sample();
    Take b = Sample();
    b.word = 0x12345678;
    strcpy(b.name, "Other");
    ASSERT_EQ(SaveText("A.TXT", 0x124, [&](FileStream &s) { return a.Export(s); }), 0);
    ASSERT_EQ(SaveText("B.TXT", 0x124, [&](FileStream &s) { return b.Export(s); }), 0);
    std::atomic<int> failures{0};
    auto reader = [&](const std::string &name, const Take &expected) {
        for (int i = 0; i < 50; ++i) {
            TextFileStream r(volume.get(), Path(name).c_str(), 0x124, FileStream::kRead);
            Take back;
            int st = r.Open();
            if (st == 0)
                st = back.Import(r);
            if (const int closed = r.Close(); st == 0)
                st = closed;
            if (st != 0 || back.word != expected.word || strcmp(back.name, expected.name) != 0 ||
                back.end.Sample() != expected.end.Sample())
                ++failures;
        }
    };
    std::thread t1(reader, "A.TXT", std::cref(a));
    std::thread t2(reader, "B.TXT", std::cref(b));
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
