// A native volume mounted through the engine for the tests of the record
// files: listings of its folders by mdir, fsck.fat's verdict, files planted
// byte for byte (python writes the crafted ones) and a system record the
// controller uses.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "NativeEngine.h"
#include "model/System.h"
#include "support/LogCapture.h"
#include "volume/FileBuffer.h"

namespace statefilestest {

class StateFilesTest : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        MountNative(false);
        if (HasFatalFailure())
            return;
        controller.UseSystem(&system);
    }
    void TearDown() override
    {
        controller.UseSystem(nullptr);
        NativeEngineTest::TearDown();
    }

    // The volume's tables written, so that the peers see what it holds.
    void Flush() { ASSERT_EQ(vol->Update(1), 0); }

    // The names in a folder of the volume ("PROJECTS"), by mdir.
    std::set<std::string> Listing(const std::string &folder)
    {
        Flush();
        int status = 0;
        std::string bare = nativetest::Mtools("mdir -b", image, "::/" + folder, &status);
        EXPECT_EQ(status, 0) << bare;
        std::set<std::string> names;
        std::istringstream lines(bare);
        std::string line;
        while (std::getline(lines, line)) {
            size_t slash = line.rfind('/');
            if (slash != std::string::npos && slash + 1 < line.size())
                names.insert(line.substr(slash + 1));
        }
        return names;
    }

    // A file of the volume as mtype shows it.
    std::string Type(const std::string &path)
    {
        Flush();
        int status = 0;
        std::string text = nativetest::Mtools("mtype", image, "::/" + path, &status);
        EXPECT_EQ(status, 0) << text;
        return text;
    }

    // fsck.fat -n on the volume: clean.
    void ExpectClean()
    {
        Flush();
        Fsck();
    }

    // The bytes a python expression makes (bytes), e.g. "struct.pack('<I', 288)".
    static std::string Python(const std::string &expression)
    {
        std::string out = platform::FolderPath(platform::Folder::Devices) + "/crafted.bin";
        int status = 0;
        std::string said = nativetest::Run(
            "python3 -c \"import struct,sys; open('" + out + "','wb').write(" + expression + ")\"", &status);
        EXPECT_EQ(status, 0) << said;
        std::ifstream in(out, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Writes the bytes as the file `path` of the volume (replacing it).
    void Plant(const char *path, const std::string &bytes)
    {
        if (vol->IsFile(path, 0)) {
            ASSERT_EQ(vol->RemoveFile(path), 0);
        }
        FileBuffer *file = nullptr;
        ASSERT_EQ(vol->FileOpen(&file, path, 1, false, false), 0);
        int done = 0;
        EXPECT_EQ(file->Write(bytes.data(), int(bytes.size()), &done), 0);
        EXPECT_EQ(done, int(bytes.size()));
        ASSERT_EQ(vol->FileClose(file), 0);
    }

    System system;
};

}  // namespace statefilestest
