// The simulated unit the storage benches run on: no DSP cards, the host
// bus and one disk, an image of the given size under a temporary root
// folder that MORVA_ROOT points to. The unit and the folder go when the
// BenchUnit does.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "sim/Unit.h"

namespace benchunit {

struct BenchUnit {
    // `name` names the root folder and the disk image ("<name>.img").
    BenchUnit(const std::string &name, int imageMB)
    {
        root = std::filesystem::temp_directory_path() / ("morva-bench-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "devices");
        setenv("MORVA_ROOT", root.c_str(), 1);
        const std::string file = name + ".img";
        image = (root / "devices" / file).string();
        std::ofstream(image).put('\0');
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
                                                     "disk0_image = "
                                                  << file << "\ndisk0_size_mb = " << imageMB << "\n";
        sim::Unit::Build([](const std::string &) {});
    }
    ~BenchUnit()
    {
        sim::Unit::Remove();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    BenchUnit(const BenchUnit &) = delete;
    BenchUnit &operator=(const BenchUnit &) = delete;

    std::filesystem::path root;
    std::string image;
};

}  // namespace benchunit
