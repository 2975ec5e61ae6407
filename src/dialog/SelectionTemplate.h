// The template text of a selection page, read once: the lines shown on the
// LCD and the options marked in them.
//
// A template is a NUL-terminated text; "\n" starts the next line and "&"
// marks the character after it as an option's first letter (the "&" itself
// is not shown and takes no column). At most kMaxOptions options count: a
// further "&" is dropped, neither an option nor shown. Lines keep at most
// kLineWidth characters (the LCD's width); an option further right keeps
// its column and the cursor stands at the last column. An option's text,
// the characters after its "&" up to the next "&" or the end (blanks and
// new lines included), keeps at most kOptionText characters.
#pragma once

namespace selection {

constexpr int kMaxOptions = 10;
constexpr int kMaxLines = 8;
constexpr int kLineWidth = 16;
constexpr int kOptionText = 19;

struct Option {
    int column = 0;
    int row = 0;
    char letter = 0;
};

class Template {
public:
    // Reads the template (null reads as empty); at most `maxLines` lines
    // are read (1 .. kMaxLines).
    explicit Template(const char *text, int maxLines = kMaxLines);

    int OptionCount() const { return optionCount; }
    const Option &OptionAt(int i) const { return options[i]; }
    int LineCount() const { return lineCount; }
    // Line i without its option marks, cut at kLineWidth characters.
    const char *Line(int i) const { return lines[i]; }
    // The options on line i.
    int LineOptions(int i) const { return lineOptions[i]; }
    // Option i's text copied into out (kOptionText + 1 bytes); false (out
    // empty) when the option has no text or does not exist.
    bool OptionText(int i, char *out) const;
    // The next option after `from`, wrapping, whose letter is `c`; stops
    // before coming back to `from`. -1 when none.
    int NextWithLetter(int from, int c) const;

private:
    const char *text;
    int optionCount = 0;
    int lineCount = 0;
    Option options[kMaxOptions];
    const char *starts[kMaxOptions] = {};
    char lines[kMaxLines][kLineWidth + 1] = {};
    int lineOptions[kMaxLines] = {};
};

// "TrackMask:" and eight characters: the k-th is 0x40 plus the bits of
// tracks 6k+1 .. 6k+6 (bit 0 the lowest track) of the two 24-bit words of
// a track mask, so a macro or key log records the tracks themselves. out
// holds at least 19 bytes.
void TrackMaskText(unsigned long word0, unsigned long word1, char *out);

}  // namespace selection
