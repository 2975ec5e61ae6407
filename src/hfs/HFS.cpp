// The classic HFS engine's interface: the mount list and the current
// volume, listings, files with their forks, attributes, renames and
// deletions, formatting and the partition map calls.
#include "hfs/HFS.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "hfs/HFSBTree.h"
#include "hfs/HFSBlock.h"
#include "hfs/HFSData.h"
#include "hfs/HFSError.h"
#include "hfs/HFSFile.h"
#include "hfs/HFSLow.h"
#include "hfs/HFSMedium.h"
#include "hfs/HFSNode.h"
#include "hfs/HFSRecord.h"

using hfs::Fail;

// The volume a null argument stands for. Mounting sets it, unmounting that volume clears it, and
// hfs_setvol replaces it; it is null while no volume is current.
hfsvol *curvol = nullptr;

namespace {

// Shorter than the 31 characters a file or folder name may have, so a rename of the root folder
// has to pass validvname as well.
constexpr unsigned kMaxVolNameLen = 27;
constexpr uint16_t kBadBlocksAttribute = 0x0200;  // MDB attribute: bad blocks spared

uint32_t Now() { return d_mtime(std::time(nullptr)); }

bool Readonly(const hfsvol *vol) { return (vol->flags & HFS_VOL_READONLY) != 0; }

// Resolves a null volume to the current one.
int getvol(hfsvol **vol)
{
    // Written back through the pointer, so the caller goes on with the resolved volume; its own
    // parameter is no longer null after a return of 0.
    if (!*vol) {
        if (!curvol)
            return Fail("no volume is current", EINVAL);
        *vol = curvol;
    }
    return 0;
}

// Runs `step` and keeps the message and errno of an earlier failure.
template <class Step>
void Keeping(Step step)
{
    // Only the message pointer is saved, not its text. The step's own result is lost unless the
    // step stores it itself, as hfs_isfile does.
    const char *message = hfs_error;
    int code = errno;
    step();
    hfs_error = message;
    errno = code;
}

// Picks the union member by record type; whatever is not a folder record is read as a file record,
// so thread records must not be passed.
uint32_t EntryId(const CatDataRec &rec) { return rec.cdrType == cdrDirRec ? rec.u.dir.dirDirID : rec.u.fil.filFlNum; }

// pkey must have room for HFS_CATKEY_PACKED bytes. They are zeroed first, so the bytes after a
// short name have a fixed value. An empty name together with an entry's own id gives the key of
// its thread record.
void PackCatKey(uint32_t parid, const char *name, unsigned char *pkey)
{
    CatKeyRec key;
    r_makecatkey(&key, parid, name);
    std::memset(pkey, 0, HFS_CATKEY_PACKED);
    r_packcatkey(&key, pkey, nullptr);
}

// A four-character code as a big-endian value; a shorter string is padded
// with zero bytes, a null one is 0.
uint32_t Code(const char *text)
{
    // Stays zero where text ends early: "TEXT" gives 0x54455854 and "AB" gives 0x41420000.
    unsigned char bytes[4] = {};
    if (text)
        for (int i = 0; i < 4 && text[i]; ++i)
            bytes[i] = static_cast<unsigned char>(text[i]);
    return d_getul(bytes);
}

// Puts the file at the head of its volume's list of open files, which hfs_flush, hfs_umount and
// hfs_rename walk. file->vol must be set already.
void LinkFile(hfsfile *file)
{
    hfsvol *vol = file->vol;
    file->prev = nullptr;
    file->next = vol->files;
    if (vol->files)
        vol->files->prev = file;
    vol->files = file;
}

// Takes the file out of its volume's list without freeing it. The head moves only if it is this
// file, so a record that was never linked leaves the list as it is.
void UnlinkFile(hfsfile *file)
{
    hfsvol *vol = file->vol;
    if (file->prev)
        file->prev->next = file->next;
    else if (vol->files == file)
        vol->files = file->next;
    if (file->next)
        file->next->prev = file->prev;
    file->prev = file->next = nullptr;
}

// Closes and frees a volume record whose mount failed, keeping the failure.
void Discard(hfsvol *vol)
{
    // v_close may set an error of its own, which would hide why the mount failed.
    Keeping([&] { v_close(vol); });
    delete vol;
}

}  // namespace

// Returns 0 for a usable volume name. A null name counts as empty, and the colon is refused
// because it separates the elements of a path.
int validvname(const char *name)
{
    size_t len = name ? std::strlen(name) : 0;
    if (len == 0)
        return Fail("volume name cannot be empty", EINVAL);
    if (len > kMaxVolNameLen)
        return Fail("volume name can be at most 27 chars", ENAMETOOLONG);
    if (std::strchr(name, ':'))
        return Fail("volume name may not contain colons", EINVAL);
    return 0;
}

// ---- Volumes ----

hfsvol *hfs_mount(const char *path, int partition, int mode, int device)
{
    // The low two bits of mode hold the access: 0 and 3 are taken as read-only, 1 and 2 as
    // writing.
    int access = mode & 3;
    bool readonly = access == 0 || access == 3;
    // A negative partition number counts as 0, here and in the comparison with volumes mounted
    // before.
    int pnum = partition < 0 ? 0 : partition;
    // A mount for writing is refused while the same partition of the same device is in the mount
    // list, whichever way that one was mounted. Read-only mounts skip the check.
    if (!readonly)
        for (hfsvol *v = hfs_mounts; v; v = v->next)
            if (v->deviceId == device && v->pnum == pnum) {
                Fail(nullptr, EBUSY);
                return nullptr;
            }

    auto *vol = new (std::nothrow) hfsvol;
    if (!vol) {
        Fail(nullptr, ENOMEM);
        return nullptr;
    }
    v_init(vol, mode, device);
    if (readonly)
        vol->flags |= HFS_VOL_READONLY;
    // The order matters: the medium is opened, then the partition's place and length are found,
    // then the volume is read. The record is not in the mount list yet, so a failure only has to
    // discard it.
    if (v_open(vol, path, mode) == -1 || v_geometry(vol, pnum) == -1 || v_mount(vol) == -1) {
        Discard(vol);
        return nullptr;
    }
    vol->prev = nullptr;
    // The newest mount goes to the head, so name lookups and volume listings meet it first. It
    // also becomes the current volume.
    vol->next = hfs_mounts;
    if (hfs_mounts)
        hfs_mounts->prev = vol;
    hfs_mounts = vol;
    curvol = vol;
    return vol;
}

