// SCSI, tapes: rewind, spacing, position, block transfers and the cluster
// backup and restore, and the tape device object's members over them.
// Tape blocks are 512 bytes in fixed-block mode.
#include <cstring>

#include "file/FileSystem.h"
#include "model/FileID.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"
#include "scsi/SDevice.h"
#include "storage/Storage.h"

namespace {
constexpr int kPartialBit = 0x8000;
constexpr int kClusterTimeout = 120;
constexpr unsigned char kFilemarkBit = 0x80, kEomBit = 0x40, kIliBit = 0x20;

// Sends a tape command once; the end of data is 27 as for every command.
int DoTape(unsigned int id, SCSICommand *command)
{
    if (!SCSI::InitFlag())
        return err::NoVolume;
    int result = SCSI::DoOnce(id, command);
    if (result == err::SCSICheckCondition && command->SenseCode() == 0x00 && command->SenseQualifier() == 0x05)
        return err::EndOfFile;
    return result;
}

unsigned char DeviceBit(unsigned long id) { return (unsigned char)(id < 8 ? 1u << id : 0); }

void PrintList(const char *what, const ClusterID *list, int request)
{
    if (!FILESYS_DebugFlag)
        return;
    if (request & kPartialBit) {
        Printf("%s 00: %08x [%02x sectors]\n", what, unsigned(list[0].ID()), unsigned(request & 0x7FFF));
        return;
    }
    for (int i = 0; i < request; ++i)
        Printf("%s %02x: %08x\n", what, unsigned(i), unsigned(list[i].ID()));
}

void DumpSense(const char *title, const unsigned char *sense)
{
    Printf("%s:", title);
    for (int i = 0; i < 18; ++i)
        Printf(" %02x", sense[i]);
    Printf("\n");
}

int Clusters(int request) { return (request & kPartialBit) ? 1 : request; }
}  // namespace

int SCSI::RewindTape(unsigned int id, int immediate)
{
    RewindSCSI rewind(immediate);
    rewind.Timeout(600);
    return DoTape(id, &rewind);
}

int SCSI::SkipBlocks(unsigned int id, int count)
{
    SpaceSCSI space(0, count);
    return DoTape(id, &space);
}

int SCSI::SkipEOD(unsigned int id)
{
    SpaceSCSI space(3, 1);
    return DoTape(id, &space);
}

int SCSI::GetTapePosition(unsigned int id, unsigned char *partition, unsigned long *block, int *eop)
{
    if (!partition || !block)
        return err::SCSIError;
    ReadPositionSCSI position;
    int result = DoTape(id, &position);
    if (result == 0) {
        *partition = (unsigned char)position.Partition();
        *block = position.Position();
        if (eop)
            *eop = position.IsEOP() ? 1 : 0;
    }
    return result;
}

int SCSI::ReadTape(unsigned int id, unsigned char *buffer, unsigned long blocks)
{
    if (!buffer || blocks == 0 || blocks * 512 > SCSICommand::kCountMask)
        return err::SCSIError;
    ReadTapeSCSI read(buffer, blocks);
    return DoTape(id, &read);
}

int SCSI::WriteTape(unsigned int id, const unsigned char *buffer, unsigned long blocks)
{
    if (!buffer || blocks == 0 || blocks * 512 > SCSICommand::kCountMask)
        return err::SCSIError;
    WriteTapeSCSI write(const_cast<unsigned char *>(buffer), blocks);
    return DoTape(id, &write);
}

