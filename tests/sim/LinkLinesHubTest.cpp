// The link's reset line between processes: the line events' frames, and
// three units' cards on one hub's line channel over real sockets (one card
// on the lines of the unit that serves the hub, two on lines of their own
// joined as another process's are). One pulse after a hold zeroes every
// card's counter on the pulse's edge, and every later pulse latches the
// cards' counters at the same instant, however late its frame arrives.
// The cards run from one virtual microsecond clock, started at different
// times, so their counters and sample phases differ until the pulse.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/DspCard.h"
#include "sim/LinkHub.h"
#include "sim/LinkLineFrame.h"
#include "sim/LinkLines.h"
#include "sim/LinkLinesClient.h"
#include "support/LinkLineCard.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace {

using sim::LinkLineEvent;
using sim::LinkLineFrame;
using Frame = std::array<uint8_t, LinkLineFrame::kSize>;

constexpr int kWaitMs = 10000;  // a bound against a lost socket, not a measure

TEST(LinkLineFrameTest, EventsSurviveTheFrameAndBrokenFramesAreRefusedWithTheReason)
{
    for (const LinkLineEvent &e : {LinkLineEvent{LinkLineEvent::kHold, false, 1234567},
                                   LinkLineEvent{LinkLineEvent::kPulse, true, (int64_t(1) << 40) + 5},
                                   LinkLineEvent{LinkLineEvent::kPulse, false, 0}}) {
        const Frame f = LinkLineFrame::Encode(e);
        LinkLineEvent back;
        std::string reason;
        ASSERT_TRUE(LinkLineFrame::Decode(f.data(), &back, &reason)) << reason;
        EXPECT_EQ(back, e);
    }
    const Frame good = LinkLineFrame::Encode({LinkLineEvent::kPulse, true, 99});
    struct Case {
        int at;
        uint8_t value;
        const char *reason;
    };
    for (const Case &c : {Case{0, 0x4D, "bad start byte 4dH"}, Case{1, 9, "unknown line kind 9"},
                          Case{1, 0, "unknown line kind 0"}, Case{2, 0x03, "unknown flags 03H"},
                          Case{3, 1, "reserved byte 01H"}, Case{11, 0x80, "edge time beyond range"}}) {
        Frame bad = good;
        bad[size_t(c.at)] = c.value;
        LinkLineEvent e;
        std::string reason;
        EXPECT_FALSE(LinkLineFrame::Decode(bad.data(), &e, &reason)) << c.reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // A hold with the release flag is no frame either.
    Frame hold = LinkLineFrame::Encode({LinkLineEvent::kHold, false, 5});
    hold[2] = LinkLineFrame::kReleaseFlag;
    LinkLineEvent e;
    EXPECT_FALSE(LinkLineFrame::Decode(hold.data(), &e, nullptr));

    // A stream split anywhere gives its frames whole; after a refused frame
    // nothing more is taken.
    std::vector<uint8_t> stream;
    for (int64_t edge : {10, 20})
        for (uint8_t b : LinkLineFrame::Encode({LinkLineEvent::kPulse, false, edge}))
            stream.push_back(b);
    stream.insert(stream.end(), hold.begin(), hold.end());
    for (uint8_t b : good)
        stream.push_back(b);
    LinkLineFrame decoder;
    std::vector<int64_t> taken;
    auto take = [&](const LinkLineEvent &ev) { taken.push_back(ev.edgeMicros); };
    EXPECT_TRUE(decoder.Feed(stream.data(), 5, take));
    EXPECT_TRUE(decoder.Feed(stream.data() + 5, 14, take));
    EXPECT_FALSE(decoder.Feed(stream.data() + 19, stream.size() - 19, take));
    EXPECT_EQ(taken, (std::vector<int64_t>{10, 20}));
    EXPECT_NE(decoder.Error().find("unknown flags 01H for line kind 1"), std::string::npos) << decoder.Error();
}

using Card = morva::test::LinkLineCard;

class LinkLinesHubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hub.SetLog([this](const std::string &line) {
            std::lock_guard<std::mutex> hold(logMutex);
            log.push_back(line);
            logged.notify_all();
        });
        std::string error;
        ASSERT_TRUE(hub.Listen(home / "hub.sock", &error)) << error;
        for (auto &l : own) {
            l = std::make_unique<sim::LinkLines>();
            clients.push_back(std::make_unique<sim::LinkLinesClient>());
            ASSERT_TRUE(clients.back()->Connect(hub.Path(), *l, &error)) << error;
        }
        // The hub's own lines and the two processes' are on its channel.
        ASSERT_TRUE(morva::test::WaitUntil([&] { return hub.LineEndpoints() == 3; }));
        lines = {&hub.Lines(), own[0].get(), own[1].get()};
        // Three cards started 5013 and 9999 microseconds apart.
        for (int i = 0; i < 3; ++i) {
            now += i == 0 ? 0 : (i == 1 ? 5013 : 4986);
            cards.push_back(std::make_unique<Card>(now));
            cards.back()->card.JoinLinkLines(*lines[size_t(i)]);
        }
        now += 777;
    }
    void TearDown() override
    {
        for (auto &c : clients)
            c->Close();
        hub.Close();
        for (auto &c : cards)
            c->card.LeaveLinkLines();
    }
    // Waits until each unit's lines have acted on so many events from the
    // others.
    void Delivered(const std::vector<int> &counts)
    {
        for (size_t i = 0; i < 3; ++i)
            ASSERT_TRUE(lines[i]->WaitReceived(counts[i], kWaitMs)) << "lines " << i;
    }
    std::vector<uint32_t> Counters()
    {
        std::vector<uint32_t> v;
        for (auto &c : cards)
            v.push_back(c->Counter());
        return v;
    }
    std::vector<uint32_t> Latches()
    {
        std::vector<uint32_t> v;
        for (auto &c : cards)
            v.push_back(c->Latched());
        return v;
    }

    morva::test::TempDir home{"linklines"};
    sim::LinkHub hub;
    std::unique_ptr<sim::LinkLines> own[2];
    std::vector<std::unique_ptr<sim::LinkLinesClient>> clients;
    std::vector<sim::LinkLines *> lines;
    std::atomic<int64_t> now{1'000'000};
    std::vector<std::unique_ptr<Card>> cards;
    std::mutex logMutex;
    std::condition_variable logged;
    std::vector<std::string> log;
};

