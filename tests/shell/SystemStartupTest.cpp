#include <gtest/gtest.h>

#include "file/FileSystem.h"
#include "file/FileVolume.h"
#include "rtx/RTXSystem.h"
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
    RTXSystem::Quit();
    EXPECT_EQ(theFileSystem, nullptr);
    EXPECT_EQ(FileSystem::SyncSem(), nullptr);
}
