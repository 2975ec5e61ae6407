// AudioPellucor's period transfer against recording stand-ins for the
// streams and the card: the card offsets, the event marking, the off-line
// tracks, the paused period and the cue's priming; and the audio thread's
// timing on the runtime's virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "audio/AudioPellucor.h"
#include "audio/AudioStreams.h"
#include "audio/Tovel.h"
#include "rtx/RTXClock.h"
#include "sim/HostAudioPlane.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

namespace {

constexpr int kS = 64, kC = 4;

// Hands out one whole buffer per call and notes every call.
class Streams : public AudioStreams {
public:
    struct Call {
        char what;  // 'p' playback, 'r' record, 'P' played, 'R' recorded
        int track;
        long long time;
        int samples, offset;
        std::vector<int> kinds;
    };
    Streams() { Install(this); }
    ~Streams() override { Remove(this); }
    err::Code GetPlaybackPointer(int track, AudioBufferMap *map) override
    {
        calls.push_back({'p', track, map->time, map->samples, map->offset[0], {}});
        map->data[0] = memory;
        map->bytes[0] = map->samples * 3;
        return err::NoError;
    }
    void PlaybackAudioTransferred(int track) override { calls.push_back({'P', track, 0, 0, 0, {}}); }
    err::Code GetRecordPointer(int track, AudioBufferMap *map, AudioEventList *events) override
    {
        Call c{'r', track, map->time, map->samples, map->offset[0], {}};
        for (int i = 0; events && i < events->count; ++i)
            c.kinds.push_back(events->events[i].kind);
        calls.push_back(c);
        map->data[0] = memory;
        map->bytes[0] = map->samples * 3;
        return err::NoError;
    }
    void RecordAudioTransferred(int track, SampleNumber time) override
    {
        calls.push_back({'R', track, (long long)time, 0, 0, {}});
    }
    int Count(char what, int track = -1) const
    {
        int n = 0;
        for (const Call &c : calls)
            n += c.what == what && (track < 0 || c.track == track);
        return n;
    }
    std::vector<Call> calls;
    unsigned char memory[kS * 3] = {};
};

// The interface with the card calls noted instead of sent.
class Interface : public AudioPellucor {
public:
    struct Send {
        char what;  // 's' send, 'r' receive, 'm' mix
        int a, samples, offset;
    };
    err::Code SendAudio(const unsigned char *, int bytes, int offset) override
    {
        sends.push_back({'s', 0, bytes, offset});
        return Answer('s');
    }
    err::Code ReceiveAudio(unsigned char *, int bytes, int offset) override
    {
        sends.push_back({'r', 0, bytes, offset});
        return Answer('r');
    }
    err::Code MixAudio(int track, int samples, int offset, PhysicalChannelMask) override
    {
        sends.push_back({'m', track, samples, offset});
        return Answer('m');
    }
    // The n-th call (from 0) of one kind fails with `failure`; mixes answer
    // mixStatus.
    err::Code Answer(char what)
    {
        int n = int(Of(what).size()) - 1;
        if (what == failKind && n == failCall)
            return failure;
        return what == 'm' ? mixStatus : err::NoError;
    }
    char failKind = 0;
    int failCall = -1;
    err::Code failure = err::NoError;
    err::Code mixStatus = err::NoError;
    std::vector<Send> Of(char what) const
    {
        std::vector<Send> out;
        for (const Send &s : sends)
            if (s.what == what)
                out.push_back(s);
        return out;
    }
    std::vector<Send> sends;
};

class AudioTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSize = Tovel::tovelAudioBufferSize;
        savedCount = Tovel::tovelAudioBufferCount;
        Tovel::tovelAudioBufferSize = kS;
        Tovel::tovelAudioBufferCount = kC;
    }
    void TearDown() override
    {
        Tovel::tovelAudioBufferSize = savedSize;
        Tovel::tovelAudioBufferCount = savedCount;
    }
    static AudioEventList Events(std::vector<std::pair<int, long long>> kinds)
    {
        AudioEventList list;
        for (auto &[kind, time] : kinds) {
            AudioEventList::Event &e = list.events[list.count++];
            e.kind = kind;
            e.time = time;
            e.tracks = PhysicalChannelMask::AllTracks();
        }
        return list;
    }
    int savedSize = 0, savedCount = 0;
    Streams streams;
    Interface audio;
};

}  // namespace

