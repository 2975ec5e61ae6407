// The sync master kinds on the simulated interface chip: what each kind's
// selection leaves in the chip (PLL source, reference, the chip's register
// shadows and the card's write log), the re-phasing kinds, nudging, the lock
// of the timecode, AES and link masters, and the interface settings kept and
// reprogrammed (the multi-channel AES pair clamp, the MADI card's registers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SyncUnit.h"
#include "settings/Options.h"
#include "support/LogCapture.h"
#include "sync/SyncMasterKinds.h"

namespace {

using synctest::SyncUnit;

class SyncMasterKinds : public SyncUnit {
protected:
    // Chip register 4's re-phasing bits of card 0: bit 0 on, bits 2-3 the kind.
    static int Rephase() { return theOlfin->Shadow(4, 0) & 0x0D; }
};

// Each clock kind selects its reference when started and leaves the clock
// on the oscillator at the play speed when stopped.
TEST_F(SyncMasterKinds, EachKindSelectsItsReferenceAndLeavesItForTheOscillator)
{
    Bring();
    sync->SetPlaySpeed(44100);
    SyncMasterSet set(*sync);
    set.video.SetVideoRate(1);
    const struct {
        const char *name;
        SyncMaster *master;
        int source;     // the PLL source while selected
        int digitalIn;  // chip register 9 bits 6-7, the multi-track input (-1: not looked at)
    } rows[] = {
        {"internal", &set.internal, Olfin::SourceInternal, -1}, {"video", &set.video, Olfin::SourceVideo, -1},
        {"ADAT", &set.adat, Olfin::SourceADAT, 0x80},           {"link", &set.link, Olfin::SourceLink, -1},
        {"TDIF", &set.tdif, Olfin::SourceTDIF0, 0x40},          {"MADI", &set.madi, Olfin::SourceBiphase, 0xC0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.master->StartSyncing();
        EXPECT_EQ(row.master->syncing, 1);
        EXPECT_EQ(theOlfin->PLLSourceCode(), row.source);
        if (row.digitalIn >= 0) {
            EXPECT_EQ(theOlfin->Shadow(9, 0) & 0xC0, row.digitalIn);
        }
        row.master->StopSyncing();
        EXPECT_EQ(row.master->syncing, 0);
        EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceInternal);
        EXPECT_NEAR(Dsp()->PLLSampleRate(), 44100, 44100 * 1e-4);
    }
    // The internal master runs at the play speed while selected.
    set.internal.StartSyncing();
    EXPECT_NEAR(Dsp()->PLLSampleRate(), 44100, 44100 * 1e-4);
    // Multi-channel AES selects through the chip's digital clock select.
    set.aesMulti.StartSyncing();
    EXPECT_EQ(theOlfin->Shadow(0, 0) & 0x30, 0x10);
    set.aesMulti.StopSyncing();
    EXPECT_EQ(theOlfin->Shadow(0, 0) & 0xF0, 0);
}

// The timecode master locks the clock to the reader the moment it is
// selected (no chase asked for), freewheeling when a freewheel time is set;
// leaving it puts the clock back on the oscillator at the play speed.
TEST_F(SyncMasterKinds, SelectingLongitudinalTimecodeLocksTheClockToTheReader)
{
    Bring();
    sync->SetTimecodeSource(1);
    sync->SetSmpteRate(1);
    sync->SetPlaySpeed(44100);
    const struct {
        long long freewheel;
        int source;
    } rows[] = {{0, Olfin::SourceSMPTE}, {500000, Olfin::SourceFreeTimecode}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.freewheel);
        sync->SetMaxFreewheelMicroSecs(row.freewheel);
        SyncMasterSMPTE master(*sync);
        morva::test::LogCapture log;
        master.StartSyncing();
        EXPECT_EQ(master.syncing, 1);
        EXPECT_GE(log.Count("Olfin:: StartSMPTEIn\n"), 1) << "the reader was started";
        EXPECT_EQ(theSPC->IsSMPTEInFreewheel_Enabled(), 1);
        EXPECT_EQ(theOlfin->PLLSourceCode(), row.source);
        EXPECT_EQ(theOlfin->ReferenceFrequency(), 2000.0);  // 25 frames of 80 bits
        EXPECT_EQ(master.thresholdUnit, 16);
        master.StopSyncing();
        EXPECT_EQ(master.syncing, 0);
        EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceInternal);
        EXPECT_NEAR(Dsp()->PLLSampleRate(), 44100, 44100 * 1e-4);
        // Waiting again returns the clock to the oscillator as well.
        master.StartSyncing();
        master.StartDefaultSync();
        EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceInternal);
        master.StopChasing();
        EXPECT_EQ(master.syncing, 0);
    }
}

