// Classic HFS volumes made outside the engine by tools/hfsimage.py (the
// independent judge), mounted by the engine on a simulated disk, and the
// helpers that read them back through both.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "HFSDisk.h"
#include "HFSTreeFixture.h"
#include "hfs/HFSError.h"
#include "hfs/HFSFile.h"
#include "hfs/HFSLow.h"
#include "hfs/HFSVolume.h"
#include "support/Process.h"

namespace hfstest {

// Runs the judge with `args`; its output, and a test failure when it fails.
inline std::string Judge(const std::string &args, int *status = nullptr)
{
    int local = 0;
    // The system interpreter when there is one: a version manager's shim
    // costs seconds a call.
    const char *python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3 " : "python3 ";
    std::string command = std::string(python) + MORVA_SOURCE_DIR + "/tools/hfsimage.py " + args + " 2>&1";
    std::string out = morva::test::Shell(command, status ? status : &local);
    if (!status) {
        EXPECT_EQ(local, 0) << command << "\n" << out;
    }
    return out;
}

// A file of random bytes (signal, never silence) in `dir`.
inline std::vector<uint8_t> RandomFile(const std::string &path, size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (auto &b : bytes)
        b = uint8_t(rng());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(size));
    return bytes;
}

inline std::vector<uint8_t> ReadHostFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets up, opens and mounts partition `partition` of the disk's medium;
// on failure the volume is closed again, as the interface does.
inline int Mount(hfsvol *vol, int partition, bool readonly = false)
{
    v_init(vol, 0, int(Disk::kDevice));
    if (readonly)
        vol->flags |= HFS_VOL_READONLY;
    if (v_open(vol, "", 0) == -1)
        return -1;
    if (v_geometry(vol, partition) == -1 || v_mount(vol) == -1) {
        const char *message = hfs_error;
        int code = errno;
        v_close(vol);
        hfs_error = message;
        errno = code;
        return -1;
    }
    return 0;
}

inline uint32_t Id(const CatDataRec &rec) { return rec.cdrType == cdrDirRec ? rec.u.dir.dirDirID : rec.u.fil.filFlNum; }

// An open file over a catalog record found by a path.
inline void OpenFile(hfsvol *vol, const CatDataRec &rec, uint32_t parid, const char *name, hfsfile *file)
{
    f_init(file, vol, rec.u.fil.filFlNum, name);
    file->parid = parid;
    file->cat = rec;
    f_selectfork(file, HFS_FORK_DATA);
}

// The selected fork's bytes read block by block.
inline std::vector<uint8_t> ReadFork(hfsfile *file)
{
    int32_t *lglen = nullptr;
    f_getptrs(file, nullptr, &lglen, nullptr);
    std::vector<uint8_t> out;
    unsigned char buf[512];
    for (unsigned long n = 0; n < (static_cast<unsigned long>(*lglen) + 511) / 512; ++n) {
        if (f_doblock(file, n, buf, b_readab) != 0) {
            ADD_FAILURE() << "block " << n << ": " << (hfs_error ? hfs_error : "") << " " << std::strerror(errno);
            break;
        }
        out.insert(out.end(), buf, buf + 512);
    }
    out.resize(size_t(*lglen) < out.size() ? size_t(*lglen) : out.size());
    return out;
}

}  // namespace hfstest
