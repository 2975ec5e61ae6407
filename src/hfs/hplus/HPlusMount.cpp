/*
 * Keeps the mount table and moves volumes in and out of it: finds a device's partitions, tells the
 * volume kinds apart, and reads and writes the MDB or volume header. MountPart drives most of
 * this. It detects the kind, which may scan the partition map into the records, then reads the
 * volume information and sets up the B-trees, with the bitmap too for HFS+. UnMountPart takes
 * these down and writes changed volume information last. Device access goes through an installed
 * DeviceIO or, without one, the SCSI manager.
 */
#include "hfs/hplus/HPlusMount.h"

#include <cstring>
#include <memory>
#include <new>

#include "hfs/HFSLayout.h"
#include "hfs/hplus/HPlusIO.h"
#include "hfs/hplus/HPlusLayout.h"
#include "scsi/SDevice.h"
#include "util/BigEndian.h"

namespace hplus {

// Static storage starts zeroed, so a record nobody has filled reads as kKindUnknown with sector
// size 0 and MDB signature 0. The code here and the getters above it test for these values.
HMNT_RECORD hmountrec[kAdapters][kDevices][kPartitions];

namespace {

// While this is set, capacity queries, reads and writes go to it and G_SCSI is not consulted.
const DeviceIO *gDeviceIO = nullptr;

bool ValidDevice(int adapter, int device)
{
    return adapter >= 0 && adapter < kAdapters && device >= 0 && device < kDevices;
}

// Sector sizes the engine can address in 512-byte units.
bool UsableSectorSize(unsigned long size) { return size >= 512 && size <= 32768 && size % 512 == 0; }

// Gives a zero-filled buffer, or null instead of an exception when memory runs out; callers turn
// null into cOutOfMemory.
std::unique_ptr<uint8_t[]> SectorBuffer(unsigned long size)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]());
}

// The device's sector size for a scan: 0 with the status set when the
// device cannot say or says something the engine cannot use.
unsigned long ScanSectorSize(int adapter, int device, int *status)
{
    unsigned long size = GetSectorSize(adapter, device, status);
    if (size == 0) {
        // A device may succeed and still report length 0. That needs an error code of its own,
        // while a status the device did set is kept.
        if (*status == 0)
            *status = cSectorSizeMismatch;
        return 0;
    }
    if (!UsableSectorSize(size)) {
        *status = cSectorSizeMismatch;
        return 0;
    }
    return size;
}

// Sets a record's sector size from the device when the scan left it 0.
int EnsureSectorSize(HMNT_RECORD *r)
{
    // A size already in the record is used without asking the device, so a record kept across a
    // change to a medium with another sector size has to be cleared or scanned again first.
    if (r->sectorSize != 0)
        return 0;
    int status = 0;
    unsigned long size = ScanSectorSize(r->adapter, r->device, &status);
    if (size == 0)
        return status;
    // The cast loses nothing, because ScanSectorSize refuses sizes above 32768.
    r->sectorSize = uint16_t(size);
    return 0;
}

// An extent takes four bytes on disk, the start block and then the count, which is why the extent
// records below advance by 4 * i.
HFSExtent GetHFSExtent(const uint8_t *p) { return {be::Get16(p), be::Get16(p + 2)}; }
void PutHFSExtent(uint8_t *p, const HFSExtent &e)
{
    be::Put16(p, e.startBlock);
    be::Put16(p + 2, e.blockCount);
}

