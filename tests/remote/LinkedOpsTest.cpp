// The broadcasting master's linked senders, judged by the frames they put on
// the captured link line (decoded by the link codec), with slaves 2 and 3
// active and the master's reads answered by a recording target.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "remote/LinkFixture.h"
#include "remote/LinkTargetDouble.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXSystem.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace {

using linkcodec::Message;

class LinkedOpsTest : public linktest::LinkTest {
protected:
    void SetUp() override
    {
        linktest::LinkTest::SetUp();
        RovazUriz::InstallTarget(&target);
        Master({2, 3});
        link->StoreNumPhysicalTracksForSlave(2, 24, 1);
        link->StoreNumLogicalTracksForSlave(2, 24);
        link->StoreNumPhysicalTracksForSlave(3, 16, 1);
        link->StoreNumLogicalTracksForSlave(3, 16);
    }
    void TearDown() override
    {
        RovazUriz::InstallTarget(nullptr);
        linktest::LinkTest::TearDown();
    }
    // Runs `call` on its own thread and moves the virtual clock on through
    // each of the link's waits for the slaves (`waitUs` long, none
    // answered), so that they run out; the virtual time it took. The clock
    // moves only while a wait is pending, in steps up to the end the wait
    // began with, and past that end one step at a time once the waiting
    // thread had ample time to see each: a loaded host that runs that
    // thread late adds nothing to the time measured.
    long long Timed(const std::function<void()> &call, long long waitUs)
    {
        constexpr long long kStep = 100'000;
        morva::test::LogCapture log;
        const std::string timedOut = "MLNK: Timeout waiting for command complete";
        std::atomic<bool> done{false};
        const long long start = RTXSystem::Time();
        std::thread runner([&] {
            call();
            done = true;
        });
        for (int waits = 0; !done.load(); waits = log.Count(timedOut)) {
            if (link->PendingCompletions() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const long long end = RTXSystem::Time() + waitUs;
            const auto over = [&] { return done.load() || log.Count(timedOut) > waits; };
            while (!over()) {
                if (RTXSystem::Time() < end) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    RTXClock::Advance(std::min(kStep, end - RTXSystem::Time()));
                } else if (!morva::test::WaitUntil(over, std::chrono::seconds(1))) {
                    RTXClock::Advance(kStep);  // the wait read the clock after a step
                }
            }
        }
        runner.join();
        return RTXSystem::Time() - start;
    }
    linktest::LinkTargetDouble target;
};

TEST_F(LinkedOpsTest, ArmingATrackGoesToTheSlaveThatCarriesIt)
{
    struct Case {
        int track, handled, dest, local;
    } cases[] = {{5, 0, -1, 0}, {29, 1, 2, 5}, {24, 1, 2, 0}, {50, 1, 3, 2}, {70, 1, -1, 0}};
    for (const Case &c : cases) {
        int handled = -1;
        EXPECT_EQ(link->TrackArm(c.track, &handled), 0);
        EXPECT_EQ(handled, c.handled) << "track " << c.track;
        const auto sent = Drain();
        if (c.dest < 0) {
            EXPECT_TRUE(sent.empty()) << "track " << c.track;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << "track " << c.track;
        EXPECT_EQ(sent[0].command, 21);
        EXPECT_EQ(sent[0].dest, c.dest);
        EXPECT_EQ(sent[0].value[0], c.local);
        EXPECT_NE(sent[0].absent & (1u << 2), 0u) << "no automatic mark";
    }
    // Playing with automatic mark in: the master marks in and the slave too.
    target.state = 1;
    target.autoMarkInOut = true;
    target.armMode = 1;
    target.current = SampleNumber(48000);
    int handled = 0;
    link->TrackArm(30, &handled);
    const auto sent = Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value[1], 48000);
    EXPECT_EQ(sent[0].value[2], 0xFF);
    EXPECT_TRUE(target.Called("MarkIn 48000"));
    // Without the slave tracks shown, the master arms its own.
    target.requestMore = false;
    link->TrackArm(30, &handled);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(LinkedOpsTest, MasksGoToTheLowestSlaveAsItsOwnTracks)
{
    const PhysicalChannelMask tracks(0x000003, 0x000005);
    link->MultiTrackArm(tracks, 30);
    link->MultiTrackArm(tracks, 20);  // nothing for the slaves
    link->TrackSolo(tracks, 1);
    link->ZoomTrackSolo(tracks, 0);
    link->EditMask(tracks, 0);
    link->EditMask(tracks, 3);
    const auto sent = Drain();
    ASSERT_EQ(sent.size(), 5u);
    const int commands[] = {22, 23, 47, 48, 48};
    const int dests[] = {2, 2, 2, 2, 3};
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].command, commands[i]);
        EXPECT_EQ(sent[i].dest, dests[i]);
        EXPECT_EQ(sent[i].value[0], 0x000005) << "the master's tracks 25 to 48 are the slave's 1 to 24";
    }
    EXPECT_EQ(sent[0].value[1], 6);
}

