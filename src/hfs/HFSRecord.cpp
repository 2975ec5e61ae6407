// Catalog and extents overflow records: one field list per record form,
// visited by a cursor reader and a cursor writer so that packing and
// unpacking cannot drift apart.
#include "hfs/HFSRecord.h"

#include <cstring>

#include "hfs/HFSData.h"

namespace {

// Reads fields at a cursor.
struct Reader {
    // The fetch helpers get the cursor's address and move it past what they read, so a field's
    // place on disk follows from the order of the calls alone. The field's host type picks the
    // overload and with it the width: changing a type in HFSRecords.h would shift every field
    // after it. Nothing here knows where the buffer ends.
    const unsigned char *c;
    void operator()(int8_t &v) { d_fetchsb(&c, &v); }
    void operator()(uint8_t &v) { d_fetchub(&c, &v); }
    void operator()(int16_t &v) { d_fetchsw(&c, &v); }
    void operator()(uint16_t &v) { d_fetchuw(&c, &v); }
    void operator()(int32_t &v) { d_fetchsl(&c, &v); }
    void operator()(uint32_t &v) { d_fetchul(&c, &v); }
    void Name(char *s, unsigned size) { d_fetchstr(&c, s, size); }
};

// Writes fields at a cursor.
struct Writer {
    // Taking values instead of references lets the visitors below run over const records too,
    // which is why they deduce their record type.
    unsigned char *c;
    void operator()(int8_t v) { d_storesb(&c, v); }
    void operator()(uint8_t v) { d_storeub(&c, v); }
    void operator()(int16_t v) { d_storesw(&c, v); }
    void operator()(uint16_t v) { d_storeuw(&c, v); }
    void operator()(int32_t v) { d_storesl(&c, v); }
    void operator()(uint32_t v) { d_storeul(&c, v); }
    void Name(const char *s, unsigned size) { d_storestr(&c, s, size); }
};

template <class Io, class P>
void VisitPoint(Io &io, P &p)
{
    io(p.v), io(p.h);
}

template <class Io, class R>
void VisitRect(Io &io, R &r)
{
    io(r.top), io(r.left), io(r.bottom), io(r.right);
}

// Three descriptors of 2 + 2 bytes make the 12 bytes of HFS_EXTDATA_LEN. The array has to arrive
// by reference, since a pointer would lose the length the loop runs on.
template <class Io, class E>
void VisitExtents(Io &io, E &x)
{
    for (auto &d : x)
        io(d.xdrStABN), io(d.xdrNumABlks);
}

// Moves 68 bytes, which with the two type bytes before them make HFS_DIRREC_LEN: 20 up to the
// dates, 16 of DInfo, 16 of DXInfo and 16 reserved. The length reported to callers is that
// constant and not the cursor's travel, so a change here must change both.
template <class Io, class D>
void VisitDir(Io &io, D &d)
{
    io(d.dirFlags), io(d.dirVal), io(d.dirDirID);
    io(d.dirCrDat), io(d.dirMdDat), io(d.dirBkDat);
    VisitRect(io, d.dirUsrInfo.frRect);
    io(d.dirUsrInfo.frFlags);
    VisitPoint(io, d.dirUsrInfo.frLocation);
    io(d.dirUsrInfo.frView);
    VisitPoint(io, d.dirFndrInfo.frScroll);
    io(d.dirFndrInfo.frOpenChain), io(d.dirFndrInfo.frUnused);
    io(d.dirFndrInfo.frComment), io(d.dirFndrInfo.frPutAway);
    for (auto &r : d.dirResrv)
        io(r);
}

// Moves 100 bytes, 102 with the type bytes: 18 up to fdFldr, 4 of file id, 20 for the two forks,
// 12 of dates, 16 of FXInfo, 2 of clump size, 24 of extents and 4 reserved.
template <class Io, class F>
void VisitFile(Io &io, F &f)
{
    io(f.filFlags), io(f.filTyp);
    io(f.filUsrWds.fdType), io(f.filUsrWds.fdCreator), io(f.filUsrWds.fdFlags);
    VisitPoint(io, f.filUsrWds.fdLocation);
    io(f.filUsrWds.fdFldr);
    io(f.filFlNum);
    io(f.filStBlk), io(f.filLgLen), io(f.filPyLen);
    io(f.filRStBlk), io(f.filRLgLen), io(f.filRPyLen);
    io(f.filCrDat), io(f.filMdDat), io(f.filBkDat);
    io(f.filFndrInfo.fdIconID);
    for (auto &u : f.filFndrInfo.fdUnused)
        io(u);
    io(f.filFndrInfo.fdScript), io(f.filFndrInfo.fdXFlags);
    io(f.filFndrInfo.fdComment), io(f.filFndrInfo.fdPutAway);
    io(f.filClpSize);
    VisitExtents(io, f.filExtRec);
    VisitExtents(io, f.filRExtRec);
    io(f.filResrv);
}

// 8 + 4 + 32 bytes: the name is a fixed field, so a thread record packs to 46 bytes whatever the
// name's length.
template <class Io, class T>
void VisitThread(Io &io, T &t)
{
    io(t.thdResrv[0]), io(t.thdResrv[1]), io(t.thdParID);
    io.Name(t.thdCName, 32);
}

// The whole record by its type; the packed length.
template <class Io, class C>
unsigned VisitCatData(Io &io, C &d)
{
    // Must run before the switch: when reading, this is the call that fills in cdrType.
    io(d.cdrType), io(d.cdrResrv2);
    switch (d.cdrType) {
    case cdrDirRec: VisitDir(io, d.u.dir); return HFS_DIRREC_LEN;
    case cdrFilRec: VisitFile(io, d.u.fil); return HFS_FILREC_LEN;
    case cdrThdRec:
    // Both thread kinds go through `dthd`; `fthd` is declared with the same struct, so the two
    // share one layout.
    case cdrFThdRec: VisitThread(io, d.u.dthd); return HFS_THDREC_LEN;
    default: return 2;
    }
}

// Four characters of a type or creator, first character in the high byte.
uint32_t FourCC(const char *s)
{
    uint32_t v = 0;
    // The cast keeps a character above 0x7F from being sign-extended over the bytes already
    // shifted in. "TEXT" gives 0x54455854. All four characters are read, even past an early
    // terminator.
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | uint8_t(s[i]);
    return v;
}

// The inverse of FourCC; `s` needs five bytes, the fifth for the terminator.
void FromFourCC(uint32_t v, char *s)
{
    for (int i = 0; i < 4; ++i)
        s[i] = char(uint8_t(v >> (24 - 8 * i)));
    s[4] = 0;
}

}  // namespace

