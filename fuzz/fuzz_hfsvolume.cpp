// The classic HFS volume layer over an arbitrary medium: an in-memory
// device of 2 MB whose first bytes are the input (the rest zeros), which
// takes writes, so a volume not cleanly unmounted is repaired as it would
// be on a disk. Partition 0 (the whole medium, with the block cache) and
// partition 1 (the first "Apple_HFS" entry of a partition map, uncached)
// are mounted, a few paths resolved, the root directory's records walked
// and the volume closed. The interface then mounts partition 0 again,
// lists the root folder and reads the first file the listing gives. Every call must return, with an error where the
// medium is bad, never read or write outside its buffers or loop.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hfs/HFS.h"
#include "hfs/HFSBTree.h"
#include "hfs/HFSBlock.h"
#include "hfs/HFSError.h"
#include "hfs/HFSFile.h"
#include "hfs/HFSRecord.h"
#include "hfs/HFSVolume.h"

namespace {

constexpr size_t kImageSize = 2 * 1024 * 1024;
std::vector<unsigned char> image(kImageSize);

int MemoryRead(int, void *buffer, unsigned long sector, unsigned int count)
{
    if (sector >= image.size() / 512 || count > image.size() / 512 - sector)
        return -1;
    std::memcpy(buffer, image.data() + sector * 512, size_t(count) * 512);
    return 0;
}

int MemoryWrite(int, const void *data, unsigned long sector, unsigned int count)
{
    if (sector >= image.size() / 512 || count > image.size() / 512 - sector)
        return -1;
    std::memcpy(image.data() + sector * 512, data, size_t(count) * 512);
    return 0;
}

const hfs::SectorIO kMemory = {MemoryRead, MemoryWrite};

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// The root directory's records: its thread's leaf, then along the leaves
// while the records are the root's, at most as many nodes as the tree has.
void WalkRoot(hfsvol *vol)
{
    CatKeyRec key;
    r_makecatkey(&key, 2, "");
    unsigned char pkey[HFS_CATKEY_PACKED];
    r_packcatkey(&key, pkey, nullptr);
    node n;
    if (bt_search(&vol->cat, pkey, &n) != 1)
        return;
    for (unsigned long hops = 0; hops <= vol->cat.hdr.bthNNodes; ++hops) {
        for (int i = n.rnum; i < n.nd.ndNRecs; ++i) {
            Check(n.roff[i] < n.roff[i + 1] && n.roff[i + 1] <= 512, "a record outside its node");
            unsigned char copy[HFS_MAX_RECLEN] = {};
            std::memcpy(copy, hfs::NodeRecord(&n, i), hfs::NodeRecordLength(&n, i));
            CatKeyRec k;
            r_unpackcatkey(copy, &k);
            if (k.ckrParID != 2)
                return;
            CatDataRec data;
            r_unpackcatdata(copy + hfs::KeySkip(copy), &data);
            if (data.cdrType == cdrFilRec) {
                // Read the first block of the data fork through the mapping.
                hfsfile file;
                f_init(&file, vol, data.u.fil.filFlNum, k.ckrCName);
                file.cat = data;
                f_selectfork(&file, HFS_FORK_DATA);
                unsigned char block[512];
                int r = f_doblock(&file, 0, block, b_readab);
                Check(r == 0 || r == -1, "a block read result out of range");
            }
        }
        if (!n.nd.ndFLink || bt_getnode(&n, &vol->cat, n.nd.ndFLink) == -1)
            return;
        n.rnum = 0;
    }
}

void MountAndWalk(const uint8_t *data, size_t size, int partition)
{
    std::memset(image.data(), 0, image.size());
    std::memcpy(image.data(), data, size < image.size() ? size : image.size());
    hfsvol vol;
    v_init(&vol, partition ? HFS_OPT_NOCACHE : 0, 0);
    Check(v_open(&vol, "", 0) == 0, "a fresh volume does not open");
    if (v_geometry(&vol, partition) == 0 && v_mount(&vol) == 0) {
        const char *paths[] = {":", "::", ":a:b", "a", "x:y", ":a::b", "Untitled:a"};
        for (const char *path : paths) {
            hfsvol *on = &vol;
            CatDataRec rec;
            uint32_t parid = 0;
            char name[32];
            int r = v_resolve(&on, path, &rec, &parid, name, nullptr);
            Check(r >= -1 && r <= 1, "a resolution result out of range");
            Check(on == &vol, "a path moved to a volume that is not mounted");
        }
        WalkRoot(&vol);
        // A change on a mounted volume, then the flush and close.
        if (v_mkdir(&vol, 2, "fuzz") == 0) {
            hfsvol *on = &vol;
            Check(v_resolve(&on, ":fuzz", nullptr, nullptr, nullptr, nullptr) != 0, "a new folder is not found");
        }
    }
    (void)v_close(&vol);
    Check(vol.vbm == nullptr && vol.cache == nullptr, "a closed volume keeps its memory");
}

// The interface over the same medium: the root folder listed, the first
// file found opened and read to its end, everything unmounted.
void ListAndRead()
{
    hfsvol *vol = hfs_mount("", 0, 1, 0);
    if (!vol)
        return;
    Check(hfs_getvol(nullptr) == vol, "a new mount is not current");
    if (hfsdir *dir = hfs_opendir(vol, ":")) {
        hfsdirent ent;
        std::string first;
        for (int i = 0; i < 10000 && hfs_readdir(dir, &ent) == 0; ++i) {
            Check(std::strlen(ent.name) < sizeof ent.name, "an entry name without its end");
            if (first.empty() && !(ent.flags & HFS_ISDIR))
                first = ent.name;
        }
        hfs_closedir(dir);
        if (!first.empty()) {
            if (hfsfile *file = hfs_open(vol, (":" + first).c_str())) {
                unsigned char buffer[4096];
                long total = 0, n = 0;
                // A fork may claim 2 GB of blocks inside the medium: a few
                // megabytes show the mapping.
                while (total < (4l << 20) && (n = hfs_read(file, buffer, sizeof buffer)) > 0)
                    total += n;
                Check(n == 0 || n == -1, "a read result out of range");
                hfsdirent st;
                hfs_fstat(file, &st);
                Check(total <= long(st.u.file.dsize), "read past the logical length");
                hfs_close(file);
            }
        }
    }
    // The volume listing names each mounted volume once.
    if (hfsdir *dir = hfs_opendir(vol, "")) {
        hfsdirent ent;
        int count = 0;
        while (hfs_readdir(dir, &ent) == 0)
            ++count;
        Check(count <= 1, "a volume listed twice");
        hfs_closedir(dir);
    }
    hfs_umountall();
    Check(hfs_mounts == nullptr && hfs_getvol(nullptr) == nullptr, "a volume outlives the unmount");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    hfs::SetSectorIO(&kMemory);
    MountAndWalk(data, size, 0);
    MountAndWalk(data, size, 1);
    std::memset(image.data(), 0, image.size());
    std::memcpy(image.data(), data, size < image.size() ? size : image.size());
    ListAndRead();
    return 0;
}
