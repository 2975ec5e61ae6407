// The debug channel's log: the log folder below the archive partition or
// the unit's home (older layouts moved into it), one log file a start, and
// pruning of old logs.
#include "rtx/RTXDebug.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/Status.h"
#include "rtx/RTXDebugParts.h"
#include "rtx/RTXTime.h"
#include "rtx/ThreadSafety.h"

namespace {

// The log file. The descriptor, the names and the header are guarded by
// gLogMutex, which inherits priority: the real-time audio thread writes its
// lines through it too.
CheckedInheritingRecursiveMutex gLogMutex;
int gLogFd = -1;
std::string gLogDir;
std::string gLogName;
std::unique_ptr<char[]> gLogHeader;
std::atomic<int> gLogHeaderFlag{0};

void WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // a failed log write is ignored
        data += n;
        size -= size_t(n);
    }
}

bool IsFolder(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HasEntry(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> EntryNames(const std::string &folder, int *error = nullptr)
{
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    if (!d) {
        if (error)
            *error = errno ? errno : EIO;
        return names;
    }
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string ExecutableFolder()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    std::string path(buf);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a folder; one that already exists (made by a concurrent start on
// the same home, say) counts as made.
bool MakeFolder(const std::string &path)
{
    return mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && IsFolder(path));
}

// Finds or makes the log folder (moving logs of older layouts into it).
// Empty when there is none.
std::string FindLogFolder()
{
    std::string root, oldLocation;
    for (const char *candidate : {"/Archive", "/ARCHIVE", "/archive"}) {
        std::string path = platform::MapPath(candidate);
        if (IsFolder(path)) {
            root = path;
            break;
        }
    }
    if (!root.empty()) {
        oldLocation = root;
    } else {
        oldLocation = ExecutableFolder();
        root = platform::MapPath("/boot/home/!MORVA!");
        if (!IsFolder(root))
            return {};
    }
    std::string oldLogFolder = oldLocation + "/Debug Logs";
    std::string system = root + "/System Files";
    if (!HasEntry(system)) {
        // Another instance starting on the same home may make it first.
        if (!MakeFolder(system))
            return {};
        if (HasEntry(oldLogFolder) && rename(oldLogFolder.c_str(), (system + "/Debug Logs").c_str()) != 0 &&
            errno != ENOENT)
            return {};
    }
    int fd = open((system + "/Read Me - Do not delete folders").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    close(fd);
    std::string logDir = system + "/Debug Logs";
    if (!HasEntry(logDir) && !MakeFolder(logDir))
        return {};
    if (!IsFolder(logDir))
        return {};
    if (IsFolder(oldLogFolder)) {
        int error = 0;
        for (const std::string &name : EntryNames(oldLogFolder, &error)) {
            std::string to = logDir + "/" + name;
            // An entry of the same name already in the log folder stays where
            // it is rather than being replaced.
            if (HasEntry(to))
                continue;
            if (rename((oldLogFolder + "/" + name).c_str(), to.c_str()) != 0)
                return {};
        }
        if (error)
            return {};
    }
    if (logDir.size() >= 1024)
        return {};
    return logDir;
}

}  // namespace

namespace rtxdebug {

void LogLine(const char *line)
{
    CheckedRecursiveLock g(gLogMutex);
    if (gLogFd < 0)
        return;
    size_t n = strlen(line);
    if (n == 0 || line[n - 1] != '\n') {
        // One write per line: copy it with its newline.
        char *b = rtxdebug::LineBuffer();
        size_t m = std::min(n, size_t(RTXDebug::kLineSize) - 2);
        memcpy(b, line, m);
        b[m] = '\n';
        WriteAll(gLogFd, b, m + 1);
    } else {
        WriteAll(gLogFd, line, n);
    }
}

void OpenLogFile()
{
    std::string folder = FindLogFolder();
    if (folder.empty()) {
        std::printf("Could not find or create Debug Log Folder\n");
        std::fflush(stdout);
        return;
    }
    RTXDebug::PruneDebugLogDirectory(folder.c_str(), RTXDebug::kKeepLogs);
    char stamp[RTXTime::kFilenameStampSize];
    RTXTime::Time2Filename(stamp);
    std::string name = folder + "/_" + stamp + ".LOG";
    // Appending: a restart within the same second continues the log of the
    // same name instead of writing over it.
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::printf("Could not init debug log file %s\n", name.c_str());
        std::fflush(stdout);
        return;
    }
    // The first line names the process, so the logs of two starts are never
    // taken for one.
    char first[64];
    int firstLength = std::snprintf(first, sizeof first, "%s%ld\n", RTXDebug::kLogFirstLine, long(getpid()));
    if (firstLength > 0)
        WriteAll(fd, first, size_t(firstLength));
    std::unique_ptr<char[]> header(new (std::nothrow) char[RTXDebug::kLogHeaderSize]());
    {
        CheckedRecursiveLock g(gLogMutex);
        gLogFd = fd;
        gLogDir = folder;
        gLogName = name;
        gLogHeader = std::move(header);
        gLogHeaderFlag = 1;
    }
    std::printf("Logging debug to %s\n", name.c_str());
    std::fflush(stdout);
}

}  // namespace rtxdebug

void RTXDebug::CloseLogFile()
{
    CheckedRecursiveLock g(gLogMutex);
    gLogHeaderFlag = 0;
    gLogHeader.reset();
    if (gLogFd >= 0)
        close(gLogFd);
    gLogFd = -1;
    gLogName.clear();
}

int RTXDebug::LogHeaderFlag() { return gLogHeaderFlag; }
void RTXDebug::LogHeaderFlag(int flag) { gLogHeaderFlag = flag; }

const char *RTXDebug::DebugLogDir()
{
    thread_local char buf[1024];
    CheckedRecursiveLock g(gLogMutex);
    snprintf(buf, sizeof buf, "%s", gLogDir.c_str());
    return buf;
}

const char *RTXDebug::LogFileName()
{
    thread_local char buf[1100];
    CheckedRecursiveLock g(gLogMutex);
    snprintf(buf, sizeof buf, "%s", gLogName.c_str());
    return buf;
}

int RTXDebug::PruneDebugLogDirectory(const char *folder, int keep)
{
    if (!folder)
        return B_BAD_VALUE;
    std::string dir(folder);
    std::vector<std::string> failed;  // entries that could not be removed
    for (int round = 0; round < keep; ++round) {
        int error = 0;
        std::vector<std::string> names = EntryNames(dir, &error);
        if (error)
            return platform::StatusFromErrno(error);
        if (int(names.size()) <= keep)
            break;
        const std::string *oldest = nullptr;
        time_t oldestTime = 0;
        for (const std::string &name : names) {
            if (std::find(failed.begin(), failed.end(), name) != failed.end())
                continue;
            struct stat st;
            if (lstat((dir + "/" + name).c_str(), &st) != 0)
                continue;
            if (!oldest || st.st_mtime < oldestTime) {
                oldest = &name;
                oldestTime = st.st_mtime;
            }
        }
        if (!oldest)
            break;
        std::string path = dir + "/" + *oldest;
        if (std::remove(path.c_str()) != 0)
            failed.push_back(*oldest);
    }
    return 0;
}
