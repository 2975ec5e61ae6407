// Working nodes: allocation and release, compaction, search within a node,
// index records, insertion with splitting and deletion with joining.
#include "hfs/HFSNode.h"

#include <cerrno>
#include <cstring>

#include "hfs/HFSBTree.h"
#include "hfs/HFSData.h"
#include "hfs/HFSError.h"
#include "hfs/HFSRecord.h"

namespace {

// Room for any host key.
union HostKey {
    // The tree's own unpack and compare functions decide which member is in use, so the search
    // code need not know the key type.
    CatKeyRec cat;
    ExtKeyRec ext;
};

// Unpacks a key from a bounded copy: the unpackers read a packed key's full
// width, which may run past a short record or the node's end.
void UnpackKey(const btree *bt, const unsigned char *rec, unsigned avail, HostKey *key)
{
    // Bytes past the end of a short record read as zero, not as part of its neighbour.
    unsigned char copy[HFS_CATKEY_PACKED + 2] = {};
    std::memcpy(copy, rec, avail < sizeof copy ? avail : sizeof copy);
    *key = {};
    bt->keyunpack(copy, key);
}

// The tree is recognised by the file number of the file that holds it.
bool IsCatalog(const btree *bt) { return bt->f.cat.u.fil.filFlNum == hfs::kCatalogFileCNID; }

// A key length of 0 marks a record as deleted until compact() removes it.
bool Deleted(const node *np, int i) { return hfs::NodeRecord(np, i)[0] == 0; }

}  // namespace

long hfs::IndexChild(const node *np, int i)
{
    const unsigned char *rec = NodeRecord(np, i);
    unsigned skip = KeySkip(rec);
    // The child's number is the 4 bytes behind the key. They must lie inside the record, or the
    // read would take bytes of the next one.
    if (skip + 4 > NodeRecordLength(np, i))
        return Fail("malformed b*-tree index record", EIO);
    return long(d_getul(rec + skip));
}

void n_init(node *np, btree *bt, int type, int height)
{
    np->bt = bt;
    // No node number yet; n_new assigns one.
    np->nnum = ~0ul;
    np->nd = {};
    np->nd.ndType = int8_t(type);
    np->nd.ndNHeight = uint8_t(height);
    // Before the first record: n_insertx puts a record at rnum + 1, so the next one lands at index
    // 0.
    np->rnum = -1;
    std::memset(np->roff, 0, sizeof np->roff);
    // Records begin behind the 14-byte node descriptor. The entry after the last record marks
    // where free space starts, and in an empty node that is this one.
    np->roff[0] = 14;
    std::memset(np->data, 0, sizeof np->data);
}

int n_new(node *np)
{
    btree *bt = np->bt;
    if (bt->hdr.bthFree == 0)
        return hfs::Fail("b*-tree full", EIO);
    unsigned long limit = bt->hdr.bthNNodes;
    // The header's node count is capped at the bits the map really holds, which keeps the index
    // below inside the map.
    if (limit > bt->map.size() * 8)
        limit = bt->map.size() * 8;
    for (unsigned long n = 0; n < limit; ++n) {
        // A byte of eight used nodes is skipped at once: at n = 8 the OR gives 15, and the loop's
        // increment moves on to 16.
        if (bt->map[n / 8] == 0xFF) {
            n |= 7;
            continue;
        }
        if (!hfs::MapBit(bt, n)) {
            hfs::SetMapBit(bt, n);
            --bt->hdr.bthFree;
            // The map and free count change only in memory here; the flag records that the header
            // has to be written.
            bt->flags |= HFS_BT_UPDATE_HDR;
            np->nnum = n;
            return 0;
        }
    }
    return hfs::Fail("free b*-tree node not found", EIO);
}

