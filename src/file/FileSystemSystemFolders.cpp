// The recorder's own folders on the system volume ("System Files" and the
// named folders in it), the browser pointed at one of them, user folders on
// native volumes and the disc recorder's device argument.
//
// The services drive the system volume's browser through several steps;
// each holds the browser's lock for its whole sequence so that two tasks
// cannot interleave their steps on the one browser.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "scsi/SDevice.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kPathSize = 1024;

// "%s:%s/%s" into a std::string.
std::string DrivePath(const char *letter, const std::string &folder, const char *name)
{
    return std::string(letter) + ":" + folder + "/" + name;
}

void Copy(char *out, const std::string &text)
{
    if (out)
        std::snprintf(out, kPathSize, "%s", text.c_str());
}

}  // namespace

err::Code FileSystem::GetSystemPath(char *letterOut, char *baseOut, char *systemOut, const char *name)
{
    if (!name)
        return err::DirectoryNotFound;
    const SystemVolumeNow sv = SystemVolume();
    MorvaDirExplorer *e = sv.id >= 0 ? volumes.Explorer(sv.id) : nullptr;
    std::unique_lock<std::recursive_mutex> hold;
    if (e)
        hold = std::unique_lock<std::recursive_mutex>(e->Lock());

    char letter[2] = {0, 0};
    std::string base;
    if (sv.id == kArchiveID) {
        letter[0] = VolumeToLetter(kArchiveID);
        base = "/" + sv.name;
    } else {
        letter[0] = VolumeToLetter(kOpSysID);
        base = "/boot/home/!MORVA!";
    }
    std::string system = base + "/System Files";
    Copy(letterOut, letter);
    Copy(baseOut, base);
    Copy(systemOut, system);

    err::Code result = err::NoError;
    std::string baseDrive = std::string(letter) + ":" + base;
    std::string systemDrive = std::string(letter) + ":" + system;
    // A base that cannot be made fails the system folder's creation below,
    // which is the status (CreateDir logs both).
    if (!IsFile(baseDrive.c_str(), 0))
        (void)CreateDir(baseDrive.c_str(), 0, true);  // see above
    if (!IsFile(systemDrive.c_str(), 0))
        result = CreateDir(systemDrive.c_str(), 0, true);

    // An older layout kept the folder in the base folder, and the disk
    // notes in "Disk Info File": both move into place.
    std::string path = DrivePath(letter, system, name);
    if (result == 0 && !IsFile(path.c_str(), 0) && e) {
        if (e->InitExplorer(base.c_str(), base.c_str(), nullptr, 1) == 0)
            result = e->MoveFile(name, system.c_str());
        if (!IsFile(path.c_str(), 0) && std::strcmp(name, "Disk Info Files") == 0 &&
            e->InitExplorer(system.c_str(), base.c_str(), nullptr, 1) == 0)
            (void)e->RenameFile("Disk Info File", "Disk Info Files");  // an old name that stays is still read under it
    }
    if (result == 0 && !IsFile(path.c_str(), 0))
        result = CreateDir(path.c_str(), 0, true);

    // Files left in an old folder of that name in the base folder move one
    // by one into the new one.
    std::string old = base + "/" + name;
    if (result == 0 && e && IsFile(DrivePath(letter, base, name).c_str(), 0) &&
        e->InitExplorer(old.c_str(), base.c_str(), nullptr, 1) == 0) {
        std::string target = system + "/" + name;
        while (e->SelectNextFile(MorvaDirExplorer::kFilesOnly, false) == 0) {
            char *selection = nullptr;
            (void)e->GetSelectionName(selection);  // null on failure, checked below
            result = e->MoveFile(selection, target.c_str());
            if (result != 0)
                break;
        }
        e->InitClear();
    }
    return result;
}

std::string FileSystem::SystemFilesFolder() const
{
    const SystemVolumeNow sv = SystemVolume();
    if (sv.id == kArchiveID)
        return "/" + sv.name + "/System Files";
    return "/boot/home/!MORVA!/System Files";
}