// MIDI time code reads unlocked for the first second of every chase, even
// when the chip's PLL is locked; from then on the chip answers.
TEST_F(SyncMasterKinds, MIDITimeCodeReadsUnlockedForTheFirstSecondOfAChase)
{
    Bring();
    sync->SetTimecodeSource(2);
    sync->SetSmpteRate(1);
    SyncMasterMTC master(*sync);
    master.StartSyncing();
    ASSERT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceFreeTimecode);
    const long long started = master.chaseStartTime;
    ASSERT_NE(started, 0);
    ASSERT_TRUE(SettlePLL());
    RTXClock::Set(started + 999999);
    EXPECT_EQ(master.GetPLLStatus(), 0);
    RTXClock::Set(started + 1000000);
    EXPECT_EQ(master.GetPLLStatus(), 1);
    EXPECT_EQ(master.chaseStartTime, 0);
    // The chip's own answer, unlocked, from then on.
    Dsp()->SetPLLUnlocked(true);
    EXPECT_EQ(master.GetPLLStatus(), 0);
    Dsp()->SetPLLUnlocked(false);
    // A new chase masks the PLL again.
    master.StartChasing();
    ASSERT_TRUE(SettlePLL());
    EXPECT_EQ(master.GetPLLStatus(), 0);
    // A nudge re-selects the MIDI time code clock at the sample rate plus
    // the offset.
    EXPECT_EQ(master.NudgeSync(-480), 47520ul);
    EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceFreeTimecode);
}

// Word clock at the I/O rate on hardware that runs 96 kHz, at the sample
// rate on other hardware; it re-phases with kind 4 until locked.
TEST_F(SyncMasterKinds, WordClockRateFollowsTheHardware)
{
    struct Option {
        int saved = MORVA_96kHz;
        ~Option() { MORVA_96kHz = saved; }
    } option;
    const struct {
        const char *cards;
        int allow96k;
        double reference;
        const char *line;
    } rows[] = {
        {"card_kind = classic\ncard_count = 1\ncard_tdif = 8\n", 1, 96000, "Olfin::SelectWordClockSync 96k\n"},
        {"card_kind = classic\ncard_count = 1\ncard_tdif = 8\ncard_analog = none\n", 0, 48000,
         "Olfin::SelectWordClockSync 48k\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.cards);
        MORVA_96kHz = row.allow96k;
        Bring(row.cards, row.allow96k);  // a MADI card runs 96 kHz
        sync->SetSampleRate(48000);
        sync->SetIOSampleRate(96000);
        SyncMasterWordClock master(*sync);
        morva::test::LogCapture log;
        master.StartSyncing();
        EXPECT_EQ(log.Count(row.line), 1);
        EXPECT_EQ(theOlfin->ReferenceFrequency(), row.reference);
        EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceWordClock);
        EXPECT_EQ(master.rephaseKind, 4);
        EXPECT_EQ(Rephase(), 0x09);
        master.JustLocked();
        EXPECT_EQ(Rephase(), 0);
        master.NotLocked();
        EXPECT_EQ(Rephase(), 0x09);
        EXPECT_EQ(master.NudgeSync(100), (unsigned long)row.reference + 100);
        master.StopSyncing();
        EXPECT_EQ(Rephase(), 0);
        EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceInternal);
        TearDown();
        SetUp();
    }
}

// TDIF re-phases with the kind of its clock source, configures the chip
// with its six values first, and stops re-phasing when left.
TEST_F(SyncMasterKinds, TDIFRephasesWithTheKindOfItsClockSource)
{
    Bring();
    const struct {
        int clockSource, kind, bits, pllSource;
    } rows[] = {
        {1, 14, 0x0D, Olfin::SourceTDIF1},
        {0, 10, 0x05, Olfin::SourceTDIF0},
        {2, 4, 0x09, Olfin::SourceWordClock},
    };
    SyncMasterTDIF master(*sync);
    morva::test::LogCapture log;
    master.TrackGroup(2, 3);
    EXPECT_EQ(log.Count("TDIF Configure"), 0) << "TDIF is not the input in use";
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatTDIF);
    master.SamplePoint(1, 7);
    EXPECT_EQ(log.Count("TDIF Configure: samplePoint = 1, trackGroup = 2, rephaseFlag = 0\n"), 1);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.clockSource);
        const int before = master.rephaseKind;
        master.SetClockSource(row.clockSource);
        EXPECT_EQ(master.rephaseKind, before) << "stored only, used at the next start";
        master.StartSyncing();
        EXPECT_EQ(master.rephaseKind, row.kind);
        EXPECT_EQ(Rephase(), row.bits);
        EXPECT_EQ(log.Count("***RephaseSync to " + std::to_string(row.kind) + "\n"), 1);
        EXPECT_EQ(theOlfin->PLLSourceCode(), row.pllSource);
        EXPECT_TRUE(master.SyncRefIsValid());
        master.StopSyncing();
        EXPECT_EQ(Rephase(), 0);
        EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceInternal);
    }
}

