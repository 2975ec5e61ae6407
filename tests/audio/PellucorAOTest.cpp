// The audio-only card driver against the simulated card: the blocks of its
// operations, the direction and crossfade settings, the transport on a
// stepped card with its status edges, the queue messages, the start-up,
// the Pro card's requests, and status polls racing the transport.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "audio/Audio.h"
#include "audio/AudioCardFixture.h"
#include "audio/Pellucor.h"
#include "audio/PellucorAO.h"
#include "audio/PellucorPro.h"
#include "rtx/ErrorCodes.h"
#include "settings/MorvaGlobals.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

using cardtest::Block;
using cardtest::gCalls;

namespace {

class PellucorAOTest : public cardtest::CardUnit {
protected:
    PellucorAO *Driver() { return dynamic_cast<PellucorAO *>(theTovel); }
    // One full status poll; the state reported.
    unsigned short Poll(SampleNumber *at = nullptr, PhysicalChannelMask *recording = nullptr)
    {
        unsigned short state = 0;
        long levels[48];
        EXPECT_EQ(theTovel->GetStatus(&state, at, nullptr, levels, nullptr, nullptr, recording, 0), 0);
        return state;
    }
};

const PhysicalChannelMask kAll = PhysicalChannelMask::AllTracks();
constexpr uint32_t kStep = 0xCCCD0;

}  // namespace

