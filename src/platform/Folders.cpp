#include "platform/Folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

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
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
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
    if (path.compare(0, root.size(), root) == 0 &&
        (path.size() == root.size() || path[root.size()] == '/'))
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
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    out->clear();
    for (const std::string &p : parts)
        *out += "/" + p;
    if (out->empty())
        *out = "/";
    return true;
}

namespace {
bool IsWithin(const std::string &path, const std::string &folder)
{
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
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
    Plain,    // no link on the way (or in the checked last part)
    Unsure,   // a link, or a part that could not be looked at: resolve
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
}  // namespace

Confined ConfineToHome(const std::string &recorderPath, LastLink last, std::string *hostPath)
{
    if (hostPath)
        hostPath->clear();
    std::string resolved;
    if (recorderPath.empty() || recorderPath[0] != '/' || !ResolveDotSegments(recorderPath, &resolved))
        return Confined::Outside;
    std::string root = WithoutTrailingSlash(UnitRoot());
    std::string host = MapPath(resolved);
    std::string hostResolved;
    // A host path below the home may itself hold ".." (MapPath keeps it
    // as written): resolve it again and check it stayed inside.
    if (host.empty() || host[0] != '/' || !ResolveDotSegments(host, &hostResolved) || !IsWithin(hostResolved, root))
        return Confined::Outside;
    host = hostResolved;
    // Links: the folders on the way must stay inside the home's real
    // place, and the last part too when it is followed.
    if (host != root && WalkBelow(root, host, last) == Walk::Unsure) {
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

bool MakeFolders(const std::string &hostPath)
{
    std::error_code ec;
    std::filesystem::create_directories(hostPath, ec);
    return std::filesystem::is_directory(hostPath, ec);
}

}  // namespace platform
