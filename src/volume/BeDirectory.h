// One folder of the host file system, by its path: the standard folders,
// enumeration of its entries with their type and size (links are never
// followed), counting entries and wildcard matches, removing entries,
// whole trees and the least recently modified entry, renaming a file's
// extension, and copying a file with its extended attributes.
//
// Paths are recorder paths, always ending in "/" once set; absolute ones
// lie below the unit's home (platform::MapPath), and the paths reported
// (matches, log lines) are in the same form. Paths of entries are limited
// to 255 bytes: a longer one is an error, never a shortened path.
//
// Failures are thrown, not returned: RTXFileException with the exception
// code of the platform status (ConvertOSError) and the folder's path as its
// text, or RTXMemoryException(exc::OutOfMemory). Removal and copy results are
// err::Code statuses; a host failure keeps the platform's value.
//
// A wrapper belongs to one thread at a time. At most one enumeration runs
// per wrapper; CountEntries and RemoveAll use it themselves.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "platform/Status.h"
#include "rtx/ErrorCodes.h"
#include "util/ZString.h"

class BeDirEntry;

class BeDirectory {
public:
    enum BEntryType : int { kAnyEntry = 0, kFileEntry = 1, kDirectoryEntry = 2, kLinkEntry = 3 };
    // 0 the application's own folder, 1 the user settings folder, any
    // other value the user's home folder.
    enum BFindType : int { kAppDirectory = 0, kUserSettingsDirectory = 1, kUserDirectory = 2 };

    static constexpr int kMaxPathLength = 255;
    // The callers' drive path buffers.
    static constexpr size_t kPatternBufferSize = 1024;
    // The application's own folder, in the unit's home.
    static constexpr const char *kAppFolder = "/boot/home/morva/";

    BeDirectory();
    explicit BeDirectory(ZString path);
    virtual ~BeDirectory();
    BeDirectory(const BeDirectory &) = delete;
    BeDirectory &operator=(const BeDirectory &) = delete;

    void SetDirectory(ZString path);
    ZString GetDirectory() const { return path; }
    // Appends a part (a leading "/" dropped, a trailing one added).
    void Append(ZString part);
    void FindDirectory(BFindType type);
    // Creates the folder (mode 0755); throws when it cannot.
    void CreateDirectory() const;
    // True when the folder holds an entry of that name and type.
    bool Contains(ZString name, BEntryType type) const;
    static bool DirectoryExists(ZString path);

    // Path texts, on "/"-separated paths.
    static ZString GetDirectoryPart(ZString path);
    static ZString GetFilePart(ZString path);
    static ZString GetParentDirectory(ZString path);
    static ZString GetRootDirectory(ZString path);

    // Enumeration of entries of one type (kAnyEntry reports each entry's
    // type: 1 file, 2 folder, 3 link, 0 other).
    void InitEnum(BEntryType type);
    // The next entry's name, type and size; false at the end.
    bool GetNextEntry(ZString &name, BEntryType &type, long long &size);
    void EndEnum();

    // Adds every entry (and with `recursive` every entry below the
    // sub-folders) to count and its size to bytes; returns count.
    int CountEntries(int &count, long long &bytes, int recursive);
    // Counts the entries whose full path matches the pattern (bytes
    // compared exactly); the buffer (bufferSize bytes) is left holding the
    // path of the last match, or the pattern when none matched.
    // err::NoError; failures are thrown, as everywhere in this class.
    err::Code CountMatches(char *pattern, int &count, size_t bufferSize = kPatternBufferSize);
    // The wildcard comparison, bytes compared exactly.
    bool IsMatch(ZString pattern, int patternLength, ZString text, int textLength) const;

    // Removes the named entry of that type (a name may also be an absolute
    // path inside the folder); err::EntryNotFound when there is none,
    // err::PermissionDenied for a path outside the unit's home.
    err::Code Remove(ZString name, BEntryType type) const;
    // Removes every entry whose full path matches; the first failure's
    // status, else err::NoError.
    err::Code RemoveAllMatches(ZString pattern) const;
    // Removes everything in the folder (up to 16 tries an entry, folders
    // emptied first), logging each removal; the last removal's status.
    err::Code RemoveAll();
    // Removes the one entry with the oldest modification time; the
    // removal's status, or the platform's "not initialised" status for an
    // empty folder.
    err::Code RemoveOldestModified() const;
    // Gives the named file a new extension without replacing an entry of
    // the new name; false when the folder has no such entry.
    bool SetFileExtension(ZString name, ZString extension) const;

    // Copies an open file's bytes and then its attributes; CopyAttrs' status.
    static err::Code CopyFile(BeDirEntry &source, BeDirEntry &destination);
    // Copies the user attributes of one open file onto another; a file
    // system without attributes counts as having none. The last
    // attribute's status (err::Failed when it could not be set),
    // err::NoError when there is none.
    static err::Code CopyAttrs(BeDirEntry &source, BeDirEntry &destination);

private:
    std::string HostPath() const;
    // The recorder path of an entry of the folder (throws when too long).
    std::string EntryPath(const char *name) const;
    [[noreturn]] void Throw(int status) const;
    [[noreturn]] void ThrowText(int status, const char *text) const;
    // The names of the folder's entries, in folder order (throws when the
    // folder cannot be read).
    void ReadNames(std::vector<std::string> &names) const;

    ZString path;
    BEntryType enumType = kAnyEntry;
    DIR *enumFolder = nullptr;  // owned; null when no enumeration runs
};