void r_makecatkey(CatKeyRec *key, uint32_t parid, const char *name)
{
    size_t len = std::strlen(name);
    if (len > 31)
        len = 0;  // packed as the empty name; see d_storestr
    // The extra 1 for an even name length keeps the packed key (key length + 1) even: "abc" gives
    // 6 + 3 = 9 and 10 packed bytes, "abcd" gives 6 + 4 + 1 = 11 and 12, the empty name 7 and 8.
    // The longest name, 31, gives 37, which is HFS_CATKEYLEN.
    key->ckrKeyLen = uint8_t(6 + len + ((len & 1) == 0 ? 1 : 0));
    key->ckrResrv1 = 0;
    key->ckrParID = parid;
    // Clears the whole field, which also supplies the terminator that the copy below leaves out.
    std::memset(key->ckrCName, 0, sizeof key->ckrCName);
    std::memcpy(key->ckrCName, name, len);
}

void r_makeextkey(ExtKeyRec *key, int fork, uint32_t fnum, uint16_t fabn)
{
    key->xkrKeyLen = HFS_EXTKEYLEN;
    key->xkrFkType = uint8_t(fork);
    key->xkrFNum = fnum;
    key->xkrFABN = fabn;
}

void r_packcatkey(const CatKeyRec *key, unsigned char *pkey, unsigned *len)
{
    Writer w{pkey};
    w(key->ckrKeyLen), w(key->ckrResrv1), w(key->ckrParID);
    w.Name(key->ckrCName, 32);
    // The length byte does not count itself, hence the 1.
    if (len)
        *len = key->ckrKeyLen + 1u;
}

void r_unpackcatkey(const unsigned char *pkey, CatKeyRec *key)
{
    Reader r{pkey};
    r(key->ckrKeyLen), r(key->ckrResrv1), r(key->ckrParID);
    r.Name(key->ckrCName, 32);
}

