// The sound-file import chain: the source volume and folder, the
// destination, the file choice, the file list that puts files on tracks,
// the format questions, and the start page that hands the queued files to
// the archiver; beside it the choice of a ZU-2424 project on a volume that
// holds some. Each page is one step of one chain, made by the step before
// it one level higher.
//
// | page                         | opened by                                 | stores                             |
// |------------------------------|-------------------------------------------|------------------------------------|
// | ImportFromDialog             | "IMPORT" leaf (destination 2), FILE       | ArchiveDevice, the archiver's      |
// | ("IMPORT FROM:")             | IMPORT (0), CLIP IMPORT (1)               | device, the ZU-2424 project list   |
// | ImportExploreDirDialog       | a volume without ZU-2424 projects         | the folder (explorer's place)      |
// | SelectZU2424ProjectDialog    | a volume with ZU-2424 projects            | the chosen project's mark          |
// | ImportToDialog ("IMPORT TO:")| the folder, destination preference 2      | ImportDestination (2 again at its  |
// |                              |                                           | end)                               |
// | ImportChoiceDialog           | the folder (preference 0 or 1), the       | the 48 import lists (ALL FILES)    |
// | ("IMPORT FILES:")            | destination page                          |                                    |
// | ImportFileStatusDialog       | the import file choice (mode 0 or 1)      | the archiver's 48 import lists     |
// | ImportDetectFormatDialog     | the list, files of one rate and depth     | ACCEPT: the targets = the files'   |
// | ImportMultipleFormatDialog   | the list, files of mixed rates or depths  | nothing (VIEW goes back)           |
// | ImportSampleRateDialog       | REFORMAT                                  | the target rate                    |
// | ImportAudioFormatDialog      | the rate page                             | the target depth (16 or 24)        |
// | ImportReformatQualityDialog  | the depth page                            | RateConvertMode                    |
// | ImportDialog ("IMPORT:")     | ACCEPT, or the quality page               | starts Archiver::Import()          |
//
// The file list names a file by its entry in the source folder (the
// archiver reads it from the folder its device's browser stands in). The
// list empties every import list when it closes, so a cancelled chain
// leaves nothing queued; the start page closes the chain once the archiver
// is done.
//
// A clip import (ImportDestination 1) must keep the song's rate and depth:
// the format pages refuse any other. The start page sizes what the import
// writes in 64 bits and refuses it when the save volume, less its reserve,
// cannot hold it; the reserve is subtracted in signed arithmetic, so a
// reserve above the free bytes leaves no room rather than a wrapped one.
//
// Messages shown "in a nested loop" are waited for on the page (the dialog
// manager's loop runs nested until the message closes); the others are
// pushed and close only themselves, or with the chain where they say so.
//
// Everything runs on the dialog manager's task.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialog/ArchiveExplorers.h"  // the folder page, ImportExploreDirDialog
#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/ProjectFormatDialogs.h"
#include "dialog/SelectionDialog.h"
#include "dialog/StorageDeviceDialog.h"
#include "dialog/TapeDialog.h"
#include "rtx/ThreadSafety.h"

class CZU2424ProjectData;
class LongOpBlock;
class MorvaDirExplorer;
class RTXSemaphore;
class ScrollingStaticField;
class StaticField;
class ValueField;

