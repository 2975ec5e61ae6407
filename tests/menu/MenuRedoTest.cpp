// The redo leaf on the controller's real undo ring, after real edits: what
// it opens follows the level after the current one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/EditFixture.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/EditRecord.h"
#include "menu/MenuLeaves.h"
#include "remote/Display.h"

namespace controltest {
namespace {

class RedoLeaf : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        if (!theDisplay)
            display = std::make_unique<Display>(nullptr);
        manager = std::make_unique<DialogManager>();
    }
    void TearDown() override
    {
        manager.reset();
        display.reset();
        EditTest::TearDown();
    }
    static std::string Redo()
    {
        std::unique_ptr<Dialog> page(NewLeafDialog(LeafId::RedoMenuItem, 2));
        return DescribeDialog(page.get());
    }

    std::unique_ptr<Display> display;
    std::unique_ptr<DialogManager> manager;
};

const std::string kNothing = "MessageDialog(\"NOTHING TO REDO\", \"PRESS ANY BUTTON\", 2)";

TEST_F(RedoLeaf, FollowsTheUndoRing)
{
    Playable(3000);
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, 3000, nextFile);
    EXPECT_EQ(Redo(), kNothing) << "no edit yet";

    SetEdit(PhysicalChannelMask(0x0C, 0), kZero + 100, kZero + 700);
    ASSERT_EQ(controller->NPECut(nullptr), err::NoError);
    EXPECT_EQ(Redo(), kNothing) << "the cut is in effect";
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    EXPECT_EQ(Redo(), "RedoDialog(2)") << "right after the undo of the cut";
    ASSERT_EQ(controller->RedoEdit(), err::NoError);
    EXPECT_EQ(Redo(), kNothing) << "once the cut was redone";

    // An undone recording at the next level: the tracks step, with the
    // shared edit record loaded for a modify.
    const int dimension = song->UndoDimension();
    ASSERT_GT(dimension, 1);
    song->UndoLevel(dimension - 1);  // the last index: the next is index 0
    song->UndoOperation(0, 1);
    song->UndoFlag(0, 1);
    SetEdit(PhysicalChannelMask(0x03, 0), kZero + 40, kZero + 90);
    Edit_ModifyFlag = 0;
    EXPECT_EQ(Redo(), "RedoTracksDialog(2)");
    EXPECT_EQ(Edit_ModifyFlag, 1);
    EXPECT_EQ((long long)Edit_Edit->FromStart(), kZero + 40);
    EXPECT_EQ(Edit_Edit->FromTracks(), PhysicalChannelMask(0x03, 0));
    song->UndoFlag(0, 0);
    EXPECT_EQ(Redo(), kNothing) << "index 0 is not undone";

    song->UndoDimension(0);
    EXPECT_EQ(Redo(), "MessageDialog(\"NOTHING TO REDO\", \"ZERO UNDO LEVELS\", 2)") << "whatever was edited";
}

}  // namespace
}  // namespace controltest
