// Directory: long file names, the run of long-name parts in front of a
// short entry, and unique short names.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "platform/Status.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTime.h"
#include "util/LittleEndian.h"
#include "volume/TextEncoding.h"

namespace {

constexpr int kUcs2Size = 512;
constexpr int kCharsPerPart = 13;
constexpr uint8_t kLastPart = 0x40;

// The layout of a long-name part (a 32-byte folder entry): its sequence
// byte, three runs of UCS-2 characters (5, 6 and 2), the long-name
// attribute, a zero type byte, the checksum of the short name and a zero
// cluster word.
constexpr int kSequenceAt = 0;
constexpr int kChars1At = 1;  // 10 bytes: characters 1 to 5
constexpr int kAttribAt = DirEntry::kAttribAt;
constexpr int kTypeAt = 12;  // 0
constexpr int kChecksumAt = 13;
constexpr int kChars2At = 14;   // 12 bytes: characters 6 to 11
constexpr int kClusterAt = 26;  // 16-bit, 0
constexpr int kChars3At = 28;   // 4 bytes: characters 12 and 13
constexpr int kChars1Size = 10, kChars2Size = 12, kChars3Size = 4;
static_assert(kChars1At + kChars1Size == kAttribAt, "first characters end at the attributes");
static_assert(kChars2At + kChars2Size == kClusterAt, "second characters end at the cluster word");
static_assert(kChars3At + kChars3Size == DirEntry::kSize, "third characters end the entry");
static_assert((kChars1Size + kChars2Size + kChars3Size) / 2 == kCharsPerPart, "13 characters a part");
// The byte offsets of a part's 13 characters.
constexpr int kCharOffsets[kCharsPerPart] = {kChars1At,      kChars1At + 2, kChars1At + 4, kChars1At + 6, kChars1At + 8,
                                             kChars2At,      kChars2At + 2, kChars2At + 4, kChars2At + 6, kChars2At + 8,
                                             kChars2At + 10, kChars3At,     kChars3At + 2};

const char *const kDeviceWords[] = {"CON        ", "AUX        ", "PRN        ", "CLOCK$     ",
                                    "COM1       ", "LPT1       ", "LPT2       ", "LPT3       ",
                                    "COM2       ", "COM3       ", "COM4       ", "CONFIG$    "};

bool IsDeviceWord(const char *shortName)
{
    for (const char *w : kDeviceWords)
        if (std::memcmp(shortName, w, 11) == 0)
            return true;
    return false;
}

// Fills one long-name part from the UCS-2 buffer.
void FillPart(DirEntry *slot, int seq, uint8_t checksum, const unsigned char *chars)
{
    uint8_t *b = slot->Bytes();
    std::memset(b, 0, DirEntry::kSize);
    b[kSequenceAt] = uint8_t(seq);
    b[kAttribAt] = DirEntry::kLongName;
    b[kChecksumAt] = checksum;
    std::memcpy(b + kChars1At, chars, kChars1Size);
    std::memcpy(b + kChars2At, chars + kChars1Size, kChars2Size);
    std::memcpy(b + kChars3At, chars + kChars1Size + kChars2Size, kChars3Size);
}

// A long name a foreign disk must not use: it would steer later copies to
// host paths outside their target.
bool IsUnsafeName(const char *utf8, bool embeddedNul)
{
    return embeddedNul || utf8[0] == 0 || std::strchr(utf8, '/') || std::strchr(utf8, '\\') ||
           std::strcmp(utf8, ".") == 0 || std::strcmp(utf8, "..") == 0;
}

}  // namespace

uint8_t Directory::CreateLFNCheckSum(const char *shortName)
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + uint8_t(shortName[i]));
    return sum;
}

err::Code Directory::FindShortName(const unsigned char *shortName) const
{
    return FindEntry(shortName, 0) ? err::NoError : err::EntryNotFound;
}

