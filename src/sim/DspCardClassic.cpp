// The simulated card's classic and Plus firmware: the command table with
// its block checks, the transport state the commands leave, and the
// deferred completions (the model is described in DspCard.h).
#include <algorithm>

#include "sim/DiskImageDevice.h"
#include "sim/DspCard.h"

namespace sim {

namespace {

// The largest value a 24-bit word can hold. The same pattern marks "no position" in SampleOf when
// both words carry it, and ends the list of command 15.
constexpr uint32_t kWordMask = 0xFFFFFF;
// Goes in the upper half of a completion's first word, so a go posts 0x410041, a stop 0x410040 and
// an arm 0x410042.
constexpr uint32_t kCompleted = 65;
enum : uint32_t { kStopFlushed = 64, kGoStarted = 65, kArmTaken = 66 };

// Command codes of the classic table.
enum : uint32_t {
    kGet = 0,
    kSet = 1,
    kControl = 2,
    kCue = 3,
    kGo = 4,
    kPause = 5,
    kArm = 6,
    kJog = 7,
    kScrub = 8,
    kSlip = 9,
    kMorePlaylists = 10,
    kMoreClusters = 11,
    kGroupTracks = 12,
    kRouting = 14,
    kAssignChannels = 15,
    kSCSI = 16,
    kClusters = 17,
    kMunge = 18,
    kReverse = 19,
    kSMPTEOut = 20,
    kShutdown = 22,
    kDebug = 23,
    kGain = 32,
    kReadChip = 33,
    kWriteChip = 34,
    kProgramChip = 35,
    kAORegister = 36,
    kTest = 37,
};

// The length of each set item (command 1, item in word 2).
size_t SetLength(uint32_t item)
{
    switch (item) {
    case 16:
    case 17:
    case 18:
    case 19:
    case 23:
    case 26:
    case 27:
    case 28:
    case 29:
    case 51:
    case 52: return 5;
    case 21: return 6;
    case 20:
    case 48: return 12;
    case 50:
    case 53: return 7;
    default: return 0;
    }
}

// Tests words `from` up to but not including `to`. It knows nothing of the block's end, so callers
// compare the length first and rely on && to stop there.
bool Words24(const uint32_t *block, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (block[i] > kWordMask)
            return false;
    return true;
}

// Joins 24 low bits and 12 high bits into a 36-bit position: low 5 and high 1 give 16777221. Both
// words all ones give -1, no position.
int64_t SampleOf(uint32_t low, uint32_t high)
{
    if (low == kWordMask && high == kWordMask)
        return -1;
    return int64_t((uint64_t(high & 0xFFF) << 24) | (low & kWordMask));
}

// A munge block: groups of a five-word header {cluster low, high, entries,
// link, length} and its 13-word entries, as many groups as word 2 says.
bool MungeValid(const uint32_t *block, size_t words)
{
    if (words < 3 || block[2] == 0)
        return false;
    size_t at = 3;
    for (uint32_t g = 0; g < block[2]; ++g) {
        // The header must lie inside the block before its entry count is read, and the count must
        // be 1 to 32, which also keeps the next step small.
        if (at + 5 > words || block[at + 2] == 0 || block[at + 2] > 32)
            return false;
        // One group with two entries ends at 3 + 5 + 26 = 34 words.
        at += 5 + 13 * size_t(block[at + 2]);
        if (at > words)
            return false;
    }
    // Words left over after the last group make the block invalid too.
    return at == words;
}

// Command 17: {4n + 4, 17, 0, n, n source pairs, n destination pairs},
// {2c + 5, 17, 1 or 2, n, tape, c pairs} (c = 1 when bit 15 of n is set),
// {2n + 4, 17, 3, n, n pairs}; at most 32 clusters.
bool ClusterJobValid(const uint32_t *block, size_t words)
{
    if (words < 4)
        return false;
    const size_t n = block[3];
    switch (block[2]) {
    case 0: return n <= 32 && words == 4 * n + 4;
    case 1:
    case 2: {
        // With n = 0x8001 there is one pair, so the block must have 7 words.
        const size_t c = (n & 0x8000) ? 1 : n;
        return c <= 32 && words == 2 * c + 5;
    }
    case 3: return n <= 32 && words == 2 * n + 4;
    default: return false;
    }
}

}  // namespace

// Decides whether a block is well formed before ExecuteClassic reads its words by fixed index with
// few checks of its own. Word 0 must repeat the length and the low 16 bits of word 1 are the code.
// A new command that reads further words needs its length tested here, ahead of any test on those
// words.
bool DspCard::ClassicBlockValid(const uint32_t *block, size_t words)
{
    if (words < 2 || block[0] != words)
        return false;
    uint32_t code = block[1] & 0xFFFF;
    uint32_t arg = words > 2 ? block[2] : 0;
    // The self-tests: codes 3 to 9 alone, code 10 with two words.
    if ((code >= 3 && code <= 9 && words == 2) || (code == 10 && words == 4))
        return true;
    switch (code) {
    case kGet: return words == 3 && arg >= 2 && arg <= 7;
    case kSet: return words >= 3 && SetLength(arg) == words && Words24(block, 3, words);
    case kControl: return words == 3 && ((arg >= 32 && arg <= 35) || arg == 37);
    case kCue: return words == 5 && arg < 24 && Words24(block, 3, 5) && block[3] <= 0xFF;
    case kGo:
    case kPause:
    case kSMPTEOut: return words == 4 && Words24(block, 2, 4);
    case kArm: return words == 7 && Words24(block, 2, 7);
    case kJog: return words == 5 && Words24(block, 2, 5);
    case kScrub: return words == 3 && Words24(block, 2, 3);
    case kSlip: return words == 4 && Words24(block, 2, 4);
    // The low six bits must be below 24 while bits 6 and 7 are free, so 0x17 and 0x57 pass and
    // 0x18 does not.
    case kMorePlaylists: return words == 19 && (arg & 0x3F) < 24 && arg <= 0xFF;
    case kMoreClusters: return words == 131 && Words24(block, 2, words) && ((arg & 0x7F) < 8 || arg == 0xFF);
    case kGroupTracks: return words == 4 && (arg < 8 || arg == 0xFF) && Words24(block, 3, 4);
    case kRouting: return words == 54;
    // The list must end in the all-ones word, which has to be the block's last.
    case kAssignChannels: return words >= 3 && words <= 52 && block[words - 1] == kWordMask && Words24(block, 2, words);
    case kMunge: return MungeValid(block, words);
    case kReverse: return words >= 4 && arg <= 16 && words == 4 * size_t(arg) + 4;
    // The count sits in word 6, hence the length test ahead of it. Three cluster pairs make 20
    // words.
    case kGain: return words >= 8 && block[6] <= 32 && words == 4 * size_t(block[6]) + 8;
    case kShutdown: return words == 2;
    // Code 23 of length 3 is the audio-only chip download.
    case kDebug: return words == 5 || words == 3;
    // Code 33 of length 2 is the audio-only reset-and-hold.
    case kReadChip: return words == 3 || words == 2;
    case kWriteChip: return words == 3;
    case kSCSI: return words == 8 && Words24(block, 3, 8);
    case kClusters: return ClusterJobValid(block, words);
    case kTest: return words == 4;
    // The chip image (its check answers a programming error), the
    // audio-only driver's register and crossfade blocks, and codes the
    // firmware does not know: taken and answered.
    default: return true;
    }
}

// Queues the message at the back of `messages`; the command itself still returns its own answer
// word.
void DspCard::PostCompletion(uint32_t parameter) { messages.push_back({(kCompleted << 16) | parameter, 0, 0, 0, 0}); }

// Runs one checked block and returns its answer word. `handled` turns false for commands this
// table leaves to the caller, and the 0 returned with it is no answer. It takes no lock, so the
// caller must hold `mutex`, which guards the same state in the accessors below.
uint32_t DspCard::ExecuteClassic(uint32_t code, const uint32_t *block, size_t words, bool *handled)
{
    *handled = true;
    uint32_t arg = words > 2 ? block[2] : 0;
    // Must come before the switch, because the codes overlap: code 4 is a self-test with two words
    // and a go with four.
    if ((code >= 3 && code <= 9 && words == 2) || (code == 10 && words == 4))
        return testResult;
    switch (code) {
    case kGet:
        switch (arg) {
        case 2: return uint32_t(clockSamples) & kWordMask;
        case 3: return classic.syncWord;
        case 4: return uint32_t(classic.syncSample) & kWordMask;
        // The 12 bits above those item 4 returns, the same split SampleOf joins again.
        case 5: return uint32_t(uint64_t(classic.syncSample) >> 24) & 0xFFF;
        case 6: return classic.fchipVersion;
        default: *handled = false; return 0;
        }
    case kSet:
        switch (arg) {
        case 16: classic.cueSample = SampleOf(block[3], block[4]); return 0;
        case 17: classic.punchInSample = SampleOf(block[3], block[4]); return 0;
        case 18: classic.punchOutSample = SampleOf(block[3], block[4]); return 0;
        case 19: classic.forward = block[3] == 1; return 0;
        case 20: std::copy(block + 3, block + 12, classic.xfade); return 0;
        case 23: classic.compensation = block[3]; return 0;
        case 26:
            classic.playbackWord = block[3];
            classic.playbackMask = block[4];
            return 0;
        case 27: classic.writeVerify = block[3]; return 0;
        case 29: classic.sampleBits = block[3]; return 0;
        case 50:
            // Until this item arrives for a disk, ClusterBytes gives 0 for it, and renders and
            // cluster jobs there fail.
            if (block[3] < 10)
                geometry[int(block[3])] = {block[5] & 0x7FFF, block[6]};
            return 0;
        // Other items of valid length are accepted without being kept.
        default: return 0;
        }
    case kGo:
        classic.goLow = block[2];
        classic.goHigh = block[3];
        ++classic.goes;
        PostCompletion(kGoStarted);
        return 0;
    case kPause:
        classic.pauseSample = SampleOf(block[2], block[3]);
        ++classic.pauses;
        PostCompletion(kStopFlushed);
        return 0;
    case kArm:
        classic.armSample = SampleOf(block[2], block[3]);
        std::copy(block + 4, block + 7, classic.armMasks);
        ++classic.arms;
        PostCompletion(kArmTaken);
        return 0;
    case kJog: classic.jogFactor = block[2]; return 0;
    case kSCSI:
    case kClusters:
        // A forced reply stands in for the whole job, so no disk or tape is touched and no pending
        // data is consumed. The render commands below are not affected.
        if (forcedReplies > 0) {
            --forcedReplies;
            return forcedReply;
        }
        return code == kSCSI ? RunSCSI(block) : RunClusterJob(block, words);
    case kMunge: return RenderMunge(block, words);
    case kReverse: return RenderReverse(block, words);
    case kGain: return RenderGain(block, words);
    case kDebug:
        if (words == 5) {
            // Preset to the block's own word because DebugAccess leaves the answer alone for codes
            // above 5.
            uint32_t answer = block[4];
            (void)DebugAccess(block[2], block[3], block[4], &answer);  // other codes echo the word
            return answer;
        }
        *handled = false;
        return 0;
    case kShutdown:
    case kReadChip:
    case kWriteChip:
    case kProgramChip:
    case kAORegister: *handled = false; return 0;
    default: return 0;
    }
}

ClassicState DspCard::ClassicFirmware() const
{
    std::lock_guard g(mutex);
    return classic;
}

// Sets both values under one lock, so a host never reads the word of one sync with the sample of
// another.
void DspCard::SetSyncTime(uint32_t word, int64_t sample)
{
    std::lock_guard g(mutex);
    classic.syncWord = word;
    classic.syncSample = sample;
}

void DspCard::SetFchipVersion(uint32_t version)
{
    std::lock_guard g(mutex);
    classic.fchipVersion = version;
}

void DspCard::FailCommand(uint32_t code, int64_t item)
{
    std::lock_guard g(mutex);
    failCommands.emplace_back(code, item);
}

// A null disk detaches the id. The geometry set for that id stays, and is used again when a disk
// returns.
void DspCard::AttachDisk(int id, std::shared_ptr<DiskImageDevice> disk)
{
    std::lock_guard g(mutex);
    if (disk)
        disks[id] = std::move(disk);
    else
        disks.erase(id);
}

void DspCard::SetTestResult(uint32_t word)
{
    std::lock_guard g(mutex);
    testResult = word;
}

// The next n commands of code 16 or 17 answer `word`. A new call replaces what is left of the old
// count, and 0 ends the forcing.
void DspCard::ForceDiskReply(uint32_t word, int n)
{
    std::lock_guard g(mutex);
    forcedReply = word;
    forcedReplies = n;
}

// A null tape detaches the id. RunSCSI looks among the disks first, so a disk under the same id
// hides the tape there, but not from the tape jobs of RunClusterJob.
void DspCard::AttachTape(int id, std::shared_ptr<LoggedDevice> tape)
{
    std::lock_guard g(mutex);
    if (tape)
        tapes[id] = std::move(tape);
    else
        tapes.erase(id);
}

int DspCard::RejectedBlocks() const
{
    std::lock_guard g(mutex);
    return rejected;
}

}  // namespace sim