// MADI: the legacy 96 kHz flag at a sample rate above 48 kHz selects the
// double-frame mode (the reference is half the rate); the rate change
// programs the card's 96 kHz frame field.
TEST_F(SyncMasterKinds, MADIModeAndTheCardsFrameField)
{
    Bring("card_kind = plus\ncard_count = 1\ncard_analog = u-trevant\n");
    const struct {
        unsigned long rate;
        int legacy;
        const char *line;  // the reference the selection expects
        uint32_t field;    // MADI register 0 bits 0-1 at the same I/O rate
    } rows[] = {
        {96000, 1, "***Expected MADI In Rate = 48000 for Sample Rate = 96000\n", 3},
        {96000, 0, "***Expected MADI In Rate = 96000 for Sample Rate = 96000\n", 1},
        {48000, 1, "***Expected MADI In Rate = 48000 for Sample Rate = 48000\n", 0},
    };
    SyncMasterMADI master(*sync);
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.rate) + (row.legacy ? " legacy" : ""));
        sync->SetSampleRate(row.rate);
        sync->SetIOSampleRate(row.rate);
        master.legacy96kHzFlag = row.legacy;
        morva::test::LogCapture log;
        master.StartSyncing();
        EXPECT_EQ(log.Count(row.line), 1) << log.Text();
        EXPECT_EQ(log.Count("MADI Sync!\n"), 1);
        EXPECT_EQ(theOlfin->Shadow(9, 0) & 0xC0, 0xC0);
        master.SetSampleRate(row.rate);
        EXPECT_EQ(theSPC->MADIShadow(0) & 0x00030003u, row.field | row.field << 16);
        EXPECT_EQ(Madi()->Register(0) & 0x00030003u, row.field | row.field << 16) << "written to the card";
        EXPECT_NE(theSPC->MADIShadow(0) & (1u << 24), 0u) << "MADI input on";
        master.StopSyncing();
        EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceInternal);
    }
    // The flag itself programs the field at the present I/O rate.
    sync->SetIOSampleRate(96000);
    master.SetMADILegacy96kHzFlag(1);
    EXPECT_EQ(theSPC->MADIShadow(0) & 3u, 3u);
    master.SetMADILegacy96kHzFlag(0);
    EXPECT_EQ(theSPC->MADIShadow(0) & 3u, 1u);
    // Interlace 0, 1 and 4 channels; optical I/O is passed on, not kept.
    const struct {
        int channels;
        uint32_t field;
    } interlace[] = {{0, 0}, {1, 1}, {2, 3}, {4, 3}};
    for (const auto &row : interlace) {
        master.SetMADIInterlaceChannels(row.channels);
        EXPECT_EQ(master.interlaceChannels, row.channels);
        EXPECT_EQ(Madi()->Register(1) & 3u, row.field) << row.channels;
    }
    master.SetMADIOpticalIO(1);
    EXPECT_EQ(Madi()->Register(1) & 7u, 7u);
    master.SetMADIOpticalIO(0);
    EXPECT_EQ(Madi()->Register(1) & 7u, 3u);
    // The user status channel goes to the card once MADI is the input.
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatMADI);
    master.UserStatusChannel(37);
    EXPECT_EQ((theSPC->MADIShadow(0) >> 18) & 0x3Fu, 37u);
}

// The multi-channel AES sync pair must lie within the channels the chip
// has (24 at most); a pair beyond them becomes pair 0.
TEST_F(SyncMasterKinds, AESMultiSyncPairIsClampedToTheChannels)
{
    const struct {
        int channels, pair, kept;
    } rows[] = {{24, 11, 11}, {24, 12, 0}, {16, 7, 7}, {16, 8, 0}, {48, 12, 0}, {24, 0, 0}};
    Bring();
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.channels) + " channels, pair " + std::to_string(row.pair));
        theOlfin->aesChannels = row.channels;
        SyncMasterAESMulti master(*sync);
        master.syncChannelPair = 5;
        master.SyncChannelPair(row.pair);
        EXPECT_EQ(master.syncChannelPair, row.kept);
        EXPECT_EQ(theOlfin->AESMultiChannelPair(), row.kept);
    }
}

// The link master is locked whatever the chip says, and never reports the
// watchdog; the internal master reports both as the chip does.
TEST_F(SyncMasterKinds, TheLinkMasterIsAlwaysLocked)
{
    Bring();
    SyncMasterRovazUriz link(*sync);
    SyncMasterInternal internal(*sync);
    link.StartSyncing();
    EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceLink);
    Dsp()->SetPLLUnlocked(true);
    Dsp()->SetChipStatus(1, 2);
    morva::test::LogCapture log;
    EXPECT_EQ(link.GetPLLStatus(), 1);
    EXPECT_EQ(link.WatchdogActive(), 0);
    EXPECT_EQ(log.Count("PLL is not locked!\n"), 1) << "the change is still logged";
    EXPECT_EQ(internal.GetPLLStatus(), 0);
    EXPECT_EQ(internal.WatchdogActive(), 2);
}