void r_packextkey(const ExtKeyRec *key, unsigned char *pkey, unsigned *len)
{
    Writer w{pkey};
    w(key->xkrKeyLen), w(key->xkrFkType), w(key->xkrFNum), w(key->xkrFABN);
    if (len)
        *len = key->xkrKeyLen + 1u;
}

void r_unpackextkey(const unsigned char *pkey, ExtKeyRec *key)
{
    Reader r{pkey};
    r(key->xkrKeyLen), r(key->xkrFkType), r(key->xkrFNum), r(key->xkrFABN);
}

int r_comparecatkeys(const CatKeyRec *a, const CatKeyRec *b)
{
    // Compared, not subtracted: the difference of two 32-bit ids need not fit an int and could
    // turn the order round.
    if (a->ckrParID != b->ckrParID)
        return a->ckrParID < b->ckrParID ? -1 : 1;
    return d_relstring(a->ckrCName, b->ckrCName);
}

int r_compareextkeys(const ExtKeyRec *a, const ExtKeyRec *b)
{
    if (a->xkrFNum != b->xkrFNum)
        return a->xkrFNum < b->xkrFNum ? -1 : 1;
    // These fields are 8 and 16 bits wide, so their difference always fits an int. Only its sign
    // counts: a data fork (0) against a resource fork (255) gives -255 and sorts first.
    if (a->xkrFkType != b->xkrFkType)
        return int(a->xkrFkType) - int(b->xkrFkType);
    return int(a->xkrFABN) - int(b->xkrFABN);
}

void r_packcatdata(const CatDataRec *data, unsigned char *pdata, unsigned *len)
{
    Writer w{pdata};
    unsigned n = VisitCatData(w, *data);
    if (len)
        *len += n;
}

void r_unpackcatdata(const unsigned char *pdata, CatDataRec *data)
{
    Reader r{pdata};
    VisitCatData(r, *data);
}

void r_packextdata(const ExtDataRec *data, unsigned char *pdata, unsigned *len)
{
    Writer w{pdata};
    VisitExtents(w, *data);
    if (len)
        *len += HFS_EXTDATA_LEN;
}

void r_unpackextdata(const unsigned char *pdata, ExtDataRec *data)
{
    Reader r{pdata};
    VisitExtents(r, *data);
}

void r_packcatrec(const CatKeyRec *key, const CatDataRec *data, unsigned char *precord, unsigned *len)
{
    unsigned n = 0;
    r_packcatkey(key, precord, &n);
    // The key has to be packed first. It fills 38 bytes, and the data then overwrites the unused
    // tail of its name field: for a four-letter name the data starts at byte 12. Packing in the
    // other order would wipe the start of the data.
    r_packcatdata(data, precord + n, &n);
    if (len)
        *len = n;
}

void r_packextrec(const ExtKeyRec *key, const ExtDataRec *data, unsigned char *precord, unsigned *len)
{
    unsigned n = 0;
    r_packextkey(key, precord, &n);
    r_packextdata(data, precord + n, &n);
    if (len)
        *len = n;
}

// Works on a record that already holds its other fields, normally one just unpacked, because
// whatever is not assigned here is written back as it was. Thread records are left untouched.
void r_packdirent(CatDataRec *data, const hfsdirent *ent)
{
    switch (data->cdrType) {
    case cdrDirRec: {
        auto &d = data->u.dir;
        d.dirCrDat = d_mtime(ent->crdate);
        d.dirMdDat = d_mtime(ent->mddate);
        d.dirBkDat = d_mtime(ent->bkdate);
        d.dirUsrInfo.frFlags = int16_t(ent->fdflags);
        d.dirUsrInfo.frLocation.v = ent->fdlocation.v;
        d.dirUsrInfo.frLocation.h = ent->fdlocation.h;
        d.dirUsrInfo.frRect.top = ent->u.dir.rect.top;
        d.dirUsrInfo.frRect.left = ent->u.dir.rect.left;
        d.dirUsrInfo.frRect.bottom = ent->u.dir.rect.bottom;
        d.dirUsrInfo.frRect.right = ent->u.dir.rect.right;
        break;
    }
    case cdrFilRec: {
        auto &f = data->u.fil;
        // Changes bit 0 alone; the other flag bits stay as they are.
        if (ent->flags & HFS_ISLOCKED)
            f.filFlags = int8_t(f.filFlags | 0x01);
        else
            f.filFlags = int8_t(f.filFlags & ~0x01);
        f.filCrDat = d_mtime(ent->crdate);
        f.filMdDat = d_mtime(ent->mddate);
        f.filBkDat = d_mtime(ent->bkdate);
        f.filUsrWds.fdFlags = int16_t(ent->fdflags);
        f.filUsrWds.fdLocation.v = ent->fdlocation.v;
        f.filUsrWds.fdLocation.h = ent->fdlocation.h;
        f.filUsrWds.fdType = FourCC(ent->u.file.type);
        f.filUsrWds.fdCreator = FourCC(ent->u.file.creator);
        break;
    }
    default: break;
    }
}