// Expects `b` at the first byte of the MDB, not of the device sector that holds it. Every field of
// `m` is set, which matters because ReadVolInfo passes an uninitialised one; a field added to
// MDBCopy needs a line here and in EncodeMDB.
void DecodeMDB(const uint8_t *b, MDBCopy *m)
{
    using namespace hfs::mdb;
    m->drSigWord = be::Get16(b + kSigWord);
    m->drCrDate = be::Get32(b + kCrDate);
    m->drLsMod = be::Get32(b + kLsMod);
    m->drAtrb = be::Get16(b + kAtrb);
    m->drNmFls = be::Get16(b + kNmFls);
    m->drVBMSt = be::Get16(b + kVBMSt);
    m->drAllocPtr = be::Get16(b + kAllocPtr);
    m->drNmAlBlks = be::Get16(b + kNmAlBlks);
    m->drAlBlkSiz = be::Get32(b + kAlBlkSiz);
    m->drClpSiz = be::Get32(b + kClpSiz);
    m->drAlBlSt = be::Get16(b + kAlBlSt);
    m->drNxtCNID = be::Get32(b + kNxtCNID);
    m->drFreeBks = be::Get16(b + kFreeBks);
    std::memcpy(m->drVN, b + kVN, kVNSize);
    m->drVolBkUp = be::Get32(b + kVolBkUp);
    m->drVSeqNum = be::Get16(b + kVSeqNum);
    m->drWrCnt = be::Get32(b + kWrCnt);
    m->drXTClpSiz = be::Get32(b + kXTClpSiz);
    m->drCTClpSiz = be::Get32(b + kCTClpSiz);
    m->drNmRtDirs = be::Get16(b + kNmRtDirs);
    m->drFilCnt = be::Get32(b + kFilCnt);
    m->drDirCnt = be::Get32(b + kDirCnt);
    std::memcpy(m->drFndrInfo, b + kFndrInfo, sizeof m->drFndrInfo);
    m->drEmbedSigWord = be::Get16(b + kEmbedSigWord);
    m->drEmbedExtent = GetHFSExtent(b + kEmbedExtent);
    m->drXTFlSize = be::Get32(b + kXTFlSize);
    m->drCTFlSize = be::Get32(b + kCTFlSize);
    for (int i = 0; i < 3; ++i) {
        m->drXTExtRec[i] = GetHFSExtent(b + kXTExtRec + 4 * i);
        m->drCTExtRec[i] = GetHFSExtent(b + kCTExtRec + 4 * i);
    }
}

// Overwrites only the fields MDBCopy knows and leaves the other bytes of `b` as they are, so the
// buffer should already hold the sector read from disk.
void EncodeMDB(const MDBCopy *m, uint8_t *b)
{
    using namespace hfs::mdb;
    be::Put16(b + kSigWord, m->drSigWord);
    be::Put32(b + kCrDate, m->drCrDate);
    be::Put32(b + kLsMod, m->drLsMod);
    be::Put16(b + kAtrb, m->drAtrb);
    be::Put16(b + kNmFls, m->drNmFls);
    be::Put16(b + kVBMSt, m->drVBMSt);
    be::Put16(b + kAllocPtr, m->drAllocPtr);
    be::Put16(b + kNmAlBlks, m->drNmAlBlks);
    be::Put32(b + kAlBlkSiz, m->drAlBlkSiz);
    be::Put32(b + kClpSiz, m->drClpSiz);
    be::Put16(b + kAlBlSt, m->drAlBlSt);
    be::Put32(b + kNxtCNID, m->drNxtCNID);
    be::Put16(b + kFreeBks, m->drFreeBks);
    std::memcpy(b + kVN, m->drVN, kVNSize);
    be::Put32(b + kVolBkUp, m->drVolBkUp);
    be::Put16(b + kVSeqNum, m->drVSeqNum);
    be::Put32(b + kWrCnt, m->drWrCnt);
    be::Put32(b + kXTClpSiz, m->drXTClpSiz);
    be::Put32(b + kCTClpSiz, m->drCTClpSiz);
    be::Put16(b + kNmRtDirs, m->drNmRtDirs);
    be::Put32(b + kFilCnt, m->drFilCnt);
    be::Put32(b + kDirCnt, m->drDirCnt);
    std::memcpy(b + kFndrInfo, m->drFndrInfo, sizeof m->drFndrInfo);
    be::Put16(b + kEmbedSigWord, m->drEmbedSigWord);
    PutHFSExtent(b + kEmbedExtent, m->drEmbedExtent);
    be::Put32(b + kXTFlSize, m->drXTFlSize);
    be::Put32(b + kCTFlSize, m->drCTFlSize);
    for (int i = 0; i < 3; ++i) {
        PutHFSExtent(b + kXTExtRec + 4 * i, m->drXTExtRec[i]);
        PutHFSExtent(b + kCTExtRec + 4 * i, m->drCTExtRec[i]);
    }
}

