#include "remote/LCD.h"

#include <cstring>

LCD::LCD() { Clear(); }

void LCD::WriteString(int column, int line, const char *s, int)
{
    if (!s || line < 0 || line >= kLines || column < 0 || column >= kColumns)
        return;
    size_t n = strnlen(s, size_t(kColumns - column));
    std::lock_guard<std::mutex> g(mutex);
    std::memcpy(&text[line][column], s, n);
}

void LCD::Clear()
{
    Clear(0, 0);
    Clear(1, 0);
}

void LCD::Clear(int line, int)
{
    if (line < 0 || line >= kLines)
        return;
    std::lock_guard<std::mutex> g(mutex);
    std::memset(text[line], ' ', kColumns);
}

std::string LCD::Line(int line) const
{
    if (line < 0 || line >= kLines)
        return std::string(kColumns, ' ');
    std::lock_guard<std::mutex> g(mutex);
    return std::string(text[line], kColumns);
}

void LCD::WriteChar(int column, int line, char c, int update)
{
    const char text[2] = {c, 0};
    if (c != 0)
        WriteString(column, line, text, update);
}

void LCD::CenterString(int line, const char *s, int clear, int update)
{
    if (!s)
        return;
    if (clear)
        Clear(line, update);
    const int n = int(strnlen(s, kColumns));
    WriteString((kColumns - n) / 2, line, std::string(s, size_t(n)).c_str(), update);
}

void LCD::CursorFlag(int on, int blockFirst)
{
    cursorBlockFirst.store(blockFirst ? 1 : 0, std::memory_order_relaxed);
    cursorOn.store(on ? 1 : 0, std::memory_order_relaxed);
}

LCD::Snapshot LCD::Take() const
{
    Snapshot s;
    {
        std::lock_guard<std::mutex> g(mutex);
        for (int l = 0; l < kLines; ++l)
            s.line[l].assign(text[l], kColumns);
    }
    s.cursorX = CursorX();
    s.cursorY = CursorY();
    s.cursorOn = CursorFlag() != 0;
    return s;
}
