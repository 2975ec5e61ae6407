// The command dispatch and its replies over the real controller: what each
// flag byte brings back, unknown commands, the return-data layouts, the
// dirty flag and the list replies split over packets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "NetDispatchFixture.h"
#include "netlink/NetworkLinkTransmitter.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/ErrorCodes.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempHome.h"

using morva::test::LogCapture;
using netlinktest::DataBytes;
using netlinktest::DispatchTest;
using netlinktest::Word;

namespace {

// The prefix of a return-data reply: link ID, command answered, type.
void ExpectPrefix(const NetworkLinkPacket &p, unsigned long command, unsigned long type)
{
    EXPECT_EQ(p.Command(), nlcmd::SLAVE_RETURN_DATA);
    EXPECT_EQ(p.DestID(), 0);
    // Data8 counts from the start of the packet, Word from the start of the data. The prefix is
    // one ID byte, the command at 1 and the type at 5, so the body starts at data offset 9.
    EXPECT_EQ(p.Data8(NetworkLinkPacket::kHeaderSize), 1) << "the unit's link ID";
    EXPECT_EQ(Word(p, 1), command);
    EXPECT_EQ(Word(p, 5), type);
}

}  // namespace

TEST_F(DispatchTest, FlagsBringNothingAnAckTheReturnDataOrTheReturnDataAlone)
{
    struct Case {
        unsigned char flags;
        std::vector<std::string> order;
    };
    // Bit 0 asks for an acknowledgement and bit 1 for return data. With both set the data reply
    // stands for the acknowledgement, so flags 3 gives the same single "data" as flags 2.
    const Case cases[] = {{0, {}}, {1, {"ack"}}, {2, {"data"}}, {3, {"data"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.flags));
        // A fresh link for each case, so that its recorded order, acks and replies start empty.
        link = std::make_unique<netlinktest::ReplyLink>();
        const int shown = BlinkOpBlock::Shown();
        EXPECT_EQ(Run(nlcmd::STOP, {}, c.flags), 0);
        EXPECT_EQ(link->order, c.order);
        for (unsigned acked : link->acks)
            EXPECT_EQ(acked, nlcmd::STOP);
        if (!link->replies.empty()) {
            const NetworkLinkPacket &r = *link->replies[0];
            ExpectPrefix(r, nlcmd::STOP, 1);
            // The size counts only what follows it, here the four-byte reply code. The data is
            // thus 1 + 4 + 4 + 4 + 4 = 17 bytes.
            EXPECT_EQ(Word(r, 9), 4u) << "size";
            EXPECT_EQ(Word(r, 13), 0u) << "reply code";
            EXPECT_EQ(DataBytes(r), 17);
            EXPECT_EQ(BlinkOpBlock::Shown(), shown + 1) << "WORKING shows while the reply is built";
        } else {
            EXPECT_EQ(BlinkOpBlock::Shown(), shown);
        }
    }
    // The flags decide only about the reply: Stop was carried out in all four cases.
    EXPECT_EQ(ObservedNames(), std::vector<std::string>(4, "Stop"));
}

TEST_F(DispatchTest, UnknownAndUnhandledCommandsAnswerThirteenAndFail)
{
    // 95 is above the table; the others are rows without a handler.
    const unsigned long commands[] = {95, nlcmd::CONFIGURE_MODE, nlcmd::NOTHING, nlcmd::RESET_AND_HOLD,
                                      nlcmd::SLAVE_ACK};
    for (unsigned long command : commands) {
        SCOPED_TRACE(command);
        link = std::make_unique<netlinktest::ReplyLink>();
        LogCapture log;
        // Flags 2 asks for return data, so a command without a handler still gets a regular type 1
        // reply, with the failure carried in its reply code.
        EXPECT_EQ(RunQueued(command, {}, 2), NetworkLink::kCommandFailed);
        EXPECT_EQ(log.Count("NLNK: Received an unknown or not yet implemented command."), 1);
        EXPECT_EQ(link->LastRun().failure, err::UnknownLinkCommand);
        ASSERT_EQ(link->replies.size(), 1u);
        ExpectPrefix(*link->replies[0], command, 1);
        EXPECT_EQ(Word(*link->replies[0], 13), 13u);
        EXPECT_TRUE(link->acks.empty());
    }
    // None of the five commands reached the observed operations.
    EXPECT_TRUE(Observed().empty());
}

