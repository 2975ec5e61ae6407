// B*-tree nodes on the medium, the header and map, search, insertion with
// root growth, deletion with root collapse, and growth of the tree file.
#include "hfs/HFSBTree.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "hfs/HFSData.h"
#include "hfs/HFSError.h"
#include "hfs/HFSRecord.h"
#include "hfs/HFSTreeFile.h"

namespace {

using hfs::Fail;

// Node layout: the descriptor, and where the header and map records sit.
constexpr size_t kFLink = 0, kBLink = 4, kType = 8, kHeight = 9, kNRecs = 10, kResv2 = 12, kDescriptorEnd = 14;
// The last entry of each table is where free space starts. In the header node that is 504, because
// four 2-byte offsets fill the last 8 of 512 bytes, so the node is exactly full.
constexpr uint16_t kHdrRecOffsets[4] = {14, 120, 248, 504};
// One map bit stands for one node, so the header's 256 bytes cover 2048 nodes and the 492 bytes of
// a map node cover 3936 more.
constexpr size_t kHdrRecLen = 106, kHdrMapLen = 256, kMapNodeMapLen = 492;
constexpr uint16_t kMapRecOffsets[2] = {14, 506};
static_assert(kHdrRecOffsets[0] + kHdrRecLen == kHdrRecOffsets[1]);
static_assert(kHdrRecOffsets[2] + kHdrMapLen == kHdrRecOffsets[3]);
static_assert(kMapRecOffsets[0] + kMapNodeMapLen == kMapRecOffsets[1]);

void DecodeDescriptor(const unsigned char *p, NodeDescriptor *nd)
{
    nd->ndFLink = d_getul(p + kFLink);
    nd->ndBLink = d_getul(p + kBLink);
    nd->ndType = d_getsb(p + kType);
    nd->ndNHeight = d_getub(p + kHeight);
    nd->ndNRecs = d_getuw(p + kNRecs);
    nd->ndResv2 = d_getuw(p + kResv2);
}

void EncodeDescriptor(const NodeDescriptor *nd, unsigned char *p)
{
    d_putul(p + kFLink, nd->ndFLink);
    d_putul(p + kBLink, nd->ndBLink);
    d_putsb(p + kType, nd->ndType);
    d_putub(p + kHeight, nd->ndNHeight);
    d_putuw(p + kNRecs, nd->ndNRecs);
    d_putuw(p + kResv2, nd->ndResv2);
}

// Compares nrecs + 1 offsets, the free-space offset included, so `offsets` must hold one entry
// more than the record count.
bool HasOffsets(const node *np, const uint16_t *offsets, int nrecs)
{
    if (np->nd.ndNRecs != nrecs)
        return false;
    for (int i = 0; i <= nrecs; ++i)
        if (np->roff[i] != offsets[i])
            return false;
    return true;
}

bool IsMapNode(const node *np) { return np->nd.ndType == ndMapNode && HasOffsets(np, kMapRecOffsets, 1); }

// Map bytes a tree of `nodes` nodes needs beyond the header's 256, in map
// nodes.
unsigned long MapNodesFor(unsigned long nodes)
{
    // Rounds up to whole map nodes: 2048 nodes need none, 2049 need one, 5984 (2048 + 3936) still
    // one, and 5985 need two.
    unsigned long bits = kHdrMapLen * 8;
    return nodes <= bits ? 0 : (nodes - bits + kMapNodeMapLen * 8 - 1) / (kMapNodeMapLen * 8);
}

// Lets bt_space grow the extents tree without first reserving room in that same tree, which would
// recurse without end.
bool IsExtentsTree(const btree *bt) { return bt->f.cat.u.fil.filFlNum == hfs::kExtentsFileCNID; }

}  // namespace

void hfs::DecodeBTHeader(const unsigned char *p, BTHdrRec *h)
{
    // The d_fetch calls advance the local pointer, so the order of these statements is the layout
    // on the medium and must match EncodeBTHeader.
    d_fetchuw(&p, &h->bthDepth);
    d_fetchul(&p, &h->bthRoot);
    d_fetchul(&p, &h->bthNRecs);
    d_fetchul(&p, &h->bthFNode);
    d_fetchul(&p, &h->bthLNode);
    d_fetchuw(&p, &h->bthNodeSize);
    d_fetchuw(&p, &h->bthKeyLen);
    d_fetchul(&p, &h->bthNNodes);
    d_fetchul(&p, &h->bthFree);
    for (auto &r : h->bthResv)
        d_fetchsb(&p, &r);
}

