// The 9-pin slave judged by an outside edit controller: a python peer on a
// pseudo-terminal (raw termios) cues the recorder to 01:00:00:00, polls
// status until the cue is complete, plays, reads the current time every
// frame and stops. The receiver reads the line on its own thread (a silence
// of 10 ms stands for the receive time-out), the transport task runs on
// another, and a controller double plays at 30 frames a second of the host
// clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "NinePinFixture.h"
#include "audio/SMPTE.h"
#include "support/Process.h"

namespace ninepintest {
namespace {

using morva::test::Shell;

// Plays at the sample rate of the host clock from where it was cued.
class PlayingDouble : public NinePinDouble {
public:
    SampleNumber CurSample() override
    {
        std::lock_guard<std::mutex> lock(m);
        return SampleNumber(Now());
    }
    int GotoSampleWithSlip(SampleNumber p) override
    {
        NinePinDouble::GotoSampleWithSlip(p);
        std::lock_guard<std::mutex> lock(m);
        base = (long long)p;
        return 0;
    }
    int SyncPlay(int f, unsigned long count, SampleNumber *received, int delay, SampleNumber *pos) override
    {
        NinePinDouble::SyncPlay(f, count, received, delay, pos);
        std::lock_guard<std::mutex> lock(m);
        started = std::chrono::steady_clock::now();
        return 0;
    }
    int Stop() override
    {
        std::lock_guard<std::mutex> lock(m);
        base = Now();
        state = 0;
        stoppedAt = base;
        return 0;
    }
    std::atomic<long long> stoppedAt{-1};

private:
    long long Now()
    {
        if (state != 1)
            return base;
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        return base + us * 48 / 1000;
    }
    std::mutex m;
    long long base = SampleNumber(0).Bias();
    std::chrono::steady_clock::time_point started;
};

class NinePinPeer : public NinePinTest {
protected:
    void SetUp() override
    {
        NinePinTest::SetUp();
        ninepin::Target(&player);
        clock.reset();  // the host clock: the peer keeps real time
        player.rate = 5;
        rx->Enable(1);
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        path = ptsname(master);
        rx->SendHook([this](const unsigned char *b, int n) { (void)!write(master, b, size_t(n)); });
        line = std::thread([this] {
            while (!done.load()) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) {
                    rx->ReceiveWord(0);
                    continue;
                }
                unsigned char buf[64];
                const ssize_t n = read(master, buf, sizeof buf);
                for (ssize_t i = 0; i < n; ++i)
                    rx->ReceiveWord(0x0100 | buf[i]);
            }
        });
        task = std::thread([this] {
            while (!done.load())
                if (!tx->RunOnce())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    void TearDown() override
    {
        done = true;
        if (line.joinable())
            line.join();
        if (task.joinable())
            task.join();
        if (master >= 0)
            close(master);
        NinePinTest::TearDown();
    }

    PlayingDouble player;
    int master = -1;
    std::string path;
    std::atomic<bool> done{false};
    std::thread line, task;
};

int Frames(const std::string &tc)
{
    int h, m, s, f;
    std::sscanf(tc.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f);
    return ((h * 60 + m) * 60 + s) * 30 + f;
}

TEST_F(NinePinPeer, AnEditControllerCuesPlaysAndStops)
{
    int status = -1;
    const std::string out =
        Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/ninepin_peer.py " + path + " edit:3", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("cue 100111"), std::string::npos) << out;
    EXPECT_NE(out.find("cued"), std::string::npos) << out;
    EXPECT_NE(out.find("play 100111"), std::string::npos) << out;
    // The times the controller read while playing run on at real time: each
    // step no further than the real time from the earlier read going out to
    // this one's reply coming in, and no less than from the earlier reply to
    // this read going out, a frame spare each way for rounding (a loaded host
    // may hold a read or a reply back, never the time ahead or behind).
    const auto Words = [&](const std::string &key) {
        const size_t at = out.find("\n" + key + " ");
        EXPECT_NE(at, std::string::npos) << out;
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + key.size() + 2;
        return out.substr(from, out.find('\n', from) - from);
    };
    std::istringstream in(Words("times"));
    std::vector<int> frames;
    for (std::string tc; in >> tc;)
        frames.push_back(Frames(tc));
    std::istringstream spanWords(Words("times_at"));
    std::vector<std::pair<long, long>> at;  // ms the read went out, ms its reply came in
    for (std::string t; spanWords >> t;)
        at.emplace_back(std::stol(t), std::stol(t.substr(t.find('/') + 1)));
    ASSERT_GT(frames.size(), 45u) << out;
    ASSERT_EQ(at.size(), frames.size()) << out;
    EXPECT_GE(frames.front(), Frames("01:00:00:00"));
    EXPECT_LE(frames.front(), Frames("01:00:00:05"));
    for (size_t i = 1; i < frames.size(); ++i) {
        const long d = frames[i] - frames[i - 1];
        EXPECT_LE(d, (at[i].second - at[i - 1].first) * 30 / 1000 + 1) << "read " << i << "\n" << out;
        EXPECT_GE(d, (at[i].first - at[i - 1].second) * 30 / 1000 - 1) << "read " << i << "\n" << out;
    }
    // Over the whole play the same holds, so a clock at the wrong rate shows.
    const long whole = frames.back() - frames.front();
    EXPECT_LE(whole, (at.back().second - at.front().first) * 30 / 1000 + 1) << out;
    EXPECT_GE(whole, (at.back().first - at.front().second) * 30 / 1000 - 1) << out;
    // The stop ends where the controller stopped.
    ASSERT_NE(player.stoppedAt.load(), -1);
    unsigned char tc[5];
    ninepin::SetSMPTETime(tc, SampleNumber(player.stoppedAt.load()).Unbias(), 5, 48000);
    char expect[32];
    std::snprintf(expect, sizeof expect, "stopped at 74 00 %02x %02x %02x %02x", tc[0], tc[1], tc[2], tc[3]);
    EXPECT_NE(out.find(expect), std::string::npos) << out;
    const auto calls = player.Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].rfind("GotoSlip ", 0), 0u);
    EXPECT_EQ(calls[1].rfind("MuteAudio", 0), 0u);
    EXPECT_EQ(calls[2].rfind("SyncPlay 1 ", 0), 0u);
}

}  // namespace
}  // namespace ninepintest
