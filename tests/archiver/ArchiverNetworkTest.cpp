// Going IDLE from the network volume while the network transfer protocol
// preference is set, against a real FTP server on 127.0.0.1: after an FTP
// transfer error the connection is kept, otherwise it is closed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "file/FtpTestServer.h"
#include "file/NetVolume.h"
#include "model/Prefs.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "sim/NetworkMountTools.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

using morva::test::LogCapture;

namespace {

TEST(ArchiverNetwork, IdleAfterAnFtpErrorKeepsTheConnectionOtherwiseClosesIt)
{
    morva::test::ScopedUnitHome home;
    sim::NetworkMountTools mounts;
    morva::test::FtpTestServer ftp;
    ASSERT_TRUE(ftp.Running());
    morva::test::WriteFile(platform::UnitConfigPath(), "ftp_port = " + std::to_string(ftp.Port()) + "\n");
    FileSystem::Quit();
    ASSERT_EQ(FileSystem::Init(), 0);
    NetVolume *net = theFileSystem->NetVolume(0);
    ASSERT_NE(net, nullptr);
    NetServer *s = net->Server();
    morva::test::UseFtpTestServer(s);
    LogCapture log;
    ASSERT_TRUE(theFileSystem->ConnectNetVolume(0)) << log.Text();

    auto controller = std::make_unique<Controller>(Controller::Bare{});
    controller->Prefs()->NetworkTransferProtocolFlag(1);
    Archiver archiver;
    archiver.Device(FileSystem::kNetworkID);

    archiver.State(Archiver::kExportingFiles);
    archiver.ErrorCode(err::FTPConnection);
    archiver.State(Archiver::kIdle);
    EXPECT_EQ(log.Count("FTP Error:  Not disconnecting"), 1);
    EXPECT_TRUE(net->FTPConnected());

    // Idle to idle changes nothing.
    archiver.ErrorCode(err::NoError);
    archiver.State(Archiver::kIdle);
    EXPECT_TRUE(net->FTPConnected());

    archiver.State(Archiver::kExportingFiles);
    archiver.State(Archiver::kIdle);
    EXPECT_FALSE(net->FTPConnected());
    ASSERT_TRUE(ftp.WaitForOutput("QUIT"));
    // One session, closed once: the first IDLE sent no QUIT.
    EXPECT_EQ(ftp.Output().find("QUIT"), ftp.Output().rfind("QUIT"));
    EXPECT_EQ(log.Count("FTP Error:  Not disconnecting"), 1);

    controller.reset();
    FileSystem::Quit();
    platform::RemoveAllSimulatedVolumes();
}

}  // namespace