int n_free(node *np)
{
    btree *bt = np->bt;
    // If the node was the only one in its chain, both links are 0 and both ends become 0.
    if (bt->hdr.bthFNode == np->nnum)
        bt->hdr.bthFNode = np->nd.ndFLink;
    if (bt->hdr.bthLNode == np->nnum)
        bt->hdr.bthLNode = np->nd.ndBLink;
    node sib;
    // The neighbours are fetched, pointed past this node and stored again, so other copies of them
    // held by a caller do not see the change.
    if (np->nd.ndBLink) {
        if (bt_getnode(&sib, bt, np->nd.ndBLink) == -1)
            return -1;
        sib.nd.ndFLink = np->nd.ndFLink;
        if (bt_putnode(&sib) == -1)
            return -1;
    }
    if (np->nd.ndFLink) {
        if (bt_getnode(&sib, bt, np->nd.ndFLink) == -1)
            return -1;
        sib.nd.ndBLink = np->nd.ndBLink;
        if (bt_putnode(&sib) == -1)
            return -1;
    }
    // The free count rises only if the bit was set, so releasing a node twice does not count it
    // twice.
    if (hfs::MapBit(bt, np->nnum)) {
        hfs::ClearMapBit(bt, np->nnum);
        ++bt->hdr.bthFree;
    }
    bt->flags |= HFS_BT_UPDATE_HDR;
    return 0;
}

// Closes the gaps of deleted records. With records at 14, 24 and 40 ending at 52, deleting the
// second moves the third to 24 and leaves offsets 14, 24 and 36.
void compact(node *np)
{
    int n = np->nd.ndNRecs;
    unsigned char *to = np->data + np->roff[0];
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (Deleted(np, i))
            continue;
        // Taken before the offset table is changed. `kept` never exceeds i, so the offsets of
        // later records are still the old ones.
        unsigned len = hfs::NodeRecordLength(np, i);
        // Records only move down: `to` never passes record i's start.
        std::memmove(to, hfs::NodeRecord(np, i), len);
        np->roff[kept++] = uint16_t(to - np->data);
        to += len;
    }
    np->roff[kept] = uint16_t(to - np->data);
    // Clears the entries that the removed records no longer need.
    for (int i = kept + 1; i <= n; ++i)
        np->roff[i] = 0;
    np->nd.ndNRecs = uint16_t(kept);
    std::memset(to, 0, size_t(np->data + sizeof np->data - to));
}

int n_search(node *np, const unsigned char *pkey)
{
    btree *bt = np->bt;
    HostKey want, have;
    // The full packed width is copied from `pkey`, so the caller's buffer must be at least that
    // long.
    UnpackKey(bt, pkey, HFS_CATKEY_PACKED, &want);
    // Runs backwards to the last key not above the wanted one. Among keys 10, 20 and 30, a search
    // for 25 returns 0 with rnum 1: the child to descend into, or the record to insert after.
    for (int i = np->nd.ndNRecs - 1; i >= 0; --i) {
        if (Deleted(np, i))
            continue;
        UnpackKey(bt, hfs::NodeRecord(np, i), hfs::NodeRecordLength(np, i), &have);
        int cmp = bt->keycompare(&have, &want);
        if (cmp <= 0) {
            np->rnum = i;
            return cmp == 0;
        }
    }
    // Every key is greater, so an insertion would go to the front.
    np->rnum = -1;
    return 0;
}

void n_index(const node *np, unsigned char *record, unsigned *reclen)
{
    const unsigned char *first = hfs::NodeRecord(np, 0);
    unsigned avail = np->nd.ndNRecs ? hfs::NodeRecordLength(np, 0) : 0;
    unsigned keylen = avail ? first[0] : 0;
    unsigned len;
    if (IsCatalog(np->bt)) {
        // The key at the full catalog key length, zero-padded.
        std::memset(record, 0, HFS_CATKEYLEN + 1);
        unsigned copy = keylen < HFS_CATKEYLEN ? keylen : HFS_CATKEYLEN;
        // The length byte and key must both fit in the record; a key length that claims more is
        // cut.
        if (copy + 1 > avail)
            copy = avail ? avail - 1 : 0;
        record[0] = HFS_CATKEYLEN;
        std::memcpy(record + 1, first + 1, copy);
        len = HFS_CATKEYLEN + 1;
    } else {
        // The length byte and key, rounded up to an even size: key lengths 6 and 7 both give 8.
        len = (keylen + 2) & ~1u;
        if (len > avail)
            len = avail & ~1u;
        if (len > HFS_MAX_RECLEN - 4)
            len = HFS_MAX_RECLEN - 4;
        std::memcpy(record, first, len);
        // If the key was cut to fit, its length byte is lowered to match.
        if (len)
            record[0] = uint8_t(len - 1 < keylen ? len - 1 : keylen);
    }
    // The number of this node follows the key, where IndexChild looks for it.
    d_putul(record + len, uint32_t(np->nnum));
    if (reclen)
        *reclen = len + 4;
}

