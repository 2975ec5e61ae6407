// "CLIP EXPORT" on the root page with the export device a mounted volume:
// the destination folder the device's browser kept decides whether the
// folder chooser opens (none kept, or a data set kept) or the export goes
// on with the linear mode and the track page its export type asks for.
// With the network drive chosen the key mounts the server's share first:
// a real FTP server on 127.0.0.1 judges the login the mount tool sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MountImageFixture.h"
#include "archiver/Archiver.h"
#include "file/FtpTestServer.h"
#include "file/MorvaDirExplorer.h"
#include "file/NetVolume.h"
#include "menu/MainDialog.h"
#include "menu/RootKeys.h"
#include "model/SampleNumber.h"
#include "platform/Folders.h"
#include "settings/Options.h"
#include "sim/NetworkMountTools.h"

namespace mountimage {
namespace {

// Each test sets up what the browser keeps, presses the key and compares one string. Keep plants
// or clears the folder, and Press sends the key and folds the page and the archiver's settings
// into text. Preferences and Keep must come before Press, because the key acts on what it finds at
// that moment.
class ClipExportVolume : public MountImageTest {
protected:
    void SetUp() override
    {
        MountImageTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is tested here
        // before controller and manager are used.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(controller->Mount(), err::NoError) << log.Text();
        archiver = std::make_unique<Archiver>();
        manager->PopDialogs(2);
        root = MainDialog::Make();
        // Press compares the current dialog with this pointer to tell whether the key opened a
        // page, so root has to be on top before each press.
        manager->PushDialog(root);
        controller->MarkIn(SampleNumber::ZeroBias() + SampleNumber(48000));
        controller->MarkOut(SampleNumber::ZeroBias() + SampleNumber(96000));
        // The flag is global and outlives the fixture, so its value is saved here and put back in
        // TearDown. Zero makes the tests start without the expert option.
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
        // Fatal assertions in this void helper leave only the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        MorvaDirExplorer *explorer = fs->DirExplorer(kBay);
        ASSERT_NE(explorer, nullptr);
        // Clearing comes first in both paths, so a folder kept by an earlier case cannot decide
        // the next one.
        explorer->InitClear();
        if (!folder)
            return;
        ASSERT_EQ(explorer->InitExplorer("", "", engine->Volume(kBay), 1), 0);
        // The folder is made through the browser the first time.
        if (explorer->SelectFile(folder, MorvaDirExplorer::kAnyEntry) != 0) {
            ASSERT_EQ(explorer->CreateDirectory(folder, 0), 0);
        }
        // After a create this is the first selection that succeeds; for a folder already there, as
        // when later cases reuse EXPORTS, it only repeats the one above.
        ASSERT_EQ(explorer->SelectFile(folder, MorvaDirExplorer::kAnyEntry), 0);
        // Selecting alone is not the end of it: the selection is saved so that the key press finds
        // it as the kept folder.
        ASSERT_EQ(explorer->InitSave(), 0);
    }
    // The export settings and the page the key opened (closed again).
    std::string Press()
    {
        manager->HandleEvent(MorvaEvent(DialogManager::kPress, rootkey::kClipExport, 0, 0));
        manager->HandleEvent(MorvaEvent(DialogManager::kRelease, rootkey::kClipExport, 0, 0));
        // An empty page means root is still on top. The pop below depends on this, since popping
        // then would remove root itself and spoil the following presses.
        std::string page = manager->CurDialog() == root ? "" : Top();
        if (!page.empty())
            manager->PopDialogs(1);
        // The settings are read after the page is closed. A silence question gives
        // "ExportLinearDialog(1) linear 9 wave 0 type 0 range 1 device 3"; with no page the text
        // would start at " linear".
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
    // The type column is the preference before the press, while want holds the one after it. The
    // broadcast wave row goes in with format 3 and type 0 and comes out as type 2, so the key
    // itself changes the preference.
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
        // Both formats get the same number, so a row needs just one format column whether its type
        // is mono or stereo.
        p->ExportStereoFileFormat(c.monoFormat);
        p->ExportType(c.type);
        // Fill 2 leads to the silence page only in the mono row; the stereo rows have it too and
        // still go straight to their track page.
        p->ExportFillSilenceFormat(c.fill);
        // The expected track pages use modes 0 and 1, so 9 serves as a marker: a 9 in the result
        // shows that the key stopped before choosing a linear mode.
        archiver->LinearMode(9);
        archiver->TimeRange(Archiver::kWholeSong);
        ASSERT_NO_FATAL_FAILURE(Keep(c.kept));
        EXPECT_EQ(Press(), c.want) << log.Text();
    }
    // With the expert option any folder may be chosen, audio ones too.
    MORVA_expertFlag = 1;
    ASSERT_NO_FATAL_FAILURE(Keep(nullptr));
    // Only the start of the text is compared, because the settings are left over from the last
    // row. The final argument is now 1, where the rows above had 0.
    EXPECT_EQ(Press().rfind("ExportExploreDirDialog(explorer, 1, 1, 1)", 0), 0u);
}

// The network drive as the export device, its server slot 0 an FTP server
// on this machine.
class ClipExportNetwork : public ClipExportVolume {
protected:
    void SetUp() override
    {
        ClipExportVolume::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(ftp.Running());
        // The mount tools are given the port the test server listens on, so a mount of this
        // address reaches it.
        mounts.AddServer("127.0.0.1", ftp.Port());
        net = fs->NetVolume(0);
        ASSERT_NE(net, nullptr);
        NetServer *s = net->Server();
        s->ValidDataFlag(1);
        // This flag says that a login is saved; the "no login saved" case clears it and is asked
        // for a user name without any mount attempt.
        s->ValidUserLoginFlag(1);
        s->Protocol(1);  // FTP
        ASSERT_EQ(s->ServerIP("127.0.0.1"), 0);
        s->UserName(morva::test::FtpTestServer::kUser);
        s->UserPassword(morva::test::FtpTestServer::kPassword);
        ::Prefs *p = controller->Prefs();
        p->ArchiveDevice(FileSystem::kNetworkID);
        // Format 1 with type 0 and fill 0 is the plain mono tracks setup, so once a folder is kept
        // nothing but the track page is left to open.
        p->ExportFileFormat(1);
        p->ExportStereoFileFormat(1);
        p->ExportType(0);
        p->ExportFillSilenceFormat(0);
    }
    void TearDown() override
    {
        // A test may end with the share mounted or not, so the result is ignored. fs can be null
        // when SetUp failed early, and the share is released before the base takes the fixture
        // down.
        if (fs)
            (void)fs->UnMountNetVolume(0);
        ClipExportVolume::TearDown();
    }
    // The count runs over all commands since the fixture was built, so callers compare it before
    // and after a press.
    int MountCalls() const
    {
        int n = 0;
        for (const auto &argv : mounts.Commands())
            n += argv[0] == "curlftpfs";
        return n;
    }