// A name too long for the entry is cut, and the terminator is set by hand because strncpy adds
// none then. For a thread or an unknown type, fields other than the name and parent keep what the
// caller had in them.
void r_unpackdirent(uint32_t parid, const char *name, const CatDataRec *data, hfsdirent *ent)
{
    std::strncpy(ent->name, name, sizeof ent->name - 1);
    ent->name[sizeof ent->name - 1] = 0;
    ent->parid = parid;
    switch (data->cdrType) {
    case cdrDirRec: {
        const auto &d = data->u.dir;
        // Assigned as the only flag, so callers such as HFSVolume::IsDir can test for equality.
        ent->flags = HFS_ISDIR;
        ent->cnid = d.dirDirID;
        ent->crdate = d_ltime(d.dirCrDat);
        ent->mddate = d_ltime(d.dirMdDat);
        ent->bkdate = d_ltime(d.dirBkDat);
        ent->fdflags = uint16_t(d.dirUsrInfo.frFlags);
        ent->fdlocation.v = d.dirUsrInfo.frLocation.v;
        ent->fdlocation.h = d.dirUsrInfo.frLocation.h;
        ent->u.dir.valence = d.dirVal;
        ent->u.dir.rect.top = d.dirUsrInfo.frRect.top;
        ent->u.dir.rect.left = d.dirUsrInfo.frRect.left;
        ent->u.dir.rect.bottom = d.dirUsrInfo.frRect.bottom;
        ent->u.dir.rect.right = d.dirUsrInfo.frRect.right;
        break;
    }
    case cdrFilRec: {
        const auto &f = data->u.fil;
        ent->flags = (f.filFlags & 0x01) ? HFS_ISLOCKED : 0;
        ent->cnid = f.filFlNum;
        ent->crdate = d_ltime(f.filCrDat);
        ent->mddate = d_ltime(f.filMdDat);
        ent->bkdate = d_ltime(f.filBkDat);
        ent->fdflags = uint16_t(f.filUsrWds.fdFlags);
        ent->fdlocation.v = f.filUsrWds.fdLocation.v;
        ent->fdlocation.h = f.filUsrWds.fdLocation.h;
        ent->u.file.dsize = uint32_t(f.filLgLen);
        ent->u.file.rsize = uint32_t(f.filRLgLen);
        FromFourCC(f.filUsrWds.fdType, ent->u.file.type);
        FromFourCC(f.filUsrWds.fdCreator, ent->u.file.creator);
        break;
    }
    default: break;  // threads: the name and parent only
    }
}

namespace {

// The trees handle keys as untyped pointers; these adapters restore the type. A tree must take
// both functions of one KeyOrder, since unpacking with one key type and comparing with the other
// would misread the key.
void UnpackCatKey(const unsigned char *packed, void *key) { r_unpackcatkey(packed, static_cast<CatKeyRec *>(key)); }
void UnpackExtKey(const unsigned char *packed, void *key) { r_unpackextkey(packed, static_cast<ExtKeyRec *>(key)); }
int CompareCatKeys(const void *a, const void *b)
{
    return r_comparecatkeys(static_cast<const CatKeyRec *>(a), static_cast<const CatKeyRec *>(b));
}
int CompareExtKeys(const void *a, const void *b)
{
    return r_compareextkeys(static_cast<const ExtKeyRec *>(a), static_cast<const ExtKeyRec *>(b));
}

}  // namespace

const hfs::KeyOrder hfs::kCatalogKeys = {UnpackCatKey, CompareCatKeys};
const hfs::KeyOrder hfs::kExtentsKeys = {UnpackExtKey, CompareExtKeys};
