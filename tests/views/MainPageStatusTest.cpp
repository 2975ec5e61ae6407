// The sync, transport and edit status panels of the main page following the
// model of a running controller (the transport fixture with the engine
// double): the values each panel is handed, read back from its log.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "grafix/Grafix.h"
#include "model/NPEData.h"
#include "model/System.h"
#include "sync/Synchronize.h"
#include "views/MainPageOnController.h"

namespace views {
namespace {

// A synchroniser that is never started: the page reads its nudge.
class IdleSync : public Synchronize {};

using MainPageStatus = MainPageOnController;

// Sets the song's offset and sign, two preferences and two lights, then checks the arguments the
// sync panel and the track controls receive. The first two arguments are lights 98 and 94, which
// swap values halfway to show that they are read anew on each call.
TEST_F(MainPageStatus, SyncStatusFollowsTheSongThePreferencesAndTheLights)
{
    S()->SyncOffset(SampleNumber(-4800));
    S()->SyncSignFlag(1);
    P()->DigitalFormat(3);
    P()->ShowSyncDriftMode(1);
    Light(98, 1);
    Light(94, 0);
    const long long biased = (long long)SampleNumber(-4800).Bias();
    const std::string sync = "UpdateSyncStatus(1,0,1," + std::to_string(biased) + ",1,1)";

    Page().UpdateSyncStatus(0);
    const auto calls = Page().PanelLogOf("SyncStatusView")->Calls();
    // The line before the last is read below, so a log shorter than two lines must stop the test
    // before the index wraps around.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "UpdateSampleStatus(" + std::to_string(S()->SampleRate()) + "," +
                                           std::to_string(S()->AudioFormat()) + ")");
    EXPECT_EQ(calls.back(), sync);
    EXPECT_EQ(Last("TracksBevelView"), "ControlsUpdateSyncStatus(1,0)");

    // The scale's redraw, reached through the facade, hands the sync panel
    // the same values, and the lights as they are now.
    Light(98, 0);
    Light(94, 1);
    // With the log emptied, the whole of it can be compared: the redraw must send the sync line
    // alone, without the sample status that came before it in the direct call.
    Page().PanelLogOf("SyncStatusView")->Clear();
    theGrafix->ChangeScale();
    EXPECT_EQ(Page().PanelLogOf("SyncStatusView")->Calls(),
              std::vector<std::string>{"UpdateSyncStatus(0,1,1," + std::to_string(biased) + ",1,1)"});
}

TEST_F(MainPageStatus, TransportStatusFollowsTheNudgeOnlyWhenLockedAndAsked)
{
    IdleSync sync;
    P()->AutoInputFlag(1);
    P()->AutoPlayFlag(0);
    P()->AutoPunchFlag(1);
    S()->PreRollFlag(1);
    S()->PreRoll(3);
    S()->PostRoll(2);
    S()->VariSpeedFactor(125);
    Light(70, 1);
    // Nudging needs the varispeed light on, bit 8 in the lock flag and rechase 2, all together. A
    // flag of 8 | 3 = 11 still counts as locked, while 4 lacks the bit. The cents argument follows
    // the unit preference whether or not the page is nudging, as the last case shows.
    struct Case {
        const char *what;
        int variLight, lockFlag, rechase, units;
        int inCents, nudging;
    } cases[] = {
        {"varispeed off", 0, 8, 2, 0, 0, 0},
        {"locked, rechase 2: the nudge", 1, 8, 2, 0, 0, 1},
        {"other lock bits kept out by the mask, in cents", 1, 8 | 3, 2, 1, 1, 1},
        {"not locked", 1, 4, 2, 0, 0, 0},
        {"rechase 1", 1, 8, 1, 1, 1, 0},
    };
    for (const Case &c : cases) {
        Light(68, c.variLight);
        controller->SyncLockFlag(c.lockFlag);
        P()->RechaseFlag(c.rechase);
        P()->VariSpeedUnits(c.units);
        // While nudging the amount is the synchroniser's speed in the
        // preferred unit, else the song's own factor.
        const int varispeed = c.nudging ? controller->FreqToFactor((unsigned long)sync.NudgeFreq()) : 125;
        // If the nudge speed came out as 125 too, the expected line could not tell it from the
        // song's own factor, so the case would prove nothing.
        if (c.nudging) {
            ASSERT_NE(varispeed, 125) << c.what;
        }
        Page().UpdateTransportStatus(0);
        EXPECT_EQ(Last("TransportStatusView"), "UpdateTransportStatus(1,0,1,1,3,2,1," + std::to_string(c.variLight) +
                                                   "," + std::to_string(varispeed) + "," + std::to_string(c.inCents) +
                                                   "," + std::to_string(c.nudging) + ")")
            << c.what;
        // The track controls get the three automatic flags, the pre-roll flag and the varispeed
        // light, but neither the amount nor the nudging state.
        EXPECT_EQ(Last("TracksBevelView"), "ControlsUpdateTransportStatus(1,0,1,1," + std::to_string(c.variLight) + ")")
            << c.what;
    }
    controller->SyncLockFlag(0);
}

// A level counts as in use when it lies within the dimension, holds an operation and is not
// undone. The current operation is the one at the song's undo level, or 0 when that level is
// undone; with a dimension of 1 it is reported even then, so {4, 1} gives 0 in use and 4 as
// current.
TEST_F(MainPageStatus, EditStatusCountsTheLevelsInUseAndTheCurrentOperation)
{
    NPEData *npe = controller->System()->NPE();
    ASSERT_NE(npe, nullptr);
    npe->PunchXfadeTime(12);
    npe->EditXfadeTime(30);
    struct Level {
        int operation, undone;
    };
    struct Case {
        const char *what;
        int dimension, level;
        std::vector<Level> levels;
        int inUse, current;
    } cases[] = {
        {"no undo", 0, 0, {{2, 0}}, 0, 0},
        {"current level holds a cut", 3, 0, {{2, 0}, {3, 1}, {0, 0}}, 1, 2},
        {"current level undone", 3, 1, {{2, 0}, {3, 1}, {0, 0}}, 1, 0},
        {"one level: undone still current", 1, 0, {{4, 1}}, 0, 4},
        {"every level in use", 3, 2, {{2, 0}, {3, 0}, {5, 0}}, 3, 5},
    };
    for (const Case &c : cases) {
        // The dimension is opened to its full size while every slot is cleared, so nothing from an
        // earlier case stays behind in levels that the next, smaller dimension does not cover.
        S()->UndoDimension(::Song::kUndoLevels);
        for (int i = 0; i < ::Song::kUndoLevels; ++i) {
            S()->UndoOperation(i, 0);
            S()->UndoFlag(i, 0);
        }
        S()->UndoDimension(c.dimension);
        for (size_t i = 0; i < c.levels.size(); ++i) {
            S()->UndoOperation(int(i), c.levels[i].operation);
            S()->UndoFlag(int(i), c.levels[i].undone);
        }
        // The level chooses which slot is current. With {2, 0}, {3, 1}, {0, 0}, level 0 gives
        // operation 2 and level 1 gives 0, while the count in use stays 1.
        S()->UndoLevel(c.level);
        Page().UpdateEditStatus(0);
        EXPECT_EQ(Last("EditStatusView"), "UpdateEditStatus(12,30," + std::to_string(c.dimension) + "," +
                                              std::to_string(c.inUse) + "," + std::to_string(c.current) + ")")
            << c.what;
    }
}

}  // namespace
}  // namespace views
