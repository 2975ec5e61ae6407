// A host folder with a read position, for the directory browser: open,
// rewind, read the next entry (links are never followed), find an entry by
// name, the folder's parent, and whether a path lies below it at any depth.
//
// Paths are recorder paths (mapped below the unit's home by MapPath) with
// "/" separators and no trailing "/". The host gives no stable entry
// order, so a folder reads in case-insensitive name order (bytes breaking
// ties), fixed when the cursor is set or rewound; "." and ".." are never
// read. A cursor belongs to one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "platform/Status.h"

namespace platform {

enum class EntryKind { Missing, File, Folder, Link, Other };

// The kind of the entry at a recorder path, links not followed.
EntryKind KindOf(const std::string &path);

class FolderCursor {
public:
    // B_OK when the path is a folder (the cursor then stands before its
    // first entry), else the platform status and the cursor unset.
    status_t SetTo(const std::string &path);
    void Unset();
    status_t InitCheck() const { return status; }
    const std::string &Path() const { return path; }
    // The folder's own name ("" for "/").
    std::string Name() const;
    // The parent folder's path ("/" stays "/").
    std::string Parent() const;

    void Rewind();
    // The next entry's name; B_ENTRY_NOT_FOUND at the end, B_NO_INIT unset.
    status_t GetNextEntry(std::string &name);
    // B_OK when the folder holds an entry of that name (links not followed).
    status_t FindEntry(const std::string &name) const;
    // The recorder path of an entry of the folder.
    std::string EntryPath(const std::string &name) const;
    // True when `other` is a path below this folder at any depth.
    bool Contains(const std::string &other) const;
    // Both cursors stand on the same host folder.
    bool SameFolder(const FolderCursor &other) const;

private:
    std::string path;
    status_t status = B_NO_INIT;
    std::vector<std::string> names;
    size_t next = 0;
};

}  // namespace platform
