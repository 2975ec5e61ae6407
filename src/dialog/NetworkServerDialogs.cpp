// The server chain of the network pages: protocol, address, name, share
// and workgroup of the file server, and its save page.
#include <cstring>

#include "control/Controller.h"
#include "dialog/NetworkDialogs.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"

namespace {

::Prefs *CurrentPrefs()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

// Reached when a name page has no next page. A changed copy is left in place for the save page,
// which applies it before its own reset; an unchanged one needs no save and is reset here.
int EndOfServerChain(Dialog &page)
{
    if (M_NetServer.ChangedFlag())
        return netpage::Push(new SaveServerChangesDialog(page.Level() + 1));
    M_ResetNetInterface();
    return page.Complete();
}

// CIFS goes on to share and workgroup. Any other protocol ends the chain after the server name,
// since a null page sends ServerNameDialog::Accept to EndOfServerChain.
Dialog *AfterServerName(Dialog *from)
{
    if (M_NetServer.Protocol() == NetServer::kCIFS)
        return new NetworkServerShareDialog(from->Level() + 1);
    return nullptr;
}

Dialog *AfterShare(Dialog *from) { return new NetworkClientWorkgroupDialog(from->Level() + 1); }
Dialog *AfterWorkgroup(Dialog *) { return nullptr; }

// Getter and setter share one overloaded name; the types of the Row members pick the overload for
// each pointer.
const ServerNameDialog::Row kServerName{"NetworkServerNameDialog", "SERVER NAME:", &NetServer::ServerName,
                                        &NetServer::ServerName, AfterServerName};
const ServerNameDialog::Row kShare{"NetworkServerShareDialog", "SERVER SHARE:", &NetServer::ShareName,
                                   &NetServer::ShareName, AfterShare};
const ServerNameDialog::Row kWorkgroup{"NetworkClientWorkgroupDialog", "CLIENT WORKGROUP", &NetServer::ClientWorkgroup,
                                       &NetServer::ClientWorkgroup, AfterWorkgroup};

}  // namespace

// ---- NetworkTransferProtocolDialog -----------------------------------------------

NetworkTransferProtocolDialog::NetworkTransferProtocolDialog(int level) : SelectionDialog(level, 0, 0) {}

// The order of the entries is their value: choice 0 is CIFS and 1 is FTP, and CopyChanges passes
// that number straight to Protocol().
const char *NetworkTransferProtocolDialog::FormatString() { return "NETWORK PROTOCOL\n   &CIFS   &FTP"; }

// The starting choice comes from the preferences, not from the server copy, and is 0 without a
// controller or preferences. It is kept in protocol as the base for Changed().
int NetworkTransferProtocolDialog::InitialValue()
{
    int ignored = 0;  // this page never owns the copy
    M_GetNetServer(&ignored);
    const ::Prefs *p = CurrentPrefs();
    protocol = p ? int(p->NetworkTransferProtocolFlag()) : 0;
    return protocol;
}

// Asking also moves the base: opened on 0 with 1 chosen, the first call returns 1 and the next
// returns 0. CopyChanges therefore ORs the answer into the flag, where it stays.
int NetworkTransferProtocolDialog::Changed()
{
    const int changed = Choice() != protocol ? 1 : 0;
    protocol = Choice();
    return changed;
}

void NetworkTransferProtocolDialog::CopyChanges()
{
    M_NetServer.OrChangedFlag(Changed());
    M_NetServer.Protocol(Choice());
}

int NetworkTransferProtocolDialog::Accept()
{
    netpage::CifsEntries(Choice() == 0 ? 1 : 0);
    CopyChanges();
    return netpage::Push(new NetworkServerIPDialog(Level() + 1));
}

// ---- NetworkServerIPDialog ----------------------------------------------------------

NetworkServerIPDialog::NetworkServerIPDialog(int level)
    : IPAddrDialog("NetworkServerIPDialog", "SERVER IP ADDR:", level)
{}

