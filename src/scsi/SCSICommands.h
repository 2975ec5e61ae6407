// The command kinds of disks and of every device: readiness, sense,
// identification, mode pages, start and stop, capacity, defects, log pages
// and the vendor commands. Each sets its CDB fields in its constructor and
// reads its answer through its accessors; a kind that needs a buffer owns it.
#pragma once

#include "scsi/SCSICommand.h"

class SensePage;

class TestUnitReadySCSI : public SCSICommand6 {
public:
    TestUnitReadySCSI() { Opcode(0x00); }
};

// Reads 32 bytes of sense into the command's own sense buffer.
class RequestSenseSCSI : public SCSICommand6 {
public:
    RequestSenseSCSI();
    void DumpData() override;
    // Sense bytes 23-25, a signed 24-bit count of kilobytes left on a tape.
    long TapeKBytesLeft() const;
};

class RequestSenseSCSI_MMC2 : public SCSICommand12 {
public:
    RequestSenseSCSI_MMC2();
    void DumpData() override;
    bool IsValid() const { return (sense[0] & 0x80) != 0; }
    bool SenseKeySpecificValid() const { return (sense[15] & 0x80) != 0; }
    unsigned short ProgressIndicator() const { return (unsigned short)Be16(&sense[16]); }
};

// INQUIRY: standard (36 bytes) or a vital product data page (192 bytes),
// into a 192-byte buffer of its own.
class InquirySCSI : public SCSICommand6 {
public:
    static constexpr int kBufferSize = 192;
    InquirySCSI();
    void DumpData() override;
    void SetEvpd(int evpd, unsigned char page);
    unsigned char DeviceType() const { return data ? data[0] & 0x1F : 0x1F; }
    int RemovableFlag() const { return data && (data[1] & 0x80) ? 1 : 0; }
    const unsigned char *VendorID() const { return data + 8; }
    const unsigned char *ProductID() const { return data + 16; }
    const unsigned char *ProductRev() const { return data + 32; }
    unsigned char PageLen() const { return data ? data[3] : 0; }
    unsigned char SupportedPage(int index) const
    {
        return data && index >= 0 && 4 + index < kBufferSize ? data[4 + index] : 0;
    }
    const unsigned char *SerialData() const { return data + 4; }
    unsigned char *PageBytes() const { return data; }
};

// MODE SENSE(6): a 4-byte header, one 8-byte block descriptor, then the
// page; page code 0 when none is asked for.
class ModeSenseSCSI : public SCSICommand6 {
public:
    ModeSenseSCSI(int page, int pageSize);
    void DumpData() override;
    unsigned char *Header() const { return data; }
    unsigned char *HeaderData() const { return data; }
    int HeaderSize() const { return 12; }
    unsigned char *PageData() const { return data ? data + 12 : nullptr; }
    int PageSize() const { return data ? data[12 + 1] + 2 : 0; }
};

// MODE SENSE(10): an 8-byte header, the block descriptors it counts
// (optical drives send none; a tape sends one) and the page; all pages
// (3Fh) when none is asked for. The header as kept for a select holds the
// descriptors.
class ModeSenseSCSI_MMC2 : public SCSICommand10 {
public:
    ModeSenseSCSI_MMC2(int page, int pageSize);
    void DumpData() override;
    unsigned char *Header() const { return data; }
    unsigned char *HeaderData() const { return data; }
    int HeaderSize() const;
    unsigned char *PageData() const { return data ? data + HeaderSize() : nullptr; }
    int PageSize() const { return data ? data[HeaderSize() + 1] + 2 : 0; }
};

// MODE SELECT(6) and (10): the header bytes given (4 or 8 zero bytes when
// none) prepared for sending, then the page. The PF bit is set only when a
// page is sent, SP when saving.
class ModeSelectSCSI : public SCSICommand6 {
public:
    ModeSelectSCSI(SensePage *page, int save, const unsigned char *header, int headerSize, int tape = 0);
    void DumpData() override;
};

class ModeSelectSCSI_MMC2 : public SCSICommand10 {
public:
    ModeSelectSCSI_MMC2(SensePage *page, int save, const unsigned char *header, int headerSize, int tape = 0);
    void DumpData() override;
};

