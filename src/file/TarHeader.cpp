// TarHeader: the block, its octal fields, the checksum, the tape transfers
// of the block and the dump.
#include "file/TarHeader.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "file/FileSystem.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"

// Keeps a tape header as one raw 512-byte block and edits it in place. Setters print octal text
// into their field and getters parse it back on each call, so there is no decoded copy to keep in
// step. The checksum covers the other fields, so it must be stored after them. Read only moves the
// block; telling a good header from a damaged or blank one takes IsValid and IsBlank afterwards.
void TarHeader::Zero() { std::memset(block, 0, sizeof block); }

void TarHeader::Name(const char *name)
{
    // Clearing first leaves nothing of a longer earlier name behind; a null name leaves the field
    // empty.
    std::memset(block + kName, 0, kNameLength);
    if (name)
        std::memcpy(block + kName, name, strnlen(name, kNameLength));
}

void TarHeader::NameText(char *out, size_t size) const
{
    if (!out || size == 0)
        return;
    size_t n = strnlen(Name(), kNameLength);
    // One byte is held back for the terminator: a 20-byte buffer takes at most 19 characters.
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, Name(), n);
    out[n] = 0;
}

void TarHeader::PutOctal(int offset, int len, unsigned long value)
{
    // The 8-byte fields end in a zero byte; the typeflag holds one digit.
    int digits = len == 8 ? len - 2 : len > 1 ? len - 1 : 1;
    char text[32];
    // In an 8-byte field 01777 becomes "001777 " and the last byte stays zero.
    std::snprintf(text, sizeof text, "%0*lo ", digits, value);
    size_t n = strnlen(text, sizeof text);
    std::memset(block + offset, 0, size_t(len));
    // Bounded by the field, so a one-byte typeflag takes the '0' of "0 " and leaves the space out.
    std::memcpy(block + offset, text, n < size_t(len) ? n : size_t(len));
}

unsigned long TarHeader::GetOctal(int offset, int len) const
{
    const unsigned char *p = block + offset, *end = p + len;
    while (p < end && std::isspace(*p))
        ++p;
    unsigned long value = 0;
    // A space, a zero byte or the field's end stops the number: "000644 " reads as 6*64 + 4*8 + 4
    // = 420.
    for (int digits = 0; p < end && digits < len && *p >= '0' && *p <= '7'; ++p, ++digits)
        value = value * 8 + unsigned(*p - '0');
    return value;
}

unsigned long TarHeader::DateTime() const
{
    time_t t = time_t(Mtime());
    tm local{};
    localtime_r(&t, &local);
    return RTXTime::GetDOSDateTime(&local);
}

unsigned long TarHeader::Sum() const
{
    unsigned long sum = 0;
    for (unsigned char b : block)
        sum += b;
    return sum;
}

unsigned long TarHeader::ComputeCheckSum() const
{
    unsigned long sum = Sum();
    // Trades each stored checksum byte for a space, so the result does not depend on what the
    // field holds. An all-zero block gives 8 * 32 = 256 against a stored 0, so IsValid rejects it.
    for (int i = 0; i < kChksumLength; ++i)
        sum = sum - block[kChksum + i] + ' ';
    return sum;
}

bool TarHeader::IsBlank() const
{
    for (unsigned char b : block)
        if (b)
            return false;
    return true;
}

err::Code TarHeader::Read(int volumeID)
{
    if (!theFileSystem)
        return err::NoSCSIDevice;
    return theFileSystem->ReadTapeBuffer(volumeID, block, 1);
}

err::Code TarHeader::Write(int volumeID) const
{
    if (!theFileSystem)
        return err::NoSCSIDevice;
    return theFileSystem->WriteTapeBuffer(volumeID, block, 1);
}

namespace {

struct DumpRow {
    const char *name;
    int offset;
    int length;
    bool number;
};

constexpr DumpRow kRows[] = {
    {"name", TarHeader::kName, TarHeader::kNameLength, false},
    {"mode", TarHeader::kMode, TarHeader::kModeLength, true},
    {"uid", TarHeader::kUid, TarHeader::kIdLength, true},
    {"gid", TarHeader::kGid, TarHeader::kIdLength, true},
    {"size", TarHeader::kSize, TarHeader::kSizeLength, true},
    {"mtime", TarHeader::kMtime, TarHeader::kMtimeLength, true},
    {"chksum", TarHeader::kChksum, TarHeader::kChksumLength, true},
    {"typeflag", TarHeader::kTypeflag, TarHeader::kTypeflagLength, true},
    {"linkname", TarHeader::kLinkname, TarHeader::kLinknameLength, false},
    {"magic", TarHeader::kMagic, TarHeader::kMagicLength, false},
    {"version", TarHeader::kVersion, TarHeader::kVersionLength, false},
    {"uname", TarHeader::kUname, TarHeader::kOwnerNameLength, false},
    {"gname", TarHeader::kGname, TarHeader::kOwnerNameLength, false},
    {"devmajor", TarHeader::kDevmajor, TarHeader::kDevLength, true},
    {"devminor", TarHeader::kDevminor, TarHeader::kDevLength, true},
    {"prefix", TarHeader::kPrefix, TarHeader::kPrefixLength, false},
};

}  // namespace

void TarHeader::Dump() const
{
    for (const DumpRow &row : kRows) {
        const char *field = reinterpret_cast<const char *>(block + row.offset);
        // A text field may fill its whole width without a terminator, so the row's length bounds
        // the scan.
        int length = int(strnlen(field, size_t(row.length)));
        if (!row.number) {
            RTXDebug::Printf("%-10s [%3d:%-.*s]\n", row.name, length, length, field);
            continue;
        }
        // The longest number field has 12 bytes, so the copy stays terminated.
        char raw[16] = {};
        std::memcpy(raw, field, size_t(length));
        unsigned long v = GetOctal(row.offset, row.length);
        RTXDebug::Printf("%-10s %-12.12s %12d %012o %08x\n", row.name, raw, int(v), unsigned(v), unsigned(v));
    }
}
