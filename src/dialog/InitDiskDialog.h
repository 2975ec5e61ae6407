// The front panel's INIT DISK: writes a new, empty volume onto the disk the
// user names, a native broadcast-wave audio volume ("MORVA_BWAV") or a
// FAT32 transfer volume for computers; an unformatted DVD-RAM or BD-RE in
// the optical drive is formatted first.
//
// The chain: the audio chooser "INIT DISK:" (unformatted disks listed),
// then modal questions, then the work under blinking busy texts on the
// dialog manager's task. Nothing is erased before every question was
// answered yes, and only the volume the user named is written:
//
// | step | what happens                                                        |
// |------|---------------------------------------------------------------------|
// |  1   | transport rolling: "CAN'T INIT IN   " / "PLAY OR RECORD  "          |
// |  2   | the chooser's own checks (a refusal keeps the chooser)              |
// |  3   | boot or archive volume: "CAN'T INIT THE  " / "SYSTEM DISK     "     |
// |  4   | "INIT DISK %s?" ("INIT DVD-RAM?", "INIT BD-RE?"), NO first          |
// |  5   | cluster geometry from the main disk when it is mounted              |
// |  6   | the optical drive let go by the host, or the recorder's disks       |
// |      | unmounted when the volume is one of them (the notes document of the |
// |      | main disk written when another disk is initialised)                 |
// |  7   | "    CHECKING    ": the drive check                                  |
// |  8   | "INIT VOLUME FOR:" (InitVolumeTypeDialog); CANCEL closes the chain,  |
// |      | MENU/PREV shows the chooser again                                   |
// |  9   | FAT32: under 2 TiB, "VOLUME NAME:" (12 characters); audio: at most  |
// |      | 1 TiB, "INIT FOR WAVES?"                                            |
// | 10   | an unformatted optical disc: "DISK UNFORMATTED:" / "FORMAT?"        |
// | 11   | host unmount, the disc's format, the engine's initialisation and    |
// |      | the host volumes mounted again, each while nothing failed           |
// | 12   | the recorder's disks mounted again (mode 3: no report of its own)   |
// | 13   | "INIT COMPLETE", "INIT CANCELLED", "WRITE PROTECTED" / "CAN'T INIT  |
// |      | DISK", "CAN'T INIT DISK", "NOT IMPLEMENTED" (a volume that is not a |
// |      | disk device), each logged with the drive label                      |
// | 14   | a failed remount: "  MOUNT ERROR", the disks unmounted again        |
//
// Safety rules kept here: a name page left without a name (CANCEL,
// MENU/PREV, a blank name) cancels the initialisation, it never erases with
// a name the user did not give; a volume that is not a disk device gets no
// kind and is reported as not done, not as complete; a question left
// without an answer mounts the recorder's disks again.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/StorageDeviceDialog.h"

class ValueField;

// "INIT VOLUME FOR:" over the two kinds (the wheel, the arrows or the
// letters turn it): TRANSFER:FAT32 gives kind 32, AUDIO:MORVA_BWAV (the
// first choice shown) kind 64. Every key is stored in the caller's last-key
// variable before the page sees it, so the caller learns how the page was
// left even by CANCEL or MENU/PREV.
class InitVolumeTypeDialog : public FieldDialog {
public:
    // Volume kinds as the engine's initialisation takes them.
    static constexpr int kTransferFAT32 = 32;
    static constexpr int kAudioBWAV = 64;

    InitVolumeTypeDialog(int *kind, int *lastKey, int level);
    void AddFields() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;

private:
    ValueField *choice = nullptr;
    int *kind;
    int *lastKey;
};

class InitDiskDialog : public AudioStorageDeviceDialog {
public:
    explicit InitDiskDialog(int level);
    int Accept() override;

    // The size limits, in bytes: a FAT32 volume must be smaller than 2 TiB,
    // an audio volume at most 1 TiB.
    static constexpr unsigned long long kFAT32Limit = 1ull << 41;
    static constexpr unsigned long long kAudioLimit = 1ull << 40;

private:
    // Everything the steps after the chooser share.
    struct Work;
    // Step 6: the host's or the engine's hold on the volume let go; 0, or
    // the after-unmount report's result to return.
    int LetGo(Work &w);
    // Steps 8 and 9: the kind and its questions; false when the page ends
    // here (*result is then its result).
    bool AskKind(Work &w, int *result);
    void AskFAT32(Work &w);
    void AskAudio(Work &w);
    // Step 11: the work itself.
    void Initialise(Work &w);
    // Step 13.
    void Report(const Work &w);
    // A waiting message: shown, and waited for.
    void Wait(const char *line0, const char *line1) const;
    // The recorder's disks mounted again after step 6 (mode 3: the mount
    // reports nothing itself); the mount's result.
    int Remount();
};
