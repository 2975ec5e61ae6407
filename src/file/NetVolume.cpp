/*
 * Mounts the configured server's share on a folder below /boot and keeps one FTP control
 * connection to the same server. Both halves read the address and login from the one NetServer
 * object at each call. Mounting first compares the host's volume list with those settings, then
 * makes the folder, pings the server and runs the mount tool for its protocol. Connecting sets up
 * the FTP library once, refreshes the connection record and opens the host unless ftpConnected
 * says it is open already.
 */
#include "file/NetVolume.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"

namespace {
// Mount tool results that say the server or the login was wrong.
constexpr int kMountBadServer = -100;
constexpr int kMountBadLogin = -101;

// CIFS server and share names ignore case, so "//NAS/Rec" and "//nas/rec" are the same volume.
bool SameText(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }
}  // namespace

NetVolume::NetVolume() : server(new NetServer) {}

std::string NetVolume::ServerPath(const char *path)
{
    if (!path)
        return "";
    const size_t n = std::strlen(kMountFolder);
    // The byte after the prefix must be a slash or the end, or "/boot/mnt2/x" would be taken as
    // lying under "/boot/mnt". The bare mount folder gives "/".
    if (std::strncmp(path, kMountFolder, n) == 0 && (path[n] == '/' || path[n] == '\0'))
        return path[n] ? std::string(path + n) : std::string("/");
    return path;
}

NetVolume::~NetVolume()
{
    // CloseFTPConnection leaves the flag set when it fails, so such a connection gets one more
    // close here.
    if (ftpConnected)
        FTPCloseHost(&connection);
}

// ---------------------------------------------------------------- mounting

bool NetVolume::IsConfiguredVolume(const platform::HostVolumeInfo &v) const
{
    const std::string ip = server->ServerIP();
    // An FTP volume is recognised by the address alone. The slash after it stops an address from
    // matching a longer one that begins with the same digits.
    if (server->Protocol() != NetServer::kCIFS)
        return !ip.empty() && v.devicePath.find("ftp://" + ip + "/") != std::string::npos;
    const std::string share = server->ShareName();
    if (share.empty())
        return false;
    // The host may list a CIFS share under the server's name or its address, so either form
    // counts.
    return SameText(v.devicePath, "//" + std::string(server->ServerName()) + "/" + share) ||
           (!ip.empty() && SameText(v.devicePath, "//" + ip + "/" + share));
}

bool NetVolume::IsMounted()
{
    if (NetDrivesMounted() <= 0)
        return false;
    for (const platform::HostVolumeInfo &v : platform::ListHostVolumes()) {
        if (IsConfiguredVolume(v))
            return true;
    }
    return false;
}

// Without a file system object the count is 0, which also makes IsMounted false.
int NetVolume::NetDrivesMounted() { return theFileSystem ? theFileSystem->NumNetVolumesMounted() : 0; }

int NetVolume::Mount(const char *name)
{
    if (!name)
        return err::Failed;
    if (NetDrivesMounted() > 0) {
        if (IsMounted()) {
            RTXDebug::Printf("NetVolume::Mount(): Net volume already mounted");
            return err::NoError;
        }
        // One network volume at a time: another server's share would be
        // taken for this one.
        RTXDebug::Printf("NetVolume::Mount(): Another server's net volume is mounted");
        return err::Failed;
    }
    RTXDebug::Printf("NetVolume::Mount(): No mounted volumes");
    // The boot volume's root stands below the unit's home.
    platform::MakeFolders(platform::MapPath("/boot"));
    std::string folder = platform::MapPath(std::string("/boot/") + name);
    // A folder left from an earlier mount is reused; any other mkdir failure ends the mount with
    // its platform status.
    if (::mkdir(folder.c_str(), 0755) == 0) {
        RTXDebug::Printf("NetVolume::Mount(): Created net mount directory: /boot/%s", name);
    } else if (errno == EEXIST) {
        RTXDebug::Printf("NetVolume::Mount(): Found net mount directory: /boot/%s", name);
    } else {
        // Taken before the log call, which could change errno.
        int status = platform::StatusFromErrno(errno);
        RTXDebug::Printf("NetVolume::Mount(): Did not create mount point");
        return status;
    }
    // An unreachable server is reported here, before a mount tool is started.
    if (RTXSystem::PingCommand(server->ServerIP()) != 0)
        return NetServer::kBadServer;
    if (server->Protocol() != NetServer::kCIFS) {
        int rc = RTXSystem::NetFTPmountCommand(server->ServerIP(), server->ClientWorkgroup(), server->ServerName(),
                                               server->ShareName(), server->UserName(), server->UserPassword(), name);
        RTXDebug::Printf("NetVolume::Mount(): FTP Mount command returned %d", rc);
        // Just these two results become errors. Any other one ends in NoError, so the caller has
        // to ask IsMounted.
        if (rc == kMountBadServer)
            return NetServer::kBadServer;
        if (rc == kMountBadLogin)
            return NetServer::kNoValidLogin;
        return err::NoError;
    }
    // The tool's result is not looked at: NoError says that it ran, not that the share is there.
    RTXSystem::NetCifsmountCommand(server->ServerIP(), server->ClientWorkgroup(), server->ServerName(),
                                   server->ShareName(), server->UserName(), server->UserPassword(), name);
    return err::NoError;
}

