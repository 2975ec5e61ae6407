// Two tools of the network menus.
//
// "NETWORK CONTROL" (NetworkControlEnabledDialog): DISABLED / ENABLED,
// opening on Prefs::NetworkControlFlag. ENTER switches the network link
// task to slave mode on or off through the controller and stores the
// choice in the preferences (marked dirty under a blink); the answer shows
// for two seconds (40 ticks) one level above, "NETWORK CONTROL" over
// "SLAVE ID = n" (the link ID) or "SLAVE DISABLED". A refused switch
// stores 0: "ALREADY A" / "ROVAZURIZ SLAVE!" on a slave of the serial link
// whose network control was off, "NETLINK ERROR" for any other refusal.
//
// "PING IP ADDRESS" (PingDialog): an address page that opens on the file
// server's address of the server copy (0.0.0.0 when it holds none). ENTER
// runs the ping program for the address (three echo requests, the LCD
// blinking "    WAITING     " until it ends) and says "REPLY RECEIVED" or
// "NO REPLY". The address is used for the test only: nothing is stored,
// and the server copy, when this page took it, is dropped again.
//
// Both run on the dialog manager's task; the ping blocks it while the
// program runs.
#pragma once

#include "dialog/NetworkDialogs.h"
#include "dialog/SelectionDialog.h"

class NetworkControlEnabledDialog : public SelectionDialog, public NamedPage {
public:
    explicit NetworkControlEnabledDialog(int level);
    const char *ClassName() const override { return "NetworkControlEnabledDialog"; }
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
};

class PingDialog : public IPAddrDialog {
public:
    explicit PingDialog(int level);
    void Initialize() override;
    void AddFields() override;
    int Accept() override;
    void CopyChanges() override {}
};
