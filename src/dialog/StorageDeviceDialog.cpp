/*
 * Lists the volumes a job may use, lets the user pick one and gets it ready for the job. Scan
 * fills the device list and the field, whose value is a row index that LookupDeviceID turns back
 * into a volume ID. The base Accept sets the selected volume and its explorer after checking the
 * medium or mounting the network; derived pages call it first and then add their own refusals. A
 * negative result from Accept refuses the choice and zero lets it go on. Tick and the key handlers
 * follow the global DVD_status, and the list is scanned again once the drive has settled.
 */
#include "dialog/StorageDeviceDialog.h"

#include <cstdio>

#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "file/MorvaDirExplorer.h"
#include "file/NetServer.h"
#include "filelib/CFTManager.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kColumns = 16;
constexpr int kMaxValues = 50;
constexpr int kBriefTicks = 20;
// Optical-drive status words while the drive cannot be used yet.
constexpr unsigned long kNoMedium = 0x8000A003ul, kDoorOpen = 0x8000A012ul, kNotReady = 0x8000A00Cul;

bool IsAudioDisk(int id) { return id >= 0 && id <= 9; }

::Prefs *CurrentPrefs()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

}  // namespace

StorageDeviceDialog::StorageDeviceDialog(const char *title, const FileSystem::ScanOptions &admits, int purpose,
                                         int level)
    : FieldDialog(level, 0, 0), title(title), admits(admits), purpose(purpose)
{}

StorageDeviceDialog::~StorageDeviceDialog()
{
    FileSystem::DeleteDevices(devices);
    FileSystem *fs = theFileSystem;
    // A volume in use for audio or by a job must stay mounted and locked, since that use goes on
    // after this page is gone. With -1 nothing was selected and there is nothing to release.
    if (fs && selected != -1 && !(theRI8 && theRI8->IsMountedAudioVolume(selected)) && !HeldByJob(selected)) {
        if (FileVolume *volume = fs->Volume(selected); volume && volume->IsMounted()) {
            (void)volume->Unmount(1);
            volume->ClearFileListEntries();
        }
        (void)fs->Unlock(selected, 0, 0);
    }
    // The counterpart of the Suspend in Initialize, under the same two conditions.
    if (MORVA_useCFTFlag && theRecoveryManager)
        theRecoveryManager->Resume(true);
}

// A volume can be held in two places: by the background task manager, or by the archiver, whose
// device counts just while its state is not idle.
bool StorageDeviceDialog::HeldByJob(int id)
{
    if (BackgroundTaskManager *tasks = theBackgroundTaskManager; tasks && tasks->HoldsVolume(id))
        return true;
    const Archiver *archiver = theArchiver;
    return archiver && archiver->State() != Archiver::kIdle && archiver->Device() == id;
}

// Closes by itself after kBriefTicks, whereas Notice stays until it is answered.
void StorageDeviceDialog::Brief(const char *line0, const char *line1)
{
    PushModal(new MessageTimeoutDialog(line0, line1, 0, kBriefTicks));
}

void StorageDeviceDialog::Notice(const char *line0, const char *line1)
{
    PushModal(new MessageDialog(line0, line1, 0));
}

int StorageDeviceDialog::NeedsExplorer()
{
    // Every slot keeps a browser once a scan handed it out, so the browser
    // alone does not tell whether a volume is still there: a removable
    // drive whose medium was taken out after the scan, or a slot whose file
    // system and device are both gone, has none to offer. The floppy and
    // the optical drive were asked about their medium already; the network
    // volume is reached through its login.
    if (FileSystem *fs = theFileSystem; explorer && fs && selected != FileSystem::kNetworkID) {
        FileVolume *volume = fs->Volume(selected);
        const bool drive = fs->DeviceForVolume(selected) != nullptr;
        const bool asked = selected == FileSystem::kFloppyID || selected == FileSystem::kDVDID;
        if (!volume || (!drive && !volume->IsValid()) || (drive && !asked && fs->IsEmpty(selected)))
            explorer = nullptr;
    }
    // Also null when Accept got no explorer for the volume at all. A return of 0 therefore
    // guarantees the derived pages an explorer they can use.
    if (explorer)
        return 0;
    Notice(" NO DISK FOUND  ", "PRESS ANY BUTTON");
    return -1;
}

