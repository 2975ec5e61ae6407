/*
 * Works on the raw bytes of one directory entry. Pattern splits a file name into the name and
 * extension fields and MakeFilename joins them again, while ParseShortName is the strict way in:
 * it refuses what Pattern would cut, and relies on IsShortName for the allowed characters. Sort
 * orders an array of entry pointers by a list of the Compare functions, and Dump gathers the facts
 * that DumpLine formats for the log.
 */
#include "filelib/DirEntry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "file/FileSystem.h"
#include "rtx/RTXDebug.h"

void DirEntry::Name(const char *text) { FileSystem::TextCopy(reinterpret_cast<char *>(b + kNameAt), text, kNameSize); }

void DirEntry::Ext(const char *text)
{
    if (text && *text == '.')
        ++text;
    FileSystem::TextCopy(reinterpret_cast<char *>(b + kExtAt), text, kExtSize);
}

void DirEntry::Pattern(const char *text)
{
    if (!text)
        text = "";
    // These two are names in themselves; splitting them at the first dot would leave the name
    // field without text.
    if (std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) {
        FileSystem::TextCopy(reinterpret_cast<char *>(b + kNameAt), text, kNameSize);
        FileSystem::TextCopy(reinterpret_cast<char *>(b + kExtAt), "", kExtSize);
        return;
    }
    const char *dot = std::strchr(text, '.');
    char base[kNameSize + 1] = {};
    size_t n = dot ? size_t(dot - text) : std::strlen(text);
    // A long base is cut to the field: "RECORDING1.WAV" gives "RECORDIN". The extra zero byte in
    // base ends the text even at full length.
    std::memcpy(base, text, std::min<size_t>(n, kNameSize));
    FileSystem::TextCopy(reinterpret_cast<char *>(b + kNameAt), base, kNameSize);
    FileSystem::TextCopy(reinterpret_cast<char *>(b + kExtAt), dot ? dot + 1 : "", kExtSize);
}

// Each field ends at its first zero or blank, so "TAKE1   WAV" becomes "TAKE1.WAV", and the dot is
// left out when there is no extension. The caller provides room for 13 bytes (8, the dot, 3 and
// the terminator) and gets back a pointer to the terminator, ready for appending.
char *DirEntry::MakeFilename(char *out) const
{
    auto stop = [](uint8_t c) { return c == 0 || std::isspace(c); };
    char *p = out;
    for (int i = kNameAt; i < kExtAt && !stop(b[i]); ++i)
        *p++ = char(b[i]);
    if (!stop(b[kExtAt])) {
        *p++ = '.';
        for (int i = kExtAt; i < kAttribAt && !stop(b[i]); ++i)
            *p++ = char(b[i]);
    }
    *p = 0;
    return p;
}

std::string DirEntry::GetFilename() const
{
    char text[20];
    MakeFilename(text);
    return text;
}

bool DirEntry::IsValid() const
{
    // Bytes from 80h up are refused before isprint is asked, so the locale has no say. An entry
    // marked as free, with 00h or E5h in its first byte, fails here too.
    for (int i = kNameAt; i < kAttribAt; ++i)
        if (b[i] >= 0x80 || !std::isprint(b[i]))
            return false;
    return !IsLongFilename();
}

bool DirEntry::IsExtraUsed() const
{
    for (int i = 0; i < kExtraCount; ++i)
        if (Extra(i))
            return true;
    return false;
}

void DirEntry::ResetExtra() { std::memset(b + kExtraAt, 0, kExtraCount); }

bool DirEntry::IsReservedUsed() const
{
    for (int i = 0; i < kReservedCount; ++i)
        if (Reserved(i))
            return true;
    return false;
}

void DirEntry::ResetReserved() { std::memset(b + kReservedAt, 0, kReservedCount); }

uint8_t DirEntry::Checksum() const
{
    unsigned sum = 0;
    for (uint8_t x : b)
        sum += x;
    // Only the low eight bits are kept: a sum of 300 gives 44.
    return uint8_t(sum);
}

// ---------------------------------------------------------------------------
// Sorting.

