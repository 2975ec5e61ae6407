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
