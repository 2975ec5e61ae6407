// The classic HFS engine's catalog and extents overflow records: building
// keys, packing and unpacking keys, data and whole records between their
// published on-disk forms and the host records of HFSRecords.h, the two key
// orders the trees are sorted by, and the conversion between catalog
// records and the interface's directory entries.
//
// Packed buffers are the caller's: a packed catalog key takes up to 38
// bytes (the packer always fills 38; only the returned length counts), an
// extents key 8, catalog data up to 102, an extent record 12. A length
// argument, when given, receives (keys) or has added to it (data) the
// packed length. Unpackers read a packed catalog key's full 38 bytes and
// catalog data's full length for its type: callers hand them buffers of at
// least that size.
#pragma once

#include <cstdint>

#include "hfs/HFSDirEntry.h"
#include "hfs/HFSRecords.h"
#include "hfs/HFSVolume.h"

constexpr unsigned HFS_CATKEYLEN = 37;      // longest catalog key (length byte excluded)
constexpr unsigned HFS_EXTKEYLEN = 7;       // every extents key
constexpr unsigned HFS_CATKEY_PACKED = 38;  // bytes a packed catalog key may fill
constexpr unsigned HFS_DIRREC_LEN = 70, HFS_FILREC_LEN = 102, HFS_THDREC_LEN = 46;
constexpr unsigned HFS_EXTDATA_LEN = 12, HFS_EXTREC_LEN = 20;
constexpr unsigned HFS_MAX_CATRECLEN = HFS_CATKEY_PACKED + HFS_FILREC_LEN;

void r_makecatkey(CatKeyRec *key, uint32_t parid, const char *name);
void r_makeextkey(ExtKeyRec *key, int fork, uint32_t fnum, uint16_t fabn);

void r_packcatkey(const CatKeyRec *key, unsigned char *pkey, unsigned *len);
void r_unpackcatkey(const unsigned char *pkey, CatKeyRec *key);
void r_packextkey(const ExtKeyRec *key, unsigned char *pkey, unsigned *len);
void r_unpackextkey(const unsigned char *pkey, ExtKeyRec *key);

// Catalog order: parent id, then the names in the HFS name order.
int r_comparecatkeys(const CatKeyRec *a, const CatKeyRec *b);
// Extents order: file id, fork type, first allocation block.
int r_compareextkeys(const ExtKeyRec *a, const ExtKeyRec *b);

// Catalog data of a type other than 1 to 4 moves its two type bytes only.
void r_packcatdata(const CatDataRec *data, unsigned char *pdata, unsigned *len);
void r_unpackcatdata(const unsigned char *pdata, CatDataRec *data);
void r_packextdata(const ExtDataRec *data, unsigned char *pdata, unsigned *len);
void r_unpackextdata(const unsigned char *pdata, ExtDataRec *data);

// The packed key, then the packed data at the key's packed length.
void r_packcatrec(const CatKeyRec *key, const CatDataRec *data, unsigned char *precord, unsigned *len);
void r_packextrec(const ExtKeyRec *key, const ExtDataRec *data, unsigned char *precord, unsigned *len);

// Copies the settable attributes of an entry into a directory or file
// record (dates, Finder flags and location, the folder window; for a file
// also the locked bit and the type and creator). Names, ids, valences and
// fork lengths are never changed this way.
void r_packdirent(CatDataRec *data, const hfsdirent *ent);
// Builds an entry from a parent id, a name and a catalog record.
void r_unpackdirent(uint32_t parid, const char *name, const CatDataRec *data, hfsdirent *ent);

namespace hfs {

// The key routines a volume installs in its trees.
struct KeyOrder {
    keyunpackfunc unpack;
    keycomparefunc compare;
};
extern const KeyOrder kCatalogKeys;
extern const KeyOrder kExtentsKeys;

}  // namespace hfs