TEST_F(AudioTransfer, ANormalPeriodMovesEveryTrackAtItsCardOffsets)
{
    EXPECT_EQ(audio.SetSampleCount(SampleNumber(10000), 0, 0), err::NoError);
    // Primed: three periods from one buffer before the cue.
    EXPECT_EQ(audio.TransferPosition().Sample(), 10000 + 2 * kS);
    audio.sends.clear();
    streams.calls.clear();
    EXPECT_EQ(audio.SetMix(5, PhysicalChannelMask(1, 0)), err::NoError);
    audio.mixStatus = err::ToCode(7);
    EXPECT_EQ(audio.TransferAudio(1, nullptr), 7);  // the mixes' result
    audio.mixStatus = err::NoError;
    auto sends = audio.Of('s'), receives = audio.Of('r'), mixes = audio.Of('m');
    ASSERT_EQ(sends.size(), 23u);  // the mix slot's track is not sent
    ASSERT_EQ(receives.size(), 24u);
    // Buffer 1 ended: buffer 3 is filled, buffer 1's record taken.
    EXPECT_EQ(sends[0].offset, 3 * kS);
    EXPECT_EQ(sends[5].offset, 6 * kS * kC + 3 * kS);  // track 6
    EXPECT_EQ(receives[0].offset, 32 * kS * kC + kS);
    EXPECT_EQ(receives[23].offset, 32 * kS * kC + 23 * kS * kC + kS);
    EXPECT_EQ(sends[0].samples, kS * 3);
    ASSERT_EQ(mixes.size(), 2u);
    EXPECT_EQ(mixes[0].a, 5);
    EXPECT_EQ(mixes[1].a, -1);
    EXPECT_EQ(mixes[0].offset, 3 * kS);
    // The record lags two buffers and the card's latency.
    // Per track: playback, played, record, recorded.
    EXPECT_EQ(streams.calls[2].what, 'r');
    EXPECT_EQ(streams.calls[2].time, 10000 + 2 * kS - 128 - 2 * kS);
    EXPECT_EQ(audio.TransferPosition().Sample(), 10000 + 3 * kS);
}

// One refused move does not stop the period: every track still moves, and
// the period (or the cue's priming) reports the first failure.
TEST_F(AudioTransfer, AFailedMoveIsReportedAndTheOtherTracksStillMove)
{
    struct Case {
        const char *name;
        char kind;
        int call;
    } cases[] = {{"send of track 3", 's', 3}, {"receive of track 20", 'r', 20}, {"first mix", 'm', 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio.SetSampleCount(SampleNumber(10000), 0, 0), err::NoError);
        audio.sends.clear();
        audio.failKind = c.kind;
        audio.failCall = c.call;
        audio.failure = err::IOError;
        EXPECT_EQ(audio.TransferAudio(1, nullptr), err::IOError);
        EXPECT_EQ(audio.Of('s').size(), 24u);
        EXPECT_EQ(audio.Of('r').size(), 24u);
        EXPECT_EQ(audio.Of('m').size(), 2u);
        // The same refusal during a cue's priming fails the cue.
        audio.sends.clear();
        EXPECT_EQ(audio.SetSampleCount(SampleNumber(20000), 0, 0), err::IOError);
        EXPECT_EQ(audio.Of('r').size(), 3 * 24u);
        audio.failKind = 0;
    }
}

TEST_F(AudioTransfer, EventsAreMarkedForLiveRecordAndReverse)
{
    struct Case {
        const char *name;
        int live, direction;
        std::vector<int> kinds;  // as the streams see them
        int warnings;
    } cases[] = {
        {"plain", 0, 1, {0, 1, 2}, 0},
        {"live record", 1, 1, {0x80, 0x81, 2}, 0},
        {"reverse", 0, 0, {0, 1, 2}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio.SetPlaybackTracks(24, c.live, PhysicalChannelMask::AllTracks()), err::NoError);
        EXPECT_EQ(audio.Direction((unsigned char)c.direction), err::NoError);
        streams.calls.clear();
        morva::test::LogCapture log;
        AudioEventList list = Events({{0, 100}, {1, 120}, {2, 130}});
        EXPECT_EQ(audio.TransferAudio(0, &list), err::NoError);
        EXPECT_EQ(log.Count("***PUNCH in REVERSE?! We can't record in reverse!"), c.warnings);
        ASSERT_EQ(streams.Count('r'), 24);
        EXPECT_EQ(streams.calls[2].kinds, c.kinds);
    }
}

