#include <gtest/gtest.h>

#include "file/FileSystem.h"
#include "volume/FileVolume.h"
#include "file/StreamingLayer.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"
#include "shell/StorageLink.h"
#include "storage/Storage.h"
#include "support/TempHome.h"

// The system start-up brings the file system manager up after the light
// tables and the shut-down takes it down again.
TEST(SystemStartup, FileSystemManagerComesUpAndGoesDown)
{
    morva::test::ScopedUnitHome home;
    FileSystem::Quit();
    ASSERT_EQ(theFileSystem, nullptr);
    EXPECT_EQ(RTXSystem::Init(), 0);
    ASSERT_NE(theFileSystem, nullptr);
    EXPECT_NE(FileSystem::SyncSem(), nullptr);
    EXPECT_NE(FileSystem::StrtokSem(), nullptr);
    ASSERT_NE(theFileSystem->Volume(12), nullptr);
    EXPECT_EQ(theFileSystem->Volume(12)->DriveLetter(), 'C');
    ASSERT_NE(theFileSystem->Volume(10), nullptr);
    EXPECT_STREQ(theFileSystem->Volume(10)->DriveLabel(), "A");
    // No streaming engine is made: no mirroring, the card's 16-sample grid.
    EXPECT_FALSE(FileSystem::Streaming().CanMirrorDisks());
    EXPECT_EQ(FileSystem::SamplesPerCluster(3), 43680u);
    RTXSystem::Quit();
    EXPECT_EQ(theFileSystem, nullptr);
    EXPECT_EQ(FileSystem::SyncSem(), nullptr);
}

// The streaming layer's answers come from theStorage once it is made.
TEST(SystemStartup, StorageLinkAnswersFromTheStreamingEngine)
{
    const StorageLink &link = StorageLink::Instance();
    ASSERT_EQ(theStorage, nullptr);
    EXPECT_FALSE(link.CanMirrorDisks());
    EXPECT_EQ(link.ValidClusterBoundary(43690), 43680u);
    link.SetByteRatio(2);  // nothing to tell

    Storage *storage = Storage::Create(Storage::HostDrivesDisks);
    ASSERT_NE(storage, nullptr);
    link.SetByteRatio(2);
    EXPECT_EQ(theStorage->ByteRatio(), 2);
    EXPECT_EQ(link.ValidClusterBoundary(43690), 43680u);
    EXPECT_EQ(link.CanMirrorDisks(), theStorage->CanMirrorDisks() != 0);
    EXPECT_EQ(Storage::MaxClusters(), 32);

    int wide = MORVA_scsiWide, ultra = MORVA_scsiUltra, khz = MORVA_96kHz;
    link.MirrorSwitchesOn();
    EXPECT_EQ(int(MORVA_scsiWide), 1);
    EXPECT_EQ(int(MORVA_scsiUltra), 1);
    EXPECT_EQ(int(MORVA_96kHz), 1);
    MORVA_scsiWide = wide;
    MORVA_scsiUltra = ultra;
    MORVA_96kHz = khz;
    delete storage;
    EXPECT_EQ(theStorage, nullptr);
}
