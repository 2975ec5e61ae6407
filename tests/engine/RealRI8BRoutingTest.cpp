// The hardware engine's settings that reach a simulated audio-only card:
// the audio format, the routing tables as the four command blocks the card
// takes, the two-channel digital slots at every rate, the monitoring muted
// only around a change, the crossfade times on the card's edit grid and
// the arm spacing in 64 bits, and write verification on the streaming
// engine.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "audio/AudioCardFixture.h"
#include "audio/AudioPellucor.h"
#include "audio/Olfin.h"
#include "audio/PellucorAO.h"
#include "audio/SyncProcInterface.h"
#include "engine/RealRI8B.h"
#include "file/FileSystem.h"
#include "settings/Options.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"

namespace {

// The engine with its monitoring and disk-layout calls counted.
class RoutingEngine : public RealRI8B {
public:
    RoutingEngine()
    {
        // The rest of the program reaches the engine through this global, so it has to point here
        // before a test makes any call.
        theRI8 = this;
        isReal = 1;
    }
    ~RoutingEngine() override
    {
        // Clears the global only while it still names this object, so that destroying an older
        // engine cannot unhook a newer one.
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    // Counts the call and then forwards it, so the engine's real muting still runs and the tests
    // see its effects on the card.
    err::Code MonitorMute(int mute) override
    {
        ++mutes;
        return RealRI8B::MonitorMute(mute);
    }
    err::Code MonitorRestore() override
    {
        ++restores;
        return RealRI8B::MonitorRestore();
    }
    void SetChannelsPerDisk() override
    {
        ++layouts;
        RealRI8B::SetChannelsPerDisk();
    }
    int mutes = 0, restores = 0, layouts = 0;
};

// Builds one audio-only card, the audio layer on top of it, the engine and a controller at 48 kHz,
// in that order. Each test then changes the song through the controller and compares what the
// engine reports with what the simulated card received.
class EngineRouting : public cardtest::CardUnit {
protected:
    void SetUp() override
    {
        CardUnit::SetUp();
        Build("card_kind = ao\ncard_count = 1\n");
        ASSERT_EQ(Tovel::Create(1)->Initialize(0), 0);
        audio.reset(Audio::Create(0));
        // Both casts check that the configuration really gave the audio-only card. A failed
        // assertion ends SetUp early, which leaves the later members null.
        ASSERT_NE(dynamic_cast<AudioPellucor *>(audio.get()), nullptr);
        card = dynamic_cast<PellucorAO *>(theTovel);
        ASSERT_NE(card, nullptr);
        engine = std::make_unique<RoutingEngine>();
        controller = std::make_unique<enginetest::RateController>(48000);
    }
    void TearDown() override
    {
        // The controller and engine go first, while the audio layer and card they work with still
        // exist.
        controller.reset();
        engine.reset();
        // TearDown also runs after a SetUp that failed before the audio was created.
        if (audio) {
            EXPECT_EQ(audio->Shutdown(), err::NoError);
        }
        audio.reset();
        delete theOlfin;
        delete theSPC;
        // The sample size and the debug flag are shared by the whole process, so they are put back
        // for the tests that follow.
        FileSystem::SampleSize(24);
        MORVA_debugFlag[6] = 0;
        CardUnit::TearDown();
    }
    Song &TheSong() { return controller->TheSong(); }
    // Sets the song only; nothing reaches the card until the engine's routing calls run. A track
    // of -1 means none.
    void Digital(int inLeft, int inRight, int outLeft, int outRight)
    {
        TheSong().DigitalInLeft(inLeft);
        TheSong().DigitalInRight(inRight);
        TheSong().DigitalOutLeft(outLeft);
        TheSong().DigitalOutRight(outRight);
    }
    std::array<int, 4> Slots(int group) const
    {
        std::array<int, 4> s{};
        for (int k = 0; k < 4; ++k)
            s[size_t(k)] = engine->LastRouting(group, k);
        return s;
    }

