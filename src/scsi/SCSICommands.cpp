/*
 * Builds SCSI command blocks for disks, optical drives and tapes, and decodes some of the answers.
 * A constructor writes the opcode, flags and lengths into `cdb`, gives `data` a buffer where bytes
 * are to move, and declares their number with ReadCount or WriteCount. Nothing is sent here: the
 * caller passes the finished object to SCSI::Do and only then uses the accessors, which read
 * big-endian fields out of `data`. Buffers come from OwnBuffer, from an array inside the command
 * or, for tape reads and writes, from the caller. Where OwnBuffer fails, the byte count is left
 * unset or zero, and the decoding methods answer 0.
 */
#include "scsi/SCSICommands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "rtx/RTXDebug.h"
#include "scsi/SensePage.h"
#include "settings/Options.h"

namespace {
// A command that got no buffer, or moves no bytes, prints nothing.
void Dump(const char *title, const unsigned char *data, unsigned long count)
{
    if (data && count)
        DumpBuffer(title, data, int(count));
}

// The parameter list of a mode select: the header (prepared for sending
// when it holds more than 3 bytes) then the page.
std::vector<unsigned char> SelectList(SensePage *page, const unsigned char *header, int headerSize, int tape,
                                      int emptyHeaderSize, bool tenByte)
{
    std::vector<unsigned char> list;
    if (header && headerSize > 0) {
        list.assign(header, header + headerSize);
        if (tenByte && headerSize == 12 && !page) {
            // A 6-byte header and block descriptor sent in the 10-byte form:
            // an 8-byte header naming one 8-byte descriptor.
            std::vector<unsigned char> ten(8, 0);
            // Byte 2 of the short header, the device-specific byte with the write-protect bit, is
            // byte 3 of the long one. The 8 descriptor bytes follow unchanged, so 12 bytes in give
            // 16 out.
            ten[3] = list[2];
            ten[7] = 8;
            ten.insert(ten.end(), list.begin() + 4, list.end());
            list = ten;
        }
    } else {
        list.assign(size_t(emptyHeaderSize), 0);
    }
    // InitSelect runs while the list holds only the header, before the page is appended. When a
    // page is given, its own tape flag overrides the `tape` argument.
    if (list.size() > 3)
        SenseHeader(list.data()).InitSelect(page ? page->TapeFlag() : tape);
    if (page)
        list.insert(list.end(), page->Data(), page->Data() + page->PageSize());
    return list;
}
}  // namespace

RequestSenseSCSI::RequestSenseSCSI() : SCSICommand6(nullptr, kSenseSize)
{
    Opcode(0x03);
    TransferLength(kSenseSize);
    data = sense;
}

void RequestSenseSCSI::DumpData() { Dump("RequestSense", sense, kSenseSize); }

long RequestSenseSCSI::TapeKBytesLeft() const
{
    // The count is sign-extended by hand from 24 bits: FFFFF6h has bit 23 set, so 1000000h is
    // taken off and the result is -10.
    long v = long(Be24(&sense[23]));
    return v & 0x800000 ? v - 0x1000000 : v;
}

RequestSenseSCSI_MMC2::RequestSenseSCSI_MMC2() : SCSICommand12(nullptr, kSenseSize)
{
    Opcode(0x03);
    // REQUEST SENSE has its allocation length in byte 4, even when sent as a 12-byte block.
    cdb[4] = kSenseSize;
    data = sense;
}

void RequestSenseSCSI_MMC2::DumpData() { Dump("RequestSense", sense, kSenseSize); }

InquirySCSI::InquirySCSI()
{
    Opcode(0x12);
    OwnBuffer(kBufferSize);
    // Must come after OwnBuffer, because SetEvpd declares a read count of 0 while there is no
    // buffer.
    SetEvpd(0, 0);
}

// May be called again to turn the same command to another page. It rewrites the page code, the
// allocation length and the read count together, so that they stay in step.
void InquirySCSI::SetEvpd(int evpd, unsigned char page)
{
    cdb[1] = (unsigned char)((cdb[1] & 0xFE) | (evpd ? 1 : 0));
    cdb[2] = page;
    unsigned short allocation = evpd ? kBufferSize : 36;
    cdb[4] = (unsigned char)allocation;
    ReadCount(data ? allocation : 0);
}

