// The network volume: mounting through the simulated mount service, the
// configured-server check, and its FTP connection against a real FTP
// server on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FtpTestServer.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "file/NetVolume.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "sim/NetworkMountTools.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "volume/FTPFileBuffer.h"
#include "volume/FileVolume.h"

using morva::test::LogCapture;

namespace {

constexpr char kServer[] = "10.0.0.5";
constexpr char kPassword[] = "pa55-w0rd";

// The members are built before SetUp runs, so the file system starts inside a scratch home with
// the mount tools already simulated. Each test begins with network volume 0 fully configured as a
// CIFS share but not mounted, and changes single settings from there.
class NetVolumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Quit comes first so that Init builds the manager anew against this test's home. The
        // pointer in net belongs to that manager and is good only until the next Quit.
        FileSystem::Quit();
        ASSERT_EQ(FileSystem::Init(), 0);
        net = theFileSystem->NetVolume(0);
        ASSERT_NE(net, nullptr);
        NetServer *s = net->Server();
        s->ValidDataFlag(1);
        s->ValidUserLoginFlag(1);
        ASSERT_EQ(s->ServerIP(kServer), 0);
        s->Protocol(NetServer::kCIFS);
        s->ClientWorkgroup("STUDIO");
        s->ServerName("nas");
        s->ShareName("audio");
        s->UserName("engineer");
        s->UserPassword(kPassword);
        // Without this registration the mount would end in kBadServer, as it does for the
        // unregistered address in SettingsAndServerFailures.
        mounts.AddServer(kServer);
    }
    void TearDown() override
    {
        // The manager goes before the simulated volumes are removed, and both go before the
        // members home and mounts are destroyed.
        FileSystem::Quit();
        platform::RemoveAllSimulatedVolumes();
    }

    // Counts the recorded commands that start a mount, over CIFS or FTP. Each comparison adds 0 or
    // 1, and other tools, such as those used to unmount, do not count. It reads argv[0], so a
    // recorded command must not be empty.
    int MountCalls() const
    {
        int n = 0;
        for (const auto &argv : mounts.Commands())
            n += argv[0] == "mount" || argv[0] == "curlftpfs";
        return n;
    }

    morva::test::ScopedUnitHome home;
    sim::NetworkMountTools mounts;
    NetVolume *net = nullptr;
};

TEST_F(NetVolumeTest, MountsTheConfiguredShareWithoutThePasswordOnTheCommandLine)
{
    LogCapture log;
    ASSERT_EQ(theFileSystem->MountNetVolume(0), 0) << log.Text();
    EXPECT_TRUE(theFileSystem->IsNetVolumeMounted(0));
    EXPECT_EQ(theFileSystem->NumNetVolumesMounted(), 1);
    EXPECT_EQ(MountCalls(), 1);
    // The search covers each argument of each recorded command, not just the mount line, and looks
    // for the password anywhere inside an argument, so a form like "password=..." would be caught
    // too.
    for (const auto &argv : mounts.Commands()) {
        for (const std::string &arg : argv)
            EXPECT_EQ(arg.find(kPassword), std::string::npos) << arg;
    }
    EXPECT_EQ(log.Text().find(kPassword), std::string::npos);

    // Mounted already: no mount tool runs.
    EXPECT_EQ(net->Mount(NetVolume::kMountName), 0);
    // The second mount returns success, so the log line and the unchanged command count are what
    // tell it from a real mount.
    EXPECT_EQ(log.Count("NetVolume::Mount(): Net volume already mounted"), 1);
    EXPECT_EQ(MountCalls(), 1);

    // The 'N' browser stands at the mount folder.
    MorvaDirExplorer *browser = theFileSystem->NetworkExplorer(0);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->Initialised(), 1);
    char *mount = nullptr;
    ASSERT_EQ(browser->GetMountDirPath(mount), 0);
    EXPECT_STREQ(mount, NetVolume::kMountFolder);

    EXPECT_EQ(theFileSystem->UnMountNetVolume(0), 0);
    EXPECT_FALSE(theFileSystem->IsNetVolumeMounted(0));
    // Unmounted, the browser shows the boot folder.
    ASSERT_EQ(browser->GetMountDirPath(mount), 0);
    EXPECT_STREQ(mount, "/boot");
}

TEST_F(NetVolumeTest, AnotherServersVolumeIsNotOurs)
{
    platform::SimulatedVolume other;
    other.name = "other";
    other.folder = home.Path() + "/elsewhere";
    other.devicePath = "//fileserver/projects";
    other.fsName = "cifs";
    other.shared = true;
    ASSERT_GE(platform::AddSimulatedVolume(other), 0);
    EXPECT_FALSE(theFileSystem->IsNetVolumeMounted(0));
    // The count takes in this shared volume although another server provides it, while
    // IsNetVolumeMounted(0) compares with the configured server. The two answers may therefore
    // differ.
    EXPECT_EQ(theFileSystem->NumNetVolumesMounted(), 1);

    LogCapture log;
    // Starts at a failure value so that kServerOK below proves the call wrote its answer.
    int answer = NetServer::kBadServer;
    EXPECT_EQ(theFileSystem->MountNetVolume(0, &answer), err::Failed);
    EXPECT_EQ(answer, NetServer::kServerOK) << "another server's volume is no answer of this server";
    EXPECT_EQ(log.Count("MountNetVolume( 0 ): Mount failed"), 1);
    EXPECT_EQ(MountCalls(), 0);
    EXPECT_FALSE(theFileSystem->IsNetVolumeMounted(0));
}