int hfs_umount(hfsvol *vol)
{
    if (getvol(&vol) == -1)
        return -1;
    // A failure is remembered but does not stop the unmount: the record is unlinked and freed in
    // the end, so the pointer must not be used after either result.
    int result = 0;
    // hfs_close takes the file off the list even when it fails, so the loop ends.
    while (vol->files)
        if (hfs_close(vol->files) == -1)
            result = -1;
    while (vol->dirs)
        hfs_closedir(vol->dirs);
    // A listing of the mounted volumes that would list this one next ends.
    for (hfsvol *v = hfs_mounts; v; v = v->next)
        for (hfsdir *d = v->dirs; d; d = d->next)
            if (d->dirid == 0 && d->vptr == vol)
                d->vptr = nullptr;
    // Comes after the files are closed, since closing them may still write to the volume.
    if (v_close(vol) == -1)
        result = -1;

    if (vol->prev)
        vol->prev->next = vol->next;
    else if (hfs_mounts == vol)
        hfs_mounts = vol->next;
    if (vol->next)
        vol->next->prev = vol->prev;
    if (curvol == vol)
        curvol = nullptr;
    delete vol;
    return result;
}

void hfs_umountall()
{
    // hfs_umount removes the head whatever its result, so the list runs empty. Failures are not
    // reported.
    while (hfs_mounts)
        hfs_umount(hfs_mounts);
}

int hfs_flush(hfsvol *vol)
{
    if (getvol(&vol) == -1)
        return -1;
    // Open files go first, so that what they hand to the volume is included when the volume itself
    // is flushed. The first failure ends the flush.
    for (hfsfile *f = vol->files; f; f = f->next)
        if (f_flush(f) == -1)
            return -1;
    return v_flush(vol);
}

void hfs_flushall()
{
    // One volume's failure does not keep the others from being flushed, and no result is returned.
    for (hfsvol *v = hfs_mounts; v; v = v->next)
        hfs_flush(v);
}

hfsvol *hfs_getvol(const char *name)
{
    // Null asks for the current volume, which may be null too. Otherwise the list is searched from
    // its head, so of two volumes with the same name the one mounted last is found. No error is
    // set when there is none.
    if (!name)
        return curvol;
    for (hfsvol *v = hfs_mounts; v; v = v->next)
        if (d_relstring(v->mdb.drVN, name) == 0)
            return v;
    return nullptr;
}

// Stores the pointer unchecked: it must be a mounted volume, or null to have no current one.
void hfs_setvol(hfsvol *vol) { curvol = vol; }

int hfs_vstat(hfsvol *vol, hfsvolent *ent)
{
    if (getvol(&vol) == -1)
        return -1;
    const MDB &m = vol->mdb;
    *ent = hfsvolent{};
    // The structure has just been zeroed and one byte is left out of the copy, so the name is
    // terminated.
    std::strncpy(ent->name, m.drVN, sizeof ent->name - 1);
    ent->flags = Readonly(vol) ? HFS_ISLOCKED : 0;
    // The MDB's 32-bit sizes and counts are signed; a negative one is reported as 0. Sizes in
    // bytes are block counts times this: 1000 free blocks of 2048 bytes give 2048000.
    unsigned long alsize = m.drAlBlkSiz > 0 ? static_cast<unsigned long>(m.drAlBlkSiz) : 0;
    ent->totbytes = static_cast<unsigned long>(m.drNmAlBlks) * alsize;
    ent->freebytes = static_cast<unsigned long>(m.drFreeBks) * alsize;
    ent->alblocksz = unsigned(alsize);
    ent->clumpsz = m.drClpSiz > 0 ? unsigned(m.drClpSiz) : 0;
    ent->numfiles = m.drFilCnt > 0 ? static_cast<unsigned long>(m.drFilCnt) : 0;
    ent->numdirs = m.drDirCnt > 0 ? static_cast<unsigned long>(m.drDirCnt) : 0;
    ent->crdate = d_ltime(m.drCrDate);
    ent->mddate = d_ltime(m.drLsMod);
    ent->bkdate = d_ltime(m.drVolBkUp);
    ent->blessed = static_cast<uint32_t>(m.drFndrInfo[0]);
    return 0;
}

int hfs_vsetattr(hfsvol *vol, const hfsvolent *ent)
{
    if (getvol(&vol) == -1)
        return -1;
    MDB &m = vol->mdb;
    // The clump size must be a multiple of the allocation block size: with blocks of 2048 bytes
    // 8192 passes and 3000 does not. Zero passes too.
    if (m.drAlBlkSiz <= 0 || ent->clumpsz % unsigned(m.drAlBlkSiz) != 0)
        return Fail("illegal clump size", EINVAL);
    // Zero means no blessed folder. Any other id must fit in 32 bits and have a folder thread
    // record, which a file's id has not.
    if (ent->blessed) {
        int r = ent->blessed > 0xFFFFFFFFul ? 0 : v_getthread(vol, uint32_t(ent->blessed), nullptr, nullptr, cdrThdRec);
        if (r != 1)
            return Fail("illegal blessed folder", EINVAL);
    }
    if (Readonly(vol))
        return Fail(nullptr, EROFS);
    // The fields change only after all checks and v_dirty have succeeded, so a refused call leaves
    // the MDB as it was.
    if (v_dirty(vol) == -1)
        return -1;
    m.drClpSiz = int32_t(ent->clumpsz);
    m.drCrDate = d_mtime(ent->crdate);
    m.drLsMod = d_mtime(ent->mddate);
    m.drVolBkUp = d_mtime(ent->bkdate);
    m.drFndrInfo[0] = int32_t(uint32_t(ent->blessed));
    vol->flags |= HFS_VOL_UPDATE_MDB;
    return 0;
}

// ---- Directories ----

int hfs_chdir(hfsvol *vol, const char *path)
{
    // v_resolve gets the volume by address and may replace it, so the working folder set below
    // belongs to the volume on which the path was found. curvol does not change.
    CatDataRec data;
    if (getvol(&vol) == -1 || v_resolve(&vol, path, &data, nullptr, nullptr, nullptr) <= 0)
        return -1;
    if (data.cdrType != cdrDirRec)
        return Fail(nullptr, ENOTDIR);
    vol->cwd = data.u.dir.dirDirID;
    return 0;
}

unsigned long hfs_getcwd(hfsvol *vol)
{
    // 0 stands for failure here, as no folder has that id.
    if (getvol(&vol) == -1)
        return 0;
    return vol->cwd;
}

int hfs_setcwd(hfsvol *vol, unsigned long id)
{
    if (getvol(&vol) == -1)
        return -1;
    // The id already set needs no look into the catalog. Any other must have a folder thread
    // record, so cwd cannot become a file's id.
    if (id == vol->cwd)
        return 0;
    if (id > 0xFFFFFFFFul)
        return Fail(nullptr, ENOENT);
    if (v_getthread(vol, uint32_t(id), nullptr, nullptr, cdrThdRec) <= 0)
        return -1;
    vol->cwd = uint32_t(id);
    return 0;
}

int hfs_dirinfo(hfsvol *vol, unsigned long *id, char *name)
{
    if (getvol(&vol) == -1)
        return -1;
    // The id goes in as a folder's and comes out as its parent's, while name receives the folder's
    // own name. Repeated calls thus climb towards the root: id 2, the root folder, comes back as
    // 1. On failure the id is unchanged.
    CatDataRec thread;
    if (*id > 0xFFFFFFFFul)
        return Fail(nullptr, ENOENT);
    if (v_getthread(vol, uint32_t(*id), &thread, nullptr, cdrThdRec) <= 0)
        return -1;
    *id = thread.u.dthd.thdParID;
    if (name)
        std::strcpy(name, thread.u.dthd.thdCName);
    return 0;
}