TEST_F(DispatchTest, EveryCommandButTheBandwidthTestsIsLoggedOnArrival)
{
    LogCapture log;
    // Both bandwidth tests run before the first count, so a line from either would show. REWIND
    // then proves that the capture does see arrivals, and 200 that a number without a name is
    // logged as well.
    Run(nlcmd::BANDWIDTH_TEST);
    Run(nlcmd::BANDWIDTH_TEST2);
    EXPECT_EQ(log.Count("DQT Received"), 0) << log.Text();
    Run(nlcmd::REWIND);
    Run(200);
    EXPECT_EQ(log.Count("DQT Received REWIND command"), 1) << log.Text();
    EXPECT_EQ(log.Count("DQT Received ?UnknownNlinkCmd? command"), 1) << log.Text();
}

TEST_F(DispatchTest, ReturnDataLayoutsOfTypesTwoSevenAndEight)
{
    struct Case {
        const char *what;
        uint32_t type;
        const char *text;
        std::vector<unsigned long> words;  // from the size word on
        std::string textBytes;
    };
    // The size is four bytes for each word after it plus the text. Type 7 with "Audio CD" has
    // code, value and text length, 12 + 8 = 20; type 8 has a second value, so "1-12" gives 16 + 4
    // = 20.
    const Case cases[] = {
        {"type 2", 2, "", {8, 6, 0x11223344}, ""},
        {"type 7, empty text", 7, "", {12, 6, 0x11223344, 0}, ""},
        {"type 7 with text", 7, "Audio CD", {20, 6, 0x11223344, 8}, "Audio CD"},
        {"type 8 with text", 8, "1-12", {20, 6, 0x11223344, 0x55, 4}, "1-12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        link = std::make_unique<netlinktest::ReplyLink>();
        link->SetCommandHandler(nlcmd::CD_MEDIA_PRESENT, [&](NetworkLink &, NetworkLinkPacket &, CommandRun &run) {
            run.returnType = c.type;
            run.replyCode = 6;
            run.value1 = 0x11223344;
            run.value2 = 0x55;
            std::strncpy(run.replyText, c.text, sizeof run.replyText);
        });
        // Run returns 1 here although the handler itself reported no error: a reply code other
        // than zero is enough.
        EXPECT_EQ(Run(nlcmd::CD_MEDIA_PRESENT, {}, 2), 1) << "reply code 6 fails the command";
        ASSERT_EQ(link->replies.size(), 1u);
        const NetworkLinkPacket &r = *link->replies[0];
        ExpectPrefix(r, nlcmd::CD_MEDIA_PRESENT, c.type);
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(Word(r, 9 + 4 * int(i)), c.words[i]) << "word " << i;
        // The text starts behind the prefix and the listed words. For "Audio CD" that is 9 + 4 * 4
        // = 25, and the data ends at 33.
        const int textAt = 9 + 4 * int(c.words.size());
        EXPECT_EQ(DataBytes(r), textAt + int(c.textBytes.size())) << "no zero byte after the text";
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.Data()) + 15 + textAt, c.textBytes.size()), c.textBytes);
        // The 13 bytes left out are the prefix and the size word itself, so 33 data bytes give a
        // size of 20.
        EXPECT_EQ(Word(r, 9), unsigned(DataBytes(r) - 13)) << "the size counts the body after it";
    }
}

