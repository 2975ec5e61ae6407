// The classic and Plus cards' transport commands: cue, arm, go, pause, jog,
// scrub, slip, the seamless cycle and time code output, and the counter and
// sync time reads of card 0.
#include "audio/Pellucor.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

// Builds short fixed-size command blocks and passes back the error the send gives, keeping no
// state of its own. Commands that carry track masks go through EachCard, whose callback fills in
// the mask words for card n. Cue goes to the card holding its track, the reads go to card 0, and
// the rest are sent once with -1 as the card. Cue, Jog and Slip scale their amounts by card kind.
constexpr uint32_t kWord = 0xFFFFFF;

// A 32-bit card counter as its low 24 bits and its top 8; -1 means now.
void CounterWords(unsigned long counter, uint32_t *low, uint32_t *high)
{
    // Where unsigned long has 64 bits the upper half is dropped here. 0x12345678 then gives low
    // 0x345678 and high 0x12.
    uint32_t c = uint32_t(counter);
    *low = c & kWord;
    *high = c >> 24;
}

}  // namespace

err::Code Pellucor::Cue(unsigned char track, unsigned char index, unsigned long position)
{
    uint32_t offset = uint32_t(position);
    // The classic card takes the offset in units of 16 and the remainder is lost: 1000 becomes 62.
    if (!IsPellucorPlus())
        offset >>= 4;
    uint32_t block[5] = {5, CmdCue, uint32_t(track % kTracksPerCard), uint32_t(index), offset & kWord};
    uint32_t reply = 0;
    return SendCommand(block, &reply, track / kTracksPerCard, kDefaultCommandSeconds);
}

err::Code Pellucor::Arm(SampleNumber sample, PhysicalChannelMask armed, PhysicalChannelMask punchIn,
                        PhysicalChannelMask punchOut)
{
    uint32_t block[7] = {7, CmdArm};
    SampleWords(sample, true, &block[2], &block[3]);
    uint32_t reply = 0;
    return EachCard(block, &reply, [&](int n) {
        block[4] = uint32_t(armed.Mask(n)) & kWord;
        block[5] = uint32_t(punchIn.Mask(n)) & kWord;
        block[6] = uint32_t(punchOut.Mask(n)) & kWord;
    });
}

err::Code Pellucor::Go(unsigned long goWord)
{
    uint32_t block[4] = {4, CmdGo};
    CounterWords(goWord, &block[2], &block[3]);
    // Matches 0xFFFFFFFF and 0xFFFFFFFE. Their high word becomes 0xFFFFFF where CounterWords
    // leaves 0xFF, and the low word still tells the two apart.
    if ((uint32_t(goWord) | 1) == 0xFFFFFFFFu)
        block[3] = kWord;
    uint32_t reply = 0;
    return SendCommand(block, &reply, -1, kDefaultCommandSeconds);
}

err::Code Pellucor::Pause(SampleNumber sample)
{
    uint32_t block[4] = {4, CmdPause};
    SampleWords(sample, true, &block[2], &block[3]);
    uint32_t reply = 0;
    return SendCommand(block, &reply, -1, kDefaultCommandSeconds);
}

err::Code Pellucor::Jog(unsigned long factor, unsigned long counter, int)
{
    uint32_t word;
    // Tested before scaling, since a classic card's shift and mask would turn this value into
    // 0x7FFF00. A factor of 0x800000 gives 0x200000 on a Plus and 0x400000 on a classic card.
    if (uint32_t(factor) == 0xFFFFFFFFu)
        word = kWord;  // stop jogging
    else if (IsPellucorPlus())
        word = (uint32_t(factor) >> 2) & kWord;
    else
        word = (uint32_t(factor) >> 1) & 0x7FFF00;
    Printf(DebugSwitch(7), "JOG: Interpolation Factor = %06lx\n", (unsigned long)word);
    uint32_t block[5] = {5, CmdJog, word};
    if (uint32_t(counter) == 0xFFFFFFFFu)
        block[3] = block[4] = kWord;
    else
        CounterWords(counter, &block[3], &block[4]);
    uint32_t reply = 0;
    return SendCommand(block, &reply, -1, kDefaultCommandSeconds);
}

