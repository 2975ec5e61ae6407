/*
 * Sets up a throwaway home directory for fuzz runs and turns raw input bytes into files, drive
 * images and record streams. Init must come first, because Home and OpenRecord dereference the
 * shared state it creates. Recorder paths are mapped to host paths before writing, and OpenRecord
 * then reads its file back through the shared host volume. An atexit handler removes the directory
 * and what it holds.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "model/Region.h"
#include "platform/Folders.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXUtilHooks.h"

namespace fuzz {

namespace {

struct State {
    std::string home;
    std::unique_ptr<HostVolume> volume;
};

State *gState = nullptr;

// At exit: the shared state goes (so the leak check sees only what an input
// left behind) and the unit home is removed.
void RemoveHome()
{
    if (gState) {
        gState->volume.reset();
        Region::Quit();
        std::error_code ec;
        std::filesystem::remove_all(gState->home, ec);
    }
}

}  // namespace

void Init()
{
    // Repeat calls return here, so one process keeps one home and registers the exit handler once.
    if (gState)
        return;
    gState = new State;
    // A writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/morva-fuzz-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    gState->home = dir;
    setenv("MORVA_ROOT", dir, 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::atexit(RemoveHome);
    RTXUTIL_InstallHooks();
    RTXDebug::DebugFlag(0);
    Region::Init();
    (void)FileSystem::Init();  // fails only without memory for the manager
    platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome));
    gState->volume = std::make_unique<HostVolume>(15, 5);
}

const std::string &Home() { return gState->home; }

std::string PutFile(const std::string &recorderPath, const uint8_t *data, size_t size)
{
    std::string host = platform::MapPath(recorderPath);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    return host;
}

ImageDrive::ImageDrive(const std::string &hostPath) : device(1, hostPath.c_str()), volume(new Fat32Volume(1, 1))
{
    device.Initialize();
    volume->DeviceID(1, &device);
    volume->DriveLetter('1');
    theFileSystem->ReplaceVolume(1, volume);
}

// Puts a fresh HostVolume in slot 1, so the file system no longer refers to this object's device
// once it is gone.
ImageDrive::~ImageDrive() { theFileSystem->ReplaceVolume(1, new HostVolume(1, -1)); }

std::string PutImage(const std::string &recorderPath, const uint8_t *data, size_t size)
{
    // Short input is zero-padded to 65536 bytes; longer input is rounded up to whole 512-byte
    // sectors, so 70000 bytes become 70144.
    std::vector<uint8_t> image(std::max<size_t>(size, 65536), 0);
    std::copy(data, data + size, image.begin());
    image.resize((image.size() + 511) / 512 * 512, 0);
    return PutFile(recorderPath, image.data(), image.size());
}

std::string ReadHostFile(const std::string &hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

RecordInput OpenRecord(const uint8_t *data, size_t size, unsigned long version)
{
    RecordInput in;
    if (size < 1)
        return in;
    // The first byte picks the form and the rest is the record: bit 0 selects binary, bit 1 the
    // Sample64Flag, so 3 means binary with the flag set.
    const uint8_t form = data[0];
    PutFile("/boot/home/in.rec", data + 1, size - 1);
    in.binary = form & 1;
    if (in.binary)
        in.stream =
            std::make_unique<BinaryFileStream>(gState->volume.get(), "/boot/home/in.rec", version, FileStream::kRead);
    else
        in.stream =
            std::make_unique<TextFileStream>(gState->volume.get(), "/boot/home/in.rec", version, FileStream::kRead);
    // Empty input and a failed open both leave the stream null, so callers must test it.
    if (in.stream->Open() != 0) {
        in.stream.reset();
        return in;
    }
    in.stream->Sample64Flag((form >> 1) & 1);
    return in;
}

}  // namespace fuzz
