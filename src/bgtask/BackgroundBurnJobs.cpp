// The background task manager's burn jobs: a data disc burned from an image
// (event 22), an audio CD burned from WAV files (23), a CD finalized (24),
// and the handlers of the events the burner's run sends back (13 started,
// 15 a track's size, 10 megabytes written, 14 fixating, 17 error, 19
// ended). Every run goes through the program runner as an argument
// vector; with the laser flag clear every run is a dummy one.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/DiscProgram.h"
#include "bgtask/DiscProgramLines.h"
#include "bgtask/JobEntries.h"
#include "bgtask/JobMessages.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "panel/UserInterface.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

namespace {

// In microseconds, the unit Sleepus takes.
constexpr long long kHalfSecond = 500'000;

bool Real() { return MORVA_laserFlag != 0; }

// Builds the burner's device argument. Without a file system it stays the bare "dev=".
std::string DeviceArgument()
{
    char dev[128] = "dev=";
    if (FileSystem *fs = theFileSystem)
        fs->BuildCDRecordDevString(dev);
    return dev;
}

void LockDrive()
{
    if (FileSystem *fs = theFileSystem)
        (void)fs->Lock(FileSystem::kDVDID, nullptr);  // a drive without a lock is burned all the same
}

// Reached from both BurnerError and BurnerEnded, so a failing run can come through here twice, and
// a finalize gets here without having taken the lock.
void UnlockDrive()
{
    if (FileSystem *fs = theFileSystem)
        (void)fs->Unlock(FileSystem::kDVDID, 0, 0);  // as the lock above
}

}  // namespace

std::string BackgroundTaskManager::StandInBurner()
{
    // Beside the running program (an installed unit), or in the build's
    // tools folder beside the program's own folder (app/, tests/, bench/).
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    // The folder beside the program is tried first. From /b/app the second candidate is normalised
    // to /b/tools/simburn. If the link cannot be read or neither file is executable, the bare name
    // is returned.
    if (!ec)
        for (const std::filesystem::path &p : {folder / "simburn", folder / ".." / "tools" / "simburn"})
            if (::access(p.c_str(), X_OK) == 0)
                return p.lexically_normal().string();
    return "simburn";
}

std::string BackgroundTaskManager::BurnerProgram()
{
    return platform::UnitConfigValue("cdrecord_program", StandInBurner());
}

// The listed speeds are multiples of 1385, so 4 gives 5540 and 8 gives 11080. Any other value,
// including the 0 used when there are no preferences, asks for 65535.
unsigned BackgroundTaskManager::DVDBurnRate(int speedPreference)
{
    switch (speedPreference) {
    case 1:
    case 2:
    case 4:
    case 8: RTXDebug::Printf("DVD speed preference: %dx", speedPreference); return 1385u * unsigned(speedPreference);
    default: RTXDebug::Printf("DVD speed preference: Max"); return 65535;
    }
}

