/*
 * Takes the disk picked in the storage chooser through release, check, questions, erasure and
 * report. Accept drives the sequence and passes one Work record by reference, which each step
 * reads and updates. Two fields steer it: proceed turns false when the user or a size limit stops
 * the job, while error holds a failed operation's code. Initialise writes only when proceed is
 * true and error is clear. Recorder disks unmounted in LetGo are mounted again when no error was
 * recorded, even after a cancelled question.
 */
#include "dialog/InitDiskDialog.h"

#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/Field.h"
#include "dialog/PanelKey.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace {

// Cluster geometry of the two kinds, and the start without a main disk.
constexpr int kDefaultClusterBytes = 0x20000;
// This is 32 KiB, used for both kinds. It replaces the cluster size Accept read from the main disk
// once a kind has passed its size limit.
constexpr int kKindClusterBytes = 0x8000;
constexpr int kFAT32MetaClusters = 1;
constexpr int kAudioMetaClusters = 3;

// "VOLUME NAME:" holds at most 12 characters.
constexpr int kVolumeNameSize = 13;

// The pointer is handed on without a copy. Work keeps it until Report, so the text has to stay
// valid across the unmounting and mounting in between.
const char *DriveLabelOf(int volume)
{
    FileSystem *fs = theFileSystem;
    FileVolume *v = fs ? fs->Volume(volume) : nullptr;
    return v ? v->DriveLabel() : "?";
}

// The question's text: the optical drive names its rewritable medium.
void QuestionText(char *out, size_t size, const char *verb, int volume)
{
    // Optical media that are neither of the two rewritable types fall through to the general form,
    // which cuts the label to three characters.
    FileSystem *fs = theFileSystem;
    if (fs && volume == FileSystem::kDVDID && fs->IsDVD_RAM(volume))
        std::snprintf(out, size, "%s DVD-RAM?", verb);
    else if (fs && volume == FileSystem::kDVDID && fs->IsBD_RE(volume))
        std::snprintf(out, size, "%s BD-RE?", verb);
    else
        std::snprintf(out, size, "%s DISK %.3s?", verb, DriveLabelOf(volume));
}

// The device's size in bytes, in 64 bits; false when the query failed.
bool DeviceBytes(int volume, unsigned long long *bytes)
{
    // Both factors are widened before multiplying, because unsigned long may have 32 bits:
    // 1,000,000,000 units of 512 bytes make 512,000,000,000. On failure the caller's value is left
    // as it was.
    FileSystem *fs = theFileSystem;
    unsigned long count = 0, size = 0;
    if (!fs || fs->GetDeviceSize(volume, &count, &size, nullptr) != err::NoError)
        return false;
    *bytes = static_cast<unsigned long long>(count) * static_cast<unsigned long long>(size);
    return true;
}

}  // namespace

// ---- InitVolumeTypeDialog ---------------------------------------------------

InitVolumeTypeDialog::InitVolumeTypeDialog(int *kind, int *lastKey, int level)
    : FieldDialog(level, 0, 0), kind(kind), lastKey(lastKey)
{}

void InitVolumeTypeDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "INIT VOLUME FOR:"));
    choice = new ValueField(1, 0, 1, 16, "&TRANSFER:FAT32  &AUDIO:MORVA_BWAV", 1, 1);
    AddField(choice);
}

// Each press overwrites the one before, so after the page closes the variable holds the last key
// pressed. A null pointer turns the recording off.
int InitVolumeTypeDialog::ButtonPress(unsigned key)
{
    if (lastKey)
        *lastKey = int(key);
    return FieldDialog::ButtonPress(key);
}

// Value 0 is the transfer entry, and anything else, a missing field included, gives audio. The
// kind is written here and nowhere else on the page, so leaving another way keeps the caller's 0.
int InitVolumeTypeDialog::Accept()
{
    if (kind)
        *kind = choice && choice->Value() == 0 ? kTransferFAT32 : kAudioBWAV;
    return Complete();
}

// ---- InitDiskDialog ---------------------------------------------------------

