// The host records of the fixed structures of an Apple-partitioned medium
// and of a classic HFS volume: the driver descriptor record (physical block
// 0), a partition map entry (physical blocks 1 to n), the boot block header
// (logical block 0 of the volume) and the master directory block (logical
// block 2, its alternate copy in the second-to-last logical block). Each
// holds every field of the published layout in order, as a plain integer
// of the same width and signedness, so that a read, change and write keeps
// every field; text fields are held NUL-terminated. HFSLayout.h holds the
// on-disk offsets; HFSLow.h reads and writes them.
#pragma once

#include <cstdint>

// Driver descriptor record.
struct Block0 {
    uint16_t sbSig;       // 0x4552, "ER"
    uint16_t sbBlkSize;   // device block size
    uint32_t sbBlkCount;  // blocks on the device
    uint16_t sbDevType;
    uint16_t sbDevId;
    uint32_t sbData;
    uint16_t sbDrvrCount;  // driver descriptors that follow
    uint32_t ddBlock;      // first driver's start block
    uint16_t ddSize;       // its size in blocks
    uint16_t ddType;       // its system type
    uint16_t ddPad[243];   // the other driver descriptors and the pad
};

// Partition map entry.
struct HFSPartition {
    uint16_t pmSig;  // 0x504D, "PM" (0x5453, "TS", is the old format)
    uint16_t pmSigPad;
    uint32_t pmMapBlkCnt;    // entries in the map
    uint32_t pmPyPartStart;  // physical block of the partition's start
    uint32_t pmPartBlkCnt;   // its length in blocks
    char pmPartName[33];     // 32 bytes on disk, not always terminated there
    char pmParType[33];
    uint32_t pmLgDataStart;  // first logical block of the data area
    uint32_t pmDataCnt;      // blocks of the data area
    uint32_t pmPartStatus;
    uint32_t pmLgBootStart;
    uint32_t pmBootSize;
    uint32_t pmBootAddr;
    uint32_t pmBootAddr2;
    uint32_t pmBootEntry;
    uint32_t pmBootEntry2;
    uint32_t pmBootCksum;
    char pmProcessor[17];  // 16 bytes on disk
    uint16_t pmPad[188];
};

// Boot block header; the seven names are 16-byte length-prefixed fields.
struct BootBlkHdr {
    int16_t bbID;  // 0x4C4B, "LK", when the volume is bootable
    int32_t bbEntry;
    int16_t bbVersion;
    int16_t bbPageFlags;
    char bbSysName[16];
    char bbShellName[16];
    char bbDbg1Name[16];
    char bbDbg2Name[16];
    char bbScreenName[16];
    char bbHelloName[16];
    char bbScrapName[16];
    int16_t bbCntFCBs;
    int16_t bbCntEvts;
    int32_t bb128KSHeap;
    int32_t bb256KSHeap;
    int32_t bbSysHeapSize;
    int16_t filler;
    int32_t bbSysHeapExtra;
    int32_t bbSysHeapFract;
};

// One extent: first allocation block and count.
struct ExtDescriptor {
    uint16_t xdrStABN;
    uint16_t xdrNumABlks;
};
using ExtDataRec = ExtDescriptor[3];

// Master directory block.
struct MDB {
    int16_t drSigWord;  // 0x4244, "BD"
    uint32_t drCrDate;  // Mac time
    uint32_t drLsMod;
    int16_t drAtrb;       // bit 8 cleanly unmounted, bit 7 locked
    uint16_t drNmFls;     // files in the root folder
    uint16_t drVBMSt;     // first block of the allocation bitmap
    uint16_t drAllocPtr;  // where the next allocation search starts
    uint16_t drNmAlBlks;  // allocation blocks
    int32_t drAlBlkSiz;   // bytes per allocation block
    int32_t drClpSiz;
    uint16_t drAlBlSt;  // first logical block of allocation block 0
    uint32_t drNxtCNID;
    uint16_t drFreeBks;
    char drVN[28];  // volume name, 27 characters at most
    uint32_t drVolBkUp;
    uint16_t drVSeqNum;
    uint32_t drWrCnt;
    int32_t drXTClpSiz;
    int32_t drCTClpSiz;
    uint16_t drNmRtDirs;
    int32_t drFilCnt;
    int32_t drDirCnt;
    int32_t drFndrInfo[8];
    uint16_t drEmbedSigWord;  // an embedded volume's signature
    ExtDescriptor drEmbedExtent;
    int32_t drXTFlSize;
    ExtDataRec drXTExtRec;
    int32_t drCTFlSize;
    ExtDataRec drCTExtRec;
};