void hfs::EncodeBTHeader(const BTHdrRec *h, unsigned char *p)
{
    d_storeuw(&p, h->bthDepth);
    d_storeul(&p, h->bthRoot);
    d_storeul(&p, h->bthNRecs);
    d_storeul(&p, h->bthFNode);
    d_storeul(&p, h->bthLNode);
    d_storeuw(&p, h->bthNodeSize);
    d_storeuw(&p, h->bthKeyLen);
    d_storeul(&p, h->bthNNodes);
    d_storeul(&p, h->bthFree);
    for (auto r : h->bthResv)
        d_storesb(&p, r);
}

// Reads node `nnum` into `np` and checks it before use. The bt, nnum and rnum fields are set even
// when the read fails; rnum -1 means no current record.
int bt_getnode(node *np, btree *bt, unsigned long nnum)
{
    np->bt = bt;
    np->nnum = nnum;
    np->rnum = -1;
    // Node 0 is exempt because bt_readhdr reads it to learn the node count in the first place.
    if (nnum && nnum >= bt->hdr.bthNNodes)
        return Fail("read nonexistent b*-tree node", EIO);
    // An empty map means the header is still being loaded, so allocation cannot be checked yet.
    if (!bt->map.empty() && !hfs::MapBit(bt, nnum))
        return Fail("read unallocated b*-tree node", EIO);
    if (f_readblock(&bt->f, nnum, np->data) == -1)
        return -1;
    DecodeDescriptor(np->data, &np->nd);
    int n = np->nd.ndNRecs;
    // Must come before the loops below, which use the count to index roff.
    if (n > HFS_MAX_NRECS)
        return Fail("too many b*-tree node records", EIO);
    // The offset table runs backwards from the end of the node: record 0's offset is at byte 510,
    // record 1's at 508, and entry n marks the start of free space.
    for (int i = 0; i <= n; ++i)
        np->roff[i] = d_getuw(np->data + 510 - 2 * i);
    // A node variable may be reused for several reads, so offsets left from an earlier node are
    // cleared.
    for (int i = n + 1; i <= HFS_MAX_NRECS; ++i)
        np->roff[i] = 0;
    // Offsets that a search or a move could follow outside the node.
    if (np->roff[0] != kDescriptorEnd || int(np->roff[n]) > 512 - 2 * (n + 1))
        return Fail("malformed b*-tree node", EIO);
    // Strictly rising offsets give each record at least one byte. With the first fixed at 14 and
    // the last kept below the offset table (at most 506 for two records), all records lie inside
    // the node.
    for (int i = 0; i < n; ++i)
        if (np->roff[i] >= np->roff[i + 1])
            return Fail("malformed b*-tree node", EIO);
    return 0;
}

// Callers change nd, roff and the record bytes in memory; the descriptor and offsets are packed
// into the block only here. The node must already be marked in the map, so a new node goes through
// n_new first.
int bt_putnode(node *np)
{
    btree *bt = np->bt;
    unsigned long nnum = np->nnum;
    if (nnum && nnum >= bt->hdr.bthNNodes)
        return Fail("write nonexistent b*-tree node", EIO);
    if (!bt->map.empty() && !hfs::MapBit(bt, nnum))
        return Fail("write unallocated b*-tree node", EIO);
    int n = np->nd.ndNRecs;
    if (n > HFS_MAX_NRECS)
        return Fail("too many b*-tree node records", EIO);
    EncodeDescriptor(&np->nd, np->data);
    for (int i = 0; i <= n; ++i)
        d_putuw(np->data + 510 - 2 * i, np->roff[i]);
    return f_writeblock(&bt->f, nnum, np->data);
}

