// The classic HFS engine's B*-trees: the catalog and the extents overflow
// tree of a volume, in the published form (header node 0 with the header
// record and the first 256 bytes of the node-use map, map nodes for the
// rest of the map, index nodes, and a doubly linked chain of leaves).
//
// Every routine returns 0 (`bt_search`: 1 found, 0 not found) or -1 with
// the engine's message and errno (HFSError.h). Nodes change on the medium
// at once; the header and map in memory are written by `bt_writehdr` when
// the header-changed flag is set (at the volume's flush).
//
// Growth: before an insertion that may need new nodes the caller calls
// `bt_space`, which grows the tree file clump after clump until the free
// nodes cover records × (depth + 1), the most a chain of splits up to a
// new root can take, and fails, having written no node, when the volume
// cannot give them. A failure in the middle of an insertion or deletion
// (a medium error, a corrupt node) leaves the nodes already written as
// they are: the engine does not roll back.
//
// A tree read from a medium is untrusted: node numbers are checked against
// the total and the map, record counts and offsets against the node, map
// chains and descents are bounded, so a corrupt tree gives an error, never
// an endless walk or a read outside a node.
#pragma once

#include "hfs/HFSNode.h"
#include "hfs/HFSVolume.h"

constexpr int HFS_MAX_DEPTH = 32;  // levels a descent may pass through

int bt_getnode(node *np, btree *bt, unsigned long nnum);
int bt_putnode(node *np);

int bt_readhdr(btree *bt);
int bt_writehdr(btree *bt);

int bt_space(btree *bt, unsigned int nrecs);

// `record` is a packed record (key, then data) of `reclen` bytes.
int bt_insert(btree *bt, const unsigned char *record, unsigned reclen);
// `key` is a packed key.
int bt_delete(btree *bt, const unsigned char *key);
// 1: `np` holds the leaf and its current record is the match; 0: not found
// (ENOENT, no message); -1: error.
int bt_search(btree *bt, const unsigned char *key, node *np);

namespace hfs {

// Node-use map bits.
inline bool MapBit(const btree *bt, unsigned long n)
{
    return n / 8 < bt->map.size() && (bt->map[n / 8] & (0x80 >> (n % 8))) != 0;
}
inline void SetMapBit(btree *bt, unsigned long n) { bt->map[n / 8] |= uint8_t(0x80 >> (n % 8)); }
inline void ClearMapBit(btree *bt, unsigned long n) { bt->map[n / 8] &= uint8_t(~(0x80 >> (n % 8))); }

// The header record's bytes (14 to 120 of node 0).
void DecodeBTHeader(const unsigned char *p, BTHdrRec *hdr);
void EncodeBTHeader(const BTHdrRec *hdr, unsigned char *p);

}  // namespace hfs
