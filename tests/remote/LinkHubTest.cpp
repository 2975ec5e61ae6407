// The simulated link line: every byte reaches every other endpoint, never
// the writer; faults on request; the socket a unit joins from another
// process; and a master's transmitter and receiver polling two scripted
// slaves on it in real time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "LinkFixture.h"
#include "rtx/ErrorText.h"
#include "sim/LinkHub.h"
#include "support/LogCapture.h"
#include "support/ScriptedLinkPeer.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace {

using namespace linktest;
using morva::test::ScriptedLinkPeer;

struct Collector {
    std::mutex m;
    Bytes seen;
    void Add(uint8_t b)
    {
        std::lock_guard<std::mutex> hold(m);
        seen.push_back(b);
    }
    Bytes Get()
    {
        std::lock_guard<std::mutex> hold(m);
        return seen;
    }
};

TEST(LinkHubTest, BytesReachEveryOtherEndpointWithFaultsOnRequest)
{
    sim::LinkHub hub;
    Collector a, b, c;
    const int ia = hub.Join([&](uint8_t x) { a.Add(x); });
    hub.Join([&](uint8_t x) { b.Add(x); });
    hub.Join([&](uint8_t x) { c.Add(x); });
    const Bytes sent = {1, 2, 3, 4};
    hub.Write(ia, sent.data(), 4);
    EXPECT_TRUE(a.Get().empty()) << "no echo";
    EXPECT_EQ(b.Get(), sent);
    EXPECT_EQ(c.Get(), sent);
    hub.DropNext(1);
    hub.CorruptNext(1);
    hub.Write(ia, sent.data(), 4);
    // The first byte dropped, the second corrupted.
    EXPECT_EQ(b.Get(), (Bytes{1, 2, 3, 4, 2 ^ 0x10, 3, 4}));
    EXPECT_EQ(hub.BytesCarried(), 7);
}

TEST(LinkHubTest, TheSocketIsTheUsersAloneAndCarriesBytesBetweenClients)
{
    morva::test::TempDir home("linkhub");
    const std::string path = home.Path() + "/hub.sock";
    sim::LinkHub hub;
    std::string error;
    ASSERT_TRUE(hub.Listen(path, &error)) << error;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Collector got;
    sim::LinkHubClient one, two;
    ASSERT_TRUE(one.Connect(path, nullptr, &error)) << error;
    ASSERT_TRUE(two.Connect(
        path, [&](uint8_t x) { got.Add(x); }, &error))
        << error;
    // Both are joined once the hub has accepted them.
    const Bytes sent = {0x10, 0x20, 0x30};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.Get().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        if (got.Get().empty())
            one.Write(sent.data(), 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Bytes seen = got.Get();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(Bytes(seen.begin(), seen.begin() + 3), sent);
    // A bad path is a clear error.
    sim::LinkHubClient none;
    EXPECT_FALSE(none.Connect(home.Path() + "/nobody.sock", nullptr, &error));
    EXPECT_NE(error.find("cannot reach link hub"), std::string::npos) << error;
}

// The master's transmitter writes to the hub and its receiver takes what
// the slaves answer, on real threads and the real clock.
class LinkHubPollingTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        link = std::make_unique<RovazUriz>();
        link->OpenQueues();
        tx = std::make_unique<RovazUrizTransmitter>(nullptr);
        tx->OpenQueue();
        rx = std::make_unique<RovazUrizReceiver>(nullptr);
        master = hub.Join([this](uint8_t b) {
            ++delivered;
            rx->OnWord(0x100 | b);
        });
        tx->LineSink([this](const uint8_t *b, int n) {
            hub.Write(master, b, n);
            return n;
        });
        link->LinkFlag(true);
        link->SlaveModeFlag(false);
        link->SoloMode(false, 1);
        link->IsPolling(true);
    }
    void TearDown() override
    {
        running = false;
        if (loop.joinable())
            loop.join();
        hub.Leave(master);
        rx.reset();
        tx.reset();
        link.reset();
        morva::test::TickTest::TearDown();
    }
    void Run()
    {
        loop = std::thread([this] {
            long long wait = -1;
            while (running) {
                wait = tx->RunOne(wait == 0 ? 10'000 : wait);
                if (tick++ % 4 == 0)
                    link->Tick();
            }
        });
    }

    sim::LinkHub hub;
    int master = 0;
    std::unique_ptr<RovazUriz> link;
    std::unique_ptr<RovazUrizTransmitter> tx;
    std::unique_ptr<RovazUrizReceiver> rx;
    std::atomic<bool> running{true};
    std::thread loop;
    int tick = 0;
    std::atomic<int> delivered{0};
};

TEST_F(LinkHubPollingTest, TwoScriptedSlavesArePolledInTurnAndASilentOneIsDropped)
{
    morva::test::LogCapture log;
    ScriptedLinkPeer two(hub), five(hub);
    ScriptedLinkPeer::Slave s2, s5;
    s2.id = 2;
    s2.masks[0] = 0x3;
    s5.id = 5;
    s5.name = "Bass";
    two.PlaySlave(s2);
    five.PlaySlave(s5);
    link->SlaveActive(2, true);
    link->SlaveActive(5, true);
    link->FindLowestActiveSlave();
    Run();
    ASSERT_TRUE(five.WaitFor([](auto &heard) {
        int polls = 0;
        for (auto &h : heard)
            polls += h.message.command == 9;
        return polls >= 20;
    }));
    // Polls alternate between the two. A reply a loaded host holds back
    // past a tenth of the poll time is polled again at once; the master
    // logs each such repoll, and only those may repeat a slave.
    std::vector<int> order;
    for (auto &h : two.HeardFrames())
        if (h.message.command == 9)
            order.push_back(h.message.dest);
    ASSERT_GE(order.size(), 10u);
    int repeats = 0;
    for (size_t i = 1; i < order.size(); ++i)
        repeats += order[i] == order[i - 1];
    EXPECT_LE(repeats, log.Count("Repolling slave")) << "polls to one slave in a row without a repoll";
    EXPECT_EQ(log.Count("Lost comm"), 0) << two.PollsAnswered() << " answered, " << delivered << " delivered, "
                                         << rx->PacketsTaken() << " taken, " << rx->Errors().Count(ErrorTimer::Checksum)
                                         << " checksum " << rx->Errors().Count(ErrorTimer::Protocol);
    EXPECT_EQ(link->SlaveStatus(2).MaskOf(RovazUrizSlaveStatus::kArm), 0x3u);

    // Both carry out WAIT_FOR_SLAVES and report it in their next reply.
    EXPECT_EQ(link->WaitForSlaves(2, 0), 0);

    // Slave 5 goes silent: it is given up and dropped. The master's line
    // gives its last poll's time and the time it gave up; never before the
    // poll time has passed. (How soon after it gives up is the transmitter
    // step's own test, on the virtual clock: a loaded host may hold this
    // thread back any time.)
    five.Answer(false);
    ASSERT_TRUE(morva::test::WaitForLog(log, "Lost comm with slave=05", std::chrono::seconds(30)));
    long long ackTime = 0, curTime = 0;
    const std::string text = log.Text();
    const size_t lost = text.find("Lost comm with slave=05");
    ASSERT_EQ(
        std::sscanf(text.c_str() + lost, "Lost comm with slave=05, ackTime=%lld curTime=%lld", &ackTime, &curTime), 2)
        << text.substr(lost, 80);
    EXPECT_GE(curTime - ackTime, RovazUrizTransmitter::kDefaultPollUnitUs);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return !link->SlaveActive(5); }));
    EXPECT_TRUE(link->SlaveActive(2));
}

}  // namespace