int bt_readhdr(btree *bt)
{
    // Clearing the map first keeps bt_getnode from testing nodes against the bits of an earlier
    // load.
    bt->map.clear();
    if (bt_getnode(&bt->hdrnd, bt, 0) == -1)
        return -1;
    node *hn = &bt->hdrnd;
    if (hn->nd.ndType != ndHdrNode || !HasOffsets(hn, kHdrRecOffsets, 3))
        return Fail("malformed b*-tree header node", EIO);
    // Decoded before the map chain is followed, since bt_getnode checks the map nodes' numbers
    // against bthNNodes.
    hfs::DecodeBTHeader(hn->data + kHdrRecOffsets[0], &bt->hdr);
    if (bt->hdr.bthNodeSize != 512)
        return Fail("unsupported b*-tree node size", EINVAL);

    std::vector<unsigned char> map;
    try {
        map.assign(hn->data + kHdrRecOffsets[2], hn->data + kHdrRecOffsets[3]);
        // A chain longer than the total node count needs is a loop or junk.
        unsigned long most = MapNodesFor(bt->hdr.bthNNodes), count = 0;
        node mn;
        // The limit comes from the node count: a tree of 2048 nodes or fewer may have no map node
        // at all, and one of 3000 may have one.
        for (unsigned long nnum = hn->nd.ndFLink; nnum; nnum = mn.nd.ndFLink) {
            if (++count > most)
                return Fail("malformed b*-tree map node", EIO);
            if (bt_getnode(&mn, bt, nnum) == -1)
                return -1;
            if (!IsMapNode(&mn))
                return Fail("malformed b*-tree map node", EIO);
            map.insert(map.end(), mn.data + kMapRecOffsets[0], mn.data + kMapRecOffsets[1]);
        }
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        hfs_error = nullptr;
        return -1;
    }
    // The map is installed only once complete. Until then bt->map stays empty, so the walk above
    // skips the allocation check, and a failed load leaves no partial map behind.
    bt->map = std::move(map);
    bt->flags &= ~HFS_BT_UPDATE_HDR;
    return 0;
}

// Writes the header record and the first 256 map bytes into node 0, then spreads the remaining map
// bytes over the existing map-node chain. It adds no map nodes: AddMapNode must have linked enough
// of them. A failure leaves the update flag as it was.
int bt_writehdr(btree *bt)
{
    node *hn = &bt->hdrnd;
    hn->bt = bt;
    hn->nnum = 0;
    if (bt->map.size() < kHdrMapLen)
        return Fail("truncated b*-tree map", EIO);
    hfs::EncodeBTHeader(&bt->hdr, hn->data + kHdrRecOffsets[0]);
    // Only the header and map records are replaced; the record between them keeps the bytes held
    // in hdrnd.
    std::memcpy(hn->data + kHdrRecOffsets[2], bt->map.data(), kHdrMapLen);
    if (bt_putnode(hn) == -1)
        return -1;
    size_t at = kHdrMapLen;
    unsigned long nnum = hn->nd.ndFLink;
    for (unsigned long count = 0; at < bt->map.size(); ++count) {
        if (nnum == 0)
            return Fail("truncated b*-tree map", EIO);
        node mn;
        if (count > bt->map.size() / kMapNodeMapLen)
            return Fail("malformed b*-tree map node", EIO);
        if (bt_getnode(&mn, bt, nnum) == -1)
            return -1;
        if (!IsMapNode(&mn))
            return Fail("malformed b*-tree map node", EIO);
        // The last piece may be shorter than a map node's record; the rest of that record then
        // keeps what was read.
        size_t len = bt->map.size() - at < kMapNodeMapLen ? bt->map.size() - at : kMapNodeMapLen;
        std::memcpy(mn.data + kMapRecOffsets[0], bt->map.data() + at, len);
        if (bt_putnode(&mn) == -1)
            return -1;
        at += len;
        nnum = mn.nd.ndFLink;
    }
    bt->flags &= ~HFS_BT_UPDATE_HDR;
    return 0;
}

