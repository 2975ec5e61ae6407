// The file system semaphore ("fileSyncSem") as the one lock expression the
// compiler's thread-safety analysis knows for the file system manager's
// tables.
//
// FileSystem::SyncSem() returns the same semaphore and says so to the
// analysis, so a block taken through either name holds the capability the
// volume table and the device registry are annotated with. Null before
// FileSystem::Init: a semaphore block on null takes nothing.
#pragma once

#include "rtx/RTXSemaphore.h"

RTXSemaphore *FileSystemLock();