// The slipped track's streams are cued at the start of the period holding
// the limit: it comes back with that period.
TEST_F(AudioTransfer, AnOfflineTrackIsSkippedUntilThePeriodHoldingItsLimit)
{
    for (long long into : {0LL, (long long)kS / 2}) {
        SCOPED_TRACE(into);
        EXPECT_EQ(audio.SetSampleCount(SampleNumber(0), 0, 0), err::NoError);
        audio.sends.clear();
        long long start = audio.TransferPosition().Sample();
        EXPECT_EQ(audio.SlipAndCue(PhysicalChannelMask(0x4, 0), SampleNumber(start + 2 * kS + into)), err::NoError);
        for (int period = 0; period < 4; ++period) {
            SCOPED_TRACE(period);
            streams.calls.clear();
            audio.sends.clear();
            EXPECT_EQ(audio.TransferAudio(period, nullptr), err::NoError);
            bool offline = period < 2;  // the periods before the one holding the limit
            EXPECT_EQ(streams.Count('p', 2), offline ? 0 : 1);
            EXPECT_EQ(streams.Count('r', 2), offline ? 0 : 1);
            auto sends = audio.Of('s');
            ASSERT_EQ(sends.size(), offline ? 23u : 24u);
            // Track 3 keeps its own slot.
            int playBuffer = (period + 2) % kC;
            EXPECT_EQ(sends[2].offset, (offline ? 3 : 2) * kS * kC + playBuffer * kS);
        }
        EXPECT_EQ(audio.OfflineUntil().Sample(), -1);
        EXPECT_TRUE(audio.OfflineTracks().IsZero());
    }
}

TEST_F(AudioTransfer, APausedPeriodHandsOnTheRecordUpToThePause)
{
    EXPECT_EQ(audio.SetSampleCount(SampleNumber(10000), 0, 0), err::NoError);
    long long position = audio.TransferPosition().Sample();
    long long recordStart = position - 128 - 2 * kS;
    audio.SetStatusLatch(0);
    streams.calls.clear();
    audio.sends.clear();
    AudioEventList list = Events({{2, recordStart + 40}});
    EXPECT_EQ(audio.TransferAudio(0x80 | 1, &list), 0);
    EXPECT_EQ(audio.StatusLatch(), 1);
    EXPECT_EQ(audio.TransferPosition().Sample(), position);  // does not move
    EXPECT_EQ(audio.PartialRecord(), 40);
    EXPECT_EQ(streams.Count('p'), 0);
    EXPECT_TRUE(audio.Of('m').empty());
    ASSERT_EQ(streams.Count('R'), 24);
    EXPECT_EQ(streams.calls[0].samples, 40);
    EXPECT_EQ(streams.calls[1].time, recordStart + 40);  // the pause time
    // The next period continues the record buffer where the pause ended.
    streams.calls.clear();
    EXPECT_EQ(audio.TransferAudio(1, nullptr), err::NoError);
    EXPECT_EQ(streams.calls[2].time, recordStart + 40);
    EXPECT_EQ(streams.calls[2].samples, kS - 40);
    EXPECT_EQ(streams.calls[2].offset, 40);
    EXPECT_EQ(audio.PartialRecord(), 0);

    // A paused period without an event has no pause time: no record moves.
    streams.calls.clear();
    audio.SetStatusLatch(0);
    EXPECT_EQ(audio.TransferAudio(0x80 | 2, nullptr), err::NoError);
    AudioEventList empty;
    EXPECT_EQ(audio.TransferAudio(0x80 | 2, &empty), err::NoError);
    EXPECT_TRUE(streams.calls.empty());
    EXPECT_EQ(audio.StatusLatch(), 1);
    EXPECT_EQ(audio.PartialRecord(), 0);
}

