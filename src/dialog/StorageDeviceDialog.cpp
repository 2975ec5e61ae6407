#include "dialog/StorageDeviceDialog.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "filelib/CFTManager.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kColumns = 16;
constexpr int kMaxValues = 50;
constexpr int kBriefTicks = 20;
// The file system manager's answer for a network server address that is
// not one.
constexpr int kInvalidServerAddress = -10000;
// Optical-drive status words while the drive cannot be used yet.
constexpr unsigned long kNoMedium = 0x8000A003ul, kDoorOpen = 0x8000A012ul, kNotReady = 0x8000A00Cul;

bool IsAudioDisk(int id) { return id >= 0 && id <= 9; }

}  // namespace

StorageDeviceDialog::StorageDeviceDialog(const char *title, const FileSystem::ScanOptions &admits, int purpose,
                                         int level)
    : FieldDialog(level, 0, 0), title(title), admits(admits), purpose(purpose)
{}

StorageDeviceDialog::~StorageDeviceDialog()
{
    FileSystem::DeleteDevices(devices);
    FileSystem *fs = theFileSystem;
    if (fs && selected != -1 && !(theRI8 && theRI8->IsMountedAudioVolume(selected))) {
        if (FileVolume *volume = fs->Volume(selected); volume && volume->IsMounted()) {
            (void)volume->Unmount(1);
            volume->ClearFileListEntries();
        }
        (void)fs->Unlock(selected, 0, 0);
    }
    if (MORVA_useCFTFlag && theRecoveryManager)
        theRecoveryManager->Resume(true);
}

void StorageDeviceDialog::Brief(const char *line0, const char *line1)
{
    PushModal(new MessageTimeoutDialog(line0, line1, 0, kBriefTicks));
}

void StorageDeviceDialog::Notice(const char *line0, const char *line1)
{
    PushModal(new MessageDialog(line0, line1, 0));
}

void StorageDeviceDialog::NothingFound() { (void)Message(" STORAGE DEVICE", "   NOT FOUND", 1); }

void StorageDeviceDialog::PreselectSaveVolume()
{
    FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    selected = save ? save->VolumeID() : -1;
}

void StorageDeviceDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title ? title : ""));
    deviceField = new ValueField(1, 0, 1, kColumns, nullptr, 0, 1);
    deviceField->FuncPtr(&StorageDeviceDialog::AdjustValue);
    AddField(deviceField);
}

void StorageDeviceDialog::Initialize()
{
    FieldDialog::Initialize();
    CursorOff();
    {
        BlinkOpBlock block(this, "    LOADING     ");
        // A disc job holds the optical drive (a negative status) only for a
        // moment; the list waits for it.
        while (DVD_status < 0) {
            ShowDVDStatus();
            (void)RTXTask::Sleep(291);
        }
        block.Text("    SCANNING    ");
        if (Controller *c = theController)
            (void)c->Stop(0);
        if (MORVA_useCFTFlag && theRecoveryManager)
            theRecoveryManager->Suspend(false);
        Scan();
    }
    Refresh();
    if (devices.isEmpty()) {
        NothingFound();
        return;
    }
    int index = 0;
    for (int i = 0; i < DeviceCount(); ++i)
        if (LookupDeviceID(i) == selected && selected != -1) {
            index = i;
            break;
        }
    if (deviceField)
        deviceField->SetValue(index);
}

void StorageDeviceDialog::Scan()
{
    if (deviceField)
        deviceField->ResetValues();
    FileSystem *fs = theFileSystem;
    if (!fs)
        return;
    fs->UnMountFloppy(1);
    FileSystem::ScanOptions options = admits;
    if (!options.rescan)
        FileSystem::DeleteDevices(devices);
    fs->ScanDevices(devices, options);
    int position = 0;
    for (CStorageDeviceData *row = devices.peekHead(); position < kMaxValues; ++position) {
        if (position >= devices.numberOfItems())
            break;
        if (!row) {
            RTXDebug::Printf("No iter for deviceField ofs %x\n", position);
            break;
        }
        if (deviceField)
            deviceField->AddValue(row->Label());
        row = devices.next(row);
    }
}

