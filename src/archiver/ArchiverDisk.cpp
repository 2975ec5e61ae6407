// The device members the medium check calls, in their disk-style forms:
// every archive device (a backup disk, a FAT32 or host volume, the optical
// drive, the network volume) is handled as a disk, so locking and
// positioning move nothing; identifying the medium reads its root.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/DirMatch.h"
#include "volume/VolumeKind.h"

// At most nine digits: a longer number names no medium of ours.
int Archiver::BackupDiskNumber(const char *name)
{
    constexpr size_t kMaxDigits = 9;
    if (!name)
        return -1;
    const size_t head = std::strlen(StartHeader());
    if (std::strncmp(name, StartHeader(), head) != 0 || name[head] != '.')
        return -1;
    const char *digits = name + head + 1;
    const size_t count = std::strlen(digits);
    if (count == 0 || count > kMaxDigits)
        return -1;
    for (const char *c = digits; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return -1;
    return int(std::strtol(digits, nullptr, 10));
}

int Archiver::GetFormat()
{
    const int id = Device();
    FileVolume *volume = id >= 0 && theFileSystem ? theFileSystem->Volume(id) : nullptr;
    archiveVolume = volume;
    const int kind = volume ? volume->FileSysType() : kUnknownVolume;
    if (FileSystem::IsNetworkDrive(id) || kind == kHostVolume) {
        RTXDebug::Printf("OS disk detected\n");
        tapeNumber = 0;
        return mediaFormat = 5;
    }
    if (kind == kUdfVolume) {
        RTXDebug::Printf("UDF disk detected\n");
        return mediaFormat = 4;
    }
    if (!volume) {
        RTXDebug::Printf("[%s] Can't mount disk\n", ErrorText(err::NoVolume));
        return mediaFormat = 0;
    }
    const err::Code mounted = volume->IsMounted() ? err::NoError : volume->Mount(0);
    if (mounted == err::InvalidPartition) {
        char name[FileSystem::kNameSize] = {};
        if (FileSystem::IsHostConnectedDVD(id))
            volume->GetVolumeName(name);
        if (name[0]) {
            RTXDebug::Printf("Unknown format '%s' disk detected\n", name);
            return mediaFormat = 0;
        }
        RTXDebug::Printf("[%s] BLANK DISK ASSUMED\n", ErrorText(mounted));
        return mediaFormat = 1;
    }
    if (mounted != err::NoError) {
        RTXDebug::Printf("[%s] Can't mount disk\n", ErrorText(mounted));
        return mediaFormat = 0;
    }
    if (kind == kHfsVolume || kind == kHfsPlusVolume) {
        RTXDebug::Printf("Mac HFS disk detected\n");
        return mediaFormat = 7;
    }
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "\\%s.*", StartHeader());
    int number = -1;
    DirMatch match;
    if (volume->InitFindFirst(&match, pattern, 0) == err::NoError && match.Dir()) {
        for (DirEntry *entry = match.FindFirst(0); entry && number < 0; entry = match.FindNext(0))
            number = BackupDiskNumber(entry->GetFilename().c_str());
        volume->DeInitFindFirst(&match);
    }
    if (number >= 0) {
        tapeNumber = number;
        mediumId = 0;
        RTXDebug::Printf("BACKUP disk #%03d detected [ID=%08lxH]\n", number, mediumId);
        return mediaFormat = 3;
    }
    DirMatch audio;
    const bool hasAudio = volume->InitFindFirst(&audio, "\\AUDIO", 0x20) == err::NoError && audio.FindFirst(0);
    if (audio.Dir())
        volume->DeInitFindFirst(&audio);
    if (hasAudio) {
        RTXDebug::Printf("AUDIO disk detected\n");
        return mediaFormat = 6;
    }
    if (kind == kAudioVolume || kind == kFat32Volume) {
        RTXDebug::Printf("FAT32 disk detected\n");
        return mediaFormat = 9;
    }
    RTXDebug::Printf(volume->IsAudioVolume() ? "UNKNOWN (not an archive) DISK FORMAT\n"
                                             : "UNKNOWN (wrong cluster size?) DISK FORMAT\n");
    return mediaFormat = 0;
}

long long Archiver::TapeBlocksLeft()
{
    if (FileSystem::IsNetworkDrive(Device()) && NetworkTransfer())
        return INT_MAX;
    return archiveVolume ? archiveVolume->FreeBytes() / 512 : 0;
}

// A disk-style medium has no drive lock to take.
int Archiver::LockTape()
{
    State(kLoadingTape);
    return 0;
}

int Archiver::UnlockTape(int eject, int)
{
    State(kUnloadingTape);
    const int id = Device();
    const err::Code rc = theFileSystem && id >= 0 ? theFileSystem->Unlock(id, eject, 0) : err::NoError;
    if (rc == err::NoError)
        return 0;
    RTXDebug::Printf("Can't unlock tape [%s]\n", ErrorText(rc));
    Message("CANT UNLOAD TAPE");
    ErrorCode(rc);
    return rc;
}
