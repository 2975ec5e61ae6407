// The classic and Plus cards' configuration commands: sample counts,
// direction, crossfades, playback tracks, disk and transfer parameters,
// routing, and the debug and test words.
#include "audio/Pellucor.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

// Turns configuration calls into command blocks of words and passes them to SendCommand with card
// -1, so one call reaches all the cards. Word 0 of a block is its own length in words and word 1
// the command; the arguments follow. Plain settings go through SendSet and argument-free actions
// through SendControl, while longer blocks are built in place. The setters drop the card's reply
// and return only the error code; the version query, Debug and Test hand the reply back. The only
// object state changed here is writeVerify, which the sector writes read later.
constexpr uint32_t kWord = 0xFFFFFF;

// A set command {5, 1, item, a, b} to every card.
err::Code SendSet(Pellucor *card, uint32_t item, uint32_t a, uint32_t b)
{
    uint32_t block[5] = {5, Pellucor::CmdSet, item, a, b};
    uint32_t reply = 0;
    return card->SendCommand(block, &reply, -1, Tovel::kDefaultCommandSeconds);
}

// A control command {3, 2, item} to every card.
err::Code SendControl(Pellucor *card, uint32_t item)
{
    uint32_t block[3] = {3, Pellucor::CmdControl, item};
    uint32_t reply = 0;
    return card->SendCommand(block, &reply, -1, Tovel::kDefaultCommandSeconds);
}

}  // namespace

err::Code Pellucor::SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut)
{
    // Sent in the order cue, punch-in, punch-out, one command each. The first failure ends the
    // loop, so the counts before it have already gone out.
    const SampleNumber samples[3] = {cue, punchIn, punchOut};
    const uint32_t items[3] = {SetCueSample, SetPunchInSample, SetPunchOutSample};
    err::Code rc = err::NoError;
    for (int i = 0; i < 3 && rc == err::NoError; ++i)
        rc = SendSet(this, items[i], uint32_t(SampleNumberLo(samples[i])), uint32_t(SampleNumberHi(samples[i])));
    return rc;
}

// Zero goes out as 0xFFFFFF, which is -1 in a 24-bit word; any other value goes out as 1.
err::Code Pellucor::Direction(unsigned char direction) { return SendSet(this, SetDirection, direction ? 1 : kWord, 0); }

err::Code Pellucor::XfadeTime(unsigned long playFadeIn, unsigned long playFadeOut, unsigned long punchInFadeIn,
                              unsigned long punchInFadeOut, unsigned long punchOutFadeIn, unsigned long punchOutFadeOut)
{
    // The card takes the step per sample; a length of 0 is a one-sample
    // fade rather than a division by zero.
    auto step = [](unsigned long length) { return uint32_t(0x7FFFFF / (length ? length : 1) + 1); };
    const unsigned long pairs[3][2] = {
        {playFadeIn, playFadeOut}, {punchInFadeIn, punchInFadeOut}, {punchOutFadeIn, punchOutFadeOut}};
    uint32_t block[12] = {12, CmdSet, SetXfade};
    for (int p = 0; p < 3; ++p) {
        // The 1 added to the quotient makes length steps cover the full range. Length 48 gives
        // 8388607 / 48 + 1 = 174763, and 48 such steps make 8388624, just past 0x7FFFFF.
        block[3 + 3 * p] = step(pairs[p][0]);
        block[4 + 3 * p] = step(pairs[p][1]);
        // The third word of each group is the longer fade in units of 16 samples, rounded down:
        // 100 and 40 give 6, and two fades under 16 give 0. Three groups of three fill words 3 to
        // 11.
        block[5 + 3 * p] = uint32_t(std::max(pairs[p][0], pairs[p][1]) / 16) & kWord;
    }
    uint32_t reply = 0;
    return SendCommand(block, &reply, -1, kDefaultCommandSeconds);
}