TEST_F(DispatchTest, AReplyOfNoLayoutIsLoggedAndAnAckTakesItsPlace)
{
    // These four types have no layout in the dispatch. Type 0 is among them, so a handler can't
    // clear the type and still have return data sent.
    for (uint32_t type : {6u, 0u, 12u, 3u}) {
        SCOPED_TRACE(type);
        link = std::make_unique<netlinktest::ReplyLink>();
        link->SetCommandHandler(nlcmd::PLAY_CLIP,
                                [type](NetworkLink &, NetworkLinkPacket &, CommandRun &run) { run.returnType = type; });
        LogCapture log;
        // Flags 3 leaves the acknowledgement to fall back on; with flags 2 below there is nothing
        // to send in place of the data.
        Run(nlcmd::PLAY_CLIP, {}, 3);
        EXPECT_EQ(log.Count("NetworkLink::ProcessPacket(): Return data requested but no return data type was set "
                            "(this should not happen!)"),
                  1);
        EXPECT_EQ(link->order, std::vector<std::string>{"ack"});
        // With bit 0 clear nothing at all.
        link->order.clear();
        Run(nlcmd::PLAY_CLIP, {}, 2);
        EXPECT_TRUE(link->order.empty());
    }
}

TEST_F(DispatchTest, TheDirtyFlagMarksProjectSystemAndPreferences)
{
    link->SetCommandHandler(nlcmd::SET_PARAMETER,
                            [](NetworkLink &, NetworkLinkPacket &, CommandRun &run) { run.dirty = 1; });
    Run(nlcmd::SET_PARAMETER);
    Run(nlcmd::STOP);
    const auto calls = Observed();
    // Only the command whose handler set `dirty` marks the state. STOP follows on the same link
    // and adds no second DirtyState, so the mark doesn't carry over from one run to the next.
    ASSERT_EQ(ObservedNames(), (std::vector<std::string>{"DirtyState", "Stop"}));
    EXPECT_EQ(calls[0].words[0], 7u);
}

TEST_F(DispatchTest, AHandlerMayHoldTheAnswerBack)
{
    link->SetCommandHandler(nlcmd::FILE_IMPORT, [](NetworkLink &, NetworkLinkPacket &, CommandRun &run) {
        // The dispatch looks at the run's flags after the handler returns, so clearing both low
        // bits there suppresses a reply the sender had asked for with flags 3.
        run.flags &= (unsigned char)~3;
    });
    Run(nlcmd::FILE_IMPORT, {}, 3);
    EXPECT_TRUE(link->order.empty());
}

// ---- list replies -----------------------------------------------------------------------------

namespace {

std::vector<ListEntry> Entries(const std::vector<size_t> &lengths)
{
    std::vector<ListEntry> entries;
    for (size_t i = 0; i < lengths.size(); ++i) {
        ListEntry e;
        // Types alternate between 1 and 2, and each text starts one letter further on than the one
        // before. Neighbours therefore differ, and a swapped or repeated entry shows up in the
        // comparison.
        e.type = 1 + uint32_t(i % 2);
        for (size_t k = 0; k < lengths[i]; ++k)
            e.bytes.push_back(char('a' + (i + k) % 26));
        entries.push_back(e);
    }
    return entries;
}

// The seven header words of a list packet.
std::vector<unsigned long> Header(const NetworkLinkPacket &p)
{
    std::vector<unsigned long> h;
    for (int i = 0; i < 7; ++i)
        h.push_back(Word(p, 9 + 4 * i));
    return h;
}

// The entries a list packet carries, read back.
std::vector<ListEntry> Carried(const NetworkLinkPacket &p)
{
    std::vector<ListEntry> out;
    // The entries follow the nine prefix bytes and the seven header words, 28 bytes.
    int at = 9 + 28;
    // The fourth header word is the number of entries in this packet, not in the whole list. Each
    // entry is a type word, a length word and the text, hence the step of 8 plus the length.
    for (unsigned long i = 0; i < Word(p, 9 + 12); ++i) {
        ListEntry e;
        e.type = uint32_t(Word(p, at));
        const unsigned long length = Word(p, at + 4);
        e.bytes.assign(reinterpret_cast<const char *>(p.Data()) + 15 + at + 8, length);
        out.push_back(e);
        at += 8 + int(length);
    }
    EXPECT_EQ(at, DataBytes(p)) << "nothing after the last entry";
    return out;
}

bool Same(const ListEntry &a, const ListEntry &b) { return a.type == b.type && a.bytes == b.bytes; }

}  // namespace