err::Code Directory::MakeShortName(const char *name, bool forceLong, unsigned char *out11, unsigned char *ucs2,
                                   int *length, bool *needLong)
{
    std::memset(ucs2, 0xFF, kUcs2Size);
    int n = utf8_to_unicode(name, ucs2, kUcs2Size);
    // The name's readers walk the units to a zero unit: the last unit is
    // kept zero so that a name read off a damaged volume that fills the
    // buffer is still ended inside it (a valid name is at most 255 units).
    ucs2[kUcs2Size - 2] = ucs2[kUcs2Size - 1] = 0;
    if (n < 1) {
        RTXDebug::Printf("Error converting utf8 name '%s' to unicode\n", name);
        return err::Failed;
    }
    *length = n;
    int encoding = 0;
    err::Code rc =
        generate_short_name(reinterpret_cast<const unsigned char *>(name), ucs2, (unsigned long)n, out11, &encoding);
    if (rc != 0) {
        RTXDebug::Printf("Error generating short name for '%s'\n", name);
        return rc;
    }
    *needLong = forceLong || requires_long_name(name, ucs2);
    if (!*needLong || FindShortName(out11) != 0)
        return err::NoError;
    unsigned char base[11];
    std::memcpy(base, out11, 11);
    // The encoding comes from generate_short_name and every tail below has
    // at most six characters: the tails cannot be refused.
    for (unsigned long tail = 1; tail <= 9; ++tail) {
        std::memcpy(out11, base, 11);
        (void)munge_short_name1(out11, tail, encoding);  // see above
        if (FILESYS_DebugFlag)
            RTXDebug::Printf("Trying short name %11.11s\n", reinterpret_cast<char *>(out11));
        if (FindShortName(out11) != 0)
            return err::NoError;
    }
    do {
        std::memcpy(out11, base, 11);
        (void)munge_short_name2(out11, encoding);  // always a name: the loop checks it is free
    } while (FindShortName(out11) == 0);
    return err::NoError;
}

DirEntry *Directory::CreateLFNEntries(const char *shortName, const char *ucs2, int length)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!shortName || !ucs2 || length < 1 || IsDeviceWord(shortName))
        return nullptr;
    int parts = (length + 24) / 26;
    uint8_t checksum = CreateLFNCheckSum(shortName);
    DirEntry *last = nullptr;
    for (int k = 1; k <= parts; ++k) {
        DirEntry *slot = NewEntry(1);
        if (!slot) {
            RTXDebug::Printf("Failed to create an entry for LFN");
            break;
        }
        int seq = (parts - k + 1) | (k == 1 ? kLastPart : 0);
        FillPart(slot, seq, checksum, reinterpret_cast<const unsigned char *>(ucs2) + 26 * (parts - k));
        SetDirty(slot);
        last = slot;
    }
    return last;
}

DirEntry *Directory::CreateLFNEntry(const char *name, const char *ext, unsigned char attrib, bool forceLong)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!name)
        return nullptr;
    unsigned char shortName[11];
    unsigned char ucs2[kUcs2Size];
    int length = 0;
    bool needLong = false;
    if (MakeShortName(name, forceLong, shortName, ucs2, &length, &needLong) != 0)
        return nullptr;
    if (needLong && !CreateLFNEntries(reinterpret_cast<char *>(shortName), reinterpret_cast<char *>(ucs2), length))
        RTXDebug::Printf("Error creating LFN directory entries for (%11.11s)\n", reinterpret_cast<char *>(shortName));
    DirEntry *e = NewEntry(1);
    if (!e)
        return nullptr;
    std::memset(e, 0, sizeof *e);
    std::memcpy(e->Name(), shortName, 8);
    e->Ext(ext ? ext : "");
    e->Attrib(attrib);
    e->Date(RTXTime::GetDOSDate(nullptr));
    e->Time(RTXTime::GetDOSTime(nullptr));
    SetDirty(e);
    return e;
}

err::Code Directory::UniqueShortName(const char *name, const char *ext, char *out)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!name || !out)
        return err::Failed;
    const char *e = ext && *ext == '.' ? ext + 1 : ext;
    char whole[600];
    bool blankExt = !e || std::strncmp(e, "   ", 3) == 0 || *e == 0;
    if (blankExt)
        std::snprintf(whole, sizeof whole, "%s", name);
    else
        std::snprintf(whole, sizeof whole, "%s.%s", name, e);
    unsigned char shortName[11];
    unsigned char ucs2[kUcs2Size];
    int length = 0;
    bool needLong = false;
    err::Code rc = MakeShortName(whole, false, shortName, ucs2, &length, &needLong);
    if (rc != 0)
        return rc;
    std::memcpy(out, shortName, 8);
    out[8] = 0;
    FileSystem::StripTrailingBlanks(out, 8);
    return err::NoError;
}

