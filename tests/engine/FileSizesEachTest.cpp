// Every engine test starts from the file system's own audio sizes. A mount,
// a song load or a routing change sets the sample width (FileSystem::
// SampleSize) and the cluster size for the rest of the process; under ctest
// each test is a process of its own, but a whole-program or shuffled run
// would otherwise hand a 16-bit width to the tests after it, whose cluster
// arithmetic assumes 24-bit samples (160 per cluster, not 256). The sizes as
// the program started are put back after each test.
#include <gtest/gtest.h>

#include "file/FileSystem.h"

namespace {

class FileSizesEachTest : public ::testing::EmptyTestEventListener {
public:
    FileSizesEachTest() : ratio(FileSystem::byteRatio), cluster(FileSystem::BytesPerCluster()) {}
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        FileSystem::byteRatio = ratio;
        FileSystem::BytesPerCluster(cluster);
    }

private:
    unsigned int ratio;
    unsigned long cluster;
};

// Registered before main runs the tests; the listener list owns it.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FileSizesEachTest);
    return true;
}();

}  // namespace