namespace hfs {

constexpr uint16_t kDDRSignature = 0x4552;    // "ER"
constexpr uint16_t kPMSignature = 0x504D;     // "PM"
constexpr uint16_t kOldPMSignature = 0x5453;  // "TS"
constexpr int16_t kHFSSignature = 0x4244;     // "BD"

}  // namespace hfs

// ---- Catalog and extents overflow records (the B*-trees' contents) ----

// Catalog key: parent directory id and name. Packed: length byte, reserved
// byte, parent id, then the name as a 32-byte length-prefixed field, cut
// after the key length (the packed length is key length + 1, even).
struct CatKeyRec {
    uint8_t ckrKeyLen;  // 6 + name length, plus 1 for an even name length
    int8_t ckrResrv1;
    uint32_t ckrParID;
    char ckrCName[32];  // NUL-terminated, 31 characters at most
};

// Extents overflow key: which fork of which file, and the first allocation
// block of the fork that the record maps. Packed in 8 bytes.
struct ExtKeyRec {
    uint8_t xkrKeyLen;  // always 7
    uint8_t xkrFkType;  // 0 data fork, 255 resource fork
    uint32_t xkrFNum;
    uint16_t xkrFABN;
};

struct HFSPoint {
    int16_t v, h;
};

struct HFSRect {
    int16_t top, left, bottom, right;
};

// Finder information of a folder (DInfo) and its extension (DXInfo).
struct DInfo {
    HFSRect frRect;  // the folder's window
    int16_t frFlags;
    HFSPoint frLocation;
    int16_t frView;
};

struct DXInfo {
    HFSPoint frScroll;
    int32_t frOpenChain;
    int16_t frUnused;
    int16_t frComment;
    int32_t frPutAway;
};

// Finder information of a file (FInfo) and its extension (FXInfo).
struct FInfo {
    uint32_t fdType;  // four characters, the first in the high byte
    uint32_t fdCreator;
    int16_t fdFlags;
    HFSPoint fdLocation;
    int16_t fdFldr;
};

struct FXInfo {
    int16_t fdIconID;
    int16_t fdUnused[3];
    int8_t fdScript;
    int8_t fdXFlags;
    int16_t fdComment;
    int32_t fdPutAway;
};

// Catalog data record types.
enum : int8_t { cdrDirRec = 1, cdrFilRec = 2, cdrThdRec = 3, cdrFThdRec = 4 };

// Catalog data: the record type and every field of the directory (70 bytes
// packed), file (102) or thread record (46) it is.
struct CatDataRec {
    int8_t cdrType;
    int8_t cdrResrv2;
    union {
        struct {
            int16_t dirFlags;
            uint16_t dirVal;  // entries in the directory
            uint32_t dirDirID;
            uint32_t dirCrDat, dirMdDat, dirBkDat;  // Mac time
            DInfo dirUsrInfo;
            DXInfo dirFndrInfo;
            int32_t dirResrv[4];
        } dir;
        struct {
            int8_t filFlags;  // bit 0 locked
            int8_t filTyp;
            FInfo filUsrWds;
            uint32_t filFlNum;  // the file's id
            uint16_t filStBlk;  // first allocation block of the data fork
            int32_t filLgLen;   // data fork: bytes of data
            int32_t filPyLen;   //            bytes allocated
            uint16_t filRStBlk;
            int32_t filRLgLen;
            int32_t filRPyLen;
            uint32_t filCrDat, filMdDat, filBkDat;
            FXInfo filFndrInfo;
            uint16_t filClpSize;
            ExtDataRec filExtRec;   // first extents of the data fork
            ExtDataRec filRExtRec;  // and of the resource fork
            int32_t filResrv;
        } fil;
        struct {
            int32_t thdResrv[2];
            uint32_t thdParID;  // parent of the directory or file
            char thdCName[32];  // its name
        } dthd, fthd;
    } u;
};

namespace hfs {

// Catalog node ids with fixed roles; new files and directories get ids from
// kFirstUserCNID up.
enum : uint32_t {
    kRootParentCNID = 1,
    kRootCNID = 2,
    kExtentsFileCNID = 3,
    kCatalogFileCNID = 4,
    kBadBlocksFileCNID = 5,
    kFirstUserCNID = 16,
};

}  // namespace hfs
