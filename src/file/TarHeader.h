// The header block of one file backed up to tape as a tar entry: exactly
// one 512-byte block in the ustar layout, followed on tape by the file's
// data in 512-byte blocks. The recorder writes the older plain form (no
// magic, no version): name, mode 1777, uid and gid 0, size, mtime, checksum
// and typeflag '0'; its reader looks only at the name, size, mtime and the
// checksum, so headers of other tar writers read as well.
//
// Number fields are octal text: the 8-byte fields hold 6 digits, a space
// and a zero byte, the 12-byte fields 11 digits and a space. A header read
// from tape is outside input: every field is read within its own bytes and
// a name is taken only up to its field's end.
//
// The forms that take a directory entry or a folder (Update, Backup,
// Restore) are in filelib/TarHeaderEntry.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtx/ErrorCodes.h"

class Directory;
class DirEntry;
class ProgressReporter;

class TarHeader {
public:
    static constexpr int kBlockSize = 512;
    // Field offsets and lengths.
    enum Field : uint16_t {
        kName = 0,
        kMode = 100,
        kUid = 108,
        kGid = 116,
        kSize = 124,
        kMtime = 136,
        kChksum = 148,
        kTypeflag = 156,
        kLinkname = 157,
        kMagic = 257,
        kVersion = 263,
        kUname = 265,
        kGname = 297,
        kDevmajor = 329,
        kDevminor = 337,
        kPrefix = 345,
    };
    static constexpr int kNameLength = 100;
    static constexpr int kModeLength = 8;
    static constexpr int kIdLength = 8;  // uid and gid
    static constexpr int kSizeLength = 12;
    static constexpr int kMtimeLength = 12;
    static constexpr int kChksumLength = 8;
    static constexpr int kTypeflagLength = 1;
    static constexpr int kLinknameLength = 100;
    static constexpr int kMagicLength = 6;
    static constexpr int kVersionLength = 2;
    static constexpr int kOwnerNameLength = 32;  // uname and gname
    static constexpr int kDevLength = 8;         // devmajor and devminor
    static constexpr int kPrefixLength = 155;
    // The name characters a restore takes for the new entry.
    static constexpr int kRestoreNameLength = 19;

    TarHeader() { Zero(); }
    void Zero();

    unsigned char *Buffer() { return block; }
    const unsigned char *Buffer() const { return block; }
    // The name field (not zero-terminated when it is 100 characters long).
    const char *Name() const { return reinterpret_cast<const char *>(block); }
    // Copies at most 100 characters, zero-padded.
    void Name(const char *name);
    // The name as text, cut at its field's end.
    void NameText(char *out, size_t size) const;

    void Mode(unsigned long v) { PutOctal(kMode, kModeLength, v); }
    void Uid(unsigned long v) { PutOctal(kUid, kIdLength, v); }
    void Gid(unsigned long v) { PutOctal(kGid, kIdLength, v); }
    void Typeflag(unsigned long v) { PutOctal(kTypeflag, kTypeflagLength, v); }
    void Size(unsigned long v) { PutOctal(kSize, kSizeLength, v); }
    void Mtime(unsigned long v) { PutOctal(kMtime, kMtimeLength, v); }
    void CheckSum(unsigned long v) { PutOctal(kChksum, kChksumLength, v); }

    unsigned long Size() const { return GetOctal(kSize, kSizeLength); }
    unsigned long Mtime() const { return GetOctal(kMtime, kMtimeLength); }
    unsigned long CheckSum() const { return GetOctal(kChksum, kChksumLength); }
    // The modification time as local time, packed as a DOS date and time.
    unsigned long DateTime() const;
    // 512-byte data blocks: (size + 511) / 512.
    unsigned long BlockCount() const { return (Size() + kBlockSize - 1) / kBlockSize; }

    // The sum of the 512 bytes, and the tar checksum (the checksum field
    // counted as spaces).
    unsigned long Sum() const;
    unsigned long ComputeCheckSum() const;
    bool IsValid() const { return CheckSum() == ComputeCheckSum(); }
    // All zero: the end-of-archive block.
    bool IsBlank() const;

    // The header of a file of a native volume: its 8.3 name (lower case
    // when asked, else upper case), size, time, mode 1777, checksum last.
    void Update(const DirEntry *entry, int lowerCase);

    // One block of the tape behind a volume id, through the file system
    // manager: err::NoError, err::NoSCSIDevice without a manager, else the
    // tape's status.
    err::Code Read(int volumeID);
    err::Code Write(int volumeID) const;

    // The header with the size set to `length`, then the file's data from
    // `start` (the folder's BackupEntry); err::FileNotFound without a
    // folder or entry, else the first failing step's status.
    err::Code Backup(int volumeID, const Directory *dir, const DirEntry *entry, long long start, long long length,
                     ProgressReporter *reporter, int partialTail) const;
    // The file this header describes, made in `dir` (replacing one of the
    // same name) and read from tape; err::DiskFull when the folder takes
    // no new entry. A name that is not a plain 8.3 name is refused
    // (err::DataCorrupted, logged) and its data passed over on tape.
    err::Code Restore(int volumeID, Directory *dir, ProgressReporter *reporter);

    // Every field to the debug log.
    void Dump() const;

private:
    // `len` - 1 digits and a space, or `len` - 2 and a space where the
    // field ends in a zero byte (8-byte fields); the text cut to `len`.
    void PutOctal(int offset, int len, unsigned long value);
    // Leading spaces skipped, at most `len` octal digits; none reads 0.
    unsigned long GetOctal(int offset, int len) const;

    unsigned char block[kBlockSize];
};

static_assert(sizeof(TarHeader) == TarHeader::kBlockSize, "a tar header is one tape block");
static_assert(TarHeader::kName + TarHeader::kNameLength == TarHeader::kMode &&
                  TarHeader::kMode + TarHeader::kModeLength == TarHeader::kUid &&
                  TarHeader::kUid + TarHeader::kIdLength == TarHeader::kGid &&
                  TarHeader::kGid + TarHeader::kIdLength == TarHeader::kSize &&
                  TarHeader::kSize + TarHeader::kSizeLength == TarHeader::kMtime &&
                  TarHeader::kMtime + TarHeader::kMtimeLength == TarHeader::kChksum &&
                  TarHeader::kChksum + TarHeader::kChksumLength == TarHeader::kTypeflag &&
                  TarHeader::kTypeflag + TarHeader::kTypeflagLength == TarHeader::kLinkname &&
                  TarHeader::kLinkname + TarHeader::kLinknameLength == TarHeader::kMagic &&
                  TarHeader::kMagic + TarHeader::kMagicLength == TarHeader::kVersion &&
                  TarHeader::kVersion + TarHeader::kVersionLength == TarHeader::kUname &&
                  TarHeader::kUname + TarHeader::kOwnerNameLength == TarHeader::kGname &&
                  TarHeader::kGname + TarHeader::kOwnerNameLength == TarHeader::kDevmajor &&
                  TarHeader::kDevmajor + TarHeader::kDevLength == TarHeader::kDevminor &&
                  TarHeader::kDevminor + TarHeader::kDevLength == TarHeader::kPrefix &&
                  TarHeader::kPrefix + TarHeader::kPrefixLength <= TarHeader::kBlockSize,
              "the tar header's fields follow one another");
