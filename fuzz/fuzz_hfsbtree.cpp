// The classic HFS B*-tree code over a tree file of arbitrary bytes (the
// in-memory tree file, at most 64 nodes): the header and map are read,
// then the input's tail drives searches, insertions and deletions of
// catalog or extents records. Every call must return 0, 1 or -1, never
// read or write outside a node and never loop without end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hfs/HFSBTree.h"
#include "hfs/HFSError.h"
#include "hfs/HFSRecord.h"
#include "hfs/HFSTreeFile.h"

namespace {

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    bool catalog = data[0] & 1;
    size_t blocks = 1 + data[1] % 64;
    data += 2, size -= 2;
    size_t image = blocks * 512 < size ? blocks * 512 : size;

    hfsvol vol;
    vol.mdb.drAlBlkSiz = 512;
    hfs::MemoryTreeFile file(blocks);
    std::memcpy(file.bytes.data(), data, image);
    file.clump = 1;
    file.budget = 8;
    btree &bt = catalog ? vol.cat : vol.ext;
    bt.f.vol = &vol;
    bt.f.cat.cdrType = cdrFilRec;
    bt.f.cat.u.fil.filFlNum = catalog ? hfs::kCatalogFileCNID : hfs::kExtentsFileCNID;
    bt.f.blocks = &file;
    const hfs::KeyOrder &order = catalog ? hfs::kCatalogKeys : hfs::kExtentsKeys;
    bt.keyunpack = order.unpack;
    bt.keycompare = order.compare;
    if (bt_readhdr(&bt) == -1)
        return 0;

    // The tail: operations of 4 bytes each (kind, parent or file, name byte).
    const uint8_t *op = data + image;
    size_t left = size - image;
    for (int steps = 0; left >= 4 && steps < 64; ++steps, op += 4, left -= 4) {
        unsigned char rec[HFS_MAX_RECLEN] = {};
        unsigned len = 0;
        if (catalog) {
            CatKeyRec key;
            char name[4] = {char('a' + op[2] % 26), char('a' + op[3] % 26), 0, 0};
            r_makecatkey(&key, op[1] % 8, op[2] & 0x80 ? name : name + 1);
            r_packcatkey(&key, rec, &len);
            CatDataRec thread{};
            thread.cdrType = cdrThdRec;
            r_packcatdata(&thread, rec + len, &len);
        } else {
            ExtKeyRec key;
            r_makeextkey(&key, op[2] & 1 ? 255 : 0, op[1] % 8, op[3]);
            ExtDataRec ext = {{op[3], 1}, {0, 0}, {0, 0}};
            r_packextrec(&key, &ext, rec, &len);
        }
        node n;
        int r;
        switch (op[0] % 3) {
        case 0:
            r = bt_search(&bt, rec, &n);
            Check(r >= -1 && r <= 1, "a search result out of range");
            if (r == 1)
                Check(n.rnum >= 0 && n.rnum < n.nd.ndNRecs, "a found record outside its node");
            break;
        case 1:
            if (bt_space(&bt, 1) == 0)
                r = bt_insert(&bt, rec, len);
            else
                r = -1;
            Check(r == 0 || r == -1, "an insertion result out of range");
            break;
        default:
            r = bt_delete(&bt, rec);
            Check(r == 0 || r == -1, "a deletion result out of range");
            break;
        }
    }
    (void)bt_writehdr(&bt);
    return 0;
}