namespace {

int CompareBytes(const uint8_t *x, const uint8_t *y, int n)
{
    for (int i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return int(x[i]) - int(y[i]);
        // Both bytes are zero here, so the texts end together and whatever lies behind them in the
        // field must not decide the order.
        if (x[i] == 0)
            break;
    }
    return 0;
}

}  // namespace

int DirEntry::CompareByName(const DirEntry *a, const DirEntry *b)
{
    return CompareBytes(a->b + kNameAt, b->b + kNameAt, kNameSize);
}
int DirEntry::CompareByExt(const DirEntry *a, const DirEntry *b)
{
    return CompareBytes(a->b + kExtAt, b->b + kExtAt, kExtSize);
}
int DirEntry::CompareBySize(const DirEntry *a, const DirEntry *b) { return int32_t(a->Size() - b->Size()); }
// A folder counts as 0 and anything else as 1, so folders come first in ascending order.
int DirEntry::CompareByGroup(const DirEntry *a, const DirEntry *b) { return int(!a->IsSubdir()) - int(!b->IsSubdir()); }
int DirEntry::CompareByDate(const DirEntry *a, const DirEntry *b) { return int32_t(a->DateTime() - b->DateTime()); }
int DirEntry::CompareByCluster(const DirEntry *a, const DirEntry *b)
{
    return int(a->DosCluster()) - int(b->DosCluster());
}

// `order` is a list of key numbers ended by 0, the first being the most important and a negative
// one reversing its key. With {4, -3, 0} folders come first and larger files before smaller ones:
// for sizes 100 and 300 the key gives -200, the sign makes it 200, and 300 goes ahead. Numbers
// beyond 6 are skipped.
void DirEntry::Sort(DirEntry **items, int count, const int *order)
{
    if (!items || count < 2 || !order || order[0] == 0)
        return;
    using Key = int (*)(const DirEntry *, const DirEntry *);
    static const Key kKeys[7] = {nullptr,        CompareByName, CompareByExt,    CompareBySize,
                                 CompareByGroup, CompareByDate, CompareByCluster};
    // The key list belongs to this call alone.
    std::vector<std::pair<Key, int>> keys;
    for (const int *k = order; *k; ++k) {
        int n = *k < 0 ? -*k : *k;
        if (n >= 1 && n <= 6)
            keys.push_back({kKeys[n], *k < 0 ? -1 : 1});
    }
    std::sort(items, items + count, [&](const DirEntry *x, const DirEntry *y) {
        for (const auto &[key, sign] : keys) {
            int r = key(x, y) * sign;
            if (r != 0)
                return r < 0;
        }
        // Entries equal in every key may end up in any order, as std::sort does not keep their old
        // one.
        return false;
    });
}

// ---------------------------------------------------------------------------
// The dump line.

std::string DirEntry::DumpLine(uint32_t cluster, int digits, const char *longName) const
{
    char when[64];
    // The low five bits of a FAT time count steps of two seconds and end at 29, so 31 cannot come
    // from a real time.
    if ((Time() & 0x1F) == 31) {
        // A version stamp in place of a time: major.minor.
        int major = Hour(), minute = Minute();
        // Minutes 0 to 49 stand for the even minors and those from 50 on for the odd ones: 20
        // gives 40, 52 gives 5, so hour 1 with minute 52 prints as v1.05.
        int minor = minute <= 49 ? 2 * minute : 2 * (minute - 50) + 1;
        if (major <= 9)
            std::snprintf(when, sizeof when, "v%d.%02d ", major, minor);
        else
            std::snprintf(when, sizeof when, "%02d.%02dv", major, minor);
    } else {
        std::tm t{};
        // Year() counts from 1980 but tm_year from 1900. An unset month or day of 0 is raised to 1
        // below, as strftime needs a real date.
        t.tm_year = Year() + 80;
        t.tm_mon = std::max(Month(), 1) - 1;
        t.tm_mday = std::max(Day(), 1);
        char date[32];
        std::strftime(date, sizeof date, "%Y-%b-%d ", &t);
        // Twelve-hour clock: 0:05 prints as 12:05a and 13:05 as 01:05p.
        int hour = Hour() % 12;
        std::snprintf(when, sizeof when, "%s%02d:%02d%c", date, hour == 0 ? 12 : hour, Minute(),
                      Hour() >= 12 ? 'p' : 'a');
    }
    char attrib[8];
    // Both forms are seven characters wide, so the columns after them stay aligned.
    if (Attrib() & ~kSubdir) {
        attrib[0] = IsSubdir() ? '<' : '[';
        attrib[1] = IsArchive() ? 'A' : ' ';
        attrib[2] = IsVolume() ? 'V' : ' ';
        attrib[3] = IsSystem() ? 'S' : ' ';
        attrib[4] = IsHidden() ? 'H' : ' ';
        attrib[5] = IsReadOnly() ? 'R' : ' ';
        attrib[6] = IsSubdir() ? '>' : ']';
        attrib[7] = 0;
    } else {
        std::snprintf(attrib, sizeof attrib, " %-5s ", IsSubdir() ? "<DIR>" : "");
    }
    char line[RTXDebug::kLineSize];
    // The precisions 8 and 3 also bound the reading, since neither field is terminated.
    std::snprintf(line, sizeof line, "%-8.8s.%-3.3s %10lu %s %s [%0*xH] %s\n", reinterpret_cast<const char *>(b),
                  reinterpret_cast<const char *>(b + kExtAt), (unsigned long)Size(), when, attrib, digits, cluster,
                  longName ? longName : "");
    return line;
}