hfsdir *hfs_opendir(hfsvol *vol, const char *path)
{
    if (getvol(&vol) == -1)
        return nullptr;
    auto *dir = new (std::nothrow) hfsdir;
    if (!dir) {
        Fail(nullptr, ENOMEM);
        return nullptr;
    }
    // An empty path asks for the volumes. dirid 0 marks such a listing, and hfs_readdir and
    // hfs_umount tell it from a folder's by that.
    if (!*path) {
        // The listing of every mounted volume, from the head of the list.
        dir->dirid = 0;
        dir->vptr = hfs_mounts;
    } else {
        CatDataRec data;
        if (v_resolve(&vol, path, &data, nullptr, nullptr, nullptr) <= 0) {
            delete dir;
            return nullptr;
        }
        if (data.cdrType != cdrDirRec) {
            delete dir;
            Fail(nullptr, ENOTDIR);
            return nullptr;
        }
        dir->dirid = data.u.dir.dirDirID;
        // Positioned on the folder's thread: its entries follow it.
        if (v_getthread(vol, dir->dirid, nullptr, &dir->n, cdrThdRec) <= 0) {
            delete dir;
            return nullptr;
        }
    }
    // The listing belongs to this volume, even a listing of volumes: hfs_umount closes and frees
    // it with the volume, after which the caller's pointer is dead.
    dir->vol = vol;
    dir->prev = nullptr;
    dir->next = vol->dirs;
    if (vol->dirs)
        vol->dirs->prev = dir;
    vol->dirs = dir;
    return dir;
}

namespace {

// Makes the end last: both kinds of listing keep reporting it on later calls. It returns a failure
// like any other, with ENOENT to tell the end from a read error.
int NoMoreEntries(hfsdir *dir)
{
    dir->n.rnum = -1;
    dir->vptr = nullptr;
    return Fail("no more entries", ENOENT);
}

// The next mounted volume of a listing of volumes, as its root folder.
int ReadVolume(hfsdir *dir, hfsdirent *ent)
{
    // vptr is compared with the mount list before it is followed, so a volume that is no longer
    // mounted ends the listing.
    hfsvol *vol = dir->vptr;
    bool mounted = false;
    for (hfsvol *v = hfs_mounts; v && !mounted; v = v->next)
        mounted = v == vol;
    if (!mounted)
        return NoMoreEntries(dir);
    CatDataRec thread, data;
    char name[32];
    // The root's thread record gives the parent id and name under which the root's own folder
    // record is then looked up.
    if (v_getthread(vol, hfs::kRootCNID, &thread, nullptr, cdrThdRec) <= 0 ||
        v_catsearch(vol, thread.u.dthd.thdParID, thread.u.dthd.thdCName, &data, name, nullptr) <= 0) {
        // The listing stops at a volume whose root can't be read; the next call reports the end.
        dir->vptr = nullptr;
        return -1;
    }
    r_unpackdirent(hfs::kRootParentCNID, name, &data, ent);
    // Moves on after a successful read only.
    dir->vptr = vol->next;
    return 0;
}

}  // namespace

int hfs_readdir(hfsdir *dir, hfsdirent *ent)
{
    if (dir->dirid == 0)
        return ReadVolume(dir, ent);
    node &n = dir->n;
    // Record number -1 between calls means the listing has ended or failed. Inside the loop the
    // same value stands for the place before a new leaf's first record.
    if (n.rnum == -1)
        return NoMoreEntries(dir);
    btree *bt = &dir->vol->cat;
    // At most as many leaves as the tree has, so a looping chain ends.
    for (unsigned long hops = 0;;) {
        // Steps on first, because the position is that of the record handled last: the folder's
        // thread at the start, the entry returned by the previous call later.
        if (++n.rnum >= n.nd.ndNRecs) {
            if (n.nd.ndFLink == 0 || ++hops > bt->hdr.bthNNodes)
                return NoMoreEntries(dir);
            if (bt_getnode(&n, bt, n.nd.ndFLink) == -1) {
                n.rnum = -1;
                return -1;
            }
            // The link must lead to another leaf; records of an index node would be misread as
            // catalog entries.
            if (n.nd.ndType != ndLeafNode) {
                n.rnum = -1;
                return Fail("malformed b*-tree leaf chain", EIO);
            }
            // The increment at the top of the loop turns this into record 0 of the new leaf.
            n.rnum = -1;
            continue;
        }
        const unsigned char *rec = hfs::NodeRecord(&n, n.rnum);
        unsigned len = hfs::NodeRecordLength(&n, n.rnum);
        if (rec[0] == 0)
            continue;  // a deleted record
        // Bounded copies: a short record reads zeros, never its neighbour.
        unsigned char key[HFS_CATKEY_PACKED] = {}, data[HFS_MAX_RECLEN] = {};
        std::memcpy(key, rec, std::min<size_t>(len, sizeof key));
        // The distance from the start of the record to its data, past the key and its padding.
        unsigned skip = hfs::KeySkip(rec);
        if (skip < len)
            std::memcpy(data, rec + skip, len - skip);
        CatKeyRec k;
        r_unpackcatkey(key, &k);
        // Catalog keys are ordered by parent id first, so a folder's entries lie together and the
        // first record with another parent ends them.
        if (k.ckrParID != dir->dirid)
            return NoMoreEntries(dir);
        CatDataRec cat;
        r_unpackcatdata(data, &cat);
        switch (cat.cdrType) {
        case cdrThdRec:
        case cdrFThdRec: continue;
        case cdrDirRec:
        case cdrFilRec: r_unpackdirent(dir->dirid, k.ckrCName, &cat, ent); return 0;
        default: n.rnum = -1; return Fail("unexpected directory entry found", EIO);
        }
    }
}

int hfs_closedir(hfsdir *dir)
{
    // Unlinks the listing from its volume before freeing it; the volume must therefore still
    // exist.
    hfsvol *vol = dir->vol;
    if (dir->prev)
        dir->prev->next = dir->next;
    else if (vol && vol->dirs == dir)
        vol->dirs = dir->next;
    if (dir->next)
        dir->next->prev = dir->prev;
    delete dir;
    return 0;
}