TEST_F(PellucorAOTest, OperationsSendTheirBlocks)
{
    int inputs[48], outputs[28];
    for (int i = 0; i < 48; ++i)
        inputs[i] = i;
    for (int i = 0; i < 28; ++i)
        outputs[i] = i == 3 || i == 13 ? -1 : 100 + i;
    struct Case {
        const char *name;
        std::function<int(PellucorAO &)> run;
        std::vector<Block> blocks;
    } cases[] = {
        {"SetPlaybackTracks(24, 0, all)",
         [](PellucorAO &d) { return d.SetPlaybackTracks(24, 0, kAll); },
         {{6, 36, 17, 26, 24, 0xFFFFFF}}},
        {"SetAudioBufferSize", [](PellucorAO &d) { return d.SetAudioBufferSize(); }, {{6, 36, 17, 49, 0x8000, 13}}},
        {"Go(-1): slot 0 with sub-word 10 and go word 0",
         [](PellucorAO &d) { return d.Go((unsigned long)-1); },
         {{12, 35, 10, 0, 0, 0x18, 0xFFFFFF, 0, kStep, 0xFFFFFF, 0, kStep}}},
        {"Go(0x12345): the go word on the 64 grid",
         [](PellucorAO &d) { return d.Go(0x12345); },
         {{12, 35, 10, 0x12340, 0, 0x18, 0xFFFFFF, 0, kStep, 0xFFFFFF, 0, kStep}}},
        {"IORouting: four blocks, an output of -1 sent as 24",
         [&](PellucorAO &d) { return d.IORouting(inputs, outputs); },
         {{16, 36, 33, 0 + 256 * 12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
          {16, 36, 33, 12 + 256 * 12, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23},
          {16, 36, 65, 0 + 256 * 12, 100, 101, 102, 24, 104, 105, 106, 107, 108, 109, 110, 111},
          {18, 36, 65, 12 + 256 * 14, 112, 24, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125}}},
        {"timed Pause ahead: the pause slot is the head and goes at once",
         [](PellucorAO &d) { return d.Pause(SampleNumber(100000)); },
         {{12, 35, 0, 99968, 0, 0x118, 0, 0, kStep, 0xFFFFFF, 0, kStep}}},
        {"immediate Pause while stopped: no block",
         [](PellucorAO &d) { return d.Pause(SampleNumber::Immediate()); },
         {}},
        {"timed punch-in arm",
         [](PellucorAO &d) {
             return d.Arm(SampleNumber(0x12345), PhysicalChannelMask(3, 0), PhysicalChannelMask(3, 0), kAll);
         },
         {{12, 35, 0, 0x12340, 0, 0x18, 0xFFFFFC, 0x3, kStep, 0xFFFFFC, 0x3, kStep}}},
        {"immediate arm with a new solo mask: the mask first",
         [](PellucorAO &d) {
             return d.Arm(SampleNumber::Immediate(), PhysicalChannelMask(1, 0), PhysicalChannelMask(1, 0),
                          PhysicalChannelMask(0xFF, 0));
         },
         {{5, 36, 17, 54, 0xFF}, {12, 35, 0, 0, 0, 0x10, 0, 0x1, kStep, 0xFF, 0, kStep}}},
        {"ReadCounter",
         [](PellucorAO &d) {
             unsigned long c;
             return d.ReadCounter(&c);
         },
         {{4, 36, 16, 2}}},
        {"SetSampleCount sends the cue alone",
         [](PellucorAO &d) { return d.SetSampleCount(SampleNumber(0x123456789LL), 5, 6); },
         {{6, 36, 17, 16, 0x456789, 0x123}}},
        {"Slip",
         [](PellucorAO &d) { return d.Slip(PhysicalChannelMask(5, 0), -3, nullptr); },
         {{6, 36, 17, 21, 0xFFFFFD, 0}}},
        {"SeamlessCycle",
         [](PellucorAO &d) { return d.SeamlessCycle(SampleNumber(0x1000), SampleNumber(0x3000)); },
         {{8, 36, 17, 53, 0x3000, 0, 0x2000, 0}}},
        {"StartSMPTEOut now",
         [](PellucorAO &d) { return d.StartSMPTEOut(SampleNumber::Immediate()); },
         {{6, 36, 17, 22, 0xFFFFFF, 0xFFFFFF}}},
        {"JogSoloMask",
         [](PellucorAO &d) { return d.JogSoloMask(PhysicalChannelMask(0xF, 0)); },
         {{5, 36, 17, 54, 0xF}}},
        {"Jog", [](PellucorAO &d) { return d.Jog(3, 0x123456, 0); }, {{8, 35, 20, 0x123456, 0, 0x10, 3, 0xFFFFFF}}},
        {"WriteOlfin", [](PellucorAO &d) { return d.WriteOlfin(5, 0x1FF, 0); }, {{4, 36, 9, 0x85FF00}}},
        {"ReadOlfin",
         [](PellucorAO &d) {
             int v;
             return d.ReadOlfin(0x85, &v, 0, 0);
         },
         {{4, 36, 8, 5u << 16}}},
        {"Debug",
         [](PellucorAO &d) {
             unsigned long w = 7;
             return d.Debug(1, 2, &w);
         },
         {{5, 36, 1, 2, 7}}},
        {"Test",
         [](PellucorAO &d) {
             unsigned long w;
             return d.Test(1, 2, &w);
         },
         {{5, 36, 128, 1, 2}}},
        {"ResetAndHold", [](PellucorAO &d) { return d.ResetAndHold(); }, {{2, 33}}},
        {"XfadeTime and Direction send nothing",
         [](PellucorAO &d) {
             EXPECT_EQ(d.Direction(0), err::NoError);
             return d.XfadeTime(10, 0, 20, 0, 30, 0);
         },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AudioOnly();
        size_t before = BlockCount();
        EXPECT_EQ(c.run(*Driver()), 0);
        EXPECT_EQ(Blocks(before), c.blocks);
        Reset();
    }
}

TEST_F(PellucorAOTest, DirectionAndCrossfadeSettings)
{
    AudioOnly();
    PellucorAO &d = *Driver();
    morva::test::LogCapture log;
    EXPECT_EQ(d.Direction(0), err::NoError);
    EXPECT_EQ(d.DirectionPending(), PellucorAO::kDirectionPending);
    EXPECT_EQ(d.DirectionCode(), PellucorAO::kReverse);
    EXPECT_EQ(d.Direction(0), err::NoError);
    EXPECT_EQ(log.Count("***GOT NEW DIRECTION BUT IT'S THE SAME AS OLD!***"), 1);
    EXPECT_EQ(log.Count("***PREVIOUS DIRECTION CHANGE HASN'T TAKEN EFFECT YET!***"), 1);
    EXPECT_EQ(d.DirectionPending(), 0u);
    // A pending change rides on the next go, which clears it.
    EXPECT_EQ(d.Direction(1), err::NoError);
    size_t before = BlockCount();
    EXPECT_EQ(d.Go(0x1000), err::NoError);
    EXPECT_EQ(Blocks(before)[0][5], 0x400u | 0x18);
    EXPECT_EQ(d.DirectionPending(), 0u);

    // Crossfade steps: 0x7FFFFF / length + 1 from the first of each pair;
    // a length of 0 is taken as 1.
    EXPECT_EQ(d.XfadeTime(0x100, 7, 0, 7, 0x7FFFFF, 7), err::NoError);
    EXPECT_EQ(d.CrossfadeSteps(), (std::array<uint32_t, 3>{0x8000, 0x800000, 2}));
    // The live record mode's monitor step.
    EXPECT_EQ(d.SetPlaybackTracks(24, 1, kAll), err::NoError);
    EXPECT_EQ(d.PlayFlags(), 0u);
    before = BlockCount();
    EXPECT_EQ(d.Arm(SampleNumber::Immediate(), PhysicalChannelMask(1, 0), PhysicalChannelMask(1, 0),
                    PhysicalChannelMask(0xFF, 0)),
              err::NoError);
    EXPECT_EQ(Blocks(before).back()[8], PellucorAO::kLiveMonitorStep);
}

TEST_F(PellucorAOTest, GoAtACounterRollsFromItAndTheNextPollReportsIt)
{
    AudioOnly("card_clock = stepped\n");
    PellucorAO &d = *Driver();
    auto card = Card();
    EXPECT_EQ(d.SetSampleCount(SampleNumber(48000), SampleNumber::Invalid(), SampleNumber::Invalid()), err::NoError);
    unsigned long counter = 0;
    ASSERT_EQ(d.ReadCounter(&counter), 0);
    unsigned long go = (counter + 0x1000) & ~63ul;
    EXPECT_EQ(d.Go(go), err::NoError);
    card->Step(long(go - counter) - 1);
    SampleNumber at;
    EXPECT_EQ(Poll(&at), PellucorAO::kStateReady);
    EXPECT_TRUE(QueueMessages().empty());
    card->Step(1 + 100);
    EXPECT_EQ(Poll(&at), PellucorAO::kStateGoing);
    EXPECT_EQ(at.Sample(), 48000 + 100);
    auto messages = QueueMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].half[1], 64);
    EXPECT_EQ(messages[0].word[0], 65u);
    EXPECT_EQ(d.RunningFlag(), PellucorAO::kRunning);
    EXPECT_EQ(d.SlotState(PellucorAO::GoSlot).goWord, -1);
    // Later polls while rolling post nothing more.
    card->Step(100);
    Poll();
    EXPECT_TRUE(QueueMessages().empty());
    // The short status gives what the last full poll kept.
    SampleNumber kept;
    unsigned long keptCounter = 0;
    EXPECT_EQ(d.GetStatus(&kept, &keptCounter, nullptr, 0), 0);
    EXPECT_EQ(kept.Sample(), 48000 + 200);
    EXPECT_EQ(keptCounter, (go + 200) & 0xFFFFFF);
}

