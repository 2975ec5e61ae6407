// Windows on their own threads: the lock, quitting, self-deletion and the
// pulse on an injected clock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/view/Window.h"

namespace pv = platform::view;
using platform::Message;
using platform::Rect;

namespace {

// Each test shows a window with a live looper and steers it with posted messages, a quit or a
// clock the test owns. Probe turns what happens on the looper into promises, so tests mostly wait
// on futures instead of guessing at timing. A ping is answered after the messages posted before
// it, which tells a test that earlier input has been handled. No test deletes its window: Quit or
// a quit request ends it, so the future of gone is taken early, while the window can still be
// touched.
constexpr uint32_t kPing = platform::FourCC("ping");
constexpr uint32_t kHold = platform::FourCC("hold");

// Answers pings with the thread it ran on, holds its lock on "hold" until
// released, counts the pulses DispatchMessage sees and reports its end.
class Probe : public pv::Window {
public:
    Probe() : Window(Rect{0, 0, 19, 9}, "probe") {}
    // A future taken earlier keeps the shared state alive, so a waiting test gets its signal
    // although the promise dies with the window.
    ~Probe() override { gone.set_value(); }
    void DispatchMessage(Message *message, pv::Handler *handler) override
    {
        if (message->what == platform::kPulseMessage)
            ++dispatchedPulses;
        Window::DispatchMessage(message, handler);
    }
    void MessageReceived(Message *message) override
    {
        if (message->what == kPing) {
            // A promise can be set only once; a second ping would throw unless ranOn was replaced
            // in between, as sync does in the pulse test.
            ranOn.set_value(platform::CurrentThreadId());
        } else if (message->what == kHold) {
            holding.set_value();
            release.get_future().wait();
        }
    }
    std::promise<platform::thread_id> ranOn;
    std::promise<void> holding, release, gone;
    std::atomic<int> dispatchedPulses{0};
};

class PulseView : public pv::View {
public:
    PulseView() : View(Rect{0, 0, 9, 9}, "pulsed", pv::ResizingMode::FollowLeftTop, pv::kPulseNeeded) {}
    void Pulse() override { ++pulses; }
    std::atomic<int> pulses{0};
};

TEST(WindowThreads, LockWaitsForTheLooperAndIsRecursive)
{
    auto *window = new Probe;
    auto gone = window->gone.get_future();
    auto holding = window->holding.get_future();
    window->Show();
    window->PostMessage(kHold);
    holding.wait();  // the looper holds the lock now
    // The answer is about the calling thread: the looper has the lock, this thread does not.
    EXPECT_FALSE(window->IsLocked());
    std::atomic<bool> got{false};
    std::thread other([&] {
        window->Lock();
        got = true;
        window->Unlock();
    });
    // The other thread cannot have the lock while the looper holds it.
    EXPECT_FALSE(window->TryLockForScreen());
    // Holds whether or not the other thread has reached Lock yet, because the looper keeps the
    // lock until release is set.
    EXPECT_FALSE(got.load());
    window->release.set_value();
    other.join();
    EXPECT_TRUE(got.load());
    // One thread takes it twice and lets it go twice.
    ASSERT_TRUE(window->Lock());
    ASSERT_TRUE(window->Lock());
    EXPECT_TRUE(window->IsLocked());
    window->Unlock();
    EXPECT_TRUE(window->IsLocked());
    window->Unlock();
    EXPECT_FALSE(window->IsLocked());
    window->Quit();
    gone.wait();
}

TEST(WindowThreads, QuitFromAnotherThreadRunsOnTheLooperAndDeletesTheWindow)
{
    auto *window = new Probe;
    auto ranOn = window->ranOn.get_future();
    auto gone = window->gone.get_future();
    window->Show();
    window->PostMessage(kPing);
    const platform::thread_id looper = ranOn.get();
    EXPECT_NE(looper, platform::CurrentThreadId());
    std::thread([window] { window->Quit(); }).join();
    // The destructor ran (on the looper); ASan reports any later use.
    gone.wait();
}

TEST(WindowThreads, PulsesFollowTheInjectedClock)
{
    std::atomic<int64_t> now{1'000'000};
    auto *window = new Probe;
    auto gone = window->gone.get_future();
    auto *view = new PulseView;
    auto *quiet = new pv::View(Rect{10, 0, 19, 9}, "quiet");
    window->Lock();
    window->AddChild(view);
    window->AddChild(quiet);
    window->SetClock([&] { return now.load(); });
    window->SetPulseRate(100'000);
    window->Unlock();
    window->Show();
    // Puts in a fresh promise under the lock, as the looper uses the same member, then posts a
    // ping and waits for it. By then the pulses that ClockAdvanced made due have been dispatched
    // and can be counted.
    auto sync = [&] {
        auto ranOn = std::promise<platform::thread_id>();
        window->Lock();
        window->ranOn = std::move(ranOn);
        auto done = window->ranOn.get_future();
        window->Unlock();
        window->PostMessage(kPing);
        done.wait();
    };
    now += 1'000'000;  // one second of the clock
    window->ClockAdvanced();
    sync();
    EXPECT_EQ(window->dispatchedPulses.load(), 10);
    EXPECT_EQ(view->pulses.load(), 10);
    // 1,250,000 have now passed at a rate of 100,000, which makes 12 pulses; the remaining 50,000
    // are not yet enough for another.
    now += 250'000;
    window->ClockAdvanced();
    sync();
    EXPECT_EQ(window->dispatchedPulses.load(), 12);
    EXPECT_EQ(view->pulses.load(), 12);
    window->Quit();
    gone.wait();
}

TEST(WindowThreads, KeysGoToTheFocusViewAndPointerToTheViewUnderIt)
{
    struct Input : pv::View {
        explicit Input(Rect r, const char *name) : View(r, name) {}
        void KeyDown(Message *m) override { (void)m->FindInt32("key", &key); }
        void MouseDown(platform::Point where) override { down = where; }
        int32_t key = 0;
        platform::Point down{-1, -1};
    };
    auto *window = new Probe;
    auto gone = window->gone.get_future();
    auto *left = new Input(Rect{0, 0, 9, 9}, "left");
    auto *right = new Input(Rect{10, 0, 19, 9}, "right");
    window->Lock();
    // Moved off the origin so that screen and window coordinates differ. The click at (113, 52) is
    // (13, 2) in the window and (3, 2) in the right view.
    window->MoveTo(100, 50);
    window->AddChild(left);
    window->AddChild(right);
    left->MakeFocus();
    window->Unlock();
    window->Show();
    Message key(platform::kKeyDownMessage);
    key.AddInt32("key", 42);
    window->PostMessage(key);
    Message click(pv::kMouseDownMessage);
    click.AddPoint("where", {113, 52});
    click.AddInt32("buttons", 1);
    window->PostMessage(click);
    auto ranOn = window->ranOn.get_future();
    window->PostMessage(kPing);
    ranOn.wait();
    // The views' fields are plain values written on the looper, so they are read under the lock.
    window->Lock();
    EXPECT_EQ(left->key, 42);
    EXPECT_EQ(right->key, 0);
    EXPECT_EQ(right->down.x, 3);
    EXPECT_EQ(right->down.y, 2);
    platform::Point where;
    uint32_t buttons = 0;
    right->GetMouse(&where, &buttons);
    EXPECT_EQ(where.x, 3);
    EXPECT_EQ(buttons, 1u);
    window->Unlock();
    window->Quit();
    gone.wait();
}

TEST(WindowThreads, CloseAsksTheApplicationToQuit)
{
    std::promise<void> asked;
    pv::Window::SetQuitHook([&] { asked.set_value(); });
    auto *window = new Probe;
    auto gone = window->gone.get_future();
    window->Show();
    window->PostMessage(pv::kQuitRequestedMessage);
    asked.get_future().wait();  // the hook ran; the window stays until the application quits it
    // The hook refers to the local promise, which can be set only once, so it is removed before
    // the second request and before the promise goes out of scope.
    pv::Window::SetQuitHook(nullptr);
    window->PostMessage(pv::kQuitRequestedMessage);  // without a hook it quits at once
    gone.wait();
}

}  // namespace