namespace {

// Resolves the path of an entry to be made: its parent and name. An
// existing entry gives EEXIST, a missing intermediate folder ENOENT, a
// volume-level name EINVAL and a read-only volume EROFS.
int ResolveNew(hfsvol **vol, const char *path, uint32_t *parid, char *name)
{
    if (getvol(vol) == -1)
        return -1;
    // v_resolve returns 1 for an entry that exists, 0 for one that does not and -1 for a failure.
    // With 0 the parent id and name tell where the entry would go, and a parent id of 0 means that
    // a folder on the way is missing.
    int r = v_resolve(vol, path, nullptr, parid, name, nullptr);
    if (r == -1)
        return -1;
    if (r == 1)
        return Fail(nullptr, EEXIST);
    if (*parid == 0)
        return Fail(nullptr, ENOENT);
    if (*parid == hfs::kRootParentCNID)
        return Fail(nullptr, EINVAL);
    if (Readonly(*vol))
        return Fail(nullptr, EROFS);
    return 0;
}

}  // namespace

int hfs_mkdir(hfsvol *vol, const char *path)
{
    uint32_t parid = 0;
    char name[32] = {};
    if (ResolveNew(&vol, path, &parid, name) == -1)
        return -1;
    return v_mkdir(vol, parid, name);
}

int hfs_rmdir(hfsvol *vol, const char *path)
{
    CatDataRec data;
    uint32_t parid = 0;
    char name[32] = {};
    if (getvol(&vol) == -1 || v_resolve(&vol, path, &data, &parid, name, nullptr) <= 0)
        return -1;
    if (data.cdrType != cdrDirRec)
        return Fail(nullptr, ENOTDIR);
    // dirVal counts the folder's entries; only an empty folder may go, or its entries would be
    // left without a parent.
    if (data.u.dir.dirVal != 0)
        return Fail(nullptr, ENOTEMPTY);
    if (parid == hfs::kRootParentCNID)
        return Fail(nullptr, EINVAL);
    if (Readonly(vol))
        return Fail(nullptr, EROFS);
    // A folder has two catalog records, and both must go: its own under the parent's id and its
    // name, and its thread under its own id and an empty name.
    unsigned char pkey[HFS_CATKEY_PACKED];
    PackCatKey(parid, name, pkey);
    if (bt_delete(&vol->cat, pkey) == -1)
        return -1;
    PackCatKey(data.u.dir.dirDirID, "", pkey);
    if (bt_delete(&vol->cat, pkey) == -1)
        return -1;
    // The 1 says that a folder went, the -1 that the parent has one entry less.
    return v_adjvalence(vol, parid, 1, -1);
}

int hfs_isfile(hfsvol *vol, const char *path)
{
    // Without any volume the answer is 0, and no error is set.
    if (!vol && !curvol)
        return 0;
    if (!vol)
        vol = curvol;
    int result = 0;
    // Any entry the path resolves to gives 1, a folder as well as a file. A failed lookup gives 0
    // and leaves the earlier error in place.
    Keeping([&] { result = v_resolve(&vol, path, nullptr, nullptr, nullptr, nullptr) > 0; });
    return result;
}

// ---- Files ----

hfsfile *hfs_create(hfsvol *vol, const char *path, const char *type, const char *creator)
{
    uint32_t parid = 0;
    char name[32] = {};
    if (ResolveNew(&vol, path, &parid, name) == -1)
        return nullptr;
    auto *file = new (std::nothrow) hfsfile;
    if (!file) {
        Fail(nullptr, ENOMEM);
        return nullptr;
    }
    // Room in the catalog comes before the id: a full tree is found out before drNxtCNID moves on.
    if (bt_space(&vol->cat, 1) == -1) {
        delete file;
        return nullptr;
    }
    // The new file takes the volume's next free id. The MDB is marked as changed, so that the id
    // is not given out again after the next mount.
    f_init(file, vol, vol->mdb.drNxtCNID++, name);
    vol->flags |= HFS_VOL_UPDATE_MDB;
    file->parid = parid;
    auto &f = file->cat.u.fil;
    f.filUsrWds.fdType = Code(type);
    f.filUsrWds.fdCreator = Code(creator);
    f.filCrDat = f.filMdDat = Now();

    CatKeyRec key;
    r_makecatkey(&key, parid, name);
    unsigned char record[HFS_MAX_CATRECLEN];
    unsigned len = 0;
    r_packcatrec(&key, &file->cat, record, &len);
    // The catalog record and the parent's count go together: the 0 says file, the 1 one entry
    // more.
    if (bt_insert(&vol->cat, record, len) == -1 || v_adjvalence(vol, parid, 0, 1) == -1) {
        delete file;
        return nullptr;
    }
    // The file is returned open, with the data fork selected. The caller ends its use with
    // hfs_close, unless the volume is unmounted first.
    f_selectfork(file, HFS_FORK_DATA);
    LinkFile(file);
    return file;
}

hfsfile *hfs_open(hfsvol *vol, const char *path)
{
    CatDataRec data;
    uint32_t parid = 0;
    char name[32] = {};
    if (getvol(&vol) == -1 || v_resolve(&vol, path, &data, &parid, name, nullptr) <= 0)
        return nullptr;
    if (data.cdrType != cdrFilRec) {
        Fail(nullptr, EISDIR);
        return nullptr;
    }
    auto *file = new (std::nothrow) hfsfile;
    if (!file) {
        Fail(nullptr, ENOMEM);
        return nullptr;
    }
    f_init(file, vol, data.u.fil.filFlNum, name);
    file->parid = parid;
    // The open file works on its own copy of the catalog record. Later changes gather there,
    // marked by HFS_FILE_UPDATE_CATREC, until the file is flushed.
    file->cat = data;
    f_selectfork(file, HFS_FORK_DATA);
    LinkFile(file);
    return file;
}

int hfs_setfork(hfsfile *file, int fork)
{
    // f_trunc works on the selected fork, so it has to run before the switch. The switch is made
    // even when it fails, and the failure is still returned.
    int result = f_trunc(file);
    f_selectfork(file, fork ? HFS_FORK_RSRC : HFS_FORK_DATA);
    return result == -1 ? -1 : 0;
}

int hfs_getfork(hfsfile *file) { return file->fork == HFS_FORK_RSRC ? 1 : 0; }

long hfs_read(hfsfile *file, void *buffer, unsigned long length)
{
    int32_t *lglen = nullptr;
    f_getptrs(file, nullptr, &lglen, nullptr);
    // Reading ends at the logical length, not at the end of the allocated space. At or past it the
    // result is 0, and a longer request is cut to what is left.
    unsigned long logical = *lglen > 0 ? static_cast<unsigned long>(*lglen) : 0;
    if (file->pos >= logical)
        return 0;
    length = std::min(length, logical - file->pos);
    auto *out = static_cast<unsigned char *>(buffer);
    unsigned long done = 0;
    unsigned char block[512];
    while (done < length) {
        // The request is split at block borders: 600 bytes from position 500 are read as 12 from
        // block 0, 512 from block 1 and 76 from block 2. The whole block goes straight into the
        // caller's buffer, the parts by way of a local one.
        unsigned long bnum = file->pos / 512, offs = file->pos % 512;
        unsigned long chunk = std::min(512 - offs, length - done);
        if (offs == 0 && chunk == 512) {
            if (f_doblock(file, bnum, out + done, b_readab) == -1)
                return -1;
        } else {
            if (f_doblock(file, bnum, block, b_readab) == -1)
                return -1;
            std::memcpy(out + done, block + offs, chunk);
        }
        // Advances with each chunk, so after a failure the position is behind the last chunk that
        // was read.
        file->pos += uint32_t(chunk);
        done += chunk;
    }
    return long(done);
}