TEST_F(DispatchTest, AListSplitsAtTheBudgetAndAnnouncesItsPackets)
{
    // Six entries of 196 text bytes and one of 195: 1427 bytes of entries.
    std::vector<size_t> exact(6, 196);
    // An entry costs its text plus 8 bytes, so this makes 6 * 204 + 203 = 1427, which just fits
    // one packet. Seven entries of 196 make 1428, and the last one moves whole into a second
    // packet of 204.
    exact.push_back(195);
    std::vector<size_t> over(7, 196);
    struct Case {
        const char *what;
        std::vector<size_t> lengths;
        // Unlike the other layouts, the size word here counts only the entries' bytes and not the
        // header words after it. An empty list still sends one packet, numbered 1 of 1.
        std::vector<std::vector<unsigned long>> headers;  // size, code, word, entries, total, number, packets
    };
    const Case cases[] = {
        {"exactly the budget", exact, {{1427, 5, 0x77, 7, 7, 1, 1}}},
        {"a byte more", over, {{1224, 5, 0x77, 6, 7, 1, 2}, {204, 5, 0x77, 1, 7, 2, 2}}},
        {"empty", {}, {{0, 5, 0x77, 0, 0, 1, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        link = std::make_unique<netlinktest::ReplyLink>();
        const std::vector<ListEntry> entries = Entries(c.lengths);
        // A list handler fills the link's own reply list and word; the run carries just the type
        // and the code, and the splitting happens after the handler returns.
        link->SetCommandHandler(nlcmd::LIST_VOLUME, [&](NetworkLink &l, NetworkLinkPacket &, CommandRun &run) {
            run.returnType = 5;
            run.replyCode = 5;
            l.ReplyList() = entries;
            l.ReplyListWord(0x77);
        });
        Run(nlcmd::LIST_VOLUME, {}, 3);
        ASSERT_EQ(link->replies.size(), c.headers.size());
        EXPECT_TRUE(link->acks.empty());
        // Runs on across the packets, so the entries must continue in the next packet where the
        // last one ended.
        size_t next = 0;
        for (size_t i = 0; i < c.headers.size(); ++i) {
            const NetworkLinkPacket &p = *link->replies[i];
            ExpectPrefix(p, nlcmd::LIST_VOLUME, 5);
            EXPECT_EQ(Header(p), c.headers[i]) << "packet " << i + 1;
            EXPECT_LE(p.PacketSize(), NetworkLinkPacket::kMaxSize);
            for (const ListEntry &e : Carried(p))
                EXPECT_TRUE(next < entries.size() && Same(e, entries[next++])) << "entry " << next;
        }
        EXPECT_EQ(next, entries.size());
    }
}

TEST_F(DispatchTest, ThePlansOfAListAndTheirRemoval)
{
    CDList<PacketInfo> plans;
    NetworkLink::PlanList(Entries(std::vector<size_t>(7, 196)), &plans);
    ASSERT_EQ(plans.numberOfItems(), 2);
    auto *first = static_cast<PacketInfo *>(plans.peekHead());
    auto *second = static_cast<PacketInfo *>(plans.peekTail());
    EXPECT_EQ(first->packetNumber, 1);
    // lastEntry counts from the start of the list, not of the packet: 6 after the first packet and
    // 7 after the second, whose own count is 7 - 6 = 1.
    EXPECT_EQ(first->lastEntry, 6);
    EXPECT_EQ(second->packetNumber, 2);
    EXPECT_EQ(second->lastEntry, 7);
    EXPECT_EQ(second->numEntries, 1);
    NetworkLink::DeletePacketInfoList(&plans);
    EXPECT_TRUE(plans.isEmpty());
}

// tools/netremote.py puts a long list back together from its packets.
TEST_F(DispatchTest, TheClientReassemblesALongListInOrder)
{
    // The fixed seed gives the same lengths on every run. They range from 0 to 256, which takes in
    // empty texts and one length that needs more than a single byte.
    std::mt19937 draw(7);
    std::vector<size_t> lengths;
    for (int i = 0; i < 2000; ++i)
        lengths.push_back(draw() % 257);
    const std::vector<ListEntry> entries = Entries(lengths);
    const int packets = link->SendList(nlcmd::READ_NOTES, 9, 0, 3, entries, 0);
    ASSERT_EQ(size_t(packets), link->replies.size());
    // The lengths average 128, so the entries come to roughly 272,000 bytes against 1427 in a
    // packet.
    ASSERT_GT(packets, 100);
    morva::test::TempDir dir("netremote-list");
    // Written out of order: the client orders them by packet number.
    for (size_t i = 0; i < link->replies.size(); ++i) {
        // File p0 gets the last packet and the highest file number the first, so reading the files
        // in the order written would give the list backwards.
        const NetworkLinkPacket &p = *link->replies[link->replies.size() - 1 - i];
        std::ofstream out(dir / ("p" + std::to_string(i) + ".pkt"), std::ios::binary);
        out.write(reinterpret_cast<const char *>(p.Data()), std::streamsize(p.PacketSize()));
    }
    int status = 0;
    const std::string out = morva::test::Shell(
        "/usr/bin/python3 " MORVA_SOURCE_DIR "/tools/netremote.py reassemble '" + std::string(dir / "") + "'", &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream in(out);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        // The client may print other lines too; only the entry lines are compared.
        if (line.rfind("entry ", 0) != 0)
            continue;
        ASSERT_LT(n, entries.size());
        std::ostringstream want;
        // Entries are numbered from 1 in the client's output, and an empty text is shown as "-".
        want << "entry " << n + 1 << " type=" << entries[n].type << " length=" << entries[n].bytes.size() << " "
             << (entries[n].bytes.empty() ? std::string("-") : entries[n].bytes);
        EXPECT_EQ(line, want.str());
        ++n;
    }
    EXPECT_EQ(n, entries.size());
}

// The link task and a second thread build replies at once through the real
// senders: every list reaches the transmitter's queue whole.
TEST_F(DispatchTest, ListPacketsNeverInterleaveWithAnotherReply)
{
    // The fixture's recording link goes first, since this test sends through a real link into a
    // real transmitter's queue.
    link.reset();
    auto tx = std::make_unique<NetworkLinkTransmitter>();
    auto real = std::make_unique<NetworkLink>(8934, 8932);
    // An entry takes 208 bytes. Six make 1248, a seventh would make 1456 and pass the 1427 limit,
    // so 36 entries fill six packets.
    const std::vector<ListEntry> entries = Entries(std::vector<size_t>(36, 200));
    std::atomic<bool> go{false};
    // The second thread spins until `go` is set, so that its acknowledgements start together with
    // the lists and compete with them for the queue.
    std::thread other([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 50; ++i)
            real->SendAck(nlcmd::STOP, 0);
    });
    go = true;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(real->SendList(nlcmd::LIST_CHUNK, 10, 0, 0, entries, 0), 6);
    other.join();
    std::vector<std::unique_ptr<NetworkLinkPacket>> sent;
    RTXMessage m;
    // Both senders are done, so the loop empties the queue and ends at the first failed receive.
    // The message carries a bare pointer, and the unique_ptr takes over deleting the packet.
    while (RTXQueue::ReceiveMessage(tx->Queue(), m, -1) == 0)
        sent.emplace_back(reinterpret_cast<NetworkLinkPacket *>(m.word[2]));
    // Five lists of six packets and fifty acknowledgements.
    ASSERT_EQ(sent.size(), 80u);
    // Each list is six packets in a row, numbered 1 to 6.
    int expected = 1;
    for (const auto &p : sent) {
        if (p->Command() == nlcmd::SLAVE_ACK) {
            // `expected` is 1 only between lists, so an acknowledgement is allowed there and
            // nowhere else.
            EXPECT_EQ(expected, 1) << "an acknowledgement inside a list";
            continue;
        }
        // The sixth header word is the packet's number. After 6 the count returns to 1 for the
        // next list.
        EXPECT_EQ(Word(*p, 9 + 20), unsigned(expected));
        expected = expected == 6 ? 1 : expected + 1;
    }
}
