// The machine-control pages on the front panel: what the question proposes
// from the live switches and the chosen type, the type page that switches
// nothing, the timed confirmation that switches a protocol and stores it
// in the unit's preferences, and the refusal without a sync processor.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DialogKeysFixture.h"
#include "dialog/MachineControlDialog.h"
#include "model/Prefs.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/sony/SonyTransceiver.h"

namespace dialogtest {
namespace {

using namespace panelkey;

class MachineControlPages : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        midi = std::make_unique<MIDIReceiver>(nullptr);
        sony = std::make_unique<SonyTransceiver>(nullptr);
        root = new Dialog(0, 0, 0);
        Open(root);
    }
    void TearDown() override
    {
        sony.reset();
        midi.reset();
        DialogKeysTest::TearDown();
    }
    std::unique_ptr<MIDIReceiver> midi;
    std::unique_ptr<SonyTransceiver> sony;
    Dialog *root = nullptr;
};

// The question, from the live switches and the type preference: an active
// protocol is offered for switching off, 9-pin before MMC; else the chosen
// type is offered for switching on. YES is the first choice shown.
TEST_F(MachineControlPages, TheQuestionProposesFromTheSwitchesAndTheType)
{
    const struct {
        bool ninePin, mmc;
        int type;
        const char *asks;
        int enable, proposedType;
    } cases[] = {
        {false, false, 0, "ENABLE 9-PIN?", 1, 0}, {false, false, 1, "ENABLE MMC?", 1, 1},
        {true, false, 1, "DISABLE 9-PIN?", 0, 0}, {false, true, 0, "DISABLE MMC?", 0, 1},
        {true, true, 1, "DISABLE 9-PIN?", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asks);
        sony->Enable(c.ninePin);
        midi->EnableMMC(c.mmc);
        P()->MachineCtrlType(c.type);
        auto *page = new MachineControlDialog(0);
        Open(page);
        EXPECT_EQ(Lcd(0).substr(0, std::string(c.asks).size()), c.asks);
        EXPECT_EQ(Lcd(1).substr(0, 15), "    NO    YES  ");
        EXPECT_EQ(page->Choice(), 1);
        EXPECT_EQ(page->EnableFlag(), c.enable);
        EXPECT_EQ(page->Type(), c.proposedType);
        // NO closes the page and switches nothing.
        Tap(kLeft);
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(sony->IsEnabled(), c.ninePin);
        EXPECT_EQ(midi->MMCEnabled(), c.mmc);
    }
}

// The type page chooses what the question proposes and switches nothing:
// MMC chosen while 9-pin runs leaves 9-pin running.
TEST_F(MachineControlPages, TheTypePageOnlyChoosesTheProtocol)
{
    sony->Enable(true);
    P()->MachineCtrlType(0);
    Open(new MachineControlTypeDialog(0));
    EXPECT_EQ(Lcd(0).substr(0, 15), "MACH CTRL TYPE:");
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(P()->MachineCtrlType(), 1);
    EXPECT_TRUE(sony->IsEnabled());
    EXPECT_FALSE(midi->MMCEnabled());
    // Opened again, the page starts on the stored choice.
    EXPECT_EQ(manager->CurDialog(), root);
    auto *again = new MachineControlTypeDialog(0);
    Open(again);
    EXPECT_EQ(again->Choice(), 1);
}

// The confirmation switches as it opens and stores the live state; it says
// ENABLED or DISABLED and closes its chain after 40 ticks. Asking for the
// state a protocol already has is logged and applied again.
TEST_F(MachineControlPages, TheConfirmationSwitchesStoresAndCloses)
{
    P()->MMCEnableFlag(0);
    Open(new Dialog(0, 0, 0));
    Open(new MIDIControlDialog(1, 1));
    EXPECT_TRUE(midi->MMCEnabled());
    EXPECT_EQ(P()->MMCEnableFlag(), 1);
    EXPECT_EQ(Lcd(0).substr(0, 11), "MMC CONTROL");
    EXPECT_EQ(Lcd(1).substr(0, 12), "MODE ENABLED");
    EXPECT_EQ(log.Count("Starting MMC"), 1) << log.Text();
    EXPECT_EQ(log.Count("already"), 0) << log.Text();
    Tick(MachineControlMessageDialog::kTicks);
    EXPECT_NE(dynamic_cast<MIDIControlDialog *>(manager->CurDialog()), nullptr) << "shown for 40 ticks";
    Tick(1);
    EXPECT_EQ(manager->CurDialog(), root) << "the chain closed";

    Open(new MIDIControlDialog(1, 0));
    EXPECT_EQ(log.Count("MACH CTRL: Hmmm...MMC is already enabled"), 1) << log.Text();
    Tap(kEnter);

    sony->Enable(true);
    P()->SonyEnableFlag(1);
    Open(new NinePinControlDialog(0, 0));
    EXPECT_FALSE(sony->IsEnabled());
    EXPECT_EQ(P()->SonyEnableFlag(), 0);
    EXPECT_EQ(Lcd(0).substr(0, 13), "9-PIN CONTROL");
    EXPECT_EQ(Lcd(1).substr(0, 13), "MODE DISABLED");
    EXPECT_TRUE(midi->MMCEnabled()) << "switching one protocol leaves the other";
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
}

// Without a sync processor nothing is switched: the log line and the
// message page.
TEST_F(MachineControlPages, WithoutASyncProcessorNothingIsSwitched)
{
    P()->MachineCtrlType(1);
    Open(new MachineControlDialog(0));
    Tap(kEnter);
    EXPECT_EQ(log.Count("CAN'T ENABLE MACHINE CONTROL: No sync processor installed"), 1) << log.Text();
    Tick();
    EXPECT_EQ(Lcd(0).substr(0, 14), "SYNC PROCESSOR");
    EXPECT_EQ(Lcd(1).substr(0, 13), "NOT INSTALLED");
    EXPECT_FALSE(midi->MMCEnabled());
    EXPECT_EQ(P()->MMCEnableFlag(), 0);
}

}  // namespace
}  // namespace dialogtest