err::Code Pellucor::ScrubbingUpdate(PhysicalChannelMask tracks)
{
    uint32_t block[3] = {3, CmdScrub};
    uint32_t reply = 0;
    return EachCard(block, &reply, [&](int n) { block[2] = uint32_t(tracks.Mask(n)) & kWord; });
}

err::Code Pellucor::Slip(PhysicalChannelMask tracks, int amount, unsigned short *result)
{
    // A classic card slips in units of 16 samples; the amount is a signed
    // 24-bit word.
    int32_t words = IsPellucorPlus() ? amount : (amount >> 4);
    // The mask keeps the low 24 bits of the two's complement value: -32 on a classic card becomes
    // -2 and goes out as 0xFFFFFE.
    uint32_t block[4] = {4, CmdSlip, 0, uint32_t(words) & kWord};
    uint32_t reply = 0;
    err::Code rc = EachCard(block, &reply, [&](int n) { block[2] = uint32_t(tracks.Mask(n)) & kWord; });
    // Only the reply's low 16 bits are handed back; on failure the caller's result is left
    // untouched.
    if (rc == err::NoError && result)
        *result = (unsigned short)(reply & 0xFFFF);
    return rc;
}

err::Code Pellucor::SlipAndCue(PhysicalChannelMask tracks, SampleNumber sample)
{
    uint32_t block[6] = {6, CmdSet, SetSlipAndCue};
    SampleWords(sample, true, &block[3], &block[4]);
    uint32_t reply = 0;
    return EachCard(block, &reply, [&](int n) { block[5] = uint32_t(tracks.Mask(n)) & kWord; });
}

err::Code Pellucor::SeamlessCycle(SampleNumber from, SampleNumber to)
{
    // The block carries the end and the length, not the start: 48000 to 144000 sends 144000 and
    // 96000.
    SampleNumber length((long long)(to.Sample() - from.Sample()));
    uint32_t block[7] = {7, CmdSet, SetSeamlessCycle};
    SampleWords(to, false, &block[3], &block[4]);
    SampleWords(length, false, &block[5], &block[6]);
    uint32_t reply = 0;
    return SendCommand(block, &reply, -1, kDefaultCommandSeconds);
}

err::Code Pellucor::StartSMPTEOut(SampleNumber sample)
{
    uint32_t block[4] = {4, CmdSMPTEOut};
    SampleWords(sample, false, &block[2], &block[3]);
    uint32_t reply = 0;
    return SendCommand(block, &reply, -1, kDefaultCommandSeconds);
}

err::Code Pellucor::ReadCounter(unsigned long *counter)
{
    // Cleared first, so a failed read leaves 0 and not a stale value.
    if (counter)
        *counter = 0;
    uint32_t block[3] = {3, CmdGet, GetCounter};
    uint32_t reply = 0;
    err::Code rc = SendCommand(block, &reply, 0, kDefaultCommandSeconds);
    if (rc == err::NoError && counter)
        *counter = reply;
    return rc;
}

err::Code Pellucor::GetSyncTime(unsigned long *word, SampleNumber *sample)
{
    if (word)
        *word = 0;
    uint32_t replies[3] = {0, 0, 0};
    const uint32_t items[3] = {GetSyncWord, GetSyncLow, GetSyncHigh};
    err::Code rc = err::NoError;
    // Stops at the first failure. word is stored once its own read succeeds, so it can hold a
    // value although an error is returned; sample is written only after all three reads.
    for (int i = 0; i < 3 && rc == err::NoError; ++i) {
        uint32_t block[3] = {3, CmdGet, items[i]};
        rc = SendCommand(block, &replies[i], 0, kDefaultCommandSeconds);
        if (i == 0 && rc == err::NoError && word)
            *word = replies[0];
    }
    if (rc == err::NoError && sample)
        *sample = SampleNumberHiLo(replies[2], replies[1]);
    return rc;
}
