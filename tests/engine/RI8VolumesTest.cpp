// The engine's volume and audio folder of a volume id: none without the
// file system manager or a mounted volume, and the AUDIO folder of a FAT
// volume in a slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EngineTestSupport.h"
#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "filelib/Fat32Volume.h"
#include "scsi/SDevice.h"
#include "support/TempHome.h"

namespace {

TEST(RI8Volumes, VolumeAndAudioFolderOfAnId)
{
    enginetest::OpenEngine engine;
    // The manager goes with the test: an engine made later would take its
    // system volume for its save volume.
    struct Started {
        ~Started() { FileSystem::Quit(); }
    } started;
    ASSERT_EQ(FileSystem::Init(), err::NoError);
    EXPECT_EQ(engine.Volume(-1), nullptr);
    EXPECT_EQ(engine.Volume(FileSystem::kNumVolumes), nullptr);
    EXPECT_EQ(engine.AudioDir(3), nullptr) << "an empty slot";

    morva::test::TempDir dir("ri8vol");
    std::string img = dir / "disk.img";
    // A FAT16 volume at sector 32 of a partitioned 32 MiB image.
    std::string cmd = "truncate -s 32M " + img + " && echo 'start=32, type=6' | sfdisk -q " + img +
                      " && mkfs.fat -F 16 --offset 32 " + img + " 32752 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    DiskDevice device(3, img.c_str());
    device.Initialize();
    auto *volume = new Fat32Volume(3, 1);
    volume->DeviceID(3, &device);
    theFileSystem->ReplaceVolume(3, volume);
    ASSERT_EQ(volume->Mount(0), 0);
    EXPECT_EQ(engine.Volume(3), volume);
    EXPECT_EQ(engine.AudioDir(3), nullptr) << "no AUDIO folder yet";
    ASSERT_EQ(volume->CreateDir("\\AUDIO", 0, false), 0);
    Directory *audio = engine.AudioDir(3);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(audio->Entry()->Name()), 8), "AUDIO   ");
    (void)volume->Unmount(1);
    EXPECT_EQ(engine.Volume(3), nullptr);
    theFileSystem->ReplaceVolume(3, new HostVolume(3, -1));
}

}  // namespace
