// TarHeader: the forms that take a directory entry or a folder (the block
// itself is in file/TarHeader.cpp).
#include <cctype>
#include <ctime>
#include <string>

#include "file/FileSystem.h"
#include "file/TarHeader.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"

void TarHeader::Update(const DirEntry *entry, int lowerCase)
{
    Zero();
    if (!entry)
        return;
    std::string name = entry->GetFilename();
    for (char &c : name)
        c = char(lowerCase ? std::tolower((unsigned char)c) : std::toupper((unsigned char)c));
    Name(name.c_str());
    Size(entry->Size());
    tm local{};
    RTXTime::DOS2Time(entry->DateTime(), &local);
    local.tm_isdst = -1;  // the entry's stamp is local time, summer or not
    time_t t = mktime(&local);
    Mtime(t < 0 ? 0 : (unsigned long)t);
    Mode(01777);
    Uid(0);
    Gid(0);
    Typeflag(0);
    CheckSum(ComputeCheckSum());
}

err::Code TarHeader::Backup(int volumeID, const Directory *dir, const DirEntry *entry, long long start,
                            long long length, ProgressReporter *reporter, int partialTail) const
{
    if (!dir || !entry || length < 0)
        return err::FileNotFound;
    TarHeader h = *this;
    h.Size((unsigned long)length);
    h.CheckSum(h.ComputeCheckSum());
    err::Code rc = h.Write(volumeID);
    if (rc == 0)
        rc = dir->BackupEntry(volumeID, entry, start, length, partialTail, reporter, 0);
    return rc;
}

err::Code TarHeader::Restore(int volumeID, Directory *dir, ProgressReporter *reporter)
{
    if (!dir)
        return err::DirectoryNotFound;
    // The name is outside input: only a plain 8.3 name becomes an entry;
    // the data of any other is passed over so the tape stays in step.
    char text[kRestoreNameLength + 1];
    NameText(text, sizeof text);
    uint8_t name11[11];
    if (!DirEntry::ParseShortName(text, name11)) {
        char shown[kRestoreNameLength + 1];
        for (size_t i = 0; i < sizeof shown; ++i)
            shown[i] = text[i] && !std::isprint((unsigned char)text[i]) ? '?' : text[i];
        RTXDebug::Printf("Skipping '%s' from tape: not an 8.3 name\n", shown);
        err::Code rc = Directory::SkipTapeBlocks(volumeID, BlockCount());
        return rc != 0 ? rc : err::DataCorrupted;
    }
    // A FAT file holds less than 4 GiB.
    unsigned long size = Size();
    if (size > 0xFFFFFFFFul)
        return err::DataCorrupted;
    for (char &c : text)
        c = char(std::toupper((unsigned char)c));
    DirEntry *e = dir->ResetEntry(text, 0);
    if (!e)
        return err::DiskFull;
    e->DateTime(uint32_t(DateTime()));
    return dir->RestoreEntry(volumeID, e, size, 1, reporter);
}