// A stop while a start waits for its counter (a record start still cueing
// up): the card drops the start, so nothing rolls or records later.
TEST_F(PellucorAOTest, ImmediatePauseCancelsADelayedGoTheCardHolds)
{
    AudioOnly("card_clock = stepped\n");
    PellucorAO &d = *Driver();
    auto card = Card();
    EXPECT_EQ(d.SetSampleCount(SampleNumber(48000), SampleNumber::Invalid(), SampleNumber::Invalid()), err::NoError);
    EXPECT_EQ(d.Arm(SampleNumber::Immediate(), PhysicalChannelMask(1, 0), PhysicalChannelMask(1, 0), kAll),
              err::NoError);
    unsigned long counter = 0;
    ASSERT_EQ(d.ReadCounter(&counter), 0);
    const unsigned long go = (counter + 0x1000) & ~63ul;
    EXPECT_EQ(d.Go(go), err::NoError);
    card->Step(0x400);
    EXPECT_EQ(Poll(), PellucorAO::kStateReady);
    EXPECT_EQ(d.Pause(SampleNumber::Immediate()), err::NoError);
    // The stop completes at once (64 with 64), as for a stopped card.
    auto messages = QueueMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].word[0], 64u);
    // Well past the counter the card still stands where it was cued.
    card->Step(0x2000);
    SampleNumber at;
    EXPECT_EQ(Poll(&at), PellucorAO::kStateReady);
    EXPECT_EQ(at.Sample(), 48000);
    EXPECT_FALSE(card->Transport().rolling);
    EXPECT_TRUE(QueueMessages().empty());  // no 65: no start happened
    EXPECT_EQ(d.RunningFlag(), 0u);
    // A later start at once still rolls.
    EXPECT_EQ(d.Go((unsigned long)-1), err::NoError);
    EXPECT_EQ(Poll(), PellucorAO::kStateGoing);
}

TEST_F(PellucorAOTest, TimedPauseStopsOnItsBoundaryAndReportsTheLimit)
{
    AudioOnly("card_clock = stepped\n");
    PellucorAO &d = *Driver();
    auto card = Card();
    EXPECT_EQ(d.Go((unsigned long)-1), err::NoError);
    EXPECT_EQ(Poll(), PellucorAO::kStateGoing);
    EXPECT_TRUE(QueueMessages().empty());                  // a go now is no delayed go
    EXPECT_EQ(d.Pause(SampleNumber(1000)), err::NoError);  // the boundary: 960
    card->Step(2000);
    SampleNumber at;
    EXPECT_EQ(Poll(&at), PellucorAO::kStateReady);
    EXPECT_EQ(at.Sample(), 960);
    // The driver tells where a pause leaves the card (a linked slave whose
    // stop came late goes there).
    EXPECT_EQ(d.PauseBoundary(SampleNumber(1000)).Sample(), at.Sample());
    auto messages = QueueMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].half[1], 64);
    EXPECT_EQ(messages[0].word[0], 67u);
    EXPECT_EQ(d.RunningFlag(), 0u);
    EXPECT_TRUE(d.SlotState(PellucorAO::PauseSlot).sample.IsImmediate());

    // An immediate pause: the card stops where it is, no limit reported.
    EXPECT_EQ(d.Go((unsigned long)-1), err::NoError);
    Poll();
    card->Step(64);
    EXPECT_EQ(d.Pause(SampleNumber::Immediate()), err::NoError);
    EXPECT_EQ(Poll(), PellucorAO::kStateReady);
    EXPECT_TRUE(QueueMessages().empty());
    // An immediate pause with nothing rolling completes at once (64).
    EXPECT_EQ(d.Pause(SampleNumber::Immediate()), err::NoError);
    messages = QueueMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].word[0], 64u);
}

