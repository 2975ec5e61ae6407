// The driver descriptor record, partition map entries, boot blocks and the
// master directory block: decoded from and encoded into block images
// through the layout tables, and moved through the block layer.
#include "hfs/HFSLow.h"

#include <cstring>

#include "hfs/HFSBlock.h"
#include "hfs/HFSData.h"
#include "hfs/HFSLayout.h"

namespace {

using namespace hfs;

// A text field of `width` bytes on disk into a terminated host string of
// width + 1 bytes.
void GetText(const unsigned char *field, char *dest, size_t width)
{
    std::memcpy(dest, field, width);
    dest[width] = 0;
}

// Zero-filled to the width, then the text, cut at the width.
void PutText(unsigned char *field, const char *src, size_t width)
{
    std::memset(field, 0, width);
    std::memcpy(field, src, strnlen(src, width));
}

void GetName(const unsigned char *field, char *dest, size_t size) { d_fetchstr(&field, dest, unsigned(size)); }

void PutName(unsigned char *field, const char *src, size_t size) { d_storestr(&field, src, unsigned(size)); }

void GetExtents(const unsigned char *p, ExtDataRec rec)
{
    for (int i = 0; i < 3; ++i, p += 4) {
        rec[i].xdrStABN = d_getuw(p);
        rec[i].xdrNumABlks = d_getuw(p + 2);
    }
}

void PutExtents(unsigned char *p, const ExtDataRec rec)
{
    for (int i = 0; i < 3; ++i, p += 4) {
        d_putuw(p, rec[i].xdrStABN);
        d_putuw(p + 2, rec[i].xdrNumABlks);
    }
}

}  // namespace

void hfs::DecodeDDR(const unsigned char *b, Block0 *d)
{
    d->sbSig = d_getuw(b + ddr::kSig);
    d->sbBlkSize = d_getuw(b + ddr::kBlkSize);
    d->sbBlkCount = d_getul(b + ddr::kBlkCount);
    d->sbDevType = d_getuw(b + ddr::kDevType);
    d->sbDevId = d_getuw(b + ddr::kDevId);
    d->sbData = d_getul(b + ddr::kData);
    d->sbDrvrCount = d_getuw(b + ddr::kDrvrCount);
    d->ddBlock = d_getul(b + ddr::kDdBlock);
    d->ddSize = d_getuw(b + ddr::kDdSize);
    d->ddType = d_getuw(b + ddr::kDdType);
    for (size_t i = 0; i < ddr::kPadWords; ++i)
        d->ddPad[i] = d_getuw(b + ddr::kPad + 2 * i);
}

void hfs::EncodeDDR(const Block0 *d, unsigned char *b)
{
    d_putuw(b + ddr::kSig, d->sbSig);
    d_putuw(b + ddr::kBlkSize, d->sbBlkSize);
    d_putul(b + ddr::kBlkCount, d->sbBlkCount);
    d_putuw(b + ddr::kDevType, d->sbDevType);
    d_putuw(b + ddr::kDevId, d->sbDevId);
    d_putul(b + ddr::kData, d->sbData);
    d_putuw(b + ddr::kDrvrCount, d->sbDrvrCount);
    d_putul(b + ddr::kDdBlock, d->ddBlock);
    d_putuw(b + ddr::kDdSize, d->ddSize);
    d_putuw(b + ddr::kDdType, d->ddType);
    for (size_t i = 0; i < ddr::kPadWords; ++i)
        d_putuw(b + ddr::kPad + 2 * i, d->ddPad[i]);
}

void hfs::DecodePMEntry(const unsigned char *b, HFSPartition *m)
{
    m->pmSig = d_getuw(b + pm::kSig);
    m->pmSigPad = d_getuw(b + pm::kSigPad);
    m->pmMapBlkCnt = d_getul(b + pm::kMapBlkCnt);
    m->pmPyPartStart = d_getul(b + pm::kPyPartStart);
    m->pmPartBlkCnt = d_getul(b + pm::kPartBlkCnt);
    GetText(b + pm::kPartName, m->pmPartName, pm::kNameSize);
    GetText(b + pm::kParType, m->pmParType, pm::kTypeSize);
    m->pmLgDataStart = d_getul(b + pm::kLgDataStart);
    m->pmDataCnt = d_getul(b + pm::kDataCnt);
    m->pmPartStatus = d_getul(b + pm::kPartStatus);
    m->pmLgBootStart = d_getul(b + pm::kLgBootStart);
    m->pmBootSize = d_getul(b + pm::kBootSize);
    m->pmBootAddr = d_getul(b + pm::kBootAddr);
    m->pmBootAddr2 = d_getul(b + pm::kBootAddr2);
    m->pmBootEntry = d_getul(b + pm::kBootEntry);
    m->pmBootEntry2 = d_getul(b + pm::kBootEntry2);
    m->pmBootCksum = d_getul(b + pm::kBootCksum);
    GetText(b + pm::kProcessor, m->pmProcessor, pm::kProcessorSize);
    for (size_t i = 0; i < pm::kPadWords; ++i)
        m->pmPad[i] = d_getuw(b + pm::kPad + 2 * i);
}

