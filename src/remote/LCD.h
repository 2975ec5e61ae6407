// The two-line, 16-column LCD of the front panel and the remote units.
//
// The text is kept twice: the screen text, clean, which the main screen
// shows (it draws its own cursor), and the panel text, which the remote-bus
// transmitter sends in every frame and which carries the blinking cursor
// glyph 0x7F at the cursor while the cursor is on and in its visible phase.
// The character the glyph covers is saved and put back when the glyph goes.
//
// Every writer (the controller task, the dialogs, the animator's blink) and
// every reader (the transmitters, the link, the network remote, tests)
// takes one lock, so a reader always gets both lines of one write and the
// glyph is never lost between a write and a blink. The cursor fields are
// atomics written under the lock, so their plain readers need no lock.
//
// Positions are column 0 to 15 and line 0 or 1; characters beyond column 15
// are cut, and a write outside the LCD does nothing.
//
// Update pushes the screen text to the main screen, and moving or switching
// the cursor reports it, through the display facade (theGrafix; nothing is
// pushed while it does not exist).
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "rtx/ThreadSafety.h"

class RTXSimpleCommPort;
class RemoteBusTransmitter;

class LCD {
public:
    static constexpr int kColumns = 16;
    static constexpr int kLines = 2;
    static constexpr int kChars = kColumns * kLines;
    // The cursor glyph of the panel text.
    static constexpr char kCursorBlock = 127;
    // Blink steps between two phase changes, less one: the phase changes on
    // every fifth PulseCursor.
    static constexpr int kBlinkCountdown = 4;
    // The bus command that carries the text, added to the address.
    static constexpr unsigned char kTextCommand = 2;

    LCD();
    LCD(const LCD &) = delete;
    LCD &operator=(const LCD &) = delete;

    // Accepted and not used: the display set sends the text.
    void SetPort(RTXSimpleCommPort *) {}
    // The screen text to the main screen; Paint is the same.
    void Update();
    void Paint() { Update(); }
    // System byte address + 2, then the 32 characters of the panel text in
    // one block. 0, or the transmitter's first non-zero result.
    int Send(RemoteBusTransmitter *tx, unsigned char address);

    // Both lines blank, then Update.
    void Clear();
    // One line blank.
    void Clear(int line, int update);
    // `count` characters from `column` blank (cut at column 15).
    void Clear(int column, int line, int count, int update);
    // Copies the characters of `text` from `column`, cut at column 15; no
    // terminator is written.
    void WriteString(int column, int line, const char *text, int update);
    // One character at a position.
    void WriteChar(int column, int line, char c, int update);
    // The text centred on a line (cut to 16 characters, starting at column
    // (16 - length) / 2); `clear` blanks the line first.
    void CenterString(int line, const char *text, int clear, int update);

    // Switches the cursor; `phase` 1 starts with the glyph shown. Reports
    // the cursor to the main screen, then Update.
    void CursorFlag(int on, int phase);
    // Moves the cursor and reports it; the panel text is not touched, so
    // callers switch the cursor off before a move and on after it.
    void CursorX(int column);
    void CursorY(int line);
    // One blink step (the animator's tick).
    void PulseCursor();

    int CursorFlag() const { return cursorOn.load(std::memory_order_relaxed); }
    int CursorX() const { return cursorX.load(std::memory_order_relaxed); }
    int CursorY() const { return cursorY.load(std::memory_order_relaxed); }
    // The blink phase: 1 while the glyph is shown.
    int CursorPhase() const { return phase.load(std::memory_order_relaxed); }
    // The phase the blink is in (the name the dialogs' tests know it by:
    // 1 when the block shows first after a move).
    int CursorBlockFirst() const { return CursorPhase(); }
    bool CursorShown() const { return CursorFlag() && CursorPhase(); }
    // Blink steps taken.
    long CursorPulses() const { return cursorPulses.load(std::memory_order_relaxed); }
    // Counts the writes and blink steps of every LCD that changed its panel
    // text (a write of the same text counts none). Each one also asks the
    // runtime clock's conditional sleeps to look again (RTXClock::Recheck),
    // so a remote-bus transmitter pausing between frames wakes for a new
    // page instead of looking for one. One count for all: a sleeper never
    // holds on to an LCD that may go while it sleeps.
    static unsigned long Changes() { return changes.load(std::memory_order_acquire); }
    // Counts a change of a panel text that no LCD holds (a soloed slave's
    // page, which the link stores) and wakes the sleeps as a write does.
    static void NoteChange();

    // The panel text: one character (a space outside the LCD), one line of
    // 16 (16 spaces outside 0 and 1), the two lines, all 32 characters.
    char GetChar(int column, int line) const;
    std::string Line(int line) const;
    std::string Text1() const { return Line(0); }
    std::string Text2() const { return Line(1); }
    std::string Text() const;
    // One line of the screen text.
    std::string ScreenLine(int line) const;

    // What the main screen shows, read at one moment: the two lines of the
    // screen text and the cursor.
    struct Snapshot {
        std::string line[kLines];
        int cursorX = 0, cursorY = 0;
        bool cursorOn = false;
    };
    Snapshot Take() const;

private:
    static bool Inside(int column, int line) { return column >= 0 && column < kColumns && line >= 0 && line < kLines; }
    // Puts the glyph back over the cursor after a write that touched it:
    // the saved character is read anew, and the glyph shown in the visible
    // phase.
    void ReapplyCursor() REQUIRES(mutex);
    void ClearLocked(int column, int line, int count) REQUIRES(mutex);
    void ReportCursor();
    // After a write or blink step that changed the panel text, outside the
    // lock. A write of what the panel already shows (the animator redraws
    // both lines about 19 times a second) counts no change and wakes no
    // sleeper: the bus transmitter's pause would only wake to find the same
    // text.
    void Changed();
    using PanelText = std::array<char, kChars>;
    PanelText PanelLocked() const REQUIRES(mutex);

    mutable CheckedMutex mutex;
    char screen[kChars] GUARDED_BY(mutex);
    char panel[kChars] GUARDED_BY(mutex);
    char saved GUARDED_BY(mutex) = ' ';
    int countdown GUARDED_BY(mutex) = 0;
    // Written under the lock, read without it.
    std::atomic<int> cursorOn{0};
    std::atomic<int> phase{0};
    std::atomic<int> cursorX{0};
    std::atomic<int> cursorY{0};
    std::atomic<long> cursorPulses{0};
    static inline std::atomic<unsigned long> changes{0};
};
