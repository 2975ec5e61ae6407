/*
 * Builds the command objects of each CDB length, manages the data buffer a command may own, and
 * turns commands into readable dumps. The base class keeps the data pointer and count, while the
 * 6-, 10- and 12-byte constructors taking an opcode fill the descriptor through their own field
 * setters and leave the buffer unset. Whoever attaches or allocates a buffer must also set the
 * count, since neither step derives it from the other.
 */
#include "scsi/SCSICommand.h"

#include <cstring>
#include <new>

#include "rtx/RTXDebug.h"

// The result depends on the host's byte order: on a little-endian machine 0x1234 lies in memory as
// 34 12 and comes back as 0x3412.
unsigned short Swap16(unsigned short value)
{
    unsigned char b[sizeof value];
    std::memcpy(b, &value, sizeof value);
    return (unsigned short)Be16(b);
}

unsigned long Swap24(unsigned long value)
{
    unsigned char b[sizeof value];
    std::memcpy(b, &value, sizeof value);
    return Be24(b);
}

unsigned long Swap32(unsigned long value)
{
    unsigned char b[sizeof value];
    std::memcpy(b, &value, sizeof value);
    return Be32(b);
}

// A count given here has the direction bit clear, so it means data from the device; sending data
// needs WriteCount afterwards.
SCSICommand::SCSICommand(unsigned char *data, unsigned short count) : data(data), count(count) {}

// Frees just the buffer from OwnBuffer; one passed in by the caller stays the caller's.
SCSICommand::~SCSICommand() { delete[] owned; }

unsigned char *SCSICommand::OwnBuffer(unsigned long size)
{
    // A second call invalidates the pointer returned by the first.
    delete[] owned;
    owned = new (std::nothrow) unsigned char[size]();
    allocationFailed = owned == nullptr;
    data = owned;
    return owned;
}

void SCSICommand::DumpData()
{
    // ReadCount masks off the direction bit, so this serves writes too: 0x80200 dumps 512 bytes.
    if (data && ReadCount())
        DumpBuffer("??DATA??", data, int(ReadCount()));
}

void SCSICommand::DumpCmd()
{
    unsigned char *c = CmdDescBlock();
    int length = c[0] < 0x20 ? 6 : c[0] < 0xA0 ? 10 : 12;
    // A 12-byte command whose opcode is below 0xA0 would otherwise be cut to 6 or 10 bytes.
    if (dynamic_cast<SCSICommand12 *>(this))
        length = 12;
    DumpBuffer(CommandName(c[0]), c, length);
}

SCSICommand6::SCSICommand6(unsigned char *data, unsigned short count) : SCSICommand(data, count) {}

SCSICommand6::SCSICommand6(unsigned char opcode, unsigned long lba, unsigned short length) : SCSICommand(nullptr, 0)
{
    Opcode(opcode);
    LogicalBlockAddress(lba);
    // Byte 4 keeps the low eight bits, so a length of 256 is stored as 0.
    TransferLength(length);
}

SCSICommand10::SCSICommand10(unsigned char *data, unsigned short count) : SCSICommand(data, count) {}

SCSICommand10::SCSICommand10(unsigned char opcode, unsigned long lba, unsigned short length) : SCSICommand(nullptr, 0)
{
    Opcode(opcode);
    LogicalBlockAddress(lba);
    TransferLength(length);
}

SCSICommand12::SCSICommand12(unsigned char *data, unsigned short count) : SCSICommand(data, count) {}

SCSICommand12::SCSICommand12(unsigned char opcode, unsigned char byte7, unsigned short length) : SCSICommand(nullptr, 0)
{
    Opcode(opcode);
    // In this form Control writes byte 7, not the last byte.
    Control(byte7);
    TransferLength(length);
}

SCSICommand16::SCSICommand16(unsigned char *data, unsigned short count) : SCSICommand(data, count) {}

const char *CommandName(unsigned char opcode)
{
    switch (opcode) {
    case 0x00: return "TEST_UNIT_READY";
    case 0x01: return "REWIND";
    case 0x03: return "REQUEST_SENSE";
    case 0x04: return "FORMAT_UNIT";
    case 0x08: return "READ(6)";
    case 0x0A: return "WRITE(6)";
    case 0x10: return "WRITE_FILEMARKS";
    case 0x11: return "SPACE";
    case 0x12: return "INQUIRY";
    case 0x15: return "MODE_SELECT(6)";
    case 0x19: return "ERASE_TAPE";
    case 0x1A: return "MODE_SENSE(6)";
    case 0x1B: return "LOAD/START_UNIT";
    case 0x1D: return "SEND_DIAGNOSTIC";
    case 0x1E: return "PREVENT_REMOVAL";
    case 0x23: return "READ_FORMAT_CAP";
    case 0x25: return "READ_CAPACITY";
    case 0x28: return "READ(10)";
    case 0x2A: return "WRITE(10)/CDVD_CAP";
    case 0x2B: return "LOCATE";
    case 0x2C: return "ERASE_DISK";
    case 0x34: return "READ_POSITION";
    case 0x37: return "READ_DEFECTS";
    case 0x38: return "COPY(10)";
    case 0x4D: return "LOG_SENSE";
    case 0x55: return "MODE_SELECT(10)";
    case 0x5A: return "MODE_SENSE(10)";
    case 0x9E: return "READ_CAPACITY(16)";
    case 0xAC: return "GET_PERFORMANCE";
    case 0xAD: return "READ_DISC_STRUCT";
    case 0xB6: return "SET_STREAMING";
    case 0xBB: return "SET_CD_SPEED";
    default: return "CMD?";
    }
}