TEST_F(NetVolumeTest, BusyMountFolderIsRefusedByTheMountService)
{
    // Another server's share sits on the recorder's mount folder itself:
    // the volume's unmount clears it first, and the mount then succeeds.
    platform::MakeFolders(platform::MapPath(NetVolume::kMountFolder));
    // Runs the simulated tool directly, past the file system manager, to occupy the folder with a
    // foreign share.
    EXPECT_EQ(mounts.Run({"mount", "-t", "cifs", "//fileserver/projects", platform::MapPath(NetVolume::kMountFolder),
                          "-o", "guest"}),
              0);
    // Even the configured share is refused while the folder is taken. This shows that the
    // successful mount below depends on the folder being cleared first.
    EXPECT_EQ(
        mounts.Run({"mount", "-t", "cifs", "//nas/audio", platform::MapPath(NetVolume::kMountFolder), "-o", "guest"}),
        sim::NetworkMountTools::kBusy);
    EXPECT_FALSE(theFileSystem->IsNetVolumeMounted(0));
    EXPECT_EQ(theFileSystem->MountNetVolume(0), 0);
    EXPECT_TRUE(theFileSystem->IsNetVolumeMounted(0));
}

TEST_F(NetVolumeTest, SettingsAndServerFailures)
{
    // Each row breaks one setting of an otherwise good configuration, so the answer can come from
    // that setting alone.
    struct Case {
        const char *name;
        void (*change)(NetServer *);
        int expected;
    } cases[] = {
        {"no valid login", [](NetServer *s) { s->ValidUserLoginFlag(0); }, NetServer::kNoValidLogin},
        {"incomplete share", [](NetServer *s) { s->ShareName(""); }, NetServer::kIncomplete},
        {"server does not answer", [](NetServer *s) { (void)s->ServerIP("10.0.0.99"); }, NetServer::kBadServer},
    };
    for (const Case &c : cases) {
        // The change is made on the live settings object. The copy is assigned back at the end of
        // the round, or the missing login of the first row would still be in force for the second.
        NetServer saved(*net->Server());
        c.change(net->Server());
        int answer = NetServer::kServerOK;
        EXPECT_EQ(theFileSystem->MountNetVolume(0, &answer), err::Failed) << c.name;
        EXPECT_EQ(answer, c.expected) << c.name;
        *net->Server() = saved;
    }
    // All three failures are found before a mount tool is started.
    EXPECT_EQ(MountCalls(), 0);
}

TEST_F(NetVolumeTest, FTPServerMountsWithALoginFileAndMatchesByAddress)
{
    // Protocol 1 selects FTP: the mount then goes through curlftpfs instead of mount.
    net->Server()->Protocol(1);
    ASSERT_EQ(theFileSystem->MountNetVolume(0), 0);
    EXPECT_TRUE(theFileSystem->IsNetVolumeMounted(0));
    bool sawFtp = false;
    for (const auto &argv : mounts.Commands()) {
        if (argv[0] == "curlftpfs") {
            sawFtp = true;
            EXPECT_EQ(argv[1], std::string("ftp://") + kServer + "/");
        }
    }
    // Without this flag the loop would also pass if no curlftpfs command had been recorded.
    EXPECT_TRUE(sawFtp);
}

