#include "rtx/RTXSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/ProgramRunner.h"
#include "platform/RuntimeClock.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

std::atomic<int> gShutdownFlag{0};

// Error codes of the program-wide table.

// The folder that holds the running program.
std::string ProgramFolder()
{
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return ".";
    exe[n] = 0;
    std::string s(exe);
    size_t slash = s.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : s.substr(0, slash);
}

// The host path of a path given to LoadFile or SaveFile: an absolute path is
// a path of the recorder (mapped below the unit's home), a relative one is
// taken from the program's folder and copied back into the caller's buffer.
bool FullPath(char *path, std::string *full)
{
    if (!path || !*path)
        return false;
    if (path[0] == '/') {
        *full = platform::MapPath(path);
        return true;
    }
    *full = ProgramFolder() + "/" + path;
    if (full->size() >= RTXSystem::kMaxPathLength)
        return false;
    std::memcpy(path, full->c_str(), full->size() + 1);
    return true;
}

// Runs one external program and logs it as "Name(): system( "line" )".
int Run(const char *logName, const std::vector<std::string> &argv, const std::vector<std::string> &env = {})
{
    RTXDebug::Printf("%s(): system( \"%s\" )\n", logName, platform::ProgramLineText(argv).c_str());
    return platform::ProgramRunner::Current().Run(argv, env);
}

// A mount name is one plain folder name below "/boot": no slash, not "." or
// "..", so a name from the settings cannot point the mount elsewhere.
bool PlainName(const char *name)
{
    if (!name || !*name || std::strchr(name, '/') || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
        return false;
    return true;
}

// A word that goes into a mount option list or a credentials file must not
// end the option (comma) or the line.
bool SafeWord(const char *text, const char *forbidden) { return text && !std::strpbrk(text, forbidden); }

std::string MountPoint(const char *mount) { return platform::MapPath(std::string("/boot/") + mount); }

// Writes a private credentials file (mode 0600, readable by this user only)
// and returns its path, or "" on failure.
std::string WritePrivateFile(const std::string &folder, const std::string &name, const std::string &text)
{
    if (!platform::MakeFolders(folder))
        return "";
    ::chmod(folder.c_str(), 0700);
    std::string path = folder + "/" + name;
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return "";
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return "";
    }
    return path;
}

std::string CredentialsFolder() { return platform::FolderPath(platform::Folder::Settings) + "/credentials"; }

}  // namespace

long long RTXSystem::Time() { return platform::RuntimeClock::Now(); }

int RTXSystem::FreqToTicks(int a, int b)
{
    long long rate = (long long)a * b;
    if (rate <= 0)
        return 0;
    return int((rate / 2 + kTicksPerSecond) / rate);
}

int RTXSystem::TicksToFreq(int a, int b)
{
    long long ticks = (long long)a * b;
    if (ticks <= 0)
        return 0;
    return int(kTicksPerSecond / ticks);
}

int RTXSystem::ShutdownFlag() { return gShutdownFlag.load(); }

void RTXSystem::ShutdownFlag(int flag) { gShutdownFlag = flag; }

const char *RTXSystem::GetEnv(const char *name) { return name ? std::getenv(name) : nullptr; }

bool RTXSystem::IsZeta()
{
    utsname u{};
    if (uname(&u) != 0)
        return false;
    float release = std::strtof(u.release, nullptr);
    RTXDebug::Printf("***OS Release = %s (%f)***\n", u.release, double(release));
    return double(release) >= 5.1;
}

void RTXSystem::Help()
{
    // The summary is for embedded units' consoles only.
    if (!IsEmbedded())
        return;
}

void RTXSystem::puts(const char *text)
{
    std::fputs(text ? text : "", stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int RTXSystem::LoadFile(char *path, unsigned char **data, unsigned long *length)
{
    if (!data || !length)
        return err::FileNotFound;
    std::string full;
    unsigned long most = *length;
    *data = nullptr;
    *length = 0;
    if (!FullPath(path, &full))
        return err::FileNotFound;
    unsigned char *buffer = new (std::nothrow) unsigned char[most ? most : 1];
    if (!buffer)
        return err::NoMemory;
    FILE *f = std::fopen(full.c_str(), "rb");
    if (!f) {
        delete[] buffer;
        return err::FileNotFound;
    }
    size_t n = std::fread(buffer, 1, most, f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        delete[] buffer;
        return err::FileReadError;
    }
    *data = buffer;
    *length = n;
    return 0;
}

int RTXSystem::SaveFile(char *path, unsigned char *data, unsigned long *length)
{
    std::string full;
    if (!length || !FullPath(path, &full))
        return err::FileNotFound;
    // Written whole under a temporary name and renamed over the old file: a
    // short write (full disk) leaves the old file as it was.
    std::string tmp = full + ".TMP";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return err::FileNotFound;
    size_t n = *length && data ? std::fwrite(data, 1, *length, f) : 0;
    bool ok = n > 0 && n == *length;
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), full.c_str()) != 0) {
        std::remove(tmp.c_str());
        return err::FileWriteError;
    }
    *length = n;
    return 0;
}