MorvaDirExplorer *FileSystem::SystemDirExplorer(const char *name, char *pathOut)
{
    const int id = systemVolumeID.load();
    if (id < 0)
        return nullptr;
    MorvaDirExplorer *e = volumes.Explorer(id);
    if (!name || !e)
        return e;
    std::lock_guard<std::recursive_mutex> hold(e->Lock());
    char letter[kPathSize], base[kPathSize], system[kPathSize];
    // The paths are filled either way; a folder that could not be made or
    // moved into place shows below as a browser that cannot go there.
    if (err::Code rc = GetSystemPath(letter, base, system, name))
        RTXDebug::Printf("System folder %s not ready [%s]", name, ErrorText(rc));
    std::string path = std::string(system) + "/" + name;
    Copy(pathOut, path);
    if (e->InitExplorer(path.c_str(), base, volumes.At(id), 1) != 0)
        return nullptr;
    return e;
}

err::Code FileSystem::GetFileList(const char *name, char (*paths)[kPathSize], int *count)
{
    if (!count)
        return err::BadValue;
    // Nothing is stored until the folder is reached: a caller never reads
    // its own uninitialised rows as paths.
    const int capacity = *count;
    *count = 0;
    const int id = systemVolumeID.load();
    MorvaDirExplorer *e = id >= 0 ? volumes.Explorer(id) : nullptr;
    if (!e)
        return err::NoVolume;
    std::lock_guard<std::recursive_mutex> hold(e->Lock());
    char folder[kPathSize] = "";
    if (!SystemDirExplorer(name, folder))
        return err::DirectoryNotFound;
    if (FileVolume *v = e->Volume()) {
        v->ClearFileListEntries();
        v->LoadFileListEntries(folder, 0, 0);
        v->SetFileListIter();
    }
    e->TraverseList(true);
    int stored = 0;
    while (paths && stored < capacity && e->SelectNextFile(MorvaDirExplorer::kFilesOnly, false) == 0) {
        char *selection = nullptr;
        (void)e->GetSelectionName(selection);  // null on failure, checked below
        Copy(paths[stored], std::string(folder) + "/" + (selection ? selection : ""));
        stored++;
    }
    *count = stored;
    e->InitClear();
    return err::NoError;
}

err::Code FileSystem::GetProjectTemplatePath(const char *templatePath, char *out)
{
    if (out)
        out[0] = 0;
    MorvaDirExplorer *e = SystemDirExplorer(nullptr, nullptr);
    if (!e)
        return err::NoVolume;
    std::lock_guard<std::recursive_mutex> hold(e->Lock());
    const char *t = templatePath ? templatePath : "";
    const char *slash = std::strrchr(t, '/');
    std::string name = slash ? slash + 1 : t;
    // The built-in templates keep no saved settings.
    if (name == "DEFAULT SETTINGS" || name == "CURRENT SETTINGS")
        return err::NoError;

    e->TraverseList(false);
    // The browser's place only; a missing entry leaves it
    (void)e->SelectFile(name.c_str(), MorvaDirExplorer::kAnyEntry);
    if (e->OpenCurrentDirectory() != 0) {
        RTXDebug::Printf("Error loading project template %s: Can't open template directory", t);
        return err::FileNotFound;
    }
    err::Code result = err::NoError;
    if (e->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) != 0) {
        RTXDebug::Printf("Error loading project template %s: Can't find template backup", t);
        result = err::FileNotFound;
    } else if (e->SelectNextFile(MorvaDirExplorer::kFoldersOnly, false) == 0) {
        // More than one backup: which one is meant cannot be told.
        RTXDebug::Printf("Error loading project template %s: Can't select template backup", t);
        result = err::FileNotFound;
    } else {
        // The explorer stands in the template's folder on its one backup:
        // the data set lies in that backup's system folder. The name and
        // extension are written into buffers of ours.
        char setBuffer[MorvaDirExplorer::kTextSize] = {}, extensionBuffer[MorvaDirExplorer::kTextSize] = {};
        char *set = setBuffer, *extension = extensionBuffer;
        char *templateDir = nullptr, *backup = nullptr;
        (void)e->GetCurrentDirPath(templateDir);  // null on failure, checked below
        (void)e->GetSelectionName(backup);
        if (e->GetDataSetFileName(set, extension) != 0 || !templateDir || !backup) {
            RTXDebug::Printf("Error loading project template %s: Can't find DSET", t);
            result = err::FileNotFound;
        } else if (out) {
            std::snprintf(out, kPathSize, "%s/%s/%s/%s%s", templateDir, backup, "MORVA System Files", set, extension);
        }
    }
    (void)e->OpenParentDirectory();  // the browser's place only
    return result;
}