int n_insertx(node *np, const unsigned char *record, unsigned reclen)
{
    int n = np->nd.ndNRecs;
    // Each record costs 2 bytes more for its entry in the offset table.
    if (n >= HFS_MAX_NRECS || hfs::NodeFree(np) < int(reclen) + 2 || reclen == 0)
        return hfs::Fail("b*-tree node overflow", EIO);
    int at = np->rnum + 1;
    unsigned char *dest = hfs::NodeRecord(np, at);
    std::memmove(dest + reclen, dest, size_t(np->roff[n] - np->roff[at]));
    std::memcpy(dest, record, reclen);
    // Runs from the top because each entry takes the old value of the one below. Inserting 6 bytes
    // at index 1 turns 14, 24, 40 into 14, 24, 30, 46.
    for (int i = n + 1; i > at; --i)
        np->roff[i] = uint16_t(np->roff[i - 1] + reclen);
    np->nd.ndNRecs = uint16_t(n + 1);
    np->rnum = at;
    return 0;
}

int n_insert(node *np, unsigned char *record, unsigned *reclen)
{
    // The same test as in n_insertx, so a record that passes it is not refused there. After a
    // split, `record` and `reclen` hold the index record for the parent; without one, `reclen`
    // becomes 0.
    if (np->nd.ndNRecs >= HFS_MAX_NRECS || hfs::NodeFree(np) < int(*reclen) + 2)
        return split(np, record, reclen);
    if (n_insertx(np, record, *reclen) == -1 || bt_putnode(np) == -1)
        return -1;
    *reclen = 0;
    return 0;
}

int split(node *left, unsigned char *record, unsigned *reclen)
{
    btree *bt = left->bt;
    node right = *left;
    right.nnum = ~0ul;
    // Allocated before `left` is changed, so a full tree leaves it intact.
    if (n_new(&right) == -1)
        return -1;
    // `right` was copied with the old forward link, so it already points to the node that followed
    // `left`.
    left->nd.ndFLink = uint32_t(right.nnum);
    right.nd.ndBLink = uint32_t(left->nnum);

    // Divide by bytes: each record of the left half, taken in order while
    // the mark is above 0, is marked deleted in the right copy and the
    // other way round; the new record takes its place in the sequence.
    int n = left->nd.ndNRecs;
    // Half of all bytes, offsets and the new record included. Four records of 100 bytes plus a new
    // one of 100 give 255. If it follows record 1, the mark falls to 153, 51 and then -51, so
    // three records stay left and two go right.
    int mark = (int(hfs::NodeUsed(left)) + 2 * n + int(*reclen) + 2) / 2;
    bool newLeft = false;
    int before = 0;  // records of the new record's side that precede it
    // The new record precedes all others, so it goes left and its bytes are charged first.
    if (left->rnum == -1) {
        newLeft = true;
        mark -= int(*reclen) + 2;
    }
    int leftCount = 0, rightCount = 0;
    for (int i = 0; i < n; ++i) {
        if (mark > 0) {
            hfs::NodeRecord(&right, i)[0] = 0;
            if (!Deleted(left, i))
                ++leftCount;
        } else {
            hfs::NodeRecord(left, i)[0] = 0;
            if (!Deleted(&right, i))
                ++rightCount;
        }
        mark -= int(hfs::NodeRecordLength(left, i)) + 2;
        // The new record's turn comes right after the record it follows. Compaction renumbers the
        // records, so its place is kept as a count of those before it on its side.
        if (left->rnum == i) {
            newLeft = mark > 0;
            before = newLeft ? leftCount : rightCount;
            mark -= int(*reclen) + 2;
        }
    }
    compact(left);
    compact(&right);
    node *side = newLeft ? left : &right;
    // A count of 0 gives -1, which inserts at the front.
    side->rnum = before - 1;
    if (n_insertx(side, record, *reclen) == -1 || bt_putnode(left) == -1 || bt_putnode(&right) == -1)
        return -1;
    n_index(&right, record, reclen);

    // Index nodes have chains of their own; only a split of the last leaf moves the end of the
    // leaf chain.
    if (bt->hdr.bthLNode == left->nnum && left->nd.ndType == ndLeafNode) {
        bt->hdr.bthLNode = uint32_t(right.nnum);
        bt->flags |= HFS_BT_UPDATE_HDR;
    }
    // The following node still names `left` as its predecessor.
    if (right.nd.ndFLink) {
        node next;
        if (bt_getnode(&next, bt, right.nd.ndFLink) == -1)
            return -1;
        next.nd.ndBLink = uint32_t(right.nnum);
        if (bt_putnode(&next) == -1)
            return -1;
    }
    return 0;
}

