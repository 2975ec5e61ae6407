// A fresh unit home with a host volume on it, for saving and loading
// record files of the data model in tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "file/FileStream.h"
#include "support/HostVolumeTest.h"

class RecordFiles : public morva::test::HostVolumeTest {
protected:
    static constexpr unsigned long kVersion = 0x124;

    // Saves through `fn` on a stream of kind S; the first non-zero status.
    template <class S, class Fn>
    int Save(const std::string &name, Fn fn, unsigned long version = kVersion)
    {
        S s(volume.get(), Path(name).c_str(), version, FileStream::kWrite);
        int status = s.Open();
        if (status == 0)
            status = fn(s);
        int closed = s.Close();
        return status != 0 ? status : closed;
    }
    template <class S, class Fn>
    int Load(const std::string &name, Fn fn, unsigned long version = kVersion)
    {
        S s(volume.get(), Path(name).c_str(), version, FileStream::kRead);
        int status = s.Open();
        if (status == 0)
            status = fn(s);
        const int closed = s.Close();
        return status != 0 ? status : closed;
    }

    // A text file of the version record and the given records (each given
    // as "name", then "key=value" lines).
    static std::string TextFile(const std::string &body, unsigned long version = kVersion)
    {
        char v[16];
        std::snprintf(v, sizeof v, "%08lx", version);
        return "\r\nBEGIN=VersionRecord\r\nVersionNumber=" + std::string(v) + "\r\nEND=VersionRecord\r\n" + body;
    }
    static std::string Record(const std::string &name, const std::string &lines = "")
    {
        return "\r\nBEGIN=" + name + "\r\n" + lines + "END=" + name + "\r\n";
    }
};