void hfs::EncodePMEntry(const HFSPartition *m, unsigned char *b)
{
    d_putuw(b + pm::kSig, m->pmSig);
    d_putuw(b + pm::kSigPad, m->pmSigPad);
    d_putul(b + pm::kMapBlkCnt, m->pmMapBlkCnt);
    d_putul(b + pm::kPyPartStart, m->pmPyPartStart);
    d_putul(b + pm::kPartBlkCnt, m->pmPartBlkCnt);
    PutText(b + pm::kPartName, m->pmPartName, pm::kNameSize);
    PutText(b + pm::kParType, m->pmParType, pm::kTypeSize);
    d_putul(b + pm::kLgDataStart, m->pmLgDataStart);
    d_putul(b + pm::kDataCnt, m->pmDataCnt);
    d_putul(b + pm::kPartStatus, m->pmPartStatus);
    d_putul(b + pm::kLgBootStart, m->pmLgBootStart);
    d_putul(b + pm::kBootSize, m->pmBootSize);
    d_putul(b + pm::kBootAddr, m->pmBootAddr);
    d_putul(b + pm::kBootAddr2, m->pmBootAddr2);
    d_putul(b + pm::kBootEntry, m->pmBootEntry);
    d_putul(b + pm::kBootEntry2, m->pmBootEntry2);
    d_putul(b + pm::kBootCksum, m->pmBootCksum);
    PutText(b + pm::kProcessor, m->pmProcessor, pm::kProcessorSize);
    for (size_t i = 0; i < pm::kPadWords; ++i)
        d_putuw(b + pm::kPad + 2 * i, m->pmPad[i]);
}

namespace {

// The boot block header's seven names in order, with their offsets.
constexpr size_t kBootNames = 7;
char (*BootNameField(BootBlkHdr *bb, size_t i))[16]
{
    char(*fields[kBootNames])[16] = {&bb->bbSysName,    &bb->bbShellName, &bb->bbDbg1Name, &bb->bbDbg2Name,
                                     &bb->bbScreenName, &bb->bbHelloName, &bb->bbScrapName};
    return fields[i];
}
constexpr size_t kBootNameOffsets[kBootNames] = {bb::kSysName,    bb::kShellName, bb::kDbg1Name, bb::kDbg2Name,
                                                 bb::kScreenName, bb::kHelloName, bb::kScrapName};

}  // namespace

void hfs::DecodeBBHeader(const unsigned char *b, BootBlkHdr *h)
{
    h->bbID = d_getsw(b + bb::kID);
    h->bbEntry = d_getsl(b + bb::kEntry);
    h->bbVersion = d_getsw(b + bb::kVersion);
    h->bbPageFlags = d_getsw(b + bb::kPageFlags);
    for (size_t i = 0; i < kBootNames; ++i)
        GetName(b + kBootNameOffsets[i], *BootNameField(h, i), bb::kNameSize);
    h->bbCntFCBs = d_getsw(b + bb::kCntFCBs);
    h->bbCntEvts = d_getsw(b + bb::kCntEvts);
    h->bb128KSHeap = d_getsl(b + bb::k128KSHeap);
    h->bb256KSHeap = d_getsl(b + bb::k256KSHeap);
    h->bbSysHeapSize = d_getsl(b + bb::kSysHeapSize);
    h->filler = d_getsw(b + bb::kFiller);
    h->bbSysHeapExtra = d_getsl(b + bb::kSysHeapExtra);
    h->bbSysHeapFract = d_getsl(b + bb::kSysHeapFract);
}