TEST_F(LinkedOpsTest, SlaveTracksCountFromTheMastersViewableTracks)
{
    EXPECT_EQ(link->SlaveToMasterTrack(2, 5), 29);
    EXPECT_EQ(link->SlaveToMasterTrack(3, 5), 24 + 24 + 5);
    EXPECT_EQ(link->SlaveToMasterTrack(4, 5), 0);
    link->SlaveModeFlag(true);
    EXPECT_EQ(link->SlaveToMasterTrack(2, 5), 0);
}

TEST_F(LinkedOpsTest, AnEditCarriesItsRecordAndTheSlavesTracks)
{
    target.lastEdit.fromStart = SampleNumber(0x1'0000'0100);
    target.lastEdit.fromEnd = SampleNumber(96000);
    target.lastEdit.loopCount = 3;
    link->FromTracksMask(PhysicalChannelMask(0x1, 0x2));
    link->ToTracksMask(PhysicalChannelMask(0x1, 0x4));
    EXPECT_EQ(link->Edit(6, nullptr), 0);
    link->Edit(6, nullptr);
    target.editAll = true;
    link->Edit(7, nullptr);
    const auto sent = Drain();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].command, 25);
    EXPECT_EQ(sent[0].value[0], 6);
    EXPECT_EQ(sent[0].value[1], 0x2);
    EXPECT_EQ(sent[0].value[2], 0x4);
    EXPECT_EQ(sent[0].value[3], 2) << "the lowest slave edits";
    EXPECT_EQ(sent[0].value[4], 0x1'0000'0100) << "all 40 bits";
    EXPECT_EQ(sent[0].value[5], 96000);
    EXPECT_EQ(sent[0].value[8], 3);
    EXPECT_EQ(sent[1].value[1], 0) << "the masks are cleared after an edit";
    EXPECT_EQ(sent[2].value[3], 0xFF) << "all tracks: every unit edits";
    EXPECT_EQ(link->EditState(), 2);
}

TEST_F(LinkedOpsTest, APasteOfMorePointsThanAFrameCarriesIsRefusedEverywhere)
{
    morva::test::LogCapture log;
    for (int i = 0; i < 14; ++i)
        target.lastEdit.points[i] = SampleNumber(1000 * (i + 1));
    target.lastEdit.pointCount = 14;
    EXPECT_NE(link->Edit(4, nullptr), 0);
    EXPECT_TRUE(Drain().empty());
    EXPECT_TRUE(morva::test::Logged(log, "MLNK: Broadcast Paste--only 11 points will be pasted"));
    target.lastEdit.pointCount = 11;
    EXPECT_EQ(link->Edit(4, nullptr), 0);
    const auto sent = Drain();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].paste.size(), 11u);
    EXPECT_EQ(sent[0].paste[10].position, 11000);
}

TEST_F(LinkedOpsTest, ProjectsOutOfRangeAreNotSent)
{
    link->CopyProject(0, 5, true);
    link->DeleteProject(1001);
    link->SwapProjects(1, 1001);
    link->NameProject(0, "None");
    EXPECT_TRUE(Drain().empty());
    link->CopyProject(3, 1000, true);
    link->DeleteProject(7);
    link->SwapProjects(1, 300);
    const auto sent = Drain();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].command, 51);
    EXPECT_EQ(sent[0].value[1], 1000);
    EXPECT_EQ(sent[0].value[2], 1);
    EXPECT_EQ(sent[1].value[0], 7);
    EXPECT_EQ(sent[2].value[1], 300);
}

