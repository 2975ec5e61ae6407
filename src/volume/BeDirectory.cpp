/*
 * Works on one host folder through POSIX calls, with entry paths built by joining names to the
 * stored folder path, which is why that path has to end in a slash. The folder itself is opened or
 * created through HostPath, which applies the home check, while removals go through RemoveHost,
 * which checks the entry again. Entries are read in two ways: InitEnum, GetNextEntry and EndEnum
 * share one open stream and a type filter held in the object, and ReadNames takes a snapshot of
 * names over a stream of its own. Methods that remove entries work from a list of names read
 * beforehand.
 */
#include "volume/BeDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Folders.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXException.h"
#include "volume/BeDirEntry.h"
#include "volume/DirMatch.h"

namespace {

// The type of an entry from its (unfollowed) status.
BeDirectory::BEntryType TypeOf(const struct stat &sb)
{
    if (S_ISREG(sb.st_mode))
        return BeDirectory::kFileEntry;
    if (S_ISDIR(sb.st_mode))
        return BeDirectory::kDirectoryEntry;
    if (S_ISLNK(sb.st_mode))
        return BeDirectory::kLinkEntry;
    // Devices, sockets and pipes end up here with value 0, so a search for files, folders or links
    // passes them over and only an unfiltered one reports them.
    return BeDirectory::kAnyEntry;
}

// A wanted type outside 1 to 3 means no filter: kAnyEntry (0) accepts a link, while kFileEntry (1)
// against a link (3) is false.
bool Fits(BeDirectory::BEntryType wanted, BeDirectory::BEntryType actual)
{
    return wanted < BeDirectory::kFileEntry || wanted > BeDirectory::kLinkEntry || wanted == actual;
}

bool IsDotName(const char *name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// Removes one entry of any kind (a link itself, never what it names), by
// its recorder path; a host failure keeps the platform's value. A path that
// leaves the unit's home is refused.
err::Code RemoveHost(const std::string &path)
{
    std::string hostPath = path;
    // LastLink::Keep leaves a link in the last place unresolved, so the link itself is checked and
    // removed. A relative path skips this step and is used as it stands.
    if (!path.empty() && path[0] == '/' &&
        platform::ConfineToHome(path, platform::LastLink::Keep, &hostPath) != platform::Confined::Inside)
        return err::PermissionDenied;
    struct stat sb;
    // With lstat a link to a folder is not taken for a folder, so it goes to unlink below and its
    // target stays untouched.
    if (::lstat(hostPath.c_str(), &sb) != 0)
        return err::ToCode(platform::StatusFromErrno(errno));
    // rmdir succeeds only on an empty folder; RemoveAll relies on that failure to notice entries
    // left inside.
    int rc = S_ISDIR(sb.st_mode) ? ::rmdir(hostPath.c_str()) : ::unlink(hostPath.c_str());
    return rc == 0 ? err::NoError : err::ToCode(platform::StatusFromErrno(errno));
}

// Only names in the "user." namespace are copied; the system's own attributes, such as security
// labels, stay behind.
bool IsUserAttribute(const char *name) { return strncmp(name, "user.", 5) == 0; }

// A missing attribute and a file system without attributes both read as
// "no such attribute".
err::Code AttrStatus(int error)
{
    if (error == ENODATA || error == ENOTSUP)
        return err::EntryNotFound;
    return err::ToCode(platform::StatusFromErrno(error));
}

}  // namespace

BeDirectory::BeDirectory() = default;

BeDirectory::BeDirectory(ZString p) { SetDirectory(p); }

// Closes the stream of an enumeration that the caller abandoned before the end.
BeDirectory::~BeDirectory() { EndEnum(); }

// "/boot/home" is stored as "/boot/home/" and an empty text as "/". An enumeration already open
// stays on the old folder, so end it before changing the path.
void BeDirectory::SetDirectory(ZString p)
{
    path = p;
    const char *text = path;
    size_t n = strlen(text);
    if (n == 0 || text[n - 1] != '/')
        path += "/";
}

// Relies on the stored path already ending in a slash: "/boot/home/" with "/sub" gives
// "/boot/home/sub/". Only one leading slash is dropped.
void BeDirectory::Append(ZString part)
{
    const char *text = part;
    if (*text == '/')
        text++;
    std::string add = text;
    if (add.empty() || add.back() != '/')
        add += "/";
    path += add.c_str();
}

void BeDirectory::FindDirectory(BFindType type)
{
    switch (type) {
    case kAppDirectory: SetDirectory(kAppFolder); break;
    case kUserSettingsDirectory: SetDirectory("/boot/home/config/settings"); break;
    default: SetDirectory("/boot/home"); break;
    }
}

void BeDirectory::CreateDirectory() const
{
    // Makes just the last level: the parent must exist, and a folder that is already there is
    // thrown as an error too.
    if (::mkdir(HostPath().c_str(), 0755) != 0)
        Throw(platform::StatusFromErrno(errno));
}

bool BeDirectory::Contains(ZString name, BEntryType type) const
{
    std::vector<std::string> names;
    // A folder that cannot be read throws here instead of looking like one without the entry.
    ReadNames(names);
    if (names.empty())
        return false;
    const char *n = name;
    std::string entry = *n == '/' ? std::string(n) : EntryPath(n);
    struct stat sb;
    // The link itself is examined, so a link whose target is gone still counts as an entry. Any
    // failure to read the status means false.
    if (::lstat(platform::MapPath(entry).c_str(), &sb) != 0)
        return false;
    return Fits(type, TypeOf(sb));
}

// Tests by opening, so a link to a folder counts as one, and a folder the process may not read
// gives false.
bool BeDirectory::DirectoryExists(ZString p)
{
    DIR *d = ::opendir(platform::MapPath(std::string((const char *)p)).c_str());
    if (!d)
        return false;
    ::closedir(d);
    return true;
}

// ----------------------------------------------------------- path texts

ZString BeDirectory::GetDirectoryPart(ZString p)
{
    // "/a/b.txt" gives "/a/", and a bare "b.txt" gives an empty text.
    std::string s = (const char *)p;
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? ZString("") : ZString(s.substr(0, slash + 1).c_str());
}

// "/a/b.txt" gives "b.txt", "/a/" gives an empty text, and a text without a slash comes back
// whole.
ZString BeDirectory::GetFilePart(ZString p)
{
    std::string s = (const char *)p;
    size_t slash = s.rfind('/');
    if (slash == std::string::npos)
        return p;
    return ZString(s.substr(slash + 1).c_str());
}

// One trailing slash is ignored before the cut, so "/a/b/" and "/a/b" both give "/a/". With no
// slash left to cut at, as for "/" or "b", the input is returned unchanged.
ZString BeDirectory::GetParentDirectory(ZString p)
{
    std::string s = (const char *)p;
    if (s.empty())
        return ZString("");
    std::string trimmed = s.back() == '/' ? s.substr(0, s.size() - 1) : s;
    size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return p;
    return ZString(trimmed.substr(0, slash + 1).c_str());
}

ZString BeDirectory::GetRootDirectory(ZString p) { return ZString(*(const char *)p ? "/" : ""); }

// ------------------------------------------------------------ enumeration

void BeDirectory::InitEnum(BEntryType type)
{
    enumType = type;
    // A stream still open is rewound and used again with the new filter, so starting over needs no
    // EndEnum and leaks no handle.
    if (enumFolder) {
        ::rewinddir(enumFolder);
        return;
    }
    enumFolder = ::opendir(HostPath().c_str());
    if (!enumFolder)
        Throw(platform::StatusFromErrno(errno));
}

bool BeDirectory::GetNextEntry(ZString &name, BEntryType &type, long long &size)
{
    if (!enumFolder)
        Throw(B_NO_INIT);
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // has to be cleared before each call.
        errno = 0;
        struct dirent *d = ::readdir(enumFolder);
        if (!d) {
            if (errno != 0)
                Throw(platform::StatusFromErrno(errno));
            // The stream stays open at the end; EndEnum or the destructor closes it.
            return false;
        }
        // Without this skip, the recursive walks would enter the folder itself and its parent.
        if (IsDotName(d->d_name))
            continue;
        struct stat sb;
        // The name is looked up relative to the open stream, not through the path text, and a link
        // reports its own size. An entry that vanished since it was read makes this throw.
        if (::fstatat(dirfd(enumFolder), d->d_name, &sb, AT_SYMLINK_NOFOLLOW) != 0)
            Throw(platform::StatusFromErrno(errno));
        BEntryType actual = TypeOf(sb);
        if (!Fits(enumType, actual))
            continue;
        // The outputs are written only for an entry that fits, so they keep their former values
        // when the walk ends.
        name = d->d_name;
        type = actual;
        size = (long long)sb.st_size;
        return true;
    }
}

