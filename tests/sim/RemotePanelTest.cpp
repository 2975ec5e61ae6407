// The simulated remote-bus panel at the line's pace, judged by the bytes on
// its pseudo-terminal: every poll of a long stream answered once and in
// order, and a key pressed while the panel holds replies for polls still on
// their way down the line goes out ahead of them.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sim/RemoteBusDecoder.h"
#include "sim/RemoteBusResponder.h"
#include "sim/RemotePanel.h"
#include "support/WaitUntil.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWaitMs = 10'000;

// Reads what the panel sends until `want` bytes came or nothing more comes
// within a second after the panel said it sent them all.
Bytes ReadReplies(int fd, size_t want, const sim::RemotePanel &panel, long polls)
{
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
            uint8_t b[512];
            const ssize_t n = read(fd, b, sizeof b);
            if (n > 0)
                got.insert(got.end(), b, b + n);
        } else if (panel.Replies(sim::RemoteBusResponder::FrontPanel) >= polls) {
            // All sent and a tenth of a second without more: give the last
            // bytes one more look before giving up.
            if (poll(&p, 1, 1000) <= 0)
                break;
        }
    }
    return got;
}

TEST(RemotePanelPacing, AKeyPressedWhileRepliesAreHeldGoesOutAheadOfTheLaterPollsAndEveryPollIsAnsweredOnce)
{
    sim::RemotePanel panel;
    std::string error;
    ASSERT_TRUE(panel.Start(sim::RemotePanel::Pace::Line, &error)) << error;
    const int fd = open(panel.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    // 64 front-panel polls, each followed by 63 bytes that are none: about
    // 0.7 s of the line, taken by the panel a part at a time.
    constexpr long kPolls = 64;
    Bytes stream;
    for (long i = 0; i < kPolls; ++i) {
        stream.push_back(sim::RemoteBusDecoder::kFrontPanelPoll);
        stream.insert(stream.end(), 63, 0x00);
    }
    std::atomic<bool> written{false};
    std::thread writer([&] {
        size_t at = 0;
        while (at < stream.size()) {
            const ssize_t w = write(fd, stream.data() + at, stream.size() - at);
            if (w > 0)
                at += size_t(w);
            else if (!(w < 0 && errno == EINTR))
                break;
        }
        written = true;
    });

    // What the front panel answers with the key up and with it down.
    sim::RemoteBusResponder model;
    const Bytes up = model.Reply(sim::RemoteBusDecoder::kFrontPanelPoll);
    ASSERT_TRUE(model.Key(sim::RemoteBusResponder::FrontPanel, 1, 0, true));
    const Bytes down = model.Reply(sim::RemoteBusDecoder::kFrontPanelPoll);
    ASSERT_EQ(up.size(), 8u);
    ASSERT_NE(up, down);

    // Pressed while polls wait for their place on the line.
    ASSERT_TRUE(morva::test::WaitUntil([&] { return panel.Held() > 0; }, std::chrono::milliseconds(kWaitMs)));
    const long before = panel.Replies(sim::RemoteBusResponder::FrontPanel);
    ASSERT_TRUE(panel.Press(sim::RemoteBusResponder::FrontPanel, 1, 0, kWaitMs));
    const long atPress = panel.Replies(sim::RemoteBusResponder::FrontPanel);

    const Bytes got = ReadReplies(fd, size_t(kPolls) * up.size(), panel, kPolls);
    writer.join();
    EXPECT_TRUE(written);
    close(fd);

    // Every poll answered once, in order: the replies before the press
    // with the key up, every reply from the press on with it down.
    ASSERT_EQ(got.size(), size_t(kPolls) * up.size());
    // The panel counts a frame's replies once their write returns, which
    // can be after the reader has them.
    (void)morva::test::WaitUntil([&] { return panel.Replies(sim::RemoteBusResponder::FrontPanel) >= kPolls; },
                                 std::chrono::milliseconds(kWaitMs));
    EXPECT_EQ(panel.Replies(sim::RemoteBusResponder::FrontPanel), kPolls);
    EXPECT_EQ(panel.Held(), 0);
    long firstDown = -1;
    for (long i = 0; i < kPolls; ++i) {
        const Bytes reply(got.begin() + i * 8, got.begin() + (i + 1) * 8);
        if (firstDown < 0 && reply == down)
            firstDown = i;
        EXPECT_EQ(reply, firstDown < 0 ? up : down) << "reply " << i;
    }
    // The key went out in the reply to a poll after those answered before
    // the press, and while later polls were still to be answered.
    EXPECT_GE(firstDown, before);
    EXPECT_LT(firstDown, atPress);
    panel.Stop();
}

// A key waits for the reply that carries it for as long as the bus goes on
// polling, though the reply comes later than one window (here the panel is
// silent for longer than the window, as a panel's reply held on a loaded
// host); on a bus that polls nothing the key fails within the window.
TEST(RemotePanelKeys, AKeyWaitsForItsReplyWhileTheBusPollsAndFailsOnABusThatStoppedPolling)
{
    sim::RemotePanel panel;
    std::string error;
    ASSERT_TRUE(panel.Start(sim::RemotePanel::Pace::Off, &error)) << error;
    const int fd = open(panel.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    // No poll at all: the press is not carried (the key stays down).
    EXPECT_FALSE(panel.Press(sim::RemoteBusResponder::FrontPanel, 1, 0, 200));
    EXPECT_EQ(panel.Replies(sim::RemoteBusResponder::FrontPanel), 0);

    // Polls all along, answered only after a silence longer than the
    // release's window.
    panel.Silence(1500);
    std::atomic<bool> stop{false};
    Bytes got;
    std::thread poller([&] {
        const uint8_t poll = sim::RemoteBusDecoder::kFrontPanelPoll;
        while (!stop) {
            if (write(fd, &poll, 1) < 0 && errno != EINTR)
                break;
            pollfd p{fd, POLLIN, 0};
            while (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                uint8_t b[256];
                const ssize_t n = read(fd, b, sizeof b);
                if (n <= 0)
                    break;
                got.insert(got.end(), b, b + n);
            }
        }
    });
    const bool released = panel.Release(sim::RemoteBusResponder::FrontPanel, 1, 0, 1000);
    stop = true;
    poller.join();
    // What was written and not yet read.
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
        uint8_t b[256];
        const ssize_t n = read(fd, b, sizeof b);
        if (n <= 0)
            break;
        got.insert(got.end(), b, b + n);
    }
    close(fd);
    panel.Stop();
    EXPECT_TRUE(released);

    // The replies after the silence carry the key up.
    sim::RemoteBusResponder model;
    const Bytes up = model.Reply(sim::RemoteBusDecoder::kFrontPanelPoll);
    ASSERT_GE(got.size(), up.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + std::ptrdiff_t(up.size())), up);
}

}  // namespace
