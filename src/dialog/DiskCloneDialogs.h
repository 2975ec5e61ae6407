// The disk menu's CLONE DISK and MIRROR DISK: two jobs on a pair of disks.
//
// Clone: the source chooser "CLONE FROM DISK:", the destination chooser
// "CLONE TO DISK:", the question "ARE YOU SURE?" (NO first, every time) and
// the progress page. The copy itself is background job 41 (bgtask), sector
// for sector; the page only reads the background manager's status, error
// and disk reporter on its tick and never closes before the job reported
// its end (status 3, 4 or 5):
//
// | what                                   | shown                                        |
// |----------------------------------------|----------------------------------------------|
// | boot or archive volume (source / dest) | "CAN'T CLONE THE " / "  SYSTEM DISK   ",       |
// |                                        | "CAN'T CLONE TO  " / "THE SYSTEM DISK "        |
// | a disk the engine has mounted          | " UNMOUNT AUDIO  " / " DISK TO CLONE  "        |
// | the source as destination              | "CAN'T CLONE DISK" / "   TO ITSELF    ", the   |
// |                                        | destination chooser again                      |
// | MENU/PREV in the destination chooser   | both choosers close                            |
// | a smaller destination                  | "NOT ENOUGH SPACE" / "<size> XTRA REQ'D", then |
// |                                        | " MAY LOSE AUDIO " / "PROCEED?" (NO first)     |
// | a background job still running         | " TASK RUNNING!  " / "   TRY LATER    "        |
// | the job's end                          | "CLONE COMPLETE", "CLONE CANCELLED", "SCSI ERR |
// |                                        | DETECTD" then the sense data, "DISK TOO       |
// |                                        | SMALL", "CLONE FAILED"                         |
//
// The sizes compared are the two devices' (blocks times block size): an
// exact clone copies devices, and a native volume that is not mounted
// knows no capacity of its own.
//
// Mirror: the main-disk chooser "MOUNT MAIN DISK:" (the save volume
// preselected), the mirror chooser "MIRROR TO DISK:" and the confirmation
// "ARE DISKS EXACT " / "COPIES?  NO YES". The confirmation records the pair
// in the preferences (bit 7 of the mirror id: mirroring configured), turns
// record mirroring on, hides the edit entries, optionally initialises both
// disks alike and mounts the recorder's disks again. Both disks are held
// to the audio volume limit of 1 TiB before either is initialised, the
// mirror as well as the main disk, since both are written.
#pragma once

#include "dialog/ConfirmDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/SelectionDialog.h"
#include "dialog/StorageDeviceDialog.h"

class CopyDiskSourceDialog : public AudioStorageDeviceDialog {
public:
    explicit CopyDiskSourceDialog(int level);
    int Accept() override;
};

class CopyDiskDestDialog : public AudioStorageDeviceDialog {
public:
    CopyDiskDestDialog(int source, int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    int Source() const { return source; }

private:
    int source;
    int second = -1;  // kept, not used
    // The confirmation's answer, 0 (NO) each time a confirmation is made.
    static int answer;
};

class CloneDiskConfirmDialog : public ConfirmDialog {
public:
    CloneDiskConfirmDialog(int source, int destination, int *answer, int level);
    int Accept() override;

    // The clone job's parameter: source in bits 0-7, destination in bits
    // 8-15, bit 16 the exact (sector for sector) copy.
    static unsigned JobParameter(int source, int destination);
    static constexpr unsigned kExactCopy = 0x10000u;

private:
    int source;
    int destination;
    int *answer;
};

class CopyProgressDialog : public MessageProgressDialog {
public:
    CopyProgressDialog(const char *label, int level);
    int ButtonPress(unsigned key) override;
    int Tick() override;

    // Minutes left from which the estimate is shown as "--:--".
    static constexpr int kNoEstimateMinutes = 999;
    // The reporter's current block while the job maps the audio files.
    static constexpr long kMappingWaves = -7;

private:
    // The watched job's lines while it runs; each LCD line is written only
    // when its text changed.
    void ShowRunning();
    // The job's end, by its error.
    void ShowFailure(int error);

    char label[24] = {};
    bool ended = false;
};

class DiskMirrorMasterDialog : public AudioStorageDeviceDialog {
public:
    explicit DiskMirrorMasterDialog(int level);
    int Accept() override;
};

class DiskMirrorSlaveDialog : public AudioStorageDeviceDialog {
public:
    DiskMirrorSlaveDialog(int main, int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    int Main() const { return mainID; }

private:
    int mainID;
    int second = -1;  // kept, not used
};

class DiskMirrorConfirmDialog : public SelectionDialog {
public:
    DiskMirrorConfirmDialog(int main, int mirror, int level);
    const char *FormatString() override;
    int InitialValue() override { return 0; }
    // While configuring the page shows its second text, not the question's.
    void Refresh() override;
    int Accept() override;

    // The initialisation of both disks: 32 KiB clusters, three to a
    // metacluster, native broadcast-wave audio; at most 1 TiB a disk.
    static constexpr int kClusterBytes = 32768;
    static constexpr int kMetaClusters = 3;
    static constexpr int kAudioKind = 64;
    static constexpr unsigned long long kAudioLimit = 1ull << 40;
    // Bit 7 of the preferences' mirror id: mirroring configured.
    static constexpr int kMirrorConfigured = 0x80;

private:
    // Step 2: whether to initialise (1), keep the contents (0), or -1 when
    // the user called it off.
    int AskInitialise();
    // Steps 3 and 5: the sizes; 0 to go on, else the handler's result in
    // *result.
    bool CheckSizes(bool initialise, int *waves, int *result);
    // Step 7: the pair into the preferences, saved.
    void StorePair() const;
    // Step 10: both disks initialised alike; the first failure.
    int InitialiseBoth(int waves);

    int mainID;
    int mirrorID;
    int configuring = 0;
};
