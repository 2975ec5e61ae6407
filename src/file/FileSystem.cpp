#include "file/FileSystem.h"

#include <atomic>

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
