// The legacy tape header block: its fields, checksum and tape transfer.
#include "archiver/OldTapeHeader.h"

#include <cstring>

#include "file/FileSystem.h"
#include "rtx/RTXTime.h"
#include "util/LittleEndian.h"

// ComputeChecksum sums all words but the last, which is right only while the checksum sits there.
static_assert(OldTapeHeader::kChecksumAt == OldTapeHeader::kSize - 4, "the checksum is the last word");
static_assert(OldTapeHeader::kNameAt + OldTapeHeader::kNameSize == OldTapeHeader::kNameEndAt,
              "the name end word follows the name");

OldTapeHeader::OldTapeHeader()
{
    // The array starts zeroed by its member initialiser, so only the fields with another value are
    // set here.
    le::Put32(bytes + kVersionAt, kThisVersion);
    std::memset(bytes + kNameAt, ' ', kNameSize);
    le::Put16(bytes + kTimeAt, RTXTime::GetDOSTime(nullptr));
    le::Put16(bytes + kDateAt, RTXTime::GetDOSDate(nullptr));
}

void OldTapeHeader::Name(const char *text)
{
    // Zeros replace the constructor's blanks, so a shorter text ends at its own length and a null
    // text gives an empty name. The change makes an earlier checksum stale.
    std::memset(bytes + kNameAt, 0, kNameSize);
    for (int i = 0; text && i < kNameSize && text[i]; ++i)
        bytes[kNameAt + i] = uint8_t(text[i]);
    le::Put32(bytes + kNameEndAt, 0);
}

uint32_t OldTapeHeader::Sum(int words) const
{
    uint32_t sum = 0;
    for (int i = 0; i < words; ++i)
        sum += le::Get32(bytes + 4 * i);
    return sum;
}

bool OldTapeHeader::IsValid() const { return Sum(kWords) == 0; }

// Call it after the last field change, as Backup writes the bytes as they stand. If the other
// words sum to 0x101, the stored word is 0xFFFFFEFF and the total wraps to 0.
void OldTapeHeader::ComputeChecksum() { le::Put32(bytes + kChecksumAt, 0u - Sum(kWords - 1)); }

err::Code OldTapeHeader::Backup(int volumeId) const
{
    if (!theFileSystem)
        return err::NoSCSIDevice;
    return theFileSystem->WriteTapeBuffer(volumeId, bytes, 1);
}

err::Code OldTapeHeader::Restore(int volumeId)
{
    if (!theFileSystem)
        return err::NoSCSIDevice;
    // The block lands directly in the header and is not checked here; IsValid tells afterwards
    // whether its sum holds.
    return theFileSystem->ReadTapeBuffer(volumeId, bytes, 1);
}

void OldTapeHeader::Restore(const uint8_t *block) { std::memcpy(bytes, block, kSize); }

uint32_t OldTapeHeader::Version() const { return le::Get32(bytes + kVersionAt); }
uint32_t OldTapeHeader::ClusterCount() const { return le::Get32(bytes + kClusterCountAt); }
void OldTapeHeader::ClusterCount(uint32_t clusters) { le::Put32(bytes + kClusterCountAt, clusters); }

uint32_t OldTapeHeader::DateTime() const
{
    // With the date on top, a plain number comparison orders headers by time. Date 0x2821 and time
    // 0x6000 give 0x28216000.
    return uint32_t(le::Get16(bytes + kDateAt)) << 16 | le::Get16(bytes + kTimeAt);
}