class StartUnitSCSI : public SCSICommand6 {
public:
    explicit StartUnitSCSI(int start, int loadEject = 0, int immediate = 0);
};

class ReadCapacitySCSI : public SCSICommand10 {
public:
    ReadCapacitySCSI();
    void DumpData() override;
    // The last block address as returned, and the block length.
    unsigned long BlockCount() const { return data ? Be32(data) : 0; }
    unsigned long BlockLength() const { return data ? Be32(data + 4) : 0; }
};

// READ CAPACITY (16) (SERVICE ACTION IN, action 10h): the last block
// address in 64 bits, for a disk whose last block READ CAPACITY (10) can't
// express (it answers FFFFFFFFh then).
class ReadCapacity16SCSI : public SCSICommand16 {
public:
    ReadCapacity16SCSI();
    void DumpData() override;
    unsigned long long LastBlock() const
    {
        return data ? (static_cast<unsigned long long>(Be32(data)) << 32) | Be32(data + 4) : 0;
    }
    unsigned long BlockLength() const { return data ? Be32(data + 8) : 0; }
};

class ReadDefectsSCSI : public SCSICommand10 {
public:
    ReadDefectsSCSI(int primary, int grown, int physical, unsigned short count);
    void DumpData() override;
    unsigned long LogicalDefect(int i) const;
    unsigned long PhysicalDefect(int i) const;

private:
    unsigned long size;
};

class CopyRaidSCSI : public SCSICommand10 {
public:
    explicit CopyRaidSCSI(unsigned char mode);
};

class LogSenseSCSI : public SCSICommand10 {
public:
    LogSenseSCSI(unsigned char page, unsigned short length);
    void DumpData() override;
    unsigned short PageLength() const { return data ? (unsigned short)Be16(data + 2) : 0; }
    unsigned char *PageData() const { return data ? data + 4 : nullptr; }
    // The value of a log parameter by its code; 0 when the page lacks it.
    unsigned long Parameter(unsigned int code) const;

private:
    unsigned short length;
};

// The removable-cartridge drives' vendor command 0Dh (write verify).
class JazMiscSCSI : public SCSICommand6 {
public:
    explicit JazMiscSCSI(int verify);
};

// FORMAT UNIT with a parameter list of a 4-byte header and one descriptor.
class FormatListHeader {
public:
    FormatListHeader() { DescriptorLength(8); }
    void Options(unsigned char options) { bytes[1] = options; }
    void DescriptorLength(unsigned short n) { PutBe16(&bytes[2], n); }
    static int Size() { return 4; }
    const unsigned char *Bytes() const { return bytes; }

private:
    unsigned char bytes[4] = {};
};

class FormatDescriptor {
public:
    void NumberOfBlocks(unsigned long n) { PutBe32(&bytes[0], n); }
    void FormatType(unsigned int type) { bytes[4] = (unsigned char)type; }
    void BlockLength(unsigned long n) { PutBe24(&bytes[5], n); }
    static int Size() { return 8; }
    const unsigned char *Bytes() const { return bytes; }

private:
    unsigned char bytes[8] = {};
};

class FormatUnitSCSI : public SCSICommand6 {
public:
    FormatUnitSCSI();
    void DumpData() override;
    void FormatCode(unsigned char byte1) { cdb[1] = byte1; }

protected:
    void SetList(const FormatListHeader &header, const FormatDescriptor &descriptor);
};

class FormatDVDRAMSCSI : public FormatUnitSCSI {
public:
    explicit FormatDVDRAMSCSI(int immediate);
};

class FormatBDRESCSI : public FormatUnitSCSI {
public:
    explicit FormatBDRESCSI(int immediate);
};

// A hard disk's own format: the short list header alone (no descriptor:
// the drive keeps its block size and count), IMMED set with `immediate` so
// the command returns at once and REQUEST SENSE reports the progress.
class FormatDiskSCSI : public FormatUnitSCSI {
public:
    explicit FormatDiskSCSI(int immediate);
};

// READ DISC STRUCTURE: 128 bytes of the format in byte 7.
class ReadDiskStructureSCSI : public SCSICommand12 {
public:
    explicit ReadDiskStructureSCSI(unsigned char format);
    void DumpData() override;
    unsigned short Length() const { return data ? (unsigned short)Be16(data) : 0; }
    int IsWriteProtected() const { return data ? data[4] & 0x0E : 0; }
};

