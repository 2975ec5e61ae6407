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
#include "control/Controller.h"
#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "model/Project.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "util/UtilHooks.h"
#include "volume/BeDirectory.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kStatusAborted = 3;
constexpr int kNameSize = 1024;
constexpr unsigned long kDataSetRecordVersion = 258;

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

// The names of a folder's plain files or subfolders: from its own folder
// entries (long names) on a native volume, else from the host folder.
std::vector<std::string> Archiver::ListArchiveEntries(const std::string &folder, bool folders)
{
    std::vector<std::string> names;
    if (!archiveVolume)
        return names;
    DirMatch match;
    const std::string pattern = folder + "/*.*";
    if (archiveVolume->InitFindFirst(&match, pattern.c_str(), folders ? 0x20 : 0x01) != err::NoError)
        return names;
    auto keep = [&](const char *name) {
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
            (!folders || int(names.size()) < TapeCatalog::kMaxSets))
            names.emplace_back(name);
    };
    if (BeDirectory *host = match.HostDir()) {
        // The host folder's entries of the kind asked for, every name as
        // "*.*" means (with or without an extension): the volume's own
        // find lists plain files of three-character extensions only, so
        // it would never list a set's folder.
        try {
            host->InitEnum(folders ? BeDirectory::kDirectoryEntry : BeDirectory::kFileEntry);
            ZString entry;
            BeDirectory::BEntryType type = BeDirectory::kAnyEntry;
            long long size = 0;
            while (host->GetNextEntry(entry, type, size))
                keep((const char *)entry);
        } catch (...) {
            RTXDebug::Printf("Can't list %s\n", folder.c_str());
        }
        archiveVolume->DeInitFindFirst(&match);
        return names;
    }
    Directory *dir = match.Dir();
    for (int i = 0; dir && i < dir->EntryCount(); ++i) {
        DirEntry *e = dir->Entry(i);
        if (!e || e->IsEmpty() || e->IsLongFilename() || (folders ? !e->IsSubdir() : !e->IsNormal()))
            continue;
        char shortName[20], longName[kNameSize];
        if (dir->MakeFileName(shortName, longName, i) == err::NoError)
            keep(longName);
    }
    return names;
}

