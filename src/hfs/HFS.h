// The interface of the classic HFS engine: the `hfs_` calls through which
// the HFS volume adapter and the file system manager mount, browse, read,
// write and change HFS volumes on the unit's SCSI devices, format a device
// as an HFS volume, and write and count Apple partition maps.
//
// Results: 0 on success and -1 on failure unless a call says otherwise; a
// call that returns a record returns null on failure. A failure sets the
// engine's last message `hfs_error` (a constant text, or null where the
// errno code says enough) and `errno`; success never clears the message.
//
// Every call that takes a volume accepts null for the current volume (the
// last one mounted or set); with no current volume it fails with "no
// volume is current" (EINVAL). Paths are colon paths: a volume name before
// the first colon, a leading colon for the current directory, one step to
// the parent for each further colon.
//
// The engine holds no lock: its mount list, current volume and message are
// process-wide, and its callers serialise every call into it.
#pragma once

#include <cstdint>
#include <ctime>

#include "hfs/HFSDirEntry.h"
#include "hfs/HFSVolume.h"

// Information about a mounted volume.
struct hfsvolent {
    char name[28];            // at most 27 characters
    int flags;                // HFS_ISLOCKED when mounted read-only
    unsigned long totbytes;   // allocation blocks × their size
    unsigned long freebytes;  // free allocation blocks × their size
    unsigned int alblocksz;   // bytes per allocation block
    unsigned int clumpsz;     // default clump size in bytes
    unsigned long numfiles;   // files on the volume
    unsigned long numdirs;    // folders, the root not counted
    time_t crdate;            // creation, modification and backup dates (host time)
    time_t mddate;
    time_t bkdate;
    unsigned long blessed;  // the blessed folder's id, 0 for none
};

// An open directory listing: of one folder, or (directory id 0) of every
// mounted volume.
struct _hfsdir_ {
    hfsvol *vol = nullptr;     // the volume it is linked into
    uint32_t dirid = 0;        // the folder listed; 0 for the mounted volumes
    node n;                    // its current record is the last entry returned; -1 when exhausted
    hfsvol *vptr = nullptr;    // the next mounted volume to list, or none
    _hfsdir_ *prev = nullptr;  // the volume's open listings
    _hfsdir_ *next = nullptr;
};
using hfsdir = _hfsdir_;

// The current volume, or none.
extern hfsvol *curvol;

// ---- Volumes ----
//
// A mode holds the access in its low two bits (0 and 3 read-only, 1 and 2
// read-write) and the option bits HFS_OPT_NOCACHE, HFS_OPT_2048 and
// HFS_OPT_ZERO (HFSVolume.h) above them.

// A new volume record for `device` each call, read-only for access 0 and 3,
// partition 0 (the whole medium) or the n-th "Apple_HFS" partition; put at
// the head of the mount list and made current. A second read-write mount
// of a device and partition already mounted is refused (EBUSY): two
// records of one volume would overwrite each other's changes. `path` is
// not used.
hfsvol *hfs_mount(const char *path, int partition, int mode, int device);
int hfs_umount(hfsvol *vol);
void hfs_umountall();
int hfs_flush(hfsvol *vol);
void hfs_flushall();
hfsvol *hfs_getvol(const char *name);
void hfs_setvol(hfsvol *vol);
int hfs_vstat(hfsvol *vol, hfsvolent *ent);
int hfs_vsetattr(hfsvol *vol, const hfsvolent *ent);

// ---- Directories ----

int hfs_chdir(hfsvol *vol, const char *path);
// The current directory's id; 0 when there is no volume.
unsigned long hfs_getcwd(hfsvol *vol);
int hfs_setcwd(hfsvol *vol, unsigned long id);
// Replaces *id with its parent's id and copies the folder's name into
// `name` (32 bytes) when given.
int hfs_dirinfo(hfsvol *vol, unsigned long *id, char *name);
// The empty path lists the mounted volumes.
hfsdir *hfs_opendir(hfsvol *vol, const char *path);
int hfs_readdir(hfsdir *dir, hfsdirent *ent);
int hfs_closedir(hfsdir *dir);
int hfs_mkdir(hfsvol *vol, const char *path);
int hfs_rmdir(hfsvol *vol, const char *path);
// 1 when the path names an existing file or folder, else 0.
int hfs_isfile(hfsvol *vol, const char *path);

// ---- Files ----

// `type` and `creator` are 4-character codes.
hfsfile *hfs_create(hfsvol *vol, const char *path, const char *type, const char *creator);
hfsfile *hfs_open(hfsvol *vol, const char *path);
// 0 selects the data fork, any other value the resource fork.
int hfs_setfork(hfsfile *file, int fork);
int hfs_getfork(hfsfile *file);
// The bytes read or written, or -1.
long hfs_read(hfsfile *file, void *buffer, unsigned long length);
long hfs_write(hfsfile *file, const void *buffer, unsigned long length);
int hfs_truncate(hfsfile *file, unsigned long length);
// whence 0 from the start, 1 from the position, 2 from the end; the new
// position, kept between 0 and the logical length.
long hfs_seek(hfsfile *file, long offset, int whence);
int hfs_close(hfsfile *file);
int hfs_fstat(hfsfile *file, hfsdirent *ent);

// ---- Attributes and changes ----

int hfs_stat(hfsvol *vol, const char *path, hfsdirent *ent);
int hfs_setattr(hfsvol *vol, const char *path, const hfsdirent *ent);
int hfs_fsetattr(hfsfile *file, const hfsdirent *ent);
int hfs_delete(hfsvol *vol, const char *path);
int hfs_rename(hfsvol *vol, const char *source, const char *destination);

// ---- Media ----

// An empty HFS volume in partition 0 (the whole medium) or the n-th
// "Apple_HFS" partition; `badblocks` lists `badcount` logical blocks to
// keep out of use. `path` is not used.
int hfs_format(const char *path, int partition, int mode, const char *name, unsigned int badcount,
               const unsigned long badblocks[], int device);
// A blank driver descriptor record and a new partition map with room for
// `maxparts` partitions; the free entry's block count into *freeblocks.
int hfs_zero(const char *path, unsigned int maxparts, unsigned long *freeblocks, int device);
// A partition of `length` blocks named "MacOS" of type "Apple_HFS".
int hfs_mkpart(const char *path, unsigned long length, int device);
// The number of "Apple_HFS" partitions, or -1.
int hfs_nparts(const char *path, int device);

// The volume name rules: 1 to 27 characters, no colon.
int validvname(const char *name);