int join(node *left, node *right, unsigned char *record, int *flag)
{
    int n = right->nd.ndNRecs;
    for (int i = 0; i < n; ++i) {
        // Keys in `right` all follow those in `left`, so each record is appended after the current
        // last one.
        left->rnum = left->nd.ndNRecs - 1;
        if (n_insertx(left, hfs::NodeRecord(right, i), hfs::NodeRecordLength(right, i)) == -1)
            return -1;
    }
    left->nd.ndFLink = right->nd.ndFLink;
    // n_free fetches the left neighbour again to relink it, so the merged records must be stored
    // first.
    if (bt_putnode(left) == -1 || n_free(right) == -1)
        return -1;
    // An empty key with the flag set tells the caller that the parent's index record for this node
    // has to go.
    record[0] = 0;
    *flag = 1;
    return 0;
}

// Whether `left` can take every record of `np`.
static bool Fits(const node *left, const node *np)
{
    return left->nd.ndNRecs + np->nd.ndNRecs <= HFS_MAX_NRECS &&
           hfs::NodeFree(left) >= int(hfs::NodeUsed(np)) + 2 * int(np->nd.ndNRecs);
}

int n_delete(node *np, unsigned char *record, int *flag)
{
    btree *bt = np->bt;
    // Noted now, because compaction renumbers the records.
    bool first = np->rnum == 0;
    hfs::NodeRecord(np, np->rnum)[0] = 0;
    compact(np);
    if (np->nd.ndNRecs == 0) {
        if (n_free(np) == -1)
            return -1;
        record[0] = 0;
        *flag = 1;
        return 0;
    }
    if (np->nd.ndBLink) {
        node left;
        if (bt_getnode(&left, bt, np->nd.ndBLink) == -1)
            return -1;
        // Only the left neighbour is tried. A join empties this node, so no rebuilt key is needed
        // for the parent.
        if (Fits(&left, np))
            return join(&left, np, record, flag);
    }
    if (first) {
        // The parent's index record keeps its length: catalog index keys are
        // padded to one length and extents keys all have one.
        unsigned char rebuilt[HFS_MAX_RECLEN];
        unsigned len = 0;
        n_index(np, rebuilt, &len);
        // Only the key is replaced, and the child number behind it stays. The flag is set when the
        // parent must change but is not cleared here, so the caller has to initialise it.
        unsigned skip = hfs::KeySkip(record);
        std::memcpy(record, rebuilt, skip < len - 4 ? skip : len - 4);
        *flag = 1;
    }
    return bt_putnode(np);
}