void InquirySCSI::DumpData() { Dump("Inquiry", data, ReadCount()); }

ModeSenseSCSI::ModeSenseSCSI(int page, int pageSize)
{
    Opcode(0x1A);
    cdb[2] = (unsigned char)(page < 0 ? 0 : page & 0x3F);
    // The 12 bytes are the 4-byte header and one 8-byte block descriptor. The length field is a
    // single byte, so `pageSize` can be 243 at most (12 + 243 = 255).
    int size = 12 + (pageSize > 0 ? pageSize : 0);
    cdb[4] = (unsigned char)size;
    if (OwnBuffer((unsigned long)size))
        ReadCount((unsigned long)size);
}

void ModeSenseSCSI::DumpData() { Dump("ModeSense", data, ReadCount()); }

ModeSenseSCSI_MMC2::ModeSenseSCSI_MMC2(int page, int pageSize)
{
    Opcode(0x5A);
    cdb[2] = (unsigned char)(page < 0 ? 0x3F : page & 0x3F);
    int size = 12 + (pageSize > 0 ? pageSize : 0);
    PutBe16(&cdb[7], (unsigned long)size);
    if (OwnBuffer((unsigned long)size))
        ReadCount((unsigned long)size);
}

void ModeSenseSCSI_MMC2::DumpData() { Dump("ModeSense", data, ReadCount()); }

int ModeSenseSCSI_MMC2::HeaderSize() const
{
    // Descriptors that would leave no room for a page header in the
    // buffer are not believed.
    unsigned long descriptors = data ? Be16(data + 6) : 0;
    // Of the 10 bytes held back, 8 are the mode header and 2 the start of a page. With 1024 bytes
    // read, up to 1014 descriptor bytes are accepted, which puts the length byte that PageSize()
    // reads at 1023 at the latest; a count of 1015 is treated as 0.
    unsigned long room = ReadCount() > 10 ? ReadCount() - 10 : 0;
    return 8 + int(descriptors <= room ? descriptors : 0);
}

ModeSelectSCSI::ModeSelectSCSI(SensePage *page, int save, const unsigned char *header, int headerSize, int tape)
{
    Opcode(0x15);
    std::vector<unsigned char> list = SelectList(page, header, headerSize, tape, 4, false);
    cdb[1] = (unsigned char)((page ? 0x10 : 0) | (save ? 0x01 : 0));
    cdb[4] = (unsigned char)list.size();
    // The list is a local vector, so its bytes are copied into a buffer that lives as long as the
    // command.
    if (OwnBuffer(list.size())) {
        std::memcpy(data, list.data(), list.size());
        WriteCount(list.size());
    }
}

void ModeSelectSCSI::DumpData() { Dump("ModeSelect", data, WriteCount()); }

ModeSelectSCSI_MMC2::ModeSelectSCSI_MMC2(SensePage *page, int save, const unsigned char *header, int headerSize,
                                         int tape)
{
    Opcode(0x55);
    std::vector<unsigned char> list = SelectList(page, header, headerSize, tape, 8, true);
    cdb[1] = (unsigned char)((page ? 0x10 : 0) | (save ? 0x01 : 0));
    PutBe16(&cdb[7], list.size());
    if (OwnBuffer(list.size())) {
        std::memcpy(data, list.data(), list.size());
        WriteCount(list.size());
    }
}

void ModeSelectSCSI_MMC2::DumpData() { Dump("ModeSelect", data, WriteCount()); }

StartUnitSCSI::StartUnitSCSI(int start, int loadEject, int immediate)
{
    Opcode(0x1B);
    cdb[1] = immediate ? 1 : 0;
    // Both bits together load the medium and start it; `loadEject` without `start` stops the unit
    // and ejects.
    cdb[4] = (unsigned char)((start ? 1 : 0) | (loadEject ? 2 : 0));
    timeout = 30;
}

ReadCapacitySCSI::ReadCapacitySCSI()
{
    Opcode(0x25);
    if (OwnBuffer(8))
        ReadCount(8);
}

void ReadCapacitySCSI::DumpData() { Dump("ReadCapacity", data, ReadCount()); }

