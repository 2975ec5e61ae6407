// Fat32Volume: the browser slice — the file list of a native folder and the
// selection walk over it. The host volume's bodies keep the sorted file list
// and the selection; these versions fill the list from the native folders
// and keep the volume match's current entry on the selected entry, so the
// entry tests and the long-name texts answer for the selection. An entry
// whose chain is not a valid metacluster chain is damaged: hidden from the
// list, or listed with the flag 1 in expert mode; the audio folder's
// recordings are listed only by an expert's recursive listing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/Fat32Volume.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "volume/CFileManagementData.h"
#include "volume/DirMatch.h"

namespace {

// The attribute mask of what the browser shows.
constexpr unsigned char kBrowse = 0x80;
// Flags bit of a damaged entry in the file list.
constexpr int kDamaged = 1;

// The search pattern of a volume-relative folder path.
std::string FolderPattern(const char *path)
{
    if (!path || !*path || std::strcmp(path, ".") == 0)
        return "*.*";
    return std::string(path) + "/*.*";
}

bool IsAudioFolder(const Directory *dir)
{
    return dir && dir->Entry() && !dir->RootDirFlag() && std::memcmp(dir->Entry()->Name(), "AUDIO   ", 8) == 0;
}

}  // namespace

// ------------------------------------------------------------ entry tests

bool Fat32Volume::IsDamaged(DirMatch *match, DirEntry *entry) const
{
    if (!entry || !match || !match->Dir() || !fat)
        return false;
    return !fat->IsValidMetaClusterChain(match->Dir()->FirstCluster(entry));
}

bool Fat32Volume::IsHiddenEntry(DirMatch *match, DirEntry *entry)
{
    if (HostVolume::IsHiddenEntry(match, entry))
        return true;
    return entry && !MORVA_expertFlag && IsDamaged(match, entry);
}

bool Fat32Volume::IsHiddenEntry() { return IsHiddenEntry(&VolumeMatch(), currentEntry); }

int Fat32Volume::GetValidEntry(char *name, int *flags, DirEntry *entry)
{
    int status = HostVolume::GetValidEntry(name, flags, entry);
    if (flags && IsDamaged(&VolumeMatch(), entry))
        *flags = kDamaged;
    return status;
}

int Fat32Volume::GetValidEntry(char *name, int *flags) { return GetValidEntry(name, flags, currentEntry); }

// --------------------------------------------------------------- file list

err::Code Fat32Volume::InitExplorerPath(const char *path, int loadList)
{
    if (IsHostManaged())
        return HostVolume::InitExplorerPath(path, loadList);
    std::string pattern = FolderPattern(path);
    err::Code status = InitFindFirst(pattern.c_str(), kBrowse);
    if (loadList) {
        ClearFileListEntries();
        LoadFileListEntries(pattern.c_str(), 0, 0);
        SetFileListIter();
    }
    return status;
}

int Fat32Volume::LoadFileListEntries(const char *pattern, int recursive, int order)
{
    if (IsHostManaged())
        return HostVolume::LoadFileListEntries(pattern, recursive, order);
    std::vector<uint32_t> walked;
    return ListFolder(pattern, recursive, order, walked);
}

int Fat32Volume::ListFolder(const char *pattern, int recursive, int order, std::vector<uint32_t> &walked)
{
    CFileManagementList *list = OwnFileList();
    DirMatch match;
    if (!pattern || !list || InitFindFirst(&match, pattern, kBrowse) != 0 || !match.Dir())
        return 0;
    const bool expert = MORVA_expertFlag != 0;
    if (IsAudioFolder(match.Dir()) && (!expert || !recursive))
        return 0;
    // A folder already on the walked path (a loop on a damaged disk) is
    // not listed again.
    const uint32_t here = match.Dir()->RootDirFlag() ? 0 : match.Dir()->FirstCluster();
    if (std::find(walked.begin(), walked.end(), here) != walked.end()) {
        RTXDebug::Printf("LoadFileListEntries: folder loop at %s", pattern);
        return 0;
    }
    walked.push_back(here);
    // The folder's volume-relative path, from the pattern ("" at the root).
    std::string folder = pattern;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    size_t cut = folder.rfind('/');
    folder = cut == std::string::npos ? "" : folder.substr(0, cut);
    if (!folder.empty() && folder[0] != '/')
        folder.insert(folder.begin(), '/');
    const char drive[] = {driveLetter, ':', 0};
    int count = 0;
    for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
        if (!expert && IsHiddenEntry(&match, e))
            continue;
        // A damaged entry (listed in expert mode only) carries the flag 1.
        int flags = IsDamaged(&match, e) ? kDamaged : 0;
        char shortName[DirMatch::kLongNameSize] = "", longName[DirMatch::kLongNameSize] = "";
        // An unreadable long name leaves the short one in its place.
        (void)match.GetFileName(shortName, longName);  // see above
        std::string name = longName[0] ? longName : shortName;
        std::string inVolume = folder + "/" + name;
        std::string path = drive + inVolume;
        if (IsValidDir(&match, e)) {
            flags |= CFileManagementData::kValidDir;
            if (IsDSET(inVolume.c_str(), name.c_str()))
                flags |= CFileManagementData::kDataSet;
        }
        if (e->IsSubdir()) {
            if (err::Code rc = theFileSystem->AddEntry(list, path.c_str(), 0, 0, 1, flags, 0, order))
                RTXDebug::Printf("%s not listed [%s]", path.c_str(), ErrorText(rc));
            else
                ++count;
            if (recursive) {
                std::string below = inVolume + "/*.*";
                ListFolder(below.c_str(), recursive, order, walked);
            }
        } else if (e->IsBrowse()) {
            if (err::Code rc = theFileSystem->AddEntry(list, path.c_str(), 0, 0, 0, flags, 0, order))
                RTXDebug::Printf("%s not listed [%s]", path.c_str(), ErrorText(rc));
            else
                ++count;
        }
    }
    walked.pop_back();
    return count;
}