long hfs_write(hfsfile *file, const void *buffer, unsigned long length)
{
    hfsvol *vol = file->vol;
    if (Readonly(vol))
        return Fail(nullptr, EROFS);
    // A fork's lengths are signed 32-bit fields.
    if (length > 0x7FFFFFFFul - file->pos)
        return Fail(nullptr, EFBIG);
    int32_t *lglen = nullptr, *pylen = nullptr;
    f_getptrs(file, nullptr, &lglen, &pylen);
    if (length) {
        // Marked before the first block is written, so that a write that fails halfway still has
        // its new length and date stored at the next flush.
        file->cat.u.fil.filMdDat = Now();
        file->flags |= HFS_FILE_UPDATE_CATREC;
    }
    const auto *in = static_cast<const unsigned char *>(buffer);
    unsigned long done = 0;
    unsigned char block[512];
    while (done < length) {
        unsigned long bnum = file->pos / 512, offs = file->pos % 512;
        unsigned long chunk = std::min(512 - offs, length - done);
        // The chunk must lie within the fork's physical length before it is written. f_alloc may
        // add less than is needed, hence the loop. A new extent can need a record in the extents
        // tree, so room for it is made first.
        while (file->pos + chunk > static_cast<unsigned long>(*pylen > 0 ? *pylen : 0)) {
            if (bt_space(&vol->ext, 1) == -1 || f_alloc(file) == -1)
                return -1;
        }
        if (offs == 0 && chunk == 512) {
            if (f_doblock(file, bnum, in + done, b_writeab) == -1)
                return -1;
        } else {
            // A part of a block is read, changed and written back whole, which keeps the bytes
            // around it.
            if (f_doblock(file, bnum, block, b_readab) == -1)
                return -1;
            std::memcpy(block + offs, in + done, chunk);
            if (f_doblock(file, bnum, static_cast<const void *>(block), b_writeab) == -1)
                return -1;
        }
        file->pos += uint32_t(chunk);
        done += chunk;
        // The logical length grows only when the position passes it; overwriting inside the fork
        // leaves it alone. Done for each chunk, it covers what was written even if a later chunk
        // fails.
        if (file->pos > static_cast<unsigned long>(*lglen > 0 ? *lglen : 0))
            *lglen = int32_t(file->pos);
    }
    return long(length);
}

int hfs_truncate(hfsfile *file, unsigned long length)
{
    int32_t *lglen = nullptr;
    f_getptrs(file, nullptr, &lglen, nullptr);
    // Only shortens: a length at or above the present one succeeds without a change, even on a
    // read-only volume.
    if (length >= static_cast<unsigned long>(*lglen > 0 ? *lglen : 0))
        return 0;
    if (Readonly(file->vol))
        return Fail(nullptr, EROFS);
    *lglen = int32_t(length);
    file->cat.u.fil.filMdDat = Now();
    // Keeps the position within the fork. The blocks behind the new end stay allocated until
    // f_trunc runs, in hfs_setfork or hfs_close.
    if (file->pos > length)
        file->pos = uint32_t(length);
    file->flags |= HFS_FILE_UPDATE_CATREC;
    return 0;
}

long hfs_seek(hfsfile *file, long offset, int whence)
{
    int32_t *lglen = nullptr;
    f_getptrs(file, nullptr, &lglen, nullptr);
    long logical = *lglen > 0 ? long(*lglen) : 0;
    long pos;
    // 0 counts from the start, 1 from the present position and 2 from the logical end.
    switch (whence) {
    case 0: pos = offset; break;
    case 1: pos = long(file->pos) + offset; break;
    case 2: pos = logical + offset; break;
    default: return Fail(nullptr, EINVAL);
    }
    // Cut to the fork without an error: in a fork of 1000 bytes an offset of 50 from the end gives
    // 1000, and one of -2000 gives 0. A caller must look at the result to see where it landed.
    pos = std::clamp(pos, 0l, logical);
    file->pos = uint32_t(pos);
    return pos;
}

int hfs_close(hfsfile *file)
{
    // Cuts the selected fork to its length before the record is stored, as f_trunc may change the
    // record. The file is unlinked and freed even on failure, so the pointer is dead either way.
    int result = f_trunc(file) == -1 || f_flush(file) == -1 ? -1 : 0;
    UnlinkFile(file);
    delete file;
    return result;
}

int hfs_fstat(hfsfile *file, hfsdirent *ent)
{
    // Taken from the open file's own record, so changes that have not been flushed yet show.
    r_unpackdirent(file->parid, file->name, &file->cat, ent);
    return 0;
}

// ---- Attributes and changes ----

int hfs_stat(hfsvol *vol, const char *path, hfsdirent *ent)
{
    CatDataRec data;
    uint32_t parid = 0;
    char name[32] = {};
    if (getvol(&vol) == -1 || v_resolve(&vol, path, &data, &parid, name, nullptr) <= 0)
        return -1;
    r_unpackdirent(parid, name, &data, ent);
    return 0;
}

int hfs_setattr(hfsvol *vol, const char *path, const hfsdirent *ent)
{
    CatDataRec data;
    // Receives the node and position of the record found, so v_putcatrec can write the changed
    // record back to the same place.
    node n;
    if (getvol(&vol) == -1 || v_resolve(&vol, path, &data, nullptr, nullptr, &n) <= 0)
        return -1;
    if (Readonly(vol))
        return Fail(nullptr, EROFS);
    r_packdirent(&data, ent);
    return v_putcatrec(&data, &n);
}

int hfs_fsetattr(hfsfile *file, const hfsdirent *ent)
{
    if (Readonly(file->vol))
        return Fail(nullptr, EROFS);
    // Changes the copy in memory only; the mark makes the next flush or the close store it.
    r_packdirent(&file->cat, ent);
    file->flags |= HFS_FILE_UPDATE_CATREC;
    return 0;
}

