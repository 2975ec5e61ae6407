// The driver descriptor record, partition map entries, boot blocks and the
// master directory block: one field list per record, visited by a reader
// and a writer over a block image, so the two directions cannot drift
// apart; the records move through the block layer.
#include "hfs/HFSLow.h"

#include <cstring>

#include "hfs/HFSBlock.h"
#include "hfs/HFSData.h"
#include "hfs/HFSLayout.h"

namespace {

using namespace hfs;

// Decodes fields from a block image.
struct Reader {
    // Start of the block image. Offsets are added to it without a bounds check, so it must cover a
    // whole 512-byte block.
    const unsigned char *b;
    // The type of the record's field picks the overload, and with it the width and sign of what is
    // read. Changing a field's type in the record therefore changes the bytes taken from the disk.
    void operator()(size_t at, int8_t &v) const { v = d_getsb(b + at); }
    void operator()(size_t at, uint8_t &v) const { v = d_getub(b + at); }
    void operator()(size_t at, int16_t &v) const { v = d_getsw(b + at); }
    void operator()(size_t at, uint16_t &v) const { v = d_getuw(b + at); }
    void operator()(size_t at, int32_t &v) const { v = d_getsl(b + at); }
    void operator()(size_t at, uint32_t &v) const { v = d_getul(b + at); }
    // A text field of `width` bytes into a terminated string of width + 1:
    // copied up to its first NUL, the rest zeroed, so what follows a
    // terminator on the medium does not linger in the record.
    void Text(size_t at, char *s, size_t width) const
    {
        // A text that fills its field has no NUL on the medium, so the scan has to stop at the
        // width.
        size_t len = strnlen(reinterpret_cast<const char *>(b + at), width);
        std::memcpy(s, b + at, len);
        // At least one byte is cleared, which supplies the terminator. "Apple" in a 32-byte field
        // copies 5 bytes and zeroes 28, so `s` must have room for width + 1.
        std::memset(s + len, 0, width + 1 - len);
    }
    // A length-prefixed name in a field of `size` bytes.
    void Name(size_t at, char *s, size_t size) const
    {
        // The fetch takes its cursor by address, so it gets a local one and `b` stays at the start
        // of the block.
        const unsigned char *c = b + at;
        d_fetchstr(&c, s, unsigned(size));
    }
};

// Encodes fields into a block image.
struct Writer {
    // Only bytes named by a field list are written. Where a list leaves gaps, the caller has to
    // zero the block first.
    unsigned char *b;
    // The value's type picks the overload just as in Reader, so a field is written at the width it
    // is read with.
    void operator()(size_t at, int8_t v) const { d_putsb(b + at, v); }
    void operator()(size_t at, uint8_t v) const { d_putub(b + at, v); }
    void operator()(size_t at, int16_t v) const { d_putsw(b + at, v); }
    void operator()(size_t at, uint16_t v) const { d_putuw(b + at, v); }
    void operator()(size_t at, int32_t v) const { d_putsl(b + at, v); }
    void operator()(size_t at, uint32_t v) const { d_putul(b + at, v); }
    // Zero-filled to the width, then the text, cut at the width.
    void Text(size_t at, const char *s, size_t width) const
    {
        // The fill comes first so that a short text leaves no old bytes behind it. A text of
        // exactly the width is stored without a terminator.
        std::memset(b + at, 0, width);
        std::memcpy(b + at, s, strnlen(s, width));
    }
    void Name(size_t at, const char *s, size_t size) const
    {
        unsigned char *c = b + at;
        d_storestr(&c, s, unsigned(size));
    }
};

// The field lists. `R` is Block0, HFSPartition, ... or its const form (for
// the writer).
template <class Io, class R>
void VisitDDR(const Io &io, R &d)
{
    // With a Reader each call assigns to the field through a reference; with a Writer the same
    // call passes the field's value. A line added here therefore serves both directions.
    io(ddr::kSig, d.sbSig);
    io(ddr::kBlkSize, d.sbBlkSize);
    io(ddr::kBlkCount, d.sbBlkCount);
    io(ddr::kDevType, d.sbDevType);
    io(ddr::kDevId, d.sbDevId);
    io(ddr::kData, d.sbData);
    io(ddr::kDrvrCount, d.sbDrvrCount);
    io(ddr::kDdBlock, d.ddBlock);
    io(ddr::kDdSize, d.ddSize);
    io(ddr::kDdType, d.ddType);
    // The padding is carried in the record too, so decoding and encoding a block keeps it. The
    // last word lies at 26 + 2 * 242 = 510, the end of the block.
    for (size_t i = 0; i < ddr::kPadWords; ++i)
        io(ddr::kPad + 2 * i, d.ddPad[i]);
}

template <class Io, class R>
void VisitPMEntry(const Io &io, R &m)
{
    io(pm::kSig, m.pmSig);
    io(pm::kSigPad, m.pmSigPad);
    io(pm::kMapBlkCnt, m.pmMapBlkCnt);
    io(pm::kPyPartStart, m.pmPyPartStart);
    io(pm::kPartBlkCnt, m.pmPartBlkCnt);
    // Text, not Name: these fields have no length byte. Reading writes width + 1 bytes, so the
    // record's arrays need 33 bytes here.
    io.Text(pm::kPartName, m.pmPartName, pm::kNameSize);
    io.Text(pm::kParType, m.pmParType, pm::kTypeSize);
    io(pm::kLgDataStart, m.pmLgDataStart);
    io(pm::kDataCnt, m.pmDataCnt);
    io(pm::kPartStatus, m.pmPartStatus);
    io(pm::kLgBootStart, m.pmLgBootStart);
    io(pm::kBootSize, m.pmBootSize);
    io(pm::kBootAddr, m.pmBootAddr);
    io(pm::kBootAddr2, m.pmBootAddr2);
    io(pm::kBootEntry, m.pmBootEntry);
    io(pm::kBootEntry2, m.pmBootEntry2);
    io(pm::kBootCksum, m.pmBootCksum);
    io.Text(pm::kProcessor, m.pmProcessor, pm::kProcessorSize);
    // From offset 136 the 188 words reach 512, so this list too leaves no byte of the block
    // uncovered.
    for (size_t i = 0; i < pm::kPadWords; ++i)
        io(pm::kPad + 2 * i, m.pmPad[i]);
}

template <class Io, class R>
void VisitBBHeader(const Io &io, R &h)
{
    io(bb::kID, h.bbID);
    io(bb::kEntry, h.bbEntry);
    io(bb::kVersion, h.bbVersion);
    io(bb::kPageFlags, h.bbPageFlags);
    // The seven names are 16-byte fields that include the length byte, which leaves 15 for
    // characters.
    io.Name(bb::kSysName, h.bbSysName, bb::kNameSize);
    io.Name(bb::kShellName, h.bbShellName, bb::kNameSize);
    io.Name(bb::kDbg1Name, h.bbDbg1Name, bb::kNameSize);
    io.Name(bb::kDbg2Name, h.bbDbg2Name, bb::kNameSize);
    io.Name(bb::kScreenName, h.bbScreenName, bb::kNameSize);
    io.Name(bb::kHelloName, h.bbHelloName, bb::kNameSize);
    io.Name(bb::kScrapName, h.bbScrapName, bb::kNameSize);
    io(bb::kCntFCBs, h.bbCntFCBs);
    io(bb::kCntEvts, h.bbCntEvts);
    io(bb::k128KSHeap, h.bb128KSHeap);
    io(bb::k256KSHeap, h.bb256KSHeap);
    io(bb::kSysHeapSize, h.bbSysHeapSize);
    // Carried along so that rewriting a header that was read does not change these bytes.
    io(bb::kFiller, h.filler);
    io(bb::kSysHeapExtra, h.bbSysHeapExtra);
    io(bb::kSysHeapFract, h.bbSysHeapFract);
}

// Three extents of (first allocation block, count) from `at`.
template <class Io, class E>
void VisitExtents(const Io &io, size_t at, E *rec, int count)
{
    // Each extent takes two 16-bit fields, hence the step of 4. Three extents from 134 start at
    // 134, 138 and 142 and end at 146, where the next field begins.
    for (int i = 0; i < count; ++i, at += 4) {
        io(at, rec[i].xdrStABN);
        io(at + 2, rec[i].xdrNumABlks);
    }
}

// The list ends at offset 162. A Reader ignores the rest of the block and a Writer leaves it as it
// was.
template <class Io, class R>
void VisitMDB(const Io &io, R &m)
{
    io(mdb::kSigWord, m.drSigWord);
    io(mdb::kCrDate, m.drCrDate);
    io(mdb::kLsMod, m.drLsMod);
    io(mdb::kAtrb, m.drAtrb);
    io(mdb::kNmFls, m.drNmFls);
    io(mdb::kVBMSt, m.drVBMSt);
    io(mdb::kAllocPtr, m.drAllocPtr);
    io(mdb::kNmAlBlks, m.drNmAlBlks);
    io(mdb::kAlBlkSiz, m.drAlBlkSiz);
    io(mdb::kClpSiz, m.drClpSiz);
    io(mdb::kAlBlSt, m.drAlBlSt);
    io(mdb::kNxtCNID, m.drNxtCNID);
    io(mdb::kFreeBks, m.drFreeBks);
    io.Name(mdb::kVN, m.drVN, mdb::kVNSize);
    io(mdb::kVolBkUp, m.drVolBkUp);
    io(mdb::kVSeqNum, m.drVSeqNum);
    io(mdb::kWrCnt, m.drWrCnt);
    io(mdb::kXTClpSiz, m.drXTClpSiz);
    io(mdb::kCTClpSiz, m.drCTClpSiz);
    io(mdb::kNmRtDirs, m.drNmRtDirs);
    io(mdb::kFilCnt, m.drFilCnt);
    io(mdb::kDirCnt, m.drDirCnt);
    // Eight 32-bit values from 92 to 123, right up to the embedded volume's signature at 124.
    for (size_t i = 0; i < 8; ++i)
        io(mdb::kFndrInfo + 4 * i, m.drFndrInfo[i]);
    io(mdb::kEmbedSigWord, m.drEmbedSigWord);
    // A single extent, passed by address as an array of one.
    VisitExtents(io, mdb::kEmbedExtent, &m.drEmbedExtent, 1);
    io(mdb::kXTFlSize, m.drXTFlSize);
    VisitExtents(io, mdb::kXTExtRec, m.drXTExtRec, 3);
    io(mdb::kCTFlSize, m.drCTFlSize);
    VisitExtents(io, mdb::kCTExtRec, m.drCTExtRec, 3);
}

}  // namespace