struct InitDiskDialog::Work {
    int volume = -1;
    const char *label = "?";
    // The engine's main disk and its geometry, or the defaults.
    int clusterBytes = kDefaultClusterBytes;
    int metaClusters = 1;
    // This stays -1 when no main disk was mounted, and LetGo then asks for no notes document.
    int previousMain = -1;
    // The recorder's disks were unmounted for this volume.
    bool unmountedMain = false;
    // The first failure stays here, since later operations are skipped once it is set.
    err::Code error = err::NoError;
    // This is kept apart from the error so that Report can tell a cancelled job from a failed one.
    bool proceed = true;
    // A volume that is not a disk device: no kind can be laid down.
    bool notDisk = false;
    // 0 means no kind chosen, which AskKind handles in its default case.
    int kind = 0;
    bool format = false;
    int waves = 0;
    char name[kVolumeNameSize] = {};
    // 0 means mounted or never tried, so Accept also tests unmountedMain.
    int mountResult = 0;
};

InitDiskDialog::InitDiskDialog(int level) : AudioStorageDeviceDialog("INIT DISK:", 1, level) {}

void InitDiskDialog::Wait(const char *line0, const char *line1) const
{
    (void)Message(line0, line1, 0);
    // Running the manager here holds the chain until the message is done. Without a manager the
    // message is posted and the chain goes on at once.
    if (DialogManager *manager = theDialogManager)
        manager->ProcessDialog();
}

// The mount's result passes through CommonAfterMount, and Accept takes any nonzero value as a
// failed mount.
int InitDiskDialog::Remount()
{
    const int result = CommonMount(0);
    return CommonAfterMount(result, 3, 0, 1);
}

int InitDiskDialog::Accept()
{
    Controller *c = theController;
    if (c && c->State() != Controller::Stopped)
        return Message("CAN'T INIT IN   ", "PLAY OR RECORD  ", 1);
    if (AudioStorageDeviceDialog::Accept() < 0)
        return Continue();
    Work w;
    w.volume = SelectedVolumeID();
    // This test comes before the first question and before anything is unmounted.
    if (FileSystem::IsProtected(w.volume))
        return Message("CAN'T INIT THE  ", "SYSTEM DISK     ", 1);
    w.label = DriveLabelOf(w.volume);
    char question[24];
    QuestionText(question, sizeof question, "INIT", w.volume);
    if (Confirm(question, 0, "NO", "YES") != 1)
        return Complete();

    // The geometry has to be read here, while the main disk is still mounted, because LetGo may
    // unmount it.
    RI8 *engine = theRI8;
    if (FileVolume *main = engine ? engine->SaveVolume() : nullptr; main && main->BootSector() && main->IsMounted()) {
        w.previousMain = main->VolumeID();
        w.clusterBytes = int(main->BytesPerCluster());
        w.metaClusters = int(main->BootSector()->MetaClusters());
    }
    // A nonzero result means the unmount did not go through, so the chain ends before the drive is
    // checked or written.
    if (const int result = LetGo(w))
        return result;

    FileSystem *fs = theFileSystem;
    {
        BlinkOpBlock block(this, "    CHECKING    ");
        // Without a file system the error is set at once, which keeps Initialise from writing.
        w.error = fs ? fs->CheckVolume(unsigned(w.volume), nullptr, nullptr, nullptr, nullptr) : err::NoVolume;
    }
    // A disc that reports no medium yet is looked at again by the format
    // question below.
    if (w.volume == FileSystem::kDVDID)
        w.error = err::NoError;

    int result = 0;
    if (!AskKind(w, &result))
        return result;

    // The format question appears only if the kind questions were not cancelled. Any answer but
    // YES cancels the whole job.
    if (w.proceed && fs && fs->RequiresFormatting(w.volume)) {
        if (ConfirmCC("DISK UNFORMATTED:", "FORMAT?", 1, "NO", "YES") == 1)
            w.format = true;
        else
            w.proceed = false;
    }
    if (w.proceed)
        Initialise(w);
    // The proceed flag is left out of this test on purpose of order: a job cancelled at a question
    // still gets its disks back.
    if (w.error == err::NoError && w.unmountedMain)
        w.mountResult = Remount();
    Report(w);

    // The result of the initialisation has been shown by now, so this page concerns the recorder's
    // disks alone. They are unmounted again rather than left after a failed mount.
    if (w.unmountedMain && w.mountResult != 0) {
        Wait("  MOUNT ERROR", nullptr);
        if (const int unmounted = CommonUnmount(0, 0, 0))
            return CommonAfterUnmount(unmounted, 0, 0);
        return Message("DISKS UNMOUNTED", nullptr, 1);
    }
    return Complete();
}

