// The notice a mount gives when the system volume has too little room for
// record recovery: the two lines it is given. Any key first says where room
// must be made ("DELETE FILES IN" / "D:Archive") and waits for that page to
// be dismissed; then, with the disks mounted, the save volume's recovery
// files are deleted and the disks let go without a save (the quick
// unmount), its failure reported by the unmount report.
#pragma once

#include "dialog/MessageDialog.h"

class RecordRecoverLowSpaceDialog : public MessageProgressDialog {
public:
    RecordRecoverLowSpaceDialog(const char *line0, const char *line1, int level);
    ~RecordRecoverLowSpaceDialog() override;
    int ButtonPress(unsigned key) override;
};