void hfs::EncodeBBHeader(const BootBlkHdr *h, unsigned char *b)
{
    d_putsw(b + bb::kID, h->bbID);
    d_putsl(b + bb::kEntry, h->bbEntry);
    d_putsw(b + bb::kVersion, h->bbVersion);
    d_putsw(b + bb::kPageFlags, h->bbPageFlags);
    for (size_t i = 0; i < kBootNames; ++i)
        PutName(b + kBootNameOffsets[i], *BootNameField(const_cast<BootBlkHdr *>(h), i), bb::kNameSize);
    d_putsw(b + bb::kCntFCBs, h->bbCntFCBs);
    d_putsw(b + bb::kCntEvts, h->bbCntEvts);
    d_putsl(b + bb::k128KSHeap, h->bb128KSHeap);
    d_putsl(b + bb::k256KSHeap, h->bb256KSHeap);
    d_putsl(b + bb::kSysHeapSize, h->bbSysHeapSize);
    d_putsw(b + bb::kFiller, h->filler);
    d_putsl(b + bb::kSysHeapExtra, h->bbSysHeapExtra);
    d_putsl(b + bb::kSysHeapFract, h->bbSysHeapFract);
}

void hfs::DecodeMDB(const unsigned char *b, MDB *m)
{
    m->drSigWord = d_getsw(b + mdb::kSigWord);
    m->drCrDate = d_getul(b + mdb::kCrDate);
    m->drLsMod = d_getul(b + mdb::kLsMod);
    m->drAtrb = d_getsw(b + mdb::kAtrb);
    m->drNmFls = d_getuw(b + mdb::kNmFls);
    m->drVBMSt = d_getuw(b + mdb::kVBMSt);
    m->drAllocPtr = d_getuw(b + mdb::kAllocPtr);
    m->drNmAlBlks = d_getuw(b + mdb::kNmAlBlks);
    m->drAlBlkSiz = d_getsl(b + mdb::kAlBlkSiz);
    m->drClpSiz = d_getsl(b + mdb::kClpSiz);
    m->drAlBlSt = d_getuw(b + mdb::kAlBlSt);
    m->drNxtCNID = d_getul(b + mdb::kNxtCNID);
    m->drFreeBks = d_getuw(b + mdb::kFreeBks);
    GetName(b + mdb::kVN, m->drVN, mdb::kVNSize);
    m->drVolBkUp = d_getul(b + mdb::kVolBkUp);
    m->drVSeqNum = d_getuw(b + mdb::kVSeqNum);
    m->drWrCnt = d_getul(b + mdb::kWrCnt);
    m->drXTClpSiz = d_getsl(b + mdb::kXTClpSiz);
    m->drCTClpSiz = d_getsl(b + mdb::kCTClpSiz);
    m->drNmRtDirs = d_getuw(b + mdb::kNmRtDirs);
    m->drFilCnt = d_getsl(b + mdb::kFilCnt);
    m->drDirCnt = d_getsl(b + mdb::kDirCnt);
    for (int i = 0; i < 8; ++i)
        m->drFndrInfo[i] = d_getsl(b + mdb::kFndrInfo + 4 * i);
    m->drEmbedSigWord = d_getuw(b + mdb::kEmbedSigWord);
    m->drEmbedExtent.xdrStABN = d_getuw(b + mdb::kEmbedExtent);
    m->drEmbedExtent.xdrNumABlks = d_getuw(b + mdb::kEmbedExtent + 2);
    m->drXTFlSize = d_getsl(b + mdb::kXTFlSize);
    GetExtents(b + mdb::kXTExtRec, m->drXTExtRec);
    m->drCTFlSize = d_getsl(b + mdb::kCTFlSize);
    GetExtents(b + mdb::kCTExtRec, m->drCTExtRec);
}

