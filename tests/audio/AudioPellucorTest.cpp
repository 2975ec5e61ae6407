// The working audio interface on simulated cards: Audio::Create making it,
// the hardware targets, the long status with its going latch and the MADI
// meters, the transfer bookkeeping, and its answers once the driver is gone.
#include <typeinfo>

#include "audio/AudioCardFixture.h"
#include "audio/AudioPellucor.h"
#include "audio/Olfin.h"
#include "audio/PellucorAO.h"
#include "audio/SyncProcInterface.h"
#include "rtx/ErrorCodes.h"
#include "sim/SyncCard.h"
#include "support/LogCapture.h"

namespace {

class AudioPellucorTest : public cardtest::CardUnit {
protected:
    void TearDown() override
    {
        if (audio) {
            EXPECT_EQ(audio->Shutdown(), err::NoError);
            delete audio;
        }
        delete theOlfin;
        delete theSPC;
        cardtest::CardUnit::TearDown();
    }
    // The unit's cards with the driver made first (as the streaming engine
    // does), then the interface.
    AudioPellucor *Make(const std::string &config, uint32_t madiVersion = 0x01020304)
    {
        Build(config + "madi_card = 1\n");
        Madi()->SetRegister(SyncProcInterface::kVersionRegister, madiVersion);
        EXPECT_EQ(Tovel::Create(1)->Initialize(0), 0);
        audio = Audio::Create(0);
        return dynamic_cast<AudioPellucor *>(audio);
    }
    std::shared_ptr<sim::SyncCard> Madi()
    {
        return std::dynamic_pointer_cast<sim::SyncCard>(
            sim::DeviceTable::Instance().Find(SyncProcInterface::kMADIDevice));
    }
    unsigned short Poll(AudioPellucor *a, long *levels = nullptr, int request = 0)
    {
        unsigned short state = 0;
        long own[48];
        EXPECT_EQ(a->GetStatus(&state, nullptr, nullptr, levels ? levels : own, nullptr, nullptr, nullptr, request), 0);
        return state;
    }

    Audio *audio = nullptr;
};

const PhysicalChannelMask kAll = PhysicalChannelMask::AllTracks();

}  // namespace

