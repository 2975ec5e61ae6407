// "CLIP EXPORT" on the root page with the export device a mounted volume:
// the destination folder the device's browser kept decides whether the
// folder chooser opens (none kept, or a data set kept) or the export goes
// on with the linear mode and the track page its export type asks for.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MountImageFixture.h"
#include "archiver/Archiver.h"
#include "file/MorvaDirExplorer.h"
#include "menu/MainDialog.h"
#include "menu/RootKeys.h"
#include "model/SampleNumber.h"
#include "settings/Options.h"

namespace mountimage {
namespace {

class ClipExportVolume : public MountImageTest {
protected:
    void SetUp() override
    {
        MountImageTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(controller->Mount(), err::NoError) << log.Text();
        archiver = std::make_unique<Archiver>();
        manager->PopDialogs(2);
        root = MainDialog::Make();
        manager->PushDialog(root);
        controller->MarkIn(SampleNumber::ZeroBias() + SampleNumber(48000));
        controller->MarkOut(SampleNumber::ZeroBias() + SampleNumber(96000));
        savedExpert = MORVA_expertFlag;
        MORVA_expertFlag = 0;
    }
    void TearDown() override
    {
        MORVA_expertFlag = savedExpert;
        archiver.reset();
        MountImageTest::TearDown();
    }
    // The browser of the volume keeps `folder` (none: nothing kept).
    void Keep(const char *folder)
    {
        MorvaDirExplorer *explorer = fs->DirExplorer(kBay);
        ASSERT_NE(explorer, nullptr);
        explorer->InitClear();
        if (!folder)
            return;
        ASSERT_EQ(explorer->InitExplorer("", "", engine->Volume(kBay), 1), 0);
        // The folder is made through the browser the first time.
        if (explorer->SelectFile(folder, MorvaDirExplorer::kAnyEntry) != 0) {
            ASSERT_EQ(explorer->CreateDirectory(folder, 0), 0);
        }
        ASSERT_EQ(explorer->SelectFile(folder, MorvaDirExplorer::kAnyEntry), 0);
        ASSERT_EQ(explorer->InitSave(), 0);
    }
    // The export settings and the page the key opened (closed again).
    std::string Press()
    {
        manager->HandleEvent(MorvaEvent(DialogManager::kPress, rootkey::kClipExport, 0, 0));
        manager->HandleEvent(MorvaEvent(DialogManager::kRelease, rootkey::kClipExport, 0, 0));
        std::string page = manager->CurDialog() == root ? "" : Top();
        if (!page.empty())
            manager->PopDialogs(1);
        return page + " linear " + std::to_string(archiver->LinearMode()) + " wave " +
               std::to_string(archiver->WaveFormat()) + " type " + std::to_string(controller->Prefs()->ExportType()) +
               " range " + std::to_string(archiver->TimeRange()) + " device " + std::to_string(archiver->Device());
    }

    std::unique_ptr<Archiver> archiver;
    Dialog *root = nullptr;
    int savedExpert = 0;
};

TEST_F(ClipExportVolume, TheKeptFolderDecidesTheNextPage)
{
    const struct {
        const char *what;
        const char *kept;
        int monoFormat, type, fill;
        std::string want;
    } cases[] = {
        {"nothing kept: the folder chooser, audio folders barred", nullptr, 0, 0, 0,
         "ExportExploreDirDialog(explorer, 1, 1, 0) linear 9 wave 0 type 0 range 1 device 3"},
        {"a data set kept: the folder chooser", "DSET1", 0, 0, 0,
         "ExportExploreDirDialog(explorer, 1, 1, 0) linear 9 wave 0 type 0 range 1 device 3"},
        {"a folder, mono tracks, silence asked", "EXPORTS", 0, 0, 2,
         "ExportLinearDialog(1) linear 9 wave 0 type 0 range 1 device 3"},
        {"a folder, mono tracks", "EXPORTS", 1, 0, 0,
         "ExportTracksDialog(1, 1, 0, 0) linear 0 wave 1 type 0 range 1 device 3"},
        {"a folder, stereo tracks", "EXPORTS", 0, 1, 2,
         "ExportStereoTracksDialog(1) linear 1 wave 0 type 1 range 1 device 3"},
        {"a folder, stereo broadcast wave", "EXPORTS", 3, 0, 2,
         "ExportStereoTracksDialog(1) linear 1 wave 0 type 2 range 1 device 3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ::Prefs *p = controller->Prefs();
        p->ArchiveDevice(kBay);
        p->ExportFileFormat(c.monoFormat);
        p->ExportStereoFileFormat(c.monoFormat);
        p->ExportType(c.type);
        p->ExportFillSilenceFormat(c.fill);
        archiver->LinearMode(9);
        archiver->TimeRange(Archiver::kWholeSong);
        ASSERT_NO_FATAL_FAILURE(Keep(c.kept));
        EXPECT_EQ(Press(), c.want) << log.Text();
    }
    // With the expert option any folder may be chosen, audio ones too.
    MORVA_expertFlag = 1;
    ASSERT_NO_FATAL_FAILURE(Keep(nullptr));
    EXPECT_EQ(Press().rfind("ExportExploreDirDialog(explorer, 1, 1, 1)", 0), 0u);
}

}  // namespace
}  // namespace mountimage