err::Code FileSystem::ResetSystemTempPath(const char *first, const char *second)
{
    const int id = systemVolumeID.load();
    if (!first || id < 0 || !volumes.Explorer(id))
        return err::NoVolume;
    MorvaDirExplorer *e = volumes.Explorer(id);
    std::lock_guard<std::recursive_mutex> hold(e->Lock());
    char letter[kPathSize], base[kPathSize], system[kPathSize];
    err::Code status = GetSystemPath(letter, base, system, "Temp");
    if (status != 0)
        return status;
    std::string scratch = std::string(system) + "/Temp";
    status = e->InitExplorer(scratch.c_str(), base, volumes.At(id), 1);
    if (status != 0)
        return status;
    std::string old = DrivePath(letter, scratch, first);
    if (IsFile(old.c_str(), 0)) {
        // A scratch folder that keeps the last run's files is no fresh one.
        if ((status = RemoveDir(old.c_str(), 1, false)) != 0)
            return status;
        // The browser read the folder before the removal.
        (void)e->InitExplorer(scratch.c_str(), base, volumes.At(id), 1);  // see above
    }
    status = e->CreateDirectory(first, MorvaDirExplorer::kFoldersOnly);
    if (status != 0)
        return status;
    status = e->OpenCurrentDirectory();
    if (!second || status != 0)
        return status;
    return e->CreateDirectory(second, MorvaDirExplorer::kFoldersOnly);
}

void FileSystem::ResetUserPath(int id, const char *name, int mode)
{
    FileVolume *v = id >= 0 && id < kNumVolumes ? volumes.At(id) : nullptr;
    MorvaDirExplorer *e = id >= 0 && id < kNumVolumes ? volumes.Explorer(id) : nullptr;
    if (!v || !e)
        return;
    std::lock_guard<std::recursive_mutex> hold(e->Lock());
    if (!v->IsAudioVolume() || !name) {
        (void)e->InitExplorer("", "", v, 1);  // the browser's place only: it logs a failure
        return;
    }
    static const char kUser[] = "\\USER";
    if (mode == 0) {
        (void)e->InitExplorer(name, kUser, v, 1);  // the browser's place only: it logs a failure
        return;
    }
    char letter = VolumeToLetter(id);
    char top[8];
    std::snprintf(top, sizeof top, "%c:/USER", letter);
    if (IsFile(top, 0) && e->InitExplorer(kUser, kUser, v, 1) == 0) {
        std::string folder = std::string(1, letter) + ":" + kUser + "\\" + name;
        if (mode == 2 && IsFile(folder.c_str(), 0)) {
            if (err::Code rc = RemoveDir(folder.c_str(), 1, false))
                RTXDebug::Printf("%s not emptied [%s]", folder.c_str(), ErrorText(rc));
            (void)e->InitExplorer(kUser, kUser, v, 1);  // the browser's place only: it logs a failure
        }
        if (e->SelectDirectory(name, MorvaDirExplorer::kFoldersOnly) != 0) {
            std::string path = std::string(kUser) + "\\" + name;
            err::Code rc = v->CreateDir(path.c_str(), 0, true);
            RTXDebug::Printf("Create %s dir rc %d", path.c_str(), rc);
            // The browser's place only: it logs a failure
            (void)e->SelectDirectory(name, MorvaDirExplorer::kFoldersOnly);
        }
        (void)e->InitSave();  // the place is kept for the next look; nothing to report
        return;
    }
    (void)e->InitExplorer("", "", v, 1);  // the browser's place only: it logs a failure
}

