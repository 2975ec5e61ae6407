#include "platform/Folders.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform {

std::string UnitRoot()
{
    std::string root;
    if (const char *r = std::getenv("MORVA_ROOT"); r && *r) {
        root = r;
    } else if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x) {
        root = std::string(x) + "/morva";
    } else {
        const char *home = std::getenv("HOME");
        root = std::string(home && *home ? home : "/tmp") + "/.local/share/morva";
    }
    if (root[0] != '/') {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(root, ec);
        if (!ec)
            root = absolute.lexically_normal().string();
    }
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

void ResolveUnitRoot()
{
    std::string root = UnitRoot();
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(root, ec);
    if (!ec && resolved.is_absolute())
        root = resolved.string();
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    ::setenv("MORVA_ROOT", root.c_str(), 1);
}

namespace {
// Recorder path prefixes and where they go below the unit's home.
const std::pair<const char *, const char *> kMap[] = {
    {"/boot/home/config/settings", "/settings"},
    {"/boot/home", "/home"},
    {"/Archive", "/Archive"},
    {"/boot/home/config/add-ons/kernel/drivers", "/drivers"},
};
}  // namespace

std::string FolderPath(Folder folder)
{
    std::string root = UnitRoot();
    switch (folder) {
    case Folder::Root: return root;
    case Folder::BootHome: return root + "/home";
    case Folder::Settings: return root + "/settings";
    case Folder::Archive: return root + "/Archive";
    case Folder::Drivers: return root + "/drivers";
    case Folder::Devices: return root + "/devices";
    }
    return root;
}

std::string MapPath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return path;
    std::string root = UnitRoot();
    if (path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/'))
        return path;  // already a host path below the unit's home
    // Longest matching prefix wins.
    size_t bestLen = 0;
    const char *best = nullptr;
    for (auto &[from, to] : kMap) {
        size_t n = std::char_traits<char>::length(from);
        if (path.compare(0, n, from) == 0 && (path.size() == n || path[n] == '/') && n > bestLen) {
            bestLen = n;
            best = to;
        }
    }
    if (best)
        return root + best + path.substr(bestLen);
    return root + path;
}

bool ResolveDotSegments(const std::string &path, std::string *out)
{
    // Built in place: each part goes on as "/part", a ".." takes the last
    // one off again.
    std::string built;
    built.reserve(path.size() + 1);
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        const size_t n = j - i;
        const char *part = path.data() + i;
        i = j + 1;
        if (n == 0 || (n == 1 && part[0] == '.'))
            continue;
        if (n == 2 && part[0] == '.' && part[1] == '.') {
            if (built.empty())
                return false;
            built.erase(built.rfind('/'));
            continue;
        }
        built.push_back('/');
        built.append(part, n);
    }
    if (built.empty())
        built = "/";
    *out = std::move(built);
    return true;
}

