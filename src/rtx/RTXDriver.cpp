/*
 * Sends each call to one of two places: paths and descriptors that belong to the simulated device
 * table go there, and everything else becomes a host system call whose errno is turned into a
 * status. Open and the folder calls choose by path, the remaining calls by looking the descriptor
 * up in the table. The memory half hands out page-rounded mappings and records them by id in one
 * table under a mutex. Filled areas are copy-on-write mappings of a memory file kept for each fill
 * byte, so creating and refilling them needs no writing to the area itself.
 */
#include "rtx/RTXDriver.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/Folders.h"
#include "platform/Status.h"
#include "rtx/RTXDebug.h"
#include "sim/DeviceTable.h"

namespace {
// Reads errno, so it must run straight after the failed call, before another call can change it.
long Fail() { return platform::StatusFromErrno(errno); }
}  // namespace

// Only the last decimal digit of each number is used: "a#b#c#" with unit 3 and subunit 12 becomes
// "a3b2c#". A null path gives an empty string.
void RTXDriver::ExpandPath(const char *path, int unit, int subunit, char *out, unsigned long outSize)
{
    if (!out || outSize == 0)
        return;
    // At most 79 characters plus the terminator, which just fills the 80-byte buffer Open passes.
    // A smaller outSize lowers the limit, so 10 leaves room for 9 characters, and a longer path is
    // cut without an error.
    size_t max = std::min<size_t>(79, outSize - 1);
    size_t n = 0;
    int hashes = 0;
    for (const char *p = path ? path : ""; *p && n < max; ++p) {
        char c = *p;
        // The count goes up as it is tested: the first '#' sees 0 and takes the unit, the second
        // sees 1 and takes the subunit. From then on a '#' is copied as it stands.
        if (c == '#' && hashes < 2)
            c = char('0' + (hashes++ == 0 ? unit : subunit) % 10);
        out[n++] = c;
    }
    out[n] = 0;
}

int RTXDriver::Open(const char *path, int mode, int unit, int subunit)
{
    char expanded[80];
    ExpandPath(path, unit, subunit, expanded, sizeof expanded);
    // Tested after the expansion, so the table is given the final name with its digits filled in.
    if (sim::DeviceTable::IsDevicePath(expanded))
        return sim::DeviceTable::Instance().Open(expanded);
    // Any mode other than 1 or 2 opens read-only. O_CLOEXEC below keeps the descriptor from being
    // inherited by a program started with exec.
    int flags = mode == 1 ? O_WRONLY : mode == 2 ? O_RDWR : O_RDONLY;
    int fd = ::open(platform::MapPath(expanded).c_str(), flags | O_CLOEXEC);
    return fd < 0 ? int(Fail()) : fd;
}

int RTXDriver::Close(int fd)
{
    // The table is asked first; a descriptor it does not know is taken to be a host one. The other
    // descriptor calls decide the same way.
    if (sim::DeviceTable::Instance().FromDescriptor(fd))
        return sim::DeviceTable::Instance().Close(fd);
    return ::close(fd) < 0 ? int(Fail()) : 0;
}

int RTXDriver::Control(int fd, unsigned long command, void *argument, int size)
{
    // A negative size becomes 0, since the cast alone would turn it into a huge count. The host
    // ioctl takes no size, so there the argument is not used.
    if (auto d = sim::DeviceTable::Instance().FromDescriptor(fd))
        return d->Control(uint32_t(command), argument, size_t(size < 0 ? 0 : size));
    return ::ioctl(fd, command, argument) < 0 ? int(Fail()) : 0;
}

long RTXDriver::Read(int fd, void *buffer, unsigned long size)
{
    if (auto d = sim::DeviceTable::Instance().FromDescriptor(fd))
        return long(d->Read(buffer, size));
    // May return fewer bytes than asked for, and 0 at the end of a file; the count is passed on
    // without a retry.
    ssize_t n = ::read(fd, buffer, size);
    return n < 0 ? Fail() : long(n);
}

long RTXDriver::Write(int fd, const void *data, unsigned long size)
{
    if (auto d = sim::DeviceTable::Instance().FromDescriptor(fd))
        return long(d->Write(data, size));
    ssize_t n = ::write(fd, data, size);
    return n < 0 ? Fail() : long(n);
}

long RTXDriver::ReadPos(int fd, long long position, void *buffer, unsigned long size)
{
    if (auto d = sim::DeviceTable::Instance().FromDescriptor(fd))
        return long(d->ReadPos(position, buffer, size));
    // pread leaves the descriptor's file offset where it was, so positioned calls do not disturb a
    // sequence of Read and Write calls.
    ssize_t n = ::pread(fd, buffer, size, off_t(position));
    return n < 0 ? Fail() : long(n);
}