ReadCapacity16SCSI::ReadCapacity16SCSI()
{
    Opcode(0x9E);
    // Opcode 9Eh is shared by several commands, and the service action 10h selects READ CAPACITY
    // (16).
    ReservedA(0x10);
    if (OwnBuffer(32)) {
        ReadCount(32);
        TransferLength(32);
    }
}

void ReadCapacity16SCSI::DumpData() { Dump("ReadCapacity16", data, ReadCount()); }

ReadDefectsSCSI::ReadDefectsSCSI(int primary, int grown, int physical, unsigned short count)
    : size(4 + (physical ? 8ul : 4ul) * count)
{
    Opcode(0x37);
    cdb[2] = (unsigned char)((primary ? 0x10 : 0) | (grown ? 0x08 : 0) | (physical ? 5 : 0));
    // The CDB length field has 16 bits. The cap comes before the field, the buffer and the read
    // count are set, so all of them and the later bounds checks use one value. 100 physical
    // defects need 804 bytes; 8192 would need 65540 and are cut to 65535.
    size = std::min<unsigned long>(size, 0xFFFF);
    PutBe16(&cdb[7], size);
    if (OwnBuffer(size))
        ReadCount(size);
}

void ReadDefectsSCSI::DumpData() { Dump("ReadDefects", data, ReadCount()); }

// Returns the block address of entry `i`, after the 4-byte list header. An index outside the
// buffer also gives 0, so 0 alone doesn't prove an entry.
unsigned long ReadDefectsSCSI::LogicalDefect(int i) const
{
    unsigned long at = 4 + 4ul * (unsigned long)i;
    return data && i >= 0 && at + 4 <= size ? Be32(data + at) : 0;
}

// Entries are 8 bytes apart, so index 2 starts at byte 20. Only the first 4 bytes are returned,
// the cylinder (3 bytes) and head (1 byte); the sector number after them is not.
unsigned long ReadDefectsSCSI::PhysicalDefect(int i) const
{
    unsigned long at = 4 + 8ul * (unsigned long)i;
    return data && i >= 0 && at + 4 <= size ? Be32(data + at) : 0;
}

CopyRaidSCSI::CopyRaidSCSI(unsigned char mode)
{
    Opcode(0x38);
    cdb[2] = mode;
}

LogSenseSCSI::LogSenseSCSI(unsigned char page, unsigned short length) : length(length)
{
    Opcode(0x4D);
    cdb[2] = page & 0x3F;
    PutBe16(&cdb[7], length);
    if (OwnBuffer(length))
        ReadCount(length);
}

void LogSenseSCSI::DumpData() { Dump("LogSense", data, ReadCount()); }

// Walks the parameters after the 4-byte page header. Each has a 2-byte code, a control byte, a
// length byte and then its value, so a 4-byte value at offset 4 puts the next parameter at 12. The
// walk stops at the page's stated end or the buffer's, whichever comes first.
unsigned long LogSenseSCSI::Parameter(unsigned int code) const
{
    if (!data || length < 4)
        return 0;
    unsigned long end = std::min<unsigned long>(4ul + PageLength(), length);
    unsigned long at = 4;
    while (at + 4 <= end) {
        unsigned long size = data[at + 3];
        if (Be16(data + at) == code) {
            const unsigned char *v = data + at + 4;
            // The page may be cut off by the buffer in mid-value. No more than 4 value bytes are
            // read, so no more than 4 are checked.
            if (at + 4 + std::min<unsigned long>(size, 4) > length)
                return 0;
            switch (size) {
            case 1: return v[0];
            case 2: return Be16(v);
            case 3: return Be24(v);
            default: return Be32(v);
            }
        }
        // The added 4 moves the walk on even past an empty value, so the loop ends.
        at += size + 4;
    }
    return 0;
}

JazMiscSCSI::JazMiscSCSI(int verify)
{
    Opcode(0x0D);
    cdb[2] = 0x0D;
    cdb[3] = verify ? 3 : 2;
}

FormatUnitSCSI::FormatUnitSCSI() { Opcode(0x04); }

void FormatUnitSCSI::DumpData() { Dump("FormatUnit", data, WriteCount()); }

