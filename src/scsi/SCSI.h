// The device command layer: every disk, tape and optical command of the
// recorder goes through it. A command is serialised under one of two
// semaphores ("SCSISem" for the devices behind the first card, "SCSISem1"
// for the others), handed to the streaming engine's device interface, and
// its outcome turned into a program-wide code: harmless sense data is
// filtered away, the sense of the last real failure is kept, and Do retries
// once where that helps. On top sit the device bring-up operations:
// identification, transfer negotiation, readiness and mode-page settings.
//
// Calling order: Init, the device layer's scan (GetDeviceType, ResetDevice),
// InitFlag(1); then any task; Quit at shut-down.
#pragma once

#include <atomic>
#include <cstdint>

#include "rtx/ErrorCodes.h"

class ClusterID;
class RTXSemaphore;
class SCSICommand;

class SCSI {
public:
    static void Init();
    static void Quit();
    static void InitFlag(int flag) { initFlag = flag; }
    static int InitFlag() { return initFlag; }

    static err::Code Do(unsigned int id, SCSICommand *command);
    static err::Code DoOnce(unsigned int id, SCSICommand *command);
    // Type 1 synchronous (period factor, offset), type 3 wide (width).
    static err::Code DoNegotiate(unsigned int id, unsigned int type, unsigned int period, unsigned int offset,
                                 unsigned int width);
    static void LastSense(unsigned char deviceBit, const unsigned char *sense);
    static unsigned char LastSenseID() { return lastID; }
    static unsigned char LastSenseKey() { return lastKey; }
    static unsigned char LastSenseCode() { return lastCode; }
    static unsigned char LastSenseQualifier() { return lastQualifier; }
    static unsigned long LastSenseLBA() { return lastLBA; }
    static void LastSenseID(unsigned char v) { lastID = v; }
    static void LastSenseKey(unsigned char v) { lastKey = v; }
    static void LastSenseCode(unsigned char v) { lastCode = v; }
    static void LastSenseQualifier(unsigned char v) { lastQualifier = v; }

    static err::Code ResetTransfers(int id);
    static void Scan();
    static err::Code TestUnitReady(unsigned int id);
    // Timeout in microseconds; 0 sends exactly three TEST UNIT READY.
    static err::Code WaitForDevice(unsigned int id, long long timeout, int start);
    // Buffers: vendor 9 bytes, product 17, revision 5, serial 40; every
    // output but the type may be null.
    static err::Code GetDeviceType(unsigned int id, unsigned int *type, char *vendor, char *product, char *revision,
                                   char *serial, int *tagged, int *removable);
    static err::Code ResetDevice(unsigned int id, unsigned int *type, int *tagged);
    // 1 for host devices (10-byte mode commands), 0 for the card's disks.
    static int UseMMC2(unsigned int id);

    // 1 for a device that can carry a volume (disk, CD/DVD, optical memory;
    // a DVD drive only with a writeable disc).
    static int IsDrive(unsigned int id);

    // Sector, cluster and disk operations. Sector transfers go in requests
    // of at most 131072 bytes under the device's semaphore: err::NoError,
    // err::NoVolume when closed, else err::FileReadError (read) or
    // err::FileWriteError (write); the last-sense record names a check
    // condition.
    static err::Code ReadSectors(unsigned int id, void *buffer, unsigned long lba, unsigned short sectorSize,
                                 int count);
    static err::Code WriteSectors(unsigned int id, const void *data, unsigned long lba, unsigned short sectorSize,
                                  int count);
    static err::Code CheckDrive(unsigned int id, unsigned long *count, unsigned long *size, int *type, int *tagged);
    static err::Code GetDriveSize(unsigned int id, unsigned long *count, unsigned long *size);
    static err::Code CopyClusters(const ClusterID *from, const ClusterID *to, int count);
    static err::Code ZeroClusters(const ClusterID *clusters, int count);
    static err::Code ZeroMemory();
    static err::Code ConfigureRAID(unsigned int id, int mode, int *status);
    static err::Code LockDisk(unsigned int id, int *removable, int wait);
    // removable: 1, 0, or -1 to ask the device.
    static err::Code UnlockDisk(unsigned int id, int removable);
    static err::Code EjectMedia(unsigned int id, int immediate);
    static err::Code LoadMedia(unsigned int id);

