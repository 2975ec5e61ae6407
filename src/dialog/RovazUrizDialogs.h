// The multi-unit link pages: switching the link on (as master) and off,
// back from solo to broadcast mode, the soloed unit, this unit's slave ID,
// the slave's report while a master configures it, and the wait for the
// link at power-up. Every "%s" of their texts takes the link's display
// name, DIALOG_linkName.
//
// | page                     | opened by                                  | on ENTER / YES                         |
// |--------------------------|--------------------------------------------|----------------------------------------|
// | RovazUrizMasterDialog    | "ENABLE/DISABLE", the L and MVLINK keys;   | configures the link as master          |
// |                          | with the link on it pushes the cancel page |                                        |
// |                          | (or, in solo mode, the broadcast page)     |                                        |
// | RovazUrizCancelDialog    | the master page, LINK CANCEL, CANCEL on a  | link off, start-up link mode off,      |
// |                          | slave; the LINK keys answer it             | "DISABLED" for two seconds             |
// | RovazUrizBroadcastDialog | the master page in solo mode               | back to broadcast mode                 |
// | RovazUrizSoloDialog      | "ROVAZURIZ SOLO", S, MVLINK SOLO           | solos the unit (0 "M": the master)     |
// | RovazUrizSlaveIDDialog   | "ROVAZURIZ ID" (refused while linked)      | stores this unit's slave ID (1 to 7)   |
// | RovazUrizSlaveDialog     | the root page's tick while a master        | as the ID page                         |
// |                          | configures this unit                       |                                        |
// | RovazUrizStartUpDialog   | the start-up check with the start-up link  | configures the link as master, by      |
// |                          | mode set                                   | itself after 400 ticks                 |
//
// Configuring the link as master stops the transport, configures the
// slaves and answers with a link status; a failure is shown as a chained
// message (kLinkErrors), a success as "%s MASTER" / "MASTER ID = M" for two
// seconds, which closes the chain. Only a unit that is not a linked slave
// configures: the controller's link switch refuses the rest.
//
// Everything runs on the dialog manager's task; the controller calls are
// command calls. The slave page's wait sleeps that task one timer tick at a
// time while the link task ends the configuration.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"

class NumericField;

// The link's display name ("ROVAZURIZ").
extern const char *DIALOG_linkName;
// The title of the network control messages ("NETWORK CONTROL").
extern const char *DIALOG_NetCtrlName;

namespace linkpage {

// The chained message of a link status from configuring the master; null
// lines for 0.
struct LinkError {
    const char *line0;
    const char *line1;  // null: "PRESS ANY BUTTON"
};
LinkError LinkErrorOf(int status);

// The wait of the slave page for the end of the configuration, in timer
// ticks (5 seconds).
constexpr int kSlaveWaitTicks = 1455;
// The start-up page's wait in dialog ticks (20 seconds).
constexpr int kStartUpTicks = 400;
// The confirmations' and the solo refusal's times in dialog ticks.
constexpr int kConfirmTicks = 40;
constexpr int kRefusalTicks = 20;

}  // namespace linkpage

class RovazUrizMasterDialog : public SelectionDialog, public NamedPage {
public:
    explicit RovazUrizMasterDialog(int level);
    const char *FormatString() override;
    int InitialValue() override { return 1; }
    void Initialize() override;
    int Accept() override;
    const char *ClassName() const override { return "RovazUrizMasterDialog"; }

private:
    char format[40] = {};
};

class RovazUrizCancelDialog : public SelectionDialog, public NamedPage {
public:
    explicit RovazUrizCancelDialog(int level);
    const char *FormatString() override;
    int InitialValue() override { return 1; }
    int ButtonPress(unsigned key) override;
    int Accept() override;
    const char *ClassName() const override { return "RovazUrizCancelDialog"; }

private:
    char format[40] = {};
};

class RovazUrizBroadcastDialog : public SelectionDialog, public NamedPage {
public:
    explicit RovazUrizBroadcastDialog(int level);
    const char *FormatString() override;
    int InitialValue() override { return 1; }
    int ButtonPress(unsigned key) override;
    int Accept() override;
    const char *ClassName() const override { return "RovazUrizBroadcastDialog"; }
};

class RovazUrizSoloDialog : public FieldDialog, public NamedPage {
public:
    explicit RovazUrizSoloDialog(int level);
    void AddFields() override;
    void Initialize() override;
    void Refresh() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    const char *ClassName() const override { return "RovazUrizSoloDialog"; }

    // " M" over the number for 0; the unit's status ("OFFLINE" for a slave
    // that is not active and not this unit, else blank) at column 7.
    void SetSoloID(int id);

private:
    char title[24] = {};
    NumericField *field = nullptr;
};

// The slave ID pages' common fields and ENTER.
class RovazUrizIDPage : public FieldDialog, public NamedPage {
public:
    void AddFields() override;
    int Accept() override;
    long ID() const;

protected:
    RovazUrizIDPage(const char *className, int level);
    const char *ClassName() const override { return className; }
    NumericField *field = nullptr;

private:
    const char *className;
    char title[24] = {};
};

class RovazUrizSlaveIDDialog : public RovazUrizIDPage {
public:
    explicit RovazUrizSlaveIDDialog(int level) : RovazUrizIDPage("RovazUrizSlaveIDDialog", level) {}
    void Initialize() override;
    const char *Selection() override;
};

class RovazUrizSlaveDialog : public RovazUrizIDPage {
public:
    explicit RovazUrizSlaveDialog(int level) : RovazUrizIDPage("RovazUrizSlaveDialog", level) {}
    void Initialize() override;

private:
    // The outcome once the configuration ended.
    void Outcome();
};

class RovazUrizStartUpDialog : public MessageTimeoutDialog, public NamedPage {
public:
    explicit RovazUrizStartUpDialog(int level);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;
    int Accept() override;
    const char *ClassName() const override { return "RovazUrizStartUpDialog"; }

    int TicksLeft() const { return ticksLeft; }

private:
    int ticksLeft = linkpage::kStartUpTicks;
    int blinkCount = 0;
    int blinkFlag = 0;
    char buffer[TwoLineText::kLineSize] = {};
};
