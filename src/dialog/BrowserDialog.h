// "BROWSE:", the first step of the file browser: the archive kind of the
// storage device chooser (mounted audio disks may be chosen; tape drives,
// which hold no folders, are not listed), with the highlighted device's
// capacity at column 10 of line 0 (five blanks for a device without one).
//
// | key or event             | what the page does                                      |
// |--------------------------|---------------------------------------------------------|
// | UP, DOWN, wheel, letters | the chooser's; the capacity follows the device          |
// | SPACE                    | the chooser's free-room message                         |
// | ERASE, SLIDE, CUT, COPY, | " PRESS ENTER TO " / " SELECT A DRIVE " for a second;    |
// | PASTE, MOVE, LISTEN,     | the device stays                                        |
// | INSERT SPACE             |                                                         |
// | ENTER, STOP (FP)         | the chooser's checks, then the browser of the volume    |
// |                          | (its root barred on a mounted audio disk outside expert  |
// |                          | mode; new folders allowed) under "    READING     ", or   |
// |                          | the network login when the volume needs one; the page   |
// |                          | stays under it                                          |
// | any key but CANCEL and   | ignored while the optical drive is loading              |
// | MENU/PREV, the wheel     |                                                         |
#pragma once

#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/StorageDeviceDialog.h"

class StaticField;

class BrowserDialog : public ArchiveStorageDeviceDialog, public NamedPage {
public:
    explicit BrowserDialog(int level);
    void AddFields() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Accept() override;
    void Refresh() override;
    const char *ClassName() const override { return "BrowserDialog"; }

    static constexpr int kCapacityColumn = 10;
    static constexpr int kCapacityWidth = 5;

private:
    ::StaticField *capacityField = nullptr;
};