    // Tape operations (SCSITape.cpp). Transfers and spacing are sent once:
    // a second try would move the tape again. A read or space that meets
    // the end of data gives 27, a filemark 14 (the sense is kept).
    // The tape status TEST UNIT READY reports (an unknown one is logged
    // under the file-system debug flag).
    enum TapeStatusCode { TapeEmpty = 0, TapeLoading = 1, TapeReady = 2, TapeNotReady = 3, TapeUnknown = 4 };
    static int TapeStatus(unsigned int id);
    // 1 when the medium partition page offers (is able to hold) another
    // partition, or defines one; 0 otherwise or when it cannot be read.
    static int IsTapePartitionable(unsigned int id);
    static int IsTapePartitioned(unsigned int id);
    // Waits up to 60 s for the drive, applies the tape mode settings,
    // loads and holds the cartridge (both sent whatever the wait gave),
    // gives the device 512-byte sectors and marks its object locked; the
    // first failure.
    static err::Code LockTape(unsigned int id, int immediate);
    // Allows removal, then unloads or rewinds; clears the locked mark.
    static err::Code UnlockTape(unsigned int id, int unload, int immediate);
    static err::Code EraseTape(unsigned int id);
    // Reads the position first: the time limit grows with it (600 s and
    // 1 s per 30,000 blocks, at most 1,800 s).
    static err::Code RewindTape(unsigned int id, int immediate);
    // With changePartition, to block 0 of the partition first; the end of
    // data met while standing on the wanted block is a success.
    static err::Code LocateTape(unsigned int id, unsigned long block, int changePartition, unsigned char partition,
                                int immediate);
    // Asks for one additional partition of `kilobytes` (whole megabytes,
    // rounded up) defined by the host.
    static err::Code CreateTapePartition(unsigned int id, int kilobytes);
    // The capacity left (*left; -1 unknown): from the sense bytes with
    // senseMethod, else from the tape capacity log page of partition 0 or
    // 1 as the drive reports it. 1 without a device object, for the
    // drive model that has no such page, or when the drive lists none.
    static err::Code GetTapeKBytesLeft(unsigned int id, long *left, int partition, int senseMethod);
    static err::Code SkipBlocks(unsigned int id, int count);
    static err::Code SkipEOD(unsigned int id);
    static err::Code GetTapePosition(unsigned int id, unsigned char *partition, unsigned long *block, int *eop);
    static err::Code ReadTape(unsigned int id, unsigned char *buffer, unsigned long blocks);
    static err::Code WriteTape(unsigned int id, const unsigned char *buffer, unsigned long blocks);
    // Disk clusters to and from tape through the streaming engine: request
    // is a cluster count, or with bit 0x8000 the sectors of the one cluster
    // listed. The status (failures other than a check condition become 12;
    // a restore that meets a filemark or the end of data succeeds) and, in
    // *done, the clusters moved whole.
    static err::Code BackupClusters(unsigned int tape, const ClusterID *list, int request, int *written);
    static err::Code RestoreClusters(unsigned int tape, const ClusterID *list, int request, int *read);

    // Optical media. The medium type of the mode header; with the other
    // outputs given, the BD-RE flag (1 for a rewritable BD; the caller
    // presets it negative) and, unless a BD answered, the DVD book type.
    // Outputs of a failed query stay unchanged; the last command's code.
    static err::Code GetMediaType(unsigned int id, int *mediumType, int *dvdBookType, int *bdRE);
    // Sets the drive's write speed (kB/s; 0 or more than the drive's own
    // gives the drive's fastest).
    static err::Code SetDVDBurnRate(unsigned int id, unsigned int rate);
    // Non-zero when the loaded medium is write-protected, by the drive
    // model's own test (the disc-structure write-protect bits of the
    // DVD-RAM and BD drives that keep them, else the mode header's bit on
    // the card's devices); 0 when the test fails. Every device kind.
    static int IsTapeWriteProtected(unsigned int id);

    // The semaphore a device id's commands take (by the card count).
    static RTXSemaphore *Semaphore(long id);

    struct Statistics {
        uint32_t doIssue, doDone, doError;
        uint32_t readIssue, readDone, readError;
        uint32_t writeIssue, writeDone, writeError;
    };
    static Statistics Stats();
    // The sector operations count their transfers here.
    static std::atomic<uint32_t> scsiReadIssueCount, scsiReadDoneCount, scsiReadErrorCount;
    static std::atomic<uint32_t> scsiWriteIssueCount, scsiWriteDoneCount, scsiWriteErrorCount;

    // Passes a device interface result through the sense filter (for the
    // sector and cluster operations).
    static err::Code FilterError(err::Code result, int id, const unsigned char *sense);

private:
    static std::atomic<int> initFlag;
    static std::atomic<unsigned char> lastID, lastKey, lastCode, lastQualifier;
    static std::atomic<unsigned long> lastLBA;
};
