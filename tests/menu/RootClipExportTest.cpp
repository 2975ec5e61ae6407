// "CLIP EXPORT" on the root page: the page it opens and the export settings
// it writes on its way, one row per case, on a started controller without
// volumes (the device rows that need a volume's browser end at the device
// chooser here).
#include <gtest/gtest.h>

#include <memory>

#include "archiver/Archiver.h"
#include "dialog/DialogShells.h"
#include "file/FileSystem.h"
#include "menu/RootKeys.h"
#include "menu/RootPageFixture.h"
#include "settings/MorvaGlobals.h"

namespace dialogtest {
namespace {

using controltest::At;
using controltest::kRate;

class RootClipExport : public RootPageTest {
protected:
    void SetUp() override
    {
        RootPageTest::SetUp();
        archiver = std::make_unique<Archiver>();
    }
    void TearDown() override
    {
        DVD_status = 0;
        archiver.reset();
        RootPageTest::TearDown();
    }
    // The settings a clip export writes, as one line.
    std::string Settings() const
    {
        return "range " + std::to_string(archiver->TimeRange()) + " exportRange " + std::to_string(P()->ExportRange()) +
               " format " + std::to_string(controller->ArchiveFormat()) + " write " +
               std::to_string(controller->ArchiveWriteMode()) + " select " +
               std::to_string(controller->DriveSelectMode()) + " device " + std::to_string(archiver->Device()) +
               " wave " + std::to_string(archiver->WaveFormat()) + " type " + std::to_string(P()->ExportType());
    }
    // The page on top after the key, described; closed again.
    std::string Page()
    {
        std::string shown = manager->CurDialog() == root ? "" : DescribeDialog(manager->CurDialog());
        while (manager->CurDialog() && manager->CurDialog() != root)
            manager->PopDialogs(1);
        return shown;
    }
    ::Prefs *P() const { return controller->Prefs(); }

    std::unique_ptr<Archiver> archiver;
};

TEST_F(RootClipExport, Procedure)
{
    struct Case {
        const char *what;
        bool markIn, markOut;
        int device, monoFormat, stereoFormat, type, dvdStatus;
        std::string page;
        std::string settings;  // empty: as they were
    };
    const std::string untouched = "";
    const std::string kNoDevice = "MessageDialog(\" STORAGE DEVICE\", \"   NOT FOUND\", 2)";
    const std::vector<Case> cases = {
        {"no mark in", false, true, -1, 0, 0, 0, 0, "MessageDialog(\"IN NOT DEFINED\", \"EXPORT CANCELLED\", 0)",
         untouched},
        {"no mark out", true, false, -1, 0, 0, 0, 0, "MessageDialog(\"OUT NOT DEFINED\", \"EXPORT CANCELLED\", 0)",
         untouched},
        {"format to ask", true, true, 3, 2, 2, 0, 0, "ExportFormatDialog(1)",
         "range 1 exportRange 1 format 0 write 0 select 1 device 3 wave 9 type 0"},
        // The device chooser opens and finds no device on this unit.
        {"no device chosen", true, true, -1, 1, 0, 2, 0, kNoDevice,
         "range 1 exportRange 1 format 0 write 0 select 0 device 9 wave 1 type 1"},
        {"stereo broadcast wave", true, true, -1, 0, 3, 1, 0, kNoDevice,
         "range 1 exportRange 1 format 0 write 0 select 0 device 9 wave 0 type 2"},
        {"DVD drive busy", true, true, FileSystem::kDVDID, 0, 0, 0, 2,
         "MessageDialog(\" TASK RUNNING!  \", \"   TRY LATER    \", 1)",
         "range 1 exportRange 1 format 0 write 0 select 1 device 11 wave 0 type 0"},
    };
    for (const Case &c : cases) {
        controller->MarkIn(c.markIn ? At(kRate) : SampleNumber::Invalid());
        controller->MarkOut(c.markOut ? At(2 * kRate) : SampleNumber::Invalid());
        P()->ArchiveDevice(c.device);
        P()->ExportFileFormat(c.monoFormat);
        P()->ExportStereoFileFormat(c.stereoFormat);
        P()->ExportType(c.type);
        P()->ExportRange(7);
        controller->ArchiveFormat(5);
        controller->ArchiveWriteMode(5);
        controller->DriveSelectMode(5);
        archiver->TimeRange(Archiver::kWholeSong);
        archiver->Device(9);
        archiver->WaveFormat(9);
        DVD_status = c.dvdStatus;
        const std::string before = Settings();

        Tap(rootkey::kClipExport);
        EXPECT_EQ(Page(), c.page) << c.what;
        EXPECT_EQ(Settings(), c.settings.empty() ? before : c.settings) << c.what;
    }
}

}  // namespace
}  // namespace dialogtest
