/*
 * Keeps the LCD text in two arrays, screen and panel, and passes it on to the main screen and the
 * remote bus. A writer changes both arrays under the lock, puts the cursor glyph back if it was
 * touched, and compares the panel text before and after. Once the lock is released it calls
 * Changed when the text differs, and Update when the caller asks for it. Cursor switching and
 * blinking alter the panel text alone, so the screen text can always supply the character under
 * the glyph.
 */
#include "remote/LCD.h"

#include <algorithm>
#include <cstring>

#include "grafix/Grafix.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "rtx/RTXClock.h"

LCD::LCD()
{
    CheckedLock g(mutex);
    // Neither array holds a terminator, so code that builds a string from one must pass the
    // length.
    std::memset(screen, ' ', kChars);
    std::memset(panel, ' ', kChars);
}

void LCD::Update()
{
    Grafix *grafix = theGrafix;
    if (!grafix)
        return;
    // One place longer than a line and zeroed, so each copy ends in a terminator.
    char line0[kColumns + 1] = {}, line1[kColumns + 1] = {};
    {
        CheckedLock g(mutex);
        std::memcpy(line0, screen, kColumns);
        std::memcpy(line1, screen + kColumns, kColumns);
    }
    grafix->UpdateText(line0, line1);
}

void LCD::ReportCursor()
{
    if (Grafix *grafix = theGrafix)
        grafix->UpdateCursor(CursorX(), CursorY(), CursorFlag() != 0);
}

int LCD::Send(RemoteBusTransmitter *tx, unsigned char address)
{
    if (!tx)
        return 0;
    char text[kChars];
    {
        CheckedLock g(mutex);
        std::memcpy(text, panel, kChars);
    }
    // Only 7-bit characters can travel as bus data: a byte with bit 7 set
    // would read as a system byte and cut the block short on the panel.
    for (char &c : text)
        if (static_cast<unsigned char>(c) & 0x80)
            c = '?';
    // Address 0xD0 gives the system byte 0xD2. The lock is already released, so a slow bus does
    // not hold up the writers.
    if (int r = tx->SendByte(static_cast<unsigned char>(address + kTextCommand)))
        return r;
    return tx->SendData(text, kChars);
}

LCD::PanelText LCD::PanelLocked() const
{
    PanelText text;
    std::memcpy(text.data(), panel, kChars);
    return text;
}

void LCD::NoteChange()
{
    // Counted before the wake-up, so that a sleeper looking again finds the new count.
    changes.fetch_add(1, std::memory_order_release);
    RTXClock::Recheck();
}

void LCD::Changed() { NoteChange(); }

void LCD::ReapplyCursor()
{
    const int at = CursorY() * kColumns + CursorX();
    if (!Inside(CursorX(), CursorY()))
        return;
    // The glyph's own cell holds the glyph in the visible phase: the saved
    // character is what the screen text has there.
    saved = screen[at];
    if (phase.load(std::memory_order_relaxed))
        panel[at] = kCursorBlock;
}

void LCD::ClearLocked(int column, int line, int count)
{
    // Cut at the line's end, or the blanks would run into the next line: column 4 with count 20
    // clears 12 places. Callers have already checked column and line.
    const int n = std::min(count, kColumns - column);
    if (n <= 0)
        return;
    std::memset(screen + line * kColumns + column, ' ', size_t(n));
    std::memset(panel + line * kColumns + column, ' ', size_t(n));
    const int x = CursorX();
    // The range takes in the place just after the run as well. Nothing was written there, so
    // reapplying the cursor only reads the same character again; at column 16 ReapplyCursor
    // returns at once.
    if (CursorFlag() && line == CursorY() && column <= x && x <= column + n)
        ReapplyCursor();
}

void LCD::Clear()
{
    bool changed;
    {
        CheckedLock g(mutex);
        const PanelText before = PanelLocked();
        ClearLocked(0, 0, kColumns);
        ClearLocked(0, 1, kColumns);
        // Compared after the glyph is back in place, so clearing a blank line under a visible
        // cursor counts as no change.
        changed = PanelLocked() != before;
    }
    if (changed)
        Changed();
    Update();
}

void LCD::Clear(int line, int update)
{
    if (!Inside(0, line))
        return;
    bool changed;
    {
        CheckedLock g(mutex);
        const PanelText before = PanelLocked();
        ClearLocked(0, line, kColumns);
        changed = PanelLocked() != before;
    }
    if (changed)
        Changed();
    if (update)
        Update();
}

void LCD::Clear(int column, int line, int count, int update)
{
    if (!Inside(column, line) || count <= 0)
        return;
    bool changed;
    {
        CheckedLock g(mutex);
        const PanelText before = PanelLocked();
        ClearLocked(column, line, count);
        changed = PanelLocked() != before;
    }
    if (changed)
        Changed();
    if (update)
        Update();
}

