#include "platform/Folders.h"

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

bool MakeFolders(const std::string &hostPath)
{
    std::error_code ec;
    std::filesystem::create_directories(hostPath, ec);
    return std::filesystem::is_directory(hostPath, ec);
}

}  // namespace platform
