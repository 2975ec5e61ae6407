// The host paths the jobs with external programs hand over, and the
// staging of what lies elsewhere: a program reads and writes host files
// only, so a source on a native volume, a disc or the network volume is
// first copied through the volume's own object into the system volume's
// "Temp" folder, and an archive bound for such a volume is made there and
// copied to it afterwards.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "bgtask/JobEntries.h"
#include "bgtask/JobStaging.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

// Whether a volume id is served by the host, so that its paths are host
// paths: never the recorder's own disks (their slots hold a host object
// until a disk is mounted), nor the network volume (reached over FTP).
bool IsHostDrive(FileSystem *fs, int id)
{
    return !FileSystem::IsSCSI(id) && id != FileSystem::kNetworkID && dynamic_cast<HostVolume *>(fs->Volume(id));
}

}  // namespace

std::string HostPathOf(const std::string &recorderPath)
{
    std::string path = recorderPath;
    if (path.size() >= 2 && path[1] == ':') {
        // The drive decides whether the rest is a host path at all: the
        // same text on a native volume names a file inside that volume.
        if (FileSystem *fs = theFileSystem) {
            const unsigned char drive = static_cast<unsigned char>(path[0]);
            if (!std::isalnum(drive))
                return {};
            const int id = FileSystem::LetterToVolume(char(drive));
            if (!IsHostDrive(fs, id))
                return {};
        }
        path.erase(0, 2);
    }
    std::string host;
    if (platform::ConfineToHome(path, platform::LastLink::Follow, &host) == platform::Confined::Outside)
        return {};
    return host;
}

namespace staging {

int DriveOf(const std::string &recorderPath)
{
    if (recorderPath.size() < 2 || recorderPath[1] != ':' || !std::isalnum(static_cast<unsigned char>(recorderPath[0])))
        return -1;
    return FileSystem::LetterToVolume(recorderPath[0]);
}

bool OnStagedVolume(const std::string &recorderPath)
{
    FileSystem *fs = theFileSystem;
    const int id = DriveOf(recorderPath);
    if (!fs || id < 0 || !fs->Volume(id))
        return false;
    return !IsHostDrive(fs, id);
}

std::string TempFolder(const char *name)
{
    FileSystem *fs = theFileSystem;
    char letter[1024] = {}, system[1024] = {};
    if (!fs || fs->GetSystemVolumeID() < 0 || fs->GetSystemPath(letter, nullptr, system, "Temp") != err::NoError ||
        !letter[0])
        return {};
    char folder[2200];
    std::snprintf(folder, sizeof folder, "%s:%s/%s/%s", letter, system, "Temp", name);
    return folder;
}

bool FreshFolder(const std::string &recorderPath)
{
    const std::string host = HostPathOf(recorderPath);
    if (host.empty())
        return false;
    std::error_code ec;
    std::filesystem::remove_all(host, ec);
    return platform::MakeFolders(host);
}

void RemoveFolder(const std::string &recorderPath)
{
    const std::string host = HostPathOf(recorderPath);
    std::error_code ec;
    if (!host.empty())
        std::filesystem::remove_all(host, ec);  // what stays is replaced by the next staging
}

int StageFolder(const std::string &source, const std::string &staged)
{
    FileSystem *fs = theFileSystem;
    const std::string host = HostPathOf(staged);
    if (!fs || host.empty())
        return err::NoVolume;
    std::error_code ec;
    std::filesystem::remove_all(host, ec);
    const size_t slash = host.find_last_of('/');
    if (slash == std::string::npos || !platform::MakeFolders(host.substr(0, slash)))
        return err::FileWriteError;
    RTXDebug::Printf("stage %s in %s", source.c_str(), staged.c_str());
    const int rc = fs->CopyDir(staged.c_str(), source.c_str(), true, false, nullptr);
    if (rc != 0) {
        RTXDebug::Printf("stage %s failed [%d]", source.c_str(), rc);
        std::filesystem::remove_all(host, ec);
    }
    return rc;
}

}  // namespace staging