int hfs_delete(hfsvol *vol, const char *path)
{
    CatDataRec data;
    uint32_t parid = 0;
    char name[32] = {};
    if (getvol(&vol) == -1 || v_resolve(&vol, path, &data, &parid, name, nullptr) <= 0)
        return -1;
    // A folder is refused here; hfs_rmdir deletes those, with its check that they are empty.
    if (data.cdrType != cdrFilRec)
        return Fail(nullptr, EISDIR);
    if (parid == hfs::kRootParentCNID)
        return Fail(nullptr, EINVAL);
    if (Readonly(vol))
        return Fail(nullptr, EROFS);

    // Both forks cut to nothing give every allocation block back.
    hfsfile file;
    // A temporary record, never linked into the volume's list of open files; it exists so that
    // f_trunc can work on the forks.
    f_init(&file, vol, data.u.fil.filFlNum, name);
    file.parid = parid;
    file.cat = data;
    for (int fork : {HFS_FORK_DATA, HFS_FORK_RSRC}) {
        f_selectfork(&file, fork);
        int32_t *lglen = nullptr;
        f_getptrs(&file, nullptr, &lglen, nullptr);
        *lglen = 0;
        if (f_trunc(&file) == -1)
            return -1;
    }

    unsigned char pkey[HFS_CATKEY_PACKED];
    PackCatKey(parid, name, pkey);
    if (bt_delete(&vol->cat, pkey) == -1 || v_adjvalence(vol, parid, 0, -1) == -1)
        return -1;
    // A file need not have a thread record: 0 means there is none and is no failure, while one
    // that exists must be deleted too.
    int r = v_getthread(vol, data.u.fil.filFlNum, nullptr, nullptr, cdrFThdRec);
    if (r == -1)
        return -1;
    if (r == 1) {
        PackCatKey(data.u.fil.filFlNum, "", pkey);
        if (bt_delete(&vol->cat, pkey) == -1)
            return -1;
    }
    return 0;
}

namespace {

// The last element of a path, after its last colon.
const char *LastElement(const char *path)
{
    // A path without a colon is its own last element; one that ends in a colon gives an empty
    // string, which hfs_rename tests for.
    const char *colon = std::strrchr(path, ':');
    return colon ? colon + 1 : path;
}

// Fails when folder `dirid` lies in folder `srcid` or is it, found by
// walking up through the folders' threads; at most as many steps as the
// catalog has records, so a looping chain of threads ends.
int CheckNotInside(hfsvol *vol, uint32_t srcid, uint32_t dirid)
{
    // Moving folder 20 into folder 31, which lies in 20: the first step compares 31, its thread
    // gives the parent 20, and the second step finds the source and fails. Reaching the root
    // folder first means the move is allowed.
    for (unsigned long steps = 0; dirid != hfs::kRootParentCNID; ++steps) {
        if (dirid == srcid)
            return Fail("can't move directory inside itself", EINVAL);
        if (dirid == hfs::kRootCNID)
            return 0;
        if (steps > vol->cat.hdr.bthNRecs)
            return Fail("bad thread record", EIO);
        CatDataRec thread;
        if (v_getthread(vol, dirid, &thread, nullptr, cdrThdRec) <= 0)
            return -1;
        dirid = thread.u.dthd.thdParID;
    }
    return 0;
}

// Gives the thread record of `id`, when there is one of `type`, the new
// parent and name; a folder must have one.
int MoveThread(hfsvol *vol, uint32_t id, int type, uint32_t parid, const char *name)
{
    CatDataRec thread;
    node n;
    int r = v_getthread(vol, id, &thread, &n, type);
    if (r == -1 || (r == 0 && type == cdrThdRec))
        return -1;
    if (r == 0)
        return 0;
    thread.u.dthd.thdParID = parid;
    // Cleared first, so that nothing of a longer old name stays behind the new one.
    std::memset(thread.u.dthd.thdCName, 0, sizeof thread.u.dthd.thdCName);
    std::strncpy(thread.u.dthd.thdCName, name, sizeof thread.u.dthd.thdCName - 1);
    return v_putcatrec(&thread, &n);
}

}  // namespace

int hfs_rename(hfsvol *vol, const char *source, const char *destination)
{
    if (getvol(&vol) == -1)
        return -1;
    // Each path is resolved with a volume pointer of its own, since either may lead to another
    // volume; the two are compared below.
    hfsvol *srcvol = vol, *dstvol = vol;
    CatDataRec src, dst;
    uint32_t srcpid = 0, dstpid = 0;
    char srcname[32] = {}, dstname[32] = {};
    if (v_resolve(&srcvol, source, &src, &srcpid, srcname, nullptr) <= 0)
        return -1;
    // A destination that does not exist is the usual case of a new name. A parent id of 0 is the
    // failure, as then a folder on the way is missing.
    int found = v_resolve(&dstvol, destination, &dst, &dstpid, dstname, nullptr);
    if (found == -1)
        return -1;
    if (srcvol != dstvol)
        return Fail("can't move across volumes", EINVAL);
    if (dstpid == 0)
        return Fail("bad destination path", ENOENT);
    vol = srcvol;
    bool isdir = src.cdrType == cdrDirRec;
    uint32_t srcid = EntryId(src);

    // Onto an existing folder other than the source: into it, under the
    // source's own name.
    if (found == 1 && dst.cdrType == cdrDirRec && dst.u.dir.dirDirID != srcid) {
        dstpid = dst.u.dir.dirDirID;
        std::strcpy(dstname, srcname);
        // Looks again, now for an entry of the source's name inside that folder.
        found = v_catsearch(vol, dstpid, dstname, &dst, nullptr, nullptr);
        if (found == -1)
            return -1;
    }

    bool moving = srcpid != dstpid;
    // The destination exists. It may only be the source itself under a name that d_relstring holds
    // equal, as when Notes becomes notes; another entry is never replaced.
    if (found == 1) {
        const char *last = LastElement(destination);
        if (*last)
            std::strcpy(dstname, last);  // the resolver limits elements to 31 characters
        // Exactly the same place and spelling: nothing to do, and so a success on a read-only
        // volume as well.
        if (!moving && std::strcmp(srcname, dstname) == 0)
            return 0;
        if (moving || d_relstring(srcname, dstname) != 0)
            return Fail("can't use destination name", EEXIST);
    }
    // The root folder can be renamed but not moved, and nothing can be put beside it.
    if (moving) {
        if (dstpid == hfs::kRootParentCNID)
            return Fail("can't move above root directory", EINVAL);
        if (srcpid == hfs::kRootParentCNID)
            return Fail("can't move root directory", EINVAL);
        if (isdir && CheckNotInside(vol, srcid, dstpid) == -1)
            return -1;
    }
    if (Readonly(vol))
        return Fail(nullptr, EROFS);

    // The root folder's name is the volume's.
    if (dstpid == hfs::kRootParentCNID) {
        // The stricter rule for volume names holds here, and its limit also makes the name fit
        // drVN.
        if (validvname(dstname) == -1)
            return -1;
        if (v_dirty(vol) == -1)
            return -1;
        std::memset(vol->mdb.drVN, 0, sizeof vol->mdb.drVN);
        std::strcpy(vol->mdb.drVN, dstname);
        vol->flags |= HFS_VOL_UPDATE_MDB;
    }

    // Room for the new record before the old one goes, so that the
    // insertion cannot fail for want of nodes and lose the entry.
    if (bt_space(&vol->cat, 1) == -1)
        return -1;
    // Parent and name form the record's key, so a rename or move is a deletion under the old key
    // and an insertion of the same data under the new one. The entry keeps its id; a folder's
    // contents are keyed by that id and need no change.
    unsigned char pkey[HFS_CATKEY_PACKED];
    PackCatKey(srcpid, srcname, pkey);
    if (bt_delete(&vol->cat, pkey) == -1)
        return -1;
    CatKeyRec key;
    r_makecatkey(&key, dstpid, dstname);
    unsigned char record[HFS_MAX_CATRECLEN];
    unsigned len = 0;
    r_packcatrec(&key, &src, record, &len);
    if (bt_insert(&vol->cat, record, len) == -1)
        return -1;
    // The thread leads from the id back to parent and name, so it must change along with the key;
    // otherwise a lookup by id would give the old place.
    if (MoveThread(vol, srcid, isdir ? cdrThdRec : cdrFThdRec, dstpid, dstname) == -1)
        return -1;

    // Open files of the entry follow it, so their records are found at close.
    if (!isdir)
        for (hfsfile *f = vol->files; f; f = f->next)
            if (f->cat.u.fil.filFlNum == srcid) {
                f->parid = dstpid;
                std::strcpy(f->name, dstname);
            }

    // Within one folder the count stays the same; a move takes one entry from the old parent and
    // gives one to the new.
    if (moving && (v_adjvalence(vol, srcpid, isdir, -1) == -1 || v_adjvalence(vol, dstpid, isdir, 1) == -1))
        return -1;
    return 0;
}

