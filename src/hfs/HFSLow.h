// Reading and writing the fixed structures of an Apple-partitioned medium
// and of a classic HFS volume (records in HFSRecords.h, offsets in
// HFSLayout.h): the driver descriptor record in physical block 0, partition
// map entries in physical blocks 1 to n, the boot blocks in logical blocks 0
// and 1 and the master directory block in logical block 2, its alternate
// copy in logical block (volume length - 2). Every call returns 0 or -1
// with the block layer's message.
#pragma once

#include "hfs/HFSRecords.h"
#include "hfs/HFSVolume.h"

int l_getddr(hfsvol *vol, Block0 *ddr);
int l_putddr(hfsvol *vol, const Block0 *ddr);

// Text fields are copied at most to their width (32, 32, 16) and
// terminated on reading; zero-filled to their width and then copied, cut
// at the width, on writing.
int l_getpmentry(hfsvol *vol, HFSPartition *map, unsigned long bnum);
int l_putpmentry(hfsvol *vol, const HFSPartition *map, unsigned long bnum);

// `code` holds the 876 bytes of boot code that follow the header (the rest
// of block 0 and all of block 1); null skips them on reading and writes
// zeros in their place.
int l_getbb(hfsvol *vol, BootBlkHdr *bb, unsigned char *code);
int l_putbb(hfsvol *vol, const BootBlkHdr *bb, const unsigned char *code);

// Reads block 2, or with `alternate` the copy in block (length - 2).
int l_getmdb(hfsvol *vol, MDB *mdb, int alternate);
// Writes a zero-filled block to block 2 and, with `alternate`, also to
// block (length - 2).
int l_putmdb(hfsvol *vol, const MDB *mdb, int alternate);

namespace hfs {

// The decoders and encoders over one 512-byte block image, without I/O.
void DecodeDDR(const unsigned char *block, Block0 *ddr);
void EncodeDDR(const Block0 *ddr, unsigned char *block);
void DecodePMEntry(const unsigned char *block, HFSPartition *map);
void EncodePMEntry(const HFSPartition *map, unsigned char *block);
void DecodeBBHeader(const unsigned char *block, BootBlkHdr *bb);
void EncodeBBHeader(const BootBlkHdr *bb, unsigned char *block);
void DecodeMDB(const unsigned char *block, MDB *mdb);
void EncodeMDB(const MDB *mdb, unsigned char *block);

}  // namespace hfs