void BeDirectory::EndEnum()
{
    if (enumFolder)
        ::closedir(enumFolder);
    // Clearing the pointer makes a second call harmless and lets the next InitEnum open the folder
    // afresh.
    enumFolder = nullptr;
}

// Both totals are added to and never reset, which lets the recursion share them, so the caller
// sets them beforehand. A folder holding one file and a sub-folder with one file counts 3 when
// recursive, since the sub-folder counts too, along with its own size.
int BeDirectory::CountEntries(int &count, long long &bytes, int recursive)
{
    InitEnum(kAnyEntry);
    try {
        ZString name;
        BEntryType type;
        long long size = 0;
        while (GetNextEntry(name, type, size)) {
            if (type == kDirectoryEntry && recursive) {
                // Each level needs its own wrapper, because a wrapper holds just one enumeration.
                // Links are not of folder type here, so a link back up the tree cannot cause
                // endless recursion.
                BeDirectory sub(EntryPath(name).c_str());
                sub.CountEntries(count, bytes, recursive);
            }
            count++;
            bytes += size;
        }
    } catch (...) {
        EndEnum();
        throw;
    }
    EndEnum();
    return count;
}

// --------------------------------------------------------------- matching

bool BeDirectory::IsMatch(ZString pattern, int patternLength, ZString text, int textLength) const
{
    return DirMatch::WildMatch(pattern, patternLength, text, textLength, true);
}

