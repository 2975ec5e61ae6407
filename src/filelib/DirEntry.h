// One 32-byte directory entry of a FAT folder, exactly as it lies on disk
// and in a folder's cluster buffers (little-endian):
//
//   0 name (8, blank padded; first byte 0x00 = last entry, 0xE5 = deleted)
//   8 extension (3)   11 attributes   12..21 reserved (14..19 the
//   recorder's marks: 14 sample width in bits, 15-16 owning project, high
//   byte first, 17 orphan mark)   20 high cluster word (FAT32)   22 time
//   24 date   26 low cluster word   28 size
//
// Trivially copyable, with no virtual function and no data beyond the 32
// bytes (checked at compile time), so entries are copied and written as
// raw bytes. Which cluster numbering the start holds (real cluster or
// metacluster) is the cluster table's business, never the entry's.
// Nothing here keeps shared state: any thread may name and sort entries.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "util/LittleEndian.h"

class Directory;

class DirEntry {
public:
    static constexpr int kSize = 32;
    static constexpr uint8_t kDeleted = 0xE5;
    // The layout of an entry.
    static constexpr int kNameAt = 0;  // 8
    static constexpr int kExtAt = 8;   // 3
    static constexpr int kAttribAt = 11;
    static constexpr int kReservedAt = 12;     // 10
    static constexpr int kExtraAt = 14;        // 6: the recorder's marks
    static constexpr int kHighClusterAt = 20;  // 16-bit (FAT32)
    static constexpr int kTimeAt = 22;         // 16-bit
    static constexpr int kDateAt = 24;         // 16-bit
    static constexpr int kLowClusterAt = 26;   // 16-bit
    static constexpr int kSizeAt = 28;         // 32-bit
    static constexpr int kNameSize = kExtAt - kNameAt;
    static constexpr int kExtSize = kAttribAt - kExtAt;
    static constexpr int kReservedCount = kHighClusterAt - kReservedAt;
    static constexpr int kExtraCount = kHighClusterAt - kExtraAt;
    enum Attribute : uint8_t {
        kReadOnly = 0x01,
        kHidden = 0x02,
        kSystem = 0x04,
        kVolume = 0x08,
        kSubdir = 0x10,
        kArchive = 0x20,
        kLongName = 0x0F,
    };

    uint8_t *Bytes() { return b; }
    const uint8_t *Bytes() const { return b; }

    // Fields.
    const uint8_t *Name() const { return b + kNameAt; }
    uint8_t *Name() { return b + kNameAt; }
    const uint8_t *Ext() const { return b + kExtAt; }
    uint8_t *Ext() { return b + kExtAt; }
    uint8_t Attrib() const { return b[kAttribAt]; }
    void Attrib(uint8_t a) { b[kAttribAt] = a; }
    uint8_t Reserved(int i) const { return (i >= 0 && i < kReservedCount) ? b[kReservedAt + i] : 0; }
    uint8_t Extra(int i) const { return (i >= 0 && i < kExtraCount) ? b[kExtraAt + i] : 0; }
    void Extra(int i, uint8_t v)
    {
        if (i >= 0 && i < kExtraCount)
            b[kExtraAt + i] = v;
    }
    uint16_t Fat32HighCluster() const { return le::Get16(b + kHighClusterAt); }
    void Fat32HighCluster(uint32_t c) { le::Put16(b + kHighClusterAt, c); }
    uint16_t Time() const { return le::Get16(b + kTimeAt); }
    void Time(uint16_t t) { le::Put16(b + kTimeAt, t); }
    uint16_t Date() const { return le::Get16(b + kDateAt); }
    void Date(uint16_t d) { le::Put16(b + kDateAt, d); }
    uint16_t DosCluster() const { return le::Get16(b + kLowClusterAt); }
    void DosCluster(uint32_t c) { le::Put16(b + kLowClusterAt, c); }
    uint32_t Size() const { return le::Get32(b + kSizeAt); }
    void Size(uint32_t n) { le::Put32(b + kSizeAt, n); }
    // Date in the high half, time in the low half: the stamp that ties a
    // folder to its entry in the parent.
    uint32_t DateTime() const { return uint32_t(Date()) << 16 | Time(); }
    void DateTime(uint32_t v)
    {
        Date(uint16_t(v >> 16));
        Time(uint16_t(v));
    }
    uint32_t SectorCount() const { return uint32_t((uint64_t(Size()) + 511) >> 9); }
    int Hour() const { return Time() >> 11; }
    int Minute() const { return (Time() >> 5) & 0x3F; }
    int Second() const { return (Time() & 0x1F) * 2; }
    int Year() const { return Date() >> 9; }
    int Month() const { return (Date() >> 5) & 0x0F; }
    int Day() const { return Date() & 0x1F; }

