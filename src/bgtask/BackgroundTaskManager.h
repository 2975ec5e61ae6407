// The background job task "BGD:BackgroundTaskManager": the long file, disc
// and disk jobs run on it while the user goes on working. Dialogs fill the
// file system manager's copy or delete list with entries carrying the job's
// operation, set the status to 1 when they watch the job, and queue an
// event whose type is the job; the application object queues the optical
// drive's status changes (type 7). The task takes one event at a time and
// runs it to its end, showing progress on the background-task bar through
// its two reporters; while its queue stays empty it polls the optical
// drive's media status about once a second.
//
// Events (type, parameter):
//   7           the optical drive's status (platform/Status.h:
//               B_DEV_NO_MEDIA, B_DEV_NOT_READY, B_DEV_MEDIA_CHANGED,
//               B_DEV_DOOR_OPEN)
//   25 33 34 36 copy the copy list's entries of that operation (copy,
//               export, import, save)
//   26          move the copy list's entries
//   28          delete the delete list's entries
//   30          a backup by the archiver in background mode
//   39          format the optical disc (parameter: format type in bits
//               0-7; with bit 16 set, the volume in bits 8-15)
//   40          verify a disk (parameter: volume id)
//   41          clone a disk (source id in bits 0-7, destination id in
//               bits 8-15, bit 16 an exact block copy)
//   8 9 16 12 18 20  the image maker's run (BackgroundImageJobs.cpp):
//               started, progress (percent × 100), size (sectors),
//               completed, error (burner table index), ended
//   13 15 10 14 11 17 19  the burner's run (BackgroundBurnJobs.cpp): started,
//               a track's size (MB), MB written, fixating, completed,
//               error (burner table index), ended
//   22 23 24    burn the burn list's image, its audio tracks, finalize a CD
//   37          zip the copy list's entries of the zip job (BackgroundZipJob.cpp)
// The other external programs' events (21, making an image and burning
// it, and 38) are not handled yet: they are logged as unknown like any other
// type.
//
// Status: 0 idle, 1 a dialog watches the job, 2 cancel requested, 3
// cancelled (the rest of the queue dropped), 4 finished (the error word
// tells how), 5 failed with nobody watching. Status, error and operation
// are written by the task (status also by RequestCancel and by the dialogs
// that reset it) and read by the dialogs without a lock: atomics.
//
// DVD_status (settings/MorvaGlobals.h) is the optical drive's state for
// every dialog: 0 free, a device status code while the medium changes,
// kDriveBusy while a format, verify or clone has the drive.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "bgtask/BgReporters.h"
#include "rtx/RTXTask.h"
#include "settings/MorvaGlobals.h"
#include "util/CDList.h"

class CFileManagementList;
class CZU2424ProjectData;
class MorvaEvent;
class RTXQueue;

class BackgroundTaskManager : public RTXTask {
public:
    static constexpr unsigned long kQueueSize = 512;
    // QueueFull answers true from this many waiting messages.
    static constexpr int kFullCount = 128;
    static constexpr int kFileNameSize = 1024;
    // DVD_status while a disk job has the drive.
    static constexpr long kDriveBusy = 0x7fff6000;
    // The waits of the drive states: 582 ticks, about 2 seconds.
    static constexpr int kDriveSettleTicks = 582;

    enum StatusKind { kIdle = 0, kWatched = 1, kCancelRequested = 2, kCancelled = 3, kFinished = 4, kFailed = 5 };
    enum EventKind {
        kDriveStatus = 7,
        kImagerStarted = 8,
        kImagerProgress = 9,
        kBurnerProgress = 10,
        kBurnerCompleted = 11,
        kImagerCompleted = 12,
        kBurnerStarted = 13,
        kBurnerFixating = 14,
        kBurnerTrack = 15,
        kImagerSize = 16,
        kBurnerError = 17,
        kImagerError = 18,
        kBurnerEnded = 19,
        kImagerEnded = 20,
        kMakeImageAndBurn = 21,
        kBurnImage = 22,
        kBurnAudio = 23,
        kFinalize = 24,
        kCopy = 25,
        kMove = 26,
        kDelete = 28,
        kBackup = 30,
        kExportCopy = 33,
        kImportCopy = 34,
        kSaveCopy = 36,
        kZip = 37,
        kConvert = 38,
        kFormat = 39,
        kVerify = 40,
        kClone = 41,
    };

    BackgroundTaskManager();
    ~BackgroundTaskManager() override;
    void Main() override;

