// The on-disk layouts of the structures the classic HFS engine reads and
// writes, one table of named offsets each, pinned by static_asserts: a
// layout change fails the build, not a customer's disk. Every integer is
// big-endian (util/BigEndian.h through the d_ family of HFSData.h).
#pragma once

#include <cstddef>

namespace hfs {

constexpr size_t kBlockSize = 512;

// Driver descriptor record, physical block 0.
namespace ddr {
constexpr size_t kSig = 0, kBlkSize = 2, kBlkCount = 4, kDevType = 8, kDevId = 10, kData = 12, kDrvrCount = 16,
                 kDdBlock = 18, kDdSize = 22, kDdType = 24, kPad = 26, kPadWords = 243;
static_assert(kPad + 2 * kPadWords == kBlockSize);
}  // namespace ddr

// Partition map entry, one per physical block from block 1.
namespace pm {
constexpr size_t kSig = 0, kSigPad = 2, kMapBlkCnt = 4, kPyPartStart = 8, kPartBlkCnt = 12, kPartName = 16,
                 kParType = 48, kLgDataStart = 80, kDataCnt = 84, kPartStatus = 88, kLgBootStart = 92, kBootSize = 96,
                 kBootAddr = 100, kBootAddr2 = 104, kBootEntry = 108, kBootEntry2 = 112, kBootCksum = 116,
                 kProcessor = 120, kPad = 136, kPadWords = 188;
constexpr size_t kNameSize = 32, kTypeSize = 32, kProcessorSize = 16;
static_assert(kParType == kPartName + kNameSize && kLgDataStart == kParType + kTypeSize);
static_assert(kPad == kProcessor + kProcessorSize && kPad + 2 * kPadWords == kBlockSize);
}  // namespace pm

// Boot block header, logical block 0; the boot code follows it and fills
// logical block 1 too.
namespace bb {
constexpr size_t kID = 0, kEntry = 2, kVersion = 6, kPageFlags = 8, kSysName = 10, kShellName = 26, kDbg1Name = 42,
                 kDbg2Name = 58, kScreenName = 74, kHelloName = 90, kScrapName = 106, kCntFCBs = 122, kCntEvts = 124,
                 k128KSHeap = 126, k256KSHeap = 130, kSysHeapSize = 134, kFiller = 138, kSysHeapExtra = 140,
                 kSysHeapFract = 144, kHeaderSize = 148;
constexpr size_t kNameSize = 16;
constexpr size_t kCodeSize = 2 * kBlockSize - kHeaderSize;  // 364 bytes in block 0, 512 in block 1
static_assert(kShellName == kSysName + kNameSize && kCntFCBs == kScrapName + kNameSize);
static_assert(kCodeSize == 876);
}  // namespace bb

// Master directory block, logical block 2.
namespace mdb {
constexpr size_t kSigWord = 0, kCrDate = 2, kLsMod = 6, kAtrb = 10, kNmFls = 12, kVBMSt = 14, kAllocPtr = 16,
                 kNmAlBlks = 18, kAlBlkSiz = 20, kClpSiz = 24, kAlBlSt = 28, kNxtCNID = 30, kFreeBks = 34, kVN = 36,
                 kVolBkUp = 64, kVSeqNum = 68, kWrCnt = 70, kXTClpSiz = 74, kCTClpSiz = 78, kNmRtDirs = 82,
                 kFilCnt = 84, kDirCnt = 88, kFndrInfo = 92, kEmbedSigWord = 124, kEmbedExtent = 126, kXTFlSize = 130,
                 kXTExtRec = 134, kCTFlSize = 146, kCTExtRec = 150, kEnd = 162;
constexpr size_t kVNSize = 28, kExtRecSize = 12;
static_assert(kVolBkUp == kVN + kVNSize && kEmbedSigWord == kFndrInfo + 8 * 4);
static_assert(kCTFlSize == kXTExtRec + kExtRecSize && kEnd == kCTExtRec + kExtRecSize);
}  // namespace mdb

}  // namespace hfs
