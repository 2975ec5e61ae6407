/*
 * Steps through a sorted snapshot of a folder's entry names. SetTo checks and stores the path,
 * then calls Rewind to read the names; GetNextEntry walks that list by index and looks each name
 * up on the host again. The stored path stays a recorder path, and MapPath is applied at each host
 * call.
 */
#include "platform/FolderCursor.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Folders.h"

namespace platform {

EntryKind KindOf(const std::string &p)
{
    struct stat sb;
    // Any lstat failure counts as Missing, a refused access as well as an absent entry.
    if (p.empty() || ::lstat(MapPath(p).c_str(), &sb) != 0)
        return EntryKind::Missing;
    if (S_ISREG(sb.st_mode))
        return EntryKind::File;
    if (S_ISDIR(sb.st_mode))
        return EntryKind::Folder;
    if (S_ISLNK(sb.st_mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

status_t FolderCursor::SetTo(const std::string &p)
{
    Unset();
    std::string clean = p;
    // "/a//" becomes "/a", while a lone "/" is kept.
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    struct stat sb;
    if (clean.empty())
        return status = B_ENTRY_NOT_FOUND;
    // Unlike KindOf, stat follows a link, so a cursor can be set on a link to a folder.
    if (::stat(MapPath(clean).c_str(), &sb) != 0)
        return status = StatusFromErrno(errno);
    if (!S_ISDIR(sb.st_mode))
        return status = B_NOT_A_DIRECTORY;
    path = clean;
    // Path and status must both be set before Rewind, which does nothing unless status is B_OK.
    status = B_OK;
    Rewind();
    return status;
}

void FolderCursor::Unset()
{
    path.clear();
    names.clear();
    next = 0;
    status = B_NO_INIT;
}

std::string FolderCursor::Name() const
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderCursor::Parent() const
{
    size_t slash = path.rfind('/');
    // "/a/b" gives "/a"; "/a" has its only slash at 0 and gives "/".
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

void FolderCursor::Rewind()
{
    names.clear();
    next = 0;
    if (status != B_OK)
        return;
    DIR *d = ::opendir(MapPath(path).c_str());
    if (!d)
        return;
    while (struct dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        // Names equal but for case fall back to byte order, so "README" comes before "readme" on
        // each rewind.
        int c = ::strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
}

status_t FolderCursor::GetNextEntry(std::string &name)
{
    if (status != B_OK)
        return B_NO_INIT;
    // An entry removed since the rewind is passed over.
    while (next < names.size()) {
        // The index moves on before the check, so a vanished entry is not tried again.
        const std::string &n = names[next++];
        if (KindOf(EntryPath(n)) != EntryKind::Missing) {
            name = n;
            return B_OK;
        }
    }
    return B_ENTRY_NOT_FOUND;
}

status_t FolderCursor::FindEntry(const std::string &name) const
{
    if (status != B_OK)
        return B_NO_INIT;
    // A name with a slash would reach past this folder's own entries.
    if (name.empty() || name.find('/') != std::string::npos)
        return B_ENTRY_NOT_FOUND;
    return KindOf(EntryPath(name)) == EntryKind::Missing ? B_ENTRY_NOT_FOUND : B_OK;
}

std::string FolderCursor::EntryPath(const std::string &name) const
{
    return path == "/" ? "/" + name : path + "/" + name;
}

bool FolderCursor::Contains(const std::string &other) const
{
    if (status != B_OK)
        return false;
    // The closing slash keeps "/a/bc" from counting as below "/a/b", and the size test leaves out
    // the folder itself. Only text is compared.
    std::string prefix = path == "/" ? "/" : path + "/";
    return other.size() > prefix.size() && other.compare(0, prefix.size(), prefix) == 0;
}

bool FolderCursor::SameFolder(const FolderCursor &other) const
{
    if (status != B_OK || other.status != B_OK)
        return false;
    struct stat a, b;
    if (::stat(MapPath(path).c_str(), &a) != 0 || ::stat(MapPath(other.path).c_str(), &b) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match; paths that differ
    // through links still compare equal.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace platform
