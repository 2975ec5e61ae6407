// Folder trees copied off a disk image of a native FAT volume onto the host,
// as a user copies a disk someone else wrote: damaged chains, folders that
// lead back into the walk and names that would leave the destination must
// neither crash the copy nor write anything outside its folder.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "file/FileSystem.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "scsi/SDevice.h"

namespace {

std::set<std::string> Entries(const std::string &folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().string());
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static const std::string out = fuzz::Home() + "/copy-out";
    static std::set<std::string> before;
    if (!theFileSystem->Volume(15) || theFileSystem->Volume(15)->FileSysType() != 5)
        theFileSystem->ReplaceVolume(15, new HostVolume(15, 5));
    std::string path = fuzz::PutImage("/boot/home/copy.img", data, size);
    std::filesystem::remove_all(out);
    if (before.empty())
        before = Entries(fuzz::Home());
    {
        DiskDevice device(1, path.c_str());
        device.Initialize();
        auto *volume = new Fat32Volume(1, 1);
        volume->DeviceID(1, &device);
        theFileSystem->ReplaceVolume(1, volume);
        if (volume->Mount(0) == 0)
            (void)theFileSystem->CopyDir(("F:" + out).c_str(), "1:", true, false, nullptr);
        // The volume goes before its device.
        theFileSystem->ReplaceVolume(1, new HostVolume(1, -1));
    }
    // Nothing may appear beside the destination folder.
    for (const std::string &name : Entries(fuzz::Home()))
        if (!before.count(name) && name.compare(0, out.size(), out) != 0)
            std::abort();
    std::filesystem::remove_all(out);
    return 0;
}
