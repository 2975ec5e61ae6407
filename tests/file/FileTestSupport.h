// Shared helpers of the file tests: a fresh unit home with a host volume on
// it, file helpers, and a capture of the debug log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "file/FileSystem.h"
#include "file/HostVolume.h"
#include "platform/Folders.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "util/ZString.h"

namespace filetest {

// Every line written to the debug log while the object lives.
class LogCapture : public morva::test::LogCapture {
public:
    bool Has(const std::string &text) const { return Count(text) > 0; }
};

// A fresh unit home with its home folder and a host volume (id 15).
class HostFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileSystem::Init();
        platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome));
        volume = std::make_unique<HostVolume>(15, 5);
    }
    void TearDown() override { volume.reset(); }

    // A recorder path in the home folder and where it lies on the host.
    static std::string Path(const std::string &name) { return "/boot/home/" + name; }
    static std::string Host(const std::string &name) { return platform::MapPath(Path(name)); }
    static ZString ZPath(const std::string &name) { return Path(name).c_str(); }

    static std::string ReadAll(const std::string &hostPath);
    static void WriteAll(const std::string &hostPath, const std::string &bytes);

    morva::test::ScopedUnitHome home;
    std::unique_ptr<HostVolume> volume;
};

}  // namespace filetest