// ---- Media ----

namespace {

// A volume record that lives for one call: closed and freed at its end.
struct CallVolume {
    // The record is null when memory runs out; callers test that before they use it.
    explicit CallVolume(int mode, int device) : vol(new (std::nothrow) hfsvol)
    {
        if (vol)
            v_init(vol.get(), mode, device);
    }
    ~CallVolume()
    {
        // Runs when a call returns early, too, and must not replace the error that call is about
        // to report. The record itself is freed after this body.
        if (vol)
            Keeping([&] { v_close(vol.get()); });
    }
    // Closes the volume; its result.
    int Close() { return v_close(vol.get()); }
    std::unique_ptr<hfsvol> vol;
};

// Sets up an empty tree: a header node 0 holding the header record and a
// map with only node 0 in use.
void InitTree(btree *bt, uint16_t keylen)
{
    bt->hdr = BTHdrRec{};
    bt->hdr.bthNodeSize = 512;
    bt->hdr.bthKeyLen = keylen;
    n_init(&bt->hdrnd, bt, ndHdrNode, 0);
    bt->hdrnd.nnum = 0;
    bt->hdrnd.nd.ndNRecs = 3;
    // Three records and the start of the free space: the node descriptor takes 14 bytes, the
    // header record 106, a reserved record 128 and the map 256. The last 8 bytes of the 512 hold
    // these four offsets.
    const uint16_t offsets[4] = {14, 120, 248, 504};
    std::copy(std::begin(offsets), std::end(offsets), bt->hdrnd.roff);
    // The map's 256 bytes have a bit for each of 2048 nodes.
    bt->map.assign(256, 0);
    hfs::SetMapBit(bt, 0);
    bt->flags |= HFS_BT_UPDATE_HDR;
}

// The bad-blocks file (id 5): one extent per bad allocation block, in
// ascending order, neighbours merged; its first extent record goes into
// the extents tree under (data fork, 5, 0), further ones as they grow.
int SpareBadBlocks(hfsvol *vol, const std::vector<unsigned long> &blocks)
{
    if (blocks.empty())
        return 0;
    hfsfile file;
    f_init(&file, vol, hfs::kBadBlocksFileCNID, "bad blocks");
    file.parid = 0;
    // Expects the blocks in ascending order without duplicates, as hfs_format prepares them: 7, 8
    // and 20 become the extents (7, 2) and (20, 1).
    for (unsigned long ab : blocks) {
        ExtDescriptor e = {uint16_t(ab), 1};
        if (f_addextent(&file, &e) == -1)
            return -1;
    }
    // Packed only after all blocks are added, so the record holds the merged extents.
    ExtKeyRec key;
    r_makeextkey(&key, HFS_FORK_DATA, hfs::kBadBlocksFileCNID, 0);
    unsigned char record[HFS_EXTREC_LEN];
    unsigned len = 0;
    r_packextrec(&key, &file.cat.u.fil.filExtRec, record, &len);
    if (bt_space(&vol->ext, 1) == -1)
        return -1;
    return bt_insert(&vol->ext, record, len);
}

int ZeroBlocks(hfsvol *vol, unsigned long from, unsigned long to)
{
    // Writes blocks from up to but not including to; an empty range writes nothing.
    static const unsigned char zeros[512] = {};
    for (unsigned long b = from; b < to; ++b)
        if (b_writelb(vol, b, zeros) == -1)
            return -1;
    return 0;
}

}  // namespace

