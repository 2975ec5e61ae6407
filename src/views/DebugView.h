// The debug page: the recorder's own debug output as a scrolling black
// list of white lines (DebugListView) in a scroll view with both bars, and
// a column of keys: "Page" / "Up", the line arrows, "Page" / "Down" (each
// page key pressed twice quickly goes to the top or the end), "Save" /
// "Debug" and "Tracks".
//
// The runtime's text device reaches the list through one sink,
// RTXMORVADebugView, which the page attaches with RTXTextDebug::SetDebugView
// when it is made and which stays attached for the program's life.
//
// Threads and locks. Every thread of the system prints, and the text device
// calls the sink with the runtime's output lock held. The sink therefore
// never takes the window's lock (a thread printing while it holds the
// window's lock would take the two locks in the other order, and every
// real-time thread that prints would wait for the screen): it copies what
// it is given onto a bounded queue under a lock of its own, a leaf, and
// returns. The window's thread takes the queued items, in order, into the
// list under the window's lock (DrainDebugLines): woken by a message the
// sink posts when the queue stops being empty, and at the latest on the
// window's next pulse. A full queue drops its oldest screen lines; the
// count is reported once in the list. The terminal and the debug log keep
// every line, as the text device writes them itself.
//
// The list's own operations (ShowString, ShowChar, ClearLines and the
// scrolling) run with the window's lock held: on the window's thread, or
// on a thread that holds it. g_DebugView is written while the page is made
// and cleared when the list goes, both under the window's lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/view/ListView.h"
#include "platform/view/ScrollView.h"
#include "rtx/RTXDebugView.h"
#include "rtx/ThreadSafety.h"
#include "views/ToolsViews.h"

namespace platform::view {
class Window;
}

namespace views {

// The message the sink posts to wake the window's thread.
constexpr uint32_t kDebugLinesMessage = platform::FourCC("dbgL");

class DebugListView : public platform::view::ListView {
public:
    // The longest line kept: a longer text is cut there.
    static constexpr size_t kMaxLineText = 1021;

    DebugListView(Rect frame, const std::string &name);
    ~DebugListView() override;

    void MouseDown(Point) override {}  // lines cannot be selected
    void FrameResized(float width, float height) override;
    void AttachedToWindow() override;
    void DetachedFromWindow() override;

    // Adds a line: newlines become blanks and two blanks end it; the oldest
    // lines past MORVA_debugLines go first; the view follows the new line
    // while it shows the end.
    void ShowString(const char *text);
    // Adds a line of the one character (no trimming, no width); a view at
    // the end follows it.
    void ShowChar(char c);
    // Mode 0: every line but the first goes.
    void ClearLines(int mode);

    void ScrollToEnd();
    void ScrollUp(bool page);
    void ScrollDown(bool page);
    void ScrollLeft();
    void ScrollRight();
    // Both bars to (x, y): the window's scroll to the top (code 589).
    void ScrollTo(float x, float y);
    using ListView::ScrollTo;

    // ---- read back ----
    float MaxLineWidth() const { return maxLineWidth; }
    float TextSize() const { return lineFont.Size(); }
    std::string LineAt(int index) const;
    std::vector<std::string> Lines() const;
    platform::view::ScrollBar *VerticalBar() const { return GetScrollBar(); }
    platform::view::ScrollBar *HorizontalBar() const;

private:
    // The window's lock when the list is in a window; false when it cannot
    // be taken (the window is gone).
    bool LockOwner();
    void UnlockOwner();
    void AddLine(std::string text);
    bool AtEnd() const;

    platform::view::Font lineFont;
    float maxLineWidth = 0;
    platform::view::Window *attachedTo = nullptr;  // the window the list last entered
};

// The sink the runtime's text device calls (see the top of this file).
class RTXMORVADebugView : public RTXDebugView {
public:
    // Items the queue holds at most before it drops the oldest lines.
    static constexpr size_t kQueueLimit = 16384;

    ~RTXMORVADebugView() override = default;
    // True while the list exists and is in a window.
    bool IsActive() override;
    void ClearLines(int mode) override;
    void ShowChar(char c) override;
    void ShowString(const char *text) override;
    // SaveDebugLines stays the base's: nothing saved, 0 answered.

    // ---- the window's side ----
    // The list entered (`attached`) or left `window`; leaving drops what
    // waits for it.
    void Attach(platform::view::Window *window, bool attached);
    // Takes the queue into `list`, in order; the window's thread with the
    // window's lock held.
    void Drain(DebugListView *list);
    // Lines dropped by a full queue since the program started.
    uint64_t Dropped();

private:
    struct Item {
        enum Kind : uint8_t { kString, kChar, kClear } kind;
        int arg;
        std::string text;
    };
    void Queue(Item item);

    CheckedMutex mutex;
    std::deque<Item> queue GUARDED_BY(mutex);
    platform::view::Window *window GUARDED_BY(mutex) = nullptr;
    bool wakePosted GUARDED_BY(mutex) = false;
    uint64_t droppedUnreported GUARDED_BY(mutex) = 0;
    uint64_t droppedTotal GUARDED_BY(mutex) = 0;
};

// The list, null until the debug page is made.
extern std::atomic<DebugListView *> g_DebugView;
// The sink, made by the first debug page and never deleted.
extern std::atomic<RTXMORVADebugView *> g_MORVADebugView;

// The sink's queue into the list: the window's thread, its lock held.
void DrainDebugLines();

constexpr int kDebugKeys = 6;
extern const MORVAButtonType debug_buttons[kDebugKeys];

class DebugView : public CommonToolsView {
public:
    DebugView(platform::Bitmap *bitmap, Rect frame, const std::string &name);

    void SetFrame(Rect frame) override;
    // Negative: a step left; otherwise a step right.
    void ScrollAcross(int direction);
    // -1 and 1 a line up and down, 999 to the end, other negative and
    // positive values a page up and down, 0 nothing.
    void ScrollBack(int amount);

    DebugListView *List() const { return list; }
    platform::view::ScrollView *Scroller() const { return scrollView; }
    MORVAPictureButton *Key(int index) const
    {
        return index >= 0 && index < kDebugKeys ? debugKeys[size_t(index)] : nullptr;
    }

private:
    std::array<MORVAPictureButton *, kDebugKeys> debugKeys{};
    DebugListView *list;
    platform::view::ScrollView *scrollView;
};

}  // namespace views
