// The two-line, 16-column LCD of the front panel and the remote units, as
// text in memory. Every writer (the controller task, the animator, the
// dialogs) copies characters into the lines; readers (the panel transmitter,
// the link, the network remote, tests) take whole copies. One lock guards
// the text, so a reader never sees half a write.
//
// Positions are column 0 to 15 and line 0 or 1; characters beyond column 15
// are cut, and a write to a line outside 0 and 1 does nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

class LCD {
public:
    static constexpr int kColumns = 16;
    static constexpr int kLines = 2;

    LCD();
    LCD(const LCD &) = delete;
    LCD &operator=(const LCD &) = delete;

    // Copies the characters of `text` from `column`, cut at column 15; no
    // terminator is written. `update` asks for the text to be sent at once
    // (the panel link takes the text as it is; nothing more to do here).
    void WriteString(int column, int line, const char *text, int update);
    // One character at a position (nothing outside the LCD).
    void WriteChar(int column, int line, char c, int update);
    // The text centred on a line (cut to 16 characters); `clear` blanks
    // the line first.
    void CenterString(int line, const char *text, int clear, int update);
    // Both lines, or one, filled with spaces.
    void Clear();
    void Clear(int line, int update);
    // One line's 16 characters (16 spaces outside 0 and 1).
    std::string Line(int line) const;
    std::string Text1() const { return Line(0); }
    std::string Text2() const { return Line(1); }
    // Steps the cursor blink: the cursor shows on every other step.
    void PulseCursor() { cursorPulses.fetch_add(1, std::memory_order_relaxed); }
    long CursorPulses() const { return cursorPulses.load(std::memory_order_relaxed); }
    bool CursorShown() const { return (CursorPulses() & 1) != 0; }

    // The cursor: a blinking block (character 127) alternating with the
    // character under it at CursorX, CursorY while it is on. `blockFirst`
    // chooses which of the two the blink starts with.
    static constexpr char kCursorBlock = 127;
    void CursorFlag(int on, int blockFirst);
    int CursorFlag() const { return cursorOn.load(std::memory_order_relaxed); }
    int CursorBlockFirst() const { return cursorBlockFirst.load(std::memory_order_relaxed); }
    void CursorX(int column) { cursorX.store(column, std::memory_order_relaxed); }
    void CursorY(int line) { cursorY.store(line, std::memory_order_relaxed); }
    int CursorX() const { return cursorX.load(std::memory_order_relaxed); }
    int CursorY() const { return cursorY.load(std::memory_order_relaxed); }

    // What the LCD shows, read at one moment: both lines and the cursor.
    struct Snapshot {
        std::string line[kLines];
        int cursorX = 0, cursorY = 0;
        bool cursorOn = false;
    };
    Snapshot Take() const;

private:
    mutable std::mutex mutex;
    char text[kLines][kColumns];  // guarded by mutex
    std::atomic<long> cursorPulses{0};
    std::atomic<int> cursorOn{0};
    std::atomic<int> cursorBlockFirst{0};
    std::atomic<int> cursorX{0};
    std::atomic<int> cursorY{0};
};