// An address text that does not parse shows 0.0.0.0.
void NetworkServerIPDialog::Initialize()
{
    M_GetNetServer(&tookCopy);
    int octets[4] = {};
    // A failed parse may leave some octets filled, so all four are cleared rather than showing
    // part of an address.
    if (M_NetServer.ServerIPOctet(octets) != err::NoError)
        std::memset(octets, 0, sizeof octets);
    std::memcpy(octet, octets, sizeof octet);
    IPAddrDialog::Initialize();
}

void NetworkServerIPDialog::CopyChanges()
{
    M_NetServer.OrChangedFlag(Changed());
    (void)M_NetServer.ServerIP(octet);  // octets of 0 to 255 always format
}

int NetworkServerIPDialog::Accept()
{
    return AcceptAddress([](int level) -> Dialog * { return new NetworkServerNameDialog(level); });
}

// ---- the name pages ---------------------------------------------------------------------

ServerNameDialog::ServerNameDialog(const Row &row, int level)
    : NetworkNameDialog(row.className, row.title, kCopySize - 1, level), row(row)
{}

void ServerNameDialog::Initialize()
{
    M_GetNetServer(&tookCopy);
    SetCopy((M_NetServer.*row.get)());
    NetworkNameDialog::Initialize();
}

void ServerNameDialog::CopyChanges()
{
    // ORing keeps a change noted by an earlier page when this one is unchanged. The text is
    // written either way.
    M_NetServer.OrChangedFlag(Changed());
    (M_NetServer.*row.set)(textCopy);
}

// With CIFS the pages run name, share, workgroup, each one level above the last, and then the
// chain ends; with FTP the name page is the last.
int ServerNameDialog::Accept()
{
    TrimName();
    CopyChanges();
    if (Dialog *next = row.next(this))
        return netpage::Push(next);
    return EndOfServerChain(*this);
}

NetworkServerNameDialog::NetworkServerNameDialog(int level) : ServerNameDialog(kServerName, level) {}
NetworkServerShareDialog::NetworkServerShareDialog(int level) : ServerNameDialog(kShare, level) {}
NetworkClientWorkgroupDialog::NetworkClientWorkgroupDialog(int level) : ServerNameDialog(kWorkgroup, level) {}

// ---- SaveServerChangesDialog ----------------------------------------------------------------

SaveServerChangesDialog::SaveServerChangesDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *SaveServerChangesDialog::FormatString() { return " SAVE CHANGES?\n    &NO    &YES"; }

int SaveServerChangesDialog::InitialValue() { return 0; }

// The drive mounted with the old settings is unmounted, so the next
// network operation logs in and mounts with the new ones.
int SaveServerChangesDialog::Accept()
{
    const bool yes = Choice() == 1;
    if (yes) {
        (void)M_SetNetServer();
        // The flag and the dirty mark are set before SaveState so that the save can take them in.
        if (::Prefs *p = CurrentPrefs())
            p->NetworkServerConfiguredFlag(1);
        if (Controller *c = theController) {
            (void)c->DirtyState(Controller::kDirtyPrefs);
            BlinkOpBlock blink(this);
            (void)c->Stop(0);
            (void)c->SaveState(0);
        }
    }
    // Runs for both choices: after YES the copy has already been applied, after NO it is given up.
    M_ResetNetInterface();
    if (!yes)
        return Complete();
    FileSystem *fs = theFileSystem;
    if (fs && fs->IsNetVolumeMounted(0)) {
        BlinkOpBlock blink(this, "   UNMOUNTING   ");
        (void)fs->UnMountNetVolume(0);  // whether it went is asked below
    }
    // The mount state decides, not the result of the unmount: a drive still mounted gets the
    // reboot message, while one that has gone or was not mounted completes.
    if (fs && fs->IsNetVolumeMounted(0))
        return Message("REBOOT TO ENABLE", "NETWORK CHANGES", 1);
    return Complete();
}
