// Broadcast mode and leaving the link on the master and on a slave, judged
// by the frames on the captured line: the mode change, the master's
// settings in their batches with a wait for the slaves after each, the
// slaves' first tracks and the cue. The slaves complete every wait at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "LinkFixture.h"
#include "remote/link/LinkBroadcastSettings.h"
#include "rtx/RTXClock.h"
#include "support/LogCapture.h"

namespace {

using namespace linktest;

constexpr uint8_t kConfigureMode = 4, kWaitForSlaves = 6, kDisableLink = 8, kSetParameter = 26, kModePacket = 42,
                  kDisablePacket = 43, kResetUndo = 45;
constexpr long long kBeyond32Bits = (1LL << 32) + 4800;

class LinkBroadcastTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        settings.project = 7;
        settings.startTime = kBeyond32Bits;
        settings.sampleRate = 96000;
        settings.horzZoom = 9;
        settings.vertZoom = 5;
        settings.markIn = 48000;
        settings.markOut = 96000;
        settings.markRef = -1;
        settings.beatsPerTenMinutes = 1200;
        settings.beatsPerBar = 3;
        settings.beatsPerWholeNote = 4;
        settings.sdq96 = 2;
        settings.sdq192 = 4;
        settings.syncOffset = 3600;
        settings.syncSign = 1;
        peers.broadcastSettings = [this](LinkBroadcastSettings *s) { *s = settings; };
        peers.numViewableTracks = [] { return 24; };
        peers.curSample = [this] { return position; };
        RovazUriz::InstallPeers(peers);
    }
    void TwoSlaves()
    {
        Master({2, 5});
        link->StoreNumPhysicalTracksForSlave(2, 24, 1);
        link->StoreNumLogicalTracksForSlave(2, 24);
        link->StoreNumPhysicalTracksForSlave(5, 16, 1);
        link->StoreNumLogicalTracksForSlave(5, 16);
    }
    // Runs `call` on a thread while playing the slaves: every
    // WAIT_FOR_SLAVES is completed by each slave as soon as it is on the
    // line, and the virtual clock moves when nothing else happens. All
    // frames the link sent, in order.
    std::vector<linkcodec::Message> Run(const std::function<void()> &call)
    {
        std::vector<linkcodec::Message> out;
        std::atomic<bool> done{false};
        std::thread runner([&] {
            call();
            done = true;
        });
        while (!done || tx->QueuedCount() > 0) {
            if (tx->QueuedCount() > 0) {
                for (const auto &m : Drain()) {
                    out.push_back(m);
                    if (m.command == kWaitForSlaves)
                        for (int i = link->PendingCompletions(); i > 0; --i)
                            link->SlaveCompleted();
                }
                continue;
            }
            RTXClock::Advance(10'000);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        runner.join();
        return out;
    }
    // The frames as tokens: "P<number>" a parameter, "|" a wait, else the
    // command code.
    static std::string Tokens(const std::vector<linkcodec::Message> &frames)
    {
        std::string s;
        for (const auto &m : frames) {
            if (!s.empty())
                s += ' ';
            if (m.command == kSetParameter)
                s += "P" + std::to_string(m.value[0]);
            else if (m.command == kWaitForSlaves)
                s += "|";
            else
                s += std::to_string(m.command);
        }
        return s;
    }
    // The first SET_PARAMETER of a number (after `skip` of them).
    static const linkcodec::Message *Param(const std::vector<linkcodec::Message> &frames, int number, int skip = 0)
    {
        for (const auto &m : frames)
            if (m.command == kSetParameter && m.value[0] == number && skip-- == 0)
                return &m;
        return nullptr;
    }

    RovazUriz::Peers peers;
    LinkBroadcastSettings settings;
    long long position = 0;
};

TEST_F(LinkBroadcastTest, ANewMasterTellsTheSlavesThenCopiesItsSettingsBatchByBatch)
{
    TwoSlaves();
    // Configured just now: the master is not yet in broadcast mode, and an
    // edit made alone asks every unit to reset its undo levels.
    link->SoloMode(true, 0);
    link->LinkedUndoState(0);
    morva::test::LogCapture log;
    const auto frames = Run([&] { link->ConfigureBroadcastMode(); });

    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].command, kModePacket);
    EXPECT_EQ(frames[0].value[0], 0xFF);
    EXPECT_EQ(frames[0].value[1], 0) << "the master sends position 0";
    EXPECT_EQ(frames[0].value[2], 1) << "reset undo";
    EXPECT_EQ(frames[0].value[3], (1 << 2) | (1 << 5));
    EXPECT_TRUE(link->IsBroadcastMode());
    EXPECT_TRUE(link->IsPolling());
    EXPECT_EQ(link->LinkedUndoState(), 2);

    // A sync reset (NOTHING, a wait, the units' sync), then the batches in
    // their order, each waited for; then the slaves' track counts, their
    // first tracks (one to each slave), their 2 × 24 names, the digital
    // routing, a second sync reset and the cue.
    std::string names;
    for (int i = 0; i < 48; ++i)
        names += " 57 |";
    const std::string expected = "42 5 | 7 | 45 P20 P21 P0 P1 P2 | P3 P4 P5 P6 P7 P9 P10 P11 | P12 P13 P14 P15 P16 | "
                                 "P24 P25 P26 P27 P29 | P28 P28 P58 | P31 P32 P33 P34 P35 | P36 P37 P38 P39 P40 | "
                                 "P41 P42 P43 P44 P45 | P46 P47 P48 P49 P50 | P22 P22 P22 P51 P30 | "
                                 "P52 P53 P54 P56 P57 P59 | 60 | | P55 P55 |" +
                                 names + " | 37 5 | 7 | 18 |";
    EXPECT_EQ(Tokens(frames), expected);
    EXPECT_EQ(frames[5].command, kResetUndo);

    // The values are the master's, positions with all their bits.
    EXPECT_EQ(Param(frames, 20)->value[1], 7);
    EXPECT_EQ(Param(frames, 21)->value[1], kBeyond32Bits);
    EXPECT_EQ(Param(frames, 0)->value[1], 96000);
    EXPECT_EQ(Param(frames, 26)->value[1], 3600);
    EXPECT_EQ(Param(frames, 26)->value[2], 1) << "the sync sign";
    EXPECT_EQ(Param(frames, 27)->value[1], 1200 + 3 * 65536 + 4 * 16777216);
    EXPECT_EQ(Param(frames, 28)->value[1], 0);
    EXPECT_EQ(Param(frames, 28)->value[2], 9);
    EXPECT_EQ(Param(frames, 28, 1)->value[1], 6);
    EXPECT_EQ(Param(frames, 28, 1)->value[2], 5);
    EXPECT_EQ(Param(frames, 22)->value[1], 48000);
    EXPECT_EQ(Param(frames, 22)->value[2], -1);
    EXPECT_EQ(Param(frames, 22, 1)->value[1], 96000);
    EXPECT_EQ(Param(frames, 22, 1)->value[2], -2);
    EXPECT_EQ(Param(frames, 22, 2)->value[2], -3);
    EXPECT_EQ(Param(frames, 54)->value[1], 2 + 4 * 65536);
    // The clock fields pass the receiver's range checks.
    const auto time = (unsigned long)Param(frames, 48)->value[1];
    EXPECT_LE(time & 0xFF, 59u);
    EXPECT_LE((time >> 8) & 0xFF, 59u);
    EXPECT_LE((time >> 16) & 0xFF, 23u);
    EXPECT_LE(time >> 24, 1u);
    EXPECT_EQ(log.Count("***timeValue = "), 1);
    // Each slave its own first track and count.
    const linkcodec::Message *first = Param(frames, 55), *second = Param(frames, 55, 1);
    EXPECT_EQ(first->dest, 2);
    EXPECT_EQ(first->value[1], 24);
    EXPECT_EQ(first->value[2], 24);
    EXPECT_EQ(second->dest, 5);
    EXPECT_EQ(second->value[1], 48);
    EXPECT_EQ(second->value[2], 16);
    EXPECT_EQ(link->LinkViewableTracks(), 64);
    EXPECT_EQ(log.Count("MVLINK: Slave 5 first track 48 viewable 16"), 1);
}