// --------------------------------------------------------------- selection

bool Fat32Volume::StandOnNamed(const char *name)
{
    DirMatch &match = VolumeMatch();
    if (!match.Dir() || !name)
        return false;
    for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
        char shortName[DirMatch::kLongNameSize] = "", longName[DirMatch::kLongNameSize] = "";
        // An unreadable long name leaves the short one in its place.
        (void)match.GetFileName(shortName, longName);  // see above
        if (std::strcmp(shortName, name) == 0 || std::strcmp(longName, name) == 0) {
            currentEntry = e;
            return true;
        }
    }
    return false;
}

err::Code Fat32Volume::Settle(err::Code status, unsigned long *index)
{
    if (status != 0 && status != kEndOfWalk)
        return status;
    CFileManagementData *selected = GetCurrentFileListEntry();
    if (!selected)
        return status;
    char own[FileSystem::kNameSize];
    selected->GetValidEntry(own, nullptr, sizeof own);
    if (StandOnNamed(own) && index && IsDamaged(&VolumeMatch(), currentEntry))
        *index |= kDamaged;
    return status;
}

err::Code Fat32Volume::OpenCurrentDirectory(char *path, char *name, unsigned long *flags)
{
    if (IsHostManaged())
        return HostVolume::OpenCurrentDirectory(path, name, flags);
    if (flags)
        *flags = 0;
    if (!path || !name)
        return err::BadValue;
    // An empty name opens the path itself (the root shown by the browser).
    char joined[FileSystem::kNameSize];
    int length =
        *name ? snprintf(joined, sizeof joined, "%s/%s", path, name) : snprintf(joined, sizeof joined, "%s", path);
    if (length >= int(sizeof joined))
        return err::BadValue;
    std::string pattern = FolderPattern(joined);
    if (InitFindFirst(pattern.c_str(), kBrowse) != 0)
        return err::EntryNotFound;
    std::strcpy(path, joined);
    Directory *dir = VolumeMatch().Dir();
    if (dir && !dir->RootDirFlag() && fat && !fat->IsValidMetaClusterChain(dir->FirstCluster())) {
        RTXDebug::Printf("***Volume(FAT32): OpenCurrentDirectory: Bad meta chain for '%s'\n", path);
        if (flags)
            *flags = kDamaged;
        return err::InvalidCluster;
    }
    ClearFileListEntries();
    LoadFileListEntries(pattern.c_str(), 0, 0);
    std::strcpy(name, ".");
    return err::NoError;
}

err::Code Fat32Volume::SetToParentDir(char *name, const char *from, const char *wanted, unsigned long *index)
{
    err::Code status = HostVolume::SetToParentDir(name, from, wanted, index);
    if (IsHostManaged())
        return status;
    if (!VolumeMatch().Dir())
        return err::EntryNotFound;
    if (!StandOnNamed(wanted))
        return status;
    if (index && IsDamaged(&VolumeMatch(), currentEntry))
        *index |= kDamaged;
    return err::NoError;
}

err::Code Fat32Volume::SelectFile(char *name, const char *wanted, int filter, unsigned long *index)
{
    err::Code status = HostVolume::SelectFile(name, wanted, filter, index);
    if (IsHostManaged())
        return status;
    if (!VolumeMatch().Dir())
        return err::EntryNotFound;
    return Settle(status, index);
}

err::Code Fat32Volume::SelectFirstFile(char *name, int filter, unsigned long *index)
{
    err::Code status = HostVolume::SelectFirstFile(name, filter, index);
    return IsHostManaged() ? status : Settle(status, index);
}

err::Code Fat32Volume::SelectLastFile(char *name, int filter, unsigned long *index)
{
    err::Code status = HostVolume::SelectLastFile(name, filter, index);
    return IsHostManaged() ? status : Settle(status, index);
}

err::Code Fat32Volume::SelectNextFile(char *name, char letter, int filter, unsigned long *index)
{
    err::Code status = HostVolume::SelectNextFile(name, letter, filter, index);
    if (IsHostManaged())
        return status;
    if (!VolumeMatch().Dir())
        RTXDebug::Printf("SelectNextFile: no volDirEntry");
    return Settle(status, index);
}

err::Code Fat32Volume::SelectNextFile(char *name, int filter, unsigned long *index, bool wrap)
{
    err::Code status = HostVolume::SelectNextFile(name, filter, index, wrap);
    if (IsHostManaged())
        return status;
    if (!VolumeMatch().Dir())
        RTXDebug::Printf("SelectNextFile: no volDirEntry");
    return Settle(status, index);
}

err::Code Fat32Volume::SelectPrevFile(char *name, int filter, unsigned long *index)
{
    err::Code status = HostVolume::SelectPrevFile(name, filter, index);
    return IsHostManaged() ? status : Settle(status, index);
}