TEST_F(AudioPellucorTest, CreateMakesItWhenACardIsFound)
{
    struct Case {
        const char *name;
        uint32_t madiWord;
        int mode;
    } cases[] = {
        {"audio-only card", 0x01020304, Audio::Cards},
        {"audio-only card with the ADA interface", 0x03000100, Audio::CardsWithADA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        morva::test::LogCapture log;
        AudioPellucor *a = Make("card_kind = ao\ncard_count = 1\n", c.madiWord);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(theAudio, a);
        EXPECT_EQ(a->GetMode(), c.mode);
        EXPECT_EQ(a->InitStatus(), 0);
        EXPECT_EQ(log.Count("Audio: Pellucor found\n"), 1);
        EXPECT_EQ(log.Count("Audio: Using Pellucor\n"), 1);
        EXPECT_EQ(log.Count("no card interface"), 0);
        EXPECT_EQ(a->IsPellucorAO(), 1);
        EXPECT_EQ(a->IsPellucorPlus(), 1);
        EXPECT_EQ(Audio::BufferSamples(), 0x2000);
        EXPECT_EQ(Audio::BufferCount(), 4);
        EXPECT_EQ(audio->Shutdown(), err::NoError);
        delete audio;
        audio = nullptr;
        delete theOlfin;
        delete theSPC;
        Reset();
    }
    // Without a driver made first the probe opens the cards itself.
    Build("card_kind = ao\ncard_count = 1\n");
    audio = Audio::Create(0);
    EXPECT_EQ(typeid(*audio), typeid(AudioPellucor));
    EXPECT_EQ(audio->GetMode(), Audio::Cards);
}

TEST_F(AudioPellucorTest, HardwareTargets)
{
    AudioPellucor *a = Make("card_kind = ao\ncard_count = 1\ncard_hardware_version = 5\n", 0x030001A7);
    ASSERT_NE(a, nullptr);
    auto card = Card();
    auto madi = Madi();
    card->SetChipStatus(5, 0xA7);
    madi->SetRegister(0x40, 0x1234);
    int value = -1;
    struct Read {
        int target, reg, rc, value;
    } reads[] = {
        {0, 5, 0, 0xA7},       // the chip's status register
        {1, 5, 0, -1},         // the card: nothing
        {6, 0x40, 0, 0x1234},  // the MADI card
        {7, 5, 0, -1},         // the Pro card's register: not on this card
        {8, 5, 0, -1},         // unknown: nothing
        {-1, 5, 0, -1},
    };
    for (const Read &r : reads) {
        value = -1;
        size_t before = BlockCount();
        EXPECT_EQ(a->ReadHardwareRegister(r.target, r.reg, &value, 0), r.rc) << r.target;
        EXPECT_EQ(value, r.value) << r.target;
        if (r.target == 1 || r.target == 8 || r.target == -1) {
            EXPECT_EQ(BlockCount(), before) << r.target;
        }
    }
    // The card's debug spaces: codes 0, 2, 4 to read, 1, 3, 5 to write.
    for (int target : {2, 3, 4}) {
        size_t before = BlockCount();
        value = 9;
        EXPECT_EQ(a->ReadHardwareRegister(target, 0x55, &value, 0), 0);
        EXPECT_EQ(a->WriteHardwareRegister(target, 0x55, 0x77, 0), 0);
        auto blocks = Blocks(before);
        ASSERT_EQ(blocks.size(), 2u);
        uint32_t code = uint32_t(2 * (target - 2));
        EXPECT_EQ(blocks[0], (cardtest::Block{5, 36, code, 0x55, 9}));
        EXPECT_EQ(blocks[1], (cardtest::Block{5, 36, code + 1, 0x55, 0x77}));
    }
    // Writes: a chip write the card does not answer is reported (the value
    // stays in the shadow for the next write); the card target writes
    // nothing.
    card->FailWaits(1);
    EXPECT_EQ(a->WriteHardwareRegister(0, 6, 0x3C, 0), err::CommandTimedOut);
    EXPECT_EQ(theOlfin->Shadow(6, 0), 0x3C);
    EXPECT_EQ(a->WriteHardwareRegister(0, 6, 0x3C, 0), err::NoError);
    EXPECT_EQ(card->ChipControl(6), 0x3C);
    size_t before = BlockCount();
    EXPECT_EQ(a->WriteHardwareRegister(1, 6, 0x3C, 0), 0);
    EXPECT_EQ(a->WriteHardwareRegister(9, 6, 0x3C, 0), 0);
    EXPECT_EQ(BlockCount(), before);
    EXPECT_EQ(a->WriteHardwareRegister(6, 0x41, 77, 0), 0);
    EXPECT_EQ(madi->Register(0x41), 77u);
    // Versions: the chip's byte, the card's F-chip (none on this card), the
    // MADI word's low byte.
    EXPECT_EQ(a->ReadHardwareVersion(0), 5);
    EXPECT_EQ(a->ReadHardwareVersion(1), 0);
    EXPECT_EQ(a->ReadHardwareVersion(6), 0xA7);
    EXPECT_EQ(a->ReadHardwareVersion(5), 0);
    EXPECT_EQ(a->ReadHardwareVersion(12), 0);
    // Programming reaches the MADI card only; a name that is not a plain
    // file name is refused there.
    EXPECT_EQ(a->ProgramHardware(6, "../madi.bin"), err::FileNotFound);
    EXPECT_EQ(a->ProgramHardware(0, "../madi.bin"), 0);
    EXPECT_EQ(a->ProgramHardwareStatus(1), 0);
}

// The internal clock's rate: a rate the chip runs is success and moves the
// PLL, one it refuses is a failure and leaves the frequency alone.
TEST_F(AudioPellucorTest, InternalClockRateReportsTheChipsAnswer)
{
    AudioPellucor *a = Make("card_kind = ao\ncard_count = 1\n");
    ASSERT_NE(a, nullptr);
    const struct {
        unsigned long rate;
        err::Code rc;
        double frequency;
    } rows[] = {
        {44100, err::NoError, 44100.0},  {250000, err::BadValue, 44100.0},  // above the fastest rate
        {20000, err::BadValue, 44100.0},                                    // below the slowest
        {96000, err::NoError, 48000.0},                                     // the PLL runs at half a 2x rate
        {48000, err::NoError, 48000.0},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(a->SelectVCOFreq(r.rate, 1), r.rc) << r.rate;
        EXPECT_EQ(theOlfin->Frequency(), r.frequency) << r.rate;
    }
}

// The I/O's clock after a rate change: unlocked while the chip's PLL
// settles, locked once it has; a PLL that never locks (a missing outside
// reference) never reads locked, so the wait after a rate change runs to
// its bound.
TEST_F(AudioPellucorTest, TheIOClockReadsLockedOnceThePLLHasSettled)
{
    AudioPellucor *a = Make("card_kind = ao\ncard_count = 1\n");
    ASSERT_NE(a, nullptr);
    auto card = Card();
    for (unsigned long rate : {44100ul, 96000ul, 48000ul}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(a->SelectVCOFreq(rate, 1), err::NoError);
        std::vector<int> reads;
        for (int i = 0; i < sim::DspCard::kSettleReads + 2; ++i)
            reads.push_back(a->IOClockLocked());
        std::vector<int> expected(size_t(sim::DspCard::kSettleReads), 0);
        expected.insert(expected.end(), {1, 1});
        EXPECT_EQ(reads, expected);
    }
    card->SetPLLUnlocked(true);
    ASSERT_EQ(a->SelectVCOFreq(44100, 1), err::NoError);
    for (int i = 0; i < 3 * sim::DspCard::kSettleReads; ++i)
        EXPECT_EQ(a->IOClockLocked(), 0) << i;
    card->SetPLLUnlocked(false);
    EXPECT_EQ(a->IOClockLocked(), 1);
}

TEST_F(AudioPellucorTest, GoingIsHeldUntilTheAudioSideSetsTheLatch)
{
    AudioPellucor *a = Make("card_kind = ao\ncard_count = 1\ncard_clock = stepped\n");
    ASSERT_NE(a, nullptr);
    auto card = Card();
    EXPECT_EQ(Poll(a), 2);
    EXPECT_EQ(a->StatusLatch(), 1);
    EXPECT_EQ(a->Go((unsigned long)-1), err::NoError);
    card->Step(64);
    EXPECT_EQ(Poll(a), 4);
    EXPECT_EQ(a->StatusLatch(), 0);
    EXPECT_EQ(a->Pause(SampleNumber::Immediate()), err::NoError);
    // The card is ready again; the interface still reports going.
    EXPECT_EQ(Poll(a), 4);
    EXPECT_EQ(Poll(a), 4);
    EXPECT_EQ(a->LastReportedState(), 4);
    a->SetStatusLatch(1);
    EXPECT_EQ(Poll(a), 2);
    EXPECT_EQ(Poll(a), 2);
    // A new go clears the latch again.
    EXPECT_EQ(a->Go((unsigned long)-1), err::NoError);
    EXPECT_EQ(Poll(a), 4);
    EXPECT_EQ(a->StatusLatch(), 0);
}

TEST_F(AudioPellucorTest, MeterRequestReadsTheMADIMeters)
{
    AudioPellucor *a = Make("card_kind = ao\ncard_count = 1\n");
    ASSERT_NE(a, nullptr);
    auto madi = Madi();
    for (int i = 0; i < 24; ++i) {
        madi->SetRegister(0x2020 + i, uint32_t(0x100 + i));
        madi->SetRegister(0x2000 + i, uint32_t(0x200 + i));
    }
    Card()->SetLevel(0, 0x10);
    long levels[48];
    Poll(a, levels, 3);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(levels[i], 0x100 + i) << i;
        EXPECT_EQ(levels[24 + i], 0x200 + i) << i;
    }
    // Any other request gives the card's levels.
    Poll(a, levels, 0);
    EXPECT_EQ(levels[0], 0x1000);
}