int InitDiskDialog::LetGo(Work &w)
{
    FileSystem *fs = theFileSystem;
    RI8 *engine = theRI8;
    // The optical drive is released from the host's side, and the recorder's own disks stay
    // mounted.
    if (w.volume == FileSystem::kDVDID) {
        BlinkOpBlock block(this, "   UNMOUNTING   ");
        RTXDebug::Printf("Unmounting optical disk\n");
        if (fs)
            fs->UnmountAllHostVolumes(1);
        return 0;
    }
    // A disk the engine has not mounted needs no release here. Initialise takes it off the host
    // later.
    if (!engine || !engine->IsMountedAudioVolume(w.volume))
        return 0;
    w.unmountedMain = true;
    // Another disk than the main one: the main disk's notes document is
    // written on the way down.
    const int notes = w.previousMain != -1 && w.previousMain != w.volume ? 1 : 0;
    // With main disk 2 and chosen disk 3 the notes flag is 1. Choosing disk 2 itself gives 0, as
    // that disk is about to be erased.
    if (const int result = CommonUnmount(0, notes, 0))
        return CommonAfterUnmount(result, 0, 0);
    return 0;
}

bool InitDiskDialog::AskKind(Work &w, int *result)
{
    FileSystem *fs = theFileSystem;
    if (w.error == err::NoError && fs && fs->IsDisk(w.volume)) {
        int lastKey = 0;
        if (DialogManager *manager = theDialogManager) {
            // The page writes through pointers to w.kind and lastKey, so both must outlive it.
            // ProcessDialog runs the page before the keys are looked at.
            manager->PushDialog(new InitVolumeTypeDialog(&w.kind, &lastKey, 0));
            manager->ProcessDialog();
        }
        if (lastKey == int(panelkey::kCancel) || lastKey == int(panelkey::kMenuPrev)) {
            // Nothing was written: the recorder's disks come back before the
            // chain closes (CANCEL) or the chooser shows again (MENU/PREV).
            if (w.unmountedMain)
                (void)Remount();
            *result = lastKey == int(panelkey::kCancel) ? Cancel() : Continue();
            return false;
        }
    } else if (w.error == err::NoError) {
        // No disk device behind the volume (a host folder): no kind of ours
        // can be laid down on it.
        w.notDisk = true;
        w.proceed = false;
    }
    // After a failed drive check the kind is still 0 and the default case leaves proceed true, so
    // Report shows the error instead of a cancellation.
    switch (w.kind) {
    case InitVolumeTypeDialog::kTransferFAT32: AskFAT32(w); break;
    case InitVolumeTypeDialog::kAudioBWAV: AskAudio(w); break;
    default:
        // The kind page closed without a choice: nothing to lay down.
        if (w.error == err::NoError && !w.notDisk)
            w.proceed = false;
        break;
    }
    return true;
}

void InitDiskDialog::AskFAT32(Work &w)
{
    unsigned long long bytes = 0;
    const bool sized = DeviceBytes(w.volume, &bytes);
    // The limit itself is refused: 2,199,023,255,552 bytes is already too large. A failed size
    // query takes the same path with bytes still 0.
    if (!sized || bytes >= kFAT32Limit) {
        char size[32] = "?";
        FileSystem::SizeString(size, static_cast<long long>(bytes));
        RTXDebug::Printf("Drive too large to format as FAT32: %s\n", size);
        Wait("CAN'T INIT FAT32", " DISK OVER 2 TB ");
        w.proceed = false;
        return;
    }
    w.clusterBytes = kKindClusterBytes;
    w.metaClusters = kFAT32MetaClusters;
    // The page opens with this name filled in. The buffer's 13 bytes hold 12 characters and the
    // terminator.
    std::snprintf(w.name, sizeof w.name, "FAT32");
    int named = 0;
    if (DialogManager *manager = theDialogManager) {
        manager->PushDialog(new LongNameDialog("VOLUME NAME:", w.name, int(sizeof w.name), &named, 0, 0, 0));
        manager->ProcessDialog();
    }
    // Only a name the user accepted names the new volume; a page left
    // without one erases nothing.
    if (named != 1 || !w.name[0])
        w.proceed = false;
}

