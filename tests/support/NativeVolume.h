// A formatted native volume on a sparse disk image, as the native volume
// tests in tests/filelib make one, and fsck.fat's verdict on its partition.
// The tests link filelib/NativeImage.cpp, which these helpers call.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "filelib/Directory.h"
#include "filelib/NativeImage.h"

namespace morva::test {

// Makes `img` a sparse disk of spec.sectors sectors, opens it as device 0
// (a DiskDevice or a subclass) with a TestVolume on drive '0', an audio
// volume when spec.audio says so; the formatter prepares the disk and the
// volume writes its table under `label`. A failure returns early: call it
// through ASSERT_NO_FATAL_FAILURE.
template <class Device>
void FormatNativeVolume(const std::string &img, const nativetest::FormatSpec &spec, const char *label,
                        std::unique_ptr<Device> &dev, std::unique_ptr<nativetest::TestVolume> &vol)
{
    nativetest::MakeSparse(img, spec.sectors * 512);
    dev = std::make_unique<Device>(0, img.c_str());
    dev->Initialize();
    vol = std::make_unique<nativetest::TestVolume>(0, spec.audio ? 0 : 1);
    vol->IsAudio(spec.audio);
    vol->DeviceID(0, dev.get());
    vol->DriveLetter('0');
    ASSERT_TRUE(nativetest::FormatLikeFormatter(dev.get(), spec));
    ASSERT_EQ(vol->Initialize(label, 512), 0);
}

// fsck.fat's read-only check of the partition of `img`, copied out to
// `part`: "status N" and a newline, then its output.
inline std::string FsckPartition(const std::string &img, const std::string &part)
{
    nativetest::ExtractPartition(img, part);
    int status = 0;
    std::string out = nativetest::Run("fsck.fat -n " + part, &status);
    return "status " + std::to_string(status) + "\n" + out;
}

// The names in a bare listing (mdir -b) of the root: its "::/NAME" and
// "::/FOLDER/" lines, without the prefix and the folders' slash.
inline std::set<std::string> MdirBareNames(const std::string &bare)
{
    std::set<std::string> names;
    std::istringstream lines(bare);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("::/", 0) == 0)
            names.insert(line.back() == '/' ? line.substr(3, line.size() - 4) : line.substr(3));
    return names;
}

// Damages the volume as a broken disk can be: \USER\SUB gets a folder
// entry "BACK" whose first cluster is \USER's, so the folders loop. The
// volume must hold \USER\SUB. A failure returns early: call it through
// ASSERT_NO_FATAL_FAILURE.
inline void LinkSubBackToUser(nativetest::TestVolume &vol)
{
    Directory *sub = vol.LoadDir("\\USER\\SUB\\*.*");
    ASSERT_NE(sub, nullptr);
    DirEntry *user = vol.FindFile("\\USER", 0x20);
    ASSERT_NE(user, nullptr);
    uint32_t userCluster = vol.FAT()->FirstCluster(user);
    DirEntry *back = sub->CreateEntry("BACK", "", DirEntry::kSubdir, 0);
    ASSERT_NE(back, nullptr);
    sub->FirstCluster(back, userCluster);
    sub->DecLockCount();
}

}  // namespace morva::test