err::Code BeDirectory::CountMatches(char *pattern, int &count, size_t bufferSize)
{
    std::vector<std::string> names;
    ReadNames(names);
    count = 0;
    // The pattern is copied first because its buffer is also the output and is overwritten at the
    // first match.
    const std::string wanted = pattern ? pattern : "";
    for (const std::string &n : names) {
        std::string full = EntryPath(n.c_str());
        if (!IsMatch(wanted.c_str(), int(wanted.size()), full.c_str(), int(full.size())))
            continue;
        // The strict comparison leaves room for the terminator: a 1024-byte buffer takes paths up
        // to 1023 bytes. A longer match is counted but not copied.
        if (pattern && full.size() < bufferSize)
            memcpy(pattern, full.c_str(), full.size() + 1);
        count++;
    }
    return err::NoError;
}

err::Code BeDirectory::RemoveAllMatches(ZString pattern) const
{
    std::vector<std::string> names;
    ReadNames(names);
    const char *wanted = pattern;
    int m = int(strlen(wanted));
    err::Code status = err::NoError;
    for (const std::string &n : names) {
        std::string full = EntryPath(n.c_str());
        if (!IsMatch(wanted, m, full.c_str(), int(full.size())))
            continue;
        err::Code rc = RemoveHost(full);
        // Only the first failure is kept, yet the loop goes on to the remaining matches.
        if (status == err::NoError)
            status = rc;
    }
    return status;
}

// ---------------------------------------------------------------- removal