const CStorageDeviceData *StorageDeviceDialog::Row(int index) const
{
    if (index < 0)
        return nullptr;
    const CStorageDeviceData *row = devices.peekHead();
    for (int i = 0; row && i < index; ++i)
        row = devices.next(const_cast<CStorageDeviceData *>(row));
    return row;
}

int StorageDeviceDialog::LookupDeviceID(int index) const
{
    const CStorageDeviceData *row = Row(index);
    return row ? row->ID() : -1;
}

const char *StorageDeviceDialog::LookupDeviceDesc(int index) const
{
    const CStorageDeviceData *row = Row(index);
    return row ? row->ShortName() : "?";
}

long long StorageDeviceDialog::LookupDeviceCapacity(int index) const
{
    const CStorageDeviceData *row = Row(index);
    return row ? row->Capacity() : -1;
}

void StorageDeviceDialog::AdjustValue(int index)
{
    Display *display = theDisplay;
    if (!display || !deviceField)
        return;
    char line[48];
    std::snprintf(line, sizeof line, "%s:%-14s", deviceField->Name() ? deviceField->Name() : "",
                  LookupDeviceDesc(index));
    line[kColumns] = 0;
    display->Lcd()->WriteString(0, 1, line, 1);
}

void StorageDeviceDialog::Refresh()
{
    FieldDialog::Refresh();
    if (deviceField && !devices.isEmpty())
        AdjustValue(deviceField->Value());
}

int StorageDeviceDialog::ButtonPress(unsigned key)
{
    if (DVD_status < 0 && key != panelkey::kCancel && key != panelkey::kMenuPrev)
        return Continue();
    if (key == panelkey::kSpace && deviceField && theFileSystem) {
        const int id = LookupDeviceID(deviceField->Value());
        char path[4] = {FileSystem::VolumeToLetter(id), ':', 0, 0};
        const long long room = id < 0 ? -1 : theFileSystem->FreeBytes(path);
        if (room >= 0) {
            char size[32] = {}, line[48];
            FileSystem::SizeString(size, room);
            std::snprintf(line, sizeof line, " %.30s AVAILABLE", size);
            Notice(line, "PRESS ANY BUTTON");
        }
    }
    return FieldDialog::ButtonPress(key);
}

int StorageDeviceDialog::Wheel(int movement, unsigned counter)
{
    if (DVD_status < 0)
        return Continue();
    return FieldDialog::Wheel(movement, counter);
}

int StorageDeviceDialog::Tick()
{
    CursorOff();
    const long status = DVD_status;
    if (status >= 0) {
        if (lastDriveStatus != 0) {
            {
                BlinkOpBlock block(this, "    SCANNING    ");
                Scan();
            }
            Refresh();
            lastDriveStatus = 0;
        }
    } else {
        if (blinkCountdown == 0) {
            blinkCountdown = 5;
            blinkPhase = !blinkPhase;
            const unsigned long word = (unsigned long)status & 0xFFFFFFFFul;
            const char *what = word == kNoMedium || word == kDoorOpen ? "  UNLOADING   "
                               : word == kNotReady                    ? "   LOADING    "
                                                                      : "   WORKING    ";
            const char mark = blinkPhase ? '+' : ' ';
            char line[24];
            std::snprintf(line, sizeof line, "%c%-14.14s%c", mark, what, mark);
            if (Display *display = theDisplay)
                display->Lcd()->WriteString(0, 1, line, 1);
        } else {
            --blinkCountdown;
        }
        lastDriveStatus = status;
    }
    return Dialog::Tick();
}