void hfs::DecodeDDR(const unsigned char *b, Block0 *d) { VisitDDR(Reader{b}, *d); }
void hfs::EncodeDDR(const Block0 *d, unsigned char *b) { VisitDDR(Writer{b}, *d); }
void hfs::DecodePMEntry(const unsigned char *b, HFSPartition *m) { VisitPMEntry(Reader{b}, *m); }
void hfs::EncodePMEntry(const HFSPartition *m, unsigned char *b) { VisitPMEntry(Writer{b}, *m); }
void hfs::DecodeBBHeader(const unsigned char *b, BootBlkHdr *h) { VisitBBHeader(Reader{b}, *h); }
void hfs::EncodeBBHeader(const BootBlkHdr *h, unsigned char *b) { VisitBBHeader(Writer{b}, *h); }
void hfs::DecodeMDB(const unsigned char *b, MDB *m) { VisitMDB(Reader{b}, *m); }
void hfs::EncodeMDB(const MDB *m, unsigned char *b) { VisitMDB(Writer{b}, *m); }

int l_getddr(hfsvol *vol, Block0 *ddr)
{
    block b;
    // Decoding waits for a successful read, so on failure the caller's record is unchanged.
    if (b_readpb(vol, 0, b, 1) == -1)
        return -1;
    DecodeDDR(b, ddr);
    return 0;
}

