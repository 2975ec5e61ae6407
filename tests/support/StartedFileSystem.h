// The file system manager started for one test and stopped when the test
// ends, so that no test hands its devices, volume slots, file lists or
// semaphores on to the next one in the same program.
#pragma once

#include <gtest/gtest.h>

#include "file/FileSystem.h"
#include "rtx/ErrorCodes.h"

namespace morva::test {

// Stops the manager when it goes. Declared first in a test body (before the
// devices and volumes the test makes), it goes last.
class FileSystemStop {
public:
    FileSystemStop() = default;
    ~FileSystemStop() { FileSystem::Quit(); }
    FileSystemStop(const FileSystemStop &) = delete;
    FileSystemStop &operator=(const FileSystemStop &) = delete;
};

// A fixture whose SetUp starts the manager. It stops in the destructor, so
// after the derived fixture's own members (its volumes and devices, which
// may still reach the manager as they go) are gone. A derived SetUp calls
// this one first.
template <class Base = ::testing::Test>
class StartedFileSystem : public Base {
protected:
    void SetUp() override { ASSERT_EQ(FileSystem::Init(), err::NoError); }
    ~StartedFileSystem() override { FileSystem::Quit(); }
};

}  // namespace morva::test
