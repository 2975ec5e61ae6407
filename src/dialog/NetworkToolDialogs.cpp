/*
 * Puts two network tools on dialog pages, each doing its work when the user confirms. The control
 * page asks the controller to switch the link, stores the outcome in the preferences and then
 * shows a message. The ping page fills its octets from the server copy, lets the inherited address
 * page edit them, and passes the result as text to the ping command. Both depend on globals for
 * the controller, dialog manager and server copy.
 */
#include "dialog/NetworkToolDialogs.h"

#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "dialog/RovazUrizDialogs.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"

namespace {

// How long the switch's answer shows, in dialog ticks (two seconds).
constexpr int kAnswerTicks = 40;

// Callers change the preferences first and then call this. The blink object lives until the
// function returns, so it spans the DirtyState call.
void MarkPrefsDirty(Dialog *page)
{
    Controller *c = theController;
    if (!c)
        return;
    BlinkOpBlock blink(page);
    (void)c->DirtyState(Controller::kDirtyPrefs);
}

}  // namespace

// ---- network control ------------------------------------------------------------

NetworkControlEnabledDialog::NetworkControlEnabledDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *NetworkControlEnabledDialog::FormatString() { return "NETWORK CONTROL:\n&DISABLED &ENABLED"; }

int NetworkControlEnabledDialog::InitialValue()
{
    Controller *c = theController;
    const ::Prefs *p = c ? c->Prefs() : nullptr;
    return p && p->NetworkControlFlag() ? 1 : 0;
}

// The link is switched before anything is stored, so the preference records the outcome and not
// the wish: ENABLED on a link that refuses stores 0.
int NetworkControlEnabledDialog::Accept()
{
    Controller *c = theController;
    ::Prefs *p = c ? c->Prefs() : nullptr;
    const int on = Choice() == 1 ? 1 : 0;
    // A missing controller gives err::Failed, so it takes the same path as a refused switch.
    const int result = c ? int(c->NetworkLinkFlag(on, 0)) : int(err::Failed);
    if (result != 0) {
        if (p)
            p->NetworkControlFlag(0);
        MarkPrefsDirty(this);
        if (result == err::LinkCommandFailed) {
            char line1[TwoLineText::kLineSize];
            std::snprintf(line1, sizeof line1, "%s SLAVE!", DIALOG_linkName);
            return Message("ALREADY A", line1, 1);
        }
        return Message("NETLINK ERROR", nullptr, 1);
    }
    if (p)
        p->NetworkControlFlag(on);
    MarkPrefsDirty(this);
    char line1[TwoLineText::kLineSize];
    if (on)
        std::snprintf(line1, sizeof line1, "SLAVE ID = %d", p ? int(p->RovazUrizID()) : 0);
    else
        std::snprintf(line1, sizeof line1, "SLAVE DISABLED");
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new MessageTimeoutDialog(DIALOG_NetCtrlName, line1, Level() + 1, kAnswerTicks));
    RTXDebug::Printf("NetworkControlFlag = %d\n", p ? int(p->NetworkControlFlag()) : 0);
    return 0;
}

// ---- ping -----------------------------------------------------------------------

PingDialog::PingDialog(int level) : IPAddrDialog("PingDialog", "PING IP ADDRESS:", level) {}

void PingDialog::Initialize()
{
    M_GetNetServer(&tookCopy);
    int octets[4] = {};
    // A failed read may leave some octets filled, so all four go back to 0 and the page opens on
    // 0.0.0.0.
    if (M_NetServer.ServerIPOctet(octets) != err::NoError)
        std::memset(octets, 0, sizeof octets);
    std::memcpy(octet, octets, sizeof octet);
    IPAddrDialog::Initialize();
}

void PingDialog::AddFields() { IPAddrDialog::AddFields(); }

int PingDialog::Accept()
{
    if (CheckIPAddr() < 0)
        return Message("    INVALID", "   IP ADDRESS", 0);
    (void)Changed();  // the fields into the octets
    char address[16];
    std::snprintf(address, sizeof address, "%d.%d.%d.%d", octet[3], octet[2], octet[1], octet[0]);
    int result;
    {
        // The inner scope ends the blink before the reply message is put up.
        BlinkOpBlock blink(this, "    WAITING     ");
        result = RTXSystem::PingCommand(address);
    }
    // The address was for this test only: a copy this page took goes.
    if (tookCopy)
        M_ResetNetInterface();
    return Message(result == 0 ? "REPLY RECEIVED" : "NO REPLY", nullptr, 1);
}