void DecodeVolumeHeader(const uint8_t *b, VolumeHeaderCopy *h)
{
    h->signature = be::Get16(b + vh::kSignature);
    h->version = be::Get16(b + vh::kVersion);
    h->attributes = be::Get32(b + vh::kAttributes);
    h->lastMountedVersion = be::Get32(b + vh::kLastMountedVersion);
    h->journalInfoBlock = be::Get32(b + vh::kJournalInfoBlock);
    h->createDate = GetDate(b + vh::kCreateDate);
    h->modifyDate = GetDate(b + vh::kModifyDate);
    h->backupDate = GetDate(b + vh::kBackupDate);
    h->checkedDate = GetDate(b + vh::kCheckedDate);
    h->fileCount = be::Get32(b + vh::kFileCount);
    h->folderCount = be::Get32(b + vh::kFolderCount);
    h->blockSize = be::Get32(b + vh::kBlockSize);
    h->totalBlocks = be::Get32(b + vh::kTotalBlocks);
    h->freeBlocks = be::Get32(b + vh::kFreeBlocks);
    h->nextAllocation = be::Get32(b + vh::kNextAllocation);
    h->rsrcClumpSize = be::Get32(b + vh::kRsrcClumpSize);
    h->dataClumpSize = be::Get32(b + vh::kDataClumpSize);
    h->nextCatalogID = be::Get32(b + vh::kNextCatalogID);
    h->writeCount = be::Get32(b + vh::kWriteCount);
    h->encodingsBitmap = Get64BitWord(b + vh::kEncodingsBitmap);
    std::memcpy(h->finderInfo, b + vh::kFinderInfo, vh::kFinderInfoSize);
    // The forks are read with all eight extents, whatever the record's extentsPerRecord says, so
    // no extent of the caller's local header stays uninitialised.
    GetForkData(&h->allocationFile, b + vh::kAllocationFile, fork::kExtentCount);
    GetForkData(&h->extentsFile, b + vh::kExtentsFile, fork::kExtentCount);
    GetForkData(&h->catalogFile, b + vh::kCatalogFile, fork::kExtentCount);
    GetForkData(&h->attributesFile, b + vh::kAttributesFile, fork::kExtentCount);
    GetForkData(&h->startupFile, b + vh::kStartupFile, fork::kExtentCount);
}

// `extents` is how many extents of each fork are written. With 8, the four forks fill bytes 112 to
// 431 and end exactly where the startup file's fork data begins, at 432.
void EncodeVolumeHeader(const VolumeHeaderCopy *h, long extents, uint8_t *b)
{
    be::Put16(b + vh::kSignature, h->signature);
    be::Put16(b + vh::kVersion, h->version);
    be::Put32(b + vh::kAttributes, h->attributes);
    be::Put32(b + vh::kLastMountedVersion, h->lastMountedVersion);
    be::Put32(b + vh::kJournalInfoBlock, h->journalInfoBlock);
    be::Put32(b + vh::kCreateDate, h->createDate);
    be::Put32(b + vh::kModifyDate, h->modifyDate);
    be::Put32(b + vh::kBackupDate, h->backupDate);
    be::Put32(b + vh::kCheckedDate, h->checkedDate);
    be::Put32(b + vh::kFileCount, h->fileCount);
    be::Put32(b + vh::kFolderCount, h->folderCount);
    be::Put32(b + vh::kBlockSize, h->blockSize);
    be::Put32(b + vh::kTotalBlocks, h->totalBlocks);
    be::Put32(b + vh::kFreeBlocks, h->freeBlocks);
    be::Put32(b + vh::kNextAllocation, h->nextAllocation);
    be::Put32(b + vh::kRsrcClumpSize, h->rsrcClumpSize);
    be::Put32(b + vh::kDataClumpSize, h->dataClumpSize);
    be::Put32(b + vh::kNextCatalogID, h->nextCatalogID);
    be::Put32(b + vh::kWriteCount, h->writeCount);
    Put64BitWord(h->encodingsBitmap, b + vh::kEncodingsBitmap);
    std::memcpy(b + vh::kFinderInfo, h->finderInfo, vh::kFinderInfoSize);
    PutForkData(b, int(vh::kAllocationFile), &h->allocationFile, extents);
    PutForkData(b, int(vh::kExtentsFile), &h->extentsFile, extents);
    PutForkData(b, int(vh::kCatalogFile), &h->catalogFile, extents);
    PutForkData(b, int(vh::kAttributesFile), &h->attributesFile, extents);
    // The startup file's fork data keeps the bytes read from disk.
}

