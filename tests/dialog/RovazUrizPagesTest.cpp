// The link pages on the dialog manager with the front-panel display and a
// link whose configuration answers what the test sets: the master page's
// configuration with every status, the cancel and broadcast pages the
// master page opens on a linked unit, the LINK keys, the solo page's
// status column, the slave ID range and its refusal, the slave page's
// timeout (on the virtual clock: the test thread drives it) and outcomes,
// and the start-up page's blink and its configuration by itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogShells.h"
#include "dialog/NumericField.h"
#include "dialog/RovazUrizDialogs.h"
#include "model/Prefs.h"
#include "rtx/RTXClock.h"

namespace dialogtest {
namespace {

using namespace panelkey;

// The key code of the letter M, which the solo page takes as a way to type the master's ID 0.
constexpr unsigned kKeyM = 131;
constexpr unsigned kLinkYes = 172, kLinkNo = 173, kLinkAccept = 174;

// A link whose master configuration answers `configureStatus` at once (the
// real scan waits for slaves on the hub) and whose solo answers
// `soloStatus`.
class PagesLink : public controltest::LinkDouble {
public:
    // The count goes up whatever status is returned, so a test can tell a page that ran the
    // configuration and failed from one that never ran it.
    int ConfigureSlaves() override
    {
        ++configured;
        return configureStatus;
    }
    void ConfigureBroadcastMode() override { ++broadcasts; }
    void DisableRovazUriz() override { ++disabled; }
    // The unit is noted before the status is returned, so a refused unit is recorded as well.
    int ConfigureSoloMode(int unit) override
    {
        soloed = unit;
        return soloStatus;
    }
    // Brings the link into the state in which the slave page reports a granted ID. Granted(3)
    // leads to the message SLAVE ID = 3.
    void Granted(int id)
    {
        Slave();
        GrantedID(id);
    }

    int configureStatus = 0;
    int soloStatus = 0;
    int configured = 0;
    int broadcasts = 0;
    int disabled = 0;
    // Starts at -1 because 0 is a real unit here: it is the ID of the master.
    int soloed = -1;
};

class RovazUrizPages : public DialogKeysTest {
protected:
    // Replaces the link made by the base fixture, so the base SetUp has to run first. The old link
    // is destroyed before the new one is constructed; a move assignment alone would let both exist
    // for a moment and destroy the old one last. `pages` only borrows the object, which `link`
    // owns from then on.
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        link.reset();
        auto own = std::make_unique<PagesLink>();
        pages = own.get();
        link = std::move(own);
        root = new Dialog(0, 0, 0);
        Open(root);
        // Setting up may leave recorded calls and dirty bits behind. Clearing both here lets the
        // tests count calls and look at the mask as results of their own steps.
        controller->ClearCalls();
        controller->ClearDirtyMask();
    }
    // The two lines of the message page on top (any kind), or "".
    std::string TopMessage() const
    {
        // The cast gives null for a page that is no two-line text, and the result is then the
        // empty string. A comparison with an expected message thus fails with a readable value
        // instead of crashing.
        auto *text = dynamic_cast<const TwoLineText *>(manager->CurDialog());
        return text ? std::string(text->Line(0)) + "/" + text->Line(1) : std::string();
    }
    std::string Top() const { return DescribeDialog(manager->CurDialog()); }
    // The root dialog lies under the page being tested, so seeing it on top again means that the
    // page and whatever it opened are gone.
    bool Closed() const { return manager->CurDialog() == root; }
    // Counts over everything recorded since SetUp, not since the last step. A test with two parts
    // sees the sum of both.
    int Called(const std::string &name) const
    {
        int n = 0;
        for (const auto &call : controller->Calls())
            n += call.name == name;
        return n;
    }
    // Makes this unit a linked one, as master or in solo mode. The controller's flag and the
    // link's own state are separate, so both are set. The flag is set again on each call because
    // cancelling the link clears it.
    void Linked(bool soloMode)
    {
        controller->RovazUrizFlag(1);
        pages->Master(!soloMode);
        if (soloMode)
            pages->SoloMode(true, 2);
    }

