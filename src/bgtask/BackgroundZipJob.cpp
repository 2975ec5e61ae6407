// The background task manager's zip job (event 37): every file of the copy
// list marked for zipping goes into one archive named by the controller's
// zip file name setting, in the folder of the first entry's destination.
//
// The names reach zip on its standard input ("-@"), one a line, with the
// child working in the files' own folder (one zip run per source folder,
// each adding to the same archive), so a name that begins with "-" is a
// file's name and never one of zip's options, and the recorder's own
// working folder never changes. A name holding a line break cannot be
// passed that way: it is refused and counted as a failure. The archive is
// made under a temporary name beside the old one and put in its place only
// when every zip run ended well, so a failed job leaves an old archive of
// the same name whole and a new one is never added to an old one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/JobEntries.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/ProgramRunner.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace {

constexpr long long kFailedHold = 5'000'000;

std::string FolderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string BackgroundTaskManager::ZipProgram() { return platform::UnitConfigValue("zip_program", "zip"); }

int BackgroundTaskManager::MakeZipFile(CFileManagementList &list, const char *name, BgFileReporter *reporter)
{
    char zipName[kFileNameSize];
    std::snprintf(zipName, sizeof zipName, "%s.ZIP", name && *name ? name : "ARCHIVE");
    BackgroundTaskFileName(zipName);
    const std::vector<JobEntry> entries = TakeEntries(list, kZip);
    if (entries.empty() || !entries.front().hasDestination) {
        RTXDebug::Printf("zip: nothing to zip");
        return err::FileWriteError;
    }
    const std::string archive = HostPathOf(FolderOf(entries.front().destination) + "/" + zipName);
    if (archive.empty() || zipName[0] == '-') {
        RTXDebug::Printf("zip: %s is not a folder of the unit's host volumes", entries.front().destination.c_str());
        return err::FileWriteError;
    }
    const std::string building = archive + ".part";
    std::remove(building.c_str());

    // The names by source folder, in list order.
    std::vector<std::pair<std::string, std::string>> groups;  // host folder, names (one a line)
    std::map<std::string, size_t> groupOf;
    int refused = 0, listed = 0;
    for (const JobEntry &e : entries) {
        if (status.load() == kCancelRequested)
            break;
        const std::string source = HostPathOf(e.source);
        const std::string file = NameOf(source);
        if (source.empty() || file.empty() || file.find_first_of("\r\n") != std::string::npos) {
            RTXDebug::Printf("zip: %s refused", e.source.c_str());
            ++refused;
            continue;
        }
        const std::string folder = FolderOf(source);
        auto [it, added] = groupOf.emplace(folder, groups.size());
        if (added)
            groups.emplace_back(folder, "");
        groups[it->second].second += file + "\n";
        ++listed;
    }

    if (reporter)
        (void)reporter->Report(zipName, 0, -2);
    RTXDebug::Printf("zip %d files to %s", listed, archive.c_str());
    bool good = listed > 0;
    for (const auto &[folder, names] : groups) {
        if (!good || status.load() == kCancelRequested)
            break;
        std::promise<int> ended;
        std::future<int> end = ended.get_future();
        platform::ProgramLaunch launch;
        launch.argv = {ZipProgram(), "-r", "-q", building, "-@"};
        launch.workingFolder = folder;
        launch.standardInput = names;
        launch.onLine = [](const std::string &line) { RTXDebug::Printf("zip: %s", line.c_str()); };
        launch.onEnd = [&ended](int code) { ended.set_value(code); };
        const pid_t pid = platform::ProgramRunner::Current().Launch(launch);
        if (pid < 0) {
            RTXDebug::Printf("zip: can't start %s in %s: %s", launch.argv[0].c_str(), folder.c_str(),
                             std::strerror(errno));
            good = false;
            break;
        }
        // A cancel stops the run; the wait is for the child's end either way.
        while (end.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
            if (status.load() == kCancelRequested)
                (void)platform::ProgramRunner::Current().Kill(pid);
        const int code = end.get();
        if (code != 0) {
            RTXDebug::Printf("zip ended with status %d", code);
            good = false;
        }
    }
    if (reporter)
        (void)reporter->Report(zipName, 0, -1);
    if (status.load() == kCancelRequested) {
        std::remove(building.c_str());
        return err::UserCancelled;
    }
    FILE *made = good ? std::fopen(building.c_str(), "rb") : nullptr;
    if (made)
        std::fclose(made);
    if (!made || std::rename(building.c_str(), archive.c_str()) != 0) {
        std::remove(building.c_str());
        return err::FileWriteError;
    }
    return refused ? err::FileWriteError : err::NoError;
}

void BackgroundTaskManager::ZipJob()
{
    if (SkipCancelled())
        return;
    operation.store(kZip);
    ShowBar(true, 0);
    FileSystem *fs = theFileSystem;
    fileReporter.Reset();
    fileReporter.TotalFiles(1);
    int result = err::NoVolume;
    if (fs) {
        CFileManagementList &list = fs->FileCopyList();
        const int source = fs->GetEntrySrcVolume(&list) ? fs->GetEntrySrcVolume(&list)->VolumeID() : -1;
        const int destination = fs->GetEntryDestVolume(&list) ? fs->GetEntryDestVolume(&list)->VolumeID() : -1;
        heldSource.store(source);
        heldDestination.store(destination);
        if (source >= 0)
            (void)fs->Lock(source, nullptr);  // a volume without a lockable medium is zipped all the same
        if (destination >= 0 && destination != source)
            (void)fs->Lock(destination, nullptr);
        const char *name = theController ? theController->ZipFileName() : nullptr;
        result = MakeZipFile(list, name, &fileReporter);
        if (source >= 0)
            (void)fs->Unlock(source, 0, 0);  // as the lock above
        if (destination >= 0 && destination != source)
            (void)fs->Unlock(destination, 0, 0);
        heldSource.store(-1);
        heldDestination.store(-1);
    }
    if (status.load() == kCancelRequested)
        result = err::UserCancelled;
    EndTexts("Zip", "Zipped", fileReporter.TotalProcessedFiles(), result);
    Finish(result);
    if (result != 0 && result != err::UserCancelled && status.load() == kFailed) {
        Sleepus(kFailedHold);
        ShowBar(false);
    }
}
