/*
 * Sends real messages through MORVA_SendEmail to a small SMTP server script running as a child
 * process, then compares the files that the script stores. The script prints the port it listens
 * on, the fixture writes that port into unit.conf in a temporary home, and the send finds its
 * server there. Delivery is only checked after the marker file for that message has appeared.
 * Refused sends are judged by their status code, the log and the absence of a stored message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/MailSettings.h"
#include "platform/ProgramRunner.h"
#include "platform/Status.h"
#include "shell/Email.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

using morva::test::ReadFile;

class EmailTest : public testing::Test {
protected:
    void SetUp() override { StartSink({}); }
    // Can be called again within a test to replace the server, for example with one that offers
    // TLS. Each call ends by rewriting unit.conf with the new port, so settings that a test adds
    // must be written afterwards.
    void StartSink(const std::vector<std::string> &options)
    {
        std::vector<std::string> argv{"/usr/bin/python3", std::string(MORVA_TEST_DATA) + "/smtp_sink.py", out.Path()};
        argv.insert(argv.end(), options.begin(), options.end());
        // Stops the old server before the new one starts. The assignment alone would start the new
        // process first and end the old one only afterwards.
        sink.reset();
        sink = std::make_unique<morva::test::ChildProcess>(argv);
        ASSERT_TRUE(sink->WaitForOutput("PORT ")) << sink->Output();
        std::string text = sink->Output();
        // Skips the five characters of "PORT " and reads the digits after them; std::stoi stops at
        // the first character that is not a digit.
        port = std::stoi(text.substr(text.find("PORT ") + 5));
        Configure("smtp_host = 127.0.0.1:" + std::to_string(port) + "\n");
    }
    // Replaces the whole file, so an earlier setting survives only if it is repeated in the text.
    // The temporary stream closes at the end of the statement, which puts the text on disk before
    // the next send reads it.
    void Configure(const std::string &text) { std::ofstream(home.Path() + "/unit.conf") << text; }
    // Waits until the sink has stored message n.
    bool Received(int n)
    {
        // A steady clock keeps the limit at 30 seconds even if the system time changes.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string done = out / ("done-" + std::to_string(n) + ".txt");
        while (!fs::exists(done) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Looks once more, so a marker that appears right at the deadline still counts.
        return fs::exists(done);
    }

    morva::test::ScopedUnitHome home;
    morva::test::TempDir out{"morva-smtp"};
    // Declared after the output folder and so destroyed before it: the server is stopped while the
    // folder it writes to still exists.
    std::unique_ptr<morva::test::ChildProcess> sink;
    int port = 0;
    morva::test::LogCapture log;
};

TEST_F(EmailTest, AttachmentArrivesIntact)
{
    // A binary attachment with every byte value, line ends and NULs.
    std::string report = home.Path() + "/report.bin";
    std::string bytes;
    // The fixed seed gives the same bytes on each run. The first 256 bytes are the values 0 to 255
    // in order; the rest are pseudo-random.
    std::mt19937 rng(7);
    for (int i = 0; i < 70000; ++i)
        bytes.push_back(static_cast<char>(i < 256 ? i : rng() & 0xFF));
    std::ofstream(report, std::ios::binary) << bytes;

    char to[] = "support@example.com", subject[] = "Unit report", from[] = "Studio B <studio@example.org>";
    char body[] = "The unit stops after recording.\nPlease help.";
    ASSERT_EQ(0, MORVA_SendEmail(to, subject, from, body, report.data()));
    ASSERT_TRUE(Received(1));
    EXPECT_EQ(bytes, ReadFile(out / "attachment-1.bin"));
    // The content starts with the sender line in its full form, display name included, and ends
    // with a line end that the body itself did not have.
    EXPECT_EQ("From: Studio B <studio@example.org>\nThe unit stops after recording.\nPlease help.\n",
              ReadFile(out / "body-1.txt"));
    std::string envelope = ReadFile(out / "envelope-1.txt");
    // The envelope carries the bare address, taken from between the angle brackets of the sender
    // text.
    EXPECT_NE(std::string::npos, envelope.find("FROM studio@example.org\n"));
    EXPECT_NE(std::string::npos, envelope.find("TO support@example.com\n"));
    EXPECT_NE(std::string::npos, envelope.find("To: support@example.com\nSubject: Unit report\n"));
    EXPECT_EQ(
        1, log.Count("SendEmail(): From 'Studio B <studio@example.org>'  To 'support@example.com'  Re 'Unit report'"));
    EXPECT_EQ(1, log.Count("SendEmail(): Attachment '" + report + "'"));
    EXPECT_EQ(1, log.Count("SendEmail(): Message sent"));
}

TEST_F(EmailTest, WithoutAttachmentTheContentAloneIsSentAndLongBodiesGoWhole)
{
    std::string longBody(5000, 'x');
    // A different last character marks the end of the text, so the comparison below also shows
    // that the tail arrived.
    longBody.back() = 'y';
    char to[] = "support@example.com", subject[] = "Hello", from[] = "studio@example.org";
    ASSERT_EQ(0, MORVA_SendEmail(to, subject, from, longBody.data(), nullptr));
    ASSERT_TRUE(Received(1));
    // The marker file holds the number of message parts. Without an attachment there is just one.
    EXPECT_EQ("1 parts\n", ReadFile(out / "done-1.txt"));
    EXPECT_FALSE(fs::exists(out / "attachment-1.bin"));
    EXPECT_EQ("From: studio@example.org\n" + longBody + "\n", ReadFile(out / "body-1.txt"));
    EXPECT_EQ(0, log.Count("Attachment"));
}

TEST_F(EmailTest, TheMailSettingsServerComesBeforeTheUnitSetting)
{
    // unit.conf names a port where nothing listens; the mail settings the
    // sink's.
    ASSERT_EQ(B_OK, set_smtp_host(("127.0.0.1:" + std::to_string(port)).c_str(), true));
    // A send that used this port would fail, so the success below shows that the mail settings'
    // server was chosen.
    Configure("smtp_host = 127.0.0.1:1\n");
    char to[] = "support@example.com", subject[] = "Hi", from[] = "studio@example.org", body[] = "text";
    EXPECT_EQ(0, MORVA_SendEmail(to, subject, from, body, nullptr));
    ASSERT_TRUE(Received(1));
    // An empty host there leaves unit.conf's.
    ASSERT_EQ(B_OK, set_smtp_host("", true));
    // The same call now falls back to the dead port in unit.conf. Its timeout status shows that an
    // empty host counts as not set.
    EXPECT_EQ(B_TIMED_OUT, MORVA_SendEmail(to, subject, from, body, nullptr));
}

TEST_F(EmailTest, RefusedSendsReachNoServer)
{
    char to[] = "support@example.com", subject[] = "Hi", from[] = "studio@example.org", body[] = "text";
    // A header line end would let the text add recipients or headers.
    char badSubject[] = "Hi\r\nBcc: someone@example.net";
    EXPECT_EQ(B_BAD_VALUE, MORVA_SendEmail(to, badSubject, from, body, nullptr));
    // A bare line feed in the recipient is enough for a refusal; the subject above had a full CR
    // LF pair.
    char badTo[] = "support@example.com\nRCPT TO:<x@example.net>";
    EXPECT_EQ(B_BAD_VALUE, MORVA_SendEmail(badTo, subject, from, body, nullptr));
    std::string missing = home.Path() + "/missing.txt";
    // A missing attachment stops the whole send, so no message goes out without the file that the
    // user meant to include.
    EXPECT_EQ(B_ENTRY_NOT_FOUND, MORVA_SendEmail(to, subject, from, body, missing.data()));

    // No server set: nothing is sent and no server is chosen for the user.
    Configure("");
    EXPECT_EQ(B_NO_INIT, MORVA_SendEmail(to, subject, from, body, nullptr));
    // The file must still be empty: the failed send has not written a default server into it.
    std::ifstream conf(home.Path() + "/unit.conf");
    std::string line;
    EXPECT_FALSE(std::getline(conf, line));

    // Checked after all the refusals, with the server from SetUp still running to receive a
    // message had one been sent.
    EXPECT_FALSE(fs::exists(out / "message-1.eml"));
}

TEST_F(EmailTest, UnreachableServerStopsTheSend)
{
    sink.reset();  // nothing listens on the port any more
    char to[] = "support@example.com", subject[] = "Hi", from[] = "studio@example.org", body[] = "text";
    EXPECT_EQ(B_TIMED_OUT, MORVA_SendEmail(to, subject, from, body, nullptr));
    EXPECT_EQ(1, log.Count("SendEmail(): Can't contact server '127.0.0.1:" + std::to_string(port) +
                           "'--not sending message"));
    EXPECT_EQ(0, log.Count("Message sent"));
}

TEST_F(EmailTest, StartTLSIsUsedWhereOffered)
{
    std::string cert = out / "cert.pem", key = out / "key.pem";
    // Makes a self-signed certificate that can later be named as its own authority. The
    // subjectAltName entry carries the IP address because the client connects by address, not by
    // host name.
    ASSERT_EQ(0, platform::ProgramRunner::Current().Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                                         "ec_paramgen_curve:P-256", "-nodes", "-days", "1", "-subj",
                                                         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                                         "-keyout", key, "-out", cert}));
    StartSink({"--tls", cert, key});
    char to[] = "support@example.com", subject[] = "Report", from[] = "studio@example.org", body[] = "report text";
    // The server's certificate is not trusted yet: nothing goes out.
    EXPECT_EQ(B_ERROR, MORVA_SendEmail(to, subject, from, body, nullptr));
    EXPECT_FALSE(fs::exists(out / "message-1.eml"));

    // Keeps the server and adds the certificate as a trusted authority. The same send now
    // succeeds, so trust was the only thing lacking before.
    Configure("smtp_host = 127.0.0.1:" + std::to_string(port) + "\nsmtp_ca_file = " + cert + "\n");
    ASSERT_EQ(0, MORVA_SendEmail(to, subject, from, body, nullptr));
    ASSERT_TRUE(Received(1));
    // Searching backwards from position 0 can only match at the start, so the result is 0 exactly
    // when the text begins with "TLS yes".
    EXPECT_EQ(0, ReadFile(out / "envelope-1.txt").rfind("TLS yes\n", 0));
}

TEST_F(EmailTest, PasswordIsNeverSentInTheClear)
{
    std::string secret = home.Path() + "/smtp-password";
    std::ofstream(secret) << "s3cret\n";
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    // The sink offers no STARTTLS: with a login set, the send stops before
    // anything is sent.
    Configure("smtp_host = 127.0.0.1:" + std::to_string(port) + "\nsmtp_user = studio\nsmtp_password_file = " + secret +
              "\n");
    char to[] = "support@example.com", subject[] = "Report", from[] = "studio@example.org", body[] = "report text";
    // A server without TLS takes mail in the other tests, so it is the login that makes this send
    // stop.
    EXPECT_EQ(B_ERROR, MORVA_SendEmail(to, subject, from, body, nullptr));
    EXPECT_EQ(1, log.Count("SendEmail(): Message NOT sent--ERROR"));
    // The password must not reach the log either, even when the send fails.
    EXPECT_EQ(0, log.Count("s3cret"));
    EXPECT_FALSE(fs::exists(out / "message-1.eml"));
}

}  // namespace
