// The link's peers as the shell installs them: every one the link reads is
// set, and on a unit with no controller, engine, display or archiver yet
// each answers as an idle unit with nothing armed and nothing shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "model/SampleNumber.h"
#include "remote/link/LinkBroadcastSettings.h"
#include "remote/link/RovazUriz.h"
#include "shell/LinkPeers.h"

TEST(LinkPeers, EveryPeerIsInstalledAndAnswersIdleWithoutTheRecorder)
{
    // An empty set goes in first, so a function found set below was put there by
    // MORVA_InstallLinkPeers and not left over from another test in the same process.
    RovazUriz::InstallPeers(RovazUriz::Peers{});
    MORVA_InstallLinkPeers();
    const RovazUriz::Peers &p = RovazUriz::InstalledPeers();

    // Each row refers to the std::function inside the installed set and does not copy it, so the
    // table must not outlive p.
    struct IntPeer {
        const char *name;
        const std::function<int()> &peer;
        int idle;
    };
    // Idle is not zero throughout: the three track counts answer 24 and the direction answers 1.
    const IntPeer ints[] = {
        {"transportState", p.transportState, 0},
        {"blinkRecordFlag", p.blinkRecordFlag, 0},
        {"requestMoreTracks", p.requestMoreTracks, 0},
        {"compactGrouping", p.compactGrouping, 0},
        {"tracks49to96", p.tracks49to96, 0},
        {"numLogicalTracks", p.numLogicalTracks, 24},
        {"numPhysicalTracks", p.numPhysicalTracks, 24},
        {"numViewableTracks", p.numViewableTracks, 24},
        {"isMultiProcessor", p.isMultiProcessor, 0},
        {"autoPunch", p.autoPunch, 0},
        {"flashPhase", p.flashPhase, 0},
        {"uninterleaved192k", p.uninterleaved192k, 0},
        {"archiverBusy", p.archiverBusy, 0},
        {"direction", p.direction, 1},
    };
    for (const IntPeer &row : ints) {
        // Calling an empty std::function throws, so the test stops here with the peer's name
        // before the call is made.
        ASSERT_TRUE(row.peer) << row.name;
        EXPECT_EQ(row.peer(), row.idle) << row.name;
    }
    ASSERT_TRUE(p.sampleRate && p.maxProjectSampleRate && p.fixedCueMicroSecs && p.curSample);
    EXPECT_EQ(p.sampleRate(), 48000UL);
    EXPECT_EQ(p.maxProjectSampleRate(), 48000UL);
    EXPECT_EQ(p.fixedCueMicroSecs(), 0L);
    EXPECT_EQ(p.curSample(), 0LL);

    ASSERT_TRUE(p.localMasks && p.localMeters && p.setMeter && p.lights && p.lcdText);
    // The ones are marks: a peer that cleared or filled the masks without a source would change
    // them.
    uint32_t masks[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    p.localMasks(masks);
    for (uint32_t m : masks)
        EXPECT_EQ(m, 1u) << "nothing to read: the masks are left alone";
    uint8_t meters[48] = {7};
    p.localMeters(meters);
    EXPECT_EQ(meters[0], 7) << "no display: no meters";
    // With no display the call has no result to check; it has to return without reaching for one.
    p.setMeter(3, 10, 20);
    EXPECT_EQ(p.lcdText(), "");

    ASSERT_TRUE(p.userEvent && p.wheel && p.linkOff && p.linkOn && p.limitDefaultSampleRate);
    p.linkOff();
    p.linkOn();
    p.limitDefaultSampleRate(44100);

    ASSERT_TRUE(p.readCounter && p.claimTrigger && p.releaseTrigger && p.readSyncTime && p.linkLine);
    // The value 5 is only a starting value; the test checks the return code, not what happens to
    // the counter.
    unsigned long counter = 5;
    EXPECT_EQ(p.readCounter(&counter), 0);
    EXPECT_EQ(p.claimTrigger(1), 1) << "no engine: the trigger is the caller's";
    p.releaseTrigger(1);
    SampleNumber at(0);
    EXPECT_EQ(p.readSyncTime(&counter, &at), 0);
    p.linkLine(RovazUriz::kLinePulse);

    ASSERT_TRUE(p.broadcastSettings);
    LinkBroadcastSettings settings;
    // 42 is a mark that must survive the call.
    settings.project = 42;
    p.broadcastSettings(&settings);
    EXPECT_EQ(settings.project, 42) << "no controller: nothing read";
}
