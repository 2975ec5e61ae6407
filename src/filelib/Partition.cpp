/*
 * Keeps one disk's sector 0 as a byte image and turns it into typed entries and back. The image is
 * the shared state: entries handed out by Table point into it, so their setters change the image
 * at once, while the disk changes only in Write. Read replaces the whole image, loader included,
 * before it checks the table, so after a failed check the image still holds what the disk had. The
 * first valid entry supplies Bias, and Write uses that start to decide how many sectors behind the
 * table are zeroed.
 */
#include "filelib/Partition.h"

#include <cstring>

#include "file/FileSystem.h"
#include "filelib/BootTemplates.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "scsi/SDevice.h"
#include "util/LittleEndian.h"

namespace {

// The 16-bit and 32-bit fields of a partition entry (the byte fields are
// read in Partition.h).
constexpr size_t kBeginCylSect = 2;  // 16-bit
constexpr size_t kEndCylSect = 6;    // 16-bit
constexpr size_t kBeginRelSect = 8;  // 32-bit
constexpr size_t kTotalSects = 12;   // 32-bit
static_assert(kTotalSects + 4 == 16, "a partition entry is 16 bytes");

// The low byte takes the sector in bits 0-5 and cylinder bits 8-9 in bits 6-7; the high byte takes
// cylinder bits 0-7. Cylinder 0x123 with sector 5 packs to 0x2345, stored as 45 23, which BeginCyl
// and BeginSect take apart again. Cylinder bits above 1023 are dropped.
uint16_t PackCylSect(unsigned cylinder, unsigned sector)
{
    return uint16_t((sector & 0x3F) | ((cylinder >> 2) & 0xC0) | ((cylinder & 0xFF) << 8));
}

}  // namespace

uint16_t PartitionEntry::BeginCylSect() const { return le::Get16(p + kBeginCylSect); }
void PartitionEntry::BeginCylSect(unsigned cylinder, unsigned sector)
{
    le::Put16(p + kBeginCylSect, PackCylSect(cylinder, sector));
}
uint16_t PartitionEntry::EndCylSect() const { return le::Get16(p + kEndCylSect); }
void PartitionEntry::EndCylSect(unsigned cylinder, unsigned sector)
{
    le::Put16(p + kEndCylSect, PackCylSect(cylinder, sector));
}
uint32_t PartitionEntry::BeginRelSect() const { return le::Get32(p + kBeginRelSect); }
void PartitionEntry::BeginRelSect(uint32_t v) { le::Put32(p + kBeginRelSect, v); }
uint32_t PartitionEntry::TotalSects() const { return le::Get32(p + kTotalSects); }
void PartitionEntry::TotalSects(uint32_t v) { le::Put32(p + kTotalSects, v); }

// Type 0x00 counts as known so that Read accepts empty slots; IsValid rules it out separately.
bool PartitionEntry::IsKnownType(uint8_t type)
{
    switch (type) {
    case 0x00:
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C: return true;
    default: return false;
    }
}

bool PartitionEntry::IsValid() const
{
    return (BootFlag() == 0x00 || BootFlag() == kActive) && SysType() != 0x00 && IsKnownType(SysType());
}

// The image never gets smaller than 512 bytes, because the table and signature offsets are fixed
// and must exist whatever sector size is passed.
Partition::Partition(SDevice *device, unsigned short sectorSize)
    : device(device), sectorSize(sectorSize), image(sectorSize < 512 ? 512 : sectorSize, 0)
{
    uint8_t code[boottemplate::kMBRSize];
    boottemplate::MakeMBR(code);
    std::memcpy(image.data(), code, kCodeSize);
}

PartitionEntry Partition::Table(int i)
{
    // A null entry answers an index out of range; test it with operator bool before using an
    // accessor, since those read through the pointer unchecked.
    if (i < 0 || i >= kEntryCount)
        return PartitionEntry();
    return PartitionEntry(image.data() + kTableOffset + i * PartitionEntry::kSize);
}

// Gives const methods the same view; the entry it returns could still write to the image, so they
// use it for reading only.
PartitionEntry Partition::ConstTable(int i) const { return const_cast<Partition *>(this)->Table(i); }

PartitionEntry Partition::GetValidEntry(int n)
{
    for (int i = 0; i < kEntryCount; ++i) {
        PartitionEntry e = Table(i);
        // The count drops only on valid entries, as IsValid is tested first: with slots 0 and 2
        // valid, n = 1 skips slot 0 and returns slot 2. A negative n matches none.
        if (e.IsValid() && n-- == 0)
            return e;
    }
    return PartitionEntry();
}

int Partition::ValidEntryCount() const
{
    int count = 0;
    for (int i = 0; i < kEntryCount; ++i)
        count += ConstTable(i).IsValid() ? 1 : 0;
    return count;
}

// The result is 0 both for a table without a valid entry and for an entry that starts at 0; Write
// zeros nothing in either case.
uint32_t Partition::Bias() const
{
    for (int i = 0; i < kEntryCount; ++i) {
        PartitionEntry e = ConstTable(i);
        if (e.IsValid())
            return e.BeginRelSect();
    }
    return 0;
}

