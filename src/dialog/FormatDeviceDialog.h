// The expert menu's FORMAT DISK: the drive's own format of a disk device
// (quick or full), run later as a background job.
//
// FormatDeviceDialog, "FORMAT DISK:" (unformatted disks listed), made at
// chain level 0 so every end leaves the menu open:
// | what is chosen                      | what the page does                          |
// |-------------------------------------|---------------------------------------------|
// | the boot or archive volume          | "CAN'T INIT THE  " / "SYSTEM DISK     "     |
// | a disk the engine has mounted       | " CAN'T FORMAT " / " A MOUNTED DISK "       |
// | any other                           | "FORMAT DISK %s?" ("FORMAT DVD-RAM?",       |
// |                                     | "FORMAT BD-RE?"), NO first; NO: "FORMAT     |
// |                                     | CANCELLED"                                  |
// | then                                | the optical drive let go by the host; the   |
// |                                     | drive checked under "    CHECKING    " and  |
// |                                     | its volume mounted once to learn whether it |
// |                                     | holds data; a disk device goes on to        |
// |                                     | FormatTypeDialog, anything else is "NOT     |
// |                                     | IMPLEMENTED"                                |
//
// FormatTypeDialog, "FORMAT TYPE:" over QUICK and FULL: a volume that holds
// data asks "ERASE OLD DATA?" (NO first); a background job still running
// refuses (" TASK RUNNING!  " / "   TRY LATER    ", nothing queued). Going
// on, a volume other than the optical drive is let go by the host first,
// then one format job (event 39) is queued naming that very volume (bit 16
// set, the volume in bits 8-15, the type in bits 0-7), so the job formats
// the disk the user named and no other, and "FORMATTING DISK:" is shown.
// Not going on, the optical drive's host volumes are mounted again and
// "FORMAT CANCELLED" is shown.
#pragma once

#include "dialog/SelectionDialog.h"
#include "dialog/StorageDeviceDialog.h"

class FormatDeviceDialog : public AudioStorageDeviceDialog {
public:
    // `menuValue` is the opening entry's level, kept and not used.
    FormatDeviceDialog(int menuValue, int level);
    int Accept() override;
    int MenuValue() const { return menuValue; }

private:
    int menuValue;
};

class FormatTypeDialog : public SelectionDialog {
public:
    enum FormatType { kQuick = 0, kFull = 1 };

    FormatTypeDialog(int volume, int hasData, int level);
    const char *FormatString() override;
    int InitialValue() override { return kQuick; }
    int Accept() override;

    // The format job's parameter for a volume and a type.
    static unsigned JobParameter(int volume, int type);

    int Volume() const { return volume; }
    int HasData() const { return hasData; }

private:
    int volume;
    int hasData;
};
