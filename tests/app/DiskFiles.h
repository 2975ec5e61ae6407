// Files of a recorder's home read off its recording disk image with mtools,
// for the tests that restart the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TerminalSession.h"
#include "support/FreeCount.h"
#include "support/TempHome.h"

namespace morva::test {

// A file of the disk image copied out with mcopy (as `copyName` in the
// home); empty when it is not there.
inline std::string ReadOffDisk(TempDir &home, const std::string &path, const std::string &copyName)
{
    const std::string image = home / "devices/disk0.img";
    const std::string copy = home / copyName;
    int status = 0;
    (void)Shell("rm -f '" + copy + "'", &status);
    (void)Shell("MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + image + "@@16384' '::" + path + "' '" + copy + "'", &status);
    if (status != 0)
        return "";
    std::ifstream in(copy, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The project file the start-up loaded, from the log's load line
// ("/PROJECTS/PROJnn.BIN"), and its number text in *number; empty when the
// log has no load.
inline std::string LoadedProjectFile(const std::string &log, std::string *number = nullptr)
{
    const std::string key = "LoadProject( PROJ";
    const size_t at = log.find(key);
    if (at == std::string::npos)
        return "";
    const size_t end = log.find(' ', at + key.size());
    const std::string n = log.substr(at + key.size(), end - at - key.size());
    if (number)
        *number = n;
    return "/PROJECTS/PROJ" + n + ".BIN";
}

// The audio files in "\AUDIO" of the recording disk, as mdir lists them:
// name with extension, and size.
inline std::vector<std::pair<std::string, long long>> AudioFiles(const std::string &image)
{
    int status = 0;
    const std::string listing = Shell("MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + image + "@@16384' ::/AUDIO", &status);
    EXPECT_EQ(status, 0) << listing;
    std::vector<std::pair<std::string, long long>> files;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, ext;
        long long size = 0;
        if (fields >> name >> ext >> size && (ext == "SND" || ext == "WAV"))
            files.emplace_back(name + "." + ext, size);
    }
    return files;
}

// The longest take of the recording disk's "\AUDIO" copied out with mcopy
// as `copy`: its name, empty when there is none or mcopy refuses it (its
// answer then in *said), and its size in *bytes.
inline std::string CopyLongestTake(const std::string &image, const std::string &copy, long long *bytes = nullptr,
                                   std::string *said = nullptr)
{
    std::string take;
    long long takeBytes = 0;
    for (const auto &file : AudioFiles(image))
        if (file.second > takeBytes) {
            take = file.first;
            takeBytes = file.second;
        }
    if (bytes)
        *bytes = takeBytes;
    if (take.empty())
        return "";
    std::remove(copy.c_str());
    int status = 0;
    const std::string answer =
        Shell("MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + image + "@@16384' ::/AUDIO/" + take + " '" + copy + "'", &status);
    if (said)
        *said = answer;
    return status == 0 ? take : "";
}

// fsck.fat's report on the recording disk's audio partition.
inline std::string CheckDisk(TempDir &home, int *status)
{
    const std::string part = home / "part.img";
    const std::string extracted =
        Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/filelib/scripts/partition_image.py '" +
                  std::string(home / "devices/disk0.img") + "' '" + part + "' 32",
              status);
    if (*status != 0)
        return extracted;
    return Shell("fsck.fat -n '" + part + "'", status);
}

// The recording disk's FSInfo sector after CheckDisk (which leaves the
// partition in home/part.img): exact, as support/FreeCount.h judges it.
inline void ExpectFreeSpaceSummary(TempDir &home, const std::string &fsck)
{
    ExpectExactFreeCount(home / "part.img", fsck);
}

}  // namespace morva::test
