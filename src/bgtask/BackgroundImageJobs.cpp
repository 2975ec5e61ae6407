// The background task manager's disc image jobs: the image maker started
// to measure or make the image of a folder, and the handlers of the events
// its run sends back (8 started, 9 progress, 16 size, 18 error, 20 ended);
// the job that makes the image of a staged folder and burns it (21), and
// the removal of the temporary image files.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/DiscProgram.h"
#include "bgtask/DiscProgramLines.h"
#include "bgtask/JobEntries.h"
#include "bgtask/JobMessages.h"
#include "bgtask/JobStaging.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "panel/UserInterface.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "volume/CFileManagementData.h"

namespace {

constexpr long long kHalfSecond = 500'000;

}  // namespace

std::string BackgroundTaskManager::ImagerProgram()
{
    return platform::UnitConfigValue("mkisofs_program", "genisoimage");
}

int BackgroundTaskManager::GetISOImageSize(const char *source, const char *folder, const char *name)
{
    const int rc = StartImager(true, source, folder, name);
    status.store(kWatched);
    return rc;
}

int BackgroundTaskManager::MakeISOImage(const char *source, const char *folder, const char *name)
{
    const int rc = StartImager(false, source, folder, name);
    ShowBar(true);
    return rc;
}

int BackgroundTaskManager::StartImager(bool measure, const char *source, const char *folder, const char *name)
{
    const std::string volume = name ? name : "";
    char image[kFileNameSize];
    std::snprintf(image, sizeof image, "%s.IMG", volume.c_str());
    BackgroundTaskFileName(image);
    if (measure)
        RTXDebug::Printf("get ISO image size from %s", source ? source : "");
    else
        RTXDebug::Printf("make ISO image %s from %s", image, source ? source : "");
    char output[2048];
    std::snprintf(output, sizeof output, "%s/%s", folder ? folder : "", image);
    // Both paths go to the program as absolute host paths: neither can
    // read as one of its options, whatever the names on the disk are.
    std::string hostSource = HostPathOf(source ? source : "");
    imagerMeasuring = measure;
    if (hostSource.empty() && source && *source)
        hostSource = StageImageSource(source);
    const std::string hostOutput = HostPathOf(output);
    std::vector<std::string> argv = {ImagerProgram()};
    if (measure)
        argv.push_back("-print-size");
    for (const char *a : {"-r", "-J", "-V"})
        argv.push_back(a);
    argv.push_back(volume);
    argv.push_back("-o");
    argv.push_back(hostOutput);
    argv.push_back(hostSource);
    if (hostSource.empty() || hostOutput.empty()) {
        RTXDebug::Printf("make ISO image: %s is not a folder of the unit's host volumes",
                         hostSource.empty() ? (source ? source : "") : output);
        argv = {"/nonexistent"};  // a run that cannot start: its error and end events follow
    }
    return discprogram::Start(discprogram::Kind::Imager, argv) < 0 ? -1 : 0;
}

std::string BackgroundTaskManager::StageImageSource(const std::string &source)
{
    // A folder of a native volume, a disc or the network volume: the image
    // maker reads the copy in "Temp/Image Source". A measurement's copy
    // serves the image of the same folder that follows it.
    const std::string staged = staging::TempFolder(staging::kImageSource);
    if (staged.empty())
        return {};
    const size_t slash = source.find_last_of("/:");
    std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    if (name.empty())
        name = "Source";  // a volume's root
    const std::string copy = staged + "/" + name;
    std::error_code ec;
    if (source == stagedImageSource && std::filesystem::is_directory(HostPathOf(copy), ec))
        return HostPathOf(copy);
    stagedImageSource.clear();
    if (staging::StageFolder(source, copy) != 0)
        return {};
    stagedImageSource = source;
    return HostPathOf(copy);
}

void BackgroundTaskManager::DropStagedImageSource()
{
    if (stagedImageSource.empty())
        return;
    stagedImageSource.clear();
    staging::RemoveFolder(staging::TempFolder(staging::kImageSource));
}