// Clearing the lowest set bit leaves 0 only for a power of two: 4096 & 4095 is 0, but 6144 & 6143
// is 4096. Zero itself is ruled out first.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A copy of a device's records, put back when a mount fails half-way, so a
// volume that cannot be mounted leaves the table as it found it.
class DeviceSnapshot {
public:
    // All the device's records are copied, not just the one being mounted, because a partition
    // scan may fill any of them.
    DeviceSnapshot(int adapter, int device) : mRecords(hmountrec[adapter][device])
    {
        std::memcpy(mCopy.get(), mRecords, sizeof(HMNT_RECORD) * kPartitions);
    }
    // Puts back raw bytes, pointers included, and frees nothing. Whatever the failed mount
    // allocated has to be released before this runs, or the only pointers to it are overwritten.
    void Restore() { std::memcpy(mRecords, mCopy.get(), sizeof(HMNT_RECORD) * kPartitions); }

private:
    HMNT_RECORD *mRecords;
    std::unique_ptr<HMNT_RECORD[]> mCopy{new HMNT_RECORD[kPartitions]};
};

// The bitmap and both B-trees of an HFS+ record; on failure what was set up
// is released again.
int MountStructures(HMNT_RECORD *r)
{
    int rc = BMapMount(r);
    if (rc != 0)
        return rc;
    rc = BTreeMount(r);
    // The bitmap was set up first, so it has to be released here; the callers' fail only restores
    // the record's bytes.
    if (rc != 0) {
        DeAllocateBitMapCache(r);
        BMapUnMount(r);
    }
    return rc;
}

}  // namespace

// Zeroing the table forgets the hash, bitmap and B-tree pointers of mounted records without
// freeing them, so this belongs before the first mount or after the last unmount.
void InitHPlus()
{
    std::memset(hmountrec, 0, sizeof hmountrec);
    InitByteMaskArray();
    InitDirectoryCache();
    InitOpenCatRecTable();
}

// Takes a 0-based position, unlike MountRecord, whose partitions count from 1. Like InitHPlus it
// frees nothing the record points to, and a position out of range is ignored.
void InitMountrec(int adapter, int device, int position)
{
    if (!ValidDevice(adapter, device) || position < 0 || position >= kPartitions)
        return;
    std::memset(&hmountrec[adapter][device][position], 0, sizeof(HMNT_RECORD));
}

// Null means only that an index is out of range. A slot that was never scanned or mounted still
// gives a pointer, so callers have to look at its fields, such as volumeKind.
HMNT_RECORD *MountRecord(int adapter, int device, int partition)
{
    if (!ValidDevice(adapter, device) || partition < 1 || partition > kPartitions)
        return nullptr;
    return &hmountrec[adapter][device][partition - 1];
}

// Only the pointer is kept, so the object must stay alive as long as it is installed. Null
// switches back to the SCSI manager.
void SetDeviceIO(const DeviceIO *io) { gDeviceIO = io; }

// On an error the length is 0 whatever the device wrote into it, so callers can test the result
// alone. A result of 0 with status 0 is still possible, and ScanSectorSize handles it.
unsigned long GetSectorSize(int adapter, int device, int *status)
{
    int dummy = 0;
    if (status == nullptr)
        status = &dummy;
    if (gDeviceIO != nullptr) {
        unsigned long length = 0;
        *status = gDeviceIO->blockLength(adapter, device, &length);
        return *status == 0 ? length : 0;
    }
    if (G_SCSI == nullptr) {
        *status = cScsiReadError;
        return 0;
    }
    unsigned long length = 0;
    err::Code rc = G_SCSI->ReadCapacity((unsigned char)adapter, (unsigned char)device, &length);
    *status = int(rc);
    return rc == 0 ? length : 0;
}

