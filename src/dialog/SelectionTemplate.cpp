/*
 * Reads a template in one pass into fixed arrays of lines and options, from which the lookups
 * answer without scanning it again. Option texts are not copied: starts points into the caller's
 * text, which OptionText reads later, so that text must stay alive and unchanged.
 */
#include "dialog/SelectionTemplate.h"

#include <cstring>

namespace selection {

Template::Template(const char *source, int maxLines) : text(source ? source : "")
{
    if (maxLines < 1)
        maxLines = 1;
    if (maxLines > kMaxLines)
        maxLines = kMaxLines;
    int column = 0;
    int line = 0;
    for (const char *p = text; line < maxLines; ++p) {
        if (*p == '&') {
            // A "&" at the very end has no letter to mark and is dropped.
            if (optionCount < kMaxOptions && p[1] != 0) {
                Option &o = options[optionCount];
                o.column = column;
                o.row = line;
                o.letter = p[1];
                starts[optionCount++] = p + 1;
                ++lineOptions[line];
            }
            continue;
        }
        if (*p == '\n' || *p == 0) {
            ++line;
            column = 0;
            if (*p == 0)
                break;
            continue;
        }
        if (column < kLineWidth)
            lines[line][column] = *p;
        ++column;
    }
    // The end of the text closes a line as "\n" does: "a\nb" counts 2 lines, an empty text 1.
    lineCount = line;
}

bool Template::OptionText(int i, char *out) const
{
    out[0] = 0;
    if (i < 0 || i >= optionCount)
        return false;
    const char *p = starts[i];
    int n = 0;
    while (p[n] && p[n] != '&' && n < kOptionText)
        ++n;
    std::memcpy(out, p, static_cast<size_t>(n));
    out[n] = 0;
    return n > 0;
}

int Template::NextWithLetter(int from, int c) const
{
    if (optionCount == 0)
        return -1;
    for (int step = 1; step < optionCount; ++step) {
        int i = (from + step) % optionCount;
        if (i < 0)
            i += optionCount;
        if (static_cast<unsigned char>(options[i].letter) == c)
            return i;
    }
    return -1;
}

void TrackMaskText(unsigned long word0, unsigned long word1, char *out)
{
    std::memcpy(out, "TrackMask:", 10);
    // Track 25, bit 0 of word1, lands on bit 24, so the character at k = 4 becomes 0x41.
    const unsigned long long all = (word0 & 0xFFFFFFull) | ((word1 & 0xFFFFFFull) << 24);
    for (int k = 0; k < 8; ++k)
        out[10 + k] = static_cast<char>(0x40 + ((all >> (6 * k)) & 0x3F));
    out[18] = 0;
}

}  // namespace selection
