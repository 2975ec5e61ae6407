#include "file/FileSystem.h"

#include <atomic>
#include <cstdint>

#include "rtx/RTXSemaphore.h"

int FILESYS_DebugFlag = 0;

namespace {
std::atomic<RTXSemaphore *> syncSem{nullptr};
std::atomic<RTXSemaphore *> strtokSem{nullptr};
}  // namespace

void FileSystem::Init()
{
    if (!syncSem.load())
        syncSem.store(new RTXSemaphore("fileSyncSem"));
    if (!strtokSem.load())
        strtokSem.store(new RTXSemaphore("strtokSem"));
}

void FileSystem::Quit()
{
    delete syncSem.exchange(nullptr);
    delete strtokSem.exchange(nullptr);
}

RTXSemaphore *FileSystem::SyncSem() { return syncSem.load(); }
RTXSemaphore *FileSystem::StrtokSem() { return strtokSem.load(); }

unsigned int FileSystem::byteRatio = 3;
unsigned long FileSystem::bytesPerCluster = 131072;

unsigned long FileSystem::SamplesPerCluster(unsigned int bytesPerSample)
{
    if (bytesPerSample == 0)
        return 0;
    return (bytesPerCluster / bytesPerSample) & ~15ul;
}

unsigned long FileSystem::Samples2Bytes(SampleNumber n)
{
    long long s = (long long)SamplesPerCluster(byteRatio);
    if (s == 0)
        return 0;
    long long v = (long long)n;
    return (unsigned long)(uint32_t)((v / s) * (long long)bytesPerCluster + (v % s) * (long long)byteRatio);
}

FileSystem *theFileSystem = nullptr;

FileVolume *FileSystem::Volume(int) const { return nullptr; }

SampleNumber FileSystem::Bytes2Samples(unsigned long bytes)
{
    unsigned long s = SamplesPerCluster(byteRatio);
    if (bytesPerCluster == 0 || byteRatio == 0)
        return SampleNumber(0);
    return SampleNumber((long long)((bytes / bytesPerCluster) * s + (bytes % bytesPerCluster) / byteRatio));
}
