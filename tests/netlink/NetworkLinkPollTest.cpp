// Polls over the loopback against a started unit, decoded field by field by
// tools/netremote.py: the fixed fields, the optional blocks and their order,
// the command status as a controller sees it, and polls answered while the
// link task runs project and track-name commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "NetUnitFixture.h"
#include "model/Song.h"
#include "netlink/NetworkLinkCommands.h"
#include "remote/Display.h"
#include "rtx/RTXClock.h"
#include "support/LogCapture.h"

using netlinktest::Has;
using netlinktest::NetUnitTest;

namespace {

PhysicalChannelMask Tracks(std::initializer_list<int> tracks)
{
    PhysicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t - 1);
    return m;
}

// The decoded lines of client `name`, the prefix cut off: "field: value".
std::vector<std::string> Fields(const std::vector<std::string> &out, const std::string &name)
{
    std::vector<std::string> fields;
    for (const std::string &line : out)
        if (line.rfind(name + " ", 0) == 0)
            fields.push_back(line.substr(name.size() + 1));
    return fields;
}

class NetPollTest : public NetUnitTest {
protected:
    void TearDown() override
    {
        // The receiver reads the display while it answers a poll: the unit
        // stops before the display goes.
        StopUnit();
        display.reset();
        NetUnitTest::TearDown();
    }
    std::unique_ptr<Display> display;
};

}  // namespace

TEST_F(NetPollTest, APollBringsTheFixedFieldsAndTheBlocksAskedForInOrder)
{
    StartUnit("127.0.0.41");
    display = std::make_unique<Display>(nullptr);
    display->Lcd()->WriteString(0, 0, "PROJ 001 SONG   ", 0);
    display->Lcd()->WriteString(0, 1, "00:01:02:03     ", 0);
    display->Meters()->Power(0, 7);
    display->Meters()->Peak(23, 22);
    ::Song *song = controller->Song();
    ASSERT_NE(song, nullptr);
    song->Name("ABCDEFGHIJKLMNOP");
    song->TrackName(0, "Kick");
    song->TrackName(23, "Last Track Name!");
    controller->ArmMask(Tracks({1, 3, 30}));
    engine->EngineArm(Tracks({3}));
    engine->Muted(Tracks({2, 24}));
    controller->CurSample(SampleNumber(123456).Bias());
    controller->State(Controller::Playing, 0);
    link->RefreshPollSnapshot();

    const auto out = Peer("client c 127.0.1.41\n"
                          "send c POLL_SLAVES flags=0x3c\nstatus c\n"
                          "send c POLL_SLAVES flags=0\nstatus c\n");
    const auto all = Fields(out, "c");
    ASSERT_GT(all.size(), 20u) << ::testing::PrintToString(out);
    // The first answer: flags 3C, every fixed field, then the blocks.
    std::vector<std::string> first(all.begin(), all.end());
    const auto second = std::find(first.begin() + 1, first.end(), "flags: 00");
    ASSERT_NE(second, first.end());
    std::vector<std::string> rest(second, first.end());
    first.erase(second, first.end());
    char tag[8];
    std::snprintf(tag, sizeof tag, "%04x", unsigned(link->UniqueTag()));
    const std::vector<std::string> fixed = {
        "flags: 3c",
        "unit_id: 1",
        std::string("unit_tag: ") + tag,
        "status: 1 (nothing new)",
        "role: 0 (serial link off)",
        "state: 1 (play)",
        "position: 123456",
        "project: " + std::to_string(controller->Prefs()->CurProject()),
        "project_name: \"ABCDEFGHIJKLMNOP\"",
        "tracks: " + std::to_string(controller->NumLogicalTracks(0)),
        "record_time: " + std::to_string(controller->RecordTimeValue()),
        "armed: 1,3,30",
        "recording: 3",
        "soloed: -",
        "edit: -",
        "muted: 2,24",
    };
    ASSERT_GE(first.size(), fixed.size() + 24 + 2 + 3);
    for (size_t i = 0; i < fixed.size(); ++i)
        EXPECT_EQ(first[i], fixed[i]) << i;
    EXPECT_EQ(first[fixed.size()], "name 1: \"Kick            \"");
    EXPECT_EQ(first[fixed.size() + 23], "name 24: \"Last Track Name!\"");
    EXPECT_EQ(first[fixed.size() + 24], "lcd 1: \"" + display->Lcd()->Text1() + "\"");
    EXPECT_EQ(first[fixed.size() + 25], "lcd 2: \"" + display->Lcd()->Text2() + "\"");
    EXPECT_EQ(first[fixed.size() + 26].rfind("lights: ", 0), 0u);
    EXPECT_EQ(first[fixed.size() + 27].rfind("power: 7 0 ", 0), 0u);
    EXPECT_TRUE(first[fixed.size() + 28].rfind("peak: ", 0) == 0 &&
                first[fixed.size() + 28].find(" 22") != std::string::npos)
        << first[fixed.size() + 28];
    // The second: the fixed fields alone.
    ASSERT_EQ(rest.size(), fixed.size());
    for (size_t i = 1; i < fixed.size(); ++i)
        EXPECT_EQ(rest[i], fixed[i]) << i;
}

