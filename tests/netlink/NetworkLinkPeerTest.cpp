// The independent client as the judge: every packet tools/netremote.py
// encodes (every command, data of 0, 1, 255 and 1474 bytes, every flag
// byte) assembles here with its fields intact, and every packet built here
// reads back in the client with the fields it was built with.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "NetlinkFixture.h"
#include "netlink/NetworkLinkCommands.h"
#include "support/Process.h"
#include "support/TempHome.h"

using morva::test::Shell;
using morva::test::TempDir;
using netlinktest::Bytes;
using netlinktest::NetlinkTest;
using netlinktest::Signal;

namespace {

const std::string kClient = "/usr/bin/python3 " MORVA_SOURCE_DIR "/tools/netremote.py";

// An empty run gives "-" so that the data column never vanishes from the space-separated line.
// Otherwise a byte becomes two lowercase digits, high half first: the bytes 0x0a 0xff give "0aff".
std::string Hex(const unsigned char *p, int n)
{
    if (n == 0)
        return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The fields of a packet as one line: dest command major minor build tag
// flags length data.
std::string Fields(const NetworkLinkPacket &p)
{
    std::ostringstream s;
    // The unsigned casts make byte-sized fields print as numbers instead of characters. Length
    // counts the checksum as well as the data, so a packet with Length 1 has no data; the data
    // starts after the 15 header bytes.
    s << unsigned(p.DestID()) << ' ' << p.Command() << ' ' << unsigned(p.Major()) << ' ' << unsigned(p.Minor()) << ' '
      << unsigned(p.Build()) << ' ' << p.UniqueTag() << ' ' << unsigned(p.Flags()) << ' ' << p.Length() << ' '
      << Hex(p.Data() + 15, int(p.Length()) - 1);
    return s.str();
}

Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(NetlinkTest, EveryPacketTheClientEncodesAssemblesHere)
{
    TempDir dir("netremote-corpus");
    int status = 0;
    const std::string out = Shell(kClient + " corpus '" + dir.Path() + "'", &status);
    ASSERT_EQ(status, 0) << out;
    std::ifstream manifest(dir / "manifest.txt");
    std::string line;
    int packets = 0;
    std::map<int, int> flagsSeen, sizesSeen, commandsSeen;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name;
        // Reading the name stops at the blank after it, so the rest of the line still begins with
        // that blank and substr(1) cuts it off. The name must be followed by something: on an
        // empty rest substr(1) throws.
        fields >> name;
        std::string expected;
        std::getline(fields, expected);
        expected = expected.substr(1);
        const Bytes datagram = ReadFile(dir / (name + ".pkt"));
        // A fresh timer for each packet keeps the error counts below tied to the packet named in
        // the message.
        ErrorTimer errors(0, "Nlink");
        Receive(datagram, &errors);
        auto got = Queued();
        ASSERT_EQ(got.size(), 1u) << name;
        EXPECT_EQ(Fields(*got[0]), expected) << name;
        EXPECT_EQ(errors.Count(ErrorTimer::Checksum) + errors.Count(ErrorTimer::Protocol), 0) << name;
        ++flagsSeen[got[0]->Flags()];
        ++sizesSeen[int(got[0]->Length()) - 1];
        ++commandsSeen[int(got[0]->Command())];
        ++packets;
    }
    // The set covers what it promises.
    EXPECT_EQ(flagsSeen.size(), 256u);
    EXPECT_EQ(commandsSeen.size(), size_t(nlcmd::kCount));
    // The sizes are counted as data bytes, Length less one. Indexing the map with a size that
    // never came yields 0, so a gap fails the expectation instead of throwing. More than kCount is
    // fine, as packets that vary the flags add to a size.
    for (int size : {0, 1, 255, 1474})
        EXPECT_GE(sizesSeen[size], int(nlcmd::kCount)) << size;
    EXPECT_GT(packets, 0);
}

TEST_F(NetlinkTest, EveryPacketBuiltHereReadsBackInTheClient)
{
    TempDir dir("netremote-built");
    std::map<std::string, std::string> expected;
    for (unsigned long command = 0; command < nlcmd::kCount; ++command)
        for (int size : {0, 1, 255, 1474}) {
            // Command 2 with 255 bytes gets 0xF000 + 8 + 3 = 0xF00B. Tags may repeat between
            // neighbours (command 0 with 1474 bytes and command 1 with none both get 0xF004); the
            // file name is what identifies a packet.
            const unsigned short tag = (unsigned short)(0xF000 + command * 4 + unsigned(size % 7));
            NetworkLinkPacket p((unsigned char)(1u << (command % 7)), command, tag);
            // The cast keeps the low eight bits: command 2 with 255 bytes gives 261, stored as 5.
            p.Flags((unsigned char)(command * 3 + unsigned(size)));
            const Bytes data = Signal(size_t(size));
            // Through every writer: the 8-, 16-, 24- and 32-bit ones, then bytes.
            int at = 0;
            // The four integer writers use up 1 + 2 + 3 + 4 = 10 bytes, so the sizes 0 and 1 go
            // through the byte writer alone. Values are put together low byte first.
            if (size >= 10) {
                p.SetData8(data[0]);
                p.SetData16((unsigned short)(data[1] | data[2] << 8));
                p.SetData24(data[3] | data[4] << 8 | data[5] << 16);
                p.SetData32((unsigned long)data[6] | data[7] << 8 | data[8] << 16 | (unsigned long)data[9] << 24);
                at = 10;
            }
            p.SetData(data.data() + at, size - at);
            // The checksum covers header and data, so it has to come after the last write to the
            // packet.
            p.ComputeChecksum();
            const std::string name = "b" + std::to_string(command) + "_" + std::to_string(size);
            // The stream is a temporary: it is flushed and closed at the end of the statement,
            // before the client reads the directory.
            std::ofstream(dir / (name + ".pkt"), std::ios::binary)
                .write(reinterpret_cast<const char *>(p.Data()), std::streamsize(p.PacketSize()));
            expected[name] = Fields(p);
        }
    int status = 0;
    const std::string out = Shell(kClient + " check-dir '" + dir.Path() + "'", &status);
    EXPECT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::string line;
    size_t read = 0;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        const std::string name = line.substr(0, space);
        // The name has to be checked before expected[name] is used, since indexing would insert an
        // unknown name and change the size compared at the end.
        ASSERT_TRUE(expected.count(name)) << line;
        EXPECT_EQ(line.substr(space + 1), expected[name]) << name;
        ++read;
    }
    EXPECT_EQ(read, expected.size());
}

TEST(NetworkLinkClientTest, TheClientPrintsAPlayPacket)
{
    int status = 0;
    const std::string out = Shell(kClient + " encode PLAY --flags 1 2>&1", &status);
    EXPECT_EQ(status, 0);
    // The last byte brings the sum to a multiple of 256: ff + 0e + 01 + 0a + 01 + 01 is 282, and
    // e6 (230) makes it 512. With e7 the sum is 513, which leaves 1.
    EXPECT_EQ(out, "ff0e000000010a0000000101000000e6\n16 bytes, Length 1, checksum e6\n");
    // A packet whose bytes do not sum to 0 is refused by the client too.
    const std::string bad = Shell(kClient + " decode ff0e000000010a0000000101000000e7", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(bad.find("checksum"), std::string::npos) << bad;
}
