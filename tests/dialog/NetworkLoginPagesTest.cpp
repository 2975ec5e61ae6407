// The per-operation server log-in on the in-process dialog manager, against
// a real FTP server (pyftpdlib on 127.0.0.1) behind the simulated mount
// tools, which mount the drive only when that server takes the log-in.
// The backup's pair is pushed as the backup page pushes it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "NetworkPagesFixture.h"
#include "file/FtpTestServer.h"
#include "file/MorvaDirExplorer.h"
#include "sim/NetworkMountTools.h"

namespace dialogtest {
namespace {

using namespace panelkey;
using morva::test::FtpTestServer;

// Logs in to network volume 0 through the user-name and password pages and checks which page or
// message follows. The pages edit the copy in M_NetServer; ENTER on the password page applies it
// to the volume's own server, which Server() returns, and tries the mount. SetUp points both the
// mount tools and that server at the running FTP server, so a log-in really is accepted or
// rejected. The drive and the server settings persist between table rows, so each loop unmounts
// before it opens the next log-in.
class NetworkLoginPagesTest : public NetworkPagesTest {
protected:
    void SetUp() override
    {
        NetworkPagesTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from there; going on would use a file
        // system that may not exist.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(ftp.Running());
        mounts.AddServer("127.0.0.1", ftp.Port());
        ASSERT_EQ(theFileSystem->Initialize(0), 0);
        Server().ValidDataFlag(1);
        // Protocol 1 is FTP; the CIFS row below switches to 0.
        Server().Protocol(1);
        ASSERT_EQ(Server().ServerIP("127.0.0.1"), 0);
    }
    void TearDown() override
    {
        // The pointer is null if SetUp failed early. The unmount must come before the base
        // TearDown, which shuts the file system down.
        if (theFileSystem)
            (void)theFileSystem->UnMountNetVolume(0);
        NetworkPagesTest::TearDown();
    }
    static NetServer &Server() { return *theFileSystem->NetVolume(0)->Server(); }
    // Opens the backup's user-name page as the backup page does: one level
    // above it.
    void OpenBackupLogin()
    {
        // This page lies beneath the log-in so that MENU/PREV has somewhere to return to.
        OpenPage(new BackupToDialog(0));
        OpenPage(new ServerBackupUserNameDialog(0, 1));
    }
    // Types the name, ENTER, the password, ENTER.
    void LogIn(const std::string &name, const std::string &password)
    {
        Type(name);
        Tap(kEnter);
        EXPECT_EQ(Screen(), "USER PASSWORD:|");
        Type(password);
        Tap(kEnter);
    }

