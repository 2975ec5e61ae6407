// The mail pages, the network control switch and the ping page on the
// in-process dialog manager: keys in, LCD lines out; the mail pages judged
// by the mail settings file they leave, the switch by the preferences and
// the controller's calls, the ping by the commands the simulated network
// tools were asked to run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "NetworkPagesFixture.h"
#include "control/Controller.h"
#include "dialog/MailDialogs.h"
#include "dialog/NetworkToolDialogs.h"
#include "model/Prefs.h"
#include "platform/MailSettings.h"
#include "platform/ProgramRunner.h"
#include "sim/NetworkMountTools.h"

namespace dialogtest {
namespace {

using namespace panelkey;

// Walks pages by key taps and checks what ENTER leaves behind. Some pages open a follower on
// ENTER, so one test can pass through a chain and judge the result at its end. The mail tests
// share the settings file: MailChain fills it through the pages, while Account and SettingsFile
// read it back, one through the mail calls and the other as raw text. That file, the preferences
// and the dirty mask outlive a single page, so the table loops reset what they depend on before
// opening the next one.
constexpr unsigned kHashKey = 145, kSemicolonKey = 460;

class MailPagesTest : public NetworkPagesTest {
protected:
    void SetUp() override
    {
        NetworkPagesTest::SetUp();
        std::remove(platform::MailSettingsPath().c_str());
    }
    // Empties the field: the cursor to the end, then BACKSPACE.
    void Clear()
    {
        // The count is fixed, not taken from the field, so it must stay at least as large as the
        // longest text a page can hold; otherwise some characters would survive.
        for (int i = 0; i < 130; ++i)
            Tap(kRight);
        for (int i = 0; i < 130; ++i)
            Tap(kBackspace);
    }
    static std::string SettingsFile()
    {
        std::stringstream text;
        text << std::ifstream(platform::MailSettingsPath()).rdbuf();
        return text.str();
    }
    static mail_pop_account Account()
    {
        mail_pop_account account{};
        // EXPECT is used because ASSERT cannot return from a function that yields a value. The
        // account is zeroed first, so a failed read gives blank fields instead of leftover memory.
        EXPECT_EQ(get_pop_account(&account, 0), 0);
        return account;
    }
    // Types letters, digits, blanks, "-", and "#", "&", ";" by their keys.
    void TypeText(const std::string &text)
    {
        for (char c : text) {
            if (c == '#')
                Tap(kHashKey);
            else if (c == '&')
                Tap(kAmpersand);
            else if (c == ';')
                Tap(kSemicolonKey);
            else
                Type(std::string(1, c));
        }
    }
    bool Closed() const { return manager->CurDialog() == root; }
    // The company, location and reply pages from the menu, each typed and
    // accepted.
    void MailChain(const std::string &company, const std::string &location, const std::string &reply)
    {
        // The null request makes these the menu's pages, not part of sending a mail. Nothing is
        // cleared before typing, so callers need empty fields to get exactly the text they pass.
        OpenPage(new NetworkMailFromDialog(nullptr, 0));
        TypeText(company);
        Tap(kEnter);
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_EQ(Top(), "NetworkMailFromLocDialog(1)");
        TypeText(location);
        Tap(kEnter);
        ASSERT_EQ(Top(), "NetworkMailReplyToDialog(2)");
        TypeText(reply);
        Tap(kEnter);
    }
};

TEST_F(MailPagesTest, TheSenderPagesStoreCompanyLocationAndReplyAtOnce)
{
    MailChain("acme", "place", "a#b&c");
    EXPECT_TRUE(Closed()) << Top();
    // Company and location share the one real_name field, joined by ";".
    EXPECT_STREQ(Account().real_name, "acme;place");
    EXPECT_STREQ(Account().reply_to, "a@b.c");

    // Opened again, each page shows what it stored; the typed address
    // showed "@" and ".".
    OpenPage(new NetworkMailFromDialog(nullptr, 0));
    EXPECT_EQ(Screen(), "COMPANY NAME:|acme");
    Tap(kEnter);
    EXPECT_EQ(Screen(), "LOCATION:|place");
    Tap(kEnter);
    EXPECT_EQ(Screen(), "REPLY EMAIL:|a@b.c");
    // Leaving without ENTER stores nothing.
    Type("xyz");
    Tap(kMenuPrev);
    EXPECT_STREQ(Account().reply_to, "a@b.c");
    CloseAll();

    // From the menu an empty reply address is stored; trailing blanks are
    // cut.
    OpenPage(new NetworkMailReplyToDialog(nullptr, 0));
    Clear();
    Type("  ");
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    EXPECT_STREQ(Account().reply_to, "");
}

TEST_F(MailPagesTest, TheSenderNameSplitsAtTheSemicolon)
{
    // The ";" is stored even when one side is empty: "co  " loses its blanks and becomes "co;".
    // With no company the text is ";town", and on reopening "town" is shown by the company page
    // and the location page is blank.
    const struct {
        const char *company, *location;
        const char *stored;
        const char *companyShown, *locationShown;
    } rows[] = {
        // The location page reads the ";" of the company as the location's
        // start: ENTER there keeps it.
        {"co;extra", "", "co;extra", "co", "extra"},
        {"", "town", ";town", "town", ""},
        {"co  ", "", "co;", "co", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored);
        // Each row must start with empty fields, or its typing would meet the names stored by the
        // row before.
        std::remove(platform::MailSettingsPath().c_str());
        MailChain(row.company, row.location, "r");
        EXPECT_STREQ(Account().real_name, row.stored);
        OpenPage(new NetworkMailFromDialog(nullptr, 0));
        EXPECT_EQ(Screen(), std::string("COMPANY NAME:|") + row.companyShown);
        Tap(kEnter);
        EXPECT_EQ(Screen(), std::string("LOCATION:|") + row.locationShown);
        // The location page is still open here; popping it lets the next row start from the root.
        CloseAll();
    }
}

TEST_F(MailPagesTest, TheSmtpHostPageAlwaysGoesOnToTheFtpServerPage)
{
    OpenPage(new NetworkMailServerDialog(0));
    EXPECT_EQ(Screen(), "SMTP HOST:|");
    TypeText("mail&example&com  ");
    Tap(kEnter);
    EXPECT_EQ(Screen(), "FTP SERVER:|DISABLED ENABLED");
    char host[kMailTextSize];
    EXPECT_EQ(get_smtp_host(host), 0);
    EXPECT_STREQ(host, "mail.example.com");
    // rfind with position 0 can match only at the start, so this asks whether the file begins with
    // the host line, whatever follows it.
    EXPECT_EQ(SettingsFile().rfind("smtp_host=mail.example.com\n", 0), 0u) << SettingsFile();
    CloseAll();

    // At most 63 characters.
    OpenPage(new NetworkMailServerDialog(0));
    // No Clear() comes first, yet the expected result is 63 times "h" with nothing of
    // "mail.example.com" left; the last seven of the 70 typed are dropped.
    Type(std::string(70, 'h'));
    Tap(kEnter);
    EXPECT_EQ(get_smtp_host(host), 0);
    EXPECT_EQ(std::string(host), std::string(63, 'h'));
    CloseAll();
}

TEST_F(MailPagesTest, TheAddressPagesStoreThePreferencesAndMarkThemDirty)
{
    // The table holds functions, not values: each page is created only when its row runs, and the
    // preference is read afresh at each call, before and after the edit.
    const struct {
        std::function<Dialog *()> open;
        const char *title;
        std::function<std::string()> stored;
    } rows[] = {
        {[] { return new NetworkMailSupportAddrDialog(0); },
         "SUPPORT EMAIL:", [this] { return std::string(P()->SupportEmail()); }},
        {[] { return new NetworkMailSalesAddrDialog(0); },
         "SALES EMAIL:", [this] { return std::string(P()->SalesEmail()); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        // Without this the second row would pass on the dirty bit set by the first.
        controller->ClearDirtyMask();
        OpenPage(row.open());
        // The LCD line has 16 columns, so only the start of a longer address can be seen.
        EXPECT_EQ(Screen(), std::string(row.title) + "|" + row.stored().substr(0, 16));
        Clear();
        TypeText("help#studio&com ");
        Tap(kEnter);
        EXPECT_TRUE(Closed());
        EXPECT_EQ(row.stored(), "help@studio.com");
        EXPECT_TRUE(controller->DirtyMask() & Controller::kDirtyPrefs);
    }
}

TEST_F(MailPagesTest, InsideARequestAnEmptyReplyAddressIsRefused)
{
    EmailInfoType request{};
    // A non-null request puts the page inside sending a mail, where a blank address is refused,
    // while the menu's page stores one.
    OpenPage(new NetworkMailReplyToDialog(&request, 0));
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "  REPLY EMAIL  / CAN'T BE BLANK ");
    // The refusal leaves the reply page on top, so the address can be typed without opening it
    // again.
    EXPECT_EQ(Top(), "NetworkMailReplyToDialog(0)");
    EXPECT_NE(log.Text().find("ReplyTo: Email address can't be blank"), std::string::npos);
    // An address goes on to the send question.
    TypeText("me#x&y");
    Tap(kEnter);
    EXPECT_EQ(Top(), "SendEmailDialog(1)");
    EXPECT_EQ(Screen(), "SEND EMAIL?|    NO    YES");
    // An address given for a request is also stored in the account, not just used for this mail.
    EXPECT_STREQ(Account().reply_to, "me@x.y");
}

// ---- network control ----------------------------------------------------------

// A slave of the serial link.
class SlaveLink : public controltest::LinkDouble {
public:
    int UnitID() const override { return 2; }
};

TEST_F(MailPagesTest, NetworkControlSwitchesTheLinkTaskAndStoresThePreference)
{
    P()->RovazUrizID(1);
    const struct {
        int choice;
        const char *line1;
    } rows[] = {{1, "SLAVE ID = 1"}, {0, "SLAVE DISABLED"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line1);
        // The preference starts at the opposite of the choice, so ENTER has to change it: choice 1
        // starts from 0, choice 0 from 1.
        P()->NetworkControlFlag(1 - row.choice);
        controller->ClearDirtyMask();
        OpenPage(new NetworkControlEnabledDialog(0));
        EXPECT_EQ(Screen(), "NETWORK CONTROL:|DISABLED ENABLED");
        Tap(row.choice ? kRight : kLeft);
        Tap(kEnter);
        Tick();
        EXPECT_EQ(Screen(), std::string("NETWORK CONTROL|") + row.line1);
        EXPECT_EQ(P()->NetworkControlFlag(), row.choice);
        EXPECT_EQ(controller->NetworkLinkFlag(), row.choice);
        EXPECT_TRUE(controller->DirtyMask() & Controller::kDirtyPrefs);
        EXPECT_NE(log.Text().find("NetworkControlFlag = " + std::to_string(row.choice)), std::string::npos);
        // With the one tick above, 39 ticks must leave the message up and 42 must have closed it,
        // so the test allows a little play in the exact moment.
        Tick(38);
        EXPECT_FALSE(Closed());
        Tick(3);
        EXPECT_TRUE(Closed()) << "the message closes the chain by itself";
    }
}

TEST_F(MailPagesTest, ALinkSlaveWithoutNetworkControlIsRefused)
{
    // Resetting first destroys the old link before the new one is built; assignment alone would
    // have both alive for a moment.
    link.reset();
    link = std::make_unique<SlaveLink>();
    link->Slave();
    // The refusal needs this pair: the slave flag on while the network control preference is off.
    controller->RovazUrizFlag(1);
    P()->NetworkControlFlag(0);
    OpenPage(new NetworkControlEnabledDialog(0));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "ALREADY A/ROVAZURIZ SLAVE!");
    EXPECT_TRUE(Closed());
    EXPECT_EQ(P()->NetworkControlFlag(), 0);
    EXPECT_EQ(controller->NetworkLinkFlag(), 0);
    controller->RovazUrizFlag(0);
}

// ---- ping -----------------------------------------------------------------------

TEST_F(MailPagesTest, PingAsksOnlyTheAddressTypedAndStoresNothing)
{
    sim::NetworkMountTools tools;
    tools.AddServer("192.168.1.50");
    ASSERT_EQ(theFileSystem->NetVolume(0)->Server()->ServerIP("192.168.1.50"), err::NoError);
    // Kept as a string of its own, so the comparison at the end would notice a change to the
    // preference.
    const std::string storedIP = P()->NetworkServerIP();

    OpenPage(new PingDialog(0));
    EXPECT_EQ(Screen(), "PING IP ADDRESS:| 192.168.  1. 50");
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "REPLY RECEIVED/PRESS ANY BUTTON");
    EXPECT_TRUE(Closed());
    EXPECT_FALSE(M_NetServer.ValidDataFlag()) << "the copy the page took is dropped";

