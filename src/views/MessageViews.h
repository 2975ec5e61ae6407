// Three small panels of the main page that show text others push:
// - SystemDialogView, the on-screen copy of the front panel's LCD: two
//   lines of 16 characters, black on green, the LCD's cursor a bar under
//   the cursor's character that blinks with the page's slow flash phase;
// - BackGroundTaskView, the background job's two centred lines and its
//   progress bar, which the page's tick moves;
// - TouchButtonMessageView, up to three centred lines of a short hint.
//
// Pushes repaint as little as possible: a changed LCD line repaints only
// its own area, a cursor change only the old and new bars, the blink only
// the bar and only while the cursor is on; the message panels ignore a
// text equal to the stored one. Sizes and places are computed in SetFrame,
// never while drawing. A message line is cut at 255 characters; a line
// index outside the panel's lines is ignored; a cursor column is taken
// within 0 to 16.
//
// Threads: every operation runs with the main window locked (the page
// takes the lock around each push and around its tick).
#pragma once

#include <memory>
#include <string>

#include "platform/view/Font.h"
#include "views/BitmapView.h"
#include "views/StatusControls.h"

namespace views {

class SystemDialogView : public BevelBitmapView {
public:
    static constexpr int kColumns = 16;

    SystemDialogView(platform::Bitmap *bitmap, Rect frame, int bevel, rgb_color colour);
    ~SystemDialogView() override = default;

    void Draw(Rect update) override;
    void SetFrame(Rect frame) override;

    // Each argument is a field of 16 characters that need not be
    // terminated (the LCD's two rows of one buffer); null is an empty line.
    void UpdateText(const char *line1, const char *line2);
    void UpdateCursor(int column, int line, bool on);
    void Animate(int phase);

    std::string Line1() const { return std::string(m_line1); }
    std::string Line2() const { return std::string(m_line2); }
    Point Origin1() const { return m_origin1; }
    Point Origin2() const { return m_origin2; }
    Rect Line1Rect() const { return m_line1Rect; }
    Rect Line2Rect() const { return m_line2Rect; }
    Rect CursorRect() const { return m_cursorRect; }
    int Descent() const { return m_descent; }
    float FontSize() const { return m_pFont->Size(); }
    bool CursorOn() const { return m_cursorOn; }
    bool BlinkOn() const { return m_blinkOn; }

private:
    void PlaceCursor();
    // The line areas and the cursor bar from the origins and the bevel.
    void LineRects();

    std::unique_ptr<platform::view::Font> m_pFont;
    char m_line1[kColumns + 1] = {};
    char m_line2[kColumns + 1] = {};
    Point m_origin1{8, 21};
    Point m_origin2{8, 43};
    bool m_cursorOn = false;
    bool m_blinkOn = false;
    int32_t m_cursorColumn = 0;
    int32_t m_cursorLine = 0;
    int32_t m_cursorHeight = 1;
    int32_t m_descent = 4;
    Rect m_line1Rect{};
    Rect m_line2Rect{};
    Rect m_cursorRect{};
    // The two lines the last draw logged.
    std::string m_loggedText;
};

class BackGroundTaskView : public BitmapView {
public:
    static constexpr int kLines = 2;

    BackGroundTaskView(platform::Bitmap *bitmap, Rect frame, const char *name);
    ~BackGroundTaskView() override = default;

    void Draw(Rect update) override;
    void SetFrame(Rect frame) override;

    void BackgroundTaskMsg(int line, const char *text);
    // Stores the percentage; the next Animate moves the bar.
    void BackgroundTaskPercent(int percent);
    int BackgroundTaskPercent() const { return m_percent; }
    void Animate();

    const char *Message(int line) const { return line >= 0 && line < kLines ? m_message[line] : ""; }
    Point TextOrigin(int line) const { return line >= 0 && line < kLines ? m_textOrigin[line] : Point{}; }
    StatusProgressControl *ProgressBar() const { return m_pProgress; }

private:
    std::unique_ptr<platform::view::Font> m_pFont;
    StatusProgressControl *m_pProgress;  // a child, owned by the view tree
    int32_t m_percent = 0;
    double m_fraction = 0.0;
    char m_message[kLines][StatusControl::kTextSize] = {};
    Point m_textOrigin[kLines];
};

class TouchButtonMessageView : public BitmapView {
public:
    static constexpr int kLines = 3;

    TouchButtonMessageView(platform::Bitmap *bitmap, Rect frame, const char *name);
    ~TouchButtonMessageView() override = default;

    void Draw(Rect update) override;
    void SetFrame(Rect frame) override;

    void ButtonMessage(int line, const char *text);

    const char *Message(int line) const { return line >= 0 && line < kLines ? m_message[line] : ""; }
    Point TextOrigin(int line) const { return line >= 0 && line < kLines ? m_textOrigin[line] : Point{}; }

private:
    std::unique_ptr<platform::view::Font> m_pFont;
    char m_message[kLines][StatusControl::kTextSize] = {};
    Point m_textOrigin[kLines];
};

}  // namespace views