long RTXDriver::WritePos(int fd, long long position, const void *data, unsigned long size)
{
    if (auto d = sim::DeviceTable::Instance().FromDescriptor(fd))
        return long(d->WritePos(position, data, size));
    ssize_t n = ::pwrite(fd, data, size, off_t(position));
    return n < 0 ? Fail() : long(n);
}

int RTXDriver::PathExists(const char *path)
{
    if (!path)
        return 0;
    // The path is used as given: a '#' is not expanded here, so the caller must pass the final
    // name.
    if (sim::DeviceTable::IsDevicePath(path))
        return sim::DeviceTable::Instance().FolderExists(path) ? 1 : 0;
    std::error_code ec;
    // The error_code form reports trouble without throwing, and a path that cannot be examined
    // counts as no folder.
    return std::filesystem::is_directory(platform::MapPath(path), ec) ? 1 : 0;
}

int RTXDriver::ReadFolder(const char *path, std::vector<RTXFolderEntry> *entries)
{
    if (!path || !entries)
        return B_BAD_VALUE;
    // Emptied before anything can fail, so a caller never finds entries of an earlier listing
    // after an error status from here on.
    entries->clear();
    if (sim::DeviceTable::IsDevicePath(path)) {
        std::vector<sim::DeviceTable::FolderEntry> found;
        if (!sim::DeviceTable::Instance().ListFolder(path, &found))
            return B_ENTRY_NOT_FOUND;
        for (auto &e : found)
            entries->push_back({e.name, e.isFolder});
        return int(entries->size());
    }
    std::error_code ec;
    std::filesystem::directory_iterator it(platform::MapPath(path), ec), end;
    if (ec)
        return B_ENTRY_NOT_FOUND;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return platform::StatusFromErrno(ec.value());
        // Has its own error code: an entry whose type cannot be read is still listed, as not a
        // folder.
        std::error_code dirEc;
        entries->push_back({it->path().filename().string(), it->is_directory(dirEc)});
    }
    return int(entries->size());
}

namespace {
// Zero means nothing was set. Relaxed access is enough because no other data is published through
// this value.
std::atomic<uint64_t> availableMemory{0};
}

uint64_t RTXMemory::AvailableMemory()
{
    if (uint64_t set = availableMemory.load(std::memory_order_relaxed))
        return set;
    // Counts pages of 4096 bytes, the size the area code below also rounds to: 1,000 pages give
    // 4,096,000 bytes. A failed query returns -1 and ends up as 0.
    long pages = sysconf(_SC_AVPHYS_PAGES);
    return pages > 0 ? uint64_t(pages) * 4096 : 0;
}

void RTXMemory::AvailableMemory(uint64_t bytes) { availableMemory.store(bytes, std::memory_order_relaxed); }

uint64_t RTXMemory::MaximumMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    return pages > 0 ? uint64_t(pages) * 4096 : 0;
}

namespace {
std::atomic<uint64_t> installedMemory{0};
}

uint64_t RTXMemory::InstalledMemory()
{
    uint64_t set = installedMemory.load(std::memory_order_relaxed);
    return set ? set : MaximumMemory();
}

void RTXMemory::InstalledMemory(uint64_t bytes) { installedMemory.store(bytes, std::memory_order_relaxed); }

namespace {
// The size is the rounded one, as unmapping and refilling need it. The image descriptor is
// borrowed from gFillImages, and -1 marks an area made by CreateArea.
struct Area {
    void *address;
    size_t size;
    int image = -1;  // a filled area's image of fill bytes
};
// Guards the area table, the next id and the fill images. Ids start at 1 and are not reused after
// a delete.
std::mutex gAreaMutex;
std::map<long, Area> gAreas;
long gNextArea = 1;
}  // namespace

long RTXMemory::CreateArea(const char *name, void **address, unsigned long size)
{
    if (!address || size == 0)
        return B_BAD_VALUE;
    // Rounds up to whole pages: 5000 becomes 8192, while 4096 stays 4096.
    size_t rounded = (size + 4095) & ~size_t(4095);
    void *p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return B_NO_MEMORY;
    // Best effort: an unprivileged process may lock little or nothing. The
    // area stays usable unlocked; the refusal is told once per run.
    if (mlock(p, rounded) != 0) {
        static std::atomic<bool> told{false};
        // exchange returns the old value, so when several threads are refused at once just one of
        // them prints.
        if (!told.exchange(true))
            Printf("Memory lock refused for area %s: kept unlocked\n", name ? name : "");
    }
    // Taken only now, so mapping and locking the pages does not hold up other callers.
    std::lock_guard<std::mutex> g(gAreaMutex);
    long id = gNextArea++;
    gAreas[id] = {p, rounded};
    *address = p;
    return id;
}