// The export's earlier files of its project in the set's system folder.
err::Code Archiver::RemoveProjectFiles(int project)
{
    const std::string folder = SetFolderPath();
    err::Code status = err::NoError;
    for (const std::string &name : ListArchiveEntries(folder, false)) {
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
    if (!DiskBackupFlag()) {
        // The catalog partition of a tape is not written yet.
        RTXDebug::Printf("Archiver::UpdateCatalog(%s): not built yet for tape\n", ext ? ext : "");
        return err::NoError;
    }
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

// ---------------------------------------------------------------- reading

namespace {

const char *const kRecordExtensions[] = {".TXT", ".TMP", ".BYE"};
constexpr int kStatusComplete = 2;
constexpr int kStatusUnfinished = 0;

// The number of a "DSET<number>" name, -1 for any other.
int SetFolderNumber(const std::string &name)
{
    if (name.size() < 5 || name.size() > 13 || strncasecmp(name.c_str(), "DSET", 4) != 0)
        return -1;
    int n = 0;
    for (size_t i = 4; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

int StatusOfExtension(const std::string &ext)
{
    if (ext == ".TXT")
        return kStatusComplete;
    return ext == ".TMP" ? kStatusUnfinished : kStatusAborted;
}

}  // namespace

// The record of a set folder: its path on the archive volume and its
// extension; false when the folder holds none (it is no set).
bool Archiver::FindSetRecord(const std::string &folderPath, const std::string &folderName, std::string *path,
                             std::string *ext)
{
    const int number = SetFolderNumber(folderName);
    for (const char *e : kRecordExtensions) {
        char name[32];
        if (number >= 0)
            std::snprintf(name, sizeof name, "DSET%02d%s", number, e);
        else
            std::snprintf(name, sizeof name, "DSET%s", e);
        const std::string candidate =
            number >= 0 ? folderPath + "/" + name : folderPath + "/" + kSystemFolder + "/" + name;
        if (archiveVolume->IsFile(candidate.c_str(), 0x01)) {
            *path = candidate;
            *ext = e;
            return true;
        }
    }
    return false;
}

// A file of the archive volume copied to a path of the save volume.
err::Code Archiver::CopyToSaveVolume(const std::string &from, const std::string &to)
{
    if (!archiveVolume || !saveDirsVolume)
        return err::NoVolume;
    OpenFile source{archiveVolume, nullptr};
    err::Code rc = archiveVolume->FileOpen(&source.file, from.c_str(), FileBuffer::kRead, true, FtpTransfer());
    if (rc != err::NoError) {
        delete source.file;
        source.file = nullptr;
        return rc;
    }
    OpenFile destination{saveDirsVolume, nullptr};
    rc = saveDirsVolume->FileOpen(&destination.file, to.c_str(), FileBuffer::kWrite, true, false);
    if (rc != err::NoError) {
        delete destination.file;
        destination.file = nullptr;
        return rc;
    }
    unsigned char buffer[4096];
    rc = Directory::CopyEntry(destination.file, source.file, 0, source.file->FileSize(), buffer, int(sizeof buffer),
                              nullptr);
    const err::Code closed = destination.Close();
    return rc != err::NoError ? rc : closed;
}

// Every file of the save volume's restore folder removed.
void Archiver::ClearRestoreFolder()
{
    if (!saveDirsVolume)
        return;
    std::vector<std::string> names;
    DirMatch match;
    if (saveDirsVolume->InitFindFirst(&match, "\\RESTORE\\*.*", 0x01) == err::NoError)
        for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0))
            names.push_back(e->GetFilename());
    for (const std::string &name : names) {
        const std::string path = "\\RESTORE\\" + name;
        (void)saveDirsVolume->RemoveFile(path.c_str());  // a file left is overwritten by its copy
    }
}

// Steps 2 and 3: the records of the sets this mode lists copied into the
// restore folder, their working names and folders into `copies`.
err::Code Archiver::CopySetRecords(std::vector<CatalogCopy> &copies)
{
    ClearRestoreFolder();
    Status("READINGCATALOG");
    SetArchiveDir();
    std::string folder = archiveDirPath;
    if (selectionName[0] && std::strcmp(selectionName, ".") != 0)
        folder += std::string("/") + selectionName;
    const int m = Mode();
    int running = -1;
    for (const std::string &entry : ListArchiveEntries(folder, true)) {
        if (running >= TapeCatalog::kMaxSets - 1 || Stopping())
            break;
        const std::string entryPath = folder + "/" + entry;
        std::string record, ext;
        if (!FindSetRecord(entryPath, entry, &record, &ext))
            continue;
        ++running;
        if (ext == ".BYE" && (m == kBackup || m == kExport)) {
            RTXDebug::Printf("Deleting contents of %s\n", entryPath.c_str());
            (void)archiveVolume->RemoveDir(entryPath.c_str(), 1, false);  // a folder left lists again next time
            const long long left = TapeBlocksLeft();
            RTXDebug::Printf("%lld blocks (%d MB) free\n", left, int(left / 2048));
            continue;
        }
        const bool unfinished = ext != ".TXT";
        if (m == kSalvage ? !unfinished : (unfinished && !MORVA_expertFlag))
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "DSET%03d%s", running, ext.c_str());
        const err::Code rc = CopyToSaveVolume(record, std::string("\\RESTORE\\") + name);
        if (rc != err::NoError) {
            RTXDebug::Printf("Can't read catalog\n");
            Message("CANT GET CATALOG");
            ErrorCode(rc);
            Eject(0);
            return rc;
        }
        copies.push_back({name, entry, ext});
    }
    return err::NoError;
}

// Step 5 for one working copy: the record read and added; 34 when it is
// the set the running backup writes.
err::Code Archiver::AddCatalogSet(const CatalogCopy &copy, int number)
{
    auto set = std::unique_ptr<::DataSet>(new (std::nothrow)::DataSet());
    if (!set) {
        RTXDebug::Printf("No catalog DATASET memory\n");
        Message(" OUT OF MEMORY");
        return err::NoMemory;
    }
    const std::string path = "\\RESTORE\\" + copy.name;
    std::unique_ptr<TextFileStream> stream(
        new (std::nothrow) TextFileStream(saveDirsVolume, path.c_str(), kDataSetRecordVersion, FileStream::kRead));
    if (!stream) {
        RTXDebug::Printf("No memory for READ DATASET\n");
        return err::NoMemory;
    }
    err::Code rc = stream->Open();
    if (rc == err::NoError) {
        rc = set->Import(stream.get(), true);
        if (rc == err::EndOfFile)
            rc = err::NoError;
    }
    (void)stream->Close();
    if (rc != err::NoError) {
        RTXDebug::Printf("Can't load %s rc %d [%s]\n", path.c_str(), rc, ErrorText(rc));
        Message("CAN'T LOAD FILE\n%.16s", path.c_str());
        return err::NoError;  // the rest of the catalog is still read
    }
    RTXDebug::Printf("Adding %s to catalog\n", copy.folder.c_str());
    if (set->TapeStatus() == -1)
        set->TapeStatus((unsigned long)StatusOfExtension(copy.ext));
    const char *ours = theController ? theController->ArchiveDirName() : "";
    if (ours && copy.folder == ours) {
        if (set->TapeNumber() != -1)
            tapeNumber = set->TapeNumber();
        const int m = Mode();
        if ((m == kBackup || m == kExport) && set->BackupTime() == backupTime)
            return err::DuplicateFilename;
        if (m == kRestore && (MORVA_expertFlag || set->BackupTime() == backupTime))
            set->SelectedFlag(1);
    }
    ::DataSet *added = set.get();
    if (catalog->AddSet(std::move(set), number, copy.folder.c_str()) != err::NoError)
        return err::NoError;  // a full catalog drops the set, logged by the catalog
    catalogDataEnd = added->StartBlock() + added->BlockCount() + 2;
    return err::NoError;
}

err::Code Archiver::ReadMediumCatalog()
{
    if (!saveDirsVolume)
        InitDirs();  // the working folders, as a job's start finds them
    catalogDataEnd = 0;
    catalog->Reset();
    std::vector<CatalogCopy> copies;
    err::Code rc = CopySetRecords(copies);
    if (rc != err::NoError)
        return rc;
    int running = 0;
    for (const CatalogCopy &copy : copies) {
        // A "DSET<n>" folder keeps its own number; any other set its place.
        const int folderNumber = SetFolderNumber(copy.folder);
        rc = AddCatalogSet(copy, folderNumber >= 0 ? folderNumber : running++);
        if (rc != err::NoError)
            return rc;
    }
    unsigned long end = 0;
    rc = SpaceEOD(&end);
    if (rc != err::NoError) {
        Eject(0);
        return rc;
    }
    return err::NoError;
}

// ---------------------------------------------------------------- delete and recover

namespace {

// A set step's pause before the next set: one second.
constexpr long long kSetPauseTicks = 291;

}  // namespace

// The set's name as the dialogs show it: its own, or its one project's.
std::string Archiver::SetDisplayName(const ::DataSet &set) const
{
    if (set.Projects()->DefinedProjects() == 1)
        if (const Project *p = set.Projects()->GetProject(set.Projects()->FirstDefinedProject()); p && p->Name())
            return p->Name();
    return set.Name() ? set.Name() : "";
}

// The folder of catalog set `index` on the medium: the archive folder (with
// the explorer's selection) and the set's folder name.
std::string Archiver::CatalogSetPath(int index)
{
    SetArchiveDir();
    std::string path = archiveDirPath;
    if (selectionName[0] && std::strcmp(selectionName, ".") != 0)
        path += std::string("/") + selectionName;
    return path + "/" + catalog->SetDirName(index);
}

// The end of a set step: the set unselected, a pause, and PREPARING for the
// next one unless the operation is being aborted.
void Archiver::FinishSetStep(::DataSet *set)
{
    set->SelectedFlag(0);
    RTXClock::Sleep(kSetPauseTicks * RTXClock::kTickMicros);
    if (!IsAborting() && State() != kIdle)
        State(kPreparing);
}

void Archiver::DiscardSet()
{
    ::DataSet *set = catalog->DataSet(dataSetNumber);
    if (!set) {
        AssertFailedLine("dataSetNumber >= 0", "archiver/archiver", __LINE__, 0);
        return;
    }
    RTXDebug::Printf("Discarding %c:DSET%02d '%s'\n", DeviceLetter(), catalog->SetNumber(dataSetNumber),
                     SetDisplayName(*set).c_str());
    State(kDiscardingFiles);
    const std::string path = CatalogSetPath(dataSetNumber);
    err::Code rc = err::DirectoryNotFound;
    if (archiveVolume && archiveVolume->IsFile(path.c_str(), 0x20))
        rc = archiveVolume->RemoveDir(path.c_str(), 1, true);
    if (rc == err::NoError && archiveVolume)
        rc = archiveVolume->Update(0);
    if (rc != err::NoError) {
        RTXDebug::Printf("Can't remove %s\n", path.c_str());
        Message("CANT REMOVE FILE");
        ErrorCode(rc);
        Eject(0);
        return;
    }
    FinishSetStep(set);
}

// The set's record rewritten as complete (status 0) under the set's own
// number, in the place and form its folder keeps it ("DSET%02d.TXT" in a
// "DSET" folder, "DSET.TXT" in a native set's system folder), whatever the
// archive format setting is now; the earlier record goes once the new one
// is written.
void Archiver::SalvageSet()
{
    ::DataSet *set = catalog->DataSet(dataSetNumber);
    if (!set) {
        AssertFailedLine("dataSetNumber >= 0", "archiver/archiver", __LINE__, 0);
        return;
    }
    const int number = catalog->SetNumber(dataSetNumber);
    const std::string folderName = catalog->SetDirName(dataSetNumber);
    RTXDebug::Printf("Salvaging %c:DSET%02d '%s'\n", DeviceLetter(), number, SetDisplayName(*set).c_str());
    State(kSalvagingFiles);
    const std::string path = CatalogSetPath(dataSetNumber);
    if (!archiveVolume || !archiveVolume->IsFile(path.c_str(), 0x20)) {
        RTXDebug::Printf("Can't find dir %s\n", path.c_str());
        Message("CANT FIND DIR\n%.16s", folderName.c_str());
        ErrorCode(err::DirectoryNotFound);
        Eject(0);
        return;
    }
    std::string record, ext;
    if (FindSetRecord(path, folderName, &record, &ext) &&
        RewriteSetRecord(set, path, folderName, record) != err::NoError)
        return;  // posted and ejected
    FinishSetStep(set);
}

err::Code Archiver::RewriteSetRecord(::DataSet *set, const std::string &setPath, const std::string &folderName,
                                     const std::string &oldRecord)
{
    const bool dsetFolder = SetFolderNumber(folderName) >= 0;
    char name[32];
    if (dsetFolder)
        std::snprintf(name, sizeof name, "DSET%02d.TXT", SetFolderNumber(folderName));
    else
        std::snprintf(name, sizeof name, "DSET.TXT");
    const std::string folder = dsetFolder ? setPath : setPath + "/" + kSystemFolder;
    set->TapeStatus(0);  // a recovered set reads as complete
    err::Code rc = CreateDataSetFile(set, "\\BACKUP\\DSET.TXT");
    Directory *dir = nullptr;
    DirEntry *entry = nullptr;
    if (rc == err::NoError && !FindSaveFile("\\BACKUP\\DSET.TXT", &dir, &entry))
        rc = err::FileNotFound;
    if (rc == err::NoError) {
        setFolderOverride = folder;
        rc = BackupFile(dir, entry, name);
        setFolderOverride.clear();
    }
    const std::string newRecord = folder + "/" + name;
    if (rc == err::NoError && strcasecmp(oldRecord.c_str(), newRecord.c_str()) != 0) {
        const err::Code removed = archiveVolume->RemoveFile(oldRecord.c_str());
        RTXDebug::Printf("remove %s rc %x\n", oldRecord.c_str(), unsigned(removed));
    }
    if (rc == err::NoError)
        rc = archiveVolume->Update(0);
    if (rc != err::NoError) {
        RTXDebug::Printf("Can't update catalog\n");
        ErrorCode(err::FileNotFound);
        Message("CANT UPDATE FILE");
        Eject(0);
    }
    return rc;
}
