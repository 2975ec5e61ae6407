// Shared helpers of the file tests: a fresh unit home with a host volume on
// it, file helpers, and a capture of the debug log.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/HostVolumeTest.h"
#include "support/LogCapture.h"
#include "util/ZString.h"

namespace filetest {

// Every line written to the debug log while the object lives.
class LogCapture : public morva::test::LogCapture {
public:
    bool Has(const std::string &text) const { return Count(text) > 0; }
};

// A fresh unit home with its home folder and a host volume (id 15).
class HostFolder : public morva::test::HostVolumeTest {
protected:
    static ZString ZPath(const std::string &name) { return Path(name).c_str(); }
};

}  // namespace filetest