void FileSystem::BuildCDRecordDevString(char *out)
{
    SDevice *d = Device(unsigned(devices.Optical()));
    CDRecordDevString(d ? d->DriverString() : nullptr, out);
}

void FileSystem::CDRecordDevString(const char *driverPath, char *out)
{
    if (!out)
        return;
    char text[128] = "dev=";
    std::string path = driverPath ? driverPath : "";
    size_t at;
    if ((at = path.find("/scsi")) != std::string::npos) {
        int bus, target, unit;
        if (std::sscanf(path.c_str() + at, "/scsi/%d/%d/%d/", &bus, &target, &unit) == 3)
            std::snprintf(text + 4, sizeof text - 4, "%d,%d,%d", bus, target, unit);
    } else if (path.find("/ide") != std::string::npos) {
        size_t master = path.find("/master"), slave = path.find("/slave");
        size_t role = master != std::string::npos ? master : slave;
        if (role != std::string::npos && role > 0) {
            char channel = path[role - 1];
            if (channel >= '0' && channel <= '9')
                std::snprintf(text + 4, sizeof text - 4, "%d,%s", channel - '0' + 8,
                              master != std::string::npos ? "0,0" : "1,0");
        }
    }
    std::memcpy(out, text, sizeof text);
}

// ------------------------------------------------------- recovery folders

namespace {

// The entries of a host folder with their modification times; false when
// the folder cannot be read.
bool Entries(const char *folder, std::vector<std::pair<std::filesystem::file_time_type, std::string>> &out)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(platform::MapPath(folder), ec), end;
    if (ec)
        return false;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return false;
        std::error_code timeError;
        auto time = it->symlink_status(timeError).type() == std::filesystem::file_type::symlink
                        ? std::filesystem::file_time_type::min()
                        : it->last_write_time(timeError);
        out.emplace_back(timeError ? std::filesystem::file_time_type::min() : time, it->path().filename().string());
    }
    return true;
}

}  // namespace

err::Code FileSystem::PruneRecoveryDirectory(const char *folder, int limit)
{
    if (!folder)
        return err::DirectoryNotFound;
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> entries;
    if (!Entries(folder, entries))
        return err::DirectoryNotFound;
    if (limit < 0 || int(entries.size()) < limit || entries.empty())
        return err::NoError;
    // One entry per call: the oldest (the name breaks ties, so the choice
    // does not depend on the host's listing order).
    auto oldest = std::min_element(entries.begin(), entries.end());
    std::error_code ec;
    std::filesystem::remove_all(platform::MapPath(std::string(folder) + "/" + oldest->second), ec);
    return ec ? err::ToCode(platform::StatusFromErrno(ec.value())) : err::NoError;
}

err::Code FileSystem::MostRecentRecoveryFileName(const char *folder, char *out)
{
    if (out)
        out[0] = 0;
    if (!folder || !out)
        return err::DirectoryNotFound;
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> entries;
    if (!Entries(folder, entries))
        return err::DirectoryNotFound;
    if (entries.empty())
        return err::FileNotFound;
    auto newest = std::max_element(entries.begin(), entries.end());
    Copy(out, std::string(folder) + "/" + newest->second);
    return err::NoError;
}

void FileSystem::SetSystemVolume(int id, const char *name)
{
    std::lock_guard<std::mutex> hold(systemVolumeMutex);
    std::snprintf(systemVolumeName, sizeof systemVolumeName, "%s", name ? name : "");
    systemVolumeID = id;
}

FileSystem::SystemVolumeNow FileSystem::SystemVolume() const
{
    std::lock_guard<std::mutex> hold(systemVolumeMutex);
    return {systemVolumeID.load(), systemVolumeName};
}

std::string FileSystem::GetSystemVolumeVolName() const { return SystemVolume().name; }