    // Queues the event's type and parameter (its second word), waiting
    // while all 512 places are taken. The second argument is not used. 0
    // or the queue's error.
    virtual int QueueEvent(const MorvaEvent &event, int);
    // True when 128 or more messages wait.
    bool QueueFull();
    // Logs "ResetQueue: consume %d messages" and drops every waiting
    // message.
    void ResetQueue();
    // Handles one event as the job loop does, on the calling thread.
    void HandleEvent(unsigned type, unsigned parameter);

    // The name of what the current job makes, converted from UTF-8 for the
    // display (at most 1,023 bytes).
    void BackgroundTaskFileName(const char *name);
    const char *BackgroundTaskFileName() const { return fileName; }
    // The text of the current operation ("COPY", "????" for a code without
    // one) into text (at least 8 bytes).
    void OpCode(char *text) const;
    static const char *OpCodeText(int operation);

    // Whether a job still runs: false with the bar hidden; with the bar
    // shown true, unless the job failed unwatched (status 5), which hides
    // the bar and sets the status back to 0.
    bool IsTaskRunning();
    // Status 2 and both reporters' cancel flags: a running job stops at its
    // next block.
    void RequestCancel();
    // The media poll: 0 with the event filled (type 7 and the drive state)
    // when the optical drive's media status changed to one of success,
    // busy or waiting for media; -1 otherwise.
    int GetDVDStatus(MorvaEvent *event);
    // Starts the image maker to measure the image of the folder `source`
    // (the size comes back as event 16) and sets status 1; the image name
    // is `name` with ".IMG" in `folder`. Returns at once: 0, or -1 when the
    // program could not be started (its error and end events follow all
    // the same). The folders are recorder paths; a source that is not on a
    // host volume (a native volume, a disc, the network volume) is copied
    // into the system volume's "Temp/Image Source" first, on the calling
    // thread, and the copy is removed when the image has ended. The image
    // folder is a host volume's.
    int GetISOImageSize(const char *source, const char *folder, const char *name);
    // Starts the image maker to make that image, with the volume id `name`,
    // and shows the bar; returns as GetISOImageSize does.
    int MakeISOImage(const char *source, const char *folder, const char *name);
    // The image maker's program: unit.conf's "mkisofs_program", Debian's
    // genisoimage by default.
    static std::string ImagerProgram();

    // Zips the list's entries of the zip job (operation 37) into the
    // archive "<name>.ZIP" in the folder of the first one's destination,
    // reporting the archive to `reporter` as it starts and ends: 0, 32
    // when cancelled, or 19 (a name refused, zip failing, no archive
    // made). The old archive of that name is replaced only by a whole new
    // one. Host volumes only.
    int MakeZipFile(CFileManagementList &list, const char *name, BgFileReporter *reporter);
    // The zip program: unit.conf's "zip_program", Debian's zip by default.
    static std::string ZipProgram();
    // Kills the zip child the running zip job started, by its process id
    // and no other process: 0 when it was killed, -1 when there is none.
    int KillZipChild();
    int ZipChild() const { return zipChild.load(); }

    // Starts the burner on the burn list's first file as a data disc (the
    // drive's burn rate set from the DVD speed preference first); 0, or -1
    // when it was not started (an image that is not there ends the job as
    // the burner's "File read error ").
    int BurnISOImage();
    // Takes the audio tracks from a burn list: the entries numbered below
    // 100 in number order (list order for equal numbers), as tracks 1 to
    // n; the track count.
    int Build_CD_DA_BurnList(CFileManagementList &list);
    // Starts the burner on the tracks taken ("-eject" with finalize set,
    // "-nofix" without); the gap is not used.
    int Burn_CD_DA_Tracks(int count, int gap, int finalize);
    int Finalize_CD_DA_Disk();
    // The drive's burn rate of a DVD speed preference (1, 2, 4, 8: 1385
    // each step; anything else the fastest, 65535), with its log line.
    static unsigned DVDBurnRate(int speedPreference);
    // Converts every selected project of the list through the installed
    // tape-mode converter (bgtask/TapeModeConverter.h), showing each one's
    // progress; the result of the last project: 0, 16 when the converter
    // finds no volume (or none is installed), 56 when a project has no
    // track list, or the converter's own error.
    int ZU2424TapeModeConvert(CDList<CZU2424ProjectData> &list);

    // Deletes the list's files that lie in the system volume's image folder
    // ("Temp/Disk Images" of its system files), and for an image ("*.IMG")
    // also the staged folder of the same name beside it, with its contents.
    // Nothing when that folder does not exist.
    void DeleteTempSysFiles(CFileManagementList &list);
    // True between a make-and-burn job's start and its image's end: a good
    // end of the image maker then starts the burn. Cleared by every error
    // and cancel end, so a later measurement never burns.
    bool BurnAfterImage() const { return burnAfterImage.load(); }

