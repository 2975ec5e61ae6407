// The tracks drawing while the controller edits: a thread draws the whole
// tracks view again and again (each draw walking every track's published
// region snapshot) while the test runs erases, inserts, undos and redos
// through the controller, whose hand-over to the engine and whose pushes
// reach the page at the same time. Run under the thread and address
// sanitizers, this is the judge that no draw reads a region an edit frees
// and that the drawing and the controller share nothing unguarded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "control/EditFixture.h"
#include "grafix/Grafix.h"
#include "rtx/RTXSemaphore.h"
#include "support/MainPageUnit.h"
#include "views/TracksView.h"
#include "views/ZoomModels.h"

namespace views {
namespace {

class TracksWhileEditing : public controltest::EditTest {
protected:
    void TearDown() override
    {
        // The controller goes first: it pushes into the page until it stops.
        controltest::EditTest::TearDown();
        unit.reset();
    }
    // The song's lists publish their snapshots (the play streams ask the
    // same of the real engine's lists); the engine holds them.
    void PublishLists()
    {
        RTXSemaphoreBlock hold(Grafix::SongSem());
        for (int t = 0; t < kTracks; ++t) {
            RegionList *list = song->RegionList(t);
            if (list && !list->PublishFlag())
                list->PublishFlag(1);
            (void)engine->SetRegionList(t, list);
        }
    }

    std::unique_ptr<morva::test::MainPageUnit> unit;
};

TEST_F(TracksWhileEditing, EditsWhileTheTickDraws)
{
    constexpr long long kSpan = 3000;
    Playable(kSpan);
    song->UndoDimension(7);
    controltest::Timeline model(kZero, kSpan, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    PublishLists();
    unit = std::make_unique<morva::test::MainPageUnit>(1024, 600);
    MainPageView &page = unit->Page();
    page.HorzZoom(0);
    TracksView *tracks = page.Tracks();

    std::atomic<bool> stop{false};
    std::atomic<int> draws{0};
    std::thread drawer([&] {
        for (long long position = 0; !stop; position += 64) {
            platform::view::Window &w = unit->Window();
            w.Lock();
            tracks->Invalidate();
            tracks->Animate(SampleNumber(position % 3000));
            w.UpdateIfNeeded();
            draws += tracks->LeftView().Drawn();
            w.Unlock();
            // The window lock is not fair: a drawer that takes it straight
            // back can starve the edits on an idle machine.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::mt19937 rng(20261217);
    auto pick = [&](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    for (int step = 0; step < 150; ++step) {
        const int op = int(pick(0, 9));
        if (op <= 5) {
            SetEdit(PhysicalChannelMask(unsigned(pick(1, 0xFF)), 0), kZero + pick(0, kSpan - 1),
                    kZero + pick(0, kSpan - 1) + pick(1, 400));
            ASSERT_EQ(op <= 2 ? controller->NPEErase(nullptr) : controller->NPEInsert(nullptr), 0) << step;
        } else if (op <= 7) {
            (void)controller->UndoEdit();
        } else {
            (void)controller->RedoEdit();
        }
        PublishLists();
    }
    stop = true;
    drawer.join();
    EXPECT_GT(draws.load(), 0);
}

}  // namespace
}  // namespace views