TEST_F(PellucorAOTest, PunchSlotsChangeTheRecordingSetAtTheirSamples)
{
    AudioOnly("card_clock = stepped\n");
    PellucorAO &d = *Driver();
    auto card = Card();
    const PhysicalChannelMask armed(0x5, 0);
    EXPECT_EQ(d.Arm(SampleNumber::Immediate(), PhysicalChannelMask(), armed, kAll), err::NoError);
    EXPECT_EQ(d.Go((unsigned long)-1), err::NoError);
    // A punch-in at 4096 and a punch-out at 8192; the punch-in is the head.
    EXPECT_EQ(d.Arm(SampleNumber(4096), armed, armed, kAll), err::NoError);
    EXPECT_EQ(d.Arm(SampleNumber(8192), PhysicalChannelMask(), armed, kAll), err::NoError);
    PhysicalChannelMask recording;
    card->Step(4095);
    Poll(nullptr, &recording);
    EXPECT_TRUE(recording.IsZero());
    card->Step(2);
    SampleNumber at;
    Poll(&at, &recording);
    EXPECT_EQ(recording, armed);
    EXPECT_EQ(at.Sample(), 4097);

    // The streaming engine reports the punch-in: the delayed arm is done
    // (66) before the punch, and the punch-out goes to the card.
    size_t before = BlockCount();
    RTXMessage m;
    m.half[1] = uint16_t(68 | (2 << 8) | 0x8000);
    m.word[0] = 4096;
    m.word[1] = 0;
    m.word[2] = 16;
    EXPECT_EQ(theTovel->SendMessage(m, -1), err::NoError);
    EXPECT_EQ(d.ReadCommandBuffer(), 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"done 66", "punch 2 1000 1010 80"}));
    auto sent = Blocks(before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][3], 8192u);
    EXPECT_EQ(sent[0][10], 0u);  // records nothing from its sample on
    card->Step(8192 - 4097);
    Poll(nullptr, &recording);
    EXPECT_TRUE(recording.IsZero());

    // A punch-in whose slot the card has not reached is no delayed arm.
    gCalls.clear();
    EXPECT_EQ(d.Arm(SampleNumber(1 << 20), armed, armed, kAll), err::NoError);
    EXPECT_EQ(theTovel->SendMessage(m, -1), err::NoError);
    EXPECT_EQ(d.ReadCommandBuffer(), err::NoError);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"punch 2 1000 1010 80"}));
}

