/*
 * Shows the storage devices with the highlighted one's capacity, and opens the file browser on the
 * device accepted. The base chooser handles keys and wheel first; Refresh() then looks the
 * capacity up again, so the figure follows the highlight. While DVD_status is negative, input is
 * dropped except for the two keys that leave the page.
 */
#include "dialog/BrowserDialog.h"

#include <cstdio>

#include "dialog/BrowseFileDialog.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/Field.h"
#include "dialog/PanelKey.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "panel/BlinkOpBlock.h"
#include "settings/Options.h"

namespace {

constexpr int kCapacityFieldID = 2;

// Owns the page it is given: without a manager it is deleted.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

// The edit keys, which choose nothing here: ERASE, SLIDE, CUT, COPY,
// PASTE, MOVE, LISTEN and INSERT SPACE.
bool IsEditKey(unsigned key)
{
    switch (key) {
    case 75:
    case 76:
    case 78:
    case 79:
    case 80:
    case 81:
    case 95:
    case 390: return true;
    default: return false;
    }
}

}  // namespace

BrowserDialog::BrowserDialog(int level) : ArchiveStorageDeviceDialog("BROWSE:", 1, 0, 0, level, false) {}

void BrowserDialog::AddFields()
{
    capacityField = new ::StaticField(kCapacityFieldID, kCapacityColumn, 0, "     ");
    AddField(capacityField);
    ArchiveStorageDeviceDialog::AddFields();
}

void BrowserDialog::Initialize()
{
    ArchiveStorageDeviceDialog::Initialize();
    Refresh();
}

void BrowserDialog::Refresh()
{
    ArchiveStorageDeviceDialog::Refresh();
    if (!capacityField)
        return;
    // If field 1 is no ValueField, the capacity is taken as -1 and blanks are shown.
    auto *devices = dynamic_cast<ValueField *>(Field(1));
    const long long capacity = devices ? LookupDeviceCapacity(devices->Value()) : -1;
    char size[32] = {}, text[8];
    if (capacity >= 0)
        FileSystem::SizeString(size, capacity);
    // Pads and cuts to exactly five columns, so a shorter size wipes a longer one.
    std::snprintf(text, sizeof text, "%-5.5s", size);
    capacityField->Label(text);
    capacityField->Show();
}

int BrowserDialog::ButtonPress(unsigned key)
{
    using namespace panelkey;
    if (DVD_status < 0 && key != kCancel && key != kMenuPrev)
        return Continue();
    const int result = ArchiveStorageDeviceDialog::ButtonPress(key);
    if (IsEditKey(key))
        Brief(" PRESS ENTER TO ", " SELECT A DRIVE ");
    // These keys may have closed or covered the page, so it is not redrawn.
    if (key == kEnter || key == kMenuPrev || key == kCancel)
        return result;
    Refresh();
    return result;
}

int BrowserDialog::Wheel(int movement, unsigned counter)
{
    if (DVD_status < 0)
        return Continue();
    const int result = ArchiveStorageDeviceDialog::Wheel(movement, counter);
    Refresh();
    return result;
}

int BrowserDialog::Accept()
{
    if (ArchiveStorageDeviceDialog::Accept() < 0)
        return Continue();
    const bool mountedAudio = theRI8 && theRI8->IsMountedAudioVolume(SelectedVolumeID());
    // Barred only for mounted audio without the expert flag.
    const bool allowRoot = !(mountedAudio && !MORVA_expertFlag);
    if (RequiresNetworkLogin()) {
        Push(new ServerBrowseFileUserNameDialog(0, Level() + 1));
    } else {
        // The block lives until the push is done, covering the explorer's opening.
        BlinkOpBlock block(this, "    READING     ");
        Push(new BrowseFileDialog(SelectedVolumeExplorer(), Level() + 1, true, allowRoot));
    }
    return Continue();
}
