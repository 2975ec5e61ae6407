/*
 * Draws text panels over prepared bitmaps: a two-row LCD with a blinking cursor, a task panel with
 * a progress bar, and a panel of plain message lines. All three work the same way: SetFrame
 * derives font size and positions from the frame's height, the text setters store a line and
 * invalidate only when it has changed, and Draw paints from what is stored. Setters and Animate do
 * no drawing of text themselves, so a change appears with the next Draw.
 */
#include "views/MessageViews.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/view/Bitmap.h"
#include "rtx/RTXDebug.h"
#include "views/BitmapUtils.h"
#include "views/NamedColors.h"

namespace views {

using platform::view::Pattern;

namespace {

int Trunc(double v) { return int(v); }

// The text is laid out from the whole panel size, so a resize has to redraw everything and not
// just the newly exposed strip.
constexpr uint32_t kPanelFlags =
    platform::view::kFullUpdateOnResize | platform::view::kWillDraw | platform::view::kFrameEvents;

// Copies at most `size` - 1 characters of `source` (null: none) and
// terminates.
void CopyText(char *to, size_t size, const char *source)
{
    // `size` must be at least 1, since size - 1 would wrap round for 0.
    if (!source)
        source = "";
    const size_t n = strnlen(source, size - 1);
    std::memcpy(to, source, n);
    to[n] = '\0';
}

// The first 16 characters of an LCD row, up to a zero, the rest zeros.
void LcdLine(char (&to)[SystemDialogView::kColumns + 1], const char *from)
{
    // All bytes are cleared first because UpdateText compares rows with memcmp; leftovers behind a
    // short text would look like a change. A null `from` gives an empty row.
    std::memset(to, 0, sizeof to);
    for (int i = 0; from && i < SystemDialogView::kColumns && from[i] != '\0'; ++i)
        to[i] = from[i];
}

Rect Inset(Rect r, float by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// Lightens an area with curved corners over the whole picture.
void LightenRoundArea(platform::Bitmap *picture, float height)
{
    // A picture without RGB pixels, or a mask that cannot be made, leaves the picture as it is.
    if (!HasRgbPixels(picture))
        return;
    platform::view::Bitmap mask(picture->Width(), picture->Height());
    if (!mask.IsValid() || !mask.Lock())
        return;
    // The mask is painted by a temporary view: black all over, then a white round rectangle whose
    // corner radius is a fifth of the height, so 12 for a height of 60. The view can draw only
    // while it belongs to the locked bitmap, and it is removed before it is deleted so that the
    // bitmap keeps no pointer to it.
    auto *view = new View(mask.Bounds(), "", platform::view::ResizingMode::FollowLeftTop, platform::view::kWillDraw);
    mask.AddChild(view);
    view->SetHighColor(NBlack);
    view->FillRect(mask.Bounds(), Pattern::SolidHigh);
    view->SetHighColor(NWhite);
    view->FillRoundRect(mask.Bounds(), height * 0.2f, height * 0.2f, Pattern::SolidHigh);
    mask.RemoveChild(view);
    mask.Unlock();
    delete view;
    FadeBitmap(picture, NWhite, 0.35, mask.Pixels());
}

// The message panels' lines: each centred across `width` and set one line
// height `L` below the one before.
template <int N>
void CentreLines(const platform::view::Font &font, const char (&lines)[N][StatusControl::kTextSize],
                 Point (&origins)[N], double width, int L)
{
    // In a width of 200, a text 80 wide starts at x = 60; with L = 20 the baselines are 20, 40 and
    // so on. A text wider than the panel starts at 0, so its beginning stays visible.
    for (int i = 0; i < N; ++i)
        origins[i] = {float(std::max(0, Trunc((width - font.StringWidth(lines[i])) / 2))), float((i + 1) * L)};
}

// Draws the message panels' lines in black over the panel's picture.
template <int N>
void DrawLines(BitmapView &view, platform::view::Font &font, const char (&lines)[N][StatusControl::kTextSize],
               const Point (&origins)[N])
{
    view.SetDrawingMode(platform::view::DrawingMode::Copy);
    view.SetHighColor(NBlack);
    view.SetFont(font);
    for (int i = 0; i < N; ++i)
        if (lines[i][0])
            view.DrawString(lines[i], origins[i]);
}

// Stores `text`, cut to the line's size, as `line`: false when the line
// holds it already (nothing to redraw).
bool StoreLine(char (&line)[StatusControl::kTextSize], const char *text)
{
    // The text is cut before it is compared, so two long texts that differ only beyond the line's
    // size count as the same.
    char next[StatusControl::kTextSize];
    CopyText(next, sizeof next, text);
    if (std::strcmp(next, line) == 0)
        return false;
    std::memcpy(line, next, sizeof next);
    return true;
}

}  // namespace

// ---- SystemDialogView ----

SystemDialogView::SystemDialogView(platform::Bitmap *bitmap, Rect frame, int bevel, rgb_color colour)
    : BevelBitmapView(bitmap, frame, "", bevel, colour, nullptr),
      m_pFont(std::make_unique<platform::view::Font>("Bitstream Vera Sans Mono", "Roman", 18))
{
    SetViewColor(LCDGreen);
    SetLowColor(LCDGreen);
    SetFont(*m_pFont);
    // The font size of 18 and the initial origins serve until SetFrame computes values from the
    // frame's height.
    LineRects();
}

void SystemDialogView::LineRects()
{
    // The cursor gets a strip of its own between the rows, so a blink need not redraw the text. If
    // descent plus the first origin's y is 40 and the cursor height is 1, row 1 ends at 39, the
    // cursor covers 40 to 41 and row 2 starts at 42.
    const Rect r = Inset(Bounds(), float(bevel));
    m_line1Rect = {r.left, r.top, r.right, float(m_descent) + m_origin1.y - 1};
    m_line2Rect = {r.left, m_line1Rect.bottom + float(m_cursorHeight) + 2, r.right, float(m_descent) + m_origin2.y - 1};
    const float w = m_pFont->StringWidth("M");
    // Only the size matters here; PlaceCursor keeps width and height and moves the rectangle into
    // position.
    m_cursorRect = {0, 0, w, float(m_cursorHeight)};
    PlaceCursor();
}

void SystemDialogView::PlaceCursor()
{
    const char *line = m_cursorLine ? m_line2 : m_line1;
    // Columns past the line's end are the LCD's blanks.
    std::string prefix(line, strnlen(line, size_t(m_cursorColumn)));
    // Column 5 on the text "AB" therefore measures "AB" and three spaces.
    prefix.resize(size_t(m_cursorColumn), ' ');
    const float x = m_origin1.x + m_pFont->StringWidth(prefix);
    const float y = float(m_descent) + (m_cursorLine ? m_origin2.y : m_origin1.y);
    const float w = m_cursorRect.right - m_cursorRect.left, h = m_cursorRect.bottom - m_cursorRect.top;
    m_cursorRect = {x, y, x + w, y + h};
}

void SystemDialogView::SetFrame(Rect frame)
{
    BevelBitmapView::SetFrame(frame);
    const double H = double(frame.bottom) - double(frame.top);
    // For H = 60 the font size is 21, x0 is 9 and a is 17, which puts the baselines at 26 and 52
    // and makes the descent 5. LineRects comes last because it reads all of these.
    const int s = Trunc((H + 1) * 0.35);
    m_pFont->SetSize(float(s));
    SetFont(*m_pFont);
    const int x0 = Trunc(H * 0.15 + 0.5);
    const int a = Trunc(s * 0.8 + 0.5);
    m_origin1 = {float(x0), float(x0 + a)};
    m_origin2 = {float(x0), float(2 * (x0 + a))};
    m_cursorHeight = 1;
    m_descent = Trunc(a * 0.3);
    LineRects();
}

void SystemDialogView::UpdateText(const char *line1, const char *line2)
{
    char next[kColumns + 1];
    LcdLine(next, line1);
    // The rows are compared separately, so a change in one leaves the other undrawn.
    if (std::memcmp(next, m_line1, kColumns) != 0) {
        std::memcpy(m_line1, next, sizeof m_line1);
        Invalidate(m_line1Rect);
    }
    LcdLine(next, line2);
    if (std::memcmp(next, m_line2, kColumns) != 0) {
        std::memcpy(m_line2, next, sizeof m_line2);
        Invalidate(m_line2Rect);
    }
}

void SystemDialogView::UpdateCursor(int column, int line, bool on)
{
    // Column 16 is allowed and lies just past the last character. Any line other than 0 means the
    // second row.
    column = std::clamp(column, 0, kColumns);
    line = line != 0 ? 1 : 0;
    if (column == m_cursorColumn && line == m_cursorLine) {
        if (on != m_cursorOn) {
            m_cursorOn = on;
            Invalidate(m_cursorRect);
        }
        return;
    }
    m_cursorOn = on;
    m_cursorColumn = column;
    m_cursorLine = line;
    // PlaceCursor overwrites the rectangle, so the old one is saved first; both are invalidated,
    // one to erase the cursor and one to show it.
    const Rect old = m_cursorRect;
    PlaceCursor();
    Invalidate(old);
    Invalidate(m_cursorRect);
}

void SystemDialogView::Animate(int phase)
{
    const bool blink = phase != 0;
    if (blink == m_blinkOn)
        return;
    // The phase is kept even while the cursor is off, so a cursor switched on later joins the
    // current blink.
    m_blinkOn = blink;
    if (m_cursorOn)
        Invalidate(m_cursorRect);
}

void SystemDialogView::Draw(Rect update)
{
    if (update.left < float(bevel) || update.top < float(bevel))
        BitmapView::Draw(update);
    SetDrawingMode(platform::view::DrawingMode::Copy);
    const Rect inner = platform::view::IntersectRect(update, Inset(Bounds(), float(bevel)));
    if (platform::view::RectValid(inner)) {
        // Filling with green first removes old characters and a cursor that has gone dark; the
        // rows are then drawn again in full.
        SetHighColor(LCDGreen);
        FillRect(inner, Pattern::SolidHigh);
    }
    SetHighColor(NBlack);
    SetFont(*m_pFont);
    DrawString(std::string(m_line1, strnlen(m_line1, kColumns)), m_origin1);
    DrawString(std::string(m_line2, strnlen(m_line2, kColumns)), m_origin2);
    if (m_blinkOn && m_cursorOn)
        FillRect(m_cursorRect, Pattern::SolidHigh);
    // The debug log names each new pair of lines the screen shows, padded
    // as the LCD's own rows are.
    char drawn[2 * kColumns + 1];
    // Each row takes exactly 16 places, so the second one starts at drawn + kColumns. Comparing
    // with the last logged text keeps repaints for a blink out of the log.
    std::snprintf(drawn, sizeof drawn, "%-16.16s%-16.16s", m_line1, m_line2);
    if (m_loggedText != drawn) {
        m_loggedText = drawn;
        RTXDebug::Printf("SCREEN: the on-screen LCD reads |%.16s|%.16s|\n", drawn, drawn + kColumns);
    }
}

// ---- BackGroundTaskView ----

BackGroundTaskView::BackGroundTaskView(platform::Bitmap *bitmap, Rect frame, const char *name)
    : BitmapView(bitmap, frame, name ? name : "", platform::view::ResizingMode::FollowLeftTop, kPanelFlags),
      m_pFont(std::make_unique<platform::view::Font>("Bitstream Vera Sans", "Roman", 14)), m_textOrigin{{7, 14},
                                                                                                        {7, 28}}
{
    SetHighColor(NBlack);
    SetLowColor(MedGrey);
    SetFont(*m_pFont);
    // The margin is a tenth of the height and the bar is two margins high. For a height of 60 the
    // bar runs from 42 to 54.
    const float i = float(Trunc((frame.bottom - frame.top) * 0.1));
    Rect bar = Inset(Bounds(), i);
    bar.top = bar.bottom - 2 * i;
    m_pProgress = new StatusProgressControl(bar, "");
    AddChild(m_pProgress);
}

void BackGroundTaskView::BackgroundTaskMsg(int line, const char *text)
{
    if (line < 0 || line >= kLines)
        return;
    if (!StoreLine(m_message[line], text))
        return;
    const Rect f = Frame();
    // A long line starts no further left than the progress bar. In a width of 200, a text 190 wide
    // would start at 5, but with the bar at 9 it starts at 9.
    int x = Trunc((f.right - f.left - m_pFont->StringWidth(m_message[line])) / 2);
    const int barLeft = Trunc(m_pProgress->Frame().left);
    if (x < barLeft)
        x = barLeft;
    m_textOrigin[line].x = float(x);
    Invalidate();
}

void BackGroundTaskView::BackgroundTaskPercent(int percent)
{
    // Only stores the value; the bar moves at the next Animate, so of several reports in between
    // the last one counts. 45 becomes 0.45.
    m_percent = percent;
    m_fraction = percent / 100.0;
}

void BackGroundTaskView::Animate() { m_pProgress->Progress(m_fraction); }

void BackGroundTaskView::SetFrame(Rect frame)
{
    BitmapView::SetFrame(frame);
    const double H = double(frame.bottom) - double(frame.top), W = double(frame.right) - double(frame.left);
    LightenRoundArea(m_pBitmap, float(H));
    // For H = 65 the line height L is 19, the font size 14 and the first baselines 19 and 38. The
    // bar's bottom is at three line heights, 57, and its top 13 above that, at 44.
    const int L = Trunc(H * 0.3);
    m_pFont->SetSize(float(Trunc(L * 0.75)));
    SetFont(*m_pFont);
    CentreLines(*m_pFont, m_message, m_textOrigin, W, L);
    const int m = Trunc(H * 0.15);
    const Rect bar{float(m), float(3 * L - Trunc(L * 0.7)), float(Trunc(W) - m), float(3 * L)};
    m_pProgress->MoveTo({bar.left, bar.top});
    m_pProgress->ResizeTo(bar.right - bar.left, bar.bottom - bar.top);
    m_pProgress->Invalidate();
    Invalidate();
}

void BackGroundTaskView::Draw(Rect update)
{
    // The picture goes first because it covers the old text; the lines are then drawn over it.
    BitmapView::Draw(update);
    DrawLines(*this, *m_pFont, m_message, m_textOrigin);
}

// ---- TouchButtonMessageView ----

TouchButtonMessageView::TouchButtonMessageView(platform::Bitmap *bitmap, Rect frame, const char *name)
    : BitmapView(bitmap, frame, name ? name : "", platform::view::ResizingMode::FollowLeftTop, kPanelFlags),
      m_pFont(std::make_unique<platform::view::Font>("Bitstream Vera Sans", "Roman", 14)), m_textOrigin{{7, 14},
                                                                                                        {7, 28},
                                                                                                        {7, 42}}
{
    SetHighColor(NBlack);
    SetLowColor(MedGrey);
    SetFont(*m_pFont);
}

void TouchButtonMessageView::ButtonMessage(int line, const char *text)
{
    if (line < 0 || line >= kLines)
        return;
    if (!StoreLine(m_message[line], text))
        return;
    const Rect f = Frame();
    m_textOrigin[line].x = float(std::max(0, Trunc((f.right - f.left - m_pFont->StringWidth(m_message[line])) / 2)));
    Invalidate();
}

void TouchButtonMessageView::SetFrame(Rect frame)
{
    BitmapView::SetFrame(frame);
    const double H = double(frame.bottom) - double(frame.top), W = double(frame.right) - double(frame.left);
    LightenRoundArea(m_pBitmap, float(H));
    // With no bar to fit in, the font takes 0.9 of the line height instead of 0.75: for H = 65
    // that is size 17, with baselines at 19, 38 and 57.
    const int L = Trunc(H * 0.3);
    m_pFont->SetSize(float(Trunc(L * 0.9)));
    SetFont(*m_pFont);
    CentreLines(*m_pFont, m_message, m_textOrigin, W, L);
    Invalidate();
}

void TouchButtonMessageView::Draw(Rect update)
{
    BitmapView::Draw(update);
    DrawLines(*this, *m_pFont, m_message, m_textOrigin);
}

}  // namespace views