    // Name fields: upper case, cut to width and blank padded.
    void Name(const char *text);
    // Skips one leading '.'.
    void Ext(const char *text);
    // "." and ".." whole into the name; else split at the first '.'.
    void Pattern(const char *text);
    // "NAME.EXT" (the '.' only with an extension), each part up to its
    // first blank; returns a pointer to the terminating zero.
    char *MakeFilename(char *out) const;
    // The same text, as a value of its own.
    std::string GetFilename() const;

    // Slot state and attributes.
    bool IsEmpty() const { return b[0] == 0 || b[0] == kDeleted; }
    bool IsLastEntry() const { return b[0] == 0; }
    void MakeEmpty() { b[0] = kDeleted; }
    bool IsLongFilename() const { return Attrib() == kLongName; }
    bool IsReadOnly() const { return Attrib() & kReadOnly; }
    bool IsHidden() const { return Attrib() & kHidden; }
    bool IsSystem() const { return Attrib() & kSystem; }
    bool IsVolume() const { return Attrib() & kVolume; }
    bool IsSubdir() const { return Attrib() & kSubdir; }
    bool IsArchive() const { return Attrib() & kArchive; }
    bool IsNormal() const { return (Attrib() & ~(kReadOnly | kHidden | kArchive)) == 0; }
    bool IsBrowse() const { return (Attrib() & ~(kReadOnly | kHidden | kSubdir | kArchive)) == 0; }
    // Every name and extension byte printable ASCII.
    bool IsValid() const;
    bool IsExtraUsed() const;
    void ResetExtra();
    bool IsReservedUsed() const;
    void ResetReserved();
    // An 8.3 name of the short-name character set: a name of 1 to 8 and an
    // extension of 0 to 3 characters, blank padded, nothing after a blank.
    static bool IsShortName(const uint8_t *name11);
    // "NAME.EXT" (any case) as the 11 bytes of an entry; false (out
    // untouched) when the text is no such name.
    static bool ParseShortName(const char *text, uint8_t *out11);
    // The sum of the 32 bytes modulo 256.
    uint8_t Checksum() const;

    // Sort keys: negative when a sorts first.
    static int CompareByName(const DirEntry *a, const DirEntry *b);
    static int CompareByExt(const DirEntry *a, const DirEntry *b);
    static int CompareBySize(const DirEntry *a, const DirEntry *b);
    static int CompareByGroup(const DirEntry *a, const DirEntry *b);
    static int CompareByDate(const DirEntry *a, const DirEntry *b);
    static int CompareByCluster(const DirEntry *a, const DirEntry *b);
    // Key numbers 1-6 as above, ended by 0; a negative number sorts that
    // key descending. Null or an empty list leaves the items as they are.
    static void Sort(DirEntry **items, int count, const int *order);

    // One line in the debug log for an entry that is neither empty nor a
    // long-name part. Without a folder: the raw start cluster, 8 digits.
    void Dump(const Directory *dir) const;
    // The line itself, with the start cluster, its digit count and the
    // long name the caller found.
    std::string DumpLine(uint32_t cluster, int digits, const char *longName) const;

private:
    uint8_t b[kSize];
};

// The start cluster (through the folder's table), its digit count and the
// long name before the entry, for the dump line of an entry in a folder.
void DirEntryDumpFacts(const Directory *dir, const DirEntry *entry, uint32_t *cluster, int *digits,
                       std::string *longName);

static_assert(sizeof(DirEntry) == DirEntry::kSize, "a directory entry is 32 bytes on disk");
static_assert(std::is_trivially_copyable_v<DirEntry>, "entries are copied as bytes");
static_assert(std::is_standard_layout_v<DirEntry>, "entries lie in folder buffers as they are");
static_assert(!std::is_polymorphic_v<DirEntry>, "no virtual function in an on-disk entry");
static_assert(DirEntry::kSizeAt + 4 == DirEntry::kSize, "the size ends the entry");
static_assert(DirEntry::kExtAt + 3 == DirEntry::kAttribAt, "name, extension, attributes");