void hfs::EncodeMDB(const MDB *m, unsigned char *b)
{
    d_putsw(b + mdb::kSigWord, m->drSigWord);
    d_putul(b + mdb::kCrDate, m->drCrDate);
    d_putul(b + mdb::kLsMod, m->drLsMod);
    d_putsw(b + mdb::kAtrb, m->drAtrb);
    d_putuw(b + mdb::kNmFls, m->drNmFls);
    d_putuw(b + mdb::kVBMSt, m->drVBMSt);
    d_putuw(b + mdb::kAllocPtr, m->drAllocPtr);
    d_putuw(b + mdb::kNmAlBlks, m->drNmAlBlks);
    d_putsl(b + mdb::kAlBlkSiz, m->drAlBlkSiz);
    d_putsl(b + mdb::kClpSiz, m->drClpSiz);
    d_putuw(b + mdb::kAlBlSt, m->drAlBlSt);
    d_putul(b + mdb::kNxtCNID, m->drNxtCNID);
    d_putuw(b + mdb::kFreeBks, m->drFreeBks);
    PutName(b + mdb::kVN, m->drVN, mdb::kVNSize);
    d_putul(b + mdb::kVolBkUp, m->drVolBkUp);
    d_putuw(b + mdb::kVSeqNum, m->drVSeqNum);
    d_putul(b + mdb::kWrCnt, m->drWrCnt);
    d_putsl(b + mdb::kXTClpSiz, m->drXTClpSiz);
    d_putsl(b + mdb::kCTClpSiz, m->drCTClpSiz);
    d_putuw(b + mdb::kNmRtDirs, m->drNmRtDirs);
    d_putsl(b + mdb::kFilCnt, m->drFilCnt);
    d_putsl(b + mdb::kDirCnt, m->drDirCnt);
    for (int i = 0; i < 8; ++i)
        d_putsl(b + mdb::kFndrInfo + 4 * i, m->drFndrInfo[i]);
    d_putuw(b + mdb::kEmbedSigWord, m->drEmbedSigWord);
    d_putuw(b + mdb::kEmbedExtent, m->drEmbedExtent.xdrStABN);
    d_putuw(b + mdb::kEmbedExtent + 2, m->drEmbedExtent.xdrNumABlks);
    d_putsl(b + mdb::kXTFlSize, m->drXTFlSize);
    PutExtents(b + mdb::kXTExtRec, m->drXTExtRec);
    d_putsl(b + mdb::kCTFlSize, m->drCTFlSize);
    PutExtents(b + mdb::kCTExtRec, m->drCTExtRec);
}

int l_getddr(hfsvol *vol, Block0 *ddr)
{
    block b;
    if (b_readpb(vol, 0, b, 1) == -1)
        return -1;
    DecodeDDR(b, ddr);
    return 0;
}

int l_putddr(hfsvol *vol, const Block0 *ddr)
{
    block b;
    EncodeDDR(ddr, b);
    return b_writepb(vol, 0, b, 1);
}

int l_getpmentry(hfsvol *vol, HFSPartition *map, unsigned long bnum)
{
    block b;
    if (b_readpb(vol, bnum, b, 1) == -1)
        return -1;
    DecodePMEntry(b, map);
    return 0;
}

int l_putpmentry(hfsvol *vol, const HFSPartition *map, unsigned long bnum)
{
    block b;
    EncodePMEntry(map, b);
    return b_writepb(vol, bnum, b, 1);
}

int l_getbb(hfsvol *vol, BootBlkHdr *bb, unsigned char *code)
{
    block b;
    if (b_readlb(vol, 0, b) == -1)
        return -1;
    DecodeBBHeader(b, bb);
    if (code) {
        std::memcpy(code, b + bb::kHeaderSize, kBlockSize - bb::kHeaderSize);
        if (b_readlb(vol, 1, code + (kBlockSize - bb::kHeaderSize)) == -1)
            return -1;
    }
    return 0;
}

int l_putbb(hfsvol *vol, const BootBlkHdr *bb, const unsigned char *code)
{
    block b{};
    EncodeBBHeader(bb, b);
    if (code)
        std::memcpy(b + bb::kHeaderSize, code, kBlockSize - bb::kHeaderSize);
    if (b_writelb(vol, 0, b) == -1)
        return -1;
    if (code)
        std::memcpy(b, code + (kBlockSize - bb::kHeaderSize), kBlockSize);
    else
        std::memset(b, 0, kBlockSize);
    return b_writelb(vol, 1, b);
}

int l_getmdb(hfsvol *vol, MDB *mdb, int alternate)
{
    block b;
    if (b_readlb(vol, alternate ? vol->vlen - 2 : 2, b) == -1)
        return -1;
    DecodeMDB(b, mdb);
    return 0;
}

int l_putmdb(hfsvol *vol, const MDB *mdb, int alternate)
{
    block b{};
    EncodeMDB(mdb, b);
    if (b_writelb(vol, 2, b) == -1)
        return -1;
    return alternate ? b_writelb(vol, vol->vlen - 2, b) : 0;
}
