// Disk images of native FAT volumes: the mount, the path search, the
// recursive count and every root and sub-folder file read through the
// open-file buffer and loaded whole, as the recorder does with a disk
// someone else wrote.
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "filelib/Fat32Volume.h"
#include "scsi/SDevice.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"

namespace {

void ReadAll(Fat32Volume &volume, const std::string &folder, int depth)
{
    DirMatch match;
    std::string pattern = folder + "/*.*";
    if (depth > 3 || volume.InitFindFirst(&match, pattern.c_str(), 0x80) != 0)
        return;
    int seen = 0;
    for (DirEntry *e = match.FindFirst(0); e && seen < 64; e = match.FindNext(0), ++seen) {
        char shortName[20] = "", longName[DirMatch::kLongNameSize] = "";
        // An unreadable long name leaves the short one in its place.
        (void)match.GetFileName(shortName, longName);
        std::string path = folder + "/" + (*longName ? longName : shortName);
        if (e->IsSubdir()) {
            ReadAll(volume, path, depth + 1);
            continue;
        }
        FileBuffer *file = nullptr;
        if (volume.FileOpen(&file, path.c_str(), FileBuffer::kRead, false, false) == 0) {
            unsigned char chunk[4096];
            int got = 0;
            for (int i = 0; i < 64 && file->Read(chunk, sizeof chunk, &got) == 0 && got > 0; ++i) {
            }
            (void)file->SeekToEnd();  // any answer will do: the harness looks for crashes
            (void)volume.FileClose(file);
        } else {
            delete file;
        }
        unsigned char *data = nullptr;
        unsigned long size = 0;
        if (volume.LoadFile(path.c_str(), &data, &size) == 0)
            delete[] data;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::string path = fuzz::PutImage("/boot/home/disk.img", data, size);
    DiskDevice device(0, path.c_str());
    device.Initialize();
    Fat32Volume volume(0, 1);
    volume.DeviceID(0, &device);
    volume.DriveLetter('0');
    if (volume.Mount(0) != 0)
        return 0;
    int entries = 0, damaged = 0;
    long long bytes = 0;
    (void)volume.CountEntries("/", &entries, &damaged, &bytes, 1);
    ReadAll(volume, "", 0);
    (void)volume.Unmount(1);
    return 0;
}