namespace {

// Adds one map node of 492 bytes, allocated from the tree and linked at the
// end of the map-node chain.
int AddMapNode(btree *bt)
{
    try {
        // The map grows before the node is allocated. The added bits are zero, which marks their
        // nodes as free.
        bt->map.resize(bt->map.size() + kMapNodeMapLen, 0);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        hfs_error = nullptr;
        return -1;
    }
    node mn;
    n_init(&mn, bt, ndMapNode, 0);
    if (n_new(&mn) == -1)
        return -1;
    // One record: the map bytes, filled in by bt_writehdr.
    mn.nd.ndNRecs = 1;
    mn.roff[1] = kMapRecOffsets[1];

    // The end of the chain: the header node or the last map node.
    node last;
    node *prev = &bt->hdrnd;
    unsigned long count = 0;
    while (prev->nd.ndFLink) {
        if (++count > bt->map.size() / kMapNodeMapLen)
            return Fail("malformed b*-tree map node", EIO);
        // `prev` may point to `last`, which this call overwrites. That works because the link is
        // passed by value before the read starts.
        if (bt_getnode(&last, bt, prev->nd.ndFLink) == -1)
            return -1;
        if (!IsMapNode(&last))
            return Fail("malformed b*-tree map node", EIO);
        prev = &last;
    }
    mn.nd.ndBLink = prev == &bt->hdrnd ? 0 : uint32_t(last.nnum);
    // The new node is written before its predecessor links to it, so a failed write here leaves
    // the chain as it was.
    if (bt_putnode(&mn) == -1)
        return -1;
    prev->nd.ndFLink = uint32_t(mn.nnum);
    // A map node is rewritten at once, but a link in the header node changes only in memory; the
    // flag below has it written by bt_writehdr.
    if (prev != &bt->hdrnd && bt_putnode(prev) == -1)
        return -1;
    bt->flags |= HFS_BT_UPDATE_HDR;
    return 0;
}

}  // namespace

// Reserves nodes for `nrecs` insertions. One insertion can split a node on each level and add a
// new root, hence depth + 1 nodes per record: two records in a tree of depth 3 need 8. bt_insert
// does not call this itself, so reserve before inserting.
int bt_space(btree *bt, unsigned int nrecs)
{
    unsigned long need = (unsigned long)nrecs * (bt->hdr.bthDepth + 1ul);
    if (bt->hdr.bthFree >= need)
        return 0;
    hfsvol *vol = bt->f.vol;
    // Growing a tree may add an extents record of the tree file. The least
    // tree file of a volume whose extents tree is not loaded has none.
    if (vol && !IsExtentsTree(bt) && !vol->ext.map.empty() && bt_space(&vol->ext, 1) == -1)
        return -1;
    // Nodes per allocation block: 4096-byte blocks hold 8. A tree without a volume counts one node
    // per block. Zero is refused because growth would then add no nodes and the loop below could
    // not finish.
    unsigned long perAlloc = vol ? (unsigned long)(vol->mdb.drAlBlkSiz > 0 ? vol->mdb.drAlBlkSiz : 0) / 512 : 1;
    if (perAlloc == 0)
        return Fail("bad allocation block size", EIO);

    // Grow clump after clump until the free nodes cover the need and the
    // map nodes the new total takes; no node is written until they do.
    unsigned long mapNodes = bt->map.size() > kHdrMapLen ? (bt->map.size() - kHdrMapLen) / kMapNodeMapLen : 0;
    // The need is worked out again each round, as growth can itself call for a map node. Going
    // from 2048 to 2112 nodes with a need of 3 requires 4 free nodes, one of them for the map.
    for (;;) {
        unsigned long extra = MapNodesFor(bt->hdr.bthNNodes);
        extra = extra > mapNodes ? extra - mapNodes : 0;
        if (bt->hdr.bthFree >= need + extra)
            break;
        long got = f_alloc(&bt->f);
        if (got == -1)
            return -1;
        if (got == 0)
            return Fail("volume full", ENOSPC);
        unsigned long nodes = (unsigned long)got * perAlloc;
        // Node numbers and counts are 32 bits wide; the test is arranged so that it cannot
        // overflow itself.
        if (nodes > 0xFFFFFFFFul - bt->hdr.bthNNodes)
            return Fail("b*-tree full", EIO);
        bt->hdr.bthNNodes += uint32_t(nodes);
        bt->hdr.bthFree += uint32_t(nodes);
        bt->flags |= HFS_BT_UPDATE_HDR;
        if (vol)
            vol->flags |= HFS_VOL_UPDATE_ALTMDB;
    }
    // Each pass takes one free node and adds 3936 bits. The nodes it uses were included in the
    // count above, so the caller's reserve remains.
    while (bt->hdr.bthNNodes > bt->map.size() * 8)
        if (AddMapNode(bt) == -1)
            return -1;
    return 0;
}