// Burns the first entry of the burn list only. A return of 0 means that the burner was started,
// not that the disc is good: the outcome arrives later through the burner event handlers.
int BackgroundTaskManager::BurnISOImage()
{
    FileSystem *fs = theFileSystem;
    std::string source;
    if (fs) {
        CFileManagementList &list = fs->FileBurnList();
        // Held only while the path is copied, so the list is free again before the drive is set up
        // and the burner started.
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        if (CFileManagementData *e = list.peekHead())
            source = e->SrcPath();
    }
    // Shows the part after the last slash: /a/b/x.iso becomes x.iso, and a path without a slash is
    // shown whole.
    const size_t slash = source.find_last_of('/');
    BackgroundTaskFileName(slash == std::string::npos ? source.c_str() : source.c_str() + slash + 1);
    const Prefs *prefs = theController ? theController->Prefs() : nullptr;
    RTXDebug::Printf(prefs && prefs->DVDBurnMode() ? "DVD mode: Safe (PIO)" : "DVD mode: Normal (UDMA)");
    const unsigned rate = DVDBurnRate(prefs ? prefs->DVDBurnSpeed() : 0);
    if (fs)
        (void)fs->SetDVDBurnRate(FileSystem::kDVDID, rate);  // a drive that keeps its own rate burns all the same
    const std::string device = DeviceArgument();
    // The image reaches the burner as an absolute host path inside the
    // unit's home; one that is not there is never handed over.
    const std::string image = HostPathOf(source);
    // An empty burn list ends here too, through the empty source. No burner runs to send its
    // events, so the handlers are called directly: BurnerError records the cause, then BurnerEnded
    // shows it. Together they also unlock the drive that BurnJob locked.
    if (source.empty() || image.empty() || ::access(image.c_str(), R_OK) != 0) {
        RTXDebug::Printf("burn ISO: no image %s", source.c_str());
        BurnerError(disclines::kBurnerFileReadError);
        BurnerEnded();
        return -1;
    }
    std::vector<std::string> argv = {BurnerProgram()};
    // The dummy run adds -dummy and leaves out -dao; the other arguments are the same. Each one is
    // its own element, so a path with spaces stays whole.
    if (Real()) {
        for (const std::string &a : {std::string("-v"), device, std::string("-eject"), std::string("-ignsize"),
                                     std::string("driveropts=burnproof"), std::string("speed=12"), std::string("-dao"),
                                     std::string("-data"), image})
            argv.push_back(a);
        RTXDebug::Printf("burn ISO %s %s", device.c_str(), image.c_str());
    } else {
        for (const std::string &a :
             {std::string("-v"), std::string("-dummy"), std::string("-eject"), std::string("-ignsize"),
              std::string("driveropts=burnproof"), device, std::string("speed=12"), std::string("-data"), image})
            argv.push_back(a);
        RTXDebug::Printf("fake burn ISO %s %s", device.c_str(), image.c_str());
    }
    RTXDebug::Printf("Cur working dir: %s", platform::UnitRoot().c_str());
    return discprogram::Start(discprogram::Kind::Burner, argv, BurnerEnvironment()) < 0 ? -1 : 0;
}

int BackgroundTaskManager::Build_CD_DA_BurnList(CFileManagementList &list)
{
    // The tracks in sequence order (list order for equal numbers), numbered
    // 1 to n without gaps; numbers of 100 or more stay out.
    struct Track {
        int sequence;
        std::string path;
    };
    std::vector<Track> tracks;
    {
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        // Paths are copied under the lock and sorted after it is released. Sequences 5, 2, 100, 2
        // leave the two 2s in list order, then 5; the 100 is dropped.
        for (CFileManagementData *e = list.peekHead(); e; e = list.next(e))
            if (e->Sequence() < 100)
                tracks.push_back({e->Sequence(), e->SrcPath()});
    }
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const Track &a, const Track &b) { return a.sequence < b.sequence; });
    // An audio CD holds at most 99 tracks.
    if (tracks.size() > 99)
        tracks.resize(99);
    // This member outlives the call: the event handlers use it to name the tracks, and while it is
    // not empty they treat the run as an audio burn.
    audioTracks.clear();
    for (const Track &t : tracks)
        audioTracks.push_back(t.path);
    currentTrack = 0;
    return int(audioTracks.size());
}