int ReadAbsoluteSector(int adapter, int device, unsigned long sector, unsigned long count, void *buffer,
                       unsigned long *done)
{
    if (gDeviceIO != nullptr) {
        int rc = gDeviceIO->read(adapter, device, sector, count, buffer);
        // The DeviceIO read gives no count, so success is taken as the full request. On failure
        // `done` is not touched, so callers set it to 0 beforehand.
        if (rc == 0 && done != nullptr)
            *done = count;
        return rc;
    }
    if (G_SCSI == nullptr)
        return cScsiReadError;
    return int(G_SCSI->Read((unsigned char)adapter, (unsigned char)device, sector, count, buffer, done));
}

int WriteAbsoluteSector(int adapter, int device, unsigned long sector, unsigned long count, const void *buffer,
                        unsigned long *done)
{
    if (gDeviceIO != nullptr) {
        int rc = gDeviceIO->write(adapter, device, sector, count, buffer);
        if (rc == 0 && done != nullptr)
            *done = count;
        return rc;
    }
    if (G_SCSI == nullptr)
        return cScsiWriteError;
    return int(G_SCSI->Write((unsigned char)adapter, (unsigned char)device, sector, count, buffer, done));
}

// Walks the partition map one device sector at a time and fills the device's records from the
// first slot, in map order, with the Apple_HFS entries. Only the location fields, sector size and
// extent count are set; volumeKind, the MDB copy and the tree state of a record survive a rescan.
int GetPartInfo(int adapter, int device, int *status)
{
    int dummy = 0;
    if (status == nullptr)
        status = &dummy;
    if (!ValidDevice(adapter, device)) {
        *status = cInvalidValue;
        return 0;
    }
    unsigned long size = ScanSectorSize(adapter, device, status);
    if (size == 0)
        return 0;
    std::unique_ptr<uint8_t[]> buffer = SectorBuffer(size);
    if (!buffer) {
        *status = cOutOfMemory;
        return 0;
    }
    uint8_t *b = buffer.get();
    unsigned long done = 0;
    int rc = ReadAbsoluteSector(adapter, device, 0, 1, b, &done);
    if (rc != 0) {
        *status = rc;
        return 0;
    }
    if (be::Get16(b + hfs::ddr::kSig) != kDriverSignature) {
        *status = cNotHFSDisk;
        return 0;
    }
    // The map is read in steps of device sectors, so its block size has to equal the device's. A
    // map written for 512-byte blocks on a device with 2048-byte sectors ends here.
    if (be::Get16(b + hfs::ddr::kBlkSize) != size) {
        *status = cSectorSizeMismatch;
        return 0;
    }
    unsigned long sector = 1;
    if (ReadAbsoluteSector(adapter, device, sector, 1, b, &done) != 0) {
        *status = cScsiReadError;
        return 0;
    }
    // The count is taken from the first entry, before the loop reuses the buffer for later ones.
    // It is signed, so a value with the top bit set gives no pass through the loop at all.
    int32_t entries = int32_t(be::Get32(b + hfs::pm::kMapBlkCnt));
    int found = 0;
    static constexpr char kAppleHFS[] = "Apple_HFS";
    for (; entries > 0; --entries) {
        if (be::Get16(b + hfs::pm::kSig) != kPartMapSignature) {
            *status = cBadPartitionTable;
            return 0;
        }
        const uint8_t *type = b + hfs::pm::kParType;
        // sizeof counts the terminating zero, so ten bytes are compared and a longer type name
        // that merely begins with Apple_HFS does not match.
        if (std::memcmp(type, kAppleHFS, sizeof kAppleHFS) == 0) {
            if (found == kPartitions) {
                // The table keeps five partitions a device.
                *status = cInvalidValue;
                return 0;
            }
            HMNT_RECORD &r = hmountrec[adapter][device][found];
            r.adapter = uint8_t(adapter);
            r.device = uint8_t(device);
            r.partition = uint8_t(found);
            r.volumeStart = be::Get32(b + hfs::pm::kPyPartStart);
            // Three is the extent count of an MDB record; ReadVolInfo sets this again once the
            // kind is known.
            r.extentsPerRecord = 3;
            r.sectorSize = uint16_t(size);
            ++found;
        }
        if (ReadAbsoluteSector(adapter, device, ++sector, 1, b, &done) != 0) {
            *status = cScsiReadError;
            return found;
        }
    }
    *status = 0;
    return found;
}