namespace importchain {

// "PCM%3d/%2d": the rate in hundreds of Hz for 44056 and 44100 Hz (440,
// 441), in kHz for every other rate; then the bit depth.
std::string FormatLabel(int rate, int bits);
// The source volume is the network volume reached by FTP: reformatting
// needs the files on a local disk.
bool ReformatRefused();
// The refusal of a reformat from an FTP source ("COPY FILES TO %s:"), as a
// message over `from`; a pop count.
int RefuseReformat(const Dialog *from);
// Shows a message page and waits for it in a nested loop.
void Wait(const char *line0, const char *line1);
// The import goes to the clipboard (a clip import).
bool ToClip();

// What the start page counts over the 48 import lists.
struct Tally {
    int limit = 48;      // tracks the target rate leaves
    int used = 0;        // queued tracks below the limit
    int beyond = 0;      // queued tracks at or above it
    uint64_t bytes = 0;  // what the files of the used tracks write
};
// The size of one queued file at its target rate and depth: the data
// length, times target depth over depth, times target rate over rate, each
// product in 64 bits and each quotient truncated. An unknown rate or depth
// (0) converts nothing.
uint64_t TargetBytes(uint32_t dataLength, int bits, int targetBits, int rate, int targetRate);
// Walks the archiver's lists in track order (see ImportDialog).
Tally Count();

// The name a list of the import gives the explorer's selected entry: its
// name in the folder, or on an audio disk (volumes 0 to 9) the last part of
// its source path. Empty when nothing is selected.
std::string SelectedFileName(MorvaDirExplorer *explorer);

}  // namespace importchain

// ---- the source, the destination and the file choice -----------------------

// "IMPORT FROM:": the archive chooser (mounted audio disks may be chosen,
// nothing is burnt; the chosen volume becomes the archive-device
// preference and the archiver's device). Without an audio disk mounted
// "NO DISKS MOUNTED" closes the chain. ENTER: the chooser's checks; a
// network server that needs a login opens its user-name page; else, under
// "    READING     ", the drive is checked, the ZU-2424 projects on it are
// detected and SelectZU2424ProjectDialog (projects found) or the folder
// page opens. The engine's volumes this page mounted for the detection
// stay mounted until it closes with its chain.
class ImportFromDialog : public ArchiveStorageDeviceDialog, public NamedPage {
public:
    explicit ImportFromDialog(int level);
    ~ImportFromDialog() override;
    void Initialize() override;
    int Accept() override;
    const char *ClassName() const override { return "ImportFromDialog"; }

    // Fills the file system manager's ZU-2424 project list with the
    // projects (with tracks) of the engine's volumes when `volume` may hold
    // ZU-2424 material (HFS or HFS+); true when the list is not empty.
    bool DetectZU2424Projects(int volume);
    bool ZU2424VolumesMounted() const { return zu2424Mounted; }

private:
    void UnmountZU2424Volumes();

    bool zu2424Mounted = false;
};

// "IMPORT TO:" PROJECT or CLIP: the choice becomes the destination
// preference and ImportChoiceDialog opens. The page puts the preference
// back to 2 (ask) when it goes, so the next import from the menu asks
// again. While the source is the optical drive and the drive reports an
// error state (no medium, loading, changed, door open) the page steps back.
class ImportToDialog : public SelectionDialog, public NamedPage {
public:
    explicit ImportToDialog(int level);
    ~ImportToDialog() override;
    void Initialize() override;
    int Tick() override;
    int Accept() override;
    const char *FormatString() override { return "IMPORT TO:\n &PROJECT  &CLIP"; }
    int InitialValue() override { return 0; }
    const char *ClassName() const override { return "ImportToDialog"; }

private:
    MorvaDirExplorer *explorer = nullptr;
};

// "IMPORT FILES:" SELECTED FILES or ALL FILES (shown first). Every import
// list is emptied first. SELECTED FILES opens the file list with nothing
// queued; ALL FILES queues the folder's files in three passes (a name that
// begins with "T" or "t" and a track number; a name holding "-T" or "-t"
// and a track number; the rest on free tracks), counting track numbers
// over the linked machine, and opens the file list over the result. No
// file queued: " NO VALID FILES "; files left without a free track: " TOO
// MANY FILES " / "CAN'T IMPORT ALL"; either sets SELECTED FILES again and
// the page stays (what was queued stays until the next accept). No source
// explorer: "CAN'T FIND DRIVE" / "IMPORT CANCELLED" closes the chain.
class ImportChoiceDialog : public FieldDialog, public NamedPage {
public:
    explicit ImportChoiceDialog(int level);
    void Initialize() override;
    int Tick() override;
    int Accept() override;
    void AddFields() override;
    const char *ClassName() const override { return "ImportChoiceDialog"; }

