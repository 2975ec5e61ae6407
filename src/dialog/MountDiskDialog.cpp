/*
 * Turns the picked volume into a direct mount or a confirm page, which rewrites the main-disk
 * preferences before it touches any disk. Where either page mounts, it hands CommonMount's result
 * to CommonAfterMount. The preferences and theRI8's mounted flag decide which steps run.
 */
#include "dialog/MountDiskDialog.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kMirrorConfigured = 0x80;

::Prefs *ThePrefs()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

}  // namespace

MountDiskDialog::MountDiskDialog(int level) : AudioStorageDeviceDialog("MOUNT DISK:", 0, level) {}

int MountDiskDialog::Accept()
{
    const int refused = AudioStorageDeviceDialog::Accept();
    // A negative answer from the base keeps this page open, before the selection is read.
    if (refused < 0)
        return Continue();
    const int volume = SelectedVolumeID();
    ::Prefs *prefs = ThePrefs();
    if (prefs && volume == prefs->SingleDiskConfigID() && !(prefs->DualDiskMirrorID() & kMirrorConfigured)) {
        if (theRI8 && theRI8->MountedFlag())
            return Complete();
        const int result = CommonMount(0);
        return CommonAfterMount(result, 0, 0, 1);
    }
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new MountDiskConfirmDialog(volume, Level() + 1));
    return Continue();
}

MountDiskConfirmDialog::MountDiskConfirmDialog(int volume, int level) : SelectionDialog(level, 0, 0), volume(volume) {}

const char *MountDiskConfirmDialog::FormatString()
{
    if (working)
        return "MOUNT DISK:\n+   WORKING    +";
    const char *label = "?";
    if (FileSystem *fs = theFileSystem)
        if (FileVolume *v = fs->Volume(volume))
            label = v->DriveLabel();
    // The label is cut to three characters, so the text needs at most 34 bytes with its
    // terminator.
    std::snprintf(formatted, sizeof formatted, "SWITCH TO ID %.3s?\n    &NO    &YES", label);
    return formatted;
}

int MountDiskConfirmDialog::Accept()
{
    if (Choice() != 1)
        return Complete();
    Controller *c = theController;
    if (::Prefs *prefs = ThePrefs()) {
        prefs->SingleDiskConfigID(volume);
        // Clears just the mirror bit and keeps the others: 0x82 becomes 0x02.
        prefs->DualDiskMirrorID(prefs->DualDiskMirrorID() & ~kMirrorConfigured);
        char name[FileSystem::kNameSize] = {};
        if (FileSystem *fs = theFileSystem)
            fs->GetDeviceName(volume, name);
        prefs->SingleDiskConfigName(name);
        (void)c->DirtyState(4);
    }
    // Must be set before Initialize, since FormatString chooses its text by it.
    working = 1;
    Initialize();
    if (!theRI8 || !theRI8->MountedFlag()) {
        if (c)
            (void)c->SaveState(0);
    } else if (const int result = CommonUnmount(0, 0, 0)) {
        // A nonzero unmount result ends here, so the new disk isn't mounted, though the
        // preferences already name it.
        return CommonAfterUnmount(result, 0, 0);
    }
    const int result = CommonMount(0);
    return CommonAfterMount(result, 0, 0, 1);
}