// Looks for HFS+ directly on the device first, then for a driver descriptor and partition map.
// Detection changes the table: the scan fills records, and a single partition also gets its MDB
// copy and, when wrapped, its volumeKind. A result of 0 with status 0 means the reads worked but
// no known signature was found.
int DetectVolType(int adapter, int device, int *status)
{
    if (status == nullptr)
        return cInvalidValue;
    if (!ValidDevice(adapter, device)) {
        *status = cInvalidValue;
        return 0;
    }
    unsigned long size = ScanSectorSize(adapter, device, status);
    if (size == 0)
        return 0;
    std::unique_ptr<uint8_t[]> buffer = SectorBuffer(size);
    if (!buffer) {
        *status = cOutOfMemory;
        return 0;
    }
    uint8_t *b = buffer.get();
    unsigned long done = 0;
    // Byte 1024 is in device sector 2 at offset 0 with 512-byte sectors, and in sector 0 at offset
    // 1024 with 2048-byte ones.
    if (ReadAbsoluteSector(adapter, device, 1024 / size, 1, b, &done) != 0) {
        *status = cScsiReadError;
        return 0;
    }
    if (be::Get16(b + 1024 % size) == kHPlusSignature) {
        *status = 0;
        return int(kKindHPlusBare);
    }
    int rc = ReadAbsoluteSector(adapter, device, 0, 1, b, &done);
    if (rc != 0) {
        *status = rc;
        return 0;
    }
    if (be::Get16(b) != kDriverSignature) {
        *status = 0;
        return 0;
    }
    int partitions = GetPartInfo(adapter, device, status);
    // With several HFS partitions none is checked for an embedded HFS+ volume; the device counts
    // as plain HFS.
    if (partitions > 1) {
        *status = 0;
        return int(kKindHFS);
    }
    if (partitions == 0)
        return 0;  // a map without an HFS partition: the scan's status
    HMNT_RECORD *first = &hmountrec[adapter][device][0];
    std::memset(b, 0, size);
    rc = ReadVolInfo(kKindHFS, first, b);
    if (rc != 0) {
        *status = rc;
        return 0;
    }
    *status = 0;
    // ReadVolInfo puts the MDB at the start of the buffer for any sector size, so the embedded
    // signature is at byte 124 without further offset.
    if (be::Get16(b + cHPlusSigwordOffset) == kHPlusSignature) {
        first->volumeKind = kKindHPlusWrapped;
        return int(kKindHPlusWrapped);
    }
    return int(kKindHFS);
}