// Nudging: each nudging kind re-selects its clock at its base frequency
// plus the offset and answers that frequency; a clock set above the chip's
// watchdog limit hides the watchdog.
TEST_F(SyncMasterKinds, NudgesAndClocksBeyondTheWatchdogLimit)
{
    Bring();
    sync->SetPlaySpeed(44100);
    SyncMasterSet set(*sync);
    EXPECT_EQ(set.internal.canNudge + set.mtc.canNudge + set.video.canNudge + set.wordClock.canNudge, 4);
    EXPECT_EQ(set.smpte.canNudge + set.aes.canNudge + set.tdif.canNudge + set.link.canNudge, 0);
    EXPECT_EQ(set.internal.NudgeSync(441), 44541ul);
    EXPECT_NEAR(Dsp()->PLLSampleRate(), 44541, 44541 * 1e-4);
    EXPECT_EQ(set.smpte.NudgeSync(441), 0ul);

    Dsp()->SetChipStatus(1, 2);
    set.video.videoRate = 1;
    set.video.SetClockFreq(50001, 1);
    EXPECT_EQ(set.video.clockBeyondRange, 1);
    EXPECT_EQ(set.video.WatchdogActive(), 0);
    EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceVideo);
    set.video.SetClockFreq(50000, 1);
    EXPECT_EQ(set.video.clockBeyondRange, 0);
    EXPECT_EQ(set.video.WatchdogActive(), 2);
    set.internal.SetClockFreq(50500, 1);
    EXPECT_EQ(set.internal.clockBeyondRange, 1);
    set.internal.StopSyncing();
    EXPECT_EQ(set.internal.clockBeyondRange, 0);
    EXPECT_NEAR(Dsp()->PLLSampleRate(), 44100, 44100 * 1e-4);
}

// The set hands out one master per code, and the digital kinds start from
// the synchroniser's digital I/O settings.
TEST_F(SyncMasterKinds, TheSetTakesTheSynchronisersSettings)
{
    sync->SetTDIFTrackGroup(2, 0);
    sync->SetTDIFClockSource(1);
    sync->SetAESMultiSyncChannelPair(4);
    sync->SetMADILegacy96kHzFlag(1);
    sync->SetDigitalOutEmphasis(1);
    sync->SetDigitalFormat(1);
    SyncMasterSet set(*sync);
    EXPECT_EQ(set.tdif.trackGroup, 2);
    EXPECT_EQ(set.tdif.trackGroup48, 0);
    EXPECT_EQ(set.tdif.clockSource, 1);
    EXPECT_EQ(set.aesMulti.syncChannelPair, 4);
    EXPECT_EQ(set.aesMulti.emphasis, 1);
    EXPECT_EQ(set.madi.legacy96kHzFlag, 1);
    EXPECT_EQ(set.aes.digitalFormat, 1);
    const struct {
        int code;
        SyncMaster *master;
    } rows[] = {
        {0, &set.internal}, {1, &set.smpte}, {2, &set.mtc},   {3, &set.video},     {4, &set.wordClock},
        {5, &set.aes},      {6, &set.adat},  {7, &set.link},  {8, &set.internal},  {9, &set.aesMulti},
        {10, &set.tdif},    {11, &set.tdif}, {12, &set.madi}, {13, &set.internal}, {-1, &set.internal},
    };
    for (const auto &row : rows)
        EXPECT_EQ(&set.ForSource(row.code), row.master) << row.code;
}

// The two-channel AES master asks the input's receiver for its lock.
TEST_F(SyncMasterKinds, AESLockIsTheReceiversLock)
{
    Bring();
    SyncMasterAES master(*sync);
    master.StartSyncing();
    EXPECT_EQ(theOlfin->Shadow(0, 0) & 0x30, 0x20);
    sim::AESChannelStatus status;
    Dsp()->SetAESStatus(12, status);
    EXPECT_EQ(master.GetPLLStatus(), 1);
    EXPECT_TRUE(master.SyncRefIsValid());
    status.error = Olfin::AESInNoLock;
    Dsp()->SetAESStatus(12, status);
    RTXClock::Advance(Olfin::kAESCacheMicros + 1);
    EXPECT_EQ(master.GetPLLStatus(), 0);
    EXPECT_TRUE(master.SyncRefIsValid()) << "validity does not hang on the lock";
    master.StopSyncing();
    EXPECT_EQ(theOlfin->Shadow(0, 0) & 0xF0, 0);
}

}  // namespace