namespace {

// The images of fill bytes the filled areas are private copies of, by fill
// byte: a memory file grown to the largest area asked for and never
// written again below its filled size, so no copy sees a byte change.
struct FillImage {
    int fd = -1;
    // Bytes written so far. It only grows, so after a failed write the next request carries on
    // from that point.
    size_t size = 0;
};
std::map<unsigned char, FillImage> gFillImages;  // guarded by gAreaMutex

// The image of `fill` at least `size` bytes long: its descriptor, or -1.
int FillImageOf(unsigned char fill, size_t size)
{
    // Makes an empty entry on the first use of a fill byte. The caller must hold gAreaMutex,
    // because both the map and the image may change here.
    FillImage &image = gFillImages[fill];
    if (image.fd < 0) {
        image.fd = memfd_create("morva-fill", MFD_CLOEXEC);
        if (image.fd < 0)
            return -1;
    }
    if (image.size >= size)
        return image.fd;
    // Written in large blocks: one call per block rather than a page fault
    // per page of a mapping.
    static constexpr size_t kBlock = 1 << 20;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
    if (!block)
        return -1;
    std::memset(block.get(), fill, kBlock);
    while (image.size < size) {
        // The last block may be shorter: growing from 0 to 2,502,656 bytes takes two blocks of
        // 1,048,576 and one of 405,504.
        const size_t n = std::min(kBlock, size - image.size);
        const ssize_t done = pwrite(image.fd, block.get(), n, off_t(image.size));
        if (done < 0 && errno == EINTR)
            continue;
        // Writing nothing counts as failure too, otherwise the loop could spin without progress.
        if (done <= 0)
            return -1;
        // Advances by what was really written, so a short write is continued from where it
        // stopped.
        image.size += size_t(done);
    }
    return image.fd;
}

}  // namespace

long RTXMemory::CreateFilledArea(const char *, void **address, unsigned long size, unsigned char fill)
{
    if (!address || size == 0)
        return B_BAD_VALUE;
    const size_t rounded = (size + 4095) & ~size_t(4095);
    // Held across the growing of the image, so two callers cannot extend the same file at once.
    std::lock_guard<std::mutex> g(gAreaMutex);
    // The image must cover the whole rounded size before it is mapped: touching a mapped page
    // beyond the end of the file raises SIGBUS.
    const int fd = FillImageOf(fill, rounded);
    if (fd < 0)
        return B_NO_MEMORY;
    // MAP_PRIVATE gives a written page its own copy, which keeps the image intact for the other
    // areas and for RefillArea.
    void *p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return B_NO_MEMORY;
    long id = gNextArea++;
    gAreas[id] = {p, rounded, fd};
    *address = p;
    return id;
}

long RTXMemory::RefillArea(long area, unsigned long bytes)
{
    std::lock_guard<std::mutex> g(gAreaMutex);
    auto it = gAreas.find(area);
    if (it == gAreas.end() || it->second.image < 0)
        return B_BAD_VALUE;
    // Rounded down, unlike at creation: 10000 bytes refill 8192, and the remaining bytes keep
    // their contents. The cap at the area's size matters because MAP_FIXED would replace whatever
    // is mapped beyond it.
    const size_t pages = std::min<size_t>(bytes, it->second.size) & ~size_t(4095);
    if (pages == 0)
        return 0;
    // A fresh copy of the image in the same place, in one step: a thread
    // reading the area meanwhile sees the old bytes or the fill, never a
    // hole.
    void *p = mmap(it->second.address, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, it->second.image, 0);
    return p == MAP_FAILED ? Fail() : long(pages);
}

long RTXMemory::DeleteArea(long area)
{
    std::lock_guard<std::mutex> g(gAreaMutex);
    auto it = gAreas.find(area);
    if (it == gAreas.end())
        return B_BAD_VALUE;
    munlock(it->second.address, it->second.size);
    // The address is invalid from here on, so no thread may still be using the area. A filled
    // area's image stays open for others.
    munmap(it->second.address, it->second.size);
    gAreas.erase(it);
    return B_OK;
}