    PagesLink *pages = nullptr;
    Dialog *root = nullptr;
};

TEST_F(RovazUrizPages, MasterPageConfiguresTheLinkAndShowsEachStatus)
{
    // Statuses 41 and 42 share one text. Status 0 alone counts as success and sets the start-up
    // mode to 1; the others must leave it at 0.
    const struct {
        int status;
        const char *shown;
        int startUpMode;
    } cases[] = {
        {0, "ROVAZURIZ MASTER/MASTER ID = M", 1},    {39, "DUPLICATE IDS/PRESS ANY BUTTON", 0},
        {40, "INCOMPATIBLE S/W/ON SLAVE UNITS", 0},  {41, "LINK ERROR/PRESS ANY BUTTON", 0},
        {42, "LINK ERROR/PRESS ANY BUTTON", 0},      {43, "INCOMPATIBLE H/W/ON SLAVE UNITS", 0},
        {44, "NO SLAVES FOUND/PRESS ANY BUTTON", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // The first row succeeds and leaves the unit linked with start-up mode 1. Without this
        // reset the next master page would ask to cancel the link instead of offering to enable
        // it, and the mode check of the failing rows would see the old 1.
        controller->RovazUrizFlag(0);
        pages->Standalone();
        P()->StartUpLinkMode(0);
        pages->configureStatus = c.status;
        pages->configured = 0;
        Open(new RovazUrizMasterDialog(0));
        EXPECT_EQ(Lcd(0), "ENABLE ROVAZURIZ");
        EXPECT_EQ(Lcd(1), "    NO    YES   ");
        Tap(kEnter);  // YES is the first choice
        Tick();
        EXPECT_EQ(pages->configured, 1);
        EXPECT_EQ(TopMessage(), c.shown);
        EXPECT_EQ(controller->RovazUrizFlag(), c.status == 0 ? 1 : 0);
        EXPECT_EQ(P()->StartUpLinkMode(), c.startUpMode);
        Tap(kCancel);  // the message closes the chain with it
        EXPECT_TRUE(Closed()) << Top();
    }

    // NO configures nothing.
    controller->RovazUrizFlag(0);
    pages->configured = 0;
    Open(new RovazUrizMasterDialog(0));
    // YES is chosen when the page opens, so one step to the left reaches NO.
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(pages->configured, 0);
}

TEST_F(RovazUrizPages, MasterPageOnALinkedUnitAsksToCancelOrToLeaveSolo)
{
    Linked(false);
    P()->StartUpLinkMode(1);
    Open(new RovazUrizMasterDialog(0));
    // No key has been tapped yet: on a linked unit the master page moves on to the cancel page by
    // itself.
    EXPECT_EQ(Top(), "RovazUrizCancelDialog(1)");
    EXPECT_EQ(Lcd(0), "CANCEL ROVAZURIZ");
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "ROVAZURIZ/DISABLED");
    EXPECT_EQ(controller->RovazUrizFlag(), 0);
    EXPECT_EQ(pages->disabled, 1);
    EXPECT_EQ(P()->StartUpLinkMode(), 0);
    // SetUp cleared the mask, so this bit was raised during the test. It marks the preferences,
    // which hold the start-up mode, as changed.
    EXPECT_NE(controller->DirtyMask() & Controller::kDirtyPrefs, 0);
    Tick(41);
    EXPECT_TRUE(Closed()) << "the timed message closes the chain: " << Top();

    // The first part ended with the link disabled, so the unit is linked again, this time in solo
    // mode, and the same master page now leads to the other question.
    Linked(true);
    Open(new RovazUrizMasterDialog(0));
    EXPECT_EQ(Top(), "RovazUrizBroadcastDialog(1)");
    EXPECT_EQ(Lcd(0), "ENTER LINK MODE?");
    Tap(kEnter);
    EXPECT_EQ(pages->broadcasts, 1);
    // The count covers the whole test, so it also shows that cancelling the link in the first part
    // recorded no SaveState.
    EXPECT_EQ(Called("SaveState"), 1);
    EXPECT_TRUE(Closed()) << Top();
}

TEST_F(RovazUrizPages, CancelPageAnswersTheLinkKeys)
{
    Linked(false);
    Open(new RovazUrizCancelDialog(0));
    auto *page = dynamic_cast<RovazUrizCancelDialog *>(manager->CurDialog());
    // The page is used through this pointer below, so the test must end here if another page is on
    // top.
    ASSERT_NE(page, nullptr);
    // Choice 1 is YES and 0 is NO. The two LINK keys move the choice without closing the page;
    // that takes the accept key.
    EXPECT_EQ(page->Choice(), 1);
    Tap(kLinkNo);
    EXPECT_EQ(page->Choice(), 0);
    Tap(kLinkYes);
    EXPECT_EQ(page->Choice(), 1);
    Tap(kLinkNo);
    Tap(kLinkAccept);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(controller->RovazUrizFlag(), 1) << "NO leaves the link on";
}

TEST_F(RovazUrizPages, SoloPageShowsTheUnitAndRefusesAnInvalidOne)
{
    Open(new RovazUrizSoloDialog(0));
    Tick();
    EXPECT_EQ(TopMessage(), "NOT ROVAZURIZ-ED/CAN'T SOLO UNIT");
    Tap(kCancel);
    EXPECT_TRUE(Closed());

    Linked(false);
    Open(new RovazUrizSoloDialog(0));
    EXPECT_EQ(Lcd(0), "ROVAZURIZ SOLO  ");
    Tap(kDigit0 + 3);  // not active, not this unit
    EXPECT_EQ(Lcd(1), "ID: 03 OFFLINE  ");
    // Three steps down from 3 reach 0, which is shown as M and without OFFLINE, although no slave
    // was made active.
    for (int i = 0; i < 3; ++i)
        Tap(kDown);
    EXPECT_EQ(Lcd(1), "ID:  M          ");
    // Unit 5 is made active before the steps up, so 05 appears without OFFLINE while its neighbour
    // 06 still has it.
    pages->SlaveActive(5, true);
    for (int i = 0; i < 5; ++i)
        Tap(kUp);
    EXPECT_EQ(Lcd(1), "ID: 05          ");
    Tap(kUp);
    EXPECT_EQ(Lcd(1), "ID: 06 OFFLINE  ");
    Tap(kKeyM);
    EXPECT_EQ(Lcd(1), "ID:  M          ") << "M types the master's 0";

    // The same status 41 that the master page reports as LINK ERROR means an invalid slave on this
    // page.
    pages->soloStatus = 41;
    Tap(kEnter);
    Tick();
    EXPECT_EQ(TopMessage(), "INVALID SLAVE/SELECT ANOTHER");
    Tick(21);
    EXPECT_EQ(Top(), "RovazUrizSoloDialog(0)") << "the page stays for another unit";
    // The page kept its unit while the message was shown, so ENTER alone tries unit 0 again, and
    // success closes the page.
    pages->soloStatus = 0;
    Tap(kEnter);
    EXPECT_EQ(pages->soloed, 0);
    EXPECT_TRUE(Closed());
}

TEST_F(RovazUrizPages, SlaveIDStaysWithinOneToSevenAndIsRefusedWhileLinked)
{
    P()->RovazUrizID(7);
    Open(new RovazUrizSlaveIDDialog(0));
    EXPECT_EQ(Lcd(0), "ROVAZURIZ SLAVE ");
    EXPECT_EQ(Lcd(1), "ID: 07          ");
    Tap(kUp);
    EXPECT_EQ(Lcd(1), "ID: 07          ");
    // Six steps lead from 7 to 1. The other three show that the ID stops at 1 and does not wrap
    // round.
    for (int i = 0; i < 9; ++i)
        Tap(kDown);
    EXPECT_EQ(Lcd(1), "ID: 01          ");
    Tap(kUp);
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(P()->RovazUrizID(), 2);
    // Moving through the IDs sends nothing to the controller; the one call comes from accepting
    // the page.
    EXPECT_EQ(Called("RovazUrizID"), 1);

    Linked(false);
    Open(new RovazUrizSlaveIDDialog(0));
    Tick();
    EXPECT_EQ(TopMessage(), "ROVAZURIZ ACTIVE/CAN'T CHANGE ID");
    Tap(kCancel);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(P()->RovazUrizID(), 2);
}

TEST_F(RovazUrizPages, SlavePageTimesOutAndClearsTheFlag)
{
    // Sleeps noted earlier would be added to the sum below, so the record is emptied before the
    // page opens.
    RTXClock::ClearDriverSleeps();
    // The flag is raised by hand so that the check below can see the page clear it on a timeout.
    pages->ConfigureSlavesFlag(1);
    Open(new RovazUrizSlaveDialog(0));
    Tick();
    EXPECT_EQ(TopMessage(), "LINK TIMEOUT/PRESS ANY BUTTON");
    EXPECT_EQ(pages->ConfigureSlavesFlag(), 0);
    long long waited = 0;
    for (long long us : RTXClock::DriverSleeps())
        waited += us;
    EXPECT_EQ(waited, linkpage::kSlaveWaitTicks * RTXClock::kTickMicros) << "one tick at a time, 1455 in all";
    Tap(kCancel);
    EXPECT_TRUE(Closed());
}

TEST_F(RovazUrizPages, SlavePageShowsTheOutcomeOfTheConfiguration)
{
    P()->RovazUrizID(3);
    // The duplicate count carries the outcome: -1 and -2 stand for software and hardware that do
    // not match, a positive count for an ID already in use. With 0 the link's slave state decides.
    // The duplicate message pads the ID to two digits, the granted one does not.
    const struct {
        const char *what;
        int count;
        bool slave;
        const char *shown;
        bool pageStays;
    } cases[] = {
        {"software", -1, false, "INCOMPATIBLE S/W/ON MASTER UNIT", false},
        {"hardware", -2, false, "INCOMPATIBLE H/W/ON MASTER UNIT", false},
        {"duplicate", 2, false, "DUPLICATE ID 03!/PRESS ANY BUTTON", true},
        {"granted", 0, true, "ROVAZURIZ SLAVE/SLAVE ID = 3", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.slave)
            pages->Granted(3);
        else
            pages->Standalone();
        // Set before the page opens, so the page finds the outcome within the first tick and does
        // not run into its timeout.
        pages->DuplicateSlaveCount(c.count);
        Open(new RovazUrizSlaveDialog(0));
        Tick();
        EXPECT_EQ(TopMessage(), c.shown);
        // The page sets the count back to 0 once it has reported it, so an old outcome cannot
        // answer a later try.
        EXPECT_EQ(pages->DuplicateSlaveCount(), 0);
        Tap(kCancel);
        // After a duplicate the same page takes another ID: one step up from 3 and ENTER store 4
        // and close it. The ID then goes back to 3 for the next row.
        if (c.pageStays) {
            EXPECT_EQ(Top(), "RovazUrizSlaveDialog(0)") << "open for another ID";
            Tap(kUp);
            Tap(kEnter);
            EXPECT_EQ(P()->RovazUrizID(), 4);
            P()->RovazUrizID(3);
        }
        EXPECT_TRUE(Closed()) << Top();
    }
}

TEST_F(RovazUrizPages, StartUpPageBlinksAndConfiguresTheMasterByItself)
{
    P()->StartUpLinkMode(1);
    controller->SlaveChaseFlagValue(1);
    Open(new RovazUrizStartUpDialog(0));
    EXPECT_EQ(Lcd(0), " WAIT FOR LINK  ");
    // Taken before the first tick, so a change on tick 1 is seen too. The line then changes on
    // ticks 1, 4, 7 and 10, that is, every third tick.
    std::string last = Lcd(1);
    int changes = 0;
    for (int tick = 1; tick <= 12; ++tick) {
        Tick();
        const bool changed = Lcd(1) != last;
        EXPECT_EQ(changed, tick % 3 == 1) << "tick " << tick;
        changes += changed;
        last = Lcd(1);
        EXPECT_TRUE(last == "+  OR CANCEL   +" || last == "   OR CANCEL    ") << last;
    }
    EXPECT_EQ(pages->configured, 0);
    // Twelve ticks have passed in the loop, so this completes exactly kStartUpTicks with nothing
    // configured yet. The next tick runs the configuration and the one after it shows the message.
    Tick(linkpage::kStartUpTicks - 12);
    EXPECT_EQ(pages->configured, 0);
    Tick();
    EXPECT_EQ(pages->configured, 1);
    Tick();
    EXPECT_EQ(TopMessage(), "ROVAZURIZ MASTER/MASTER ID = M");
    bool chaseBack = false;
    // A recorded call may carry no words, so that is checked before the first word is read. A
    // first word of 1 is the call that switches chase on.
    for (const auto &call : controller->Calls())
        chaseBack |= call.name == "SlaveChaseFlag" && !call.words.empty() && call.words[0] == 1;
    EXPECT_TRUE(chaseBack) << "chase switched back on";
    EXPECT_EQ(P()->StartUpLinkMode(), 1);
    Tick(41);
    EXPECT_TRUE(Closed()) << Top();
}

TEST_F(RovazUrizPages, StartUpPageCancelOrFailureClearsTheStartUpMode)
{
    P()->StartUpLinkMode(1);
    Open(new RovazUrizStartUpDialog(0));
    Tap(kEnter);
    EXPECT_EQ(Top(), "RovazUrizStartUpDialog(0)") << "only CANCEL answers";
    Tap(kCancel);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(P()->StartUpLinkMode(), 0);
    EXPECT_EQ(pages->configured, 0);

    // The cancel above cleared the mode, so it is set again to let the failure be seen clearing
    // it.
    P()->StartUpLinkMode(1);
    pages->configureStatus = 44;
    Open(new RovazUrizStartUpDialog(0));
    // Two ticks beyond the wait: one for the configuration and one for its message.
    Tick(linkpage::kStartUpTicks + 2);
    EXPECT_EQ(TopMessage(), "NO SLAVES FOUND/PRESS ANY BUTTON");
    EXPECT_EQ(P()->StartUpLinkMode(), 0);
    Tap(kCancel);
    EXPECT_TRUE(Closed()) << Top();
}

}  // namespace
}  // namespace dialogtest
