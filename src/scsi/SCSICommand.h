// A device command: its command descriptor block (6, 10 or 12 bytes), an
// optional data buffer with its byte count and direction, a time limit in
// seconds and the 32 bytes of sense data the device interface fills when the
// command ends in a check condition. Callers build one on the stack, send it
// with SCSI::Do or SCSI::DoOnce and read the answer through its accessors.
//
// The count word holds the byte count in its low 19 bits; bit 19 marks data
// going to the device. All multi-byte CDB fields are big-endian.
#pragma once

#include <cstdint>

#include "platform/RawScsi.h"

// The first 2, 3 or 4 bytes of a value, as stored in memory, read as a
// big-endian number.
unsigned short Swap16(unsigned short value);
unsigned long Swap24(unsigned long value);
unsigned long Swap32(unsigned long value);
// The same from a byte pointer.
inline unsigned long Be16(const unsigned char *p) { return (unsigned long)p[0] << 8 | p[1]; }
inline unsigned long Be24(const unsigned char *p)
{
    return (unsigned long)p[0] << 16 | (unsigned long)p[1] << 8 | p[2];
}
inline unsigned long Be32(const unsigned char *p)
{
    return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}
inline void PutBe16(unsigned char *p, unsigned long v) { p[0] = (unsigned char)(v >> 8), p[1] = (unsigned char)v; }
inline void PutBe24(unsigned char *p, unsigned long v)
{
    p[0] = (unsigned char)(v >> 16), p[1] = (unsigned char)(v >> 8), p[2] = (unsigned char)v;
}
inline void PutBe32(unsigned char *p, unsigned long v)
{
    p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16), p[2] = (unsigned char)(v >> 8),
    p[3] = (unsigned char)v;
}

class SCSICommand {
public:
    static constexpr unsigned long kWriteBit = 0x80000;
    static constexpr unsigned long kCountMask = 0x7FFFF;
    static constexpr int kSenseSize = 32;
    static constexpr int kDefaultTimeout = 45;

    SCSICommand(unsigned char *data, unsigned short count);
    virtual ~SCSICommand();
    SCSICommand(const SCSICommand &) = delete;
    SCSICommand &operator=(const SCSICommand &) = delete;

    virtual void DumpData();
    virtual void DumpCmd();
    virtual unsigned char *CmdDescBlock() = 0;
    virtual unsigned char Opcode() const = 0;
    virtual unsigned char LogicalUnitNumber() const = 0;
    virtual unsigned long LogicalBlockAddress() const = 0;
    virtual unsigned short TransferLength() const = 0;
    virtual unsigned char Control() const = 0;
    virtual unsigned char ReservedA() const = 0;
    virtual unsigned char ReservedB() const = 0;
    virtual void Opcode(unsigned char value) = 0;
    virtual void LogicalUnitNumber(unsigned char value) = 0;
    virtual void LogicalBlockAddress(unsigned long value) = 0;
    virtual void TransferLength(unsigned short value) = 0;
    virtual void Control(unsigned char value) = 0;
    virtual void ReservedA(unsigned char value) = 0;
    virtual void ReservedB(unsigned char value) = 0;

    unsigned char *CDB() { return CmdDescBlock(); }
    int Timeout() const { return timeout; }
    void Timeout(int seconds) { timeout = seconds; }
    unsigned char *DataBuffer() const { return data; }
    void DataBuffer(unsigned char *buffer) { data = buffer; }
    void ReadCount(unsigned long n) { count = uint32_t(n); }
    void WriteCount(unsigned long n) { count = uint32_t((n & kCountMask) | kWriteBit); }
    unsigned long ReadCount() const { return count & kCountMask; }
    unsigned long WriteCount() const { return count & kCountMask; }
    bool IsWrite() const { return (count & kWriteBit) != 0; }
    unsigned long DataCount() const { return count; }
    // True when the kind could not allocate its own buffer: the command is
    // not to be sent.
    bool AllocationFailed() const { return allocationFailed; }