err::Code Pellucor::SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks)
{
    uint32_t word = uint32_t(count);
    // Bit 15 shares the word with the count, so 24 tracks in live record mode go out as 0x8018. A
    // classic card gets the plain count and liveRecord is ignored.
    if (IsPellucorPlus() && liveRecord)
        word |= 0x8000;
    uint32_t mask = uint32_t(tracks.Mask(0)) & kWord;
    Printf("Tovel: Configure Playback %d tracks [%06x]%s\n", int(word & 0x7FFF), unsigned(mask),
           (word & 0x8000) ? " (live record mode)" : "");
    return SendSet(this, SetPlaybackTracksItem, word, mask);
}

err::Code Pellucor::EnableCompensation(int on) { return SendSet(this, SetCompensation, uint32_t(on), 0); }

err::Code Pellucor::WriteVerify(int on)
{
    // Kept on the host as well because WriteSectors picks its SCSI opcode from it. It is set
    // before the command goes out, so it holds the new value even when the send fails.
    writeVerify = on;
    return SendSet(this, SetWriteVerify, uint32_t(on), 0);
}

err::Code Pellucor::ResetSCSITransfers(int device)
{
    // Device -1 stands for all devices and uses the control command, which carries no device word.
    if (device == -1)
        return SendControl(this, ControlResetAllTransfers);
    return SendSet(this, SetResetTransfers, uint32_t(device), 0);
}

err::Code Pellucor::SampleSize(int bits) { return SendSet(this, SetSampleSizeItem, uint32_t(bits), 0); }

// Expects six values in d: three pairs of an address followed by a size.
err::Code Pellucor::SetBurstBuffer(unsigned long *d)
{
    if (!d)
        return err::BadValue;
    // Addresses travel as two words, sizes as one.
    auto lo = [](unsigned long v) { return uint32_t(v) & kWord; };
    // The low word holds bits 0 to 23 and this one bits 24 to 31: address 0x12345678 travels as
    // 0x345678 and 0x12.
    auto hi = [](unsigned long v) { return uint32_t(v) >> 24; };
    uint32_t block[12] = {12,       CmdSet,   SetBurstBufferItem, lo(d[0]), hi(d[0]), lo(d[1]),
                          lo(d[2]), hi(d[2]), lo(d[3]),           lo(d[4]), hi(d[4]), lo(d[5])};
    uint32_t reply = 0;
    return SendCommand(block, &reply, -1, kDefaultCommandSeconds);
}

err::Code Pellucor::SetSCSIDeviceParameters(int device, unsigned long megaClusterBytes, unsigned long clusterBytes,
                                            unsigned long sectorSize, int firstClusterSector, int allowTags)
{
    // The sector size is the divisor below.
    if (sectorSize == 0)
        return err::BadValue;
    // Sectors per cluster, with bit 15 as the tag flag: 65536 / 512 = 128, sent as 0x80, or 0x8080
    // with tags. The quotient must stay below 0x8000 or it runs into the flag.
    uint32_t perCluster = uint32_t(clusterBytes / sectorSize) | (allowTags ? 0x8000u : 0u);
    uint32_t block[7] = {7,
                         CmdSet,
                         SetDeviceParameters,
                         uint32_t(device),
                         uint32_t(megaClusterBytes),
                         perCluster,
                         uint32_t(firstClusterSector)};
    uint32_t reply = 0;
    return SendCommand(block, &reply, -1, kDefaultCommandSeconds);
}

err::Code Pellucor::SetRecordMirror(int source, int dest)
{
    return SendSet(this, SetRecordMirrorItem, uint32_t(source), uint32_t(dest));
}

err::Code Pellucor::CancelAutoPunch() { return SendControl(this, ControlCancelAutoPunch); }
err::Code Pellucor::ResetSCSIQueue() { return SendControl(this, ControlResetQueue); }
err::Code Pellucor::ResetSCSIBus() { return SendControl(this, ControlResetBus); }
err::Code Pellucor::ResetAndHold() { return SendControl(this, ControlResetAndHold); }

err::Code Pellucor::GetFchipVersion(unsigned char *version)
{
    uint32_t block[3] = {3, CmdGet, GetFchip};
    uint32_t reply = 0;
    err::Code rc = SendCommand(block, &reply, -1, kDefaultCommandSeconds);
    // The version is the low byte of the reply; on failure the caller's byte is left as it was.
    if (rc == err::NoError && version)
        *version = (unsigned char)(reply & 0xFF);
    return rc;
}

