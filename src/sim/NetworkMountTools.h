// The host's network mount tools for the simulated unit (host volumes of
// disks are platform::MountService's): a program runner that answers the
// network commands the recorder runs ("mount -t cifs",
// "curlftpfs", "umount", "ping") against the simulated volume roster, and
// runs every other program as the real runner does.
//
// A mount adds a shared sandbox volume at the mount folder, its device
// path being the mount source ("//server/share", "ftp://address/"); a
// mount folder that already holds a volume is refused with the mount
// tool's "busy" status (32), as is an unmount of a folder without one.
// Ping answers only for the servers the service is told about, so no
// packet leaves the machine. A server told with an FTP port is a real FTP
// server on this machine: "curlftpfs" mounts it only when that server takes
// the login of the tool's .netrc, and fails as the tool does (status 1)
// otherwise.
//
// While it lives it is the process's runner.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ProgramRunner.h"

namespace sim {

class NetworkMountTools : public platform::ProgramRunner {
public:
    static constexpr int kBusy = 32;
    static constexpr int kUnreachable = 1;
    static constexpr int kLoginRefused = 1;

    NetworkMountTools();
    ~NetworkMountTools() override;
    NetworkMountTools(const NetworkMountTools &) = delete;
    NetworkMountTools &operator=(const NetworkMountTools &) = delete;

    int Run(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv = {}) override;

    // A server address that answers ping; with `ftpPort`, the port of the
    // real FTP server at that address that judges the FTP mounts' logins.
    void AddServer(const std::string &address, unsigned ftpPort = 0);
    // Every command line run so far (the network ones and the others).
    std::vector<std::vector<std::string>> Commands() const;

private:
    int Mount(const std::string &source, const std::string &folder, const std::string &fsName);
    // The FTP mount's login, as the server at `source` ("ftp://address/")
    // answers it: 0 when taken or when no real server stands behind it.
    int FtpLogin(const std::string &source, const std::vector<std::string> &extraEnv);
    int Unmount(const std::string &folder);

    mutable std::mutex mutex;
    std::map<std::string, unsigned> servers;         // address -> FTP port (0: none), guarded by mutex
    std::vector<std::vector<std::string>> commands;  // guarded by mutex
    std::vector<int> mounted;                        // device numbers, guarded by mutex
};

}  // namespace sim