TEST_F(NetVolumeTest, FTPConnectionStreamsFilesOfTheMountFolder)
{
    morva::test::FtpTestServer ftp;
    ASSERT_TRUE(ftp.Running());
    // The test server's port is known only once it runs, so it is written to the unit's
    // configuration before the connection is made.
    morva::test::WriteFile(platform::UnitConfigPath(), "ftp_port = " + std::to_string(ftp.Port()) + "\n");
    NetServer *s = net->Server();
    s->Protocol(1);
    (void)s->ServerIP("127.0.0.1");
    s->UserName(morva::test::FtpTestServer::kUser);
    s->UserPassword(morva::test::FtpTestServer::kPassword);
    LogCapture log;
    ASSERT_TRUE(theFileSystem->ConnectNetVolume(0)) << log.Text();
    EXPECT_EQ(log.Count("FTPClient: Opened 127.0.0.1"), 1);

    // The file is placed in the server's own folder. It is reached below through the mount path,
    // with the leading "/boot/mnt" taken off: "/boot/mnt/take.wav" becomes "/take.wav".
    morva::test::WriteFile(ftp / "take.wav", "RIFF....WAVE");
    FileVolume *volume = theFileSystem->Volume(FileSystem::kNetworkID);
    FileBuffer *file = nullptr;
    ASSERT_EQ(volume->GetFileBuffer(&file, "/boot/mnt/take.wav", FileBuffer::kRead, false, true), 0);
    ASSERT_NE(dynamic_cast<FTPFileBuffer *>(file), nullptr);
    EXPECT_STREQ(static_cast<FTPFileBuffer *>(file)->Path(), "/take.wav");
    ASSERT_EQ(file->Open(false), 0);
    char buf[64];
    int done = 0;
    ASSERT_EQ(file->Read(buf, sizeof buf, &done), 0);
    // Read does not have to terminate the buffer, so the string is built from the reported count,
    // here 12 bytes.
    EXPECT_EQ(std::string(buf, size_t(done)), "RIFF....WAVE");
    EXPECT_EQ(file->Close(), 0);
    // The caller owns the buffer object that GetFileBuffer hands out.
    delete file;

    // A path outside the mount folder names no file on the server.
    struct {
        // The rows are near misses: a longer folder name with the same beginning, a path shorter
        // than the mount folder, a relative name, and a "mnt" deeper in another tree. Comparing
        // only the first characters would let "/boot/mntx" through.
        const char *path;
    } outside[] = {{"/boot/mntx/take.wav"}, {"/boot/mn"}, {"take.wav"}, {"/boot/home/mnt/a"}};
    for (auto c : outside) {
        // A pointer that is not null and is never followed, so the null below proves that the
        // failing call cleared it.
        file = reinterpret_cast<FileBuffer *>(1);
        EXPECT_EQ(volume->GetFileBuffer(&file, c.path, FileBuffer::kRead, false, true), 23) << c.path;
        EXPECT_EQ(file, nullptr);
    }
    // Without the FTP flag the network volume's files are host files.
    ASSERT_EQ(volume->GetFileBuffer(&file, "/boot/mnt/take.wav", FileBuffer::kRead, false, false), 0);
    EXPECT_EQ(dynamic_cast<FTPFileBuffer *>(file), nullptr);
    delete file;

    EXPECT_EQ(theFileSystem->DisconnectNetVolume(0), 0);
    EXPECT_FALSE(net->FTPConnected());
    EXPECT_EQ(log.Text().find(morva::test::FtpTestServer::kPassword), std::string::npos);
}

TEST_F(NetVolumeTest, RefusedLoginLeavesTheVolumeUnconnected)
{
    morva::test::FtpTestServer ftp;
    ASSERT_TRUE(ftp.Running());
    morva::test::WriteFile(platform::UnitConfigPath(), "ftp_port = " + std::to_string(ftp.Port()) + "\n");
    NetServer *s = net->Server();
    (void)s->ServerIP("127.0.0.1");
    s->UserName(morva::test::FtpTestServer::kUser);
    s->UserPassword("not-the-password");
    LogCapture log;
    // The protocol is still CIFS from SetUp, yet the log line shows the FTP client being tried:
    // ConnectNetVolume does not depend on that setting.
    EXPECT_FALSE(theFileSystem->ConnectNetVolume(0));
    EXPECT_EQ(log.Count("FTPClient: Cannot open 127.0.0.1"), 1);
    EXPECT_EQ(log.Text().find("not-the-password"), std::string::npos);
    // Disconnecting a volume that never connected succeeds.
    EXPECT_EQ(theFileSystem->DisconnectNetVolume(0), 0);
}

}  // namespace

namespace {

TEST_F(NetVolumeTest, RemountBringsTheBrowserBackToItsPlace)
{
    ASSERT_EQ(theFileSystem->MountNetVolume(0), 0);
    // The folder and file are made after the mount, under the host path that stands for the mount
    // folder.
    platform::MakeFolders(platform::MapPath("/boot/mnt/Songs"));
    morva::test::WriteFile(platform::MapPath("/boot/mnt/Songs/take1.wav"), "x");
    MorvaDirExplorer *browser = theFileSystem->NetworkExplorer(0);
    // Selecting only marks the entry. OpenCurrentDirectory then enters it, so that take1.wav is
    // looked up inside Songs.
    ASSERT_EQ(browser->SelectDirectory("Songs", MorvaDirExplorer::kFoldersOnly), 0);
    ASSERT_EQ(browser->OpenCurrentDirectory(), 0);
    ASSERT_EQ(browser->SelectFile("take1.wav", MorvaDirExplorer::kFilesOnly), 0);
    (void)browser->InitSave();

    theFileSystem->UnMountNetVolume(0);
    ASSERT_EQ(theFileSystem->MountNetVolume(0), 0);
    char *path = nullptr, *selection = nullptr;
    // The test calls nothing on the browser between the unmount and here, so the folder and the
    // selection were put back by the remount itself.
    ASSERT_EQ(browser->GetCurrentDirPath(path), 0);
    EXPECT_STREQ(path, "/boot/mnt/Songs");
    ASSERT_EQ(browser->GetSelectionName(selection), 0);
    EXPECT_STREQ(selection, "take1.wav");
}

}  // namespace