int BackgroundTaskManager::Burn_CD_DA_Tracks(int count, int, int finalize)
{
    // Counts from 1. BurnerTrack moves it on at each track's size event, and BurnerEnded compares
    // it with the number of tracks.
    currentTrack = 1;
    BackgroundTaskFileName("Audio");
    const std::string device = DeviceArgument();
    count = std::min<int>(count, int(audioTracks.size()));
    std::vector<std::string> names;
    // Every path is resolved before the burner starts, so one track without a host path stops the
    // whole burn before anything is written.
    for (int i = 0; i < count; ++i) {
        const std::string host = HostPathOf(audioTracks[size_t(i)]);
        if (host.empty()) {
            RTXDebug::Printf("burn CD-DA: no track %s", audioTracks[size_t(i)].c_str());
            BurnerError(disclines::kBurnerFileReadError);
            BurnerEnded();
            return -1;
        }
        names.push_back(host);
    }
    // With -nofix the disc stays open, to be closed later by Finalize_CD_DA_Disk. Without it the
    // burner fixates the disc after the last track.
    const char *close = finalize ? "-eject" : "-nofix";
    std::vector<std::string> argv = {BurnerProgram()};
    if (Real()) {
        for (const char *a : {"-v", "-pad", close})
            argv.push_back(a);
        argv.push_back(device);
        argv.push_back("speed=12");
        argv.push_back("-audio");
        RTXDebug::Printf("burn CD-DA %d Tracks", count);
    } else {
        for (const char *a : {"-v", "-dummy", close, "-pad"})
            argv.push_back(a);
        argv.push_back(device);
        argv.push_back("speed=12");
        argv.push_back("-audio");
        RTXDebug::Printf("fake burn CD-DA %d Tracks", count);
    }
    // The files come last because -audio applies to the tracks that follow it on the command line.
    argv.insert(argv.end(), names.begin(), names.end());
    return discprogram::Start(discprogram::Kind::Burner, argv, BurnerEnvironment()) < 0 ? -1 : 0;
}

// Runs the burner with -fix and no tracks, which only closes a disc written earlier with -nofix.
int BackgroundTaskManager::Finalize_CD_DA_Disk()
{
    const std::string device = DeviceArgument();
    std::vector<std::string> argv = {BurnerProgram(), "-v"};
    if (Real()) {
        RTXDebug::Printf("finalize CD");
    } else {
        RTXDebug::Printf(" fake finalize");
        argv.push_back("-dummy");
    }
    argv.push_back("-eject");
    argv.push_back("-fix");
    argv.push_back(device);
    return discprogram::Start(discprogram::Kind::Burner, argv, BurnerEnvironment()) < 0 ? -1 : 0;
}

std::vector<std::string> BackgroundTaskManager::BurnerEnvironment()
{
    return {"MORVA_SIMBURN_DEVICES=" + platform::FolderPath(platform::Folder::Devices)};
}

// Starts one of the three jobs; any type other than image or audio is taken as a finalize. The
// results of the starts are ignored here, since the burner event handlers report how a run ends.
void BackgroundTaskManager::BurnJob(int type)
{
    if (SkipCancelled())
        return;
    // Read once at the start: when a dialog watches, the burns leave out their LCD message.
    const bool watched = status.load() == kWatched;
    if (type == kBurnImage) {
        if (!watched)
            JobLcd(" BURNING CD/DVD ");
        // Stored before the burn is attempted, because a missing image resets operation to 0 from
        // inside the call and a later store would overwrite that.
        operation.store(kBurnImage);
        LockDrive();
        (void)BurnISOImage();
    } else if (type == kBurnAudio) {
        if (!watched)
            JobLcd(" BURNING CD/DVD ");
        operation.store(kBurnAudio);
        FileSystem *fs = theFileSystem;
        const int count = fs ? Build_CD_DA_BurnList(fs->FileBurnList()) : 0;
        if (count > 0) {
            LockDrive();
            (void)Burn_CD_DA_Tracks(count, theController ? theController->ArchiveDefaultGap() : 0,
                                    theController ? theController->ArchiveFinalizeCD() : 0);
        }
    } else {
        operation.store(kFinalize);
        (void)Finalize_CD_DA_Disk();
    }
}

void BackgroundTaskManager::BurnerStarted()
{
    operation.store(10);
    char line[kFileNameSize + 32];
    std::snprintf(line, sizeof line, "Burning %s disc", fileName);
    Bar(0, line);
    Bar(1, "Compiling List...");
    ShowBar(true);
    RTXDebug::Printf("cdrecord started");
    DVD_status = kDriveBusy;
    // A run counts as incomplete from its start. BurnerEnded treats any nonzero error as a
    // failure, so this has to be cleared before then for the burn to be shown as complete.
    error.store(disclines::kTaskIncomplete);
}

