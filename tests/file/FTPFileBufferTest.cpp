// FTP file buffers and the streaming transfer functions against a real FTP
// server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FtpTestServer.h"
#include "rtx/ErrorCodes.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "volume/FTPFileBuffer.h"
#include "volume/FTPTransfer.h"

using morva::test::FtpTestServer;
using morva::test::LogCapture;

namespace {

// Counts the upload steps and the bytes of each.
std::vector<size_t> sentSizes;
// Has the shape of the writeBuf hook, so SetUp can install it. A plain function can't reach the
// fixture, hence the sizes go to a vector at namespace level. The length is noted before the real
// send, so a send that fails is counted too.
int CountingWrite(FTPConnectionInfo *cip, const char *buffer, size_t length)
{
    sentSizes.push_back(length);
    return FTPWriteOneBuf(cip, buffer, length);
}

std::string Pattern(size_t n)
{
    std::string s(n, 0);
    // Gives 0, 131, 6 for the first three bytes and 150 at i = 7 (917 + 1, low 8 bits). Without i
    // / 7 the bytes would repeat every 256; with it they repeat every 1792, which does not divide
    // 32768, so swapped or repeated full buffers show up in a comparison.
    for (size_t i = 0; i < n; i++)
        s[i] = char((i * 131 + i / 7) & 0xff);
    return s;
}

// Each test gets its own server and a logged-in connection, so counters and errors in `conn` start
// fresh. Only `sentSizes` outlives a test.
class FTPFileBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Running()) << "the local FTP server did not start";
        ASSERT_EQ(FTPInitLibrary(&lib), 0);
        // 32768 is also the size of a full send in the upload test; changing it changes the sizes
        // expected there.
        ASSERT_EQ(FTPInitConnectionInfo(&lib, &conn, 32768), 0);
        conn.host = "127.0.0.1";
        conn.port = server.Port();
        conn.user = FtpTestServer::kUser;
        conn.pass = FtpTestServer::kPassword;
        conn.xferTimeout = 30;
        conn.connTimeout = 10;
        conn.ctrlTimeout = 10;
        ASSERT_EQ(FTPOpenHost(&conn), 0) << conn.lastReply;
        // Starts from the standard set and swaps one entry, so everything except the buffer write
        // runs as usual.
        counting = FTPTransferFunctions::Standard();
        counting.writeBuf = CountingWrite;
        FTPFileBuffer::Functions(&counting);
        sentSizes.clear();
    }
    void TearDown() override
    {
        // `counting` is a member and its address was handed over in SetUp, so it has to be
        // withdrawn before the fixture is destroyed.
        FTPFileBuffer::Functions(nullptr);
        FTPCloseHost(&conn);
    }

    // Uploads `data` through an FTP buffer in writes of `chunk` bytes.
    void Upload(const std::string &name, const std::string &data, size_t chunk)
    {
        // An ASSERT in this helper ends only the helper; the calling test goes on to its own
        // checks. `chunk` must be above 0, or the loop never advances.
        FTPFileBuffer file(name.c_str(), FileBuffer::kWrite, &conn);
        ASSERT_EQ(file.Open(false), 0);
        for (size_t at = 0; at < data.size(); at += chunk) {
            // The last write may be shorter: 32769 bytes in chunks of 4096 make eight full writes
            // and one of a single byte.
            int n = int(std::min(chunk, data.size() - at)), done = 0;
            ASSERT_EQ(file.Write(data.data() + at, n, &done), 0);
            ASSERT_EQ(done, n);
        }
        EXPECT_EQ(file.CurPos(), long(data.size()));
        // Close sends what is still buffered, so its status is part of the upload's result.
        ASSERT_EQ(file.Close(), 0);
    }

    // Returns the bytes received before the end or the first failure. `*status` holds the first
    // nonzero code from Open, Read or Close, and 0 when all of them went well.
    std::string Download(const std::string &name, int chunk, int *status)
    {
        FTPFileBuffer file(name.c_str(), FileBuffer::kRead, &conn);
        *status = file.Open(false);
        std::string got;
        if (*status != 0)
            return got;
        std::vector<char> buf(static_cast<size_t>(chunk));
        while (true) {
            // -1 is neither a byte count nor the end mark 0, so a value left over from the last
            // round can't pass for either.
            int done = -1;
            *status = file.Read(buf.data(), chunk, &done);
            if (*status != 0 || done == 0)
                break;
            got.append(buf.data(), size_t(done));
        }
        // The file is closed after a failed read as well, but that read's code wins over whatever
        // Close returns.
        int closed = file.Close();
        if (*status == 0)
            *status = closed;
        return got;
    }

    FtpTestServer server;
    FTPLibraryInfo lib;
    FTPConnectionInfo conn;
    FTPTransferFunctions counting{};
};

