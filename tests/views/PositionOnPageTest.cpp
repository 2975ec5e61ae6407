// The position panels on the main page of a running controller: the
// counter follows the transport as the controller's counter formats it,
// the list and the current line follow the nearest point, and a click on a
// locate row, handled by the dialog manager, locates to that point less the
// pre-roll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/SampleCounter.h"
#include "panel/MorvaEvent.h"
#include "rtx/RTXQueue.h"
#include "views/CounterViews.h"
#include "views/MainPageOnController.h"
#include "views/MainWindow.h"

namespace views {
namespace {

using controltest::At;

class PositionOnPage : public MainPageOnController {
protected:
    // Gives null when the name is unknown or the view has another type, so callers assert on the
    // result. The lock covers only the search; reading the view's contents afterwards needs the
    // lock again.
    template <class V>
    V *Find(const char *name)
    {
        unit->Window().Lock();
        auto *view = dynamic_cast<V *>(unit->Window().FindView(name));
        unit->Window().Unlock();
        return view;
    }
    // Formats through the controller's own counter, so the expected text follows whatever counter
    // format the controller is using.
    std::string Reading(long long unbiased)
    {
        char text[SampleCounter::kTextSize] = {};
        controller->Counter()->Format(text, unbiased, 7, 0);
        return text;
    }
};

TEST_F(PositionOnPage, TheCounterFollowsTheTransport)
{
    auto *counter = Find<SMPTECounterView>("SMPTECounterView");
    ASSERT_NE(counter, nullptr);
    for (long long seconds : {0LL, 1LL, 2LL, 3LL, 61LL}) {
        // The extra 1234 samples put each position between whole seconds, so the fraction is
        // tested too; 61 seconds carries into the minutes.
        const long long at = seconds * 48000 + 1234;
        controller->CurSample(At(at));
        theGrafix->Animate();
        unit->Window().Lock();
        // The view splits its text at the first '.', so the two parts are joined again before
        // comparing.
        const std::string shown = std::string(counter->CounterText()) + counter->FractionText();
        unit->Window().Unlock();
        EXPECT_EQ(shown, Reading(at)) << seconds;
    }
}

TEST_F(PositionOnPage, AClickOnALocateRowLocatesThereLessThePreRoll)
{
    DialogManager manager;
    RTXMessage m;
    // Empties the queue of earlier messages, so that the one received after the click is certain
    // to be the click's.
    while (RTXQueue::ReceiveCTMessage(manager.Queue(), manager.TimerQueue(), m, -1) == 0) {
    }
    S()->AddPoint(new LocatePoint(At(2 * 48000), 1, "ONE", 0));
    S()->AddPoint(new LocatePoint(At(5 * 48000), 2, "TWO", 0));
    S()->PreRollFlag(1);
    S()->PreRoll(1);
    // The list is a copy of the points, so it has to be told about the two added above before its
    // rows are counted.
    theGrafix->ChangePoints();
    controller->CurSample(At(2 * 48000));
    theGrafix->Animate();

    auto *list = Find<LocateListView>("LocateListView");
    auto *current = Find<CurLocateView>("CurLocateView");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(current, nullptr);
    platform::view::Window &kit = unit->Window();
    kit.Lock();
    ASSERT_EQ(list->CountItems(), S()->NumPoints());
    int row = -1;
    // The row is looked up by ID, because the list may hold other points and its order is not
    // assumed.
    for (int i = 0; i < list->CountItems(); ++i)
        if (list->Item(i)->ID() == 2)
            row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->CurrentSelection(), S()->NearestIndex(controller->CurSample()));
    EXPECT_STREQ(current->CurrentText(), list->Item(list->CurrentSelection())->LongName());
    const Rect r = list->ItemFrame(row);
    // The message carries screen coordinates, so the middle of the row is converted from the
    // list's own.
    const platform::Point where =
        list->ConvertToScreen(platform::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    kit.Unlock();

    platform::Message down(platform::view::kMouseDownMessage);
    down.AddPoint("where", where);
    down.AddInt32("buttons", 1);
    kit.Lock();
    // Handing the message to the filter directly runs the click on this thread, so the command is
    // already queued when the call returns.
    unit->window->FilterMessage(&kit, &down, &kit);
    kit.Unlock();
    ASSERT_EQ(RTXQueue::ReceiveCTMessage(manager.Queue(), manager.TimerQueue(), m, -1), 0);
    const MorvaEvent event(m.half[0], m.half[1], unsigned(m.word[0]), unsigned(m.word[1]));
    EXPECT_EQ(event.Type(), DialogManager::kRemote);
    EXPECT_EQ(event.Param2(), DialogManager::kRemoteLocatePoint);
    EXPECT_EQ(event.Param3(), 2u);

    Enter(Controller::Stopped);
    manager.PushDialog(new Dialog(0, 0, 0));  // the manager handles events under a dialog
    // Computed before the event is handled, as the yardstick for the cue below.
    const SampleNumber target = controller->ApplyPreRoll(At(5 * 48000));
    ASSERT_LT((long long)target, (long long)At(5 * 48000)) << "the pre-roll applies";
    manager.HandleEvent(event);
    EXPECT_EQ(controller->LastLocateID(), 2);
    const auto ops = engine->Ops();
    bool cued = false;
    // The engine logs cue positions in hex without the bias, so the value of At(0) is taken off
    // first. One matching operation among those logged is enough.
    for (const std::string &op : ops)
        cued |= op == "Cue " + controltest::Hex((long long)target - (long long)At(0));
    EXPECT_TRUE(cued) << ::testing::PrintToString(ops);
}

}  // namespace
}  // namespace views
