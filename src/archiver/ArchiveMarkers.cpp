// The set markers on an archive medium, in the form the device layer needs
// until the set writer lands its own: the start marker "!TAPE.<tape
// number>" (a tar entry of no data on tape, an empty file in the root
// folder of a disk) and the end marker "!END" (a tar entry of no data on
// tape whose modification time field carries the data end block; nothing
// on a disk). The catalog of the medium is not written yet: UpdateCatalog
// answers success and writes nothing (docs/archiver.md).
#include <cstdio>
#include <ctime>

#include "archiver/Archiver.h"
#include "file/FileSystem.h"
#include "file/TarHeader.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace {

constexpr unsigned long kMarkerMode = 01777;
constexpr unsigned char kArchiveAttribute = 0x20;

}  // namespace

err::Code Archiver::BackupStartHeader()
{
    char name[32];
    std::snprintf(name, sizeof name, "%s.%d", StartHeader(), tapeNumber < 0 ? 0 : tapeNumber);
    if (DiskBackupFlag()) {
        if (!archiveVolume)
            return err::NoVolume;
        char path[40];
        std::snprintf(path, sizeof path, "\\%s", name);
        return archiveVolume->CreateFile(path, kArchiveAttribute);
    }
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

err::Code Archiver::BackupEndFooter(unsigned long block)
{
    if (DiskBackupFlag())
        return err::NoError;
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

err::Code Archiver::UpdateCatalog(::DataSet *, const char *suffix, int)
{
    RTXDebug::Printf("Archiver::UpdateCatalog(%s): not built yet\n", suffix ? suffix : "");
    return err::NoError;
}
