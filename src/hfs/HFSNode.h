// The nodes of the classic HFS engine's B*-trees: 512-byte nodes holding a
// descriptor, records from byte 14 up and their offsets from the end down
// (offset i at byte 510 - 2i, the free space's offset after the last).
//
// A record is a key, then data. The key starts with its length byte and
// takes key length + 2 bytes rounded down to even, so the data starts at
// an even offset; a key length of 0 marks a deleted record, which searches
// pass over and `compact` drops. An index record is a child's first key,
// then the child's node number (32 bits); in the catalog tree its key is
// padded to the full key length 37 (a 42-byte record).
//
// Invariants of a working node that `bt_getnode` accepts and every routine
// here keeps: at most 35 records; offset 0 is 14; the offsets rise
// strictly; the free space's offset leaves room for the offset table.
// Keys are unpacked from a bounded copy of their record, so a key that
// claims more bytes than its record holds reads zeros, never a neighbour
// or the offset table.
#pragma once

#include "hfs/HFSVolume.h"

// Fresh working node: not allocated, no links, no records.
void n_init(node *np, btree *bt, int type, int height);
// Allocates a node number ("b*-tree full", "free b*-tree node not found").
int n_new(node *np);
// Releases the node: moves the first and last leaf off it, relinks its
// neighbours past it, clears its map bit.
int n_free(node *np);
// Drops deleted records; the rest keep their order.
void compact(node *np);
// Positions the current record on the last record whose key is at most
// `pkey` (a packed key), -1 when there is none; 1 when equal.
int n_search(node *np, const unsigned char *pkey);
// The index record naming this node, from its first record; its length in
// `*reclen` when asked. `record` holds at least HFS_MAX_RECLEN bytes.
void n_index(const node *np, unsigned char *record, unsigned *reclen);
// Inserts after the current record, which then names the new one; -1 when
// the node cannot take it ("b*-tree node overflow").
int n_insertx(node *np, const unsigned char *record, unsigned reclen);
// Inserts after the current record, splitting a full node; `*reclen` is
// then 0, or the length of the index record (in `record`) that the parent
// must take for the new right node.
int n_insert(node *np, unsigned char *record, unsigned *reclen);
int split(node *left, unsigned char *record, unsigned *reclen);
// Appends every record of `right` to `left`, writes it, frees `right` and
// marks the parent's index record of `right` (`record`) deleted.
int join(node *left, node *right, unsigned char *record, int *flag);
// Deletes the current record. `record` is this node's index record in its
// parent: rewritten in place when the first key changed, marked deleted
// when this node was freed or joined; `*flag` is set in both cases.
int n_delete(node *np, unsigned char *record, int *flag);

constexpr unsigned HFS_MAX_RECLEN = 512;  // a record buffer's size

namespace hfs {

inline unsigned char *NodeRecord(node *np, int i) { return np->data + np->roff[i]; }
inline const unsigned char *NodeRecord(const node *np, int i) { return np->data + np->roff[i]; }
inline unsigned NodeRecordLength(const node *np, int i) { return unsigned(np->roff[i + 1] - np->roff[i]); }
// Bytes a record's key takes, its length byte included.
inline unsigned KeySkip(const unsigned char *record) { return (record[0] + 2u) & ~1u; }
// Bytes free in a node.
inline int NodeFree(const node *np) { return 512 - int(np->roff[np->nd.ndNRecs]) - 2 * (int(np->nd.ndNRecs) + 1); }
// Bytes the records use.
inline unsigned NodeUsed(const node *np) { return unsigned(np->roff[np->nd.ndNRecs] - np->roff[0]); }
// The child named by index record i; -1 when the record is too short to
// name one ("malformed b*-tree index record").
long IndexChild(const node *np, int i);

}  // namespace hfs