void BackgroundTaskManager::BurnerTrack(unsigned megabytes)
{
    // Set before the early return because image burns need it for their percentage as well. Each
    // size event replaces it, so on an audio disc the percentage restarts with every track.
    totalMB = int(megabytes);
    if (audioTracks.empty())
        return;
    const int n = currentTrack;
    // Track numbers start at 1 and the list at 0. A size event beyond the list gets an empty name
    // instead of reading past the end.
    const char *name = n >= 1 && n <= int(audioTracks.size()) ? audioTracks[size_t(n - 1)].c_str() : "";
    RTXDebug::Printf(Real() ? "burn %s to Audio CD track %d" : "fake burn %s to Audio CD track %d", name, n);
    char line[64];
    std::snprintf(line, sizeof line, "Burning Audio CD Track %d of %d", n, int(audioTracks.size()));
    Bar(0, line);
    ++currentTrack;
}

void BackgroundTaskManager::BurnerProgress(unsigned megabytes)
{
    // Before a track's size is known the percentage stays as it is.
    char line[64];
    std::snprintf(line, sizeof line, "  %d of %d MB's written.", int(megabytes), totalMB);
    Bar(1, line);
    RTXDebug::Printf("cdrecord status: %s", line);
    // Multiplied before dividing, as the integer division would otherwise give 0 until the very
    // end: 350 of 700 gives 50.
    if (totalMB > 0)
        ShowBar(true, int(megabytes) * 100 / totalMB);
}

void BackgroundTaskManager::BurnerFixating()
{
    RTXDebug::Printf("cdrecord fixating");
    Bar(1, "Finalizing...");
}

// Records the failure and frees the drive but shows nothing. BurnerEnded reads the stored error,
// so it has to come afterwards.
void BackgroundTaskManager::BurnerError(unsigned index)
{
    UnlockDrive();
    // Zero in error stands for success, so an error without an index is stored as kUnspecified
    // instead.
    if (index == 0) {
        RTXDebug::Printf("cdrecord unspecified error");
        error.store(disclines::kUnspecified);
    } else {
        RTXDebug::Printf("cdrecord error %d", int(index));
        error.store(disclines::ErrorIndex(int(index)));
    }
    DVD_status = 0;
    operation.store(0);
}

void BackgroundTaskManager::BurnerEnded()
{
    UnlockDrive();
    if (!audioTracks.empty()) {
        const int count = int(audioTracks.size());
        RTXDebug::Printf("cdrecord %d of %d tracks complete", currentTrack - 1, count);
        // After the last size event currentTrack is one past the count. With 3 tracks and only 2
        // size events it is 3, and the run is marked incomplete. An error already recorded is
        // kept.
        if (count >= currentTrack && error.load() == 0)
            error.store(disclines::kTaskIncomplete);
        // Emptied so that the next image burn is not taken for an audio one.
        audioTracks.clear();
    } else {
        RTXDebug::Printf("cdrecord complete");
    }
    const int failed = error.load();
    // Sixteen characters and the end null, the same length as the LCD titles below.
    char text[17] = {};
    if (failed != 0) {
        ShowProgramFailure(failed, "BURN FAILED", text);
        // The error stays for a dialog that watches.
        int watched = kWatched;
        // Changes the status only if a dialog is still watching, in one atomic step. Otherwise the
        // LCD shows the result instead.
        if (!status.compare_exchange_strong(watched, kFailed)) {
            operation.store(0);
            JobCancelMessageFlag(1);
            Sleepus(kHalfSecond);
            JobCancelMessageFlag(0);
            JobLcd("  BURN FAILED   ", text);
        }
    } else {
        Bar(1, "Task complete...");
        ShowBar(true, 100);
        // Done only after a successful run; the failure branch does not touch the temporary files.
        if (FileSystem *fs = theFileSystem)
            DeleteTempSysFiles(fs->FileBurnList());
        int watched = kWatched;
        if (!status.compare_exchange_strong(watched, kFinished)) {
            // The open message page closes; the flag is lowered again so that
            // the message below is not closed with it.
            operation.store(0);
            JobCancelMessageFlag(1);
            Sleepus(kHalfSecond);
            JobCancelMessageFlag(0);
            JobLcd(" BURN COMPLETE  ");
        }
    }
    DVD_status = 0;
    currentTrack = 0;
    operation.store(0);
    ShowBar(false);
}