// Copies both parts, so the callers' header and descriptor can be locals. The byte that announces
// the list is set separately through FormatCode.
void FormatUnitSCSI::SetList(const FormatListHeader &header, const FormatDescriptor &descriptor)
{
    if (!OwnBuffer(12))
        return;
    std::memcpy(data, header.Bytes(), 4);
    std::memcpy(data + 4, descriptor.Bytes(), 8);
    WriteCount(12);
}

FormatDVDRAMSCSI::FormatDVDRAMSCSI(int immediate)
{
    FormatListHeader h;
    h.Options(immediate ? 0x82 : 0xA0);
    FormatDescriptor d;
    // 2236704 blocks of 2048 bytes come to 4,580,769,792 bytes.
    d.NumberOfBlocks(2236704);
    d.FormatType(0x00);
    d.BlockLength(2048);
    SetList(h, d);
    FormatCode(immediate ? 0x11 : 0x19);
}

FormatBDRESCSI::FormatBDRESCSI(int immediate)
{
    FormatListHeader h;
    h.Options(immediate ? 0x82 : 0x80);
    FormatDescriptor d;
    d.NumberOfBlocks(11826176);
    d.FormatType(immediate ? 0xC2 : 0x00);
    d.BlockLength(immediate ? 12288 : 2048);
    SetList(h, d);
    FormatCode(0x11);
}

FormatDiskSCSI::FormatDiskSCSI(int immediate)
{
    FormatListHeader h;
    h.Options(immediate ? 0x02 : 0x00);
    // Replaces the 8 set by the header's constructor; otherwise the drive would expect a
    // descriptor that is not sent. SetList is not used below for the same reason, as it sends 12
    // bytes.
    h.DescriptorLength(0);
    if (!OwnBuffer(FormatListHeader::Size()))
        return;
    std::memcpy(data, h.Bytes(), FormatListHeader::Size());
    WriteCount(FormatListHeader::Size());
    FormatCode(0x10);  // FMTDATA: the header follows
}

ReadDiskStructureSCSI::ReadDiskStructureSCSI(unsigned char format) : SCSICommand12(0xAD, format, 128)
{
    if (OwnBuffer(128))
        ReadCount(128);
}

void ReadDiskStructureSCSI::DumpData() { Dump("DiskStructure", data, ReadCount()); }

// The answer is 0 or 1, never negative. SCSI::GetMediaType stores it and goes on to the DVD
// structure only while the stored value is negative, so a 0 for an unrecognised disc also ends
// that search.
int ReadBDStructureSCSI::IsBD_RE() const
{
    if (!data)
        return 0;
    if (std::memcmp(data + 12, "BDW", 3) == 0) {
        Printf(MORVA_ioDebugFlag, "BD-RE disk detected");
        return 1;
    }
    if (std::memcmp(data + 12, "BDR", 3) == 0)
        Printf(MORVA_ioDebugFlag, "BD-R disk detected");
    else if (std::memcmp(data + 12, "BDO", 3) == 0)
        Printf(MORVA_ioDebugFlag, "BD-ROM disk detected");
    return 0;
}

ReadFormatCapacitiesSCSI::ReadFormatCapacitiesSCSI()
{
    Opcode(0x23);
    PutBe16(&cdb[7], 128);
    if (OwnBuffer(128))
        ReadCount(128);
}

void ReadFormatCapacitiesSCSI::DumpData() { Dump("FormatCap", data, ReadCount()); }

GetPerformanceSCSI::GetPerformanceSCSI(unsigned char type, int write) : write(write)
{
    Opcode(0xAC);
    // Asks for at most 4 descriptors; with the 8-byte header, 8 + 4 * 16 gives the 72 bytes of the
    // buffer.
    PutBe16(&cdb[8], 4);
    cdb[10] = type;
    // The direction bits are set for type 0 only. For another type, `write` merely picks the
    // message in GetPerformance().
    if (type == 0)
        cdb[1] = write ? 0x14 : 0x10;
    if (OwnBuffer(72))
        ReadCount(72);
}

void GetPerformanceSCSI::DumpData() { Dump("GetPerformance data", data, ReadCount()); }

// `at` is the field's offset within the first descriptor, header included. Index 3 of the field at
// 20 ends exactly at byte 72; index 4 gives 0.
unsigned long GetPerformanceSCSI::Field(int at, int i) const
{
    int offset = at + 16 * i;
    return data && i >= 0 && offset + 4 <= 72 ? Be32(data + offset) : 0;
}