TEST_F(NetPollTest, AnEmptyProjectNameIsSixteenBlanksAndTheStatusFollowsTheCommands)
{
    StartUnit("127.0.0.42");
    controller->Song()->Name("");
    link->RefreshPollSnapshot();
    // A command's end is seen by one poll; the names it set are in it. The
    // acknowledgement leaves before the link task sets the end, so the
    // client waits a moment after it (a receive that times out).
    const auto out = Peer("client c 127.0.1.42\n"
                          "send c POLL_SLAVES\nstatus c\n"
                          "send c NAME_TRACK flags=1 data=010453657421\nrecv c\nrecv c 0.3\n"
                          "send c POLL_SLAVES flags=0x20\nstatus c\n"
                          "send c POLL_SLAVES\nstatus c\n"
                          "send c WAIT_FOR_SLAVES\nrecv c 0.5\n"
                          "send c POLL_SLAVES\nstatus c\n"
                          "send c POLL_SLAVES\nstatus c\n");
    std::vector<std::string> statuses, names;
    for (const std::string &f : Fields(out, "c")) {
        if (f.rfind("status: ", 0) == 0)
            statuses.push_back(f.substr(8, 1));
        if (f.rfind("project_name: ", 0) == 0)
            names.push_back(f.substr(14));
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"1", "3", "1", "5", "1"})) << ::testing::PrintToString(out);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "\"                \"");
    const auto fields = Fields(out, "c");
    EXPECT_NE(std::find(fields.begin(), fields.end(), "name 1: \"Set!            \""), fields.end())
        << "the poll that reports the end sees the name the command set";
}

TEST_F(NetPollTest, PollsAreAnsweredWhileTheLinkTaskSwitchesProjectsAndNamesTracks)
{
    StartUnit("127.0.0.43");
    // The link task runs track-name and project commands while polls come
    // in on the receiver: every poll is answered and every name it reports
    // is whole (one of the two names, never a mix).
    std::atomic<bool> done{false};
    const int project = controller->Prefs()->CurProject();
    std::thread commands([&] {
        static const char *const kNames[] = {"AAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBB"};
        for (int i = 0; !done.load(); ++i) {
            NetworkLinkPacket p(0xFF, i % 4 == 3 ? nlcmd::GOTO_PROJECT : nlcmd::NAME_TRACK, 0);
            if (i % 4 == 3) {
                p.SetData32((unsigned long)project);
            } else {
                p.SetData8(1);
                p.SetData8(16);
                p.SetData(kNames[i % 2], 16);
            }
            p.ComputeChecksum();
            // As the receiver hands it on: read from the first data byte.
            auto *copy = new NetworkLinkPacket(0, 0, 0);
            copy->Reset();
            copy->SetData(p.Data(), int(p.PacketSize()), 1);
            if (!link->QueueEvent(copy, 16))
                delete copy;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::string steps = "client c 127.0.1.43\n";
    for (int i = 0; i < 40; ++i)
        steps += "send c POLL_SLAVES flags=0x20\nstatus c\n";
    const auto out = Peer(steps);
    done.store(true);
    commands.join();
    int answers = 0, torn = 0;
    for (const std::string &f : Fields(out, "c")) {
        answers += f.rfind("flags: 20", 0) == 0;
        if (f.rfind("name 1: ", 0) == 0)
            torn += f.find('A') != std::string::npos && f.find('B') != std::string::npos;
    }
    EXPECT_EQ(answers, 40) << ::testing::PrintToString(out);
    EXPECT_EQ(torn, 0);
}

TEST_F(NetPollTest, TheBurstArrivesWholeInOrderAndPollsAreAnsweredDuringIt)
{
    StartUnit("127.0.0.44");
    morva::test::LogCapture log;
    // The burst waits for room in the transmit queue in 5 ms sleeps of the
    // runtime's clock, virtual here: time moves on while it runs.
    std::atomic<bool> done{false};
    std::thread time([&] {
        while (!done.load()) {
            RTXClock::Advance(5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int status = 0;
    const std::string out = morva::test::Shell("/usr/bin/python3 " MORVA_SOURCE_DIR
                                               "/tools/netremote.py bandwidth --packets 10 --poll-every 500 "
                                               "--unit 127.0.0.44 --bind 127.0.1.44 --timeout 5",
                                               &status);
    EXPECT_TRUE(morva::test::WaitUntil([&] { return log.Count("All BANDWIDTH_TEST2 data sent.") == 1; }));
    done.store(true);
    time.join();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("bandwidth-test: 10 packets to the unit, acknowledged"), std::string::npos) << out;
    EXPECT_NE(out.find("bandwidth-test2: 5000 of 5000 packets of 1485 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("0 bad, numbers 1 to 5000, in order"), std::string::npos) << out;
    EXPECT_NE(out.find("polls during the burst: 10 sent, 10 answered"), std::string::npos) << out;
    EXPECT_EQ(log.Count("BANDWIDTH_TEST2"), 2) << "the burst's packets are not dumped";
}

TEST_F(NetPollTest, WatchPrintsWhatChangedBetweenPolls)
{
    StartUnit("127.0.0.45");
    // The transport starts between the watch's polls.
    std::atomic<bool> done{false};
    std::thread panel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        controller->CurSample(SampleNumber(48000).Bias());
        controller->State(Controller::Playing, 0);
        done.store(true);
    });
    int status = 0;
    const std::string out =
        morva::test::Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tools/netremote.py watch --count 6 --interval 0.3 "
                           "--unit 127.0.0.45 --bind 127.0.1.45",
                           &status);
    panel.join();
    EXPECT_EQ(status, 0) << out;
    const size_t stopped = out.find(" state: 0 (stopped)");
    const size_t play = out.find(" state: 1 (play)");
    ASSERT_NE(stopped, std::string::npos) << out;
    ASSERT_NE(play, std::string::npos) << out;
    EXPECT_LT(stopped, play);
    EXPECT_NE(out.find(" position: 48000"), std::string::npos) << out;
    // Only what changed: the unit's ID is printed once.
    EXPECT_EQ(out.find(" unit_id: "), out.rfind(" unit_id: ")) << out;
}