    // Declared before the mount tools, the server is built first and destroyed last, so it is
    // there for as long as they are.
    FtpTestServer ftp;
    sim::NetworkMountTools mounts;
};

TEST_F(NetworkLoginPagesTest, TheLogInMountsTheDriveOrSaysWhyNot)
{
    const struct {
        const char *what;
        // Runs after the defaults are restored and spoils just the setting its row is about; an
        // empty function leaves a working server.
        std::function<void()> server;
        const char *name, *password;
        const char *message;  // empty: the browser page opened
    } rows[] = {
        {"the right log-in", [] {}, FtpTestServer::kUser, FtpTestServer::kPassword, ""},
        {"a wrong password", [] {}, FtpTestServer::kUser, "wrong9", " NETWORK DRIVE/  NOT MOUNTED  "},
        {"no server address", [] { ASSERT_EQ(Server().ServerIP("0.0.0.0"), 0); }, FtpTestServer::kUser,
         FtpTestServer::kPassword, " SERVER IP ADDR/   IS INVALID"},
        {"a CIFS server without share",
         [] {
             Server().Protocol(0);
             Server().ClientWorkgroup("studio");
             Server().ServerName("nas");
             Server().ShareName("");
         },
         FtpTestServer::kUser, FtpTestServer::kPassword, "  ENTER SERVER/  PREFS FIRST"},
        {"an empty user name", [] {}, "", FtpTestServer::kPassword, "USER NAME/PASSWD/   IS INVALID"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        (void)theFileSystem->UnMountNetVolume(0);
        Server().Protocol(1);
        ASSERT_EQ(Server().ServerIP("127.0.0.1"), 0);
        r.server();
        OpenBackupLogin();
        // Every log-in starts with empty fields, also after one that worked.
        EXPECT_EQ(Screen(), "USER NAME:|");
        LogIn(r.name, r.password);
        if (*r.message) {
            EXPECT_EQ(ShownMessage(), r.message);
            // Even the backup page under the log-in is gone, unlike leaving with MENU/PREV, which
            // stops at that page.
            EXPECT_EQ(manager->CurDialog(), root) << "the message closes the whole chain: " << Top();
            EXPECT_FALSE(theFileSystem->IsNetVolumeMounted(0));
        } else {
            // The level grows by one with each page: user name 1, password 2, browser 3.
            EXPECT_EQ(Top(), "BackupExploreDirDialog(explorer, 3)");
            EXPECT_EQ(Screen().rfind("SELECT FOLDER:|", 0), 0u) << Screen();
            auto *browser = dynamic_cast<BackupExploreDirDialog *>(manager->CurDialog());
            ASSERT_NE(browser, nullptr);
            EXPECT_EQ(browser->Explorer(), theFileSystem->NetworkExplorer(0));
            EXPECT_TRUE(theFileSystem->IsNetVolumeMounted(0));
            // Success is also recorded in the volume's own server, not only in the copy that is
            // dropped below.
            EXPECT_EQ(Server().ValidUserLoginFlag(), 1);
            EXPECT_STREQ(Server().UserName(), FtpTestServer::kUser);
        }
        EXPECT_FALSE(M_NetServer.ValidDataFlag()) << "the copy is dropped";
        CloseAll();
    }
    // Checked after the loop, so the log covers the accepted log-in as well as the refused ones.
    EXPECT_EQ(log.Text().find(FtpTestServer::kPassword), std::string::npos) << "the password logged";
    EXPECT_EQ(log.Text().find("wrong9"), std::string::npos) << "the password logged";
}

TEST_F(NetworkLoginPagesTest, ANameKeepsNoTrailingBlanksAndMenuPrevGoesBackWithIt)
{
    OpenBackupLogin();
    Type("morva  ");
    Tap(kEnter);
    // The blanks are cut in both the name and its temporary twin, from which the test expects the
    // page to be refilled.
    EXPECT_STREQ(M_NetServer.UserName(), "morva");
    EXPECT_STREQ(M_NetServer.TempUserName(), "morva");
    Type("abc");
    // One star stands for each character typed, so the length shows but not the text.
    EXPECT_EQ(Screen(), "USER PASSWORD:|***");
    Tap(kMenuPrev);
    EXPECT_EQ(Screen(), "USER NAME:|morva");
    EXPECT_TRUE(M_NetServer.ValidDataFlag()) << "the name page owns the copy";
    // Going back keeps the unfinished password in the copy, since only leaving the name page drops
    // it.
    EXPECT_STREQ(M_NetServer.TempUserPassword(), "abc");
    // ENTER again: the password page starts with what was typed.
    Tap(kEnter);
    EXPECT_EQ(Screen(), "USER PASSWORD:|***");
    // MENU/PREV twice leaves the log-in for the backup page and drops the
    // copy.
    Tap(kMenuPrev);
    Tap(kMenuPrev);
    EXPECT_EQ(Top(), "BackupToDialog(0)");
    EXPECT_FALSE(M_NetServer.ValidDataFlag());
    // The volume's own server is untouched, because the password page never got its ENTER.
    EXPECT_EQ(Server().ValidUserLoginFlag(), 0) << "nothing applied";
}

TEST_F(NetworkLoginPagesTest, EveryOperationOpensItsOwnBrowserOnTheDrive)
{
    // These log-ins open at level 0, so the password page is at 1 and each browser at 2, one less
    // than in the backup chain.
    const struct {
        std::function<Dialog *()> open;
        const char *browser;
    } rows[] = {
        {[] { return new ServerExportUserNameDialog(0, 0); }, "ExportExploreDirDialog(explorer, 2, 1, 1)"},
        {[] { return new ServerBrowseFileUserNameDialog(0, 0); }, "BrowseFileDialog(explorer, 2, 1, 1)"},
        {[] { return new ServerUpdateSoftwareUserNameDialog(0, 0); }, "UpdateSoftwareExploreFileDialog(explorer, 2)"},
        {[] { return new ServerSaveDebugUserNameDialog(0, 0); }, "SaveDebugExploreDirDialog(explorer, 2)"},
        {[] { return new ServerLoadMacrosUserNameDialog(0, 0); }, "LoadMacrosExploreFileDialog(explorer, 2)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.browser);
        (void)theFileSystem->UnMountNetVolume(0);
        OpenPage(r.open());
        LogIn(FtpTestServer::kUser, FtpTestServer::kPassword);
        // The description covers the page's type and its arguments, so a browser opened at the
        // wrong level fails too.
        EXPECT_EQ(Top(), r.browser);
        CloseAll();
    }
}

}  // namespace
}  // namespace dialogtest