    std::unique_ptr<Audio> audio;
    PellucorAO *card = nullptr;
    std::unique_ptr<RoutingEngine> engine;
    std::unique_ptr<enginetest::RateController> controller;
};

}  // namespace

TEST_F(EngineRouting, AudioFormatSetsTheSampleSizeEverywhere)
{
    struct Case {
        int format, kept, bits;
        bool ac3;
    };
    // Format 1 is refused with a log line and kept as 0, at 16 bits. The next case asks for the 0
    // already in place, and the last returns from 16 to 24 bits, where the byte ratio goes from 2
    // back to 3.
    const Case cases[] = {{2, 2, 24, false}, {1, 0, 16, true}, {0, 0, 16, false}, {2, 2, 24, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // The channel layout must be redone exactly once a call, even when the format does not
        // change.
        const int layouts = engine->layouts;
        morva::test::LogCapture log;
        EXPECT_EQ(engine->SetAudioFormat(c.format), 0);
        EXPECT_EQ(log.Count("AC3 only supported on Dolby Drive. Switching to PCM16."), c.ac3 ? 1 : 0);
        EXPECT_EQ(engine->AudioFormat(), c.kept);
        EXPECT_EQ(FileSystem::ByteRatio(), unsigned(c.bits / 8));
        EXPECT_EQ(card->SampleSizeBits(), c.bits);
        EXPECT_EQ(engine->layouts, layouts + 1);
    }
}

TEST_F(EngineRouting, RoutingReachesTheCardAsItsFourBlocks)
{
    Song &song = TheSong();
    // Since 5 shares no factor with 24, the first 24 tracks take each input once, in a scrambled
    // order that shows up a misplaced entry. Tracks 3 and 4 would get inputs 15 and 20, but the
    // digital slots replace them.
    for (int t = 0; t < 48; ++t)
        song.InputRouting(t, (t * 5) % 24);
    for (int o = 0; o < 48; ++o)
        song.OutputRouting(o, o < 24 ? 23 - o : -1);
    Digital(3, 4, 10, -1);
    // This call sends routing blocks of its own, so the block count and the log capture start
    // after it.
    ASSERT_EQ(engine->SetDigitalRouting(2), 0);
    MORVA_debugFlag[6] = 1;
    morva::test::LogCapture log;
    const size_t before = BlockCount();
    ASSERT_EQ(engine->SetIORouting(), 0);
    // Inputs 0 to 11 and 12 to 23 (tracks 3 and 4 from digital slots 0
    // and 1), outputs 0 to 11 and 12 to 25 (25: digital slot 1, unrouted).
    const std::vector<cardtest::Block> golden = {
        {16, 36, 33, 0x0C00, 0, 5, 10, 24, 25, 1, 6, 11, 16, 21, 2, 7},
        {16, 36, 33, 0x0C0C, 12, 17, 22, 3, 8, 13, 18, 23, 4, 9, 14, 19},
        {16, 36, 65, 0x0C00, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12},
        {18, 36, 65, 0x0E0C, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 24},
    };
    // The first word is the block's length and the fourth holds the entry count and first index:
    // 0x0E0C is 14 entries from 12, and with four leading words that makes 18. An unrouted output
    // is sent as 24, one past the last track.
    EXPECT_EQ(Blocks(before), golden);
    EXPECT_EQ(Card()->InputRouting()[3], 24);
    EXPECT_EQ(Card()->InputRouting()[4], 25);
    EXPECT_EQ(Card()->OutputRouting()[24], 10);
    EXPECT_EQ(log.Count("   Track 3 from In 24"), 1) << log.Text();
    EXPECT_EQ(log.Count("   Output 24 from Track 10"), 1);
    EXPECT_EQ(log.Count("   Output 27 from Track -1"), 1);
}

// The simulated audio-only card keeps one channel a track at every rate;
// a card that interleaves is stood in for by a double that keeps the
// tables it is given.
TEST(EngineDigitalSlots, FollowThePhysicalTracksOfEachRate)
{
    // Copies the 48 input and 28 output entries, so they can be compared after the call. The last
    // four outputs belong to the digital slots.
    struct RoutingAudio : enginetest::SettingsAudio {
        err::Code IORouting(int *in, int *out) override
        {
            inputs.assign(in, in + 48);
            outputs.assign(out, out + 28);
            return err::NoError;
        }
        std::vector<int> inputs, outputs;
    };
    struct Case {
        const char *name;
        long rate;
        int mask;
        int inLeft, inRight;
        std::array<int, 4> in, out;  // outputs from logical tracks 5 and 6
        int loggedLeft, loggedRight;
    };
    // At 96 kHz logical track n covers physical tracks 2n and 2n + 1, so left 3 gives 6 and 7. At
    // 192 kHz it covers 4n to 4n + 3, so left 3 fills all four slots with 12 to 15 and the right
    // track gets none. A mask of 0 drops the inputs but leaves the outputs.
    const Case cases[] = {
        {"48 kHz: one each", 48000, 2, 3, 4, {3, 4, -1, -1}, {5, 6, -1, -1}, 3, 4},
        {"96 kHz: L3 R4 feed tracks 6 to 9", 96000, 2, 3, 4, {6, 7, 8, 9}, {10, 11, 12, 13}, 3, 4},
        {"96 kHz: a track beyond the logical ones is none", 96000, 2, 24, 4, {-1, -1, 8, 9}, {10, 11, 12, 13}, -1, 4},
        {"192 kHz: the left track's four", 192000, 2, 3, 4, {12, 13, 14, 15}, {20, 21, 22, 23}, 3, 4},
        {"two-channel input off", 48000, 0, 3, 4, {-1, -1, -1, -1}, {5, 6, -1, -1}, -1, -1},
    };
    RoutingAudio audio;
    RoutingEngine engine;
    enginetest::RateController controller;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.Rate(c.rate);
        Song &song = controller.TheSong();
        song.DigitalInLeft(c.inLeft);
        song.DigitalInRight(c.inRight);
        song.DigitalOutLeft(5);
        song.DigitalOutRight(6);
        // Song inputs stay below 24, so an entry of 24 or more can only come from a digital slot.
        for (int t = 0; t < 48; ++t)
            song.InputRouting(t, t % 24);
        morva::test::LogCapture log;
        ASSERT_EQ(engine.SetDigitalRouting(c.mask), 0);
        std::array<int, 4> in{}, out{};
        for (int k = 0; k < 4; ++k) {
            in[size_t(k)] = engine.LastRouting(0, k);
            out[size_t(k)] = engine.LastRouting(1, k);
        }
        EXPECT_EQ(in, c.in);
        EXPECT_EQ(out, c.out);
        // The log names logical tracks, so at 96 kHz it still says L3 although the slots hold 6
        // and 7.
        const std::string line = "SetDigitalRouting : 2-CH In L" + std::to_string(c.loggedLeft) + " R" +
                                 std::to_string(c.loggedRight) + ", Out L5 R6";
        EXPECT_EQ(log.Count(line), 1) << log.Text();
        // Each slot's track records from 24 + slot, the others from the
        // song; outputs 24 to 27 are the slots' tracks.
        ASSERT_EQ(audio.inputs.size(), 48u);
        for (int t = 0; t < 48; ++t) {
            int want = t % 24;
            // An empty slot holds -1 and matches no track. In the first 96 kHz case track 6
            // expects 24 and track 9 expects 27.
            for (int k = 0; k < 4; ++k)
                if (c.in[size_t(k)] == t)
                    want = 24 + k;
            EXPECT_EQ(audio.inputs[size_t(t)], want) << "track " << t;
        }
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(audio.outputs[size_t(24 + k)], c.out[size_t(k)]);
    }
}

TEST_F(EngineRouting, OnlyAChangeMutesTheMonitoringButEveryCallResends)
{
    Digital(3, 4, 5, 6);
    ASSERT_EQ(engine->SetDigitalRouting(2), 0);
    // The first call on a new engine already counts as a change.
    EXPECT_EQ(engine->mutes, 1);
    EXPECT_EQ(engine->restores, 1);
    size_t before = BlockCount();
    ASSERT_EQ(engine->SetDigitalRouting(2), 0);
    EXPECT_EQ(engine->mutes, 1);
    EXPECT_EQ(engine->restores, 1);
    // Two input and two output blocks go out again although nothing changed.
    EXPECT_EQ(BlockCount() - before, 4u);
    // A change of a track, of the mask or of the digital input tracks.
    TheSong().DigitalInRight(7);
    ASSERT_EQ(engine->SetDigitalRouting(2), 0);
    EXPECT_EQ(engine->mutes, 2);
    ASSERT_EQ(engine->SetDigitalRouting(0x06), 0);
    EXPECT_EQ(engine->mutes, 3);
    LogicalChannelMask tracks;
    tracks.SetTrack(2);
    TheSong().DigitalInTracksPref(tracks);
    before = BlockCount();
    // The mask is the same as in the last call; only the preferred input tracks differ, and that
    // alone must mute. Each mute so far has had its restore.
    ASSERT_EQ(engine->SetDigitalRouting(0x06), 0);
    EXPECT_EQ(engine->mutes, 4);
    EXPECT_EQ(engine->restores, 4);
    EXPECT_EQ(BlockCount() - before, 4u);
}

TEST_F(EngineRouting, CrossfadesOnTheEditGridAndTheArmSpacingIn64Bits)
{
    struct Case {
        const char *name;
        long rate;
        unsigned long t1, t2, t3;
        unsigned long x1, x2, x3;
        long long minArm;
        const char *logged;
    };
    // Lengths round down to a multiple of 16 samples, but not below 80: 10 ms at 44.1 kHz is 441,
    // kept as 432. The arm spacing is twice the first crossfade in whole microseconds plus one:
    // 864 samples give 19591 + 1. At 100 s the result fits in 32 bits, but 4800000 samples times a
    // million does not.
    const Case cases[] = {
        {"0 ms: the 80-sample boundary", 48000, 0, 0, 0, 80, 80, 80, 3334, "M_MinArmSysTime = 3 ms"},
        {"44.1 kHz: down onto the grid", 44100, 10, 20, 1, 432, 880, 80, 19592, "M_MinArmSysTime = 19 ms"},
        {"100 s: past 32 bits", 48000, 100000, 5, 10, 4800000, 240, 480, 200000001, "M_MinArmSysTime = 200000 ms"},
        {"96 kHz, one channel a track on this card", 96000, 10, 1, 0, 960, 96, 80, 20001, "M_MinArmSysTime = 20 ms"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller->Rate(c.rate);
        morva::test::LogCapture log;
        EXPECT_EQ(engine->SetXfadeTime(c.t1, c.t2, c.t3), 0);
        EXPECT_EQ(engine->XfadeSamples(0), c.x1);
        EXPECT_EQ(engine->XfadeSamples(1), c.x2);
        EXPECT_EQ(engine->XfadeSamples(2), c.x3);
        // The smallest whole step that passes 0x7FFFFF within x samples: for 80 it is 104858, and
        // 80 of those make 8388640. The minimum of 80 also keeps the divisor from being zero.
        auto step = [](unsigned long x) { return uint32_t(0x7FFFFF / x + 1); };
        EXPECT_EQ(card->CrossfadeSteps(), (std::array<uint32_t, 3>{step(c.x1), step(c.x2), step(c.x3)}));
        EXPECT_EQ(engine->M_MinArmSysTime, c.minArm);
        EXPECT_EQ(log.Count(c.logged), 1) << log.Text();
    }
}

TEST_F(EngineRouting, VerifyFlagReachesTheStreamingEngine)
{
    Storage storage(Storage::HostDrivesDisks);
    morva::test::LogCapture log;
    EXPECT_EQ(engine->SetVerifyFlag(1), 0);
    EXPECT_EQ(storage.Device(0)->WriteVerifyFlag(), 1);
    // Clearing the flag after setting it shows that both values travel, not just a default.
    EXPECT_EQ(engine->SetVerifyFlag(0), 0);
    EXPECT_EQ(storage.Device(0)->WriteVerifyFlag(), 0);
    EXPECT_EQ(log.Count("SetVerifyFlag = 1"), 1);
}

// With two channels a track the controller's rate is the rate of one
// channel: the crossfades and the arm spacing both count at half the song's.
TEST(EngineDigitalSlots, CrossfadesAtHalfTheRateWhenTracksInterleave)
{
    enginetest::SettingsAudio audio;
    audio.grid = 16;
    RoutingEngine engine;
    enginetest::RateController controller(96000);
    // A rate change sets the factor: 96 kHz spread over two channels.
    controller.SDQFactor(2);
    // Each channel runs at 48000, so 10 ms is 480 samples, 1 ms is 48 and is raised to 80, and 3
    // ms is 144, already on the grid.
    EXPECT_EQ(engine.SetXfadeTime(10, 1, 3), 0);
    EXPECT_EQ(engine.XfadeSamples(0), 480ul);
    EXPECT_EQ(engine.XfadeSamples(1), 80ul);
    EXPECT_EQ(engine.XfadeSamples(2), 144ul);
    // Twice 480 samples at 48000 is 20 ms, plus one. Halving only the length or only the rate
    // would give 10001 or 40001 instead.
    EXPECT_EQ(engine.M_MinArmSysTime, 20001);
}
