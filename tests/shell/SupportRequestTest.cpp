// The support request chain on the in-process dialog manager with the
// shell's hooks installed, sending to a local SMTP server (aiosmtpd) whose
// address is typed on the SMTP HOST page: what arrives is judged by the
// server's copy of the message and the attachment by unzip.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogShells.h"
#include "dialog/MailDialogs.h"
#include "model/Prefs.h"
#include "panel/OptionParser.h"
#include "panel/ShellHooks.h"
#include "platform/ProgramRunner.h"
#include "shell/PanelHooks.h"
#include "shell/SystemInfo.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using morva::test::ReadFile;
using namespace panelkey;

constexpr unsigned kColonKey = 461, kAtKey = 469;

class SupportRequest : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        // The base class goes first, as the lines below already use its controller and dialog
        // manager.
        DialogKeysTest::SetUp();
        // Stays at the bottom of the dialog stack for the whole test; Closed and CloseAll
        // recognise the end of a chain by it.
        root = new Dialog(0, 0, 0);
        Open(root);
        MORVA_InstallPanelHooks();
        controller->Prefs()->SupportEmail("support@morva.test");
        // The script gets the out folder as its argument, and the files it leaves there are what
        // File and Received look at.
        std::vector<std::string> argv{"/usr/bin/python3", std::string(MORVA_TEST_DATA) + "/smtp_sink.py", out.Path()};
        sink = std::make_unique<morva::test::ChildProcess>(argv);
        // The port is known only once the server has printed it, so nothing can be typed before
        // this.
        ASSERT_TRUE(sink->WaitForOutput("PORT ")) << sink->Output();
        const std::string text = sink->Output();
        // Skips the five characters of "PORT "; stoi then stops at the first character that is not
        // a digit.
        port = std::stoi(text.substr(text.find("PORT ") + 5));
        SmtpHost("127.0.0.1:" + std::to_string(port));
    }
    void TearDown() override
    {
        sink.reset();
        // The hooks are not part of the fixture, so empty ones are installed to keep them from
        // reaching later tests.
        PanelInstallShellHooks({});
        MORVA_InstallOptionMenuHooks({});
        DialogKeysTest::TearDown();
    }
    // Types lower-case letters, digits, blanks, ":" and "." (the "&" key).
    void Type(const std::string &text)
    {
        // Letters and digits are offsets from the first key of their row, so "c" is kLetterA + 2.
        // There is no case for "@", which callers tap themselves.
        for (char c : text) {
            if (c >= 'a' && c <= 'z')
                Tap(kLetterA + unsigned(c - 'a'));
            else if (c >= '0' && c <= '9')
                Tap(kDigit0 + unsigned(c - '0'));
            else if (c == ' ')
                Tap(kSpace);
            else if (c == ':')
                Tap(kColonKey);
            else if (c == '.')
                Tap(kAmpersand);
            else
                ADD_FAILURE() << "no key for " << c;
        }
    }
    std::string Screen() const
    {
        // A blank row has no last non-blank, and npos + 1 wraps to 0, so it becomes an empty
        // string. "PHONE NUMBER:|" therefore means that the second row is blank.
        auto cut = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
        return cut(Lcd(0)) + "|" + cut(Lcd(1));
    }
    bool Closed() const { return manager->CurDialog() == root; }
    // Empties the field: the cursor to the end, then BACKSPACE.
    void Clear()
    {
        // BACKSPACE removes what lies left of the cursor, so the cursor has to be at the end
        // first. The fixed count limits this to fields of up to 130 characters.
        for (int i = 0; i < 130; ++i)
            Tap(kRight);
        for (int i = 0; i < 130; ++i)
            Tap(kBackspace);
    }
    void CloseAll()
    {
        while (manager->CurDialog() && manager->CurDialog() != root)
            manager->PopDialogs(1);
    }
    // The server typed on "SMTP HOST" and accepted.
    void SmtpHost(const std::string &host)
    {
        Open(new NetworkMailServerDialog(0));
        Clear();
        Type(host);
        Tap(kEnter);
        // The next page appearing is the sign that the host was accepted; the rest of that chain
        // is not needed and is closed.
        ASSERT_EQ(Screen(), "FTP SERVER:|DISABLED ENABLED");
        CloseAll();
    }
    // The request made as the debug-log page makes it.
    void NewRequest(const std::string &enclosure)
    {
        // Clears whatever an earlier request left. The dialogs get a pointer to this member, so it
        // has to outlive the chain.
        request = EmailInfoType{};
        std::snprintf(request.subject, sizeof request.subject, "Debug: test");
        std::snprintf(request.enclosure, sizeof request.enclosure, "%s", enclosure.c_str());
    }
    // The chain typed through to the send question.
    void Fill(const std::string &name, const std::string &phone)
    {
        Open(new GetEmailInfoDialog(&request, 0));
        ASSERT_EQ(Screen(), "ENTER YOUR NAME:|");
        Type(name);
        Tap(kEnter);
        ASSERT_EQ(Screen(), "PHONE NUMBER:|");
        Type(phone);
        Tap(kEnter);
        // Compares just the 13 characters of the prompt, since the field may already hold text.
        // That is also why this and the following pages are cleared before typing, unlike name and
        // phone.
        ASSERT_EQ(Lcd(0).substr(0, 13), "COMPANY NAME:");
        Clear();
        Type("acme studios");
        Tap(kEnter);
        Clear();
        Type("berlin");
        Tap(kEnter);
        Clear();
        Type("me");
        Tap(kAtKey);
        Type("studio.test");
        Tap(kEnter);
        // YES is already selected here: ENTER alone sends, LEFT and then ENTER cancels.
        ASSERT_EQ(Screen(), "SEND EMAIL?|    NO    YES");
    }
    std::string Zip()
    {
        const std::string log = out.Path() + "/debug.log", zip = work.Path() + "/logs.zip";
        std::ofstream(log) << "Recorder log line 1\nRecorder log line 2\n";
        // The -j option stores the file without its folder path.
        EXPECT_EQ(0, platform::ProgramRunner::Current().Run({"zip", "-j", "-q", zip, log}));
        // Leaves the out folder to the files of the mail server.
        fs::remove(log);
        return zip;
    }
    std::string File(const std::string &name) const { return ReadFile(fs::path(out.Path()) / name); }
    bool Received(int n) const { return fs::exists(fs::path(out.Path()) / ("done-" + std::to_string(n) + ".txt")); }

    morva::test::ScopedUnitHome home;
    morva::test::TempDir out{"morva-smtp"};
    morva::test::TempDir work{"morva-request"};
    std::unique_ptr<morva::test::ChildProcess> sink;
    int port = 0;
    Dialog *root = nullptr;
    EmailInfoType request{};
};

