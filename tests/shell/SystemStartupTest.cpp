#include <gtest/gtest.h>

#include <string>

#include "audio/Audio.h"
#include "audio/ConfigureXilinx.h"
#include "audio/RTX16550Port.h"
#include "audio/SyncProcInterface.h"
#include "file/FileSystem.h"
#include "file/StreamingLayer.h"
#include "platform/Folders.h"
#include "rtx/RTXSystem.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "shell/StorageLink.h"
#include "storage/Storage.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "sync/Synchronize.h"
#include "volume/FileVolume.h"

namespace {

// The unit's images in its drivers folder, as the program has them beside
// it, and the image folders of the sync card pointed there.
class DriverImages {
public:
    DriverImages()
    {
        std::string dir = platform::FolderPath(platform::Folder::Drivers);
        platform::MakeFolders(dir);
        morva::test::ChildProcess make({"/usr/bin/python3", MORVA_SOURCE_DIR "/scripts/make_card_images.py", dir});
        EXPECT_EQ(make.Wait(), 0) << make.Output();
        ConfigureXilinx::imageFolder = kFolder;
        SyncProcInterface::imageFolder = kFolder;
    }
    ~DriverImages()
    {
        ConfigureXilinx::imageFolder = "drivers";
        SyncProcInterface::imageFolder = "drivers";
    }

private:
    static constexpr const char *kFolder = "/boot/home/config/add-ons/kernel/drivers";
};

}  // namespace

// The system start-up brings the file system manager up after the light
// tables, then the engine's hardware on the default unit (streaming engine,
// audio card, synchroniser) and the runtime's ports on the sync card; the
// shut-down takes it all down again.
TEST(SystemStartup, FileSystemManagerAndHardwareComeUpAndGoDown)
{
    morva::test::ScopedUnitHome home;
    DriverImages images;
    FileSystem::Quit();
    ASSERT_EQ(theFileSystem, nullptr);
    MORVA_initStatus = -1;
    EXPECT_EQ(RTXSystem::Init(), 0);
    ASSERT_NE(theFileSystem, nullptr);
    EXPECT_NE(FileSystem::SyncSem(), nullptr);
    EXPECT_NE(FileSystem::StrtokSem(), nullptr);
    ASSERT_NE(theFileSystem->Volume(12), nullptr);
    EXPECT_EQ(theFileSystem->Volume(12)->DriveLetter(), 'C');
    ASSERT_NE(theFileSystem->Volume(10), nullptr);
    EXPECT_STREQ(theFileSystem->Volume(10)->DriveLabel(), "A");

    // The hardware is up.
    EXPECT_EQ(MORVA_initStatus.load(), 0);
    EXPECT_NE(theStorage, nullptr);
    EXPECT_NE(theAudio, nullptr);
    EXPECT_NE(theSynchronizer, nullptr);
    EXPECT_NE(theSPC, nullptr);
    EXPECT_EQ(FileSystem::Streaming().CanMirrorDisks(), theStorage->CanMirrorDisks() != 0);
    // Ports 4, 6 and 7 are the sync card's UARTs.
    for (RTXCommPort *port : {rovazUrizPort, midiPort, sonyPort})
        EXPECT_NE(dynamic_cast<RTX16550Port *>(port), nullptr);

    RTXSystem::Quit();
    EXPECT_EQ(theFileSystem, nullptr);
    EXPECT_EQ(FileSystem::SyncSem(), nullptr);
    EXPECT_EQ(theStorage, nullptr);
    EXPECT_EQ(theAudio, nullptr);
    EXPECT_EQ(theSynchronizer, nullptr);
    EXPECT_EQ(theSPC, nullptr);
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
