// One entry of a file-management selection list: a file or folder picked in
// a file dialog, with where it is to go and the operation pending on it. The
// file system manager keeps one list of these per volume id and the shared
// delete, copy and burn lists.
#pragma once

#include <string>

#include "util/CDList.h"

class CFileManagementData : public CDListNode {
public:
    // Flags bit of a folder that may be entered.
    static constexpr int kValidDir = 2;

    CFileManagementData(const char *sourcePath, int isDirectory, int flags)
        : srcPath(sourcePath ? sourcePath : ""), isDirectory(isDirectory), flags(flags)
    {
    }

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
