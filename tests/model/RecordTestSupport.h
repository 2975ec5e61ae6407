// Helpers of the record-file tests: a host volume under the unit home,
// streams opened on it, and the bytes of the files they leave.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "model/Region.h"
#include "platform/Folders.h"
#include "support/Files.h"
#include "support/HostVolumeTest.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace recordtest {

// The shared host volume fixture, checking that every region made is freed
// once.
class RecordFiles : public morva::test::HostVolumeTest {
protected:
    void SetUp() override
    {
        HostVolumeTest::SetUp();
        baseline = Region::GlobalCount();
    }
    void TearDown() override
    {
        HostVolumeTest::TearDown();
        EXPECT_EQ(Region::GlobalCount(), baseline) << "regions leaked or freed twice";
    }
    static std::string Bytes(const std::string &name) { return morva::test::ReadFile(Host(name)); }
    static void PutBytes(const std::string &name, const std::string &bytes)
    {
        morva::test::WriteFile(Host(name), bytes);
    }
    std::unique_ptr<FileStream> Open(const std::string &name, bool binary, int mode, unsigned long version)
    {
        std::unique_ptr<FileStream> s;
        if (binary)
            s = std::make_unique<BinaryFileStream>(volume.get(), Path(name).c_str(), version, mode);
        else
            s = std::make_unique<TextFileStream>(volume.get(), Path(name).c_str(), version, mode);
        EXPECT_EQ(s->Open(), 0) << name;
        return s;
    }

    int baseline = 0;
};

// Runs the independent decoder over a file and returns its fields.
inline std::map<std::string, std::string> Decode(const std::string &kind, const std::string &hostPath, size_t offset)
{
    morva::test::ChildProcess child({"/usr/bin/python3", std::string(MORVA_TEST_DATA) + "/record_decode.py", kind,
                                     hostPath, std::to_string(offset)});
    EXPECT_EQ(child.Wait(20000), 0) << child.Output();
    std::map<std::string, std::string> fields;
    std::istringstream lines(child.Output());
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// The offset of the first byte where two files differ, or -1 when they are
// the same (a short report instead of two whole files).
inline long FirstDifference(const std::string &a, const std::string &b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return long(i);
    return a.size() == b.size() ? -1 : long(n);
}

inline std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(uint8_t(v >> (8 * i)));
    return s;
}

}  // namespace recordtest
