// The network volume (volume id 14, drive character 'E', label "N"): the
// remote server the recorder mounts under "/boot/mnt" through the host's
// mount tools, and the FTP control connection that the FTP file buffers
// stream over.
//
// Mounted and FTP-connected are independent: connecting needs no mount and
// mounting needs no connection. The volume counts as mounted only while the
// host shows a network volume of the configured server and share.
//
// Threads: no lock of its own. Mounting runs under the file system
// semaphore (FileSystem::MountNetVolume); the network dialogs and the
// background tasks use the connection one at a time.
#pragma once

#include <memory>
#include <string>

#include "file/NetServer.h"
#include "filelib/HostVolume.h"
#include "rtx/ErrorCodes.h"
#include "volume/FTPTransfer.h"

namespace platform {
struct HostVolumeInfo;
}

class NetVolume {
public:
    static constexpr const char *kMountName = "mnt";
    static constexpr const char *kMountFolder = HostVolume::kNetMountFolder;
    static constexpr size_t kTransferBufferSize = 32768;
    // Results of InitializeFTP.
    static constexpr int kLibraryInitFailed = 10;
    static constexpr int kConnectionInitFailed = 11;

    // The server's path of a path under the mount folder ("/boot/mnt/x"
    // gives "/x"); any other path is the server's path as it is.
    static std::string ServerPath(const char *path);

    NetVolume();
    virtual ~NetVolume();
    NetVolume(const NetVolume &) = delete;
    NetVolume &operator=(const NetVolume &) = delete;

    NetServer *Server() { return server.get(); }
    bool FTPConnected() const { return ftpConnected; }
    FTPConnectionInfo *ConnectionInfo() { return &connection; }

    // Mounts the configured server under "/boot/<name>": 0 when the mount
    // tool ran or the server's volume is already mounted (whether it
    // mounted is judged by IsMounted), -1 while another server's network
    // volume is mounted, NetServer::kBadServer when the server does not
    // answer, or the platform status of a mount folder that cannot be made.
    int Mount(const char *name);
    // Runs the unmount tool; the number of network volumes still mounted.
    int Unmount(const char *name);
    // The configured server's volume is mounted.
    bool IsMounted();
    // Network volumes the host shows (FileSystem::NumNetVolumesMounted).
    int NetDrivesMounted();
    // Whether a host volume is the configured server and share.
    bool IsConfiguredVolume(const platform::HostVolumeInfo &volume) const;

    // Sets up the FTP kit and the connection record: 0, 10, 11 or 3.
    err::Code InitializeFTP();
    // Connects and logs in to the server (initialising the kit first): 0 or
    // the kit's negative code.
    err::Code OpenFTPConnection();
    err::Code CloseFTPConnection();

private:
    // The connection record's fixed settings (time-outs, port, data mode,
    // socket buffers).
    void ApplySettings();

    std::unique_ptr<NetServer> server;
    bool ftpInitialised = false;
    bool ftpConnected = false;
    std::unique_ptr<char[]> transferBuffer;
    FTPLibraryInfo library;
    FTPConnectionInfo connection;
};