err::Code Partition::Read()
{
    if (!device)
        return err::NoSCSIDevice;
    err::Code rc = device->ReadSectors(image.data(), 0, sectorSize, 1);
    if (rc != 0)
        return rc;
    int active = 0;
    for (int i = 0; i < kEntryCount; ++i) {
        PartitionEntry e = Table(i);
        // Empty slots are checked too, so a stray boot flag in an unused entry also fails the
        // table.
        if (!PartitionEntry::IsKnownType(e.SysType()))
            return err::InvalidPartition;
        if (e.BootFlag() == PartitionEntry::kActive)
            ++active;
        else if (e.BootFlag() != 0)
            return err::InvalidPartition;
    }
    // Exactly one valid entry means Bias has a single possible answer after a successful Read.
    if (active > 1 || ValidEntryCount() != 1)
        return err::InvalidPartition;
    return err::NoError;
}

err::Code Partition::Write() const
{
    if (!device)
        return err::NoSCSIDevice;
    // The table goes out first; if that fails, the loop below does not start and the error is
    // returned.
    err::Code rc = device->WriteSectors(image.data(), 0, sectorSize, 1);
    uint32_t start = Bias();
    // Zeros in bounded pieces: the start comes from the disk.
    constexpr uint32_t kChunk = 64;
    std::vector<uint8_t> zeros(size_t(kChunk) * sectorSize, 0);
    // A start of 32 takes one write of 31 sectors from sector 1; a start of 100 takes 64 sectors
    // at 1 and 35 at 65. The sector at the start itself belongs to the volume and is not touched.
    for (uint32_t s = 1; rc == 0 && start >= 2 && s < start; s += kChunk) {
        uint32_t n = start - s < kChunk ? start - s : kChunk;
        rc = device->WriteSectors(zeros.data(), s, sectorSize, int(n));
    }
    return rc;
}

// Null keeps the present loader. Otherwise the caller supplies at least kCodeSize bytes; the copy
// ends right before the OEM name, so name, table and signature survive.
void Partition::UpdateCode(const uint8_t *code)
{
    if (code)
        std::memcpy(image.data(), code, kCodeSize);
}

std::string Partition::OEMName() const
{
    if (!IsExtTable())
        return std::string();
    // The explicit length keeps padding and any zero bytes, so the string is 8 long whatever the
    // field holds.
    return std::string(reinterpret_cast<const char *>(image.data() + kOEMNameOffset), 8);
}

void Partition::OEMName(const char *name)
{
    // The table type has to be set before the name, or the name is silently ignored.
    if (IsExtTable())
        FileSystem::TextCopy(reinterpret_cast<char *>(image.data() + kOEMNameOffset), name, 8);
}

// Stored low byte first, so the bytes 55 AA on the disk read back as 0xAA55.
uint16_t Partition::BootID() const { return le::Get16(image.data() + kBootIDOffset); }
void Partition::BootID(uint16_t id) { le::Put16(image.data() + kBootIDOffset, id); }

void Partition::Dump() const
{
    RTXDebug::Printf("\nPARTITION TABLE\n");
    RTXDebug::Printf("%-25s = %8xH\n", "TableType", unsigned(TableType()));
    RTXDebug::Printf("%-25s = %8s\n", "OEMName", OEMName().c_str());
    RTXDebug::Printf("%-25s = %8xH\n", "BootID", unsigned(BootID()));
    for (int i = 0; i < kEntryCount; ++i) {
        PartitionEntry e = ConstTable(i);
        // Entries that fail the check are listed only when the debug flag is set.
        if (!e.IsValid() && !FILESYS_DebugFlag)
            continue;
        RTXDebug::Printf("PARTITION %d:\n", i);
        RTXDebug::Printf("%-25s = %8xH\n", "BootFlag", unsigned(e.BootFlag()));
        RTXDebug::Printf("%-25s = %8xH\n", "BeginHead", unsigned(e.BeginHead()));
        RTXDebug::Printf("%-25s = %8xH CYL=%04xH SECT=%04xH\n", "BeginCylSect", unsigned(e.BeginCylSect()),
                         e.BeginCyl(), e.BeginSect());
        RTXDebug::Printf("%-25s = %8xH\n", "SysType", unsigned(e.SysType()));
        RTXDebug::Printf("%-25s = %8xH\n", "EndHead", unsigned(e.EndHead()));
        RTXDebug::Printf("%-25s = %8xH CYL=%04xH SECT=%04xH\n", "EndCylSect", unsigned(e.EndCylSect()), e.EndCyl(),
                         e.EndSect());
        RTXDebug::Printf("%-25s = %8xH\n", "BeginRelSect", unsigned(e.BeginRelSect()));
        RTXDebug::Printf("%-25s = %8xH\n", "TotalSects", unsigned(e.TotalSects()));
    }
}
