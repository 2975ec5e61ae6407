// The background task manager's tape-mode conversion (event 38): every
// selected project of the file system manager's interchange project list
// converted through the installed converter, with its progress on the bar.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/TapeModeConverter.h"
#include "file/CZU2424ProjectData.h"
#include "file/FileSystem.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"

namespace {

// These times are in microseconds.
constexpr long long kSecond = 1'000'000;
constexpr long long kHalfSecond = 500'000;
constexpr long long kFailedHold = 5'000'000;

// Null until a converter is installed. The pointer is not owned: nothing here deletes it, so it
// must stay valid while a conversion uses it.
std::atomic<TapeModeConverter *> gConverter{nullptr};

// A copy of what the conversion needs from a list entry, usable after the list's lock is released.
struct Project {
    std::string name;
    std::string id;
};

}  // namespace

void TapeModeConverter::Install(TapeModeConverter *converter) { gConverter.store(converter); }

TapeModeConverter *TapeModeConverter::Installed() { return gConverter.load(); }

// Converts the selected projects one after another; a project that fails is skipped and the next
// one tried. With nothing selected the result is 0.
int BackgroundTaskManager::ZU2424TapeModeConvert(CDList<CZU2424ProjectData> &list)
{
    // The selected projects, copied under the file system's lock: the
    // conversion takes minutes and must not hold it.
    std::vector<Project> projects;
    {
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        for (CZU2424ProjectData *p = list.peekHead(); p; p = list.next(p))
            if (p->Selected())
                projects.push_back({p->ProjectName(), p->ProjectID()});
    }
    // Fetched once, so all projects of this call go through the same converter even if another is
    // installed meanwhile.
    TapeModeConverter *converter = TapeModeConverter::Installed();
    int result = 0;
    for (const Project &p : projects) {
        // Asked again for each project. A converter that was never installed is reported the same
        // way as a missing volume.
        if (!converter || !converter->FindVolume()) {
            RTXDebug::Printf("Tape mode convert error: can't find destination volume");
            result = err::NoVolume;
            continue;
        }
        RTXDebug::Printf("Tape mode convert %s", p.id.c_str());
        if (!converter->GetProjectList(p.id)) {
            RTXDebug::Printf("Tape mode convert error: track query list is empty!");
            result = err::NoAudioData;
            continue;
        }
        result = converter->TapeModeConvertTracks();
        // Logged before the result is tested, so the two sizes appear in the log for a failed
        // start too. Both are in hexadecimal.
        RTXDebug::Printf("%09" PRIx64 " space available vs %09" PRIx64 " required", converter->TM_spaceAvailable(),
                         converter->TM_spaceRequired());
        if (result != 0)
            continue;
        char line[160];
        std::snprintf(line, sizeof line, "Importing %s", p.name.c_str());
        Bar(0, line);
        Sleepus(kSecond);
        // TapeModeConvertTracks only sets the work going; this loop polls once a second until no
        // backup is left, so the next project starts after this one is done.
        while (converter->BackupsInProgress()) {
            Sleepus(kSecond);
            const double percent = converter->GetBackupStatus();
            RTXDebug::Printf("Operation %3.2f percent complete\n", percent);
            std::snprintf(line, sizeof line, "%d%% Complete", int(percent));
            ShowBar(true, int(percent));
            Bar(1, line);
        }
    }
    return result;
}

// Runs the conversion, shows how it went and hands the result to Finish, which has to run before
// the status is looked at again at the end.
void BackgroundTaskManager::ConvertJob()
{
    if (SkipCancelled())
        return;
    operation.store(kConvert);
    ShowBar(true, 0);
    fileReporter.Reset();
    FileSystem *fs = theFileSystem;
    // Stands as the result when there is no file system to take the list from.
    int result = err::NoVolume;
    if (fs) {
        CDList<CZU2424ProjectData> *list = nullptr;
        {
            // Covers only fetching the list's address. ZU2424TapeModeConvert takes the same lock
            // itself while it copies the entries.
            RTXSemaphoreBlock hold(FileSystem::SyncSem());
            list = &fs->ZU2424ProjectList();
        }
        result = ZU2424TapeModeConvert(*list);
    }
    // A cancel request replaces whatever the conversion returned, success included.
    if (status.load() == kCancelRequested)
        result = err::UserCancelled;
    if (result == err::UserCancelled) {
        Bar(0, "Tape Mode convert cancelled");
        Sleepus(kHalfSecond);
        ShowBar(false);
    } else if (result != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Tape Mode convert failed with error %d", result);
        Bar(0, line);
        Bar(1, ErrorText(result));
    } else {
        RTXDebug::Printf("Tape Mode Conversion Complete");
        Bar(1, "Complete");
        ShowBar(true, 100);
        ShowBar(false);
    }
    // A cancel ends in status 3 with the queue dropped, as every job's
    // does: left at 2, it would swallow the next job queued.
    Finish(result);
    // Only a failure that Finish left in the failed state keeps the bar up, for five seconds, so
    // that the error text can be read. The other outcomes have hidden it already.
    if (result != 0 && result != err::UserCancelled && status.load() == kFailed) {
        Sleepus(kFailedHold);
        ShowBar(false);
    }
}