namespace {

// Inserts `record` below `np`; on return `*reclen` is 0 or the length of
// the index record in `record` that np's parent must take.
int InsertX(node *np, unsigned char *record, unsigned *reclen, int level)
{
    // The cap stops the descent when damaged child links form a loop.
    if (level > HFS_MAX_DEPTH)
        return Fail("b*-tree too deep", EIO);
    if (n_search(np, record) == 1)
        return Fail("b*-tree record already exists", EIO);
    switch (np->nd.ndType) {
    case ndLeafNode: return n_insert(np, record, reclen);
    case ndIndxNode: {
        // A key below all others in this node has no index record to follow, so it goes down
        // through child 0.
        bool smallest = np->rnum == -1;
        if (smallest) {
            if (np->nd.ndNRecs == 0)
                return Fail("unexpected b*-tree node", EIO);
            np->rnum = 0;
        }
        long child = hfs::IndexChild(np, np->rnum);
        if (child == -1)
            return -1;
        node cn;
        if (bt_getnode(&cn, np->bt, (unsigned long)child) == -1 || InsertX(&cn, record, reclen, level + 1) == -1)
            return -1;
        if (smallest) {
            // The new key is the subtree's smallest: record 0 takes the
            // child's new first key (the same length: see n_delete).
            unsigned char rebuilt[HFS_MAX_RECLEN];
            unsigned len = 0;
            // Without this update a later bt_search for the new key would find no index record at
            // or below it and report it missing.
            n_index(&cn, rebuilt, &len);
            unsigned char *rec0 = hfs::NodeRecord(np, 0);
            unsigned room = hfs::NodeRecordLength(np, 0);
            // The copy is limited to the room record 0 has, so record 1 is not overwritten.
            std::memcpy(rec0, rebuilt, len < room ? len : room);
            if (*reclen == 0)
                return bt_putnode(np);
        }
        if (*reclen == 0)
            return 0;
        // The child split, and `record` now holds the index record of its new sibling. Adding it
        // here may split this node too, which passes a further record up through the same buffer.
        return n_insert(np, record, reclen);
    }
    default: return Fail("unexpected b*-tree node", EIO);
    }
}

// Deletes `key` below `np`. `record` is np's index record in its parent.
int DeleteX(node *np, const unsigned char *key, unsigned char *record, int *flag, int level)
{
    if (level > HFS_MAX_DEPTH)
        return Fail("b*-tree too deep", EIO);
    // Only a leaf needs an exact match; an index node just follows the record that n_search
    // stopped at.
    int found = n_search(np, key);
    switch (np->nd.ndType) {
    case ndLeafNode:
        if (!found)
            return Fail("b*-tree record not found", EIO);
        return n_delete(np, record, flag);
    case ndIndxNode: {
        if (np->rnum == -1)
            return Fail("b*-tree record not found", EIO);
        long child = hfs::IndexChild(np, np->rnum);
        if (child == -1)
            return -1;
        node cn;
        int changed = 0;
        // Points into np's own data, so the level below edits this index record in place. The
        // change reaches the medium only when np is written.
        unsigned char *rec = hfs::NodeRecord(np, np->rnum);
        if (bt_getnode(&cn, np->bt, (unsigned long)child) == -1 || DeleteX(&cn, key, rec, &changed, level + 1) == -1)
            return -1;
        if (!changed)
            return 0;
        // A zero key length means the child was freed, and its index record is then deleted below.
        if (rec[0] != 0) {
            // The child's first key changed and rec holds it now.
            if (np->rnum == 0) {
                unsigned char rebuilt[HFS_MAX_RECLEN];
                unsigned len = 0;
                n_index(np, rebuilt, &len);
                unsigned skip = hfs::KeySkip(record);
                // Copies the key alone. The last 4 bytes of an index record are the child's node
                // number, and the one in the parent must stay as it is.
                std::memcpy(record, rebuilt, skip < len - 4 ? skip : len - 4);
                *flag = 1;
            }
            return bt_putnode(np);
        }
        return n_delete(np, record, flag);
    }
    default: return Fail("unexpected b*-tree node", EIO);
    }
}

}  // namespace

