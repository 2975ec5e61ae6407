// A fresh unit home with its home folder and a host volume (id 15, type 5)
// on it, for tests that save and load files through the file layer (their
// test program links the file library). The file system manager is started
// for the test and stopped at its end, while the home still stands.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "platform/Folders.h"
#include "support/Files.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"

namespace morva::test {

class HostVolumeTest : public StartedFileSystem<> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartedFileSystem::SetUp());
        platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome));
        volume = std::make_unique<HostVolume>(15, 5);
    }
    // The volume goes first, then the manager it may still reach.
    void TearDown() override
    {
        volume.reset();
        FileSystem::Quit();
    }

    // A recorder path in the home folder and where it lies on the host.
    static std::string Path(const std::string &name) { return "/boot/home/" + name; }
    static std::string Host(const std::string &name) { return platform::MapPath(Path(name)); }
    static std::string ReadAll(const std::string &hostPath) { return ReadFile(hostPath); }
    static void WriteAll(const std::string &hostPath, const std::string &bytes) { WriteFile(hostPath, bytes); }

    ScopedUnitHome home;
    std::unique_ptr<HostVolume> volume;
};

}  // namespace morva::test