int RTXSystem::SyncCommand() { return Run("Sync", {"sync"}); }

int RTXSystem::NetCifsmountCommand(const char *ip, const char *workgroup, const char *server, const char *share,
                                   const char *user, const char *password, const char *mount)
{
    // Every argument comes from the unit's settings: none may reach another
    // mount option, another line of the credentials file or another folder.
    if (!PlainName(mount) || !server || !*server || !share || !*share || std::strchr(server, '/') ||
        !SafeWord(ip, ",\n") || !SafeWord(workgroup, ",\n") || !SafeWord(user, "\n") || !SafeWord(password, "\n")) {
        RTXDebug::Printf("NetCifsmount(): refused, bad mount arguments\n");
        return -1;
    }
    // The password goes in a file only this user can read, never on the
    // command line (where every user sees it) nor in the log.
    std::string credentials =
        WritePrivateFile(CredentialsFolder(), std::string("cifs-") + mount,
                         std::string("username=") + user + "\npassword=" + password + "\ndomain=" + workgroup + "\n");
    if (credentials.empty()) {
        RTXDebug::Printf("NetCifsmount(): cannot write the credentials file\n");
        return -1;
    }
    std::string point = MountPoint(mount);
    platform::MakeFolders(point);
    std::string options = "credentials=" + credentials;
    if (*ip)
        options += ",ip=" + std::string(ip);
    int status =
        Run("NetCifsmount", {"mount", "-t", "cifs", std::string("//") + server + "/" + share, point, "-o", options});
    ::unlink(credentials.c_str());
    return status;
}

int RTXSystem::NetFTPmountCommand(const char *ip, const char *, const char *, const char *, const char *user,
                                  const char *password, const char *mount)
{
    // The login goes in a private .netrc that the mount tool reads from its
    // home folder; netrc words end at white space, so none may hold any.
    if (!PlainName(mount) || !ip || !*ip || std::strpbrk(ip, "/ \t\n") || !SafeWord(user, " \t\n") ||
        !SafeWord(password, " \t\n")) {
        RTXDebug::Printf("NetFTPmount(): refused, bad mount arguments\n");
        return -1;
    }
    std::string home = CredentialsFolder() + "/ftp-" + mount;
    std::string netrc = WritePrivateFile(
        home, ".netrc", std::string("machine ") + ip + " login " + user + " password " + password + "\n");
    if (netrc.empty()) {
        RTXDebug::Printf("NetFTPmount(): cannot write the credentials file\n");
        return -1;
    }
    std::string point = MountPoint(mount);
    platform::MakeFolders(point);
    int status = Run("NetFTPmount", {"curlftpfs", std::string("ftp://") + ip + "/", point}, {"HOME=" + home});
    ::unlink(netrc.c_str());
    return status;
}

int RTXSystem::NetUnmountCommand(const char *mount)
{
    if (!PlainName(mount)) {
        RTXDebug::Printf("NetUnmount(): refused, bad mount name\n");
        return -1;
    }
    return Run("NetUnmount", {"umount", MountPoint(mount)});
}

int RTXSystem::RestartDesktopCommand()
{
    RTXDebug::Printf("RestartDesktop(): no desktop programs to restart on this host\n");
    return 0;
}

int RTXSystem::InstallBONECommand()
{
    RTXDebug::Printf("Sync(): the network stack needs no installer on this host\n");
    return 0;
}

int RTXSystem::SetNetCommand(int which)
{
    static const char *const kScripts[] = {"firstinstall", "setnetserver", "setbone"};
    const char *script = which >= 0 && which <= 2 ? kScripts[which] : "";
    return Run("SetNet", {platform::MapPath(std::string("/boot/home/net_switch/") + script)});
}

int RTXSystem::PingCommand(const char *host)
{
    // A host name that starts with '-' would be read as an option.
    if (!host || !*host || host[0] == '-') {
        RTXDebug::Printf("Ping(): refused, bad host name\n");
        return -1;
    }
    return Run("Ping", {"ping", "-c", "3", host});
}

namespace {
// The host has no workspaces: the one shown is only remembered, so a
// switch away and back is seen by whoever asks.
std::atomic<int> gWorkspace{0};
}  // namespace

int RTXSystem::CurrentWorkspaceCommand() { return gWorkspace.load(); }

int RTXSystem::SwitchWorkspaceCommand(int workspace)
{
    gWorkspace.store(workspace);
    return 0;
}

extern "C" long long RTXSystem_Time() { return RTXSystem::Time(); }