// What gets mounted depends on the kind: a bare HFS+ volume always uses the device's first record,
// a wrapped one the record asked for, and plain HFS every partition the scan finds. On failure the
// device's records return to their state before the call.
bool MountPart(int adapter, int device, int partition, int *status)
{
    int dummy = 0;
    if (status == nullptr)
        status = &dummy;
    HMNT_RECORD *r = MountRecord(adapter, device, partition);
    if (r == nullptr) {
        *status = cInvalidValue;
        return false;
    }
    // Taken before detection, since detection already writes into the records.
    DeviceSnapshot snapshot(adapter, device);
    auto fail = [&](int rc) {
        *status = rc;
        snapshot.Restore();
        return false;
    };
    // A kind already in the record is used as it stands, with no new detection.
    if (r->volumeKind == kKindUnknown) {
        int kind = DetectVolType(adapter, device, status);
        if (kind == 0)
            return fail(*status);
        r->volumeKind = uint32_t(kind);
    }
    HMNT_RECORD *first = &hmountrec[adapter][device][0];
    switch (r->volumeKind) {
    case kKindHPlusBare: {
        // No map names this volume: it is the whole device from sector 0.
        first->adapter = uint8_t(adapter);
        first->device = uint8_t(device);
        first->partition = 0;
        first->volumeStart = 0;
        first->volumeKind = kKindHPlusBare;
        int rc = 0;
        unsigned long size = ScanSectorSize(adapter, device, &rc);
        if (size == 0)
            return fail(rc);
        first->sectorSize = uint16_t(size);
        if ((rc = ReadVolInfo(kKindHPlusBare, first, nullptr)) != 0)
            return fail(rc);
        if ((rc = MountStructures(first)) != 0)
            return fail(rc);
        *status = 0;
        return true;
    }
    case kKindHPlusWrapped: {
        // Reads the wrapper's MDB, so volumeStart must still be the partition's own start here;
        // further down it is moved to the embedded volume.
        int rc = ReadVolInfo(kKindHFS, r, nullptr);
        if (rc != 0)
            return fail(rc);
        // The wrapper's first allocation block, then the embedded volume's
        // first block, both turned into device sectors in this order.
        uint64_t start = r->volumeStart;
        // drAlBlSt counts 512-byte sectors and the embedded start counts allocation blocks. With
        // volumeStart 64, drAlBlSt 16, embedded block 10, 4096-byte blocks and 2048-byte sectors
        // this gives 64 + 4 + 20 = 88.
        start += r->mdb.drAlBlSt / (r->sectorSize / 512);
        start += uint64_t(r->mdb.drEmbedExtent.startBlock) * r->mdb.drAlBlkSiz / r->sectorSize;
        // The sum is kept in 64 bits because a 16-bit block number times a 32-bit block size can
        // exceed 32 bits, while the record's field holds only 32.
        if (start > 0xFFFFFFFFu)
            return fail(cNotHFSDisk);
        r->volumeStart = uint32_t(start);
        // This has to follow the new volumeStart: the header is looked up at byte 1024 from there,
        // which is now inside the embedded volume.
        if ((rc = ReadVolInfo(kKindHPlusWrapped, r, nullptr)) != 0)
            return fail(rc);
        if ((rc = MountStructures(r)) != 0)
            return fail(rc);
        *status = 0;
        return true;
    }
    case kKindHFS: {
        // Scans again even after a detection, because a kind set earlier skips detection and the
        // records' locations may not be filled.
        int partitions = GetPartInfo(adapter, device, status);
        if (*status != 0)
            return fail(*status);
        for (int i = 0; i < partitions; ++i) {
            HMNT_RECORD *p = &hmountrec[adapter][device][i];
            int rc = ReadVolInfo(kKindHFS, p, nullptr);
            if (rc == 0)
                rc = BTreeMount(p);
            if (rc != 0) {
                // The trees of the records before i are taken down while their state is still in
                // the table; fail overwrites it with the snapshot.
                for (int j = 0; j < i; ++j)
                    BTreeUnmount(&hmountrec[adapter][device][j]);
                return fail(rc);
            }
        }
        *status = 0;
        return true;
    }
    default: return fail(cWrongVolType);
    }
}

bool UnMountPart(HMNT_RECORD *record)
{
    if (record == nullptr)
        return false;
    DeleteHashTable(record);
    DeAllocateBitMapCache(record);
    BMapUnMount(record);
    // The volume information is written only after the trees were taken down without error. On a
    // failure here volInfoChanged is left as it is and WriteVolInfo is not called.
    if (BTreeUnmount(record) != 0)
        return false;
    return WriteVolInfo(record) == 0;
}

// Reads the third 512-byte unit of the volume and checks it as an MDB or a volume header,
// depending on `kind`. A caller's buffer needs room for 512 bytes and keeps the raw sector, which
// DetectVolType relies on; with null a temporary one is used.
int ReadVolInfo(unsigned long kind, HMNT_RECORD *record, unsigned char *buffer)
{
    if (record == nullptr)
        return cInvalidValue;
    int rc = EnsureSectorSize(record);
    if (rc != 0)
        return rc;
    std::unique_ptr<uint8_t[]> own;
    if (buffer == nullptr) {
        own = SectorBuffer(record->sectorSize);
        if (!own)
            return cOutOfMemory;
        buffer = own.get();
    }
    // An MDB holds three extents per file and HFS+ fork data eight. The value is set before the
    // read, so it changes even if the checks below fail.
    record->extentsPerRecord = kind == kKindHFS ? 3 : 8;
    unsigned long done = 0;
    if ((rc = MacReadSector(record, kVolInfoUnit, 1, buffer, &done)) != 0)
        return rc;
    if (kind == kKindHFS) {
        // Decoding into a local keeps the record's previous MDB copy intact when the sector turns
        // out not to be valid.
        MDBCopy m;
        DecodeMDB(buffer, &m);
        // The block size has to be a nonzero multiple of 512 because block transfers divide it
        // into 512-byte units.
        if (m.drSigWord != kHFSSignature || m.drAlBlkSiz == 0 || m.drAlBlkSiz % 512 != 0)
            return cNotHFSDisk;
        record->mdb = m;
    } else {
        VolumeHeaderCopy h;
        DecodeVolumeHeader(buffer, &h);
        // An HFSX volume may order its catalog by binary comparison, which
        // this engine's order would corrupt on the first write.
        if (h.signature != kHPlusSignature || h.version != kHPlusVersion || h.blockSize < 512 ||
            !IsPowerOfTwo(h.blockSize))
            return cNotHFSDisk;
        record->vh = h;
    }
    return 0;
}

