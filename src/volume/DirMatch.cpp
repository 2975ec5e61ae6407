/*
 * Holds the pattern of a folder search in two forms, a long text and blank-padded 8.3 fields, and
 * provides the wildcard comparison that BeDirectory also uses. Pattern sets both forms at once;
 * Name followed by Ext builds them in two steps, in that order, because Name replaces the long
 * text and Ext appends to it. WildMatch walks pattern and text once from left to right without
 * backtracking.
 */
#include "volume/DirMatch.h"

#include <cctype>
#include <cstring>
#include <string>

#include "volume/BeDirectory.h"

namespace {
// Copies at most size - 1 bytes of text and terminates.
void CopyText(char *out, size_t size, const char *text)
{
    size_t n = text ? strnlen(text, size - 1) : 0;
    memcpy(out, text ? text : "", n);
    out[n] = 0;
}

// A blank-padded upper-case name or extension field of `len` characters
// (no terminator), as a folder entry holds it.
void FieldCopy(char *dst, const char *src, int len)
{
    if (!dst || len <= 0)
        return;
    // The blanks go in first, so a short text stays padded: "ab" in a field of 8 becomes "AB" and
    // six blanks. Longer text is cut.
    memset(dst, ' ', size_t(len));
    for (int i = 0; src && i < len && src[i]; i++)
        dst[i] = char(std::toupper((unsigned char)src[i]));
}
}  // namespace

DirMatch::DirMatch() { Pattern("*.*"); }

DirMatch::DirMatch(Directory *folder, const char *pattern, unsigned char mask, bool longNames)
    : folder(folder), mask(mask), longNameFlag(longNames)
{
    Pattern(pattern);
}

DirMatch::DirMatch(Directory *folder, const char *name, const char *extension, unsigned char mask, bool longNames)
    : folder(folder), mask(mask), longNameFlag(longNames)
{
    Name(name);
    Ext(extension);
}

DirMatch::~DirMatch() = default;

void DirMatch::Pattern(const char *text)
{
    if (!text)
        text = "";
    CopyText(longName, sizeof longName, text);
    // Splitting at the dot would leave these two names with an empty name field.
    if (strcmp(text, ".") == 0 || strcmp(text, "..") == 0) {
        FieldCopy(name, text, kNameWidth);
        FieldCopy(ext, "", kExtWidth);
        return;
    }
    // The split is at the first dot, so "a.b.snd" gives the name "A" and the extension field
    // "B.S".
    const char *dot = strchr(text, '.');
    std::string namePart = dot ? std::string(text, size_t(dot - text)) : std::string(text);
    FieldCopy(name, namePart.c_str(), kNameWidth);
    FieldCopy(ext, dot ? dot + 1 : "", kExtWidth);
}

void DirMatch::Name(const char *text)
{
    FieldCopy(name, text ? text : "", kNameWidth);
    CopyText(longName, sizeof longName, text);
}

void DirMatch::Ext(const char *extension, bool keepLong)
{
    if (!extension)
        extension = "";
    // The dot is not supplied here: after Name("SONG"), ".SND" makes the long text "SONG.SND" but
    // "SND" makes it "SONGSND". The field is "SND" both times.
    if (*extension && !keepLong) {
        size_t used = strlen(longName);
        CopyText(longName + used, sizeof longName - used, extension);
    }
    FieldCopy(ext, *extension == '.' ? extension + 1 : extension, kExtWidth);
}

// Looks at the 8.3 fields only, not at the long pattern.
bool DirMatch::IsWildMatch() const
{
    for (char c : name) {
        if (c == '*' || c == '?')
            return true;
    }
    for (char c : ext) {
        if (c == '*' || c == '?')
            return true;
    }
    return false;
}

bool DirMatch::IsMatch(const char *pattern, int m, const char *text, int n)
{
    return WildMatch(pattern, m, text, n, false);
}

bool DirMatch::WildMatch(const char *p, int m, const char *t, int n, bool exact)
{
    if (!p || !t)
        return false;
    auto same = [exact](char a, char b) {
        return exact ? a == b : std::toupper((unsigned char)a) == std::toupper((unsigned char)b);
    };
    // A pattern whose last two places are ".*" from position i on.
    auto dotStar = [p, m](int i) { return i == m - 2 && p[i] == '.' && p[i + 1] == '*'; };
    int i = 0, j = 0;
    while (i < m && j < n) {
        if (p[i] == '*') {
            i++;
            if (i == m || dotStar(i))
                return true;
            // The first occurrence of the character after the "*".
            while (j < n && !same(t[j], p[i]))
                j++;
            // Otherwise the character found is consumed along with its pattern place by the steps
            // at the end of the loop.
            if (j == n)
                return false;
        } else if (p[i] == '?') {
            if (t[j] == ' ')
                return false;
        } else if (!same(p[i], t[j])) {
            // A remaining ".*" accepts any rest, so "SONG.*" matches "SONGS" although "." and "S"
            // differ.
            return dotStar(i);
        }
        i++;
        j++;
    }
    // The text may end before a final "*" or ".*": "SONG" matches both "SONG*" and "SONG.*".
    return (i == m && j == n) || (i == m - 1 && p[i] == '*') || dotStar(i);
}

// Takes ownership; an enumeration held from an earlier find is deleted, which closes its folder.
void DirMatch::StartHostFind(std::unique_ptr<BeDirectory> dir) { hostDir = std::move(dir); }

void DirMatch::EndHostFind() { hostDir.reset(); }