int SCSI::BackupClusters(unsigned int tape, const ClusterID *list, int request, int *written)
{
    if (written)
        *written = 0;
    if (!list || Clusters(request) <= 0)
        return 0;
    PrintList("BACKUP", list, request);
    unsigned char sense[32] = {};
    unsigned short done = 0;
    int result = theStorage ? theStorage->BackupClusters((unsigned char)tape, const_cast<ClusterID *>(list),
                                                         (unsigned short)request, &done, sense, kClusterTimeout)
                            : err::NoSCSIDevice;
    result = FilterError(result, 0xFF, sense);
    if (result == err::SCSICheckCondition) {
        int at = done < Clusters(request) ? done : Clusters(request) - 1;
        LastSense((unsigned char)(DeviceBit(tape) | DeviceBit(list[at].DiskID())), sense);
        Printf("SCSI::BackupClusters(): UNKNOWN SENSE KEY=%02x ASC=%02x ASCQ=%02x INFO=%08x!\n", sense[2] & 0x0F,
               sense[12], sense[13], unsigned(Be32(&sense[3])));
        DumpSense("BACKUP REQ SENSE", sense);
    } else if (result != 0) {
        Printf("BackupClusters() = %04xH\n", unsigned(result));
        Printf("Device %X:SCSI Card ERROR::%s\n", tape, ErrorText(result));
        result = err::SCSIError;
    }
    if (written)
        *written = done;
    return result;
}

int SCSI::RestoreClusters(unsigned int tape, const ClusterID *list, int request, int *read)
{
    if (read)
        *read = 0;
    if (!list || Clusters(request) <= 0)
        return 0;
    PrintList("RESTORE", list, request);
    unsigned char sense[32] = {};
    unsigned short done = 0;
    int result = theStorage ? theStorage->RestoreClusters((unsigned char)tape, const_cast<ClusterID *>(list),
                                                          (unsigned short)request, &done, sense, kClusterTimeout)
                            : err::NoSCSIDevice;
    result = FilterError(result, 0xFF, sense);
    if (result == err::SCSICheckCondition) {
        int at = done < Clusters(request) ? done : Clusters(request) - 1;
        LastSense((unsigned char)(DeviceBit(tape) | DeviceBit(list[at].DiskID())), sense);
        unsigned char key = sense[2] & 0x0F;
        if (key == 0 && (sense[2] & kFilemarkBit)) {
            result = 0;  // a filemark ends the restore
        } else if (key == 0 && (sense[2] & kEomBit)) {
            Printf("SCSI::RestoreClusters(): END-OF-TAPE!\n");
        } else if (key == 0 && (sense[2] & kIliBit)) {
            Printf("SCSI::RestoreClusters(): BAD-LENGTH!\n");
        } else if (key == 8) {
            Printf("SCSI::RestoreClusters(): END-OF-DATA!\n");
            result = 0;
        } else {
            Printf("SCSI::RestoreClusters(): UNKNOWN SENSE KEY=%02x ASC=%02x ASCQ=%02x INFO=%08x!\n", key, sense[12],
                   sense[13], unsigned(Be32(&sense[3])));
            DumpSense("RESTORE REQ SENSE", sense);
        }
    } else if (result != 0) {
        Printf("RestoreClusters() = %04xH\n", unsigned(result));
        Printf("Device %X:SCSI Card ERROR::%s\n", tape, ErrorText(result));
        result = err::SCSIError;
    }
    if (read)
        *read = done;
    return result;
}

// ------------------------------------------------------------ TapeDevice

int TapeDevice::RewindTape(int immediate) { return SCSI::RewindTape(id, immediate); }
int TapeDevice::SkipBlocks(int count) { return SCSI::SkipBlocks(id, count); }
int TapeDevice::SkipEOD() { return SCSI::SkipEOD(id); }
int TapeDevice::GetTapePosition(unsigned char *partition, unsigned long *block, int *eop)
{
    return SCSI::GetTapePosition(id, partition, block, eop);
}
int TapeDevice::ReadTapeBuffer(unsigned char *buffer, unsigned long size) { return SCSI::ReadTape(id, buffer, size); }
int TapeDevice::WriteTapeBuffer(const unsigned char *buffer, unsigned long size)
{
    return SCSI::WriteTape(id, buffer, size);
}
