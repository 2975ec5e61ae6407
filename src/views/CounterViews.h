// Where the transport is and where it can go: the big position counter,
// the current and next locate point, the list of the project's locate
// points and the one-row list of the project's start, each in its bevelled
// frame on the main page.
//
// The page drives them from the animator's tick: the counter with the
// display position and the slow flash phase, the current-locate panel and
// the list with the index of the locate point nearest the transport. The
// page refills the list whenever the locate points change (Init, then one
// NLocatePoint per point in position order, then CurLocateView::
// UpdateLocates). A click on a row of either list queues a remote command to
// the dialog manager, which locates with the pre-roll: the panels never
// move the transport themselves.
//
// Redraws: the counter composes its picture off screen and, when only the
// trailing digits change, invalidates only the part right of the common
// leading characters; the locate panels redraw only when an index changes.
//
// Threads: every operation runs with the main window's lock held (the
// page's operations, the tick, the window's mouse handling); the global
// gLocateListView is read under the same lock.
#pragma once

#include <memory>
#include <string>

#include "model/SampleNumber.h"
#include "platform/view/Bitmap.h"
#include "platform/view/ListView.h"
#include "views/BitmapView.h"

namespace views {

using platform::Point;
using platform::view::Font;

// The longest common prefix of `a` and `b` into `dst` (which holds at least
// the shorter of the two and a terminator).
void M_LongestMatchingString(char *dst, const char *a, const char *b);

class SMPTECounterView : public View {
public:
    static constexpr size_t kTextSize = 20;

    SMPTECounterView(Rect frame, const std::string &name);
    ~SMPTECounterView() override;

    // Formats the position (unbiased) in the current display mode and shows
    // it; `flash` is the slow flash phase, which blinks the digits red
    // while the engine reports critical errors and error display is on.
    void Animate(SampleNumber position, int flash);
    // Shows a counter text and alarm state as Animate does after formatting.
    void Show(const char *text, int alarm);

    void Draw(Rect update) override;
    void FrameResized(float width, float height) override;

    const char *CounterText() const { return counterText; }
    const char *FractionText() const { return fractionText; }
    int Alarm() const { return alarm; }
    Point TextPoint() const { return textPoint; }
    Point FractionPoint() const { return fractionPoint; }
    const Font &BigFont() const { return bigFont; }
    const Font &SmallFont() const { return smallFont; }

private:
    Font bigFont;
    Font smallFont;
    char counterText[kTextSize] = {};
    char fractionText[kTextSize] = {};
    Point textPoint;
    Point fractionPoint;
    int alarm = 0;
    std::unique_ptr<platform::view::Bitmap> offscreenBitmap;
    View *offscreenView = nullptr;  // owned by offscreenBitmap
};

class CounterBevelView : public BevelBitmapView {
public:
    CounterBevelView(platform::Bitmap *bitmap, Rect frame, int bevel, rgb_color colour, SMPTECounterView **out,
                     const char *name = "");
    void SetFrame(Rect frame) override;
    SMPTECounterView *Counter() const { return counterView; }

private:
    SMPTECounterView *counterView;  // a child, owned by the tree
};

// One row of a locate list.
class NLocatePoint : public platform::view::ListItem {
public:
    // `position` unbiased; `id` the point's identifier (0 for the START
    // row); `type` -1 and -2 for a multi-mark's IN and OUT.
    NLocatePoint(SampleNumber position, int id, const char *name, int type, int nameable, int projectStart);

    // Sets the name (held whole) and rebuilds the long name.
    void Name(const char *name);
    int ID() const { return id; }
    const char *LongName() const { return longName.c_str(); }
    const char *ItemName() const { return name.c_str(); }
    rgb_color Color() const { return color; }
    SampleNumber SongOffset() const { return position; }
    void SongOffset(SampleNumber s) { position = s; }
    int Type() const { return type; }

    void DrawItem(View *owner, Rect frame, bool complete) override;
    // Rows are as tall as the font's size.
    void Update(View *owner, const Font *font) override;

private:
    SampleNumber position;
    int id;
    std::string name;
    std::string longName;
    int type;
    int nameable;
    int projectStart;
    rgb_color color;
};

class LocateListView : public platform::view::ListView {
public:
    LocateListView(Rect frame, const std::string &name);
    ~LocateListView() override;

    // Deselects, removes and deletes every row.
    void Init();
    // Highlights the row at `index` (the point nearest the transport) and
    // scrolls it into view; an index outside the list deselects all.
    void Animate(int index);
    void MouseDown(Point where) override;
    void Draw(Rect update) override;
    void FrameResized(float width, float height) override;

    NLocatePoint *Item(int index) const { return static_cast<NLocatePoint *>(ItemAt(index)); }
    int SelectedIndex() const { return selectedIndex; }

private:
    Font font;
    int selectedIndex = -1;
};

// The one locate list of the page (null while there is none).
extern LocateListView *gLocateListView;

class CurLocateView : public View {
public:
    CurLocateView(Rect frame, const std::string &name);

    // `index` is the list index of the point nearest the transport.
    void Animate(int index);
    // The list was refilled: both lines are rebuilt at the next Animate.
    void UpdateLocates() { locatesChanged = true; }
    void Draw(Rect update) override;
    void FrameResized(float width, float height) override;

    const char *CurrentText() const { return currentText; }
    const char *NextText() const { return nextText; }
    rgb_color CurrentColor() const { return currentColor; }
    rgb_color NextColor() const { return nextColor; }

private:
    Font bigFont;
    Font smallFont;
    char currentText[32] = {};
    char nextText[32] = {};
    Point currentPoint;
    Point nextPoint;
    int currentIndex = -1;
    int nextIndex = -1;
    rgb_color currentColor;
    rgb_color nextColor;
    bool locatesChanged = false;
};

class CurLocateBevelView : public BevelBitmapView {
public:
    CurLocateBevelView(platform::Bitmap *bitmap, Rect frame, int bevel, rgb_color colour, CurLocateView **out,
                       const char *name = "");
    void SetFrame(Rect frame) override;
    CurLocateView *CurLocate() const { return curLocate; }

private:
    CurLocateView *curLocate;
};

class LocateListBevelView : public BevelBitmapView {
public:
    static constexpr int kScrollBarWidth = 14;
    LocateListBevelView(platform::Bitmap *bitmap, Rect frame, int bevel, rgb_color colour, LocateListView **out,
                        const char *name = "");
    ~LocateListBevelView() override;
    void SetFrame(Rect frame) override;
    LocateListView *List() const { return list; }

private:
    LocateListView *list;                      // a child, owned by the tree
    platform::view::ListScrollBar *scrollBar;  // a child, owned by the tree
};

// The START row of the project panel: any click locates to the start.
class ProjectStartListView : public platform::view::ListView {
public:
    ProjectStartListView(Rect frame, const std::string &name);
    void MouseDown(Point where) override;
    void FrameResized(float width, float height) override;

private:
    Font font;
};

class ProjectStartBevelView : public BevelBitmapView {
public:
    ProjectStartBevelView(platform::Bitmap *bitmap, Rect frame, int bevel, rgb_color colour, ProjectStartListView **out,
                          const char *name = "");
    void SetFrame(Rect frame) override;

private:
    ProjectStartListView *list;
};

// Remote commands the lists and the timeline queue to the dialog manager.
void QueueRemoteLocate(unsigned command, unsigned word3, unsigned word4);

}  // namespace views
