/*
 * Turns a two-choice page into one drive command: Choice() counts the answers in format-string
 * order, NO 0 and YES 1, and both paths end in Complete().
 */
#include "dialog/EjectOpticalDiskDialog.h"

#include "file/FileSystem.h"
#include "panel/BlinkOpBlock.h"

EjectOpticalDiskDialog::EjectOpticalDiskDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *EjectOpticalDiskDialog::FormatString() { return "EJECT CD/DVD?\n    &NO    &YES"; }

int EjectOpticalDiskDialog::Accept()
{
    if (Choice() == 1) {
        BlinkOpBlock block(this, "    EJECTING    ");
        if (FileSystem *fs = theFileSystem)
            (void)fs->EjectMedia(FileSystem::UseHostConnectedDVD(), 0, 0);  // a drive that fails stays as it is
    }
    return Complete();
}