    unsigned char *SenseBuffer() { return sense; }
    const unsigned char *SenseBuffer() const { return sense; }
    unsigned char SenseKey() const { return platform::SenseKeyOf(sense); }
    bool IsFilemark() const { return (sense[2] & 0x80) != 0; }
    bool IsEndOfMedium() const { return (sense[2] & 0x40) != 0; }
    bool IsIllegalLength() const { return (sense[2] & 0x20) != 0; }
    unsigned long SenseInfo() const { return Be32(&sense[3]); }
    unsigned long SenseLBA() const { return Be32(&sense[3]); }
    unsigned char SenseCode() const { return platform::SenseCodeOf(sense); }
    unsigned char SenseQualifier() const { return platform::SenseQualifierOf(sense); }

protected:
    // Allocates a zeroed buffer owned by the kind; null (and the command
    // marked) when memory is short.
    unsigned char *OwnBuffer(unsigned long size);

    int timeout = kDefaultTimeout;
    unsigned char *data;
    uint32_t count;
    unsigned char sense[kSenseSize] = {};
    unsigned char *owned = nullptr;
    bool allocationFailed = false;
};

// The 6-byte form: unit number in byte 1 bits 7-5, a 21-bit block address in
// byte 1 bits 4-0 and bytes 2-3, the transfer length in byte 4, control in
// byte 5.
class SCSICommand6 : public SCSICommand {
public:
    explicit SCSICommand6(unsigned char *data = nullptr, unsigned short count = 0);
    SCSICommand6(unsigned char opcode, unsigned long lba, unsigned short length);
    unsigned char *CmdDescBlock() override { return cdb; }
    unsigned char Opcode() const override { return cdb[0]; }
    unsigned char LogicalUnitNumber() const override { return cdb[1] >> 5; }
    unsigned long LogicalBlockAddress() const override { return (cdb[1] & 0x1Fu) << 16 | Be16(&cdb[2]); }
    unsigned short TransferLength() const override { return cdb[4]; }
    unsigned char Control() const override { return cdb[5]; }
    unsigned char ReservedA() const override { return 0; }
    unsigned char ReservedB() const override { return 0; }
    void Opcode(unsigned char v) override { cdb[0] = v; }
    void LogicalUnitNumber(unsigned char v) override { cdb[1] = (unsigned char)((cdb[1] & 0x1F) | (v << 5)); }
    void LogicalBlockAddress(unsigned long v) override
    {
        cdb[1] = (unsigned char)((cdb[1] & 0xE0) | ((v >> 16) & 0x1F));
        PutBe16(&cdb[2], v);
    }
    void TransferLength(unsigned short v) override { cdb[4] = (unsigned char)v; }
    void Control(unsigned char v) override { cdb[5] = v; }
    void ReservedA(unsigned char) override {}
    void ReservedB(unsigned char) override {}

protected:
    unsigned char cdb[6] = {};
};

// The 10-byte form: block address in bytes 2-5, transfer length in bytes
// 7-8, control in byte 9; ReservedA byte 1 bits 4-0, ReservedB byte 6.
class SCSICommand10 : public SCSICommand {
public:
    explicit SCSICommand10(unsigned char *data = nullptr, unsigned short count = 0);
    SCSICommand10(unsigned char opcode, unsigned long lba, unsigned short length);
    unsigned char *CmdDescBlock() override { return cdb; }
    unsigned char Opcode() const override { return cdb[0]; }
    unsigned char LogicalUnitNumber() const override { return cdb[1] >> 5; }
    unsigned long LogicalBlockAddress() const override { return Be32(&cdb[2]); }
    unsigned short TransferLength() const override { return (unsigned short)Be16(&cdb[7]); }
    unsigned char Control() const override { return cdb[9]; }
    unsigned char ReservedA() const override { return cdb[1] & 0x1F; }
    unsigned char ReservedB() const override { return cdb[6]; }
    void Opcode(unsigned char v) override { cdb[0] = v; }
    void LogicalUnitNumber(unsigned char v) override { cdb[1] = (unsigned char)((cdb[1] & 0x1F) | (v << 5)); }
    void LogicalBlockAddress(unsigned long v) override { PutBe32(&cdb[2], v); }
    void TransferLength(unsigned short v) override { PutBe16(&cdb[7], v); }
    void Control(unsigned char v) override { cdb[9] = v; }
    void ReservedA(unsigned char v) override { cdb[1] = (unsigned char)((cdb[1] & 0xE0) | (v & 0x1F)); }
    void ReservedB(unsigned char v) override { cdb[6] = v; }

protected:
    unsigned char cdb[10] = {};
};