TEST_F(FTPFileBufferTest, UploadSendsFullBuffersDuringWriteAndTheRestAtClose)
{
    struct Case {
        size_t size;
        size_t chunk;
        std::vector<size_t> sends;
    } cases[] = {
        {32768, 1000, {32768}},
        {32769, 4096, {32768, 1}},
        {100000, 32768, {32768, 32768, 32768, 1696}},
        {10, 10, {10}},
    };
    // Chunk sizes must not show in the sends: 33 writes for 32768 bytes still make one send, with
    // no empty one at Close. 100000 bytes give three full buffers and 100000 - 98304 = 1696 at the
    // end.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        sentSizes.clear();
        std::string name = "up" + std::to_string(c.size) + ".bin";
        std::string data = Pattern(c.size);
        Upload(name, data, c.chunk);
        EXPECT_EQ(sentSizes, c.sends);
        EXPECT_EQ(morva::test::ReadFile(server / name), data);
    }
}

TEST_F(FTPFileBufferTest, DownloadsEqualTheServersFiles)
{
    // One byte, exactly one full buffer, and many buffers with an odd tail. Read in pieces of
    // 7000, the largest takes 42 full reads and 6001 bytes more.
    for (size_t size : {size_t(1), size_t(32768), size_t(300001)}) {
        SCOPED_TRACE(size);
        std::string name = "down" + std::to_string(size) + ".bin";
        std::string data = Pattern(size);
        morva::test::WriteFile(server / name, data);
        int status = -1;
        EXPECT_EQ(Download(name, 7000, &status), data);
        EXPECT_EQ(status, 0);
    }
    // The three sizes share one connection, and each finished download counts once.
    EXPECT_EQ(conn.numDownloads, 3u);
}

