// The unit.conf lines of an optical drive (target 2) holding a blank disc of
// the given kind ("dvd-r", "cd-r", ...), with its empty image made in the
// unit's devices folder.
#pragma once

#include <fstream>
#include <string>

#include "platform/Folders.h"

namespace morva::test {

inline std::string BlankDiscUnitLines(const std::string &disc)
{
    const std::string dir = platform::FolderPath(platform::Folder::Devices);
    platform::MakeFolders(dir);
    std::ofstream(dir + "/dvd.img").put('\0');
    return "disk_count = 1\n"
           "disk0_image = dvd.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 2\ndisk0_type = 5\n"
           "disk0_removable = 1\ndisk0_sector_size = 2048\ndisk0_disc = " +
           disc + "\n";
}

}  // namespace morva::test
