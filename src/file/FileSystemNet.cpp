// The file system manager's network operations: mounting the network
// volume, its FTP connection and the recorder's own network settings.
#include <cstdio>
#include <cstring>
#include <string>

#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "file/NetInterface.h"
#include "file/NetVolume.h"
#include "platform/VolumeRoster.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "volume/FileVolume.h"

namespace {
// Mounts and releases network volume slots, counts the network volumes the host has mounted, and
// handles a slot's FTP connection and the network settings. A mount runs as one chain under
// SyncSem: login and configuration checks, release of the slot's earlier mount, the new mount,
// then placing of the slot's browser. The kNetworkID entry of the volume table is shared between
// the slots: the mount points the browser at it, and the count hands it the shared volumes found.
constexpr long long kGigabyte = 1000000000LL;
}  // namespace

namespace {
// A refusal the server's settings or the server itself gave.
bool IsServerAnswer(int rc)
{
    return rc == NetServer::kBadServer || rc == NetServer::kIncomplete || rc == NetServer::kNoValidLogin;
}
}  // namespace

err::Code FileSystem::MountNetVolume(int slot, int *serverAnswer)
{
    // Preset so that failures which are not the server's answer, such as a missing slot or a host
    // error, leave kServerOK here. The return code must therefore be read first.
    if (serverAnswer)
        *serverAnswer = NetServer::kServerOK;
    auto refused = [serverAnswer](int answer) {
        if (serverAnswer)
            *serverAnswer = answer;
        return err::Failed;
    };
    // Held until return, so no other task that takes SyncSem can come between the unmount and the
    // mount. UnMountNetVolume takes it again on this same task, so the semaphore has to allow
    // nested holds.
    RTXSemaphoreBlock hold(SyncSem());
    ::NetVolume *net = NetVolume(slot);
    MorvaDirExplorer *browser = NetworkExplorer(slot);
    if (!net || !browser)
        return err::Failed;
    NetServer *server = net->Server();
    // Login and configuration are checked before the unmount, so a refusal by either leaves an
    // existing mount in place.
    if (!server->ValidUserLoginFlag()) {
        RTXDebug::Printf("MountNetVolume( %d ): No valid user name/password", slot);
        return refused(NetServer::kNoValidLogin);
    }
    int rc = server->CheckConfig();
    if (rc != 0)
        return refused(rc);
    // The count of network volumes still mounted is not needed here.
    (void)UnMountNetVolume(slot);  // see above
    rc = net->Mount(NetVolume::kMountName);
    if (rc != 0) {
        RTXDebug::Printf("MountNetVolume( %d ): Mount failed", slot);
        // Else -1 (another server's volume) or the host's status.
        return IsServerAnswer(rc) ? refused(rc) : err::ToCode(rc);
    }
    if (!net->IsMounted()) {
        RTXDebug::Printf("MountNetVolume( %d ): Not mounted", slot);
        return err::Failed;
    }
    // The browser comes back to its last place, or starts at the mount.
    FileVolume *v = volumes.At(kNetworkID);
    // InitExplorer runs only when InitRestore returns nonzero; the mount fails here only if both
    // do.
    if (browser->InitRestore(v) != 0 &&
        browser->InitExplorer(NetVolume::kMountFolder, NetVolume::kMountFolder, v, 1) != 0) {
        RTXDebug::Printf("MountNetVolume( %d ): Could not init explorer", slot);
        return err::Failed;
    }
    return err::NoError;
}

int FileSystem::UnMountNetVolume(int slot)
{
    RTXSemaphoreBlock hold(SyncSem());
    ::NetVolume *net = NetVolume(slot);
    if (!net)
        return 0;
    if (MorvaDirExplorer *browser = NetworkExplorer(slot))
        (void)browser->Unmount();  // the volume's own unmount below is the status
    return net->Unmount(NetVolume::kMountName);
}

bool FileSystem::IsNetVolumeMounted(int slot)
{
    ::NetVolume *net = NetVolume(slot);
    return net && net->IsMounted();
}

int FileSystem::NumNetVolumesMounted()
{
    RTXDebug::Printf("NetDrivesMounted() shared volume list:");
    BVolumeRoster roster;
    BVolume v;
    int count = 0;
    while (roster.GetNextVolume(&v) == err::NoError) {
        // A volume whose root cannot be opened is skipped: neither counted nor logged.
        BDirectory root;
        if (v.GetRootDirectory(&root) != err::NoError || !IsNetworkVolume(v))
            continue;
        count++;
        // With several shared network volumes, each is handed over in roster order, so the last
        // call is for the last one.
        if (v.IsShared() && volumes.At(kNetworkID))
            volumes.At(kNetworkID)->BeVol(&v);
        char name[256] = "";
        v.GetName(name);
        // Sizes are whole decimal gigabytes, rounded down: 1999999999 bytes prints as 1. The prst
        // value is simply the opposite of remv.
        RTXDebug::Printf("   dev=%d remv=%d read=%d prst=%d cap=%d Gb free=%d Gb name=%s", v.Device(),
                         int(v.IsRemovable()), int(v.IsReadOnly()), int(!v.IsRemovable()),
                         int(v.Capacity() / kGigabyte), int(v.FreeBytes() / kGigabyte), name);
    }
    return count;
}

bool FileSystem::ConnectNetVolume(int slot)
{
    ::NetVolume *net = NetVolume(slot);
    if (!net)
        return false;
    (void)net->OpenFTPConnection();  // a failed connection shows as the volume not mounting
    RTXTask::Sleepus(100000);
    return net->FTPConnected();
}

err::Code FileSystem::DisconnectNetVolume(int slot)
{
    ::NetVolume *net = NetVolume(slot);
    RTXDebug::Printf("@@@@@ Close ftp connection");
    // A slot without a volume object counts as already disconnected, hence NoError.
    return net ? net->CloseFTPConnection() : err::NoError;
}

FTPConnectionInfo *FileSystem::NetVolumeConnectionInfo(int slot)
{
    ::NetVolume *net = NetVolume(slot);
    return net ? net->ConnectionInfo() : nullptr;
}

// Only the exact text "1" means enabled; "01", "true" or absent settings all give false.
bool FileSystem::IsDHCPEnabled() const { return netSettings && std::strcmp(netSettings->DHCPEnabled(), "1") == 0; }

bool FileSystem::IsFTPEnabled() const { return netSettings && std::strcmp(netSettings->FTPEnabled(), "1") == 0; }

int FileSystem::GetLocalIPAddress(char *out) const { return netSettings ? netSettings->GetLocalIPAddress(out) : 0; }

// A zero from VerifyNICData is what reports a change; absent settings report none.
bool FileSystem::NetworkCardHasChanged() { return netSettings && netSettings->VerifyNICData() == 0; }
