// The machine-control pages: which protocol the front panel's switch works
// on (9-pin or MIDI machine control), the switch itself, and the timed
// confirmation that applies it.
//
// | page                     | shows                                        |
// |--------------------------|----------------------------------------------|
// | MachineControlTypeDialog | "MACH CTRL TYPE:" / 9-PIN MMC                |
// | MachineControlDialog     | "ENABLE MMC?" (or 9-PIN, or DISABLE) NO YES  |
// | NinePinControlDialog     | "9-PIN CONTROL" / "MODE ENABLED" (DISABLED)  |
// | MIDIControlDialog        | "MMC CONTROL" / "MODE ENABLED" (DISABLED)    |
//
// The question proposes to switch off an active protocol first (9-pin
// before MMC), else to switch on the chosen type. YES opens the
// confirmation, which applies the switch as it opens, stores the live state
// in the unit's preferences (so it holds across a restart) and closes the
// chain after 40 ticks or a key. Without a sync processor nothing can be
// switched and the page says so. The type page only chooses what the next
// question proposes; it switches nothing.
#pragma once

#include "dialog/SelectionDialog.h"

class MachineControlDialog : public SelectionDialog {
public:
    explicit MachineControlDialog(int level);

    const char *FormatString() override;
    int InitialValue() override { return 1; }
    int Accept() override;

    // The proposal built with the prompt: 1 enable, 0 disable; 0 9-pin, 1 MMC.
    int EnableFlag() const { return enableFlag; }
    int Type() const { return type; }

private:
    int enableFlag = 1;
    int type = 0;
    char formatted[48] = {};
};

class MachineControlTypeDialog : public SelectionDialog {
public:
    explicit MachineControlTypeDialog(int level);

    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
};

// The timed confirmation of one protocol's switch; `requested` 1 switches
// it on, 0 off.
class MachineControlMessageDialog : public MessageTimeoutDialog {
public:
    static constexpr int kTicks = 40;  // two seconds of dialog ticks

    void Initialize() override;
    int Requested() const { return requested; }

protected:
    MachineControlMessageDialog(const char *line0, int requested, int level);
    // The protocol's name in the log line, its live switch and its
    // preference.
    virtual const char *Protocol() const = 0;
    virtual bool Enabled() const = 0;
    virtual void Enable(int on) const = 0;
    virtual void StorePreference(int on) const = 0;

private:
    int requested;
};

class NinePinControlDialog : public MachineControlMessageDialog {
public:
    NinePinControlDialog(int requested, int level);

protected:
    const char *Protocol() const override { return "9-pin"; }
    bool Enabled() const override;
    void Enable(int on) const override;
    void StorePreference(int on) const override;
};

class MIDIControlDialog : public MachineControlMessageDialog {
public:
    MIDIControlDialog(int requested, int level);

protected:
    const char *Protocol() const override { return "MMC"; }
    bool Enabled() const override;
    void Enable(int on) const override;
    void StorePreference(int on) const override;
};
