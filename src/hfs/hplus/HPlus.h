// The HFS+ engine's shared types and constants: its result codes, its
// limits, the Unicode name, the fork data and the mount table of every
// partition it knows. The engine is plain procedural code over this table:
// every operation returns an int (0 success, a positive engine error or a
// negative code of the operation), throws nothing, and keeps on-disk values
// big-endian and in-memory values in host order.
//
// No locks: the table is process-wide and every caller serialises its calls
// (the interchange engine holds its bus lock around the Mac disk facade, the
// file system manager types one device at a time).
#pragma once

#include <cstdint>

namespace hplus {

// Result codes of the engine, a space of their own. Statuses of the SCSI
// manager are passed on unchanged and share it.
constexpr int cOutOfMemory = 1;
constexpr int cScsiReadError = 2;
constexpr int cScsiWriteError = 3;
constexpr int cNotHFSDisk = 4;
constexpr int cSectorSizeMismatch = 5;
constexpr int cBadPartitionTable = 6;
constexpr int cPartitionTooBig = 7;
constexpr int cBTreeTooBig = 8;
constexpr int cErrorWritingExtentsFile = 9;
constexpr int cErrorWritingCatalogFile = 10;
constexpr int cBadKey = 11;
constexpr int cInvalidValue = 12;
constexpr int cBadExtent = 13;
constexpr int cErrorWritingExtent = 14;
constexpr int cNoPartitionInfo = 15;
constexpr int cWrongVolType = 16;
constexpr int cCannotAllocSpace = 17;
constexpr int cReadTooBig = 18;
constexpr int cBTreeFull = 19;
constexpr int cInvalidBTreeNode = 20;

// The sector routines' answer when their one-sector bounce buffer cannot be
// had.
constexpr int cNoBounceBuffer = -84;
// A name given by a caller whose decomposed form does not fit a UniStr.
constexpr int cNameTooLong = -608;

// Offset of the embedded volume's signature inside the HFS wrapper's MDB.
constexpr int cHPlusSigwordOffset = 124;

// Engine-wide limits.
constexpr int cMaxNameLength = 255;
constexpr int cMaxKeyLength = 516;
constexpr int SIZEOF_UNISTR = 512;
constexpr int SIZEOF_CATKEY = 518;
constexpr int cDebugErrorCode = 999;

// Signatures.
constexpr uint16_t kHPlusSignature = 0x482B;    // "H+"
constexpr uint16_t kHFSXSignature = 0x4858;     // "HX"
constexpr uint16_t kHFSSignature = 0x4244;      // "BD", the MDB
constexpr uint16_t kDriverSignature = 0x4552;   // "ER", the driver descriptor map
constexpr uint16_t kPartMapSignature = 0x504D;  // "PM", a partition map entry
constexpr uint16_t kHPlusVersion = 4;

// Volume kinds of a mount record.
constexpr uint32_t kKindUnknown = 0;
constexpr uint32_t kKindHFS = 1;           // the MDB only
constexpr uint32_t kKindHPlusBare = 2;     // HFS+ at byte 1024 of the device, no map
constexpr uint32_t kKindHPlusWrapped = 3;  // HFS+ inside an HFS wrapper

// The mount table's extent: one adapter, the SCSI layer's device ids 0 to 35
// (as the file system manager passes them) and five partitions a device.
constexpr int kAdapters = 1;
constexpr int kDevices = 36;
constexpr int kPartitions = 5;

// A Unicode name: a length and up to 255 UTF-16 units, host order in memory
// (on disk the big-endian HFSUniStr255).
struct UniStr {
    uint16_t length;
    uint16_t unicode[255];
};
static_assert(sizeof(UniStr) == SIZEOF_UNISTR);

// One extent in memory: first allocation block and block count.
struct LargeExtentDesc {
    uint32_t startBlock;
    uint32_t blockCount;
};

// A fork in memory: the 64-bit logical size as two halves, clump size, total
// blocks and eight extents.
struct UForkData {
    uint32_t logicalSizeHigh;
    uint32_t logicalSizeLow;
    uint32_t clumpSize;
    uint32_t totalBlocks;
    LargeExtentDesc extents[8];
};

// The HFS master directory block, every field in its published order and
// width, host order.
struct HFSExtent {
    uint16_t startBlock;
    uint16_t blockCount;
};
struct MDBCopy {
    uint16_t drSigWord;
    uint32_t drCrDate;
    uint32_t drLsMod;
    uint16_t drAtrb;
    uint16_t drNmFls;
    uint16_t drVBMSt;
    uint16_t drAllocPtr;
    uint16_t drNmAlBlks;
    uint32_t drAlBlkSiz;
    uint32_t drClpSiz;
    uint16_t drAlBlSt;  // first allocation block, in 512-byte sectors
    uint32_t drNxtCNID;
    uint16_t drFreeBks;
    uint8_t drVN[28];  // length byte and 27 characters, as on disk
    uint32_t drVolBkUp;
    uint16_t drVSeqNum;
    uint32_t drWrCnt;
    uint32_t drXTClpSiz;
    uint32_t drCTClpSiz;
    uint16_t drNmRtDirs;
    uint32_t drFilCnt;
    uint32_t drDirCnt;
    uint8_t drFndrInfo[32];
    uint16_t drEmbedSigWord;
    HFSExtent drEmbedExtent;
    uint32_t drXTFlSize;
    HFSExtent drXTExtRec[3];
    uint32_t drCTFlSize;
    HFSExtent drCTExtRec[3];
};

// The HFS+ volume header, from the signature to the write count, then the
// encodings bitmap, the Finder information and the five special files.
struct VolumeHeaderCopy {
    uint16_t signature;
    uint16_t version;
    uint32_t attributes;
    uint32_t lastMountedVersion;
    uint32_t journalInfoBlock;
    uint32_t createDate;
    uint32_t modifyDate;
    uint32_t backupDate;
    uint32_t checkedDate;
    uint32_t fileCount;
    uint32_t folderCount;
    uint32_t blockSize;
    uint32_t totalBlocks;
    uint32_t freeBlocks;
    uint32_t nextAllocation;
    uint32_t rsrcClumpSize;
    uint32_t dataClumpSize;
    uint32_t nextCatalogID;
    uint32_t writeCount;
    uint64_t encodingsBitmap;
    uint8_t finderInfo[32];
    UForkData allocationFile;
    UForkData extentsFile;
    UForkData catalogFile;
    UForkData attributesFile;
    UForkData startupFile;
};

// The allocation bitmap's state of a mounted volume; the bitmap code owns it.
struct BitmapState {
    void *cache;
    uint32_t cacheBlocks;
    uint32_t freeBlocks;
};

// One B-tree's control block (catalog or extents); the B-tree code owns it.
struct BT_HEADER {
    uint16_t treeDepth;
    uint32_t rootNode;
    uint32_t leafRecords;
    uint32_t firstLeafNode;
    uint32_t lastLeafNode;
    uint16_t nodeSize;
    uint16_t maxKeyLength;
    uint32_t totalNodes;
    uint32_t freeNodes;
    uint32_t clumpSize;
    uint8_t btreeType;
    uint8_t keyCompareType;
    uint32_t attributes;
    void *nodeMap;
};

// An open catalog record in the name hash; the catalog code defines it.
struct CatRecNode;

constexpr int kNameHashBuckets = 997;

// The mount record of one partition.
struct HMNT_RECORD {
    uint8_t adapter;
    uint8_t device;
    uint8_t partition;  // 0-based position among the device's "Apple_HFS" partitions
    uint32_t volumeKind;
    uint8_t volInfoChanged;
    uint8_t btHeadersChanged;
    CatRecNode *nameHash[kNameHashBuckets];
    uint32_t volumeStart;  // first device sector of the volume
    uint16_t sectorSize;   // device sector size, bytes
    MDBCopy mdb;
    VolumeHeaderCopy vh;
    uint16_t extentsPerRecord;
    BitmapState bitmap;
    BT_HEADER catalogTree;
    BT_HEADER extentsTree;
};

// The mount table, [adapter][device][partition − 1].
extern HMNT_RECORD hmountrec[kAdapters][kDevices][kPartitions];

// The allocation block size of a mounted volume: the MDB's for HFS, the
// volume header's otherwise.
inline uint32_t AllocationBlockSize(const HMNT_RECORD *r)
{
    return r->volumeKind == kKindHFS ? r->mdb.drAlBlkSiz : r->vh.blockSize;
}

}  // namespace hplus
