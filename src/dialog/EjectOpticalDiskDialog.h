// The front panel's EJECT CD/DVD: "EJECT CD/DVD?" (NO first); YES opens the
// host-connected optical drive under "    EJECTING    ". The page closes
// whatever the answer or the drive's result.
#pragma once

#include "dialog/SelectionDialog.h"

class EjectOpticalDiskDialog : public SelectionDialog {
public:
    explicit EjectOpticalDiskDialog(int level);
    const char *FormatString() override;
    int InitialValue() override { return 0; }
    int Accept() override;
};