void InitDiskDialog::AskAudio(Work &w)
{
    unsigned long long bytes = 0;
    // Here the limit itself is allowed: 1,099,511,627,776 bytes pass and one byte more is refused.
    if (!DeviceBytes(w.volume, &bytes) || bytes > kAudioLimit) {
        char size[32] = "?";
        FileSystem::SizeString(size, static_cast<long long>(bytes));
        RTXDebug::Printf("Drive too large to format as Audio:MORVA_BWAV: %s\n", size);
        Wait("CAN'T INIT AUDIO", " DISK OVER 1 TB ");
        w.proceed = false;
        return;
    }
    w.clusterBytes = kKindClusterBytes;
    w.metaClusters = kAudioMetaClusters;
    const int answer = ConfirmCC("INIT FOR WAVES?", 1, "NO", "YES");
    // NO is answer 0 and still initialises the disk, with waves off. A negative result means no
    // answer was given and cancels.
    if (answer < 0)
        w.proceed = false;
    else
        w.waves = answer;
}

// Each stage runs only while the error is clear, so a failed unmount prevents formatting and a
// failed format prevents initialisation.
void InitDiskDialog::Initialise(Work &w)
{
    FileSystem *fs = theFileSystem;
    RI8 *engine = theRI8;
    // A drive whose check failed is not touched: its error is the report.
    if (w.error != err::NoError)
        return;
    if (!fs || !engine) {
        w.error = err::NoVolume;
        return;
    }
    // The optical drive is skipped because LetGo has already unmounted it from the host.
    if (w.volume != FileSystem::kDVDID) {
        BlinkOpBlock block(this, "   UNMOUNTING   ");
        w.error = fs->UnMountRemovableVolume(w.volume);
    }
    if (w.error == err::NoError && w.format) {
        BlinkOpBlock block(this, "   FORMATTING   ");
        w.error = fs->FormatDVDDevice(w.volume, 0, nullptr);
        if (w.error != err::NoError)
            RTXDebug::Printf("FORMAT FAILED\n");
    }
    if (w.error == err::NoError) {
        BlinkOpBlock block(this, "  INITIALIZING  ");
        RI8::DiskSetup setup;
        setup.volume = w.volume;
        setup.clusterBytes = w.clusterBytes;
        setup.metaClusters = w.metaClusters;
        setup.kind = w.kind;
        setup.waves = w.waves != 0;
        // The label points into w.name, which outlives the InitDisk call. An audio volume gets no
        // label from here.
        setup.label = w.kind == InitVolumeTypeDialog::kTransferFAT32 ? w.name : nullptr;
        w.error = engine->InitDisk(setup);
    }
    if (w.error == err::NoError) {
        BlinkOpBlock block(this, "    MOUNTING    ");
        RTXDebug::Printf("Remount host disk %s\n", w.label);
        // This mounts the host's volumes. The recorder's disks come back separately, through
        // Remount in Accept.
        fs->MountAllHostVolumes(0);
    }
}

void InitDiskDialog::Report(const Work &w)
{
    // This case must be tested first, because AskKind also clears proceed for such a volume and it
    // would otherwise be shown as cancelled.
    if (w.notDisk) {
        RTXDebug::Printf("INIT %s: CANCELLED\n", w.label);
        Wait("NOT IMPLEMENTED", nullptr);
    } else if (!w.proceed) {
        RTXDebug::Printf("INIT %s: CANCELLED\n", w.label);
        Wait("INIT CANCELLED", nullptr);
    } else if (w.error == err::WriteProtected) {
        RTXDebug::Printf("WRITE PROTECTED, CAN'T INIT DISK %s:\n", w.label);
        Wait("WRITE PROTECTED", "CAN'T INIT DISK");
    } else if (w.error != err::NoError) {
        RTXDebug::Printf("CAN'T INIT DISK %s: err %d [%s]\n", w.label, int(w.error), ErrorText(int(w.error)));
        Wait("CAN'T INIT DISK", nullptr);
    } else {
        RTXDebug::Printf("INIT %s: COMPLETE\n", w.label);
        Wait("INIT COMPLETE", nullptr);
    }
}