    // The burner program: unit.conf's "cdrecord_program", by default the
    // burner of the simulated optical drive (tools/simburn, found beside the
    // running program or in the build's tools folder; else "simburn" on the
    // search path); and the environment it is started with.
    static std::string BurnerProgram();
    static std::string StandInBurner();
    static std::vector<std::string> BurnerEnvironment();
    const std::vector<std::string> &AudioTracks() const { return audioTracks; }

    // True for a volume the running job works on: its list's source and
    // destination, the disk job's volumes, and the optical drive while
    // DVD_status is kDriveBusy. A dialog closing under a running job leaves
    // such a volume mounted and locked; the job unlocks it at its end.
    bool HoldsVolume(int id) const;

    int Status() const { return status.load(); }
    void Status(int value) { status.store(value); }
    int Error() const { return error.load(); }
    void Error(int value) { error.store(value); }
    int Operation() const { return operation.load(); }
    void Operation(int value) { operation.store(value); }
    BgFileReporter *Reporter() { return &fileReporter; }
    BgDiskReporter *DiskReporter() { return &diskReporter; }
    int BackgroundTaskTotalMB() const { return totalMB; }
    RTXQueue *Queue() const { return queue; }

    // A point inside a file job, for tests: called on the job's thread
    // before each entry with the entry's index (from 0). Null: none.
    using EntryHook = std::function<void(int index)>;
    static void BeforeEntry(EntryHook hook);

private:
    void DriveStatus(long code);
    void FileJob(int type);
    void BackgroundBackup();
    void DiskJob(int type, unsigned parameter);
    // The image maker's events.
    int StartImager(bool measure, const char *source, const char *folder, const char *name);
    // The host path of the copy of a folder that is not on a host volume,
    // made in "Temp/Image Source" (empty when it cannot be made), and its
    // removal.
    std::string StageImageSource(const std::string &source);
    void DropStagedImageSource();
    void ImagerStarted();
    void ImagerProgress(unsigned hundredths);
    void ImagerSize(unsigned sectors);
    void ImagerError(unsigned index);
    void ImagerEnded();
    // A program's failure at its end: the table text on the bar's line 1
    // at 0 %, logged as "*** ERROR:  <what>  <text>", and into `text` cut
    // to 16 characters in upper case for the LCD.
    void ShowProgramFailure(int failed, const char *what, char (&text)[17]);
    void ZipJob();
    // Event 21: the image of the staged folder "<image folder>/<name>"
    // (the controller's image name) made as "<name>.IMG" beside it, and
    // burned when it is made.
    void MakeImageAndBurnJob();
    void ConvertJob();
    // The image folder of the system volume ("%s:%s/Temp/Disk Images");
    // empty without a system volume.
    static std::string ImageFolder();
    void BurnJob(int type);
    void BurnerStarted();
    void BurnerTrack(unsigned megabytes);
    void BurnerProgress(unsigned megabytes);
    void BurnerFixating();
    void BurnerError(unsigned index);
    void BurnerEnded();
    // The bar's last lines of a list job ("%s cancelled after %d file(s)",
    // "%s failed after %d file(s) with error %d" with the error text, or
    // done "%s %d file(s)" with "Complete"), and the bar hidden after the
    // cancelled and done ones.
    void EndTexts(const char *noun, const char *done, int files, int result);
    // Step 9 of every job: the error word, then the status it leads to.
    void Finish(int result);
    // A job event taken while a cancel is pending: status 3, queue dropped.
    bool SkipCancelled();
    void Bar(int line, const char *text);
    void ShowBar(bool on, int percent = -1);

    std::atomic<int> status{0};
    RTXQueue *queue;
    char fileName[kFileNameSize] = {};
    int totalMB = 0;
    // The audio CD being burned: its track names and the next track's number.
    std::vector<std::string> audioTracks;
    int currentTrack = 0;
    std::atomic<bool> burnAfterImage{false};
    // The image maker's run: a measurement, and the recorder path of the
    // folder staged for it (empty: none).
    bool imagerMeasuring = false;
    std::string stagedImageSource;
    std::atomic<int> operation{0};
    BgFileReporter fileReporter{&operation};
    BgDiskReporter diskReporter{&operation};
    std::atomic<int> error{0};
    // The volumes the running job holds (-1: none).
    std::atomic<int> heldSource{-1};
    std::atomic<int> heldDestination{-1};
    // The zip child of the running zip job (-1: none).
    std::atomic<int> zipChild{-1};
    // The media status the poll saw last.
    int lastMediaStatus = 0;
};

// Null until the manager is made.
extern BackgroundTaskManager *theBackgroundTaskManager;

// The last device status the manager handled; the CD player reads it.
extern volatile long B_DEV_status;
