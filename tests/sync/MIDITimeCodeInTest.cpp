// MIDI time code through the receiver's parser to the synchroniser: the
// thirteen functions the receiver installs reach the interface chip, the
// trigger drives the sync card's MIDI frame line, and the MTC master reads
// the decoded time through the chip.
#include <gtest/gtest.h>

#include <vector>

#include "SyncUnit.h"
#include "audio/SMPTE.h"
#include "audio/SyncProcInterface.h"
#include "remote/midi/MIDIReceiver.h"
#include "sync/SyncMaster.h"

namespace {

using SyncMIDITimeCode = synctest::SyncUnit;

std::vector<unsigned char> QuarterFrames(int h, int m, int s, int f)
{
    const int v[8] = {f & 0xF, f >> 4, s & 0xF, s >> 4, m & 0xF, m >> 4, h & 0xF, (h >> 4) | 2};
    std::vector<unsigned char> out;
    for (int p = 0; p < 8; ++p) {
        out.push_back(0xF1);
        out.push_back((unsigned char)(p << 4 | v[p]));
    }
    return out;
}

int FrameLine() { return theSPC->Shadow(SyncProcInterface::MIDIFraming) & 3; }

TEST_F(SyncMIDITimeCode, TriggerDrivesTheCardsFrameLineAndTheMasterReadsTheCode)
{
    Bring();
    MIDIReceiver receiver(nullptr);  // installs its functions in the synchroniser
    auto feed = [&](const std::vector<unsigned char> &bytes) {
        for (unsigned char b : bytes)
            receiver.ParseByte(b);
    };
    ASSERT_NE(theOlfin, nullptr);
    sync->SetTimecodeSource(2);
    sync->SetSmpteRate(1);
    SyncMaster master(*sync);
    master.StartChasing();

    theOlfin->SetMTCTrigger();
    theOlfin->SetMIDIFRMtoDisabled();
    feed(QuarterFrames(1, 0, 0, 0));  // the arming frame
    EXPECT_EQ(FrameLine(), 0) << "byte triggered";
    const auto next = QuarterFrames(1, 0, 0, 2);
    feed({next.begin(), next.begin() + 2});  // its piece 0
    EXPECT_EQ(FrameLine(), 3) << "disabled";
    EXPECT_EQ(theOlfin->DidMTCTriggerHit(), 0);
    feed({next.begin() + 2, next.end()});
    EXPECT_EQ(theOlfin->DidMTCTriggerHit(), 1);
    SMPTE latched;
    latched.SetRate(1);
    ASSERT_EQ(theOlfin->ReadLatchedMTCInTime(&latched), 1);
    EXPECT_EQ(latched.GetFrames(), 2);
    EXPECT_EQ(master.GetLatchedTime(), SMPTE(1, 0, 0, 2, 0, 1).GetSample(48000));

    feed(QuarterFrames(1, 0, 0, 4));
    EXPECT_EQ(master.GetCurrentTime(), SMPTE(1, 0, 0, 4, 0, 1).GetSample(48000));
    EXPECT_TRUE(master.IsForward());
    EXPECT_EQ(theOlfin->MTCInConsecutiveFramesCount(), 3);
    master.ClearTrigger();
    EXPECT_EQ(theOlfin->DidMTCTriggerHit(), 0);
}

}  // namespace