int NetVolume::Unmount(const char *name)
{
    RTXSystem::NetUnmountCommand(name);
    return NetDrivesMounted();
}

// ------------------------------------------------------------------ FTP

void NetVolume::ApplySettings()
{
    connection.xferTimeout = 3600;
    connection.connTimeout = 30;
    connection.ctrlTimeout = 135;
    // The port is the host's setting: 21 unless the unit says otherwise.
    long port = std::strtol(platform::UnitConfigValue("ftp_port", "21").c_str(), nullptr, 10);
    // Text without a leading number reads as 0 and falls back to 21, as does a value out of range:
    // "2121" gives 2121, "70000" gives 21.
    connection.port = port > 0 && port < 65536 ? unsigned(port) : 21;
    connection.dataPortMode = FTPDataPortMode::kSendPort;
    connection.dataSocketRBufSize = connection.dataSocketSBufSize = 32768;
    connection.ctrlSocketRBufSize = connection.ctrlSocketSBufSize = 32768;
}

err::Code NetVolume::InitializeFTP()
{
    ftpConnected = false;
    int rc = FTPInitLibrary(&library);
    if (rc < 0) {
        RTXDebug::Printf("FTPInitLibrary error %d (%s)", rc, FTPStrError(rc));
        return err::ToCode(kLibraryInitFailed);
    }
    rc = FTPInitConnectionInfo(&library, &connection, kTransferBufferSize);
    if (rc < 0) {
        RTXDebug::Printf("FTPInitConnectionInfo error %d (%s)", rc, FTPStrError(rc));
        return err::ToCode(kConnectionInitFailed);
    }
    // Comes after the record's initialisation so that these settings are the ones that stand.
    ApplySettings();
    // The nothrow form gives null when memory runs out, which the next line turns into NoMemory.
    transferBuffer.reset(new (std::nothrow) char[kTransferBufferSize]());
    return transferBuffer ? err::NoError : err::NoMemory;
}

err::Code NetVolume::OpenFTPConnection()
{
    RTXDebug::Printf("Open FTP Connection");
    if (!ftpInitialised) {
        RTXDebug::Printf("Initialize FTP");
        err::Code rc = InitializeFTP();
        if (rc != 0)
            return rc;
        // Set only after a full set-up, so a failed one is tried again at the next call.
        ftpInitialised = true;
    }
    // The record is refreshed even while connected, but the host is not reopened then: a changed
    // server is reached only after CloseFTPConnection.
    connection.host = server->ServerIP();
    connection.user = server->UserName();
    connection.pass = server->UserPassword();
    ApplySettings();
    if (ftpConnected)
        return err::NoError;
    RTXDebug::Printf("FTP Open Host");
    err::Code rc = err::ToCode(FTPOpenHost(&connection));
    if (rc < 0) {
        RTXDebug::Printf("FTPClient: Cannot open %s: %s", connection.host.c_str(), FTPStrError(rc));
        return rc;
    }
    ftpConnected = true;
    RTXDebug::Printf("FTPClient: Opened %s", connection.host.c_str());
    return err::NoError;
}

err::Code NetVolume::CloseFTPConnection()
{
    // Closing a closed connection succeeds, so callers need not ask first.
    if (!ftpConnected)
        return err::NoError;
    err::Code rc = err::ToCode(FTPCloseHost(&connection));
    if (rc < 0) {
        RTXDebug::Printf("FTPClient: Cannot close %s: %s", connection.host.c_str(), FTPStrError(rc));
        return rc;
    }
    ftpConnected = false;
    RTXDebug::Printf("FTPClient: Closed %s", connection.host.c_str());
    return err::NoError;
}
