/*
 * Checks RTXSystem's file loading and saving and the commands it builds, without running a real
 * command. ScopedUnitHome comes first in tests that use mapped paths, since "/boot/home" then
 * lands in its "home" folder and mount points in its "boot" folder. RecordingRunner takes the
 * place of process launching: it keeps each call's arguments and environment and returns a chosen
 * status, and its onRun hook can look at files while the command would be running. LogCapture
 * collects the log text, so a test can compare what was run with what was logged.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "rtx/RTXSystem.h"
#include "support/LogCapture.h"
#include "support/RecordingRunner.h"
#include "support/TempHome.h"

using morva::test::LogCapture;
using morva::test::RecordingRunner;

namespace {

// Reads in binary so that zero bytes and line ends survive. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ProgramFolder()
{
    char exe[4096];
    // readlink writes no terminating zero, so one byte is held back for it. On failure n is -1 and
    // the string becomes empty.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    std::string s(exe);
    return s.substr(0, s.rfind('/'));
}

}  // namespace

TEST(RTXSystemFiles, SaveThenLoadARecorderPath)
{
    morva::test::ScopedUnitHome home;
    // SaveFile does not create missing folders, so the target folder has to exist first.
    platform::MakeFolders(platform::MapPath("/boot/home"));
    // The path is a writable buffer of full length because the call may rewrite it in place, as it
    // does for relative paths.
    char path[RTXSystem::kMaxPathLength] = "/boot/home/blob.bin";
    unsigned char bytes[] = {1, 2, 3, 0, 255};
    unsigned long length = sizeof bytes;
    ASSERT_EQ(RTXSystem::SaveFile(path, bytes, &length), 0);
    EXPECT_EQ(length, sizeof bytes);
    EXPECT_STREQ(path, "/boot/home/blob.bin");  // absolute paths are left alone
    EXPECT_EQ(ReadAll(home.Path() + "/home/blob.bin"), std::string((char *)bytes, sizeof bytes));

    unsigned char *data = nullptr;
    // The length goes in as the most to read and comes out as the bytes read: 100 becomes 5 here.
    // The buffer is allocated by LoadFile and belongs to the caller, who frees it with delete[].
    length = 100;
    ASSERT_EQ(RTXSystem::LoadFile(path, &data, &length), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, sizeof bytes);
    EXPECT_EQ(std::memcmp(data, bytes, sizeof bytes), 0);
    delete[] data;

    // At most the given length is read.
    length = 2;
    ASSERT_EQ(RTXSystem::LoadFile(path, &data, &length), 0);
    EXPECT_EQ(length, 2u);
    delete[] data;
}

TEST(RTXSystemFiles, RelativePathIsNextToTheProgram)
{
    std::string folder = ProgramFolder() + "/drivers";
    platform::MakeFolders(folder);
    {
        std::ofstream out(folder + "/rtx-system-test.bin", std::ios::binary);
        out << "firmware";
    }
    // A relative path is joined to the folder of the running executable, not the working
    // directory, and the full path is written back into this buffer.
    char path[RTXSystem::kMaxPathLength] = "drivers/rtx-system-test.bin";
    unsigned char *data = nullptr;
    unsigned long length = 64;
    ASSERT_EQ(RTXSystem::LoadFile(path, &data, &length), 0);
    EXPECT_EQ(std::string((char *)data, length), "firmware");
    EXPECT_EQ(std::string(path), folder + "/rtx-system-test.bin");
    delete[] data;
    unlink((folder + "/rtx-system-test.bin").c_str());
    // rmdir removes only an empty folder, so a "drivers" folder holding other files stays.
    rmdir(folder.c_str());
}

TEST(RTXSystemFiles, Failures)
{
    morva::test::ScopedUnitHome home;
    char missing[RTXSystem::kMaxPathLength] = "/boot/home/none.bin";
    // Starts as a non-null value that is never dereferenced, so the null check below proves that a
    // failed load clears the pointer.
    unsigned char *data = reinterpret_cast<unsigned char *>(1);
    unsigned long length = 10;
    EXPECT_EQ(RTXSystem::LoadFile(missing, &data, &length), 23);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);

    // Nothing to write is a write error, and the old file stays as it was.
    platform::MakeFolders(platform::MapPath("/boot/home"));
    char path[RTXSystem::kMaxPathLength] = "/boot/home/keep.bin";
    unsigned char old[] = {9, 9, 9};
    length = 3;
    ASSERT_EQ(RTXSystem::SaveFile(path, old, &length), 0);
    length = 0;
    // A failed write gives 19, while a file that cannot be opened gives 23, for loading and saving
    // alike.
    EXPECT_EQ(RTXSystem::SaveFile(path, old, &length), 19);
    EXPECT_EQ(ReadAll(home.Path() + "/home/keep.bin"), "\x09\x09\x09");

    // A folder that does not exist cannot take the file.
    char nowhere[RTXSystem::kMaxPathLength] = "/boot/home/no/such/folder/x.bin";
    // The length was 0 for the previous case; it is set back so that only the missing folder can
    // make this save fail.
    length = 3;
    EXPECT_EQ(RTXSystem::SaveFile(nowhere, old, &length), 23);
}

TEST(RTXSystemCommands, ArgumentVectorsAndLogLines)
{
    morva::test::ScopedUnitHome home;
    RecordingRunner runner;
    // An unusual status shows that each command hands back the runner's result unchanged.
    runner.status = 7;
    LogCapture log;
    EXPECT_EQ(RTXSystem::SyncCommand(), 7);
    EXPECT_EQ(RTXSystem::PingCommand("10.0.0.2"), 7);
    EXPECT_EQ(RTXSystem::NetUnmountCommand("net1"), 7);
    EXPECT_EQ(RTXSystem::SetNetCommand(1), 7);
    EXPECT_EQ(RTXSystem::SetNetCommand(5), 7);

    auto calls = runner.Calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"sync"}));
    EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"ping", "-c", "3", "10.0.0.2"}));
    EXPECT_EQ(calls[2].argv, (std::vector<std::string>{"umount", home.Path() + "/boot/net1"}));
    EXPECT_EQ(calls[3].argv, (std::vector<std::string>{home.Path() + "/home/net_switch/setnetserver"}));
    // Any other choice names no script: the folder itself, which does not run.
    EXPECT_EQ(calls[4].argv, (std::vector<std::string>{home.Path() + "/home/net_switch/"}));

    EXPECT_EQ(log.Count("Sync(): system( \"sync\" )\n"), 1) << log.Text();
    EXPECT_EQ(log.Count("Ping(): system( \"ping -c 3 10.0.0.2\" )\n"), 1) << log.Text();
    // Only the start of the line is matched, as the rest holds the temporary home's path.
    EXPECT_EQ(log.Count("NetUnmount(): system( \"umount "), 1) << log.Text();
    EXPECT_EQ(log.Count("SetNet(): system( \""), 2) << log.Text();
}

TEST(RTXSystemCommands, CifsMountKeepsThePasswordOffTheCommandLineAndLog)
{
    morva::test::ScopedUnitHome home;
    RecordingRunner runner;
    std::string seenCredentials;
    mode_t seenMode = 0;
    runner.onRun = [&](const RecordingRunner::Call &call) {
        // The credentials file exists only while the mount runs.
        for (const std::string &a : call.argv) {
            size_t at = a.find("credentials=");
            if (at == std::string::npos)
                continue;
            // "credentials=" is 12 characters long and its value ends at the next comma: in
            // "credentials=/x/c,ip=1" the comma is at 16, so 16 - 0 - 12 = 4 characters, "/x/c",
            // are taken. Without a comma the value runs to the end of the argument.
            std::string file = a.substr(at + 12, a.find(',', at) - at - 12);
            seenCredentials = ReadAll(file);
            struct stat st {};
            if (stat(file.c_str(), &st) == 0)
                seenMode = st.st_mode & 0777;
        }
    };
    LogCapture log;
    // The space, semicolon and dollar sign in the password would mean something to a shell; they
    // must reach the credentials file unchanged.
    EXPECT_EQ(RTXSystem::NetCifsmountCommand("10.0.0.9", "WORKGROUP", "server", "share", "alice", "s3cr et;$x", "net1"),
              0);
    auto calls = runner.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto &argv = calls[0].argv;
    // Stops the test before the fixed indexes below, up to argv[6], could run past the end.
    ASSERT_GE(argv.size(), 7u);
    EXPECT_EQ(argv[0], "mount");
    EXPECT_EQ(argv[3], "//server/share");
    EXPECT_EQ(argv[4], home.Path() + "/boot/net1");
    EXPECT_NE(argv[6].find(",ip=10.0.0.9"), std::string::npos);
    for (const std::string &a : argv)
        EXPECT_EQ(a.find("s3cr"), std::string::npos) << a;
    EXPECT_EQ(log.Text().find("s3cr"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Count("NetCifsmount(): system( \"mount -t cifs //server/share "), 1) << log.Text();
    EXPECT_EQ(seenCredentials, "username=alice\npassword=s3cr et;$x\ndomain=WORKGROUP\n");
    EXPECT_EQ(seenMode, 0600u);
    // Gone again after the mount.
    EXPECT_FALSE(std::ifstream(home.Path() + "/settings/credentials/cifs-net1").good());
}

TEST(RTXSystemCommands, FtpMountReadsItsLoginFromAPrivateNetrc)
{
    morva::test::ScopedUnitHome home;
    RecordingRunner runner;
    std::string netrc;
    mode_t mode = 0;
    runner.onRun = [&](const RecordingRunner::Call &call) {
        for (const std::string &e : call.env)
            if (e.rfind("HOME=", 0) == 0) {
                // The login travels through HOME: the command gets a home folder of its own, whose
                // .netrc holds it, so the arguments carry just the host and the mount point.
                std::string file = e.substr(5) + "/.netrc";
                netrc = ReadAll(file);
                struct stat st {};
                if (stat(file.c_str(), &st) == 0)
                    mode = st.st_mode & 0777;
            }
    };
    LogCapture log;
    EXPECT_EQ(RTXSystem::NetFTPmountCommand("10.0.0.9", "WG", "server", "share", "bob", "pw123", "ftp1"), 0);
    auto calls = runner.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"curlftpfs", "ftp://10.0.0.9/", home.Path() + "/boot/ftp1"}));
    EXPECT_EQ(netrc, "machine 10.0.0.9 login bob password pw123\n");
    EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(log.Text().find("pw123"), std::string::npos);
}

TEST(RTXSystemCommands, ArgumentsThatWouldChangeTheCommandAreRefused)
{
    morva::test::ScopedUnitHome home;
    RecordingRunner runner;
    LogCapture log;
    // A host that reads as an option, mount names that leave "/boot", option
    // lists and credential lines that would take in more than one value.
    EXPECT_EQ(RTXSystem::PingCommand("-f"), -1);
    EXPECT_EQ(RTXSystem::PingCommand(""), -1);
    EXPECT_EQ(RTXSystem::NetUnmountCommand("../../etc"), -1);
    EXPECT_EQ(RTXSystem::NetUnmountCommand(".."), -1);
    // The comma would end the ip option and add uid=0 to the mount options.
    EXPECT_EQ(RTXSystem::NetCifsmountCommand("1.2.3.4,uid=0", "WG", "s", "sh", "u", "p", "m"), -1);
    // The line break would put a second username line into the credentials file.
    EXPECT_EQ(RTXSystem::NetCifsmountCommand("1.2.3.4", "WG", "s", "sh", "u", "p\nusername=root", "m"), -1);
    EXPECT_EQ(RTXSystem::NetCifsmountCommand("1.2.3.4", "WG", "s", "sh", "u", "p", "a/b"), -1);
    // A .netrc is split at white space, so "p w" would be read as the password "p" and a stray
    // word.
    EXPECT_EQ(RTXSystem::NetFTPmountCommand("1.2.3.4", "WG", "s", "sh", "u", "p w", "m"), -1);
    EXPECT_TRUE(runner.Calls().empty());
    // One refusal is expected for each of the eight calls above; extra log lines are tolerated.
    EXPECT_GE(log.Count("refused"), 8);
}

TEST(RTXSystemCommands, DesktopCommandsAreNoOpsHere)
{
    RecordingRunner runner;
    EXPECT_EQ(RTXSystem::RestartDesktopCommand(), 0);
    EXPECT_EQ(RTXSystem::InstallBONECommand(), 0);
    EXPECT_EQ(RTXSystem::SwitchWorkspaceCommand(1), 0);
    // A status of 0 alone could also come from a command that ran, so the empty call list is what
    // shows that nothing was launched.
    EXPECT_TRUE(runner.Calls().empty());
}
