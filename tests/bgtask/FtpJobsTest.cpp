// The background task manager's copies to the network volume with the
// network transfer protocol on, against a real FTP server (pyftpdlib) on
// 127.0.0.1: the server holds the same bytes afterwards (fetched back with
// curl) and the session is closed at the job's end; with the server gone
// the job ends "Failed FTP connection" with the copies' own error. A zip
// job to the network volume makes its archive in the system volume's
// "Temp/Zip" and copies it to the server, where unzip passes it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "file/FtpTestServer.h"
#include "file/NetVolume.h"
#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "sim/NetworkMountTools.h"
#include "support/BackgroundJobRig.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"
#include "volume/CFileManagementData.h"

namespace {

// A port of 127.0.0.1 nothing listens on: one the system handed out and
// taken back at once.
unsigned UnusedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    unsigned port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

constexpr int kK = 20;  // a host volume over the unit's home

class FtpJobs : public ::testing::Test, protected morva::test::BackgroundJobRig {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ftp.Running());
        ASSERT_NO_FATAL_FAILURE(StartFileSystem(ftp.Port()));
        home = std::getenv("MORVA_ROOT");
        std::filesystem::create_directories(home + "/src");
        for (int i = 0; i < 2; ++i)
            morva::test::WriteFile(home + "/src/take" + std::to_string(i),
                                   morva::test::SignalBytes(i, 300000 + 4321 * i));
        controller = std::make_unique<Controller>(Controller::Bare{});
        controller->Prefs()->NetworkTransferProtocolFlag(1);
        controller->ZipFileName("TAKES");
        ASSERT_NO_FATAL_FAILURE(JobsUp());
    }
    void TearDown() override
    {
        JobsDown();
        controller.reset();
        FileSystem::Quit();
        platform::RemoveAllSimulatedVolumes();
    }
    void StartFileSystem(unsigned port)
    {
        morva::test::WriteFile(platform::UnitConfigPath(), "ftp_port = " + std::to_string(port) + "\n");
        FileSystem::Quit();
        ASSERT_EQ(FileSystem::Init(), 0);
        ASSERT_NE(theFileSystem->ResetVolume(kK, -1, -1, 5), nullptr);
        NetVolume *net = theFileSystem->NetVolume(0);
        ASSERT_NE(net, nullptr);
        NetServer *s = net->Server();
        morva::test::UseFtpTestServer(s);
    }
    void AddCopies(int operation = 25)
    {
        CFileManagementList &list = theFileSystem->FileCopyList();
        for (int i = 0; i < 2; ++i) {
            const std::string name = "take" + std::to_string(i);
            auto *e = new CFileManagementData(("K:/src/" + name).c_str(), 0, 0);
            e->DestPath(("E:/boot/mnt/" + name).c_str());
            e->Operation(operation);
            e->Count(1);
            std::lock_guard<std::recursive_mutex> hold(list.Lock());
            list.addToTail(e);
        }
    }
    // A file fetched back from the server by curl.
    std::string Fetch(const std::string &name)
    {
        const std::string out = home + "/fetched";
        std::filesystem::remove(out);
        const std::string url = "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/" + name;
        const std::string cmd = "curl -s -S --user '" + std::string(morva::test::FtpTestServer::kUser) + ":" +
                                morva::test::FtpTestServer::kPassword + "' -o '" + out + "' '" + url + "'";
        if (std::system(cmd.c_str()) != 0)
            return "(curl failed)";
        return morva::test::ReadFile(out);
    }

    morva::test::ScopedUnitHome unitHome;
    sim::NetworkMountTools mounts;
    morva::test::FtpTestServer ftp;
    std::string home;
    std::unique_ptr<Controller> controller;
};

TEST_F(FtpJobs, ACopyToTheServerLandsWholeAndTheSessionIsClosed)
{
    AddCopies();
    manager->Status(1);
    morva::test::LogCapture log;
    manager->HandleEvent(BackgroundTaskManager::kCopy, 0);
    EXPECT_EQ(manager->Error(), 0) << log.Text();
    EXPECT_EQ(grafix::BackgroundTaskLine(0), "Copied 2 file(s)");
    EXPECT_EQ(grafix::BackgroundTaskLine(1), "Complete");
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(Fetch("take" + std::to_string(i)) == morva::test::SignalBytes(i, 300000 + 4321 * i)) << i;
    EXPECT_FALSE(theFileSystem->NetVolume(0)->FTPConnected());
    EXPECT_TRUE(ftp.WaitForOutput("QUIT")) << ftp.Output();
}

TEST_F(FtpJobs, AServerThatIsGoneEndsWithTheCopiesOwnError)
{
    ASSERT_NO_FATAL_FAILURE(StartFileSystem(UnusedPort()));
    AddCopies();
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kCopy, 0);
    const int error = manager->Error();
    EXPECT_NE(error, 0);
    EXPECT_NE(error, int(err::FTPConnection)) << "the copies' result, not the connection's code";
    EXPECT_EQ(grafix::BackgroundTaskLine(0), "Failed FTP connection");
    EXPECT_EQ(grafix::BackgroundTaskLine(1), ErrorText(error));
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFinished);
}

TEST_F(FtpJobs, AZipToTheServerLandsWholeAndTheSessionIsClosed)
{
    ASSERT_EQ(theFileSystem->Initialize(0), 0);  // the system volume, whose "Temp" stages the archive
    AddCopies(BackgroundTaskManager::kZip);
    manager->Status(1);
    morva::test::LogCapture log;
    manager->HandleEvent(BackgroundTaskManager::kZip, 0);
    EXPECT_EQ(manager->Error(), 0) << log.Text();
    EXPECT_EQ(grafix::BackgroundTaskLine(0), "Zipped 1 file(s)");
    const std::string archive = home + "/TAKES.ZIP";
    morva::test::WriteFile(archive, Fetch("TAKES.ZIP"));
    int status = -1;
    const std::string test = morva::test::Shell("unzip -tq '" + archive + "'", &status);
    EXPECT_EQ(status, 0) << test;
    const std::string names = morva::test::Shell("zipinfo -1 '" + archive + "'", &status);
    std::set<std::string> listed;
    std::istringstream lines(names);
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    EXPECT_EQ(listed, (std::set<std::string>{"take0", "take1"})) << names;
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(morva::test::Shell("unzip -p '" + archive + "' take" + std::to_string(i), &status) ==
                    morva::test::SignalBytes(i, 300000 + 4321 * i))
            << i;
    EXPECT_FALSE(theFileSystem->NetVolume(0)->FTPConnected());
    EXPECT_TRUE(ftp.WaitForOutput("QUIT")) << ftp.Output();
    EXPECT_FALSE(std::filesystem::exists(platform::MapPath("/boot/home/!MORVA!/System Files/Temp/Zip")));
}

}  // namespace