    static constexpr int kSelectedFiles = 0;
    static constexpr int kAllFiles = 1;
    ValueField *Choice() const { return choice; }

private:
    // The three passes; the refusals for want of a track.
    int QueueAll();

    ValueField *choice = nullptr;
    MorvaDirExplorer *explorer = nullptr;
};

// ---- the ZU-2424 project ---------------------------------------------------

// "SELECT PROJECT:" over the projects of the file system manager's ZU-2424
// list (UP/DOWN and the wheel stop at both ends; LEFT/RIGHT scroll the
// name). ENTER converts the chosen project into broadcast-wave files on the
// save volume (background job 38) and makes a project of them:
//
// | step                                   | refusal or effect                                    |
// |----------------------------------------|------------------------------------------------------|
// | save volume not native broadcast-wave  | "CAN'T IMPORT:" / "NON BWAV DISK", the page stays     |
// | a copy, move, delete, backup, export,  | "%s IN PROGRESS" / "CANCEL?": NO stays; YES cancels   |
// | import or save job running             | it and waits (keys ignored, blinking) for it to stop  |
// | any other job running, or one that     | " TASK RUNNING!  " / "   TRY LATER    " closes the    |
// | does not stop in time                  | chain                                                |
// | then                                   | the project marked (and only then), "%c:TEMP/RI      |
// |                                        | Zadavivo" removed, job 38 queued, "IMPORTING AUDIO " |
//
// While the job runs every key is ignored and line 1 blinks "%c%3d%%
// COMPLETE %c" with the bar's percentage. A failed job shows its error
// (the table in the source) then "IMPORT FAILED   "; a finished one makes
// the project from "%c:TEMP/RI Zadavivo/<name>_TAPE/Audio Files", moves the
// files in, sets the start (with the import-start-time preference) and
// locates to the earliest region, removes the working folder and shows
// "IMPORT COMPLETE "; either closes the chain. The page empties the
// project list when it goes. With no project listed, "CANT MOUNT DRIVE" /
// "PRESS ANY BUTTON" shows and any key closes the page.
class SelectZU2424ProjectDialog : public FieldDialog, public NamedPage {
public:
    explicit SelectZU2424ProjectDialog(int level);
    ~SelectZU2424ProjectDialog() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Tick() override;
    int Accept() override;
    void ShowCursor() override {}
    void Refresh() override;
    void AddFields() override;
    const char *ClassName() const override { return "SelectZU2424ProjectDialog"; }

    // Shows the chosen project's name from `scroll` (-1: 0).
    void UpdateSelectionName(int scroll);
    // The chosen project's name ("" for none).
    std::string Chosen() const;
    // The folder the conversion writes the project into: the name without
    // folder part and extension, "_TAPE" appended, cut to 28 characters.
    static std::string FolderName(const char *projectName);

    // The pause after the conversion before the project is made, in ticks
    // of the runtime (582: two seconds); and the bounded wait for a
    // cancelled job to stop, in the page's 20 Hz ticks (200: ten seconds).
    // Tests shorten both.
    static constexpr int kSettleTicks = 582;
    static constexpr int kCancelWaitTicks = 200;
    static void SettleTicks(int ticks) { settleTicks = ticks; }
    static void CancelWaitTicks(int ticks) { cancelWaitTicks = ticks; }
    bool WaitingForCancel() const { return waitTicks >= 0; }
    bool Converting() const { return converting; }

private:
    // Marks the project, removes the working folder and queues job 38; a
    // pop count.
    int StartConversion();
    int CancelWaitStep();
    int Converted();
    int Failed(int error);
    bool JobBusy() const;
    int Shift() const;