std::string BackgroundTaskManager::ImageFolder()
{
    FileSystem *fs = theFileSystem;
    char letter[1024] = {}, system[1024] = {};
    if (!fs || fs->GetSystemVolumeID() < 0 || fs->GetSystemPath(letter, nullptr, system, "Temp") != err::NoError ||
        !letter[0])
        return {};
    char folder[2200];
    std::snprintf(folder, sizeof folder, "%s:%s/%s/%s", letter, system, "Temp", "Disk Images");
    return folder;
}

void BackgroundTaskManager::MakeImageAndBurnJob()
{
    if (SkipCancelled())
        return;
    if (status.load() != kWatched)
        JobLcd("  MAKING IMAGE  ");
    operation.store(kMakeImageAndBurn);
    const std::string name = theController && theController->ImageName() ? theController->ImageName() : "";
    FileSystem *fs = theFileSystem;
    if (fs)
        (void)fs->Lock(FileSystem::kDVDID, nullptr);  // a drive without a lock is burned all the same
    const std::string folder = ImageFolder();
    // Without a system volume or an image name there is no staged folder:
    // the job ends as a failed image, never imaging some other folder.
    if (folder.empty() || name.empty()) {
        RTXDebug::Printf("make ISO image: no %s", folder.empty() ? "system volume" : "image name");
        ImagerError(disclines::kBurnerFileReadError);
        ImagerEnded();
        return;
    }
    const std::string image = folder + "/" + name + ".IMG";
    if (fs) {
        CFileManagementList &list = fs->FileBurnList();
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        while (CFileManagementData *e = list.removeFromHead())
            delete e;
        auto *e = new CFileManagementData(image.c_str(), 0, 0);
        e->Operation(35);
        list.addToTail(e);
    }
    const std::string staged = folder + "/" + name;
    (void)MakeISOImage(staged.c_str(), folder.c_str(),
                       name.c_str());  // a run that fails ends the job through its events
    burnAfterImage.store(true);
}

void BackgroundTaskManager::DeleteTempSysFiles(CFileManagementList &list)
{
    FileSystem *fs = theFileSystem;
    const std::string folder = ImageFolder();
    if (!fs || folder.empty() || !fs->IsFile(folder.c_str(), 0))
        return;
    std::vector<std::string> sources;
    {
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        for (CFileManagementData *e = list.peekHead(); e; e = list.next(e))
            if (e->SrcPath() && std::strstr(e->SrcPath(), folder.c_str()))
                sources.push_back(e->SrcPath());
    }
    for (const std::string &source : sources) {
        (void)fs->RemoveFile(source.c_str());  // one already gone leaves nothing to delete
        const size_t slash = source.find_last_of('/');
        const std::string file = source.substr(slash == std::string::npos ? 0 : slash + 1);
        constexpr std::string_view kImage = ".IMG";
        if (file.size() <= kImage.size() || file.compare(file.size() - kImage.size(), kImage.size(), kImage) != 0)
            continue;
        const std::string staged = folder + "/" + file.substr(0, file.size() - kImage.size());
        if (fs->IsFile(staged.c_str(), 0))
            (void)fs->RemoveDir(staged.c_str(), 1, false);  // what stays is left for the next run to replace
    }
}

void BackgroundTaskManager::ImagerStarted()
{
    operation.store(9);
    char line[kFileNameSize + 32];
    std::snprintf(line, sizeof line, "Creating %s ISO file", fileName);
    Bar(0, line);
    Bar(1, "Compiling List...");
    totalMB = 0;
    RTXDebug::Printf("mkisofs started");
    error.store(disclines::kTaskIncomplete);
}

void BackgroundTaskManager::ImagerProgress(unsigned hundredths)
{
    const double percent = double(int(hundredths)) / 100.0;
    char line[64];
    std::snprintf(line, sizeof line, "Writing file %6.2f%% Complete", percent);
    Bar(1, line);
    ShowBar(true, int(hundredths) / 100);
    RTXDebug::Printf("mkisofs status %6.2f percent complete ", percent);
}

