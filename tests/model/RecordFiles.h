// A fresh unit home with a host volume on it, for saving and loading
// record files of the data model in tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "file/HostVolume.h"
#include "platform/Folders.h"
#include "support/Files.h"
#include "support/TempHome.h"

class RecordFiles : public ::testing::Test {
protected:
    static constexpr unsigned long kVersion = 0x124;

    void SetUp() override
    {
        FileSystem::Init();
        platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome));
        volume = std::make_unique<HostVolume>(15, 5);
    }
    void TearDown() override { volume.reset(); }

    static std::string Path(const std::string &name) { return "/boot/home/" + name; }
    static std::string Host(const std::string &name) { return platform::MapPath(Path(name)); }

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
        s.Close();
        return status;
    }

    static std::string ReadAll(const std::string &hostPath) { return morva::test::ReadFile(hostPath); }
    static void WriteAll(const std::string &hostPath, const std::string &bytes)
    {
        morva::test::WriteFile(hostPath, bytes);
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

    morva::test::ScopedUnitHome home;
    std::unique_ptr<HostVolume> volume;
};