// The 12-byte form: block address in bytes 2-5, transfer length in bytes
// 8-9; the accessor named Control addresses byte 7 (the format code of the
// optical commands); ReservedA byte 10, ReservedB byte 11.
class SCSICommand12 : public SCSICommand {
public:
    explicit SCSICommand12(unsigned char *data = nullptr, unsigned short count = 0);
    SCSICommand12(unsigned char opcode, unsigned char byte7, unsigned short length);
    unsigned char *CmdDescBlock() override { return cdb; }
    unsigned char Opcode() const override { return cdb[0]; }
    unsigned char LogicalUnitNumber() const override { return cdb[1] >> 5; }
    unsigned long LogicalBlockAddress() const override { return Be32(&cdb[2]); }
    unsigned short TransferLength() const override { return (unsigned short)Be16(&cdb[8]); }
    unsigned char Control() const override { return cdb[7]; }
    unsigned char ReservedA() const override { return cdb[10]; }
    unsigned char ReservedB() const override { return cdb[11]; }
    void Opcode(unsigned char v) override { cdb[0] = v; }
    void LogicalUnitNumber(unsigned char v) override { cdb[1] = (unsigned char)((cdb[1] & 0x1F) | (v << 5)); }
    void LogicalBlockAddress(unsigned long v) override { PutBe32(&cdb[2], v); }
    void TransferLength(unsigned short v) override { PutBe16(&cdb[8], v); }
    void Control(unsigned char v) override { cdb[7] = v; }
    void ReservedA(unsigned char v) override { cdb[10] = v; }
    void ReservedB(unsigned char v) override { cdb[11] = v; }

protected:
    unsigned char cdb[12] = {};
};

// The 16-byte form: an 8-byte block address in bytes 2-9 (the accessors
// give its low 32 bits), a 4-byte transfer length in bytes 10-13 (the
// accessors its low 16 bits), control in byte 15; ReservedA is the service
// action (byte 1, bits 4-0), ReservedB byte 14.
class SCSICommand16 : public SCSICommand {
public:
    explicit SCSICommand16(unsigned char *data = nullptr, unsigned short count = 0);
    unsigned char *CmdDescBlock() override { return cdb; }
    unsigned char Opcode() const override { return cdb[0]; }
    unsigned char LogicalUnitNumber() const override { return 0; }
    unsigned long LogicalBlockAddress() const override { return Be32(&cdb[6]); }
    unsigned short TransferLength() const override { return (unsigned short)Be16(&cdb[12]); }
    unsigned char Control() const override { return cdb[15]; }
    unsigned char ReservedA() const override { return cdb[1] & 0x1F; }
    unsigned char ReservedB() const override { return cdb[14]; }
    void Opcode(unsigned char v) override { cdb[0] = v; }
    void LogicalUnitNumber(unsigned char) override {}
    void LogicalBlockAddress(unsigned long v) override { PutBe32(&cdb[6], v); }
    void TransferLength(unsigned short v) override { PutBe32(&cdb[10], v); }
    void Control(unsigned char v) override { cdb[15] = v; }
    void ReservedA(unsigned char v) override { cdb[1] = (unsigned char)((cdb[1] & 0xE0) | (v & 0x1F)); }
    void ReservedB(unsigned char v) override { cdb[14] = v; }

protected:
    unsigned char cdb[16] = {};
};

// Tape forms: the 6- and 10-byte forms with a time limit of 600 s.
class SCSITapeCommand6 : public SCSICommand6 {
public:
    explicit SCSITapeCommand6(unsigned char *data = nullptr, unsigned short count = 0) : SCSICommand6(data, count)
    {
        timeout = 600;
    }
};

class SCSITapeCommand10 : public SCSICommand10 {
public:
    explicit SCSITapeCommand10(unsigned char *data = nullptr, unsigned short count = 0) : SCSICommand10(data, count)
    {
        timeout = 600;
    }
};

// The dump title of an opcode ("CMD?" for one without a name).
const char *CommandName(unsigned char opcode);
