// The file system manager's class-wide services that the file layer uses:
// the owner-recursive semaphore held around every operation that opens,
// closes, creates, renames or removes files ("fileSyncSem"), the tokenizer
// semaphore ("strtokSem"), and the file-system debug switch. The volume
// registry itself comes with the manager.
#pragma once

class RTXSemaphore;

class FileSystem {
public:
    // Creates the two semaphores (once).
    static void Init();
    // Deletes them.
    static void Quit();
    // Null before Init: a semaphore block on null takes nothing.
    static RTXSemaphore *SyncSem();
    static RTXSemaphore *StrtokSem();
};

// The file-system debug switch (0 or 1): conditional log lines are written
// while it is 1.
extern int FILESYS_DebugFlag;
