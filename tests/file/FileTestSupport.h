// Shared helpers of the file tests: a fresh unit home with a host volume on
// it, file helpers, and a capture of the debug log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "file/HostVolume.h"
#include "platform/Folders.h"
#include "rtx/RTXDebug.h"
#include "support/TempHome.h"

namespace filetest {

// Every line written to the debug log while the object lives.
class LogCapture {
public:
    LogCapture() : log(std::make_shared<Lines>()) { RTXDebug::DebugDevice(new Device(log)); }
    ~LogCapture() { RTXDebug::DebugDevice(nullptr); }
    bool Has(const std::string &text) const
    {
        std::lock_guard<std::mutex> g(log->mutex);
        for (const auto &l : log->lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    int Count(const std::string &text) const
    {
        std::lock_guard<std::mutex> g(log->mutex);
        int n = 0;
        for (const auto &l : log->lines)
            n += l.find(text) != std::string::npos;
        return n;
    }

private:
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    class Device : public RTXDebugDevice {
    public:
        explicit Device(std::shared_ptr<Lines> l) : lines(std::move(l)) {}
        void Reset(int) override {}
        void Newline() override {}
        void PutString(const char *text) override
        {
            std::lock_guard<std::mutex> g(lines->mutex);
            lines->lines.emplace_back(text);
        }
        void PutChar(char) override {}
        void PrintStatus(int, int, const char *) override {}

    private:
        std::shared_ptr<Lines> lines;
    };
    std::shared_ptr<Lines> log;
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

    static std::string ReadAll(const std::string &hostPath);
    static void WriteAll(const std::string &hostPath, const std::string &bytes);

    morva::test::ScopedUnitHome home;
    std::unique_ptr<HostVolume> volume;
};

}  // namespace filetest