void DirEntry::Dump(const Directory *dir) const
{
    if (IsEmpty() || IsLongFilename())
        return;
    uint32_t cluster = uint32_t(Fat32HighCluster()) << 16 | DosCluster();
    int digits = 8;
    std::string longName;
    // Without a folder the cluster joined from both halves is shown with eight digits and no long
    // name; with one, the call may replace all three.
    if (dir)
        DirEntryDumpFacts(dir, this, &cluster, &digits, &longName);
    // The line goes in as an argument because a short name may contain a percent sign, which must
    // not be read as a format.
    RTXDebug::Printf("%s", DumpLine(cluster, digits, longName.c_str()).c_str());
}

namespace {
// The characters of a short name besides letters and digits.
bool ShortNameChar(uint8_t c)
{
    // The test of c comes first because strchr would find the string's own terminator for a zero
    // byte. Lower case is not accepted.
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c && std::strchr("!#$%&'()-@^_`{}~", c));
}

// `width` bytes: at least `least` name characters, then blanks only.
bool ShortField(const uint8_t *p, int width, int least)
{
    int n = 0;
    while (n < width && ShortNameChar(p[n]))
        ++n;
    // Nothing but blanks may follow the name characters, so "AB C" is refused although each part
    // is fine.
    for (int i = n; i < width; ++i)
        if (p[i] != ' ')
            return false;
    return n >= least;
}
}  // namespace

bool DirEntry::IsShortName(const uint8_t *name11)
{
    return name11 && ShortField(name11, kNameSize, 1) && ShortField(name11 + kExtAt, kExtSize, 0);
}

bool DirEntry::ParseShortName(const char *text, uint8_t *out11)
{
    if (!text || !out11)
        return false;
    uint8_t name[kAttribAt];
    std::memset(name, ' ', sizeof name);
    const char *dot = std::strchr(text, '.');
    size_t base = dot ? size_t(dot - text) : std::strlen(text);
    size_t ext = dot ? std::strlen(dot + 1) : 0;
    // Text that is too long is refused, not cut, and so is a dot with nothing behind it.
    if (base > size_t(kNameSize) || ext > size_t(kExtSize) || (dot && ext == 0))
        return false;
    // Cast to unsigned char because toupper is undefined for negative values.
    for (size_t i = 0; i < base; ++i)
        name[i] = uint8_t(std::toupper((unsigned char)text[i]));
    for (size_t i = 0; i < ext; ++i)
        name[kExtAt + i] = uint8_t(std::toupper((unsigned char)dot[1 + i]));
    // Catches what the lengths let through: ".WAV" has no base, and "A.B.C" has a dot inside its
    // three-character extension.
    if (!IsShortName(name))
        return false;
    // The caller's buffer is written only on success; "take1.wav" arrives there as "TAKE1   WAV".
    std::memcpy(out11, name, sizeof name);
    return true;
}