class ReadDVDStructureSCSI : public ReadDiskStructureSCSI {
public:
    explicit ReadDVDStructureSCSI(unsigned char format) : ReadDiskStructureSCSI(format) {}
    int DVDBookType() const { return data ? data[4] >> 4 : 0; }
    int WasOutOfCartridge() const { return data ? (data[4] >> 6) & 1 : 0; }
};

class ReadBDStructureSCSI : public ReadDiskStructureSCSI {
public:
    explicit ReadBDStructureSCSI(unsigned char format) : ReadDiskStructureSCSI(format) { cdb[1] = 1; }
    // 1 for a rewritable disc ("BDW" at byte 12).
    int IsBD_RE() const;
};

class ReadFormatCapacitiesSCSI : public SCSICommand12 {
public:
    ReadFormatCapacitiesSCSI();
    void DumpData() override;
    bool IsFormatted() const { return data && (data[8] & 0x03) == 2; }
    bool IsUnformatted() const { return data && (data[8] & 0x03) == 1; }
    // The current capacity descriptor: for a medium not formatted yet, the
    // blocks and block length its format gives.
    unsigned long Blocks() const { return data ? Be32(data + 4) : 0; }
    unsigned long BlockLength() const { return data ? Be24(data + 9) : 0; }
};

class GetPerformanceSCSI : public SCSICommand12 {
public:
    GetPerformanceSCSI(unsigned char type, int write);
    void DumpData() override;
    unsigned long GetPerformance() const;
    unsigned long GetEndLBA(int i) const { return Field(12, i); }
    unsigned long GetReadSpeed(int i) const { return Field(16, i); }
    unsigned long GetWriteSpeed(int i) const { return Field(20, i); }

private:
    unsigned long Field(int at, int i) const;
    int write;
};

class SetStreamingSCSI : public SCSICommand12 {
public:
    SetStreamingSCSI(unsigned long endLBA, unsigned long readSize, unsigned long writeSize);
    void DumpData() override;
    void EndLBA(unsigned long v) { PutBe32(descriptor + 8, v); }
    void ReadSpeed(unsigned long v) { PutBe32(descriptor + 12, v); }
    void ReadTime(unsigned long v) { PutBe32(descriptor + 16, v); }
    void WriteSpeed(unsigned long v) { PutBe32(descriptor + 20, v); }
    void WriteTime(unsigned long v) { PutBe32(descriptor + 24, v); }

private:
    unsigned char descriptor[28] = {};
};

// Tape commands.
class SpaceSCSI : public SCSITapeCommand6 {
public:
    SpaceSCSI(unsigned char code, long count);
};

class RewindSCSI : public SCSITapeCommand6 {
public:
    explicit RewindSCSI(int immediate);
};

class EraseTapeSCSI : public SCSITapeCommand6 {
public:
    EraseTapeSCSI(int immediate, int longErase);
};

class ReadTapeSCSI : public SCSITapeCommand6 {
public:
    ReadTapeSCSI(unsigned char *buffer, unsigned long blocks, int fixed = 1);
    void DumpData() override;
    unsigned long BlockCount() const { return Be24(&cdb[2]); }
};

class WriteTapeSCSI : public SCSITapeCommand6 {
public:
    WriteTapeSCSI(unsigned char *buffer, unsigned long blocks, int fixed = 1);
    void DumpData() override;
    unsigned long BlockCount() const { return Be24(&cdb[2]); }
};

class LoadTapeSCSI : public SCSITapeCommand6 {
public:
    LoadTapeSCSI(int load, int immediate);
};

class PreventRemovalSCSI : public SCSITapeCommand6 {
public:
    explicit PreventRemovalSCSI(int prevent);
};

class LocateSCSI : public SCSITapeCommand10 {
public:
    // A partition of -1 keeps the current one.
    LocateSCSI(unsigned long block, int partition, int immediate);
};

class ReadPositionSCSI : public SCSITapeCommand10 {
public:
    ReadPositionSCSI();
    void DumpData() override;
    int IsEOP() const { return data ? data[0] & 0x40 : 0; }
    int Partition() const { return data ? data[1] : 0; }
    unsigned long Position() const { return data ? Be32(data + 4) : 0; }
};
