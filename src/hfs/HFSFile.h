// The forks of an open file of the classic HFS engine: selecting a fork,
// mapping its 512-byte blocks to allocation blocks through the extent
// record in the catalog record and the extents overflow records, growing
// it by clumps, giving back what lies past its logical end, and writing
// the changed catalog record back.
//
// A fork's logical length (bytes of data), physical length (bytes
// allocated, a multiple of the allocation block size), first extent record
// and clump size are fields of the file's catalog record. The file keeps
// the extent record of the part of the fork it last reached (`ext`, which
// maps from fork allocation block `fabn`); a block before it sends the
// mapping back to the first record.
//
// Walks over extents are bounded: every step moves strictly forward in
// the fork, and an extent of count 0 where blocks remain is refused
// ("empty file extent"), so corrupt records cannot loop. The extents
// overflow file itself has no overflow records: its blocks past its three
// extents do not exist.
#pragma once

#include "hfs/HFSVolume.h"

using f_readfunc = int (*)(hfsvol *vol, unsigned int anum, unsigned int index, void *buffer);
using f_writefunc = int (*)(hfsvol *vol, unsigned int anum, unsigned int index, const void *buffer);

// A fresh record: the volume, parent 0, the name, a file record whose
// fields are 0 but the file number `id`, the data fork selected.
void f_init(hfsfile *file, hfsvol *vol, uint32_t id, const char *name);
// Selects HFS_FORK_DATA or HFS_FORK_RSRC: its first extent record becomes
// the current one, position 0.
void f_selectfork(hfsfile *file, int fork);
// Pointers into the catalog record for the selected fork (each optional).
void f_getptrs(hfsfile *file, ExtDescriptor **extrec, int32_t **lglen, int32_t **pylen);
// Reads or writes fork block `block` with `b_readab` or `b_writeab`.
int f_doblock(hfsfile *file, unsigned long block, void *buffer, f_readfunc transfer);
int f_doblock(hfsfile *file, unsigned long block, const void *buffer, f_writefunc transfer);
// Appends newly allocated blocks to the selected fork.
int f_addextent(hfsfile *file, const ExtDescriptor *blocks);
// Grows the selected fork by one clump: the allocation blocks added
// (at least 1), or -1.
long f_alloc(hfsfile *file);
// Gives back the allocation blocks past the selected fork's logical end.
int f_trunc(hfsfile *file);
// Writes the catalog record back when it changed.
int f_flush(hfsfile *file);