TEST_F(LinkBroadcastTest, AMasterAlreadyBroadcastingSendsTheModeAndNoUndoReset)
{
    TwoSlaves();
    position = 1234;
    const auto frames = Run([&] { link->ConfigureBroadcastMode(); });
    ASSERT_GE(frames.size(), 7u);
    EXPECT_EQ(frames[0].command, kConfigureMode);
    EXPECT_EQ(frames[0].value[0], 0xFF);
    EXPECT_EQ(frames[0].value[1], (1 << 2) | (1 << 5));
    EXPECT_EQ(frames[5].command, kSetParameter) << "no RESET_UNDO after the sync reset";
    // The cue goes to the master's position.
    EXPECT_EQ(frames[frames.size() - 2].command, 18);
    EXPECT_EQ(frames[frames.size() - 2].value[0], 1234);
}

TEST_F(LinkBroadcastTest, ASlaveHandingBackSendsItsPositionAndNothingElse)
{
    Slave(3);
    link->ActiveSlaveMask(1 << 3);
    link->SoloMode(true, 3);
    position = kBeyond32Bits;
    const auto frames = Run([&] { link->ConfigureBroadcastMode(); });
    ASSERT_EQ(frames.size(), 1u) << Tokens(frames);
    EXPECT_EQ(frames[0].command, kModePacket);
    EXPECT_EQ(frames[0].value[1], kBeyond32Bits);
    EXPECT_EQ(frames[0].value[2], 0);
    EXPECT_EQ(frames[0].value[3], 1 << 3);
}

TEST_F(LinkBroadcastTest, LeavingTheLinkTellsTheOtherUnitsByPlace)
{
    struct Case {
        const char *what;
        std::function<void()> place;
        int command;  // -1: nothing sent
        const char *line;
    } cases[] = {
        {"a broadcasting master", [&] { TwoSlaves(); }, kDisableLink, "MVLINK: Master disabled link"},
        {"a master soloing a slave",
         [&] {
             TwoSlaves();
             link->SoloMode(true, 2);
         },
         kDisablePacket, nullptr},
        {"a slave", [&] { Slave(2); }, kDisablePacket, nullptr},
        {"an idle unit", [&] { link->LinkFlag(false); }, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.place();
        morva::test::LogCapture log;
        const auto frames = Run([&] { link->DisableRovazUriz(); });
        if (c.command < 0) {
            EXPECT_TRUE(frames.empty());
        } else {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].command, c.command);
        }
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1);
        }
        EXPECT_FALSE(link->IsPolling());
        EXPECT_FALSE(link->IsSoloMode());
        EXPECT_EQ(link->SlaveMaxSampleRate(), 192000u);
    }
}

}  // namespace