TEST_F(PellucorAOTest, QueueMessagesReachTheCallbacks)
{
    AudioOnly();
    struct Case {
        uint16_t kind;
        uint32_t w1, w2, w3;
        std::vector<std::string> calls;
        const char *logged;
    } cases[] = {
        {64, 0x167, 0, 0, {"done 103"}, nullptr},
        {65, 5 | (1u << 16), 0, 0, {"more playlists 5 1"}, nullptr},
        {66, 0x102, 0, 0, {"more clusters 2"}, nullptr},
        {67 | (3 << 8),
         0x9A123456,
         0x800010,
         0x7FFFFF,
         {"recorded 3 cluster 9a123456 in 10 out 7fffff fades 10 punch-out 1"},
         nullptr},
        {67 | (3 << 8), 7, 0x10, 0x800020, {"recorded 3 cluster 7 in 10 out 20 fades 01 punch-out 0"}, nullptr},
        {68 | (4 << 8) | 0x8000, 0x100, 1, 16, {"punch 4 1000100 1000110 80"}, nullptr},
        {68 | (4 << 8), 0x100, 0, uint32_t(-16), {"punch 4 100 f0 0"}, nullptr},
        {69 | (4 << 8), 0x200, 0, 16, {"punch 4 200 1f0 1"}, nullptr},
        {69 | (4 << 8) | 0x8000, 0x200, 0, 16, {"punch 4 200 1f0 81"}, nullptr},
        {70, 0xBEEF, 0, 0, {}, "Tovel DEBUG: beef\n"},
        {71, 0x10E, 0, 0, {"error 14"}, nullptr},
        {0x4D, 0, 0, 0, {"error 1"}, "Tovel ERROR: Unknown message 004d\n"},
        {0x8148, 0, 0, 0, {"error 1"}, "Tovel ERROR: Unknown message 8148\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        gCalls.clear();
        morva::test::LogCapture log;
        RTXMessage m;
        m.half[1] = c.kind;
        m.word[0] = c.w1;
        m.word[1] = c.w2;
        m.word[2] = c.w3;
        ASSERT_EQ(theTovel->SendMessage(m, -1), 0);
        EXPECT_EQ(theTovel->ReadCommandBuffer(), 0);
        EXPECT_EQ(gCalls, c.calls);
        if (c.logged) {
            EXPECT_EQ(log.Count(c.logged), 1);
        }
    }
    // The queue is drained in one call.
    gCalls.clear();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(theTovel->SendCommandComplete(64 + i % 4), err::NoError);
    EXPECT_EQ(theTovel->ReadCommandBuffer(), err::NoError);
    EXPECT_EQ(gCalls.size(), 5u);
}

TEST_F(PellucorAOTest, StartUpBootsEachCardAndLoadsItsOwnFirmware)
{
    struct Case {
        const char *name;
        std::function<void(sim::DspCard &card1, sim::DspCard &card2)> arrange;
        int status;
        const char *logged;
        int chipProgrammings;
    } cases[] = {
        {"two cards", [](sim::DspCard &, sim::DspCard &) {}, 0, "OLFIN: Code loaded\n", 1},
        {"no memory for the burst buffers", [](sim::DspCard &, sim::DspCard &card2) { card2.NoBurstMemory(true); },
         err::BadDSPImage, "Tovel ERROR: Not enough contiguous memory for burst buffers\n", 0},
        {"a chip programming error is retried once",
         [](sim::DspCard &card1, sim::DspCard &) { card1.FailChipProgramming(1, 5); }, 0,
         "Tovel: Failed to program Olfin; trying again...\n", 2},
        {"two programming errors leave no card",
         [](sim::DspCard &card1, sim::DspCard &) { card1.FailChipProgramming(2, 5); }, err::OlfinNotProgrammed,
         "Tovel: Failed to program Olfin; trying again...\n", 2},
        {"missing firmware image",
         [](sim::DspCard &, sim::DspCard &) {
             std::remove((platform::FolderPath(platform::Folder::Drivers) + "/pellucor-ao.bin").c_str());
         },
         err::FileNotFound, "Tovel Error", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Build("card_kind = ao\ncard_count = 2\ncard_firmware = load\n");
        WriteImage("pellucor-ao.bin", cardtest::ProcessorImage(16));
        WriteImage("delvin.bin", cardtest::ChipImage(40));
        c.arrange(*Card(1), *Card(2));
        morva::test::LogCapture log;
        Tovel *t = Tovel::Create(1);
        ASSERT_EQ(typeid(*t), typeid(PellucorAO));
        EXPECT_EQ(t->Initialize(0), c.status);
        EXPECT_EQ(log.Count(c.logged), 1);
        EXPECT_EQ(Card(1)->ChipProgrammings(), c.chipProgrammings);
        EXPECT_EQ(Tovel::tovelCount, c.status == 0 ? 2 : 0);
        EXPECT_EQ(cardCount.load(), c.status == 0 ? 2 : 0);
        if (c.status == 0) {
            // Each card: the bootstrap and the PLL block, no configuration
            // image (no 103 of length 4), the firmware and its start.
            for (int unit : {1, 2}) {
                std::vector<std::pair<uint32_t, size_t>> boot;
                for (auto &r : Card(unit)->Log().Requests())
                    if (r.command >= 101 && r.command <= 103)
                        boot.emplace_back(r.command, r.length);
                EXPECT_EQ(boot, (std::vector<std::pair<uint32_t, size_t>>{{101, 4}, {102, 6}, {102, 18}, {103, 7}}))
                    << unit;
                EXPECT_TRUE(Card(unit)->FirmwareStarted());
            }
            EXPECT_EQ(log.Count("Tovel: Initializing 56301 [1]...\n"), 1);
            EXPECT_EQ(log.Count("Tovel: Configuring PLL...\n"), 2);
            EXPECT_EQ(log.Count("drivers/pellucor-ao.bin' ..."), 1);
            // The chip by request 116 and command 23 on card 0, then the
            // buffer size on every card.
            EXPECT_EQ(Card(1)->ChipImage().size(), 40u);
            auto blocks = Blocks();
            ASSERT_GE(blocks.size(), 2u);
            EXPECT_EQ(blocks[blocks.size() - 2], (Block{3, 23, 40}));
            EXPECT_EQ(blocks.back(), (Block{6, 36, 17, 49, 0x8000, 13}));
            EXPECT_EQ(Blocks(0, 2), (std::vector<Block>{{6, 36, 17, 49, 0x8000, 13}}));
            // The audio-only card's hardware version is 1 without asking.
            EXPECT_EQ(log.Count("OLFIN: Hardware version = 1\n"), 1);
        }
        Reset();
    }

    // A running firmware: no boot, no chip image; the buffer size still.
    AudioOnly();
    EXPECT_FALSE(Card()->Booted());
    EXPECT_EQ(Blocks(), (std::vector<Block>{{6, 36, 17, 49, 0x8000, 13}}));
    EXPECT_EQ(Tovel::tovelAudioBufferSize, 0x2000);
    EXPECT_EQ(Tovel::tovelAudioBufferCount, 4);

    // The geometry goes with the driver: a classic driver made after it
    // streams through the default two buffers of 64 samples.
    Reset();
    Build("card_kind = classic\ncard_count = 1\n");
    ASSERT_NE(dynamic_cast<Pellucor *>(Tovel::Create(0)), nullptr);
    EXPECT_EQ(Audio::BufferSamples(), 64);
    EXPECT_EQ(Audio::BufferCount(), 2);
}

TEST_F(PellucorAOTest, AudioRequestsAndTheInterruptWait)
{
    AudioOnly();
    PellucorAO &d = *Driver();
    auto card = Card();
    unsigned char buffer[96] = {};
    EXPECT_EQ(d.SampleSize(20), err::NoError);
    EXPECT_EQ(d.SendAudio(buffer, 30, 5), 0);
    auto sent = card->LastAudioRequest(114);
    EXPECT_EQ(sent[0], uintptr_t(buffer));
    EXPECT_EQ(sent[1], 30u);
    EXPECT_EQ(sent[2], 5u);
    EXPECT_EQ(sent[3], 3u);  // (20 + 7) / 8 bytes per sample
    EXPECT_EQ(d.ReceiveAudio(buffer, 33, 1), 0);
    EXPECT_EQ(card->LastAudioRequest(113)[2], 1u);
    EXPECT_EQ(d.MixAudio(-1, 8192, 0, PhysicalChannelMask(0xF0, 0)), 0);
    EXPECT_EQ(card->LastAudioRequest(117), (std::array<uintptr_t, 4>{0xFFFFFFFF, 8192, 0, 0xF0}));
    // The interrupt wait: request 100 on card 0 with 32 words.
    card->RaiseInterrupt();
    uint32_t record[32] = {};
    EXPECT_EQ(d.WaitForAudioInterrupt(record), 0);
    EXPECT_EQ(card->Log().Requests().back().command, 100u);
    EXPECT_EQ(card->Log().Requests().back().length, 32u);
    EXPECT_NE(d.WaitForAudioInterrupt(nullptr), 0);
    unsigned long version = 0;
    EXPECT_EQ(d.GetHardwareVersion(&version), 0);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(d.IORouting(nullptr, nullptr), err::CantExecuteCommand);
}

TEST_F(PellucorAOTest, ProCardWorksThroughItsRegisters)
{
    Build("card_kind = pro\ncard_count = 1\ncard_clock = stepped\n");
    morva::test::LogCapture log;
    Tovel *t = Tovel::Create(0);
    ASSERT_EQ(typeid(*t), typeid(PellucorPro));
    ASSERT_EQ(t->Initialize(0), 0);
    auto pro = Pro();
    pro->SetPosition(0x3000005);
    EXPECT_EQ(t->Go(0x1234), 0);
    EXPECT_EQ(pro->Register(2), 3u);
    EXPECT_TRUE(pro->Running());
    EXPECT_EQ(log.Count("***WritePellucorPro: addr = 2, value = 3\n"), 1);
    pro->Step(10);
    // A stop now: the card rolls on for the converters' latency and two
    // periods, then stops by itself.
    EXPECT_EQ(t->Pause(SampleNumber::Immediate()), 0);
    EXPECT_TRUE(pro->Running());
    pro->Step(128 + 2 * 64);
    EXPECT_FALSE(pro->Running());
    unsigned long counter = 0, time = 0;
    EXPECT_EQ(t->ReadCounter(&counter), 0);
    SampleNumber sync;
    EXPECT_EQ(t->GetSyncTime(&time, &sync), 0);
    EXPECT_EQ(time, counter);
    EXPECT_EQ(sync.Sample(), 0x3000005 + 10 + 256);
    EXPECT_GE(log.Count("***ReadPellucorPro: addr = 4, value = 10f\n"), 1);
    unsigned long config[2] = {0x11, 0x22};
    EXPECT_EQ(t->ConfigPellucorPro(config), 0);
    EXPECT_EQ(pro->Configuration(), (std::array<uint32_t, 2>{0x11, 0x22}));
    EXPECT_EQ(t->ConfigPellucorPro(nullptr), err::CantExecuteCommand);
    unsigned char buffer[16];
    EXPECT_EQ(t->SendAudio(buffer, 15, 2), 0);  // whole three-byte samples
    EXPECT_EQ(pro->LastAudioRequest(19), (std::array<uintptr_t, 3>{uintptr_t(buffer), 15, 2}));
    EXPECT_EQ(t->ReceiveAudio(buffer, 9, 1), 0);
    EXPECT_EQ(pro->LastAudioRequest(18)[1], 9u);
    pro->RaiseInterrupt();
    uint32_t record[PellucorPro::kRecordWords] = {};
    EXPECT_EQ(t->WaitForAudioInterrupt(record), 0);
    // The chip and transport settings succeed without effect.
    int value = 7;
    EXPECT_EQ(t->ReadOlfin(3, &value, 0, 0), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(t->SetPlaybackTracks(24, 0, kAll), 0);
    EXPECT_EQ(log.Count("Tovel: Configure Playback 24 tracks [ffffff]"), 1);
}

// The Pro card's record transport through its registers: the cue moves the
// card, an arm of now sets what it records, the direction and the stop
// sample go to the card, which stops there by itself; the periods' records
// carry the recording set's changes; the status poll reports the run and
// the stop at the limit (67), and a stop asked of a standing card
// completes at once (64), both through the message queue.
namespace {
std::vector<int> proDone;
void ProDone(unsigned char code) { proDone.push_back(code); }
}  // namespace

TEST_F(PellucorAOTest, ProCardRecordTransportThroughItsRegisters)
{
    Build("card_kind = pro\ncard_count = 1\ncard_clock = stepped\n");
    Tovel *t = Tovel::Create(0);
    ASSERT_EQ(t->Initialize(0), 0);
    proDone.clear();
    t->InstallCallbackFunctions(ProDone, nullptr, nullptr, nullptr, nullptr, nullptr);
    auto pro = Pro();
    const long long cue = 0x5000040, stop = cue + 10 * 64;
    ASSERT_EQ(t->SetSampleCount(SampleNumber(cue), SampleNumber(0), SampleNumber(0)), 0);
    EXPECT_EQ(pro->Position(), cue);
    ASSERT_EQ(t->Arm(SampleNumber::Immediate(), PhysicalChannelMask(5, 0), kAll, kAll), 0);
    EXPECT_EQ(pro->Register(PellucorPro::kRecordRegister), 5u);
    ASSERT_EQ(t->Direction(0), 0);
    EXPECT_EQ(pro->Register(PellucorPro::kDirectionRegister), 1u);
    ASSERT_EQ(t->Direction(1), 0);
    EXPECT_EQ(pro->Register(PellucorPro::kDirectionRegister), 0u);
    ASSERT_EQ(t->Pause(SampleNumber(stop)), 0);
    ASSERT_EQ(t->Go(PellucorAO::kGoNow), 0);
    unsigned short state = 0;
    SampleNumber at;
    ASSERT_EQ(t->GetStatus(&state, &at, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(state, PellucorPro::kStateGoing);
    // Past the stop sample: the card stops on it.
    pro->Step(stop - cue + 300);
    EXPECT_FALSE(pro->Running());
    EXPECT_EQ(pro->Position(), stop);
    ASSERT_EQ(t->GetStatus(&state, &at, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(state, PellucorPro::kStateReady);
    EXPECT_EQ(at.Sample(), stop);
    ASSERT_EQ(t->ReadCommandBuffer(), 0);
    EXPECT_EQ(proDone, std::vector<int>{67});
    // The records: the tracks begin recording where the run began, and
    // the stop's record ends it at the stop sample.
    std::vector<std::pair<long long, uint32_t>> events;
    uint32_t last = 0;
    for (int n = 0; n < 20 && !(last & 0x80); ++n) {
        uint32_t record[PellucorPro::kRecordWords] = {};
        ASSERT_EQ(t->WaitForAudioInterrupt(record), 0);
        last = record[0];
        for (uint32_t e = 0; e < record[1]; ++e)
            events.emplace_back((long long)(((uint64_t)record[3 + 3 * e] << 24) | record[2 + 3 * e]),
                                record[4 + 3 * e]);
    }
    EXPECT_TRUE(last & 0x80);
    const std::vector<std::pair<long long, uint32_t>> want = {{cue, 5u}, {stop, 0u}};
    EXPECT_EQ(events, want);
    // A stop asked while the card stands completes at once.
    ASSERT_EQ(t->Pause(SampleNumber::Immediate()), 0);
    ASSERT_EQ(t->ReadCommandBuffer(), 0);
    EXPECT_EQ(proDone, (std::vector<int>{67, 64}));
}

// An immediate arm with a timed slot queued sends two blocks: the arm's and
// the queue head's. When the card refuses the first, the head still goes,
// and the arm reports the refusal rather than the head's success.
TEST_F(PellucorAOTest, ARefusedBlockOfAQueueSendIsTheArmsResult)
{
    AudioOnly();
    PellucorAO &d = *Driver();
    ASSERT_EQ(d.Pause(SampleNumber(100000)), 0);  // the pause slot is the head
    const PhysicalChannelMask one(1, 0);
    struct Case {
        const char *name;
        int failSends;
        int status;
    } cases[] = {
        {"both blocks taken", 0, err::NoError},
        {"the arm's block refused", 1, err::CantExecuteCommand},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = BlockCount();
        Card()->FailSends(c.failSends);
        EXPECT_EQ(d.Arm(SampleNumber::Immediate(), one, one, d.JogSoloMaskValue()), c.status);
        std::vector<Block> sent = Blocks(before);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back()[3], 99968u);  // the head went last, on the 64 grid
        EXPECT_EQ(sent.size(), size_t(2 - c.failSends));
    }
}

// The Pro card's transport is one register write: a write the card does not
// take fails the go or pause that asked for it.
TEST_F(PellucorAOTest, ProTransportReportsARegisterWriteThatFails)
{
    Build("card_kind = pro\ncard_count = 1\ncard_clock = stepped\n");
    Tovel *t = Tovel::Create(0);
    ASSERT_EQ(t->Initialize(0), 0);
    const int open = Tovel::tovelDriver[0];
    Tovel::tovelDriver[0] = -1;  // the device is gone
    EXPECT_EQ(t->Go(0), err::Failed);
    EXPECT_EQ(t->Pause(SampleNumber(5)), err::Failed);
    Tovel::tovelDriver[0] = open;
    EXPECT_EQ(t->Go(0), err::NoError);
    EXPECT_TRUE(Pro()->Running());
}

// A go and an immediate stop with no poll between them: no poll saw the
// card roll, so no falling edge comes, yet the first poll that finds the
// card standing ends the run (a run flag left set would keep the transport
// "rolling" on a card that stands). A go after the stop starts afresh.
TEST_F(PellucorAOTest, AStopBetweenTwoPollsEndsTheRun)
{
    AudioOnly("card_clock = stepped\n");
    PellucorAO &d = *Driver();
    auto poll = [&] {
        unsigned short state = 0;
        EXPECT_EQ(theTovel->GetStatus(&state, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
        return state;
    };
    EXPECT_EQ(poll(), PellucorAO::kStateReady);
    ASSERT_EQ(d.Go((unsigned long)-1), err::NoError);
    ASSERT_EQ(d.Pause(SampleNumber::Immediate()), err::NoError);
    EXPECT_EQ(d.RunningFlag(), PellucorAO::kRunning);  // nothing polled yet
    EXPECT_EQ(poll(), PellucorAO::kStateReady);
    EXPECT_EQ(d.RunningFlag(), 0u);
    ASSERT_EQ(d.Go((unsigned long)-1), err::NoError);
    EXPECT_EQ(poll(), PellucorAO::kStateGoing);
    EXPECT_EQ(d.RunningFlag(), PellucorAO::kRunning);
    ASSERT_EQ(d.Pause(SampleNumber::Immediate()), err::NoError);
    EXPECT_EQ(poll(), PellucorAO::kStateReady);
    EXPECT_EQ(d.RunningFlag(), 0u);
}

// Status polls on one thread while another arms, goes and pauses: the slot
// state and the edges share the driver's lock (run under ThreadSanitizer by
// `make tsan`).
TEST_F(PellucorAOTest, StatusPollsRaceArmGoAndPause)
{
    AudioOnly("card_clock = 50\n");
    PellucorAO &d = *Driver();
    std::atomic<bool> stop{false};
    std::atomic<int> polls{0};
    // Only the state and the sanitizers judge this race: each answer of the
    // card is left aside.
    std::thread poller([&] {
        while (!stop.load()) {
            unsigned short state = 0;
            SampleNumber at;
            long levels[48];
            (void)d.GetStatus(&state, &at, nullptr, levels, nullptr, nullptr, nullptr, 0);
            SampleNumber kept;
            (void)d.GetStatus(&kept, nullptr, nullptr, 0);
            ++polls;
        }
    });
    // The commands start once the poller runs, however late a busy
    // machine schedules it.
    EXPECT_TRUE(morva::test::WaitUntil([&] { return polls.load() > 0; }, std::chrono::seconds(60)));
    const PhysicalChannelMask armed(0x3, 0);
    for (int i = 0; i < 40; ++i) {
        (void)d.Arm(SampleNumber::Immediate(), PhysicalChannelMask(), armed, kAll);
        (void)d.Go(i % 2 ? (unsigned long)-1 : 0x40);
        (void)d.Arm(SampleNumber(64 * (i + 10)), armed, armed, kAll);
        (void)d.Pause(SampleNumber(64 * (i + 20)));
        (void)d.Pause(SampleNumber::Immediate());
        (void)d.ReadCommandBuffer();
    }
    stop = true;
    poller.join();
    // After the last immediate pause the card stands: a poll settles the
    // driver's state.
    unsigned short state = 0;
    EXPECT_EQ(theTovel->GetStatus(&state, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), err::NoError);
    EXPECT_EQ(state, PellucorAO::kStateReady);
    EXPECT_EQ(d.RunningFlag(), 0u);
}

// The meters of a recording track hear a steady tone at its level however
// soon one status poll follows another: a poll three samples after the
// last still reports the peak of a whole meter window, not of the three
// samples (which a loaded host's bunched polls would write into the
// waveform overview as a drop in level).
TEST_F(PellucorAOTest, MetersOfPollsInQuickSuccessionShowTheTonesPeak)
{
    AudioOnly("card_clock = stepped\ncard_input = sine\ncard_input_hz = 1000\ncard_input_level = 0.5\n");
    PellucorAO &d = *Driver();
    auto card = Card();
    const PhysicalChannelMask armed(0x1, 0);
    EXPECT_EQ(d.Arm(SampleNumber::Immediate(), armed, armed, kAll), err::NoError);
    EXPECT_EQ(d.Go((unsigned long)-1), err::NoError);
    auto level = [&] {
        unsigned short state = 0;
        long levels[48] = {};
        EXPECT_EQ(theTovel->GetStatus(&state, nullptr, nullptr, levels, nullptr, nullptr, nullptr, 0), 0);
        return levels[0];
    };
    card->Step(4096);
    const long full = level();
    ASSERT_GT(full, 0);
    // 4099 samples in, a 1 kHz sine stands near 0.87 of its peak and
    // falls: three samples alone would read well below the peak.
    for (int step : {3, 1, 40, 700}) {
        SCOPED_TRACE(step);
        card->Step(step);
        EXPECT_GE(double(level()), 0.99 * double(full));
    }
    // Nothing rolled: the meters hold what they showed.
    const long held = level();
    EXPECT_EQ(level(), held);
}

// Every meter of a full status poll is its own track's: with the pattern
// input each recording track's peak over the window is known (the track in
// the top bits, the last position below), tracks not recording read
// silence, a level the card was given wins, and with nothing rolled since
// the last poll every meter holds what it showed.
TEST_F(PellucorAOTest, EachTracksMeterIsThePeakOfItsOwnInput)
{
    AudioOnly("card_clock = stepped\ncard_input = pattern\n");
    PellucorAO &d = *Driver();
    auto card = Card();
    const PhysicalChannelMask armed(0x0FFFFF, 0);  // tracks 0 to 19
    card->SetLevel(5, 0x123456);
    EXPECT_EQ(d.Arm(SampleNumber::Immediate(), armed, armed, kAll), err::NoError);
    EXPECT_EQ(d.Go((unsigned long)-1), err::NoError);
    auto levels = [&](long *out) {
        unsigned short state = 0;
        EXPECT_EQ(theTovel->GetStatus(&state, nullptr, nullptr, out, nullptr, nullptr, nullptr, 0), 0);
    };
    for (int step : {4096, 700, 3}) {
        SCOPED_TRACE(step);
        card->Step(step);
        const int64_t at = card->Transport().position;
        ASSERT_GT(at, sim::DspCard::kMeterWindow);
        long got[48] = {};
        levels(got);
        for (int t = 0; t < 24; ++t) {
            SCOPED_TRACE(t);
            const uint32_t peak = t == 5 ? 0x123456u : t < 20 ? sim::HostAudioPlane::PatternSample(t, at - 1) : 0u;
            EXPECT_EQ(got[t], long(peak) << 8);
        }
        long again[48] = {};
        levels(again);
        EXPECT_TRUE(std::equal(got, got + 24, again));
    }
}