namespace {
bool IsWithin(const std::string &path, const std::string &folder)
{
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The path with every link of its existing part resolved.
std::string RealPath(const std::string &path)
{
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::string() : real.lexically_normal().string();
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// What one walk below the home finds on the way to a path.
enum class Walk {
    Plain,   // no link on the way (or in the checked last part)
    Unsure,  // a link, or a part that could not be looked at: resolve
};

// Looks at each part of `host` below `root` with one lstat, the last part
// only when it is followed. `host` is `root` plus parts without "." or
// "..", so when none of the parts is a link the real place of the path is
// the real place of the home with the same parts added: inside the home,
// whatever the home itself is. A part that does not exist ends the walk
// (nothing below it exists either). Anything else leaves the answer to
// the full resolution.
Walk WalkBelow(const std::string &root, const std::string &host, LastLink last)
{
    size_t end = host.size();
    if (last == LastLink::Keep) {
        end = host.rfind('/');
        if (end == std::string::npos || end < root.size())
            return Walk::Plain;
    }
    size_t at = root.size() == 1 ? 1 : root.size() + 1;
    while (at <= end && at < host.size()) {
        size_t slash = host.find('/', at);
        size_t stop = slash == std::string::npos || slash > end ? end : slash;
        struct stat sb;
        if (::lstat(host.substr(0, stop).c_str(), &sb) != 0)
            return errno == ENOENT ? Walk::Plain : Walk::Unsure;
        if (S_ISLNK(sb.st_mode))
            return Walk::Unsure;
        at = stop + 1;
    }
    return Walk::Plain;
}

// The folder part of a host path (up to its last "/"), empty without one.
std::string HostFolderOf(const std::string &host)
{
    size_t slash = host.rfind('/');
    return slash == std::string::npos ? std::string() : host.substr(0, slash);
}

// ConfineToHome's work. With `walked`, a host path whose folders have been
// checked already, a path in the same host folder walks its last part
// alone.
// The text step of the check: "." and ".." resolved on the recorder path
// and again on the host path it maps to, which must stay below `root`.
// False for Outside; `host` gets the host path.
bool PlaceText(const std::string &recorderPath, const std::string &root, std::string *host)
{
    std::string resolved;
    if (recorderPath.empty() || recorderPath[0] != '/' || !ResolveDotSegments(recorderPath, &resolved))
        return false;
    std::string mapped = MapPath(resolved);
    // A host path below the home may itself hold ".." (MapPath keeps it
    // as written): resolve it again and check it stayed inside.
    return !mapped.empty() && mapped[0] == '/' && ResolveDotSegments(mapped, host) && IsWithin(*host, root);
}

Confined Confine(const std::string &recorderPath, LastLink last, const std::string *walked, std::string *hostPath)
{
    if (hostPath)
        hostPath->clear();
    std::string root = WithoutTrailingSlash(UnitRoot());
    std::string host;
    if (!PlaceText(recorderPath, root, &host))
        return Confined::Outside;
    // Links: the folders on the way must stay inside the home's real
    // place, and the last part too when it is followed.
    // Below a folder already walked only the last part is left to look at.
    std::string walkFrom = root;
    if (walked) {
        std::string folder = HostFolderOf(host);
        if (folder.size() > root.size() && folder == HostFolderOf(*walked))
            walkFrom = folder;
    }
    if (host != root && WalkBelow(walkFrom, host, last) == Walk::Unsure) {
        std::string realRoot = RealPath(root);
        std::string parent = std::filesystem::path(host).parent_path().string();
        std::string realParent = RealPath(parent);
        if (realRoot.empty() || realParent.empty() || !IsWithin(realParent, realRoot))
            return Confined::Outside;
        if (last == LastLink::Follow) {
            std::string real = RealPath(host);
            if (real.empty() || !IsWithin(real, realRoot))
                return Confined::Outside;
        }
    }
    if (hostPath)
        *hostPath = host;
    return host == root ? Confined::Root : Confined::Inside;
}
}  // namespace

Confined ConfineToHome(const std::string &recorderPath, LastLink last, std::string *hostPath)
{
    return Confine(recorderPath, last, nullptr, hostPath);
}

Confined ConfineBeside(const std::string &recorderPath, LastLink last, const std::string &checkedHostPath,
                       std::string *hostPath)
{
    return Confine(recorderPath, last, &checkedHostPath, hostPath);
}

Confined PlaceInHome(const std::string &recorderPath, std::string *hostPath)
{
    hostPath->clear();
    std::string root = WithoutTrailingSlash(UnitRoot());
    std::string host;
    if (!PlaceText(recorderPath, root, &host))
        return Confined::Outside;
    *hostPath = std::move(host);
    return *hostPath == root ? Confined::Root : Confined::Inside;
}

int OpenWithoutLinks(const std::string &hostPath, int flags, unsigned mode)
{
#if defined(SYS_openat2)
    // Once the kernel (or a filter in front of it) has refused the call,
    // every open takes the whole check.
    static std::atomic<bool> unavailable{false};
    if (!unavailable.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags);
        how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
        how.resolve = RESOLVE_NO_SYMLINKS;
        long fd = ::syscall(SYS_openat2, AT_FDCWD, hostPath.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno == ENOSYS || errno == EPERM)
            unavailable.store(true, std::memory_order_relaxed);
        return -1;
    }
#else
    (void)hostPath;  // without openat2 every open takes the whole check
    (void)flags;     // as above
    (void)mode;      // as above
#endif
    errno = ENOSYS;
    return -1;
}

bool MakeFolders(const std::string &hostPath)
{
    std::error_code ec;
    std::filesystem::create_directories(hostPath, ec);
    return std::filesystem::is_directory(hostPath, ec);
}

}  // namespace platform
