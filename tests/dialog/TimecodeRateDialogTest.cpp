// The project's timecode rate page: the choice it opens on for each stored
// rate, what accepting each choice stores (rate, video reference, the
// engine's rate), the same rate accepted changing nothing, the cancel keys,
// and sync restarted for the new rate while the unit follows external sync
// (a video source that cannot follow is switched off with a message).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DialogKeysFixture.h"
#include "dialog/TimecodeRateDialog.h"
#include "model/Prefs.h"
#include "model/Song.h"

namespace dialogtest {
namespace {

using namespace panelkey;

class TimecodeRatePage : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        root = new Dialog(0, 0, 0);
        Open(root);
    }
    // The page opened over the root, its choice moved to `choice` with the
    // left and right keys, and accepted with ENTER; the settings calls
    // made of the controller.
    std::vector<std::string> Choose(int choice, int formatChanged = 0)
    {
        auto *page = new TimecodeRateDialog(formatChanged, 0);
        Open(page);
        controller->ClearCalls();
        while (page->Choice() > choice)
            Tap(kLeft);
        while (page->Choice() < choice)
            Tap(kRight);
        Tap(kEnter);
        std::vector<std::string> calls;
        for (const auto &call : controller->Calls()) {
            // The settings this page may change; the heartbeat's and the
            // display's calls run beside it.
            if (call.name != "SmpteRate" && call.name != "VideoRate" && call.name != "SlaveSyncFlag" &&
                call.name != "SlaveChaseFlag")
                continue;
            std::string text = call.name;
            if (!call.words.empty())
                text += " " + std::to_string(call.words[0]);
            calls.push_back(text);
        }
        return calls;
    }
    bool EngineHas(const std::string &op) const
    {
        for (const auto &o : engine->Ops())
            if (o == op)
                return true;
        return false;
    }
    Dialog *root = nullptr;
};

// Every choice from a project at 30 fps: the rate code stored in the song,
// the video reference that goes with it, the engine told, the line shown
// when the page opens on that rate again.
TEST_F(TimecodeRatePage, EachChoiceStoresItsRateAndVideoReference)
{
    const struct {
        int choice;
        int rate, video;
        const char *line;
    } cases[] = {
        {0, 6, 5, "23.976          "}, {1, 0, 4, "   24      25   "}, {2, 1, 2, "   24      25   "},
        {3, 2, 0, "29.97ND 29.97DF "}, {4, 3, 0, "29.97ND 29.97DF "}, {6, 4, 1, "  30ND    30DF  "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        S()->SmpteRate(5);
        controller->SyncVideoRef(1);
        engine->ClearOps();
        const std::vector<std::string> calls = Choose(c.choice);
        ASSERT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(controller->SyncTimecodeRate(), c.rate);
        EXPECT_EQ(int(S()->SmpteRate()), c.rate);
        EXPECT_EQ(controller->SyncVideoRef(), c.video);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], "SmpteRate " + std::to_string(c.rate));
        // 30 drop frame keeps the video reference 30 fps already had.
        const bool videoCall =
            std::find(calls.begin(), calls.end(), "VideoRate " + std::to_string(c.video)) != calls.end();
        EXPECT_EQ(videoCall, c.video != 1);
        EXPECT_EQ(controller->DirtyMask() & 5, 5) << "the project and the preferences are marked";

        // Opened again, the page starts on the stored rate's line.
        auto *again = new TimecodeRateDialog(0, 0);
        Open(again);
        EXPECT_EQ(again->Choice(), c.choice);
        EXPECT_EQ(Lcd(0).substr(0, 8), "TC RATE:");
        EXPECT_EQ(Lcd(1), c.line);
        Tap(kCancel);
        ASSERT_EQ(manager->CurDialog(), root);
    }
}

// The same rate accepted stores nothing and calls nothing; CHASE and TC
// PREF cancel; a stored 23.976 drop frame or an unknown code opens on
// 23.976.
TEST_F(TimecodeRatePage, SameRateCancelKeysAndUnknownCodes)
{
    S()->SmpteRate(1);
    controller->SyncVideoRef(2);
    EXPECT_TRUE(Choose(2).empty());
    EXPECT_EQ(controller->SyncTimecodeRate(), 1);

    for (unsigned key : {94u, 520u}) {
        auto *page = new TimecodeRateDialog(0, 0);
        Open(page);
        Tap(kRight);
        Tap(key);
        EXPECT_EQ(manager->CurDialog(), root) << key;
        EXPECT_EQ(controller->SyncTimecodeRate(), 1);
    }

    for (int stored : {7, 6}) {
        S()->SmpteRate(stored);
        auto *page = new TimecodeRateDialog(0, 0);
        Open(page);
        EXPECT_EQ(page->Choice(), 0) << stored;
        Tap(kCancel);
    }
}

// Following external sync: a time code source restarts on the format set
// (MTC here), also for the same rate when the format page changed it; a
// video source that cannot run at 30 drop frame switches sync off and
// leaves the page open under the message, the rate kept.
TEST_F(TimecodeRatePage, SyncIsRestartedForTheNewRate)
{
    S()->SmpteRate(5);
    controller->SyncTimecodeSource(2);
    controller->SyncSource(1);
    controller->SlaveSyncState(1);
    std::vector<std::string> calls = Choose(2);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SlaveSyncFlag 0"), calls.end());
    EXPECT_EQ(controller->SyncSource(), 2) << "the source follows the format";
    EXPECT_EQ(controller->TimecodeReference(), 2);

    // The same rate: restarted only when the format changed before.
    controller->SlaveSyncState(1);
    calls = Choose(2, 0);
    EXPECT_TRUE(calls.empty());
    controller->SlaveSyncState(1);
    calls = Choose(2, 1);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SlaveSyncFlag 0"), calls.end());

    // Video at 25 fps, then 30 drop frame: no video runs at it.
    controller->SyncSource(3);
    controller->SlaveSyncState(1);
    auto *page = new TimecodeRateDialog(0, 0);
    Open(page);
    Tap(kDown);
    Tap(kDown);
    Tap(kRight);
    ASSERT_EQ(page->Choice(), 6);
    Tap(kEnter);
    EXPECT_EQ(controller->SyncTimecodeRate(), 4);
    EXPECT_EQ(controller->SyncVideoRef(), 1);
    Tick();
    auto *message = dynamic_cast<MessageDialog *>(manager->CurDialog());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message->Line(0)) + "/" + message->Line(1), "INVALID VID RATE/CHECK TC RATE");
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), page) << "the page stays open under the message";
    Tap(kCancel);
}

}  // namespace
}  // namespace dialogtest