void LCD::WriteString(int column, int line, const char *s, int update)
{
    if (!s || !Inside(column, line))
        return;
    // At column 12 a six-character string is cut to four. An empty string gives 0: nothing is
    // written, but Update still runs if asked for.
    const int n = int(strnlen(s, size_t(kColumns - column)));
    bool changed;
    {
        CheckedLock g(mutex);
        const PanelText before = PanelLocked();
        std::memcpy(screen + line * kColumns + column, s, size_t(n));
        std::memcpy(panel + line * kColumns + column, s, size_t(n));
        const int x = CursorX();
        if (n > 0 && CursorFlag() && line == CursorY() && column <= x && x <= column + n)
            ReapplyCursor();
        changed = PanelLocked() != before;
    }
    if (changed)
        Changed();
    if (update)
        Update();
}

void LCD::WriteChar(int column, int line, char c, int update)
{
    // A terminator is no character: writers that step past a string's end
    // leave the LCD as it was.
    if (c == 0 || !Inside(column, line))
        return;
    bool changed;
    {
        CheckedLock g(mutex);
        const PanelText before = PanelLocked();
        screen[line * kColumns + column] = c;
        panel[line * kColumns + column] = c;
        if (CursorFlag() && line == CursorY() && column == CursorX())
            ReapplyCursor();
        changed = PanelLocked() != before;
    }
    if (changed)
        Changed();
    if (update)
        Update();
}

void LCD::CenterString(int line, const char *s, int clear, int update)
{
    if (!s || !Inside(0, line))
        return;
    // Cleared without an update, so the main screen is pushed at most once, by WriteString below.
    // Five characters then start at column (16 - 5) / 2 = 5.
    if (clear)
        Clear(line, 0);
    const int n = int(strnlen(s, kColumns));
    const std::string text(s, size_t(n));
    WriteString((kColumns - n) / 2, line, text.c_str(), update);
}

void LCD::CursorFlag(int on, int newPhase)
{
    {
        CheckedLock g(mutex);
        const int x = CursorX(), y = CursorY();
        // The covered character goes back first, while the flag and position still describe the
        // old cursor. The range check is needed because CursorX and CursorY store any value they
        // are given.
        if (CursorFlag() && Inside(x, y))
            panel[y * kColumns + x] = saved;
        cursorOn.store(on ? 1 : 0, std::memory_order_relaxed);
        if (on) {
            // A full countdown gives the starting phase its whole length before the first flip.
            countdown = kBlinkCountdown;
            phase.store(newPhase ? 1 : 0, std::memory_order_relaxed);
            ReapplyCursor();
        }
    }
    Changed();
    ReportCursor();
    Update();
}

void LCD::CursorX(int column)
{
    cursorX.store(column, std::memory_order_relaxed);
    ReportCursor();
}

void LCD::CursorY(int line)
{
    cursorY.store(line, std::memory_order_relaxed);
    ReportCursor();
}

void LCD::PulseCursor()
{
    cursorPulses.fetch_add(1, std::memory_order_relaxed);
    {
        CheckedLock g(mutex);
        // From 4, four calls count down to 0 and return without a change; the fifth reloads the
        // countdown and flips the phase.
        if (countdown > 0) {
            --countdown;
            return;
        }
        countdown = kBlinkCountdown;
        const int shown = phase.load(std::memory_order_relaxed) ? 0 : 1;
        phase.store(shown, std::memory_order_relaxed);
        const int x = CursorX(), y = CursorY();
        // The phase has flipped by now even with the cursor off; only the panel text is left
        // alone.
        if (!CursorFlag() || !Inside(x, y))
            return;
        panel[y * kColumns + x] = shown ? kCursorBlock : saved;
    }
    Changed();
    Update();
}

char LCD::GetChar(int column, int line) const
{
    if (!Inside(column, line))
        return ' ';
    CheckedLock g(mutex);
    // Reads the panel text, so the cursor's place gives 0x7F while the glyph is shown; ScreenLine
    // gives the character beneath it.
    return panel[line * kColumns + column];
}

std::string LCD::Line(int line) const
{
    if (!Inside(0, line))
        return std::string(kColumns, ' ');
    CheckedLock g(mutex);
    return std::string(panel + line * kColumns, kColumns);
}

std::string LCD::Text() const
{
    CheckedLock g(mutex);
    return std::string(panel, kChars);
}

std::string LCD::ScreenLine(int line) const
{
    if (!Inside(0, line))
        return std::string(kColumns, ' ');
    CheckedLock g(mutex);
    return std::string(screen + line * kColumns, kColumns);
}

LCD::Snapshot LCD::Take() const
{
    Snapshot s;
    {
        CheckedLock g(mutex);
        for (int l = 0; l < kLines; ++l)
            s.line[l].assign(screen + l * kColumns, kColumns);
    }
    s.cursorX = CursorX();
    s.cursorY = CursorY();
    s.cursorOn = CursorFlag() != 0;
    return s;
}
