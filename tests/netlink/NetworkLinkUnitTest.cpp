// The unit on real UDP sockets of the loopback, judged by tools/netremote.py
// as the controller: the ID exchange, the sender check, where replies go,
// network control off, a corrupted datagram and the controller call.
#include <cstdio>
#include <thread>

#include "NetUnitFixture.h"
#include "netlink/NetworkLinkCommands.h"
#include "support/LogCapture.h"

using morva::test::LogCapture;
using morva::test::WaitUntil;
using netlinktest::Has;
using netlinktest::NetUnitTest;

namespace {

std::string Hex4(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

std::string Int(unsigned v) { return std::to_string(v); }

}  // namespace

TEST_F(NetUnitTest, ScanBringsTheUnitsIDAndTagAndAScanWithDataBringsNothing)
{
    StartUnit("127.0.0.11", "local", 3);
    LogCapture log;
    const std::string tag = Hex4(link->UniqueTag());
    auto out = Peer("client c 127.0.1.11\n"
                    "send c SCAN_ALL_SLAVES data=01\n"
                    "send c SCAN_ALL_SLAVES\n"
                    "recv c\n"
                    "pending c\n");
    ASSERT_EQ(out.size(), 2u) << testing::PrintToString(out);
    EXPECT_TRUE(Has(out[0], {"c from 127.0.0.11:8932 REQUEST_SLAVE_ID", "id=3", ("unit_tag=" + tag).c_str()}))
        << out[0];
    EXPECT_EQ(out[1], "c none") << "the scan with a data byte was not answered";
    EXPECT_EQ(log.Count("Unknown SCAN_ALL_SLAVES format"), 1) << log.Text();
    EXPECT_EQ(log.Count(("Requesting Slave ID=03 Tag=" + tag + "H").c_str()), 1) << log.Text();
    EXPECT_EQ(link->Mode(), NetworkLink::kSlave);
}

TEST_F(NetUnitTest, GrantAndDuplicateAreAcknowledgedOnlyForThisUnitWithItsTag)
{
    StartUnit("127.0.0.12", "local", 3);
    const unsigned tag = link->UniqueTag();
    const std::string t = "tag=" + Int(tag);
    const std::string other = "tag=" + Int(tag ^ 0x5555);
    struct Case {
        const char *what;
        std::string step;
        bool acked;
        int duplicateAfter;
    };
    const Case cases[] = {
        {"grant, other tag", "send c GRANT_SLAVE_ID dest=0x04 " + other, false, 0},
        {"grant, tag 0", "send c GRANT_SLAVE_ID dest=0x04 tag=0", false, 0},
        {"grant, another unit's bit", "send c GRANT_SLAVE_ID dest=0x02 " + t, false, 0},
        {"grant to all units", "send c GRANT_SLAVE_ID dest=0xff " + t, true, 0},
        {"grant", "send c GRANT_SLAVE_ID dest=0x04 " + t, true, 0},
        {"duplicate, other tag", "send c DUPLICATE_SLAVE_ID dest=0x04 " + other, false, 0},
        {"duplicate, another unit's bit", "send c DUPLICATE_SLAVE_ID dest=0x08 " + t, false, 0},
        {"duplicate to all units", "send c DUPLICATE_SLAVE_ID dest=0xff " + t, true, 1},
        // In the duplicate-ID state only a grant to the unit's own bit ends
        // it.
        {"poll for us", "send c POLL_SLAVES dest=0x04 " + t, false, 1},
        {"grant to all units, duplicate", "send c GRANT_SLAVE_ID dest=0xff " + t, false, 1},
        {"duplicate to all units, duplicate", "send c DUPLICATE_SLAVE_ID dest=0xff " + t, false, 1},
        {"duplicate again", "send c DUPLICATE_SLAVE_ID dest=0x04 " + t, true, 1},
        {"grant, other tag, duplicate", "send c GRANT_SLAVE_ID dest=0x04 " + other, false, 1},
        {"grant resolves", "send c GRANT_SLAVE_ID dest=0x04 " + t, true, 0},
        {"duplicate", "send c DUPLICATE_SLAVE_ID dest=0x04 " + t, true, 1},
        {"grant resolves again", "send c GRANT_SLAVE_ID dest=0x04 " + t, true, 0},
    };
    LogCapture log;
    for (const Case &c : cases) {
        // A scan after the case: its REQUEST_SLAVE_ID comes after any
        // acknowledgement of the case, so "pending" sees all of them.
        auto out = Peer("client c 127.0.1.12\n" + c.step + "\nsend c SCAN_ALL_SLAVES\nrecv c\npending c\n");
        std::vector<std::string> acks;
        for (const auto &line : out)
            if (line.find("SLAVE_ACK") != std::string::npos)
                acks.push_back(line);
        if (c.acked) {
            ASSERT_EQ(acks.size(), 1u) << c.what << testing::PrintToString(out);
            const char *command =
                c.step.find("GRANT") != std::string::npos ? "acked=GRANT_SLAVE_ID" : "acked=DUPLICATE_SLAVE_ID";
            EXPECT_TRUE(Has(acks[0], {"slave=3", command, ("tag=" + Int(tag)).c_str()})) << acks[0];
        } else {
            EXPECT_TRUE(acks.empty()) << c.what << testing::PrintToString(out);
        }
        EXPECT_EQ(link->DuplicateIDdisableFlag(), c.duplicateAfter) << c.what;
    }
    EXPECT_EQ(log.Count("we must be sent a GRANT_SLAVE_ID with matching ID and uniqueTag"), 1) << log.Text();
    EXPECT_EQ(log.Count("DQT: Ok, duplicate ID resolved"), 2);
    EXPECT_EQ(log.Count("DQT: We still have a duplicate ID"), 1);
    EXPECT_EQ(link->PollsRouted(), 0) << "a unit with a duplicate ID answers no polls";
}

TEST_F(NetUnitTest, RepliesGoToTheRequestsSenderAndAStrangerChangesNothing)
{
    StartUnit("127.0.0.13", "127.0.1.13, 127.0.1.14", 2);
    const std::string t = "tag=" + Int(link->UniqueTag());
    LogCapture log;
    // a asks; b (also allowed) and a stranger (127.0.1.15) send before the
    // answer is read. The grant's acknowledgement goes to a; the stranger
    // gets nothing and moves nothing.
    auto out = Peer("client a 127.0.1.13\nclient b 127.0.1.14\nclient x 127.0.1.15\n"
                    "send a GRANT_SLAVE_ID dest=0x02 " +
                    t +
                    "\n"
                    "send b POLL_SLAVES dest=0x02\n"
                    "send x SCAN_ALL_SLAVES\n"
                    "send x GRANT_SLAVE_ID dest=0x02 " +
                    t +
                    "\n"
                    "recv a\n"
                    // b's scan: the REQUEST_SLAVE_ID goes to the last sender
                    // taken, b, not to the stranger who sent after it.
                    "send b SCAN_ALL_SLAVES\n"
                    "send x SCAN_ALL_SLAVES\n"
                    "recv b\nrecv b\n"
                    "pending a\npending b\npending x\n");
    ASSERT_EQ(out.size(), 6u) << testing::PrintToString(out);
    EXPECT_TRUE(Has(out[0], {"a from 127.0.0.13:8932 SLAVE_ACK", "acked=GRANT_SLAVE_ID", "slave=2"})) << out[0];
    // b's poll is answered to b.
    EXPECT_TRUE(Has(out[1], {"b from 127.0.0.13:8932 SLAVE_STATUS"})) << out[1];
    EXPECT_TRUE(Has(out[2], {"b from 127.0.0.13:8932 REQUEST_SLAVE_ID", "id=2"})) << out[2];
    EXPECT_EQ(out[3], "a none");
    EXPECT_EQ(out[4], "b none");
    EXPECT_EQ(out[5], "x none");
    EXPECT_EQ(log.Count("NLNK: datagram from 127.0.1.15 dropped: not a sender this unit takes"), 1)
        << "one line per sender a minute: " << log.Text();
    EXPECT_EQ(link->PollsRouted(), 1);
}

TEST_F(NetUnitTest, WithNetworkControlOffEveryDatagramIsRejected)
{
    StartUnit("127.0.0.14", "local", 1, 0);
    ASSERT_TRUE(WaitUntil([&] { return controller->NetworkLinkFlag() == 0; }));
    // The transmitter waits with no limit: it wakes for nothing but a packet.
    ASSERT_TRUE(WaitUntil([&] { return tx->WaitingUnbounded(); }));
    const long settled = tx->Wakes();
    MORVA_DQTDebugFlag = 1;
    LogCapture log;
    auto out = Peer("client c 127.0.1.16\n"
                    "send c PLAY flags=1\n"
                    "send c SCAN_ALL_SLAVES flags=2\n"
                    "recv c\npending c\n");
    ASSERT_EQ(out.size(), 2u) << testing::PrintToString(out);
    EXPECT_TRUE(Has(out[0], {"SLAVE_RETURN_DATA", "answers=SCAN_ALL_SLAVES", "type=1", "size=4", "code=8"})) << out[0];
    EXPECT_EQ(out[1], "c none") << "the PLAY asked for no return data";
    EXPECT_EQ(log.Count("Incoming UDP packet rejected!"), 2) << log.Text();
    EXPECT_EQ(tx->Sent(), 1);
    // Woken by the one reply and by the short wait after it; then no limit
    // again.
    ASSERT_TRUE(WaitUntil([&] { return tx->WaitingUnbounded(); }));
    EXPECT_EQ(tx->Wakes(), settled + 2);
    EXPECT_EQ(rx->Assembled(), 0);
}

TEST_F(NetUnitTest, ACorruptedDatagramIsCountedAndTheNextIsProcessed)
{
    StartUnit("127.0.0.15", "local", 1);
    // A SCAN_ALL_SLAVES with its checksum byte wrong, then a good one; and a
    // datagram shorter than its packet.
    auto out = Peer("client c 127.0.1.17\n"
                    "raw c ff00000000010a00000000010000000b\n"
                    "raw c ff00000000010a0000000002000000\n"
                    "send c SCAN_ALL_SLAVES\n"
                    "recv c\npending c\n");
    ASSERT_EQ(out.size(), 2u) << testing::PrintToString(out);
    EXPECT_TRUE(Has(out[0], {"REQUEST_SLAVE_ID", "id=1"})) << out[0];
    EXPECT_EQ(out[1], "c none");
    EXPECT_EQ(rx->Errors()->Count(ErrorTimer::Checksum), 1);
    EXPECT_EQ(rx->Errors()->Count(ErrorTimer::Protocol), 1);
}

TEST_F(NetUnitTest, ABusyControllerHoldsUpNoPollAndIsCalledOnlyWhenNeeded)
{
    StartUnit("127.0.0.16", "local", 1);
    auto calls = [&] {
        int n = 0;
        for (const auto &name : CallNames())
            n += name == "NetworkLinkFlag";
        return n;
    };
    // The receiver's call at its start; the link task's idle mode at its
    // start makes the first datagram call again.
    ASSERT_TRUE(WaitUntil([&] { return calls() >= 1; }));
    auto out = Peer("client c 127.0.1.18\nsend c SCAN_ALL_SLAVES\nrecv c\n");
    ASSERT_EQ(out.size(), 1u);
    const int settled = calls();
    EXPECT_LE(settled, 2);
    // Hold the controller task in a command while polls arrive.
    std::atomic<bool> entered{false}, open{false};
    engine->onSlip = [&](int, int, unsigned short *) {
        entered = true;
        while (!open.load())
            std::this_thread::yield();
        return err::NoError;
    };
    std::thread busy([&] { (void)controller->SlipDelta(1, 1, nullptr); });
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    out = Peer("client c 127.0.1.18\n"
               "send c POLL_SLAVES dest=0x01\nsend c POLL_SLAVES dest=0x01\nsend c POLL_SLAVES dest=0xff\n"
               "send c SCAN_ALL_SLAVES\nrecv c\nrecv c\nrecv c\nrecv c\n");
    ASSERT_EQ(out.size(), 4u);
    // The polls are answered while the controller is busy.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Has(out[i], {"SLAVE_STATUS"})) << out[i];
    EXPECT_TRUE(Has(out[3], {"REQUEST_SLAVE_ID"})) << out[3];
    EXPECT_EQ(link->PollsRouted(), 3) << "the polls were routed while the controller was busy";
    open = true;
    busy.join();
    EXPECT_EQ(calls(), settled) << "no call while the preference and the switch agree";
    // The preference changes: the next datagram calls once.
    controller->Prefs()->NetworkControlFlag(0);
    Peer("client c 127.0.1.18\nsend c POLL_SLAVES dest=0x01\n");
    ASSERT_TRUE(WaitUntil([&] { return controller->NetworkLinkFlag() == 0; }));
    EXPECT_EQ(calls(), settled + 1);
    // The link leaves slave mode: the next datagram calls once more.
    link->SelectIdleMode();
    Peer("client c 127.0.1.18\nsend c POLL_SLAVES dest=0x01\nsend c POLL_SLAVES dest=0x01\n");
    ASSERT_TRUE(WaitUntil([&] { return link->Mode() == NetworkLink::kSlave; }));
    EXPECT_EQ(calls(), settled + 2);
}