    static int settleTicks;
    static int cancelWaitTicks;

    ScrollingStaticField *nameField = nullptr;
    CZU2424ProjectData *current = nullptr;
    bool empty = false;
    bool converting = false;
    int blink = 0;
    int blinkCountdown = 0;
    int waitTicks = -1;
    char jobCode[16] = {};
    LongOpBlock *waitBlink = nullptr;
};

// ---- the file list ---------------------------------------------------------

class ImportFileStatusDialog : public FieldDialog, public NamedPage {
public:
    // `mode` 0: the user places files; 1: every file is already queued and
    // the format question comes up at once. The explorer stands in the
    // source folder and is not owned.
    ImportFileStatusDialog(MorvaDirExplorer *explorer, int level, int mode);
    ~ImportFileStatusDialog() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Accept() override;
    void ShowCursor() override {}
    void AddFields() override;
    const char *ClassName() const override { return "ImportFileStatusDialog"; }

    // Reads the selected file's header and shows its format, its queued
    // track and its path; `offset` -1 scrolls the path to the file name,
    // any other offset is kept.
    void UpdateSelectionName(int offset);
    // "%02d" of the queued track plus one, or two blanks.
    void ShowTrack();
    // The shown file's header can be imported; else the refusal is shown
    // and logged.
    bool OKtoAdd();

    MorvaDirExplorer *Explorer() const { return explorer; }
    int Mode() const { return mode; }
    const char *FileName() const { return fileName; }

private:
    // Queues the shown file on `track` (-1: the next free one); a refusal
    // is shown and logged.
    void Add(int track);
    // Takes the shown file off its list; whether it was listed.
    bool Remove();
    // The queued track of the shown file (0-based, as the archiver reports
    // it), -1 when it is not queued.
    int QueuedTrack() const;
    // The format question over the list: one rate and depth, or several.
    void FormatStep();
    // Steps to the next (+1) or previous (-1) file keeping the scroll;
    // false at the end of the folder.
    bool Step(int direction);
    int Shift() const;

    MorvaDirExplorer *explorer;
    int mode;
    int dirError;
    char fileName[256] = {};
    StaticField *formatField = nullptr;
    StaticField *trackField = nullptr;
    ScrollingStaticField *nameField = nullptr;
};

// ---- the format pages ------------------------------------------------------

class ImportDetectFormatDialog : public SelectionDialog, public NamedPage {
public:
    ImportDetectFormatDialog(int rate, int bits, int level);
    int Accept() override;
    const char *FormatString() override { return format.c_str(); }
    int InitialValue() override { return 1; }
    const char *ClassName() const override { return "ImportDetectFormatDialog"; }
    int Rate() const { return rate; }
    int Bits() const { return bits; }

private:
    int AcceptFormat();

    int rate;
    int bits;
    std::string format;
};

class ImportMultipleFormatDialog : public SelectionDialog, public NamedPage {
public:
    explicit ImportMultipleFormatDialog(int level);
    int Accept() override;
    const char *FormatString() override { return "MULTIPLE FORMATS\n&REFORMAT    &VIEW"; }
    int InitialValue() override { return 0; }
    const char *ClassName() const override { return "ImportMultipleFormatDialog"; }
};

class ImportSampleRateDialog : public FieldDialog, public NamedPage {
public:
    static constexpr int kRates = 15;
    // The rates the import takes, with their 7-character texts.
    struct Rate {
        long hz;
        const char *text;
    };
    static const Rate kTable[kRates];

    // `rate` the queued files' rate, -1 when they differ.
    ImportSampleRateDialog(int rate, int level);
    int Accept() override;
    void AddFields() override;
    const char *ClassName() const override { return "ImportSampleRateDialog"; }