err::Code BeDirectory::Remove(ZString name, BEntryType type) const
{
    std::vector<std::string> names;
    ReadNames(names);
    const char *n = name;
    std::string entry = *n == '/' ? std::string(n) : EntryPath(n);
    // An absolute name must lie inside this folder.
    if (entry.compare(0, strlen(path), (const char *)path) != 0)
        return err::EntryNotFound;
    struct stat sb;
    std::string host = platform::MapPath(entry);
    // An entry of another type is reported as missing and left alone.
    if (::lstat(host.c_str(), &sb) != 0 || !Fits(type, TypeOf(sb)))
        return err::EntryNotFound;
    return RemoveHost(entry);
}

err::Code BeDirectory::RemoveAll()
{
    // The names are read first, so removing does not disturb the walk.
    std::vector<std::string> names;
    InitEnum(kAnyEntry);
    try {
        ZString name;
        BEntryType type;
        long long size = 0;
        while (GetNextEntry(name, type, size))
            names.emplace_back((const char *)name);
    } catch (...) {
        EndEnum();
        throw;
    }
    // The stream is closed before anything is removed, which also frees the wrapper for another
    // enumeration.
    EndEnum();

    err::Code status = err::NoError;
    for (const std::string &n : names) {
        std::string entry = EntryPath(n.c_str());
        // Every try empties a sub-folder again, so entries added meanwhile are caught. The tries
        // multiply with depth: a file that cannot be removed one folder down is tried up to 16 x
        // 16 = 256 times.
        for (int attempt = 0; attempt < 16; attempt++) {
            struct stat sb;
            if (::lstat(platform::MapPath(entry).c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) {
                BeDirectory sub(entry.c_str());
                // What stays inside makes the folder's own removal fail,
                // and that failure is the one reported.
                (void)sub.RemoveAll();  // see above
            }
            // Overwritten on every try and for every entry, so a later success replaces an earlier
            // entry's failure.
            status = Remove(n.c_str(), kAnyEntry);
            if (status == err::NoError) {
                RTXDebug::Printf("Delete %s%s", (const char *)path, n.c_str());
                break;
            }
        }
    }
    return status;
}

err::Code BeDirectory::RemoveOldestModified() const
{
    std::vector<std::string> names;
    ReadNames(names);
    long long oldest = 0x7FFFFFFF;
    std::string chosen;
    for (const std::string &n : names) {
        struct stat sb;
        std::string host = platform::MapPath(EntryPath(n.c_str()));
        if (::lstat(host.c_str(), &sb) != 0)
            Throw(platform::StatusFromErrno(errno));
        // The comparison is strict, so among equal times the first entry in folder order wins. A
        // link is judged by its own time.
        if ((long long)sb.st_mtime < oldest) {
            oldest = (long long)sb.st_mtime;
            chosen = host;
        }
    }
    // Nothing was chosen, as in an empty folder.
    if (chosen.empty())
        return err::ToCode(B_NO_INIT);
    return RemoveHost(chosen);
}

bool BeDirectory::SetFileExtension(ZString name, ZString extension) const
{
    if (!Contains(name, kAnyEntry))
        return false;
    std::string oldName = (const char *)name;
    size_t dot = oldName.rfind('.');
    // The cut is at the last dot and the extension is given without one: "a.b.txt" with "bak"
    // becomes "a.b.bak", and "readme" with "txt" becomes "readme.txt".
    std::string newName = dot == std::string::npos ? oldName + "." : oldName.substr(0, dot + 1);
    newName += (const char *)extension;
    try {
        BeDirEntry::Rename(EntryPath(oldName.c_str()).c_str(), EntryPath(newName.c_str()).c_str());
    } catch (const RTXFileException &e) {
        // The code is kept but the text becomes the old name as the caller gave it, also when the
        // new path is too long for EntryPath.
        throw RTXFileException(e.Code(), oldName);
    }
    return true;
}

// ----------------------------------------------------------------- copies

err::Code BeDirectory::CopyFile(BeDirEntry &source, BeDirEntry &destination)
{
    std::vector<unsigned char> buffer(65536);
    for (;;) {
        long got = source.Read(buffer.data(), long(buffer.size()));
        if (got <= 0)
            break;
        // Writes just the bytes that were read, since a read may return less than the buffer
        // holds.
        destination.Write(buffer.data(), got);
    }
    return CopyAttrs(source, destination);
}

err::Code BeDirectory::CopyAttrs(BeDirEntry &source, BeDirEntry &destination)
{
    int from = source.FileNode(), to = destination.FileNode();
    // A call without a buffer only asks for the size; the second one below fetches the names.
    ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0)
        return err::NoError;  // none, or a file system without attributes
    // The extra zero byte keeps strlen inside the buffer during the walk.
    std::vector<char> list(size_t(listSize) + 1, 0);
    listSize = ::flistxattr(from, list.data(), list.size());
    if (listSize <= 0)
        return err::NoError;
    std::vector<unsigned char> buffer;
    err::Code status = err::NoError;
    // The names lie end to end, each with its terminator: "user.a" and "user.bc" take 7 + 8 = 15
    // bytes, so the walk stops at offsets 0 and 7.
    for (const char *name = list.data(); name < list.data() + listSize; name += strlen(name) + 1) {
        if (!IsUserAttribute(name))
            continue;
        ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0) {
            status = AttrStatus(errno);
            continue;
        }
        // The buffer only grows and is shared by all attributes; the minimum gives even an empty
        // value a real buffer.
        if (buffer.empty() || size_t(size) > buffer.size())
            buffer.resize(std::max<size_t>(size_t(size), 1024));
        size = ::fgetxattr(from, name, buffer.data(), size_t(size));
        if (size < 0) {
            status = AttrStatus(errno);
            continue;
        }
        ssize_t have = ::fgetxattr(to, name, nullptr, 0);
        status = have < 0 ? AttrStatus(errno) : err::NoError;
        // A shorter value on the target is removed before the new one is set; one of equal or
        // greater length is simply replaced.
        if (have >= 0 && have < size)
            ::fremovexattr(to, name);
        // EntryNotFound is the normal case of an attribute the target lacks yet. Any other failure
        // to look at the target skips the write and remains as the status.
        if (status == err::NoError || status == err::EntryNotFound)
            status = ::fsetxattr(to, name, buffer.data(), size_t(size), 0) == 0 ? err::NoError : err::Failed;
    }
    return status;
}