int l_putddr(hfsvol *vol, const Block0 *ddr)
{
    // No zeroing is needed, because the field list writes all 512 bytes.
    block b;
    EncodeDDR(ddr, b);
    return b_writepb(vol, 0, b, 1);
}

int l_getpmentry(hfsvol *vol, HFSPartition *map, unsigned long bnum)
{
    block b;
    // `bnum` counts physical blocks of the medium, unlike the logical blocks used for the boot
    // blocks and the master directory block.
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
    // The header is decoded before block 1 is read, so a failure there returns -1 with *bb already
    // filled.
    DecodeBBHeader(b, bb);
    if (code) {
        // The header takes 148 bytes, leaving 364 bytes of code in this block.
        std::memcpy(code, b + bb::kHeaderSize, kBlockSize - bb::kHeaderSize);
        // Block 1 is read straight into the caller's buffer behind those 364 bytes; 364 + 512
        // gives the 876 bytes that `code` must hold.
        if (b_readlb(vol, 1, code + (kBlockSize - bb::kHeaderSize)) == -1)
            return -1;
    }
    return 0;
}

int l_putbb(hfsvol *vol, const BootBlkHdr *bb, const unsigned char *code)
{
    // Zeroed so that the area behind the header is written as zeros when there is no code.
    block b{};
    EncodeBBHeader(bb, b);
    if (code)
        std::memcpy(b + bb::kHeaderSize, code, kBlockSize - bb::kHeaderSize);
    if (b_writelb(vol, 0, b) == -1)
        return -1;
    // Block 0 is already written, so its buffer is reused. All 512 bytes are replaced, and no
    // header bytes reach block 1.
    if (code)
        std::memcpy(b, code + (kBlockSize - bb::kHeaderSize), kBlockSize);
    else
        std::memset(b, 0, kBlockSize);
    return b_writelb(vol, 1, b);
}

int l_getmdb(hfsvol *vol, MDB *mdb, int alternate)
{
    block b;
    // On a volume of 1600 blocks the alternate copy is read from block 1598.
    if (b_readlb(vol, alternate ? vol->vlen - 2 : 2, b) == -1)
        return -1;
    DecodeMDB(b, mdb);
    return 0;
}

int l_putmdb(hfsvol *vol, const MDB *mdb, int alternate)
{
    // The fields cover 162 bytes; zeroing makes the remaining 350 go out as zeros.
    block b{};
    EncodeMDB(mdb, b);
    if (b_writelb(vol, 2, b) == -1)
        return -1;
    // The alternate gets the same image, and only after the main copy was written without error.
    return alternate ? b_writelb(vol, vol->vlen - 2, b) : 0;
}
