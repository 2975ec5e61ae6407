// "INSTALL FIRMWARE" of "MADI SETTINGS:": the MADI card's firmware images
// of the recorder's drivers folder ("madi.bin.<a>.<b>.<version>"), the
// installed one marked "-INST", and their installation into the card.
//
// | state      | what the page does                                                    |
// |------------|-----------------------------------------------------------------------|
// | listing    | "MADI FIRMWARE" / "IS CURRENT", "IS NOT CURRENT" or "IS NOT MORVA"    |
// |            | (another maker's firmware: nothing marked), then "INSTALL FIRMWARE" / |
// |            | "VERSION: xxxxxxx" on the folder's last image; no image: "NO MADI     |
// |            | FIRMWARE" / "UPDATES FOUND" and the page closes with it               |
// | confirming | ENTER asks "INSTALL FIRMWARE" / "VER %s?", then "ARE YOU SURE?"; any  |
// |            | NO closes the page and nothing is programmed                          |
// | installing | the sync processor card programs the card from the image; the second  |
// |            | line shows "+ 42% COMPLETE +", rewritten every sixth tick with the    |
// |            | marker alternating; CANCEL, the MENU keys and ENTER do nothing        |
// |            | meanwhile (the page must stay while the card is being programmed)     |
// | finished   | "FIRMWARE INSTALL" / "SUCCESSFUL", then "REBOOT TO ENABLE" /          |
// |            | "FIRMWARE CHANGES"; or "FIRMWARE INSTALL" / "FAILED"; the page closes |
// |            | with the message                                                      |
//
// The list comes from the shell's firmware service (shell hooks), the card
// is reached through the audio hardware interface (device 6). The new
// firmware runs after a restart; nothing is stored in the preferences.
// Runs on the dialog manager's task; the programming runs in the card and
// is only polled from the 20 Hz tick.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "panel/ShellHooks.h"

class ValueField;

class MADIUpdateFirmwareDialog : public FieldDialog, public NamedPage {
public:
    explicit MADIUpdateFirmwareDialog(int level);
    ~MADIUpdateFirmwareDialog() override;
    const char *ClassName() const override { return "MADIUpdateFirmwareDialog"; }
    void Initialize() override;
    void AddFields() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    int Cancel() override;
    int Tick() override;

    // The MADI card's device number in the audio hardware interface.
    static constexpr int kMADIDevice = 6;
    // The choices, one an image in list order ("&09-INST" or "&07     ").
    const char *Choices() const { return choices; }
    bool Installing() const { return installing; }

private:
    SoftwareUpdate *list = nullptr;
    int count = 0;
    char *choices = nullptr;
    ValueField *version = nullptr;
    bool installing = false;
    bool markerOn = false;
    int countdown = 0;
};