// Reads 24 entries from inputs and 28 from outputs, so both arrays must be that long. The block is
// 2 + 24 + 28 = 54 words, with the outputs starting at word 26.
err::Code Pellucor::IORouting(int *inputs, int *outputs)
{
    if (!inputs || !outputs)
        return err::BadValue;
    uint32_t block[54] = {54, 14};
    for (int i = 0; i < 24; ++i)
        block[2 + i] = uint32_t(inputs[i]);
    int words[28];
    if (IsPellucorPlus()) {
        for (int i = 0; i < 28; ++i)
            words[i] = outputs[i] == -1 ? 24 : outputs[i];
    } else {
        // The classic card wants, for each of its outputs, the track that
        // feeds it: the first track naming the output, else the next track
        // routed nowhere (marked 0x80), else 28.
        constexpr int kOpen = -2;
        // Inverts the table from track-to-output into output-to-track: outputs[5] == 0 gives
        // words[0] = 5. When two tracks name the same output, the lower track wins.
        for (int j = 0; j < 24; ++j) {
            words[j] = kOpen;
            for (int i = 0; i < 24; ++i)
                if (outputs[i] == j) {
                    words[j] = i;
                    break;
                }
        }
        // The cursor runs on across outputs, so an unrouted track is handed out at most once. If
        // track 1 is the first one marked -1, the first open output gets 0x81.
        int cursor = 0;
        for (int j = 0; j < 24; ++j) {
            if (words[j] != kOpen)
                continue;
            while (cursor < 24 && outputs[cursor] != -1)
                ++cursor;
            words[j] = cursor < 24 ? (cursor++ | 0x80) : 28;
        }
        // Each unnamed extra output takes the next source that none of the
        // other three extra outputs names.
        for (int e = 0; e < 4; ++e)
            words[24 + e] = outputs[24 + e];
        // Extra outputs are read the other way round, as the source each one takes. With {-1, 0,
        // -1, 5} the first skips 0 and becomes 0x81, and the third becomes 0x82.
        int extra = 0;
        for (int e = 0; e < 4; ++e) {
            if (words[24 + e] != -1)
                continue;
            // Entries already filled in carry 0x80 and so never match here; it is the advancing
            // extra that keeps them apart.
            auto named = [&](int v) {
                for (int o = 0; o < 4; ++o)
                    if (o != e && words[24 + o] == v)
                        return true;
                return false;
            };
            while (extra < 24 && named(extra))
                ++extra;
            if (extra < 24)
                words[24 + e] = extra++ | 0x80;
        }
    }
    for (int i = 0; i < 28; ++i)
        block[26 + i] = uint32_t(words[i]);
    uint32_t reply = 0;
    return SendCommand(block, &reply, -1, kDefaultCommandSeconds);
}

err::Code Pellucor::Debug(unsigned long code, unsigned long reg, unsigned long *result)
{
    // *result is both input and output: its value goes out as the last word, or 0 for a null
    // pointer, and the reply replaces it only on success.
    uint32_t block[5] = {5, CmdDebug, uint32_t(code), uint32_t(reg), result ? uint32_t(*result) : 0};
    uint32_t reply = 0;
    err::Code rc = SendCommand(block, &reply, -1, kDefaultCommandSeconds);
    if (rc == err::NoError && result)
        *result = reply;
    return rc;
}

err::Code Pellucor::Test(unsigned long word1, unsigned long word2, unsigned long *result)
{
    // Cleared first, so a failed test leaves 0, unlike Debug, which leaves the caller's value.
    if (result)
        *result = 0;
    uint32_t block[4] = {4, CmdTest, uint32_t(word1), uint32_t(word2)};
    uint32_t reply = 0;
    err::Code rc = SendCommand(block, &reply, -1, kDefaultCommandSeconds);
    if (rc == err::NoError && result)
        *result = reply;
    return rc;
}

// Accepts either setting and reports success without sending anything.
err::Code Pellucor::EnableCompression(int) { return err::NoError; }