void BackgroundTaskManager::ImagerSize(unsigned sectors)
{
    totalMB = int(sectors / 512);
    char line[kFileNameSize + 48];
    if (totalMB < 1) {
        std::snprintf(line, sizeof line, "Creating %s ISO file <1 MB", fileName);
        RTXDebug::Printf("ISO file size <1 MB");
    } else {
        std::snprintf(line, sizeof line, "Creating %s ISO file %d MB", fileName, totalMB);
        RTXDebug::Printf("ISO file size %d MB", totalMB);
    }
    Bar(0, line);
}

void BackgroundTaskManager::ImagerError(unsigned index)
{
    if (FileSystem *fs = theFileSystem)
        (void)fs->Unlock(FileSystem::kDVDID, 0, 0);  // a drive the image job did not lock stays as it is
    if (index == 0) {
        RTXDebug::Printf("mkisofs unspecified error");
        error.store(disclines::kUnspecified);
    } else {
        RTXDebug::Printf("mkisofs error %d", int(index));
        error.store(disclines::ErrorIndex(int(index)));
    }
    operation.store(0);
}

void BackgroundTaskManager::ShowProgramFailure(int failed, const char *what, char (&text)[17])
{
    const char *why = disclines::ErrorText(failed);
    RTXDebug::Printf("***");
    RTXDebug::Printf("*** ERROR:  %s  %s", what, why);
    RTXDebug::Printf("***");
    Bar(1, why);
    ShowBar(true, 0);
    for (size_t i = 0; i < 16 && why[i]; ++i)
        text[i] = char(std::toupper(static_cast<unsigned char>(why[i])));
}

void BackgroundTaskManager::ImagerEnded()
{
    const int failed = error.load();
    // A measurement's staged copy stays for the image that follows it;
    // every other end removes it.
    if (failed != 0 || !imagerMeasuring)
        DropStagedImageSource();
    char text[17] = {};
    if (failed != 0) {
        ShowProgramFailure(failed, "IMAGE FAILED", text);
    } else {
        RTXDebug::Printf("mkisofs complete");
        Bar(1, "Task complete...");
        ShowBar(true, 100);
    }
    if (status.load() == kCancelRequested) {
        status.store(kCancelled);
        ResetQueue();
        burnAfterImage.store(false);
        return;
    }
    if (failed != 0) {
        // No burn follows a failed image, whoever watches: the flag is
        // cleared so that a later measurement's good end starts none. The
        // error stays for the dialog that watches: it reads it after the
        // status turns.
        burnAfterImage.store(false);
        int watched = kWatched;
        if (!status.compare_exchange_strong(watched, kFailed)) {
            operation.store(0);
            ResetQueue();
            if (FileSystem *fs = theFileSystem)
                DeleteTempSysFiles(fs->FileBurnList());
            JobCancelMessageFlag(1);
            Sleepus(kHalfSecond);
            ShowBar(false);
            JobCancelMessageFlag(0);
            JobLcd("  IMAGE FAILED  ", text);
        }
        return;
    }
    if (burnAfterImage.exchange(false)) {
        if (status.load() != kWatched) {
            operation.store(0);
            JobCancelMessageFlag(1);
            Sleepus(kHalfSecond);
            ShowBar(false);
            JobCancelMessageFlag(0);
            JobLcd(" BURNING CD/DVD ");
        }
        (void)BurnISOImage();  // a burn that cannot start ends the job through its events
        return;
    }
    int watched = kWatched;
    if (status.compare_exchange_strong(watched, kFinished))
        return;
    operation.store(0);
    JobCancelMessageFlag(1);
    Sleepus(kHalfSecond);
    ShowBar(false);
    JobCancelMessageFlag(0);
    JobLcd(" IMAGE COMPLETE ");
}