void StorageDeviceDialog::NothingFound() { (void)Message(" STORAGE DEVICE", "   NOT FOUND", 1); }

void StorageDeviceDialog::PreselectSaveVolume()
{
    FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    // Without a save volume this is -1, which Initialize treats as no preselection and so starts
    // on the first row.
    selected = save ? save->VolumeID() : -1;
}

void StorageDeviceDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title ? title : ""));
    deviceField = new ValueField(1, 0, 1, kColumns, nullptr, 0, 1);
    // The field's value is just a row index; AdjustValue is hooked in to write the device's name
    // for it.
    deviceField->FuncPtr(&StorageDeviceDialog::AdjustValue);
    AddField(deviceField);
}

void StorageDeviceDialog::Initialize()
{
    FieldDialog::Initialize();
    CursorOff();
    {
        BlinkOpBlock block(this, "    LOADING     ");
        // The optical drive loading or unloading (a negative status) is
        // waited for, but no longer than the drive's own limit for becoming
        // ready: a door left open would otherwise keep the keys from ever
        // being read. The tick then shows the drive state.
        const long long start = RTXSystem::Time();
        while (DVD_status < 0 && RTXSystem::Time() - start < kDriveWaitMicros) {
            ShowDVDStatus();
            (void)RTXTask::Sleep(291);
        }
        block.Text("    SCANNING    ");
        if (Controller *c = theController)
            (void)c->Stop(0);
        // Stays suspended after the scan, until the destructor resumes it, so the recovery manager
        // is held off for the whole life of the page.
        if (MORVA_useCFTFlag && theRecoveryManager)
            theRecoveryManager->Suspend(false);
        Scan();
    }
    Refresh();
    if (devices.isEmpty()) {
        NothingFound();
        return;
    }
    // The stored archive device replaces whatever a derived page preselected, so a page with its
    // own preselection must switch the link off first.
    if (archiveLink)
        if (::Prefs *prefs = CurrentPrefs())
            selected = prefs->ArchiveDevice();
    // With rows of IDs 12, 3 and 20 and 3 selected, the index becomes 1. If the selected volume is
    // no longer listed the index stays 0, the first row.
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
    // Scan runs again from Tick. Without the rescan option the rows of the last scan are deleted
    // here, while with it ScanDevices is handed the existing list.
    if (!options.rescan)
        FileSystem::DeleteDevices(devices);
    fs->ScanDevices(devices, options);
    int position = 0;
    // Position and row advance together, so value n of the field stands for row n of the list.
    // LookupDeviceID depends on that match. At most kMaxValues rows go into the field.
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

// Walks from the head, so index 2 takes two steps. A negative index or one past the end gives
// null, which the lookups below turn into -1 or "?".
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
    // The name is padded to 14 characters so that a short one overwrites the rest of a longer one
    // shown before. The zero at index 16 then cuts the line to the width of the LCD.
    line[kColumns] = 0;
    display->Lcd()->WriteString(0, 1, line, 1);
}

void StorageDeviceDialog::Refresh()
{
    FieldDialog::Refresh();
    // The base draws first, then the device line goes over its row. An empty list has no name to
    // write.
    if (deviceField && !devices.isEmpty())
        AdjustValue(deviceField->Value());
}