// ---------------------------------------------------------------- helpers

std::string BeDirectory::HostPath() const
{
    // The folder passes the home's one check: a folder that lies outside
    // the unit's home, through ".." or a link, is never read or changed.
    std::string p = (const char *)path;
    // The check applies to absolute paths; an empty or relative one is only mapped.
    if (p.empty() || p[0] != '/')
        return platform::MapPath(p);
    std::string host;
    // The last link is followed here, unlike in RemoveHost, because the folder it leads to is what
    // will be opened.
    if (platform::ConfineToHome(p, platform::LastLink::Follow, &host) == platform::Confined::Outside)
        Throw(B_PERMISSION_DENIED);
    return host;
}

std::string BeDirectory::EntryPath(const char *name) const
{
    std::string full = std::string((const char *)path) + name;
    // The limit covers folder and name together: "/boot/home/" takes 11 bytes and leaves 244 for
    // the name.
    if (full.size() > size_t(kMaxPathLength))
        Throw(B_NAME_TOO_LONG);
    return full;
}

void BeDirectory::Throw(int status) const { ThrowText(status, path); }

void BeDirectory::ThrowText(int status, const char *text) const
{
    throw RTXFileException(ConvertOSError(status), std::string(text ? text : ""));
}

// Uses its own stream, so an enumeration running on this object keeps its place. Names are
// appended to whatever the list already holds.
void BeDirectory::ReadNames(std::vector<std::string> &names) const
{
    DIR *d = ::opendir(HostPath().c_str());
    if (!d)
        Throw(platform::StatusFromErrno(errno));
    for (;;) {
        errno = 0;
        struct dirent *e = ::readdir(d);
        if (!e)
            break;
        if (!IsDotName(e->d_name))
            names.emplace_back(e->d_name);
    }
    // Saved before closedir, which may change errno.
    int err = errno;
    ::closedir(d);
    if (err != 0)
        Throw(platform::StatusFromErrno(err));
}