TEST_F(SupportRequest, YesSendsOneMessageWithTheReportAndTheZippedLogs)
{
    NewRequest(Zip());
    // The blanks typed after the name and the number must be gone from the "From:" line checked
    // below.
    Fill("jo smith  ", "555 1234 ");
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "REQUEST SENT/PRESS ANY BUTTON");
    EXPECT_TRUE(Closed());
    // Checked without waiting, so the server must have finished the message by the time the ENTER
    // tap returns.
    ASSERT_TRUE(Received(1));
    EXPECT_FALSE(Received(2));

    const std::string envelope = File("envelope-1.txt");
    EXPECT_NE(envelope.find("TO support@morva.test\n"), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("To: support@morva.test\nSubject: Debug: test\n"), std::string::npos) << envelope;
    const std::string body = File("body-1.txt");
    const std::string head = "From: jo smith, 555 1234\nCompany: acme studios\nLocation: berlin\n\n";
    ASSERT_EQ(body.substr(0, head.size()), head) << body;

    // Then the whole configuration report, its items in order.
    std::string report;
    MORVA_GetSystemConfig(&report, nullptr, nullptr, nullptr);
    auto keys = [](const std::string &text) {
        std::vector<std::string> found;
        std::istringstream lines(text);
        // An item has a 16-character name, " = " and at least one character of value, so 20
        // characters is the shortest line taken. Only the names are collected, so values that
        // differ between two reports do not matter.
        for (std::string line; std::getline(lines, line);)
            if (line.size() > 19 && line.compare(16, 3, " = ") == 0)
                found.push_back(line.substr(0, 16));
        return found;
    };
    // Two empty lists would compare equal, so the report has to yield some names first.
    ASSERT_FALSE(keys(report).empty()) << report;
    EXPECT_EQ(keys(body.substr(head.size())), keys(report)) << body;

    const std::string attachment = fs::path(out.Path()) / "attachment-1.bin";
    ASSERT_TRUE(fs::exists(attachment));
    // Tests the archive without unpacking it; unzip returns 0 only if it finds no errors.
    EXPECT_EQ(0, platform::ProgramRunner::Current().Run({"unzip", "-tqq", attachment}));
}

TEST_F(SupportRequest, ALongNameIsCutAndAnEmptyEnclosureSendsNoAttachment)
{
    NewRequest("");
    Fill(std::string(40, 'n'), "1");
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "REQUEST SENT/PRESS ANY BUTTON");
    ASSERT_TRUE(Received(1));
    // One part is the body alone; an attachment would add another.
    EXPECT_EQ(File("done-1.txt"), "1 parts\n");
    // Of the 40 letters typed, 31 arrive. Searching backwards from position 0 can match only at
    // the very start, so this checks the beginning of the body.
    EXPECT_EQ(File("body-1.txt").rfind("From: " + std::string(31, 'n') + ", 1\n", 0), 0u) << File("body-1.txt");
}

TEST_F(SupportRequest, NoOrNoServerSendsNothing)
{
    NewRequest("");
    Fill("jo", "1");
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), " SEND CANCELLED /PRESS ANY BUTTON");
    EXPECT_TRUE(Closed());

    sink.reset();  // nothing listens any more
    // The same request is used again after the cancel, and Fill expects the name and phone pages
    // to come up empty once more.
    Fill("jo", "1");
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "ERROR SENDING/EMAIL REQUEST");
    EXPECT_TRUE(Closed());
    // Covers both attempts: neither the cancelled request nor the failed one left a message.
    EXPECT_FALSE(fs::exists(fs::path(out.Path()) / "message-1.eml"));
}

}  // namespace
