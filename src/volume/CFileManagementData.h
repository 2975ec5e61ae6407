// One entry of a file-management selection list: a file or folder picked in
// a file dialog, with where it is to go and the operation pending on it. The
// file system manager keeps one list of these per volume id and the shared
// delete, copy and burn lists.
//
// Threads: a dialog edits a list while the background task manager reads
// it for the job it runs, so every list carries its own owner-recursive
// lock. The manager's list operations take it; a caller that walks a list
// or keeps an entry (or a text of one) across calls holds it meanwhile
// (std::lock_guard on Lock()), so no entry is freed under it.
#pragma once

#include <mutex>
#include <string>

#include "util/CDList.h"

class CFileManagementData : public CDListNode {
public:
    // Flags bit of a folder that may be entered.
    static constexpr int kValidDir = 2;
    // Flags bit of a data-set folder.
    static constexpr int kDataSet = 4;

    CFileManagementData(const char *sourcePath, int isDirectory, int flags)
        : srcPath(sourcePath ? sourcePath : ""), isDirectory(isDirectory), flags(flags)
    {}

    const char *SrcPath() const { return srcPath.c_str(); }
    // Null until a destination is set.
    const char *DestPath() const { return hasDestPath ? destPath.c_str() : nullptr; }
    void DestPath(const char *path)
    {
        hasDestPath = path != nullptr;
        destPath = path ? path : "";
    }
    int IsDirectory() const { return isDirectory; }
    void IsDirectory(int value) { isDirectory = value; }
    int Flags() const { return flags; }
    int IsCurrent() const { return isCurrent; }
    void IsCurrent(int value) { isCurrent = value; }
    int Count() const { return count; }
    void Count(int value) { count = value; }
    long long Size() const { return size; }
    void Size(long long value) { size = value; }
    int Operation() const { return operation; }
    void Operation(int value) { operation = value; }
    int Sequence() const { return sequence; }
    void Sequence(int value) { sequence = value; }
    bool IsValidDir() const { return (flags & kValidDir) != 0; }
    // Whether a file selection of the given kind offers the entry: 0 any,
    // 1 files only, 2 folders that may be entered. Without expert mode a
    // name part (the last component without its extension) that is empty
    // or begins with '.' or the deleted mark 0xE5 is never offered.
    bool IsValidEntry(int kind) const;
    // Copies the last component of the source path (at most `room` - 1
    // bytes, terminated) into name and gives the flags, also through
    // *flags when it is not null.
    int GetValidEntry(char *name, int *flags, unsigned long room = 256) const;

private:
    std::string srcPath;
    std::string destPath;
    bool hasDestPath = false;
    int isDirectory = 0;
    int flags = 0;
    int isCurrent = 0;
    int count = -1;       // -1 while unknown
    long long size = -1;  // -1 while unknown
    int operation = 0;
    int sequence = 0;
};

// A selection list with its own lock (see the top of this file).
class CFileManagementList : public CDList<CFileManagementData> {
public:
    std::recursive_mutex &Lock() const { return lock; }

private:
    mutable std::recursive_mutex lock;
};
