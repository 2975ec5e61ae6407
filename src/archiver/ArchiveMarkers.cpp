// The set markers on an archive medium: the start marker "!TAPE.<medium
// number>" (a tar entry of no data on tape; on a disk an empty file in the
// root, dated with the backup time) and the end marker "!END" (a tar entry
// of no data on tape whose modification time field carries the data end
// block; on a disk an empty "!END.<medium number>" in the set folder).
#include <cstdio>
#include <ctime>

#include "archiver/Archiver.h"
#include "file/FileSystem.h"
#include "file/TarHeader.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/FileSystemLock.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileVolume.h"

namespace {

constexpr unsigned long kMarkerMode = 01777;
constexpr unsigned char kArchiveAttribute = 0x20;
constexpr unsigned char kFindFiles = 0x01;  // plain files (DirMatch attribute mask)

}  // namespace

err::Code Archiver::BackupStartHeader()
{
    if (DiskBackupFlag())
        return DiskStartHeader();
    char name[32];
    std::snprintf(name, sizeof name, "%s.%d", StartHeader(), tapeNumber < 0 ? 0 : tapeNumber);
    TarHeader header;
    header.Name(name);
    header.Mode(kMarkerMode);
    header.Size(0);
    header.Mtime((unsigned long)std::time(nullptr));
    header.CheckSum(header.ComputeCheckSum());
    const err::Code code = header.Write(Device());
    if (code == err::NoError)
        ++currentBlock;
    return code;
}

// A marker that could not be made is logged, posted and kept; the status
// comes back.
err::Code Archiver::MarkerFailure(const char *name, err::Code status)
{
    if (status != err::NoError) {
        RTXDebug::Printf("Can't create %s [%s]\n", name, ErrorText(status));
        Message("CANT CREATE FILE\n%.16s", name);
        CheckSense(status);
        ErrorCode(status);
    }
    return status;
}

// The disk's start marker: an empty file in the root, made when missing and
// dated with the backup time (archive format 3 only).
err::Code Archiver::DiskStartHeader()
{
    if (ArchiveFormat() != 3)
        return err::NoError;
    char name[32], path[40];
    std::snprintf(name, sizeof name, "%s.%03d", StartHeader(), tapeNumber < 0 ? 0 : tapeNumber);
    std::snprintf(path, sizeof path, "\\%s", name);
    err::Code status = archiveVolume ? err::NoError : err::NoVolume;
    if (status == err::NoError && !archiveVolume->FindFile(path, kFindFiles))
        status = archiveVolume->CreateFile(path, kArchiveAttribute);
    DirEntry *entry = status == err::NoError ? archiveVolume->FindFile(path, kFindFiles) : nullptr;
    if (entry) {
        RTXSemaphoreBlock hold(FileSystemLock());
        entry->DateTime(uint32_t(backupTime));
        if (Directory *root = archiveVolume->RootDir())
            root->SetDirty(entry);
    } else if (status == err::NoError) {
        status = err::FileNotFound;
    }
    if (status == err::NoError)
        status = archiveVolume->Update(0);
    return MarkerFailure(name, status);
}

err::Code Archiver::BackupEndFooter(unsigned long block)
{
    if (DiskBackupFlag()) {
        if (ArchiveFormat() != 3)
            return err::NoError;
        char name[32];
        std::snprintf(name, sizeof name, "%s.%03d", EndFooter(), tapeNumber < 0 ? 0 : tapeNumber);
        SetArchiveDir();
        const std::string path = SetFolderPath() + "/" + name;
        const err::Code status =
            archiveVolume ? archiveVolume->CreateFile(path.c_str(), kArchiveAttribute) : err::NoVolume;
        return MarkerFailure(name, status);
    }
    TarHeader header;
    header.Name(EndFooter());
    header.Mode(kMarkerMode);
    header.Size(0);
    header.Mtime(block);
    header.CheckSum(header.ComputeCheckSum());
    const err::Code code = header.Write(Device());
    if (code == err::NoError)
        ++currentBlock;
    return code;
}