TEST_F(LinkedOpsTest, ParametersAndLongTexts)
{
    morva::test::LogCapture log;
    link->SetParameter(22, 1000, 4, "Verse");
    EXPECT_TRUE(morva::test::Logged(log, "MLNK: Use SetParameterSampleNumber() to set parameter 22!"));
    link->SetParameter(3, 25, 0, nullptr);
    link->SetParameterSampleNumber(22, SampleNumber(0x2'0000'0010), 5, uint32_t(-2), "Chorus");
    link->SetParameter(28, 0, 3, nullptr);
    const std::string longName(200, 'n');
    link->NameProject(5, longName.c_str());
    link->NameTrack(2, 6, longName.c_str());
    const auto sent = Drain();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].value[0], 22);
    EXPECT_EQ(sent[0].text, "Verse");
    EXPECT_EQ(sent[1].value[0], 3);
    EXPECT_EQ(sent[1].value[1], 25);
    EXPECT_EQ(sent[2].value[1], 0x2'0000'0010);
    EXPECT_EQ(sent[2].value[2], 5);
    EXPECT_EQ(sent[2].value[3], -2);
    EXPECT_EQ(sent[3].value[2], 3);
    for (size_t i : {4u, 5u}) {
        EXPECT_GT(sent[i].text.size(), 100u);
        EXPECT_LT(sent[i].text.size(), 122u);
        EXPECT_EQ(sent[i].text, longName.substr(0, sent[i].text.size()));
    }
    EXPECT_EQ(sent[4].value[0], 5);
    for (const auto &frame : line)
        EXPECT_LE(frame.size(), 128u);
    // The kept lines stay for the controller's tests.
    EXPECT_EQ(link->Parameters().size(), 4u);
}

TEST_F(LinkedOpsTest, NothingIsSentOutsideTheBroadcastingMaster)
{
    {
        RovazUrizBlock block;
        link->Undo(0, 6);
        link->CopyProject(3, 4, false);
        int handled = 0;
        link->TrackArm(30, &handled);
    }
    link->SlaveModeFlag(true);
    link->ResetUndo(1);
    link->SetParameter(3, 25, 0, nullptr);
    EXPECT_TRUE(Drain().empty());
    link->SlaveModeFlag(false);
    link->Undo(1, 6);
    link->ResetUndo(0x12345);
    const auto sent = Drain();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value[0], 1);
    EXPECT_EQ(sent[0].value[1], 6);
    EXPECT_EQ(sent[1].value[0], 0x2345);
}

TEST_F(LinkedOpsTest, ATrackNameAnswerIsStoredAndASilentSlaveKeepsItsNames)
{
    // An answering slave: the name arrives with its completion.
    std::atomic<int> result{-1};
    std::thread asker([&] { result = link->GetCurrentTrackName(2, 5); });
    while (link->PendingCompletions() == 0)
        std::this_thread::yield();
    link->SlaveTrackName("Vocal");
    link->SlaveCompleted();
    link->SlaveCompleted();
    asker.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(target.Called("SlaveTrackName 29 'Vocal'"));
    // Slaves that never answer: every wait runs out and no name changes,
    // not even to the name the last answer left in the buffer.
    target.calls.clear();
    Drain();
    link->SlaveActive(3, false);
    link->ResetLowestActiveSlave();
    link->FindLowestActiveSlave();
    const long long took = Timed([&] { link->GetSlaveTrackNames(); }, 2'000'000);
    EXPECT_FALSE(target.Called("SlaveTrackName"));
    EXPECT_GE(took, 24 * 2'000'000LL);
    EXPECT_LT(took, 2 * 24 * 2'000'000LL);
    int requests = 0;
    for (const Message &m : Drain())
        requests += m.command == 57 && m.dest == 0 ? 1 : 0;
    EXPECT_EQ(requests, 24);
}

}  // namespace