namespace {

constexpr int kRunChars = kCharsPerPart * 32;

// Copies a part's 13 characters to position 13 x (seq - 1); true when a
// fill character (0xFFFF) was among them.
bool TakePart(const uint8_t *b, int seq, uint16_t *chars)
{
    bool fill = false;
    for (int c = 0; c < kCharsPerPart; ++c) {
        uint16_t v = le::Get16(b + kCharOffsets[c]);
        fill = fill || v == 0xFFFF;
        chars[kCharsPerPart * (seq - 1) + c] = v;
    }
    return fill;
}

// Reads the run that begins at entry `start` into `chars`: 0 with
// *complete set when a whole run down to part 1 was read, 0 without it
// when no usable run was found, err::EntryNotFound at the folder's end.
err::Code ReadRun(const Directory &dir, int start, uint16_t *chars, bool *complete)
{
    *complete = false;
    bool inRun = false;
    int lastSeq = 0;
    uint8_t checksum = 0;
    for (int i = start; i < dir.EntryCount(); ++i) {
        const uint8_t *b = dir.Entry(i)->Bytes();
        if (b[kSequenceAt] == 0) {
            if (inRun)
                RTXDebug::Printf("lfn entry with no alias");
            return err::EntryNotFound;
        }
        if (b[kAttribAt] != DirEntry::kLongName)
            break;
        if (b[kTypeAt] != 0 || le::Get16(b + kClusterAt) != 0) {
            RTXDebug::Printf("invalid long file name: reserved fields munged\n");
            continue;
        }
        int seq = b[kSequenceAt] & 0x1F;
        if (!inRun) {
            if (!(b[kSequenceAt] & kLastPart) || seq == 0) {
                RTXDebug::Printf("bad lfn start entry in directory\n");
                continue;
            }
            std::fill(chars, chars + kRunChars + 1, uint16_t(0xFFFF));
            TakePart(b, seq, chars);
            chars[kCharsPerPart * seq] = 0;
            checksum = b[kChecksumAt];
            lastSeq = seq;
            inRun = true;
        } else if (b[kChecksumAt] != checksum) {
            RTXDebug::Printf("error in long file name: hash values don't match\n");
            inRun = false;
        } else if (seq != lastSeq - 1 || TakePart(b, seq, chars)) {
            RTXDebug::Printf("bad lfn entry in directory\n");
            inRun = false;
        } else {
            lastSeq = seq;
        }
    }
    if (inRun && lastSeq != 1)
        RTXDebug::Printf("unfinished lfn in directory\n");
    *complete = inRun && lastSeq == 1;
    return err::NoError;
}

// Converts a whole run to UTF-8: 0 with the name in `out`, 0 with `out`
// empty for a name that is not taken, or err::NameTooLong.
err::Code ConvertRun(const uint16_t *chars, char *out)
{
    int end = 0;
    while (end < kRunChars && chars[end] != 0 && chars[end] != 0xFFFF)
        ++end;
    // Characters after a terminator: a NUL inside the name.
    bool nulInside = false;
    for (int k = end + 1; k < kRunChars && chars[end] == 0; ++k)
        nulInside = nulInside || (chars[k] != 0xFFFF && chars[k] != 0);
    unsigned char be[(kRunChars + 1) * 2];
    int n = 0;
    for (int k = 0; k < end; ++k) {
        be[n++] = uint8_t(chars[k] >> 8);
        be[n++] = uint8_t(chars[k]);
    }
    be[n++] = 0;
    be[n++] = 0;
    unsigned char utf8[256];
    if (unicode_to_utf8(be, (unsigned long)n, utf8, sizeof utf8) != 0) {
        RTXDebug::Printf("error: long file name too long\n");
        return err::NameTooLong;
    }
    const char *text = reinterpret_cast<char *>(utf8);
    if (IsUnsafeName(text, nulInside)) {
        RTXDebug::Printf("invalid long file name '%s' not taken: the short name stands in\n", text);
        return err::NoError;
    }
    std::snprintf(out, 256, "%s", text);
    return err::NoError;
}

}  // namespace