int hfs_format(const char *path, int partition, int mode, const char *name, unsigned int badcount,
               const unsigned long badblocks[], int device)
{
    // Checked before the medium is opened, so a bad name cannot harm what is on it.
    if (validvname(name) == -1)
        return -1;
    CallVolume call(mode, device);
    hfsvol *vol = call.vol.get();
    if (!vol)
        return Fail(nullptr, ENOMEM);
    if (v_open(vol, path, mode) == -1 || v_geometry(vol, partition) == -1)
        return -1;

    // Geometry: at most 65536 allocation blocks, and a bitmap bit for each.
    unsigned long vlen = vol->vlen;
    // Blocks of 512 bytes per allocation block. A volume of 204800 blocks gives 1 + 204794 / 65536
    // = 4, so allocation blocks have 2048 bytes. Its bitmap needs 51200 bits at 4096 a block,
    // rounded up to 13 blocks.
    unsigned long lpa = 1 + (vlen - 6) / 65536;
    if (vol->flags & HFS_OPT_2048)
        lpa = (lpa + 3) & ~3ul;
    unsigned long vbmsz = (vlen / lpa + 4095) / 4096;
    vol->lpa = lpa;

    MDB &m = vol->mdb;
    m = MDB{};
    m.drSigWord = hfs::kHFSSignature;
    m.drCrDate = m.drLsMod = Now();
    m.drVBMSt = 3;
    m.drAlBlkSiz = int32_t(lpa * 512);
    m.drClpSiz = m.drAlBlkSiz * 4;
    // The bitmap starts at block 3, after the boot blocks and the MDB, and the allocation blocks
    // follow it: 3 + 13 = 16 in the example.
    unsigned long alblst = 3 + vbmsz;
    if (vol->flags & HFS_OPT_2048)
        alblst = ((vol->vstart & 3) + alblst + 3) & ~3ul;
    m.drAlBlSt = uint16_t(alblst);
    // The last two blocks of the volume stay out, the first of them for the alternate MDB: (204800
    // - 2 - 16) / 4 gives 51195 allocation blocks.
    m.drNmAlBlks = uint16_t((vlen - 2 - alblst) / lpa);
    // The root folder is made by v_mkdir like any other, so the next id must be the root's until
    // then.
    m.drNxtCNID = hfs::kRootCNID;
    m.drFreeBks = m.drNmAlBlks;
    std::strcpy(m.drVN, name);
    // A tree file grows by a 128th of the volume at a time: 51195 / 128 is 399 allocation blocks.
    m.drXTClpSiz = m.drCTClpSiz = int32_t(m.drNmAlBlks / 128) * m.drAlBlkSiz;
    // Starts one short, as the root folder made below is not to be counted.
    m.drDirCnt = -1;
    vol->flags |= HFS_VOL_UPDATE_MDB | HFS_VOL_UPDATE_ALTMDB;

    // Zeroed, so every allocation block starts out free.
    vol->vbm = static_cast<unsigned char *>(std::calloc(vbmsz, 512));
    if (!vol->vbm)
        return Fail(nullptr, ENOMEM);
    vol->vbmsz = uint16_t(vbmsz);
    vol->flags |= HFS_VOL_UPDATE_VBM;

    // Bad blocks: kept out of the allocation blocks, spared in a file.
    std::vector<unsigned long> bad;
    if (badcount) {
        if (badcount > vlen / 4)
            return Fail("volume contains too many bad blocks", EINVAL);
        if (m.drNmAlBlks == 1594)
            m.drNmAlBlks = m.drFreeBks = 1593;
        for (unsigned int i = 0; i < badcount; ++i) {
            unsigned long b = badblocks[i];
            // The blocks before the first allocation block and the alternate MDB have fixed
            // places, so nothing can stand in for them when they are bad.
            if (b < alblst || b == vlen - 2)
                return Fail("can't spare critical bad block", EINVAL);
            if (b >= vlen)
                return Fail("bad block not in volume", EINVAL);
            // With the first allocation block at 16 and 4 blocks in each, block 57 lies in
            // allocation block 10, which is bit 0x20 of bitmap byte 1. Blocks behind the last
            // allocation block are never given out and need no sparing.
            unsigned long ab = (b - alblst) / lpa;
            if (ab < m.drNmAlBlks)
                bad.push_back(ab);
        }
        std::sort(bad.begin(), bad.end());
        // Several bad blocks may fall into one allocation block, which must be counted once when
        // the free blocks are reduced.
        bad.erase(std::unique(bad.begin(), bad.end()), bad.end());
        // A spared block is in use: set in the bitmap and not counted free.
        for (unsigned long ab : bad)
            vol->vbm[ab >> 3] |= uint8_t(0x80 >> (ab & 7));
        m.drFreeBks = uint16_t(m.drFreeBks - bad.size());
        m.drAtrb = int16_t(m.drAtrb | kBadBlocksAttribute);
    }

    // The trees get their space only now that the bad blocks are marked in the bitmap, so their
    // clumps keep clear of them.
    InitTree(&vol->ext, HFS_EXTKEYLEN);
    InitTree(&vol->cat, HFS_CATKEYLEN);
    // One clump for each tree file, the extents file first, from
    // allocation block 0 on; the header node is not free.
    if (bt_space(&vol->ext, 1) == -1 || bt_space(&vol->cat, 1) == -1)
        return -1;
    --vol->ext.hdr.bthFree;
    --vol->cat.hdr.bthFree;
    if (SpareBadBlocks(vol, bad) == -1)
        return -1;

    vol->flags |= HFS_VOL_MOUNTED;
    if (v_mkdir(vol, hfs::kRootParentCNID, name) == -1)
        return -1;
    // The ids below the first user one are reserved, so files and folders made later start from
    // here.
    m.drNxtCNID = hfs::kFirstUserCNID;
    vol->flags |= HFS_VOL_UPDATE_MDB;

    if (m_zerobb(vol) == -1)
        return -1;
    // Clears what the format leaves unwritten: gaps before and after the bitmap, the rest behind
    // the last allocation block and the volume's last block. Block vlen - 2 is left out, as it
    // holds the alternate MDB.
    if (vol->flags & HFS_OPT_ZERO) {
        unsigned long allocEnd = alblst + static_cast<unsigned long>(m.drNmAlBlks) * lpa;
        if (ZeroBlocks(vol, 3, m.drVBMSt) == -1 || ZeroBlocks(vol, m.drVBMSt + vbmsz, alblst) == -1 ||
            ZeroBlocks(vol, allocEnd, vlen - 2) == -1 || ZeroBlocks(vol, vlen - 1, vlen) == -1)
            return -1;
    }
    // Closed here and not left to the destructor, which would drop a failure to write the last
    // changes.
    return call.Close();
}

int hfs_zero(const char *path, unsigned int maxparts, unsigned long *freeblocks, int device)
{
    if (maxparts == 0)
        return Fail("must allow at least 1 partition", EINVAL);
    CallVolume call(HFS_OPT_NOCACHE, device);
    hfsvol *vol = call.vol.get();
    if (!vol)
        return Fail(nullptr, ENOMEM);
    // One entry more than the partitions asked for, as the partition map has an entry for itself.
    if (v_open(vol, path, 0) == -1 || v_geometry(vol, 0) == -1 || m_zeroddr(vol) == -1 ||
        m_zeropm(vol, maxparts + 1) == -1)
        return -1;
    // The caller may pass null when the free space is of no interest. The count is in blocks, as
    // the map's entry gives it.
    if (freeblocks) {
        HFSPartition map{};
        if (m_findpmentry(vol, "Apple_Free", &map, nullptr) != 1)
            return Fail("unable to determine free partition space", EIO);
        *freeblocks = map.pmPartBlkCnt;
    }
    return call.Close();
}

int hfs_mkpart(const char *path, unsigned long length, int device)
{
    CallVolume call(HFS_OPT_NOCACHE, device);
    hfsvol *vol = call.vol.get();
    if (!vol)
        return Fail(nullptr, ENOMEM);
    // Makes the entry in the map only; the partition gets its file system from hfs_format.
    if (v_open(vol, path, 0) == -1 || v_geometry(vol, 0) == -1 || m_mkpart(vol, "MacOS", "Apple_HFS", length) == -1)
        return -1;
    return call.Close();
}

int hfs_nparts(const char *path, int device)
{
    CallVolume call(HFS_OPT_NOCACHE, device);
    hfsvol *vol = call.vol.get();
    if (!vol)
        return Fail(nullptr, ENOMEM);
    // Counting only reads, so the volume is marked before it is opened.
    vol->flags |= HFS_VOL_READONLY;
    if (v_open(vol, path, 0) == -1 || v_geometry(vol, 0) == -1)
        return -1;
    HFSPartition map{};
    // Carries the place of the search from one call to the next, so each finds the following
    // entry; 0 starts at the beginning of the map.
    unsigned long start = 0;
    int count = 0;
    for (;;) {
        int r = m_findpmentry(vol, "Apple_HFS", &map, &start);
        if (r == -1)
            return -1;
        if (r == 0)
            break;
        ++count;
    }
    // A failed close turns the count into a failure.
    return call.Close() == -1 ? -1 : count;
}