int StorageDeviceDialog::Accept()
{
    FileSystem *fs = theFileSystem;
    networkLogin = 0;
    selected = deviceField ? LookupDeviceID(deviceField->Value()) : -1;
    if (Controller *c = theController)
        c->ArchiveWriteMode(0);
    if (!fs || selected == FileSystem::kWebID)
        return 0;
    (void)purpose;  // only a writing job (2) changes what the optical drive gives; no such kind is built here
    explorer = fs->DirExplorer(selected);
    if (selected == FileSystem::kFloppyID) {
        if (fs->IsEmpty(selected)) {
            RTXDebug::Printf("No floppy found\n");
            Notice("NO FLOPPY FOUND", "PRESS ANY BUTTON");
            return -1;
        }
    } else if (selected == FileSystem::kDVDID) {
        if (DVD_status > 0) {
            ShowDVDStatus();
            Notice(" TASK RUNNING!  ", "   TRY LATER    ");
            return -1;
        }
        err::Code status;
        {
            BlinkOpBlock block(this, "    CHECKING    ");
            status = fs->GetMediaStatus(selected, 1);
        }
        if (status == err::SCSIDeviceBusy)
            return -1;
        if (status == err::FormatError) {
            Brief("  DISK FORMAT   ", "  IN PROGRESS   ");
            return -1;
        }
        if (status != err::NoSCSIDevice && fs->IsEmpty(selected)) {
            Brief("     INSERT     ", "      DISK      ");
            (void)fs->EjectMedia(selected, 0, 0);
            return -1;
        }
    } else if (selected == FileSystem::kNetworkID) {
        int rc;
        {
            BlinkOpBlock block(this, "    MOUNTING    ");
            rc = int(fs->MountNetVolume(0));
        }
        if (rc == kInvalidServerAddress) {
            Notice(" SERVER IP ADDR ", "   IS INVALID   ");
            return -1;
        }
        if (rc != 0)
            networkLogin = 1;
    } else if (IsAudioDisk(selected)) {
        Controller *c = theController;
        ::Prefs *prefs = c ? c->Prefs() : nullptr;
        if (prefs && !prefs->IsDiskIDEnabled(selected)) {
            char line[24];
            std::snprintf(line, sizeof line, "   DISK ID: %c", FileSystem::VolumeToLetter(selected));
            Brief(line, "  IS DISABLED  ");
            return -1;
        }
    }
    return 0;
}

AudioStorageDeviceDialog::AudioStorageDeviceDialog(const char *title, int unformatted, int level)
    : StorageDeviceDialog(
          title,
          [&] {
              FileSystem::ScanOptions o;
              o.host = o.optical = o.disks = true;
              o.unmounted = unformatted != 0;
              o.rescan = true;
              return o;
          }(),
          1, level)
{}

void AudioStorageDeviceDialog::Initialize()
{
    PreselectSaveVolume();
    StorageDeviceDialog::Initialize();
}

int AudioStorageDeviceDialog::Accept()
{
    const int result = StorageDeviceDialog::Accept();
    if (result < 0)
        return result;
    FileSystem *fs = theFileSystem;
    if (fs && SelectedVolumeID() == FileSystem::kDVDID && !fs->IsWriteableDisk(SelectedVolumeID())) {
        Brief("INSERT WRITEABLE", "      DISK      ");
        (void)fs->EjectMedia(SelectedVolumeID(), 0, 1);
        return -1;
    }
    return 0;
}

AudioUnmountStorageDeviceDialog::AudioUnmountStorageDeviceDialog(const char *title, int level)
    : StorageDeviceDialog(
          title,
          [] {
              FileSystem::ScanOptions o;
              o.system = MORVA_expertFlag != 0;
              o.host = o.optical = true;
              return o;
          }(),
          0, level)
{}

void AudioUnmountStorageDeviceDialog::Initialize()
{
    PreselectSaveVolume();
    StorageDeviceDialog::Initialize();
}