err::Code Directory::GetLongFileName(unsigned char *firstPart, char *out)
{
    if (!out)
        return err::BadValue;
    out[0] = 0;
    int start = EntryIndex(reinterpret_cast<DirEntry *>(firstPart));
    if (start < 0)
        return err::EntryNotFound;
    uint16_t chars[kRunChars + 1];
    bool complete = false;
    err::Code rc = ReadRun(*this, start, chars, &complete);
    if (rc != 0 || !complete)
        return rc;
    return ConvertRun(chars, out);
}

err::Code Directory::MakeFileName(char *shortOut, char *longOut, int index)
{
    DirEntry *e = Entry(index);
    if (!e)
        return err::EntryNotFound;
    char text[20];
    e->MakeFilename(text);
    if (shortOut)
        std::strcpy(shortOut, text);
    if (!longOut)
        return err::NoError;
    longOut[0] = 0;
    err::Code rc = err::NoError;
    for (int i = index - 1; i >= 0; --i) {
        DirEntry *part = Entry(i);
        if (!part || !part->IsLongFilename() || part->Bytes()[kSequenceAt] == DirEntry::kDeleted)
            break;
        if (part->Bytes()[kSequenceAt] & kLastPart) {
            rc = GetLongFileName(part->Bytes(), longOut);
            break;
        }
    }
    if (rc != 0 || longOut[0] == 0)
        std::strcpy(longOut, text);
    return rc;
}

void Directory::RemoveLFNRun(int i)
{
    for (int k = i - 1; k >= 0; --k) {
        DirEntry *part = Entry(k);
        if (!part || !part->IsLongFilename() || part->IsEmpty())
            break;
        bool first = part->Bytes()[kSequenceAt] & kLastPart;
        part->MakeEmpty();
        SetDirty(part);
        // Only the real entries of an audio folder are written: a long name
        // read from the disk goes from there too.
        if (HasRealEntries())
            if (DirEntry *r = RealEntry(k); r && r->IsLongFilename())
                r->MakeEmpty();
        if (first)
            break;
    }
}

DirEntry *Directory::RenameLFNEntry(DirEntry *e, const char *name, const char *, unsigned char)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    int index = EntryIndex(e);
    if (index < 0 || !name)
        return nullptr;
    unsigned char shortName[11];
    unsigned char ucs2[kUcs2Size];
    int length = 0;
    bool needLong = false;
    if (MakeShortName(name, false, shortName, ucs2, &length, &needLong) != 0)
        return nullptr;
    RemoveLFNRun(index);
    if (needLong && !CreateLFNEntries(reinterpret_cast<char *>(shortName), reinterpret_cast<char *>(ucs2), length))
        RTXDebug::Printf("Error renaming LFN directory entries for (%11.11s)\n", reinterpret_cast<char *>(shortName));
    DirEntry *fresh = NewEntry(1);
    if (!fresh)
        return nullptr;
    DirEntry old = *e;
    *fresh = old;
    std::memcpy(fresh->Name(), shortName, 8);
    fresh->Date(RTXTime::GetDOSDate(nullptr));
    fresh->Time(RTXTime::GetDOSTime(nullptr));
    SetDirty(fresh);
    e->MakeEmpty();
    SetDirty(e);
    if (nextNewEntry > index)
        nextNewEntry = index;
    return fresh;
}

DirEntry *Directory::RenameLFNEntries(DirEntry *e, const char *shortName, const char *ucs2, int length)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    int index = EntryIndex(e);
    if (index < 0 || !shortName || !ucs2 || length < 1 || IsDeviceWord(shortName))
        return e;
    int parts = (length + 24) / 26;
    uint8_t checksum = CreateLFNCheckSum(shortName);
    for (int k = 1; k <= parts; ++k) {
        DirEntry *slot = Entry(index + k - 1);
        if (!slot)
            return nullptr;
        int seq = (parts - k + 1) | (k == 1 ? kLastPart : 0);
        FillPart(slot, seq, checksum, reinterpret_cast<const unsigned char *>(ucs2) + 26 * (parts - k));
        SetDirty(slot);
    }
    return Entry(index + parts);
}