TEST_F(LinkLinesHubTest, OnePulseAfterAHoldZeroesEveryCardAndLaterPulsesLatchThemTogether)
{
    const std::vector<uint32_t> before = Counters();
    ASSERT_NE(before[0], before[1]);
    ASSERT_NE(before[1], before[2]);

    // The second unit holds the reset (a slave told to), the first holds
    // and pulses it (the master).
    cards[1]->HoldReset();
    Delivered({1, 0, 1});
    for (auto *l : lines)
        EXPECT_TRUE(l->Held());
    cards[0]->HoldReset();
    cards[0]->PulseReset();
    Delivered({1, 2, 3});
    for (auto *l : lines)
        EXPECT_FALSE(l->Held());
    EXPECT_EQ(Latches(), (std::vector<uint32_t>{0, 0, 0})) << "every counter zeroed on the one edge";

    // From the edge on, every card counts the same samples whatever its
    // phase was: 12345 us at 48 kHz is 592.56 samples.
    now += 12345;
    EXPECT_EQ(Counters(), (std::vector<uint32_t>{592, 592, 592}));

    // A card that falls 37 samples behind, then a plain pulse from the
    // third unit: the latch is read on the pulse's edge on every card (the
    // frames arrive later; the clock moves on before they are read).
    cards[2]->card.OffsetCounter(-37);
    now += 1000;
    cards[2]->PulseReset();
    now += 250;
    Delivered({2, 3, 3});
    const uint32_t at = 13345 * 48000 / 1'000'000;  // 640 samples after the zeroing edge
    EXPECT_EQ(Latches(), (std::vector<uint32_t>{at, at, at - 37}));
    for (auto *l : lines)
        EXPECT_FALSE(l->Held()) << "a plain pulse holds nothing";
    EXPECT_EQ(hub.LineEventsCarried(), 4);
}

// A frame that is not a line event is not passed on: the hub says why in
// its log and ends that endpoint's line channel; the others go on.
TEST_F(LinkLinesHubTest, ABrokenFrameFromAPeerIsRefusedWithALogLineAndGoesNoFurther)
{
    std::string error;
    const int raw = sim::LinkHubClient::Dial(sim::LinkHub::LinesPath(hub.Path()), &error);
    ASSERT_GE(raw, 0) << error;
    ASSERT_TRUE(morva::test::WaitUntil([&] { return hub.LineEndpoints() == 4; }));
    Frame bad = LinkLineFrame::Encode({LinkLineEvent::kPulse, true, 5});
    bad[1] = 7;
    ASSERT_EQ(::send(raw, bad.data(), bad.size(), MSG_NOSIGNAL), ssize_t(bad.size()));
    // The hub closes the channel: the peer reads its end.
    uint8_t b = 0;
    EXPECT_EQ(::recv(raw, &b, 1, 0), 0);
    ::close(raw);
    {
        std::unique_lock<std::mutex> hold(logMutex);
        ASSERT_TRUE(logged.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] { return !log.empty(); }));
        EXPECT_NE(log[0].find("refused a line frame from endpoint"), std::string::npos) << log[0];
        EXPECT_NE(log[0].find("unknown line kind 7"), std::string::npos) << log[0];
    }
    EXPECT_EQ(hub.LineEventsCarried(), 0);
    for (auto *l : lines) {
        EXPECT_EQ(l->Received(), 0);
        EXPECT_EQ(l->Pulses(), 0);
    }
    // The channel still carries the others' events.
    cards[1]->PulseReset();
    Delivered({1, 0, 1});
    EXPECT_EQ(hub.LineEventsCarried(), 1);
}

}  // namespace