int StorageDeviceDialog::ButtonPress(unsigned key)
{
    // While the drive is busy the user can still leave, but cannot accept a row from a list that
    // Tick is about to scan again.
    if (DVD_status < 0 && key != panelkey::kCancel && key != panelkey::kMenuPrev)
        return Continue();
    if (key == panelkey::kSpace && deviceField && theFileSystem) {
        const int id = LookupDeviceID(deviceField->Value());
        char path[4] = {FileSystem::VolumeToLetter(id), ':', 0, 0};
        // An index without a row gives -1 and no message, while a full volume gives 0 and is still
        // reported.
        const long long room = id < 0 ? -1 : theFileSystem->FreeBytes(path);
        if (room >= 0) {
            char size[32] = {}, line[48];
            FileSystem::SizeString(size, room);
            // At most 1 + 30 + 10 = 41 characters, which fits the 48-byte buffer with its
            // terminator.
            std::snprintf(line, sizeof line, " %.30s AVAILABLE", size);
            Notice(line, "PRESS ANY BUTTON");
        }
    }
    // The space key is passed on as well, after its message.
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
        // A nonzero value is left over from ticks on which the drive was busy. The first tick
        // after that scans once and clears it, so an idle drive causes no further scans.
        if (lastDriveStatus != 0) {
            {
                BlinkOpBlock block(this, "    SCANNING    ");
                Scan();
            }
            // The list may be shorter now: the index is brought back into it.
            if (deviceField && deviceField->Value() >= DeviceCount())
                deviceField->Value(DeviceCount() > 0 ? DeviceCount() - 1 : 0);
            Refresh();
            lastDriveStatus = 0;
        }
    } else {
        // Drawn on one tick, then counted down from 5 to 0 over the next five, so the text is
        // rewritten and its marks toggle on every sixth tick.
        if (blinkCountdown == 0) {
            blinkCountdown = 5;
            blinkPhase = !blinkPhase;
            // Where long has 64 bits a negative status is sign-extended: 0xFFFFFFFF8000A003 must
            // be cut to 0x8000A003 to match the constants.
            const unsigned long word = (unsigned long)status & 0xFFFFFFFFul;
            const char *what = word == kNoMedium || word == kDoorOpen ? "  UNLOADING   "
                               : word == kNotReady                    ? "   LOADING    "
                                                                      : "   WORKING    ";
            const char mark = blinkPhase ? '+' : ' ';
            char line[24];
            // One mark, 14 characters and another mark fill the 16 columns exactly.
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
    Controller *c = theController;
    // The results of an earlier try are cleared first, because the page stays open after a refusal
    // and Accept can run again.
    networkLogin = 0;
    explorer = nullptr;
    selected = deviceField ? LookupDeviceID(deviceField->Value()) : -1;
    if (c)
        c->ArchiveWriteMode(0);
    // The web has no volume behind it, so it leaves before an explorer is looked up or the archive
    // device is stored.
    if (!fs || selected == FileSystem::kWebID)
        return 0;
    // A job that writes files and chose a blank disc writes them onto the
    // system volume first; they are burnt afterwards.
    if (selected == FileSystem::kDVDID && purpose == 2 && c) {
        const int id = selected;
        // An audio CD target accepts a blank CD or an open CD-DA and gives mode 3; a file target
        // accepts a blank DVD or CD and gives mode 2. Any other disc leaves mode 0 and the drive
        // selected. After a diversion the checks below see the system volume, so the optical ones
        // are skipped.
        if (cdAudioTarget) {
            if (fs->IsBlankCD_R(id) || fs->IsBlankCD_RW(id) || fs->IsOpenCD_DA(id)) {
                c->ArchiveWriteMode(3);
                selected = fs->GetSystemVolumeID();
            }
        } else if (fs->IsBlankDVD_R(id) || fs->IsBlankDVD_RW(id) || fs->IsBlankCD_R(id) || fs->IsBlankCD_RW(id)) {
            c->ArchiveWriteMode(2);
            selected = fs->GetSystemVolumeID();
        }
    }
    if (archiveLink)
        if (::Prefs *prefs = CurrentPrefs()) {
            // Stored after the diversion, so choosing a blank disc records the system volume as
            // the archive device.
            prefs->ArchiveDevice(selected);
            if (c)
                (void)c->DirtyState(Controller::kDirtyPrefs);
        }
    explorer = fs->DirExplorer(selected);
    if (selected == FileSystem::kFloppyID) {
        if (fs->IsEmpty(selected)) {
            RTXDebug::Printf("No floppy found\n");
            Notice("NO FLOPPY FOUND", "PRESS ANY BUTTON");
            return -1;
        }
    } else if (selected == FileSystem::kDVDID) {
        // Negative states are held back by ButtonPress, which leaves the positive ones to be
        // refused here.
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
        // Refused without a message; the page stays open and the user can press again.
        if (status == err::SCSIDeviceBusy)
            return -1;
        if (status == err::FormatError) {
            Brief("  DISK FORMAT   ", "  IN PROGRESS   ");
            return -1;
        }
        // NoSCSIDevice passes this test, so in that case no disk is asked for and no eject is
        // tried.
        if (status != err::NoSCSIDevice && fs->IsEmpty(selected)) {
            Brief("     INSERT     ", "      DISK      ");
            (void)fs->EjectMedia(selected, 0, 0);
            return -1;
        }
    } else if (selected == FileSystem::kNetworkID) {
        // The server's own answer tells an invalid address from a login
        // that is still needed (the mount's result is only "failed").
        int answer = NetServer::kServerOK;
        err::Code rc;
        {
            BlinkOpBlock block(this, "    MOUNTING    ");
            rc = fs->MountNetVolume(0, &answer);
        }
        if (rc != err::NoError && answer == NetServer::kBadServer) {
            Notice(" SERVER IP ADDR ", "   IS INVALID   ");
            return -1;
        }
        // Not a refusal: the flag is set and Accept still goes on to 0, so that the caller can
        // open the log-in.
        if (rc != err::NoError)
            networkLogin = 1;
    } else if (IsAudioDisk(selected)) {
        ::Prefs *prefs = CurrentPrefs();
        if (prefs && !prefs->IsDiskIDEnabled(selected)) {
            char line[24];
            std::snprintf(line, sizeof line, "   DISK ID: %c", FileSystem::VolumeToLetter(selected));
            Brief(line, "  IS DISABLED  ");
            return -1;
        }
    }
    // Reached once no check has refused, so the archiver keeps its old device after every -1
    // above. It is reset before it gets the new one, and left alone if the device is unchanged.
    if (Archiver *archiver = theArchiver; archiveLink && archiver && archiver->Device() != selected) {
        BlinkOpBlock block(this, "    WORKING     ");
        archiver->ResetDevice();
        archiver->Device(selected);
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
{
    // The disk jobs never touch the archive device, whichever Initialize
    // a job dialog runs.
    ArchiveLink(false);
}

void AudioStorageDeviceDialog::Initialize()
{
    ArchiveLink(false);
    // Sets the selection that the base Initialize then looks for in the scanned list.
    PreselectSaveVolume();
    StorageDeviceDialog::Initialize();
}

int AudioStorageDeviceDialog::Accept()
{
    const int result = StorageDeviceDialog::Accept();
    if (result < 0)
        return result;
    FileSystem *fs = theFileSystem;
    // This page has purpose 1, so the base never swaps a blank disc for the system volume, and the
    // optical ID still means the disc in the drive.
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
              // The system volume can be picked here when MORVA_expertFlag is set.
              o.system = MORVA_expertFlag != 0;
              o.host = o.optical = true;
              return o;
          }(),
          0, level)
{
    ArchiveLink(false);
}

void AudioUnmountStorageDeviceDialog::Initialize()
{
    // Must come before the base Initialize, which would otherwise replace the save volume with the
    // stored archive device.
    ArchiveLink(false);
    PreselectSaveVolume();
    StorageDeviceDialog::Initialize();
}

// ---- the archive, save, software, image and burnable kinds -----------------

namespace {

// The volumes the archive, save and software kinds share: the system, host
// and network volumes and the optical drive, the host volumes mounted first.
FileSystem::ScanOptions JobVolumes(bool audioDisks)
{
    FileSystem::ScanOptions o;
    o.system = o.host = o.network = o.optical = true;
    o.disks = audioDisks;
    o.rescan = true;
    return o;
}

}  // namespace

ArchiveStorageDeviceDialog::ArchiveStorageDeviceDialog(const char *title, int allowMounted, int unformatted,
                                                       int writing, int level)
    : ArchiveStorageDeviceDialog(title, allowMounted, unformatted, writing, level, true)
{}

// A writing page gets purpose 2, the one value for which the base Accept sends a blank disc's
// files to the system volume. A reading page gets 1 and keeps the drive selected.
ArchiveStorageDeviceDialog::ArchiveStorageDeviceDialog(const char *title, int allowMounted, int unformatted,
                                                       int writing, int level, bool tapes)
    : StorageDeviceDialog(
          title,
          [&] {
              FileSystem::ScanOptions o = JobVolumes(true);
              o.unmounted = unformatted != 0;
              o.tapes = tapes;
              return o;
          }(),
          writing ? 2 : 1, level),
      allowMounted(allowMounted)
{}

void ArchiveStorageDeviceDialog::Initialize()
{
    ::Prefs *prefs = CurrentPrefs();
    // Export type 2 makes the base Accept look for CD media and use write mode 3. It is read when
    // the page opens, before the user can accept.
    CDAudioTarget(prefs && prefs->ExportType() == 2);
    StorageDeviceDialog::Initialize();
}

int ArchiveStorageDeviceDialog::Accept()
{
    const int result = StorageDeviceDialog::Accept();
    if (result < 0)
        return result;
    // After a diversion this tests the system volume, which is where the files are going, and not
    // the optical drive.
    if (!allowMounted && theRI8 && theRI8->IsMountedAudioVolume(SelectedVolumeID())) {
        Notice(" CAN'T SAVE TO ", " A MOUNTED DISK ");
        return -1;
    }
    return NeedsExplorer();
}

// Purpose 0 when reading and 2 when saving, so a blank disc is diverted to the system volume just
// for a save.
SaveStorageDeviceDialog::SaveStorageDeviceDialog(const char *title, int reading, int audioDisks, int level)
    : StorageDeviceDialog(title, JobVolumes(audioDisks != 0), reading ? 0 : 2, level)
{}

int SaveStorageDeviceDialog::Accept()
{
    const int result = StorageDeviceDialog::Accept();
    if (result < 0)
        return result;
    const int id = SelectedVolumeID();
    if (theRI8 && theRI8->IsMountedAudioVolume(id)) {
        Notice(" CAN'T SAVE TO ", " A MOUNTED DISK ");
        return -1;
    }
    // Has to precede the use of the explorer below, which is not tested for null again.
    if (const int refused = NeedsExplorer(); refused < 0)
        return refused;
    MorvaDirExplorer *explorer = SelectedVolumeExplorer();
    if (FileSystem *fs = theFileSystem) {
        // The job page that follows works on the volume's files, so one that is not mounted yet is
        // mounted now.
        if (FileVolume *volume = fs->Volume(id); volume && !volume->IsMounted())
            (void)volume->Mount(1);
        if (id == fs->GetSystemVolumeID())
            explorer->InitClear();
    }
    return 0;
}

SoftwareStorageDeviceDialog::SoftwareStorageDeviceDialog(const char *title, int level)
    : StorageDeviceDialog(
          title,
          [] {
              // The web pseudo device is listed here, so that an update can
              // come from the web.
              FileSystem::ScanOptions o = JobVolumes(true);
              o.web = true;
              return o;
          }(),
          0, level)
{}

int SoftwareStorageDeviceDialog::Accept()
{
    const int result = StorageDeviceDialog::Accept();
    if (result < 0)
        return result;
    // The base returns for the web before it looks up an explorer, so NeedsExplorer would wrongly
    // report that no disk was found.
    return SelectedVolumeID() == FileSystem::kWebID ? 0 : NeedsExplorer();
}

ImageStorageDeviceDialog::ImageStorageDeviceDialog(const char *title, int opticalDrive, int level)
    : StorageDeviceDialog(
          title,
          [&] {
              FileSystem::ScanOptions o;
              o.system = o.host = true;
              // The caller decides whether the optical drive is listed; the system and host
              // volumes are listed either way.
              o.optical = opticalDrive != 0;
              o.rescan = true;
              return o;
          }(),
          0, level)
{}

int ImageStorageDeviceDialog::Accept()
{
    const int result = StorageDeviceDialog::Accept();
    if (result < 0)
        return result;
    // Purpose 0 means no diversion, so this tests the very volume the user picked.
    return NeedsExplorer();
}

// Purpose 3 keeps a blank disc selected. With 2 the base would replace it with the system volume,
// and the page would lose the disc that is to be burnt.
BurnableStorageDeviceDialog::BurnableStorageDeviceDialog(const char *title, int level)
    : StorageDeviceDialog(
          title,
          [] {
              FileSystem::ScanOptions o;
              o.optical = o.disks = true;
              o.rescan = true;
              return o;
          }(),
          3, level)
{}