    morva::test::FtpTestServer ftp;
    sim::NetworkMountTools mounts;
    NetVolume *net = nullptr;
};

TEST_F(ClipExportNetwork, TheServerAnswerDecidesThePage)
{
    const std::string device = " device " + std::to_string(FileSystem::kNetworkID);
    // mountRuns and mounted are separate because a refused password runs the tool yet mounts
    // nothing. The first three rows stop before the tool runs. The row that mounts comes last, so
    // the others start with the share unmounted.
    const struct {
        const char *what;
        const char *address;
        int validLogin;
        const char *password;
        bool mountRuns, mounted;
        std::string want;
    } cases[] = {
        {"no server address", "0.0.0.0", 1, morva::test::FtpTestServer::kPassword, false, false,
         "MessageDialog(\" SERVER IP ADDR\", \"   IS INVALID\", 1) linear 9 wave 1 type 0 range 1" + device},
        {"a server that does not answer", "127.0.0.9", 1, morva::test::FtpTestServer::kPassword, false, false,
         "MessageDialog(\" SERVER IP ADDR\", \"   IS INVALID\", 1) linear 9 wave 1 type 0 range 1" + device},
        {"no login saved", "127.0.0.1", 0, morva::test::FtpTestServer::kPassword, false, false,
         "ServerExportUserNameDialog(0, 1) linear 9 wave 1 type 0 range 1" + device},
        {"the server refuses the password", "127.0.0.1", 1, "not-the-password", true, false,
         "ServerExportUserNameDialog(0, 1) linear 9 wave 1 type 0 range 1" + device},
        {"the server takes the login, no folder kept: any folder may be chosen", "127.0.0.1", 1,
         morva::test::FtpTestServer::kPassword, true, true,
         "ExportExploreDirDialog(explorer, 1, 1, 1) linear 9 wave 1 type 0 range 1" + device},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetServer *s = net->Server();
        ASSERT_EQ(s->ServerIP(c.address), 0);
        s->ValidUserLoginFlag(c.validLogin);
        s->UserPassword(c.password);
        // With no folder kept, a successful login ends at the chooser, whose last argument is 1
        // here although the expert flag is 0.
        if (MorvaDirExplorer *browser = fs->NetworkExplorer(0))
            browser->InitClear();
        archiver->LinearMode(9);
        archiver->TimeRange(Archiver::kWholeSong);
        const int before = MountCalls();
        EXPECT_EQ(Press(), c.want) << log.Text();
        EXPECT_EQ(MountCalls() - before, c.mountRuns ? 1 : 0);
        EXPECT_EQ(fs->IsNetVolumeMounted(0), c.mounted);
        // The log must hold neither the right password nor the refused one, whatever the outcome
        // of the mount.
        EXPECT_EQ(log.Text().find(c.password), std::string::npos) << "the password logged";
    }
}

// A folder kept on the share: the export goes on to the track page on the
// next press, which mounts the share again.
TEST_F(ClipExportNetwork, AFolderKeptOnTheShareGoesOnToTheTracks)
{
    // The share is mounted by hand first, because the folder is made under the mount point and the
    // browser must be able to select it there.
    ASSERT_EQ(fs->MountNetVolume(0), err::NoError) << log.Text();
    platform::MakeFolders(platform::MapPath(std::string(NetVolume::kMountFolder) + "/EXPORTS"));
    MorvaDirExplorer *browser = fs->NetworkExplorer(0);
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->SelectDirectory("EXPORTS", MorvaDirExplorer::kFoldersOnly), 0);
    ASSERT_EQ(browser->InitSave(), 0);
    // Unmounting again makes the press do the mounting itself, which the check after it confirms.
    ASSERT_EQ(fs->UnMountNetVolume(0), 0);

    EXPECT_EQ(Press(), "ExportTracksDialog(1, 1, 0, 0) linear 0 wave 1 type 0 range 1 device " +
                           std::to_string(FileSystem::kNetworkID))
        << log.Text();
    EXPECT_TRUE(fs->IsNetVolumeMounted(0));
    char *selection = nullptr;
    // The kept selection has to survive the unmount and the new mount, or the key would have
    // opened the chooser instead.
    ASSERT_EQ(browser->GetSelectionName(selection), 0);
    EXPECT_STREQ(selection, "EXPORTS");

    // Stereo tracks from the same folder: the stereo page, linear.
    controller->Prefs()->ExportType(1);
    // The linear mode is not reset between the presses, so the change from 0 to 1 comes from this
    // press, which starts with the share still mounted.
    EXPECT_EQ(Press(), "ExportStereoTracksDialog(1) linear 1 wave 1 type 1 range 1 device " +
                           std::to_string(FileSystem::kNetworkID));
}

}  // namespace
}  // namespace mountimage