TEST_F(FTPFileBufferTest, EmptyFileReadsZeroBytesWithStatusZero)
{
    morva::test::WriteFile(server / "empty.bin", "");
    FTPFileBuffer file("empty.bin", FileBuffer::kRead, &conn);
    ASSERT_EQ(file.Open(false), 0);
    char buf[64];
    int done = -1;
    EXPECT_EQ(file.Read(buf, sizeof buf, &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(file.Close(), 0);
}

TEST_F(FTPFileBufferTest, SizeAndFoldersOnTheServer)
{
    morva::test::WriteFile(server / "sized.bin", Pattern(12345));
    FTPFileBuffer file("/sized.bin", FileBuffer::kRead, &conn);
    // The size is asked for without opening the file first.
    EXPECT_EQ(file.FileSize(), 12345);
    FTPFileBuffer missing("nothere.bin", FileBuffer::kRead, &conn);
    EXPECT_EQ(missing.FileSize(), -1);
    EXPECT_EQ(missing.Open(false), err::FTPError);

    // A folder that is not there refuses the upload; a name with a line
    // end never reaches the server's command line.
    FTPFileBuffer refused("no/such/folder/x.bin", FileBuffer::kWrite, &conn);
    EXPECT_EQ(refused.Open(false), err::FTPError);
    FTPFileBuffer injected("x.bin\r\nDELE sized.bin", FileBuffer::kWrite, &conn);
    EXPECT_EQ(injected.Open(false), err::FTPError);
    // The name is turned down as a bad parameter, which tells this failure apart from the missing
    // folder, where Open returns the same code.
    EXPECT_EQ(conn.errNo, kErrBadParameter);
    // Both failures leave the connection ready for the next transfer.
    Upload("folder-ok.bin", "ok", 2);
    // The full size shows that the DELE inside the name was never carried out.
    EXPECT_EQ(morva::test::ReadFile(server / "sized.bin").size(), 12345u);
}

TEST_F(FTPFileBufferTest, SeekFailsWithItsLogLine)
{
    morva::test::WriteFile(server / "seek.bin", "abc");
    LogCapture log;
    FTPFileBuffer file("seek.bin", FileBuffer::kRead, &conn);
    ASSERT_EQ(file.Open(false), 0);
    EXPECT_EQ(file.Seek(1), -1);
    EXPECT_EQ(file.SeekToBeginning(), -1);
    EXPECT_EQ(file.SeekToEnd(), 0);
    EXPECT_EQ(file.WriteLine("x"), err::FileWriteError);
    // Two lines for the two calls that returned -1; SeekToEnd returns 0.
    EXPECT_EQ(log.Count("FTP: Can't seek on an FTP file buffer"), 2);
    EXPECT_EQ(file.Close(), 0);
}

TEST_F(FTPFileBufferTest, StalledDataConnectionGivesDataTimedOut)
{
    morva::test::WriteFile(server / "stall.bin", Pattern(1000));
    // Lowers the 30 seconds from SetUp so that the test waits about one second. It has to be set
    // before the transfer starts waiting.
    conn.xferTimeout = 1;
    LogCapture log;
    FTPFileBuffer file("stall.bin", FileBuffer::kRead, &conn);
    ASSERT_EQ(file.Open(false), 0);
    char buf[512];
    int done = -1;
    EXPECT_EQ(file.Read(buf, sizeof buf, &done), err::DataTimedOut);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(log.Count("Remote read timed out."), 1);
    // -194 is the kit's own code; MapFTPError turns it into the DataTimedOut that Read returned.
    EXPECT_EQ(log.Count("FTP: read failed retVal -194"), 1);
    (void)file.Close();  // ends the failed download; the read above is what is judged
    // The connection serves the next transfer.
    morva::test::WriteFile(server / "after.bin", "after");
    int status = -1;
    EXPECT_EQ(Download("after.bin", 100, &status), "after");
    EXPECT_EQ(status, 0);
}

TEST_F(FTPFileBufferTest, CancelFromAnotherThreadEndsTheTransfer)
{
    morva::test::WriteFile(server / "stall.bin", Pattern(1000));
    FTPFileBuffer file("stall.bin", FileBuffer::kRead, &conn);
    ASSERT_EQ(file.Open(false), 0);
    // Nothing orders the cancel against the Read below: it may come before or during the wait, and
    // the result must be the same. The timeout is still 30 seconds here, so an ignored cancel
    // would not give the FTPError expected.
    std::thread canceller([this] { FTPCancelTransfer(&conn); });
    char buf[512];
    int done = -1;
    EXPECT_EQ(file.Read(buf, sizeof buf, &done), err::FTPError);
    // Joined before `conn.errNo` is read, so the other thread no longer uses the connection.
    canceller.join();
    EXPECT_EQ(conn.errNo, kErrDataTransferAborted);
    EXPECT_EQ(file.Close(), err::FTPError);
}

TEST_F(FTPFileBufferTest, PasswordNeverReachesTheLog)
{
    LogCapture log;
    Upload("pw.bin", "data", 4);
    FTPCloseHost(&conn);
    conn.pass = "wrong-password";
    // The login must be refused, so that the log also covers a failed attempt with a different
    // password.
    EXPECT_LT(FTPOpenHost(&conn), 0);
    EXPECT_EQ(log.Text().find(FtpTestServer::kPassword), std::string::npos);
    EXPECT_EQ(log.Text().find("wrong-password"), std::string::npos);
}

TEST(FTPMapping, KitCodesBecomeProgramCodes)
{
    // Three timeout and disk codes and -160 have their own program codes; other negative ones,
    // such as -169 and -1, become FTPError. Zero and positive values such as 12 count as success.
    struct {
        int kit, program;
    } cases[] = {{-194, err::DataTimedOut},
                 {-193, err::FTPTimedOut},
                 {-192, err::DestinationFull},
                 {-160, err::FTPDataTransfer},
                 {-169, err::FTPError},
                 {-1, err::FTPError},
                 {0, 0},
                 {12, 0}};
    for (auto c : cases)
        EXPECT_EQ(FTPFileBuffer::MapFTPError(c.kit), c.program) << c.kit;
}

TEST(FTPReplies, ReplyCodesAreReadFromBoundedLines)
{
    // A code is three digits, the first from 1 to 5, not followed by a fourth digit: "1500 x" and
    // "650 x" give -1, while "550" is accepted with nothing after it.
    struct {
        const char *line;
        int code;
    } cases[] = {{"150 Opening\r\n", 150}, {"226-more", 226}, {"550", 550},  {"55", -1},
                 {"abc def", -1},          {"1500 x", -1},    {"650 x", -1}, {"", -1}};
    // strlen leaves out the closing zero, so for "55" the reader is told of two characters and
    // must not look for a third.
    for (auto c : cases)
        EXPECT_EQ(FTPReplyCode(c.line, strlen(c.line)), c.code) << c.line;
}

}  // namespace
