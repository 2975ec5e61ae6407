// The archiver formatting a disk device through the engine's InitDisk: a
// FAT32 data disk of 32 KiB clusters and an archive disk with its start
// marker, each judged by fsck.fat -n and mtools on the disk's image.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "NativeEngine.h"
#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "filelib/NativeImage.h"
#include "volume/FileVolume.h"

namespace {

using nativeengine::kBay;

class ArchiveDiskFormat : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        fs->Volume(kBay)->DeviceID(disk, fs->Device(unsigned(disk)));
        engine = std::make_unique<nativeengine::TestEngine>();
        archiver = std::make_unique<Archiver>();
        archiver->Device(kBay);
        ASSERT_EQ(archiver->DiskBackupFlag(), 1);
    }
    void TearDown() override
    {
        archiver.reset();
        NativeEngineTest::TearDown();
    }
    // Writes what the volume holds to the image, for the peers.
    void LetGo()
    {
        FileVolume *v = fs->Volume(kBay);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->Unmount(1), 0);
    }
    std::string M(const char *tool, const std::string &args) { return nativetest::Mtools(tool, image, args); }

    Controller controller{Controller::Bare{}};
    std::unique_ptr<Archiver> archiver;
};

TEST_F(ArchiveDiskFormat, AFat32DataDiskHas32KiBClustersAndPassesFsck)
{
    ASSERT_EQ(archiver->FormatTape(32768, 9), err::NoError);
    EXPECT_EQ(archiver->MediaFormat(), 9);
    EXPECT_EQ(archiver->ArchiveVolume(), fs->Volume(kBay));
    ASSERT_NO_FATAL_FAILURE(LetGo());
    Fsck();
    const std::string info = M("minfo", "::");
    EXPECT_NE(info.find("cluster size: 64 sectors"), std::string::npos) << info;
    EXPECT_NE(info.find("FAT32"), std::string::npos) << info;
    // Read back by the archiver as what it made.
    EXPECT_EQ(archiver->GetFormat(), 9);
}

// The start marker is made for the plain-file archive format (3) only.
TEST_F(ArchiveDiskFormat, AnArchiveDiskHoldsItsStartMarkerInTheRoot)
{
    controller.ArchiveFormat(3);
    archiver->TapeNumber(2);
    ASSERT_EQ(archiver->FormatTape(32768, 3), err::NoError);
    EXPECT_EQ(archiver->MediaFormat(), 3);
    ASSERT_NO_FATAL_FAILURE(LetGo());
    Fsck();
    EXPECT_NE(M("minfo", "::").find("!ARCHIVE!"), std::string::npos);
    const std::string root = M("mdir", "-a ::/");
    EXPECT_NE(root.find("!TAPE    002"), std::string::npos) << root;
    // Read back by the archiver as a backup disk of that number.
    archiver->TapeNumber(0);
    EXPECT_EQ(archiver->GetFormat(), 3);
    EXPECT_EQ(archiver->TapeNumber(), 2);
}

}  // namespace
