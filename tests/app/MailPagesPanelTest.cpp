// The mail pages, NETWORK CONTROL and PING IP ADDRESS walked over the
// simulated front panel of the whole program: the mail pages judged by
// the unit's mail settings file, the network control switch by what the
// program logs and by "PREFS.TXT", the ping page by the real ping program
// answering for this machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::RunPeer;
using morva::test::SavedAfterIdle;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

class MailPagesPanel : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n"; }
    std::string MailSettings() const
    {
        std::stringstream text;
        text << std::ifstream(MailSettingsPath()).rdbuf();
        return text.str();
    }
    std::string MailSettingsPath() const { return home.Path() + "/settings/mail_settings"; }
    ::testing::AssertionResult Start(TerminalSession &morva)
    {
        if (!morva.Started())
            return ::testing::AssertionFailure() << "not started";
        pty = morva::test::PanelPath(morva);
        if (pty.empty())
            return ::testing::AssertionFailure() << morva.Output();
        std::string root;
        return morva::test::PassSystemCheck(morva, pty, &root);
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }

    morva::test::TempDir home{"morva-mail"};
    std::string pty;
};

TEST_F(MailPagesPanel, TheMailPagesWriteTheMailSettings)
{
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    const std::string company = "'menu:PREFERENCES MENU>NETWORK PREFS>EMAIL PREFS>COMPANY NAME' ";

    // "#" and "&" type "@" and ".".
    ASSERT_TRUE(Walk(morva,
                     company + "'page:COMPANY NAME:|' 'keys:C,O,M,P,A,N,Y' 'page:COMPANY NAME:|company' 'keys:ENTER' "
                               "'page:LOCATION:|' 'keys:P,L,A,C,E,ENTER' 'page:REPLY EMAIL:|' 'keys:A,#,B,&,C' "
                               "'page:REPLY EMAIL:|a@b.c' 'keys:ENTER' 'notlcd:REPLY EMAIL'",
                     &out))
        << out;
    EXPECT_NE(MailSettings().find("pop0_real_name=company;place\npop0_reply_to=a@b.c\n"), std::string::npos)
        << MailSettings();

    // A company typed with ";" comes back split.
    std::filesystem::remove(MailSettingsPath());
    ASSERT_TRUE(Walk(morva,
                     company +
                         "'page:COMPANY NAME:|' 'keys:A,SEMICOLON,B,ENTER' 'page:LOCATION:|b' 'keys:ENTER' "
                         "'page:REPLY EMAIL:|' 'keys:CANCEL' 'notlcd:REPLY EMAIL' " +
                         company + "'page:COMPANY NAME:|a' 'keys:ENTER' 'page:LOCATION:|b' 'keys:CANCEL'",
                     &out))
        << out;

    // An empty company: the sender name begins with ";" and reads back
    // with the location as the company; the reply address from the menu
    // may be empty.
    std::filesystem::remove(MailSettingsPath());
    ASSERT_TRUE(Walk(morva,
                     company +
                         "'page:COMPANY NAME:|' 'keys:ENTER' 'page:LOCATION:|' 'keys:T,O,W,N,ENTER' "
                         "'page:REPLY EMAIL:|' 'keys:ENTER' 'notlcd:REPLY EMAIL' " +
                         company + "'page:COMPANY NAME:|town' 'keys:CANCEL'",
                     &out))
        << out;
    EXPECT_NE(MailSettings().find("pop0_real_name=;town\npop0_reply_to=\n"), std::string::npos) << MailSettings();

    // "SMTP HOST" from the menu goes on to the FTP server page.
    ASSERT_TRUE(Walk(morva,
                     "'menu:PREFERENCES MENU>NETWORK PREFS>INTERFACE PREFS>SMTP HOST' 'page:SMTP HOST:|' "
                     "'keys:M,A,I,L,&,X' 'page:SMTP HOST:|mail.x' 'keys:ENTER' 'page:FTP SERVER:|DISABLED ENABLED' "
                     "'keys:CANCEL' 'notlcd:FTP SERVER'",
                     &out))
        << out;
    EXPECT_EQ(MailSettings().rfind("smtp_host=mail.x\n", 0), 0u) << MailSettings();
    ASSERT_TRUE(morva::test::Quit(morva));
}

TEST_F(MailPagesPanel, NetworkControlSwitchesTheRemoteAndPingAsksTheRealProgram)
{
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    const std::string control = "'menu:PREFERENCES MENU>NETWORK PREFS>NETWORK CONTROL' ";

    ASSERT_TRUE(Walk(morva,
                     control + "'page:NETWORK CONTROL:|DISABLED ENABLED' 'keys:LEFT,ENTER' "
                               "'page:NETWORK CONTROL|SLAVE DISABLED' 'notlcd:NETWORK CONTROL'",
                     &out))
        << out;
    size_t mark = morva.Output().size();
    // ENABLED: the message closes by itself after two seconds.
    ASSERT_TRUE(Walk(morva,
                     control + "'page:NETWORK CONTROL:|DISABLED ENABLED' 'keys:RIGHT,ENTER' "
                               "'page:NETWORK CONTROL|SLAVE ID = 1' 'notlcd:NETWORK CONTROL'",
                     &out))
        << out;
    EXPECT_TRUE(morva::test::PrintedAfter(morva, "NetworkControlFlag = 1", mark)) << morva.Output().substr(mark);
    EXPECT_TRUE(morva::test::PrintedAfter(morva, "Configuring as an DQT Slave", mark)) << morva.Output().substr(mark);
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "NetworkControlFlag", "00000001"), "NetworkControlFlag=00000001");

    // No server set: the address starts at zeros; 127.0.0.1 answers the
    // real ping program, where this machine lets it send.
    ASSERT_EQ(std::system("ping -c 1 -W 2 127.0.0.1 > /dev/null 2>&1"), 0)
        << "ping -c 1 127.0.0.1 fails on this machine (no ping program, or no raw sockets here)";
    ASSERT_TRUE(Walk(morva,
                     "'menu:DIAGNOSTICS MENU>PING IP ADDRESS' 'page:PING IP ADDRESS:|   0.  0.  0.  0' "
                     "'keys:1,2,7,FASTFWD (FP),FASTFWD (FP),1' 'page:PING IP ADDRESS:| 127.  0.  0.  1' 'keys:ENTER' "
                     "'page:REPLY RECEIVED|PRESS ANY BUTTON' 'keys:ENTER' 'notlcd:REPLY RECEIVED'",
                     &out))
        << out;
    ASSERT_TRUE(morva::test::Quit(morva));
}

}  // namespace
