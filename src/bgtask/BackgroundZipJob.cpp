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
//
// zip reads and writes host files only. A file on a native volume, a disc
// or the network volume is first copied through its volume's object into
// the system volume's "Temp/Zip Sources" (one folder per source folder, so
// equal names of two folders stay apart); an archive bound for such a
// volume is made in "Temp/Zip" and copied there when it is whole, over FTP
// for the network volume with the network transfer protocol on. Both
// staging folders are emptied at the job's end.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/JobEntries.h"
#include "bgtask/JobStaging.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "platform/Folders.h"
#include "platform/ProgramRunner.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace {

constexpr long long kFailedHold = 5'000'000;
constexpr long long kHalfSecond = 500'000;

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

namespace {

// Whether a copy to or from a drive path goes over FTP: the network volume
// with the network transfer protocol on.
bool OverFtp(const std::string &path)
{
    const Prefs *prefs = theController ? theController->Prefs() : nullptr;
    return prefs && prefs->NetworkTransferProtocolFlag() && staging::DriveOf(path) == FileSystem::kNetworkID;
}

}  // namespace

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
    FileSystem *fs = theFileSystem;
    const std::string destination = FolderOf(entries.front().destination) + "/" + zipName;
    const std::string zipFolder = staging::TempFolder(staging::kZip);
    const std::string sourceFolder = staging::TempFolder(staging::kZipSources);
    // An archive for a volume zip cannot write is made in "Temp/Zip" and
    // copied there when whole.
    const bool copyAfter = staging::OnStagedVolume(destination);
    std::string archive;
    if (zipName[0] != '-') {
        if (!copyAfter)
            archive = HostPathOf(destination);
        else if (fs && staging::FreshFolder(zipFolder))
            archive = HostPathOf(zipFolder + "/" + zipName);
    }
    if (archive.empty()) {
        RTXDebug::Printf("zip: %s is not a folder zip can write to", entries.front().destination.c_str());
        return err::FileWriteError;
    }
    const std::string building = archive + ".part";
    std::remove(building.c_str());

    // The names by source folder, in list order; a file zip cannot read is
    // copied into a folder of "Temp/Zip Sources" of its own source folder.
    std::vector<std::pair<std::string, std::string>> groups;  // host folder, names (one a line)
    std::map<std::string, size_t> groupOf;                    // source folder (host or recorder path)
    bool sourcesStaged = false;
    int refused = 0, listed = 0;
    for (const JobEntry &e : entries) {
        if (status.load() == kCancelRequested)
            break;
        const bool copyFirst = staging::OnStagedVolume(e.source);
        std::string folder, file;
        if (copyFirst) {
            folder = FolderOf(e.source);
            file = NameOf(e.source);
        } else {
            const std::string source = HostPathOf(e.source);
            folder = FolderOf(source);
            file = source.empty() ? std::string() : NameOf(source);
        }
        if (file.empty() || file.find_first_of("\r\n") != std::string::npos) {
            RTXDebug::Printf("zip: %s refused", e.source.c_str());
            ++refused;
            continue;
        }
        auto [it, added] = groupOf.emplace(folder, groups.size());
        if (added)
            groups.emplace_back(folder, "");
        if (copyFirst) {
            if (!sourcesStaged) {
                sourcesStaged = staging::FreshFolder(sourceFolder);
                if (!sourcesStaged) {
                    RTXDebug::Printf("zip: no staging folder %s", sourceFolder.c_str());
                    ++refused;
                    continue;
                }
            }
            const std::string staged = sourceFolder + "/" + std::to_string(it->second);
            groups[it->second].first = HostPathOf(staged);
            const int rc =
                platform::MakeFolders(groups[it->second].first)
                    ? fs->CopyFile((staged + "/" + file).c_str(), e.source.c_str(), true, OverFtp(e.source), nullptr)
                    : int(err::FileWriteError);
            if (rc != 0) {
                RTXDebug::Printf("zip: can't stage %s [%d]", e.source.c_str(), rc);
                ++refused;
                continue;
            }
        }
        groups[it->second].second += file + "\n";
        ++listed;
    }

    if (reporter)
        (void)reporter->Report(zipName, 0, -2);
    RTXDebug::Printf("zip %d files to %s", listed, copyAfter ? destination.c_str() : archive.c_str());
    bool good = listed > 0;
    for (const auto &[folder, names] : groups) {
        if (!good || status.load() == kCancelRequested)
            break;
        if (names.empty())
            continue;
        std::promise<int> ended;
        std::future<int> end = ended.get_future();
        platform::ProgramLaunch launch;
        launch.argv = {ZipProgram(), "-r", "-q", building, "-@"};
        launch.workingFolder = folder;
        launch.standardInput = names;
        launch.onLine = [](const std::string &line) { RTXDebug::Printf("zip: %s", line.c_str()); };
        launch.onEnd = [&ended](int code) { ended.set_value(code); };
        const pid_t pid = platform::ProgramRunner::Current().Launch(launch);
        zipChild.store(pid);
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
        zipChild.store(-1);
        if (code != 0) {
            RTXDebug::Printf("zip ended with status %d", code);
            good = false;
        }
    }
    if (reporter)
        (void)reporter->Report(zipName, 0, -1);
    if (sourcesStaged)
        staging::RemoveFolder(sourceFolder);
    const auto done = [&](int rc) {
        std::remove(building.c_str());
        if (copyAfter)
            staging::RemoveFolder(zipFolder);
        return rc;
    };
    if (status.load() == kCancelRequested)
        return done(err::UserCancelled);
    FILE *made = good ? std::fopen(building.c_str(), "rb") : nullptr;
    if (made)
        std::fclose(made);
    if (!made || std::rename(building.c_str(), archive.c_str()) != 0)
        return done(err::FileWriteError);
    if (copyAfter) {
        // The copy replaces an archive of the same name only when it
        // arrived whole.
        const std::string whole = zipFolder + "/" + zipName;
        const int rc = fs->CopyFile(destination.c_str(), whole.c_str(), true, OverFtp(destination), nullptr);
        if (rc != 0) {
            RTXDebug::Printf("zip: copy to %s failed [%d]", destination.c_str(), rc);
            return done(err::FileWriteError);
        }
    }
    return done(refused ? err::FileWriteError : err::NoError);
}