TEST_F(AudioTransfer, ATwoBufferRingPrimesBufferZeroWithTheCue)
{
    Tovel::tovelAudioBufferCount = 2;
    EXPECT_EQ(audio.SetSampleCount(SampleNumber(5000), 0, 0), err::NoError);
    auto sends = audio.Of('s');
    ASSERT_EQ(sends.size(), 3u * 24u);
    // Three primes fill buffers 1, 0 and 1 again from one buffer before
    // the cue: buffer 0 holds the cue, and no prime is a paused period.
    EXPECT_EQ(sends[0].offset, kS);
    EXPECT_EQ(sends[24].offset, 0);
    EXPECT_EQ(streams.calls[0].time, 5000 - kS);
    EXPECT_EQ(streams.calls[4 * 24].time, 5000);
    EXPECT_EQ(audio.TransferPosition().Sample(), 5000 + 2 * kS);
}

namespace {

// A track's stream as the streaming engine keeps it: its own play position,
// which a period moves by S in the play direction (forward it hands out
// [p, p + S), in reverse [p - S, p), samples in forward order either way)
// and a turn moves three periods back (the periods the card was primed
// with). The map's time is not used, as the real rings do not use it.
// Sample x of track t holds the plane's pattern for (t, x).
class PositionStreams : public AudioStreams {
public:
    PositionStreams() { Install(this); }
    ~PositionStreams() override { Remove(this); }
    // A cue at `cue`: the first period handed out is the one before it.
    void Cue(long long cue)
    {
        for (long long &p : position)
            p = cue - kS;
        forward = true;
    }
    void Turn(bool toForward)
    {
        for (long long &p : position)
            p += toForward ? 3 * kS : -3 * kS;
        forward = toForward;
    }
    err::Code GetPlaybackPointer(int track, AudioBufferMap *map) override
    {
        long long &p = position[size_t(track)];
        long long first = forward ? p : p - map->samples;
        p += forward ? map->samples : -map->samples;
        std::vector<unsigned char> &out = memory[size_t(track)];
        out.clear();
        for (long long x = first; x < first + map->samples; ++x) {
            uint32_t v = sim::HostAudioPlane::PatternSample(track, x);
            out.insert(out.end(), {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16)});
        }
        map->data[0] = out.data();
        map->bytes[0] = int(out.size());
        return err::NoError;
    }
    void PlaybackAudioTransferred(int) override {}
    err::Code GetRecordPointer(int, AudioBufferMap *, AudioEventList *) override { return err::NoError; }
    void RecordAudioTransferred(int, SampleNumber) override {}
    std::array<long long, 24> position{};
    std::array<std::vector<unsigned char>, 24> memory;
    bool forward = true;
};

// The interface on a simulated host plane of C buffers of S samples, the
// card that plays the host's buffers.
class PlaneInterface : public AudioPellucor {
public:
    explicit PlaneInterface(int count) : plane(kS, count, 3, 48000) {}
    err::Code SendAudio(const unsigned char *data, int bytes, int offset) override
    {
        return plane.Send(data, size_t(bytes), offset, 3) ? err::NoError : err::Failed;
    }
    err::Code ReceiveAudio(unsigned char *, int, int) override { return err::NoError; }
    err::Code MixAudio(int, int, int, PhysicalChannelMask) override { return err::NoError; }
    sim::HostAudioPlane plane;
};

}  // namespace