int bt_insert(btree *bt, const unsigned char *record, unsigned reclen)
{
    // The upper limit also protects the copy into `buf` below.
    if (reclen == 0 || reclen > HFS_NODEREC_MAX)
        return Fail("b*-tree record too long", EINVAL);
    node root;
    // The first record of an empty tree gets a single leaf that is root, first leaf and last leaf
    // at once.
    if (bt->hdr.bthRoot == 0) {
        n_init(&root, bt, ndLeafNode, 1);
        if (n_new(&root) == -1 || bt_putnode(&root) == -1)
            return -1;
        bt->hdr.bthDepth = 1;
        bt->hdr.bthRoot = bt->hdr.bthFNode = bt->hdr.bthLNode = uint32_t(root.nnum);
        bt->flags |= HFS_BT_UPDATE_HDR;
    } else if (bt_getnode(&root, bt, bt->hdr.bthRoot) == -1) {
        return -1;
    }
    unsigned char buf[HFS_MAX_RECLEN];
    // InsertX reuses the buffer to pass index records upwards, so it works on a copy and the
    // caller's record stays untouched.
    std::memcpy(buf, record, reclen);
    unsigned len = reclen;
    if (InsertX(&root, buf, &len, 1) == -1)
        return -1;
    if (len) {
        // The root split: a new root above the old one and its new sibling.
        node top;
        n_init(&top, bt, ndIndxNode, root.nd.ndNHeight + 1);
        unsigned char oldidx[HFS_MAX_RECLEN];
        unsigned oldlen = 0;
        // After the split `root` still holds the old root's remaining records, so its index record
        // is built from them, while `buf` describes the sibling.
        n_index(&root, oldidx, &oldlen);
        if (n_new(&top) == -1 || n_insertx(&top, oldidx, oldlen) == -1 || n_insertx(&top, buf, len) == -1 ||
            bt_putnode(&top) == -1)
            return -1;
        // Set only after the new root has been written, so a failure above leaves the header on
        // the old root.
        bt->hdr.bthRoot = uint32_t(top.nnum);
        ++bt->hdr.bthDepth;
    }
    // Counts leaf records only; index records added on the way are not included.
    ++bt->hdr.bthNRecs;
    bt->flags |= HFS_BT_UPDATE_HDR;
    return 0;
}

int bt_delete(btree *bt, const unsigned char *key)
{
    if (bt->hdr.bthRoot == 0)
        return Fail("empty b*-tree", EIO);
    node root;
    if (bt_getnode(&root, bt, bt->hdr.bthRoot) == -1)
        return -1;
    unsigned char record[HFS_MAX_RECLEN] = {};
    record[0] = 1;  // the root's stand-in index record: a key, so a freed root shows
    int flag = 0;
    if (DeleteX(&root, key, record, &flag, 1) == -1)
        return -1;
    // Both tests are needed: the flag is also set when the root's first key merely changed, and
    // the key length is then not zero.
    if (flag && record[0] == 0) {
        // The root was freed: the tree is empty.
        bt->hdr.bthDepth = 0;
        bt->hdr.bthRoot = 0;
    } else if (root.nd.ndType == ndIndxNode && root.nd.ndNRecs == 1) {
        // An index root with one child only adds a step to each search, so the child takes its
        // place. Its number is read before the root is freed. One level is removed per deletion.
        long child = hfs::IndexChild(&root, 0);
        if (child == -1 || n_free(&root) == -1)
            return -1;
        bt->hdr.bthRoot = uint32_t(child);
        // Depth is unsigned, so a header that already says 0 must not wrap round to a huge value.
        if (bt->hdr.bthDepth)
            --bt->hdr.bthDepth;
    }
    if (bt->hdr.bthNRecs)
        --bt->hdr.bthNRecs;
    bt->flags |= HFS_BT_UPDATE_HDR;
    return 0;
}

// Returns 1 when found, 0 with errno ENOENT when not, and -1 on failure; a miss leaves hfs_error
// alone. On a hit `np` is the leaf and np->rnum the record. After a miss `np` may be a leaf, an
// index node with rnum -1 if the key is below all keys, or untouched if the tree is empty.
int bt_search(btree *bt, const unsigned char *key, node *np)
{
    unsigned long nnum = bt->hdr.bthRoot;
    if (nnum == 0) {
        errno = ENOENT;
        return 0;
    }
    // The depth limit ends the search even if damaged index records lead back to an earlier node.
    for (int level = 1; level <= HFS_MAX_DEPTH; ++level) {
        if (bt_getnode(np, bt, nnum) == -1)
            return -1;
        int found = n_search(np, key);
        switch (np->nd.ndType) {
        case ndLeafNode:
            if (!found)
                errno = ENOENT;
            return found;
        case ndIndxNode: {
            if (np->rnum == -1) {
                errno = ENOENT;
                return 0;
            }
            long child = hfs::IndexChild(np, np->rnum);
            if (child == -1)
                return -1;
            nnum = (unsigned long)child;
            break;
        }
        default: return Fail("unexpected b*-tree node", EIO);
        }
    }
    return Fail("b*-tree too deep", EIO);
}