// Reads the same bytes as GetEndLBA(0). What they hold depends on the type asked for: a speed with
// type 0, an end address with type 3.
unsigned long GetPerformanceSCSI::GetPerformance() const
{
    unsigned long v = Field(12, 0);
    if (write)
        Printf("Write speed %lx", v);
    else
        Printf("Read speed %lx", v);
    return v;
}

SetStreamingSCSI::SetStreamingSCSI(unsigned long endLBA, unsigned long readSize, unsigned long writeSize)
    : SCSICommand12(descriptor, 0)
{
    Opcode(0xB6);
    cdb[10] = 28;
    EndLBA(endLBA);
    ReadSpeed(readSize);
    // The times are in milliseconds, so with 1000 the sizes read as kilobytes per second.
    ReadTime(1000);
    WriteSpeed(writeSize);
    WriteTime(1000);
    data = descriptor;
    WriteCount(sizeof descriptor);
}

void SetStreamingSCSI::DumpData() { Dump("SetStreaming data", descriptor, sizeof descriptor); }

SpaceSCSI::SpaceSCSI(unsigned char code, long count)
{
    Opcode(0x11);
    cdb[1] = code & 0x07;
    // A negative count spaces backwards and goes out as 24-bit two's complement: -2 becomes
    // FFFFFEh.
    PutBe24(&cdb[2], (unsigned long)count & 0xFFFFFF);
}

RewindSCSI::RewindSCSI(int immediate)
{
    Opcode(0x01);
    cdb[1] = immediate ? 1 : 0;
}

EraseTapeSCSI::EraseTapeSCSI(int immediate, int longErase)
{
    Opcode(0x19);
    cdb[1] = (unsigned char)((immediate ? 1 : 0) | (longErase ? 2 : 0));
}

ReadTapeSCSI::ReadTapeSCSI(unsigned char *buffer, unsigned long blocks, int fixed)
{
    Opcode(0x08);
    cdb[1] = fixed ? 1 : 0;
    PutBe24(&cdb[2], blocks);
    // The buffer stays the caller's and must hold `blocks` * 512 bytes until the command is done.
    // The CDB has 24 bits for the count.
    data = buffer;
    ReadCount(blocks * 512);
}

void ReadTapeSCSI::DumpData() { Dump("ReadTape", data, ReadCount()); }

WriteTapeSCSI::WriteTapeSCSI(unsigned char *buffer, unsigned long blocks, int fixed)
{
    Opcode(0x0A);
    cdb[1] = fixed ? 1 : 0;
    PutBe24(&cdb[2], blocks);
    data = buffer;
    WriteCount(blocks * 512);
}

void WriteTapeSCSI::DumpData() { Dump("WriteTape", data, WriteCount()); }

LoadTapeSCSI::LoadTapeSCSI(int load, int immediate)
{
    // The same opcode as StartUnitSCSI; on a tape, bit 0 of byte 4 means load when set and unload
    // when clear.
    Opcode(0x1B);
    cdb[1] = immediate ? 1 : 0;
    cdb[4] = load ? 1 : 0;
}

PreventRemovalSCSI::PreventRemovalSCSI(int prevent)
{
    Opcode(0x1E);
    cdb[4] = prevent ? 1 : 0;
}

LocateSCSI::LocateSCSI(unsigned long block, int partition, int immediate)
{
    Opcode(0x2B);
    PutBe32(&cdb[3], block);
    cdb[1] = immediate ? 1 : 0;
    // Partition 0 is a real one, so the test is for a negative number. The change-partition bit is
    // added after byte 1 has been assigned, or it would be lost.
    if (partition >= 0) {
        cdb[1] |= 0x02;
        cdb[8] = (unsigned char)partition;
    }
}

ReadPositionSCSI::ReadPositionSCSI()
{
    Opcode(0x34);
    // The short form of READ POSITION has a fixed 20-byte answer, so no length goes into the CDB.
    if (OwnBuffer(20))
        ReadCount(20);
}

void ReadPositionSCSI::DumpData() { Dump("ReadPosition", data, ReadCount()); }