    // The table index of the song's rate; 4 (48 kHz) when it is not there.
    int InitialValue() const;
    static long IndexToRate(int index);
    static const char *IndexToString(int index);
    // The table index of `hz`, -1 when it is not there.
    static int RateToIndex(long hz);
    // Whether a conversion from `from` (-1: mixed) reaches `to`: a ratio of
    // at most 12 either way.
    static bool Reaches(long from, long to);
    // The song's rate.
    long SampleRate() const;
    // The archiver's target rate.
    void SampleRate(long rate);

    // The table indexes the value field lists, in its order.
    const std::vector<int> &Listed() const { return listed; }
    int FileRate() const { return fileRate; }
    ValueField *RateField() const { return rateField; }

private:
    int fileRate;
    std::vector<int> listed;
    ValueField *rateField = nullptr;
};

class ImportAudioFormatDialog : public AudioFormatDialog, public NamedPage {
public:
    explicit ImportAudioFormatDialog(int level);
    int Accept() override;
    // The song's format.
    int AudioFormat() const override;
    // The archiver's target depth: 24 for format 2, else 16.
    void AudioFormat(int format) override;
    const char *ClassName() const override { return "ImportAudioFormatDialog"; }
};

class ImportReformatQualityDialog : public SelectionDialog, public NamedPage {
public:
    explicit ImportReformatQualityDialog(int level);
    int Accept() override;
    const char *FormatString() override { return "REFORMAT QUALITY\n  &Q1   &Q2   &Q3"; }
    int InitialValue() override;
    const char *ClassName() const override { return "ImportReformatQualityDialog"; }
};

// ---- the start page --------------------------------------------------------

// The last step: checks, sizes, asks and starts the archiver's import; the
// tape page it is built on then follows the archiver and closes the chain.
// It holds the display's update-tracks semaphore from construction to
// destruction. Initialize:
//
// | step | what                                                         | refusal (line 0 / line 1)             |
// |------|--------------------------------------------------------------|---------------------------------------|
// | 1    | no audio disk mounted                                        | "NO DISKS MOUNTED"                    |
// | 2    | disk mirroring on                                            | "  CAN'T IMPORT  " / " IN DISK MIRROR "|
// | 3    | no archive device                                            | " ARCHIVE DEVICE" / " ID%2d NOT FOUND"|
// |      |                                                              | or "  PREF NOT SET"                   |
// | 4    | archiver reset, transport stopped, solo and masks cleared,   |                                       |
// |      | system marked dirty, state saved                             |                                       |
// | 5    | the tally (importchain::Count); none below the limit         | "IMPORT TO 1 - %d", then cancel       |
// | 6    | tracks beyond the limit: " %d TRACKS ONLY" / "PROCEED?"      | NO: cancel                            |
// | 7    | ShowBackupSize 1: " %s REQUIRED"; 2: "%d MINUTE(S)"; a       | NO: cancel                            |
// |      | device never timed (rate 0) asks the size instead            |                                       |
// | 8    | the total above free bytes less the reserve x 1024           | "AUDIO DISK FULL" / size " XTRA       |
// |      |                                                              | REQ'D", then cancel                   |
// | 9    | "IMPORT TO CLIP:" (PreEdit(10)) or "IMPORT TO PROJ:"; the    |                                       |
// |      | medium locked, machine control off, Import()                 |                                       |
//
// The cancel path reloads the waveform overviews and resets the archiver
// under "   CANCELLING   ", then "IMPORT CANCELLED" closes the chain.
class ImportDialog : public TapeDialog, public NamedPage {
public:
    ImportDialog(const char *title, int level);
    void Initialize() override;
    const char *ClassName() const override { return "ImportDialog"; }

    // The room the save volume leaves: free bytes less the reserve (in
    // KB), signed; negative when the reserve is larger.
    static long long Room(long long freeBytes, unsigned long reserveKB);

private:
    bool DeviceThere();
    bool Proceed(uint64_t bytes);
    bool Fits(uint64_t bytes);
    void Start();
    void CancelPath();
};