int WriteVolInfo(HMNT_RECORD *record)
{
    if (record == nullptr)
        return cInvalidValue;
    // Nothing to write: the device is not asked.
    if (!record->volInfoChanged)
        return 0;
    int rc = EnsureSectorSize(record);
    if (rc != 0)
        return rc;
    std::unique_ptr<uint8_t[]> buffer = SectorBuffer(record->sectorSize);
    if (!buffer)
        return cOutOfMemory;
    uint8_t *b = buffer.get();
    unsigned long done = 0;
    bool hfs = record->volumeKind == kKindHFS;
    // The sector is read first so that bytes the encoders do not write, such as the startup file's
    // fork data, go back to disk unchanged.
    if (MacReadSector(record, kVolInfoUnit, 1, b, &done) != 0)
        return hfs ? -1 : cScsiReadError;
    if (hfs)
        EncodeMDB(&record->mdb, b);
    else
        EncodeVolumeHeader(&record->vh, record->extentsPerRecord, b);
    if ((rc = MacWriteSector(record, kVolInfoUnit, 1, b, &done)) != 0)
        return rc;
    // Cleared only once the write has succeeded, so after a failure the next call tries again.
    record->volInfoChanged = 0;
    return 0;
}

// Returns the position after the last extent read, which is 80 bytes past `source` for eight
// extents. With a smaller count the remaining entries of data->extents keep their old values.
const unsigned char *GetForkData(UForkData *data, const unsigned char *source, long extents)
{
    if (data == nullptr || source == nullptr)
        return nullptr;
    if (extents < 0)
        extents = 0;
    // The limit keeps the loop inside the eight-entry extents array.
    if (extents > long(fork::kExtentCount))
        extents = long(fork::kExtentCount);
    GetLogicalSize(source + fork::kLogicalSize, &data->logicalSizeHigh, &data->logicalSizeLow);
    data->clumpSize = be::Get32(source + fork::kClumpSize);
    data->totalBlocks = be::Get32(source + fork::kTotalBlocks);
    const unsigned char *p = source + fork::kExtents;
    for (long i = 0; i < extents; ++i, p += fork::kExtentSize) {
        data->extents[i].startBlock = be::Get32(p);
        data->extents[i].blockCount = be::Get32(p + 4);
    }
    return p;
}

// Returns the offset from the start of `buffer`, not the number of bytes written: position 112
// with eight extents gives 192. With fewer extents the later ones in the buffer are left as they
// were. A null pointer gives cInvalidValue, which shares the return value with offsets.
int PutForkData(unsigned char *buffer, int position, const UForkData *data, long extents)
{
    if (buffer == nullptr || data == nullptr)
        return cInvalidValue;
    if (extents < 0)
        extents = 0;
    if (extents > long(fork::kExtentCount))
        extents = long(fork::kExtentCount);
    unsigned char *p = buffer + position;
    PutLogicalSize(data->logicalSizeHigh, data->logicalSizeLow, p + fork::kLogicalSize);
    be::Put32(p + fork::kClumpSize, data->clumpSize);
    be::Put32(p + fork::kTotalBlocks, data->totalBlocks);
    p += fork::kExtents;
    for (long i = 0; i < extents; ++i, p += fork::kExtentSize) {
        be::Put32(p, data->extents[i].startBlock);
        be::Put32(p + 4, data->extents[i].blockCount);
    }
    return int(p - buffer);
}

}  // namespace hplus