int BackgroundTaskManager::KillZipChild()
{
    const pid_t pid = zipChild.load();
    if (pid <= 0)
        return -1;
    return platform::ProgramRunner::Current().Kill(pid) ? 0 : -1;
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
    bool network = false, ftpFailed = false;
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
        // The network volume at either end is connected first, as in the
        // file jobs, and disconnected at the end.
        const Prefs *prefs = theController ? theController->Prefs() : nullptr;
        network = prefs && prefs->NetworkTransferProtocolFlag() &&
                  (source == FileSystem::kNetworkID || destination == FileSystem::kNetworkID);
        if (network && !fs->ConnectNetVolume(0))
            ftpFailed = true;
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
    if (ftpFailed && result != err::UserCancelled) {
        const int shown = result != 0 ? result : int(err::FTPConnection);
        Bar(0, "Failed FTP connection");
        Bar(1, ErrorText(shown));
        RTXDebug::Printf("Failed FTP connection: %s", ErrorText(shown));
        Sleepus(kHalfSecond);
        ShowBar(false);
        if (result == 0)
            result = err::FTPConnection;
    } else {
        EndTexts("Zip", "Zipped", fileReporter.TotalProcessedFiles(), result);
    }
    Finish(result);
    if (network)
        (void)fs->DisconnectNetVolume(0);  // closing the link: nothing left to report
    if (result != 0 && result != err::UserCancelled && status.load() == kFailed) {
        Sleepus(kFailedHold);
        ShowBar(false);
    }
}
