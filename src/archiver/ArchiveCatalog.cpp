// The catalog side of a set on the medium: recording a set once it is
// written (its final record, and for an export the map and the project's
// file), which the catalog reader later reads back.
//
// A set's record names its state by its extension: ".TMP" while written
// (or left unfinished), ".TXT" complete, ".BYE" failed or aborted. Recording
// writes the new record first and removes the earlier one only when every
// write went well, so a set always keeps at least one record.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archiver/Archiver.h"
#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/DirMatch.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kStatusAborted = 3;
constexpr int kNameSize = 1024;

bool IsFtpError(err::Code code) { return code >= err::FTPError && code <= err::DestinationFull; }

// "PROJ%02d.TXT" of the project, or "PROJ%03d-<name>.TXT" whose number is
// the project's: the names the project file copy gives the project, and
// no other project's (project 1 must not take the files of 10, 21, 100).
bool IsProjectFileOf(const std::string &name, int project)
{
    char plain[32];
    std::snprintf(plain, sizeof plain, "PROJ%02d.TXT", project);
    if (strcasecmp(name.c_str(), plain) == 0)
        return true;
    if (name.size() < 13 || strncasecmp(name.c_str(), "PROJ", 4) != 0 || name[7] != '-')
        return false;
    for (int i = 4; i < 7; ++i)
        if (name[size_t(i)] < '0' || name[size_t(i)] > '9')
            return false;
    const std::string ext = name.substr(name.size() - 4);
    return strcasecmp(ext.c_str(), ".TXT") == 0 && std::atoi(name.substr(4, 3).c_str()) == project;
}

}  // namespace

// The names of the plain files in a folder of the archive volume: from
// its own folder entries (long names) on a native volume, else through the
// host's listing.
std::vector<std::string> Archiver::ListArchiveFiles(const std::string &folder)
{
    std::vector<std::string> names;
    if (!archiveVolume)
        return names;
    DirMatch match;
    const std::string pattern = folder + "/*.*";
    if (archiveVolume->InitFindFirst(&match, pattern.c_str(), 0x01) != err::NoError)
        return names;
    if (match.HostDir()) {
        char name[kNameSize];
        while (archiveVolume->BeFindNext(&match, name))
            names.emplace_back(name);
        archiveVolume->DeInitFindFirst(&match);
        return names;
    }
    Directory *dir = match.Dir();
    for (int i = 0; dir && i < dir->EntryCount(); ++i) {
        DirEntry *e = dir->Entry(i);
        if (!e || e->IsEmpty() || !e->IsNormal())
            continue;
        char shortName[20], longName[kNameSize];
        if (dir->MakeFileName(shortName, longName, i) == err::NoError)
            names.emplace_back(longName);
    }
    return names;
}

// The export's earlier files of its project in the set's system folder.
err::Code Archiver::RemoveProjectFiles(int project)
{
    const std::string folder = SetFolderPath();
    err::Code status = err::NoError;
    for (const std::string &name : ListArchiveFiles(folder)) {
        if (!IsProjectFileOf(name, project))
            continue;
        const std::string path = folder + "/" + name;
        const err::Code removed = archiveVolume->RemoveFile(path.c_str());
        RTXDebug::Printf("remove %s rc %x\n", path.c_str(), unsigned(removed));
        if (removed != err::NoError && status == err::NoError)
            status = removed;
    }
    return status;
}

err::Code Archiver::UpdateCatalog(::DataSet *set, const char *ext, int status)
{
    Status("WRITINGCATALOG");
    const int format = ArchiveFormat();
    if (!set)
        return err::BadValue;
    err::Code rc = err::NoError;
    if (IsRemovableDevice() && format == 3) {
        rc = BackupEndFooter(0);
        if (rc != err::NoError) {
            Eject(0);
            return rc;
        }
    }
    SetArchiveDir();
    set->TapeStatus((unsigned long)status);
    rc = CreateDataSetFile(set, "\\BACKUP\\DSET.TXT");
    const char *newExt = status == kStatusAborted ? ".BYE" : ".TXT";
    {
        SubDirScope scope(*this, format, kSystemFolder);
        if (rc == err::NoError) {
            rc = BackupDataSetFile(newExt);
            if (rc != err::NoError)
                RTXDebug::Printf("Can't update DSET file %s\n", newExt);
        }
        if (rc == err::NoError && Mode() == kExport)
            rc = RecordExport(format);
        // The earlier record goes once the new one is there; the same name
        // is the record just written and stays.
        if (rc == err::NoError && ext && std::strcmp(ext, newExt) != 0) {
            char name[64];
            if (format == 3)
                std::snprintf(name, sizeof name, "DSET%02d%s", dataSetNumber, ext);
            else
                std::snprintf(name, sizeof name, "DSET%s", ext);
            const std::string path = SetFolderPath() + "/" + name;
            const err::Code removed = archiveVolume ? archiveVolume->RemoveFile(path.c_str()) : err::NoVolume;
            RTXDebug::Printf("remove %s rc %x\n", name, unsigned(removed));
        }
    }
    if (archiveVolume)
        (void)archiveVolume->Update(0);  // a failure shows in the next write
    if (rc != err::NoError) {
        RTXDebug::Printf("Can't update catalog\n");
        if (IsFtpError(rc)) {
            ErrorCode(rc);
            std::string text = ErrorText(rc);
            for (char &c : text)
                c = char(std::toupper((unsigned char)c));
            text.resize(std::min<size_t>(text.size(), 33 - 16));
            Message("FILE NOT SAVED  \n%s", text.c_str());
            RTXDebug::Printf("FILE NOT SAVED  \n%s\n", text.c_str());
        } else {
            ErrorCode(err::FileNotFound);
            Message("CANT UPDATE FILE");
        }
    }
    return rc;
}

// An export's set also holds the flattened-file map and the project's own
// file, whose earlier copies go first.
err::Code Archiver::RecordExport(int format)
{
    err::Code rc = BackupFlatMap();
    if (rc != err::NoError) {
        RTXDebug::Printf("Can't find MAP file\n");
        Message("CAN'T FIND FILE\nMAP.TXT");
        CheckSense(rc);
        ErrorCode(rc);
        return rc;
    }
    const int project = ProjectNumber();
    (void)RemoveProjectFiles(project);  // each removal is logged; a copy left behind is replaced below
    rc = BackupProject(format, project, ".TMP");
    if (rc != err::NoError) {
        RTXDebug::Printf("Can't backup flat PROJ file\n");
        Message("CAN'T FIND FILE\nPROJ%03d", project);
        CheckSense(rc);
        ErrorCode(rc);
    }
    return rc;
}
