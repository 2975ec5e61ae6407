// The project code's path buffers and the project template check.
#include <gtest/gtest.h>

#include <string>

#include "control/Controller.h"
#include "control/ProjectFiles.h"
#include "file/FileStream.h"
#include "model/DataSet.h"
#include "settings/Options.h"
#include "support/HostVolumeTest.h"
#include "support/LogCapture.h"

namespace {

using morva::test::LogCapture;

// The nine paths in one fixed order. Current() and the literals passed to ExpectNames fill it by
// position, so a reordered member would compare the wrong names.
struct Names {
    const char *tmp, *txt, *bin, *backup, *tmpRestore, *txtRestore, *recTmp, *recTxt, *recBin;
};

// Takes the pointers and copies no text, so a result must be compared before the next setter
// rewrites the buffers.
Names Current()
{
    return {M_TmpPath(),        M_TxtPath(),         M_BinPath(),         M_TxtBackupPath(),  M_TmpRestorePath(),
            M_TxtRestorePath(), M_RecoveryTmpPath(), M_RecoveryTxtPath(), M_RecoveryBinPath()};
}

// Uses EXPECT throughout, so one wrong name doesn't hide the others. why tells which step left
// them wrong.
void ExpectNames(const Names &want, const char *why)
{
    Names got = Current();
    EXPECT_STREQ(got.tmp, want.tmp) << why;
    EXPECT_STREQ(got.txt, want.txt) << why;
    EXPECT_STREQ(got.bin, want.bin) << why;
    EXPECT_STREQ(got.backup, want.backup) << why;
    EXPECT_STREQ(got.tmpRestore, want.tmpRestore) << why;
    EXPECT_STREQ(got.txtRestore, want.txtRestore) << why;
    EXPECT_STREQ(got.recTmp, want.recTmp) << why;
    EXPECT_STREQ(got.recTxt, want.recTxt) << why;
    EXPECT_STREQ(got.recBin, want.recBin) << why;
}

// Each setter writes exactly its names: the others keep what the setter
// before it wrote, so the steps run in order over one set of buffers.
TEST(ProjectFnames, EachSetterWritesExactlyItsNames)
{
    M_InitFnames();
    EXPECT_TRUE(M_InitFnamesFlag());
    // The number is padded to two digits: 7 gives PROJ07, while 123 further down gives PROJ123.
    // This setter writes all nine names.
    M_SetProjectFnames(7);
    ExpectNames({"\\PROJECTS\\PROJ07.TMP", "\\PROJECTS\\PROJ07.TXT", "\\PROJECTS\\PROJ07.BIN", "\\BACKUP\\PROJ07.TXT",
                 "\\RESTORE\\PROJ07.TMP", "\\RESTORE\\PROJ07.TXT", "\\RECOVERY\\PROJ07.TMP", "\\RECOVERY\\PROJ07.TXT",
                 "\\RECOVERY\\PROJ07.BIN"},
                "project 7");
    // Writes the first three names, without a directory. The other six still belong to project 7.
    M_SetPrefsFnames();
    ExpectNames({"PREFS.TMP", "PREFS.TXT", "PREFS.BIN", "\\BACKUP\\PROJ07.TXT", "\\RESTORE\\PROJ07.TMP",
                 "\\RESTORE\\PROJ07.TXT", "\\RECOVERY\\PROJ07.TMP", "\\RECOVERY\\PROJ07.TXT", "\\RECOVERY\\PROJ07.BIN"},
                "preferences after project 7");
    // A new number first, so that names left over from it can be told from project 7's. The system
    // setter then writes six names and leaves the backup and restore ones at PROJ123.
    M_SetProjectFnames(123);
    M_SetSystemFnames();
    ExpectNames({"\\PROJECTS\\SYSTEM.TMP", "\\PROJECTS\\SYSTEM.TXT", "\\PROJECTS\\SYSTEM.BIN", "\\BACKUP\\PROJ123.TXT",
                 "\\RESTORE\\PROJ123.TMP", "\\RESTORE\\PROJ123.TXT", "\\RECOVERY\\SYSTEM.TMP", "\\RECOVERY\\SYSTEM.TXT",
                 "\\RECOVERY\\SYSTEM.BIN"},
                "system after project 123");
    // Three names again. The recovery paths still say SYSTEM from the step before, not PROJ123.
    M_SetMacrosFnames();
    ExpectNames({"MACROS.TMP", "MACROS.TXT", "MACROS.BIN", "\\BACKUP\\PROJ123.TXT", "\\RESTORE\\PROJ123.TMP",
                 "\\RESTORE\\PROJ123.TXT", "\\RECOVERY\\SYSTEM.TMP", "\\RECOVERY\\SYSTEM.TXT",
                 "\\RECOVERY\\SYSTEM.BIN"},
                "macros after the system");
    M_SetProjectFnames(999);
    EXPECT_STREQ(M_TxtPath(), "\\PROJECTS\\PROJ999.TXT");
}

// Writes real template files to a volume and has the controller check them against a drive's
// cluster size.
class ProjectTemplateTest : public morva::test::HostVolumeTest {
protected:
    // A template's data set made on a drive of `clusterBytes` per cluster.
    std::string WriteTemplate(const std::string &name, unsigned long clusterBytes)
    {
        // The cluster size is stored in the data set's track configuration and exported with it.
        // The stream is closed before the path is returned, so the check reads a finished file.
        DataSet set;
        set.Name("TEMPLATE");
        set.TrackConfiguration()->ClusterSize(clusterBytes);
        TextFileStream s(volume.get(), Path(name).c_str(), kDataSetRecordVersion, FileStream::kWrite);
        EXPECT_EQ(s.Open(), err::NoError);
        EXPECT_EQ(set.Export(&s), err::NoError);
        EXPECT_EQ(s.Close(), err::NoError);
        return Path(name);
    }
    void TearDown() override
    {
        // The flag is global and would carry over into later tests, so it is reset here even when
        // a test stops early.
        MORVA_expertFlag = 0;
        HostVolumeTest::TearDown();
    }
};

TEST_F(ProjectTemplateTest, AClusterSizeOtherThanTheDrivesIsRefusedUnlessExpert)
{
    const std::string path = WriteTemplate("T64.TXT", 64 * 1024);
    {
        LogCapture log;
        // The template was made with 64K clusters and the drive has 128K. The log gives both sizes
        // in K, the arguments are in bytes.
        EXPECT_FALSE(Controller::ProjectTemplateFits("SMALL", path.c_str(), volume.get(), 128 * 1024));
        EXPECT_TRUE(log.Count("Error loading project template SMALL: Cluster size 64K doesn't match audio drive 128K") >
                    0)
            << log.Text();
    }
    EXPECT_TRUE(Controller::ProjectTemplateFits("SMALL", path.c_str(), volume.get(), 64 * 1024));
    // The same mismatch that was refused above passes once the expert flag is set.
    MORVA_expertFlag = 1;
    EXPECT_TRUE(Controller::ProjectTemplateFits("SMALL", path.c_str(), volume.get(), 128 * 1024));
}

TEST_F(ProjectTemplateTest, AnEmptyPathIsValidUnreadAndAnUnreadableTemplateIsNot)
{
    // No volume at all: an empty path must not need one.
    EXPECT_TRUE(Controller::ProjectTemplateFits("DEFAULT SETTINGS", "", nullptr, 128 * 1024));
    // Written through the host's path, then read below under its path on the volume.
    WriteAll(Host("BAD.TXT"), "not a record file\r\n");
    // The first file was never made and the second exists but holds no records. Both must fail
    // with the same two messages.
    for (const char *path : {"/boot/home/MISSING.TXT", "/boot/home/BAD.TXT"}) {
        LogCapture log;
        EXPECT_FALSE(Controller::ProjectTemplateFits("BROKEN", path, volume.get(), 64 * 1024)) << path;
        EXPECT_TRUE(log.Count("Error loading project template BROKEN: Can't load DSET") > 0) << path;
        EXPECT_TRUE(log.Count("Can't load file") > 0) << path;
    }
}

}  // namespace