    OpenPage(new PingDialog(0));
    // Three presses move from the first number to the fourth, where 51 replaces 50. No server was
    // added at that address, so the ping gets no reply.
    Tap(kFastFwdFP);
    Tap(kFastFwdFP);
    Tap(kFastFwdFP);
    Type("51");
    EXPECT_EQ(Screen(), "PING IP ADDRESS:| 192.168.  1. 51");
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "NO REPLY/PRESS ANY BUTTON");
    EXPECT_STREQ(theFileSystem->NetVolume(0)->Server()->ServerIP(), "192.168.1.50");
    EXPECT_EQ(P()->NetworkServerIP(), storedIP);

    std::vector<std::vector<std::string>> pings;
    // The tools record the other commands they are given too, so the pings are picked out by their
    // first word. One per ENTER is expected, and the count is asserted before the list is indexed.
    for (const auto &command : tools.Commands())
        if (!command.empty() && command[0] == "ping")
            pings.push_back(command);
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(pings[0], (std::vector<std::string>{"ping", "-c", "3", "192.168.1.50"}));
    EXPECT_EQ(pings[1], (std::vector<std::string>{"ping", "-c", "3", "192.168.1.51"}));
}

TEST_F(MailPagesTest, PingWithNoServerStartsAtZeros)
{
    sim::NetworkMountTools tools;
    OpenPage(new PingDialog(0));
    EXPECT_EQ(Screen(), "PING IP ADDRESS:|   0.  0.  0.  0");
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "NO REPLY/PRESS ANY BUTTON");
}

}  // namespace
}  // namespace dialogtest