// A cue, then the turn to reverse before the card rolls (as a reverse play
// from a cue makes it), on a ring of two buffers (the Pro card's) and of
// four (the audio-only card's): every track plays the samples before the
// cue backwards from the first period on, and no buffer is played unfilled.
TEST_F(AudioTransfer, ReverseFromACuePlaysTheSamplesBeforeItFromTheFirstPeriod)
{
    for (int count : {2, 4}) {
        SCOPED_TRACE(count);
        Tovel::tovelAudioBufferCount = count;
        PositionStreams rings;
        PlaneInterface card(count);
        const long long cue = 100000 + 37;
        rings.Cue(cue);
        ASSERT_EQ(card.SetSampleCount(SampleNumber(cue), 0, 0), err::NoError);
        card.plane.Restart();
        // The turn as the engine makes it: the direction, the streams' and
        // the interface's jump, then the new priming.
        ASSERT_EQ(card.Direction(0), err::NoError);
        rings.Turn(false);
        ASSERT_EQ(card.ScrubbingUpdate(PhysicalChannelMask::AllTracks()), err::NoError);
        ASSERT_EQ(card.PrimeAfterTurn(), err::NoError);
        card.plane.SetCapture(true);
        const int periods = 6;
        long long at = cue;
        for (int p = 0; p < periods; ++p) {
            card.plane.Roll(kS, at, true);
            at -= kS;
            uint32_t record[sim::HostAudioPlane::kRecordWords] = {};
            ASSERT_TRUE(card.plane.TakeRecord(record, std::size(record)));
            ASSERT_EQ(card.TransferAudio(int(record[0]), nullptr), err::NoError);
        }
        EXPECT_EQ(card.plane.LateBuffers(), 0u);
        for (int t = 0; t < 24; ++t) {
            const std::vector<unsigned char> &got = card.plane.Capture(t);
            ASSERT_EQ(got.size(), size_t(periods * kS * 3)) << "track " << t;
            size_t bad = 0;
            for (; bad < got.size() / 3; ++bad) {
                uint32_t v = got[3 * bad] | got[3 * bad + 1] << 8 | got[3 * bad + 2] << 16;
                if (v != sim::HostAudioPlane::PatternSample(t, cue - 1 - (long long)bad))
                    break;
            }
            EXPECT_EQ(bad, got.size() / 3) << "track " << t << " differs from sample " << bad;
        }
    }
}

namespace {

// A card whose periods a test lets through one at a time; a period may
// take longer than it should (on the virtual clock), and the wait may fail
// at once.
class PacedCard : public Audio {
public:
    err::Code WaitForAudioInterrupt(uint32_t *record) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++waits;
        changed.notify_all();
        if (failAtOnce)
            return err::Failed;
        changed.wait(lock, [&] { return periods > 0 || quit; });
        if (quit)
            return err::Failed;
        --periods;
        std::memset(record, 0, sizeof(uint32_t) * kInterruptRecordWords);
        return err::NoError;
    }
    err::Code TransferAudio(int, AudioEventList *) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (++transfers == slowTransfer)
            RTXClock::Advance(15000);
        changed.notify_all();
        return err::NoError;
    }
    void Let(int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        periods += n;
        changed.notify_all();
    }
    void Quit()
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
        changed.notify_all();
    }
    int Transfers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return transfers;
    }
    int Waits()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return waits;
    }
    std::mutex mutex;
    std::condition_variable changed;
    int periods = 0, transfers = 0, waits = 0, slowTransfer = -1;
    bool quit = false, failAtOnce = false;
};

}  // namespace

TEST(AudioThreadTiming, ASlowPeriodIsLoggedOnceInItsWindow)
{
    morva::test::VirtualClock clock;
    morva::test::LogCapture log;
    PacedCard card;
    card.slowTransfer = 30;
    ASSERT_EQ(card.Initialize(), 0);
    card.Let(75);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card.Transfers() == 75; }));
    card.Quit();
    Audio::ShutdownThread();
    // Windows of 25 wake-ups: only the second held the slow one.
    EXPECT_EQ(log.Count("***AUDIO: MaxProcTime = 15000  AvgProcTime = 600"), 1);
    EXPECT_EQ(log.Count("***AUDIO: MaxProcTime"), 1);
}

TEST(AudioThreadTiming, AWaitThatFailsAtOnceWakesTheThreadOnceATick)
{
    morva::test::VirtualClock clock;
    PacedCard card;
    card.failAtOnce = true;
    ASSERT_EQ(card.Initialize(), 0);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card.Waits() == 1 && RTXClock::Sleepers() == 1; }));
    const int ticks = 10;
    for (int i = 0; i < ticks; ++i) {
        int before = card.Waits();
        RTXClock::AdvanceTicks(1);
        ASSERT_TRUE(morva::test::WaitUntil([&] { return card.Waits() == before + 1 && RTXClock::Sleepers() == 1; }));
    }
    EXPECT_LE(card.Waits(), ticks + 1);
    card.Quit();
    Audio::ShutdownThread();
}