TEST_F(AudioPellucorTest, TransferBookkeepingAndForwarding)
{
    AudioPellucor *a = Make("card_kind = ao\ncard_count = 1\n");
    ASSERT_NE(a, nullptr);
    const long long buffer = 0x2000;
    size_t before = BlockCount();
    EXPECT_EQ(a->SetSampleCount(SampleNumber(100000), SampleNumber(5), SampleNumber(6)), err::NoError);
    // Three primed periods from one buffer before the cue.
    EXPECT_EQ(a->TransferPosition().Sample(), 100000 + 2 * buffer);
    EXPECT_EQ(Blocks(before), (std::vector<cardtest::Block>{{6, 36, 17, 16, 100000, 0}}));
    long long tp = a->TransferPosition().Sample();
    struct Slip {
        long long orig, aligned;
    } slips[] = {{tp + buffer * 3 / 2, tp + buffer}, {tp - buffer * 3 / 2, tp - buffer}, {tp, tp}};
    for (const Slip &s : slips)
        EXPECT_EQ(a->SlipBoundary(SampleNumber(s.orig), 0).Sample(), s.aligned) << s.orig;
    EXPECT_EQ(a->ScrubbingUpdate(kAll), err::NoError);
    EXPECT_EQ(a->TransferPosition().Sample(), tp + 3 * buffer);
    EXPECT_EQ(a->PartialRecord(), buffer);
    EXPECT_EQ(a->Direction(0), err::NoError);
    EXPECT_EQ(a->ScrubbingUpdate(kAll), err::NoError);
    EXPECT_EQ(a->TransferPosition().Sample(), tp);
    EXPECT_EQ(a->PartialRecord(), 0);
    EXPECT_EQ(dynamic_cast<PellucorAO *>(theTovel)->DirectionCode(), PellucorAO::kReverse);

    morva::test::LogCapture log;
    EXPECT_EQ(a->SlipAndCue(PhysicalChannelMask(0x30, 0), SampleNumber(0x123)), err::NoError);
    EXPECT_EQ(log.Count("***Audio::SLIPandCUE: OfflineTracks = 000030  until 000000123"), 1);
    EXPECT_EQ(a->OfflineTracks(), PhysicalChannelMask(0x30, 0));

    EXPECT_EQ(a->SetPlaybackTracks(24, 1, kAll), err::NoError);
    EXPECT_EQ(a->LiveRecordMode(), 1);
    EXPECT_EQ(dynamic_cast<PellucorAO *>(theTovel)->PlayFlags(), 0u);

    int inputs[48], outputs[28];
    for (int i = 0; i < 48; ++i)
        inputs[i] = 47 - i;
    for (int i = 0; i < 28; ++i)
        outputs[i] = i % 2 ? -1 : i;
    EXPECT_EQ(a->IORouting(inputs, outputs), 0);
    EXPECT_EQ(a->Routing(0, 0), 47);
    EXPECT_EQ(a->Routing(1, 27), -1);
    EXPECT_EQ(Card()->InputRouting()[0], 47);
    EXPECT_EQ(Card()->OutputRouting()[1], 24);  // not routed
    EXPECT_EQ(a->NumTracks(), 24);
    EXPECT_EQ(a->IsTrackValid(23), 1);
    EXPECT_EQ(a->IsTrackValid(24), 0);
    EXPECT_EQ(a->DelayChainSamples(), 80);
    EXPECT_EQ(a->MaxJogFactor(), 4);
    before = BlockCount();
    EXPECT_EQ(a->Jog(2, 0x40), err::NoError);
    EXPECT_EQ(Blocks(before).back()[2], 20u);  // never the start form
}

TEST_F(AudioPellucorTest, AnswersAsTheCardLessInterfaceOnceTheDriverIsGone)
{
    AudioPellucor *a = Make("card_kind = ao\ncard_count = 1\n");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Shutdown(), err::NoError);
    ASSERT_EQ(theTovel, nullptr);
    ASSERT_EQ(theOlfin, nullptr);
    long levels[48];
    levels[0] = 5;
    EXPECT_EQ(a->GetStatus(nullptr, nullptr, nullptr, levels, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(a->Go(0), 0);
    EXPECT_EQ(a->Arm(SampleNumber::Immediate(), kAll, kAll, kAll), 0);
    int value = 3;
    EXPECT_EQ(a->ReadHardwareRegister(0, 1, &value, 0), 0);
    EXPECT_EQ(a->ReadHardwareVersion(0), 0);
    EXPECT_EQ(a->IsPellucorAO(), 0);
    EXPECT_EQ(a->SelectVCOFreq(48000, 0), 0);
    EXPECT_EQ(a->InstalledAESChannels(), 0);
}
