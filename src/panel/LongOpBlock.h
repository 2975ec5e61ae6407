// Long-operation blocks: a scope object made on the stack around a call
// that may take seconds (a transport command, a mount, a save). When the
// call ends within half a second nothing is seen; when it takes longer, LCD
// line 1 shows the block's text (by default "    WORKING     ") and the
// controller stops writing that line until the block ends, when the
// controller's display update mask is handed back and the top dialog
// redraws. The code running the operation may change the text while it
// works (Text, Printf), also from another task it hands the block to.
//
// Rules of the room:
// - A block is made and destroyed on the task that waits; its timer's Tick
//   runs on the runtime's 291 Hz tick task (RTXTimer) and writes the LCD
//   and the update mask from there. The text is shared by the two and by
//   whoever is handed the block: one lock per block guards it.
// - The running block (theLongOpBlock) is program-wide: the most recently
//   started block still alive. When an inner block ends while an outer one
//   runs, the outer one is current again. The live blocks are kept under
//   one lock, so PrintfCurrent and CurrentOldMask from any task never reach
//   a block that is being destroyed.
// - A block's destructor stops its timer and waits for a Tick in progress
//   on the tick task (RTXTimer::Unschedule) before the timer and the text
//   go.
// - The dialogs, the LCD and the controller's mask belong to the layers
//   above; they reach the blocks through LongOpHost, which the dialog layer
//   installs while its dialog manager exists. Without a host a block keeps
//   its text and shows nothing.
// - The base block animates nothing (it has no timer): BlinkOpBlock is the
//   kind that shows itself.
#pragma once

#include <memory>
#include <string>

#include "rtx/RTXTimer.h"
#include "rtx/ThreadSafety.h"

class Dialog;

// What a block needs of the layers above it.
class LongOpHost {
public:
    virtual ~LongOpHost() = default;
    // The dialog manager's top dialog, or null.
    virtual Dialog *TopDialog() = 0;
    virtual int CursorFlag(Dialog *dialog) = 0;
    virtual void CursorOn(Dialog *dialog) = 0;
    virtual void CursorOff(Dialog *dialog) = 0;
    virtual void Refresh(Dialog *dialog) = 0;
    // The controller's display update mask (0 without a controller).
    virtual unsigned long UpdateMask() = 0;
    virtual void UpdateMask(unsigned long mask) = 0;
    virtual void ClearUpdateBits(unsigned long bits) = 0;
    // Writes the text centred on an LCD line, the line cleared first.
    virtual void CenterLine(int line, const char *text) = 0;

    // The installed host (null when none); any task may ask.
    static void Install(LongOpHost *host);
    static LongOpHost *Installed();
};

// A block's text: at most 16 characters; shared by the waiting task, the
// tick task's animation and the tasks handed the block.
class LongOpText {
public:
    static constexpr int kTextSize = 17;  // 16 characters and the terminator
    void Set(const char *text) EXCLUDES(lock);
    std::string Get() const EXCLUDES(lock);
    // The character at `index` replaced (nothing outside the buffer), and
    // the whole text as it now reads.
    std::string Mark(int index, char c) EXCLUDES(lock);

private:
    mutable CheckedMutex lock;
    char text[kTextSize] GUARDED_BY(lock) = {};
};

// The animation of a block: a one-shot of 145 ticks (half a second) whose
// first expiry starts the animation (the controller stops writing LCD line
// 1) and turns it into a periodic timer of AnimationPeriod ticks. A timer
// that fired hands the mask it was made with back when it is destroyed.
class LongOpTimer : public RTXTimer {
public:
    static constexpr int kFirstTicks = 145;
    LongOpTimer(unsigned long oldMask, LongOpText *text);
    ~LongOpTimer() override;
    // The common first step; kinds add their animation step after it.
    void Tick() override;
    virtual int AnimationPeriod() const { return kFirstTicks; }
    // Whether the animation has started (an indication is visible).
    int State() const { return fired.load(std::memory_order_acquire); }
    // Takes the timer out of the tick task's table, waiting for a Tick in
    // progress: State is final afterwards.
    void End();

protected:
    LongOpText *Text() const { return text; }
    int Length() const { return length; }

private:
    std::atomic<int> fired{0};
    unsigned long oldMask;
    LongOpText *text;
    int length;
};

class LongOpBlock {
public:
    static constexpr int kTextSize = LongOpText::kTextSize;
    static constexpr const char *kDefaultText = "    WORKING     ";

    // `dialog` null: the top dialog. `text` null: kDefaultText. The
    // dialog's cursor goes off at once when it was on.
    explicit LongOpBlock(Dialog *dialog = nullptr, const char *text = nullptr);
    virtual ~LongOpBlock();
    LongOpBlock(const LongOpBlock &) = delete;
    LongOpBlock &operator=(const LongOpBlock &) = delete;

    // A new text (cut to 16 characters), shown at the next animation step.
    void Text(const char *text);
    // Formats into 19 characters at most, then Text.
    void Printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    std::string CurrentText() const { return text.Get(); }
    Dialog *TheDialog() const { return dialog; }
    // The block that was current when this one started (null when none).
    LongOpBlock *Outer() const { return outer; }
    // The update mask to hand back: the outer block's, else the
    // controller's when this block started.
    unsigned long OldMask() const { return oldMask; }
    // The animation timer; null for a block that shows nothing.
    LongOpTimer *Timer() const { return timer.get(); }

    // theLongOpBlock: the running block, or null. Only the task that made
    // it may use the pointer beyond the call; others use the two below.
    static LongOpBlock *Current();
    // Printf on the running block, under the lock that keeps it alive;
    // false when none runs.
    static bool PrintfCurrent(const char *format, ...) __attribute__((format(printf, 1, 2)));
    // The running block's OldMask; false when none runs.
    static bool CurrentOldMask(unsigned long *mask);
    // Whether the running block's indication is visible now (its timer's
    // State).
    static bool TimerShowing();
    // Held while the status line's owner is decided and the line written:
    // a blink's step (the controller's line bit cleared, the text written)
    // and the controller's draw of the line (its mask read, its write), so
    // that neither lands over the other.
    static CheckedMutex &StatusLineLock();

protected:
    // Kinds that animate hand their timer over here; it is scheduled on
    // the tick task. A timer without a place in the timer table is dropped:
    // the block then shows nothing.
    void StartTimer(std::unique_ptr<LongOpTimer> made);
    LongOpText *TextBuffer() { return &text; }

private:
    Dialog *dialog;
    int cursorWasOn = 0;
    LongOpText text;
    std::unique_ptr<LongOpTimer> timer;
    LongOpBlock *outer;
    unsigned long oldMask = 0;
};
