// The network pages' edited copies, the four page bases and the interface
// chain (the server chain is NetworkServerDialogs.cpp).
#include "dialog/NetworkDialogs.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/MailDialogs.h"
#include "dialog/NumericField.h"
#include "dialog/PanelKey.h"
#include "dialog/TextField.h"
#include "file/FileSystem.h"
#include "file/NetVolume.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "panel/OptionParser.h"

// The pages of a chain share these objects and keep just their own value (octets, text or
// password) between opening and CopyChanges.
NetInterface M_NetInterface;
NetServer M_NetServer;

namespace {

NetInterface *LiveInterface()
{
    FileSystem *fs = theFileSystem;
    return fs ? fs->NetSettings() : nullptr;
}

// The server settings hang on network volume 0, so this gives null without a file system or
// without that volume, and callers test for it.
NetServer *LiveServer()
{
    FileSystem *fs = theFileSystem;
    ::NetVolume *net = fs ? fs->NetVolume(0) : nullptr;
    return net ? net->Server() : nullptr;
}

::Prefs *CurrentPrefs()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

// Copies at most size - 1 characters and terminates.
void CopyText(char *to, size_t size, const char *from) { std::snprintf(to, size, "%s", from ? from : ""); }

// Uses explicit_bzero because a compiler may drop a plain memset on a buffer that is not read
// afterwards, which would leave the password in memory.
void Wipe(char *text, size_t size) { explicit_bzero(text, size); }

}  // namespace

// ---- the edited copies -----------------------------------------------------

int M_GetNetInterface(int *took)
{
    // Leaving *took alone is what gives the copy a single owner. If the chain is entered at SUBNET
    // MASK, that page gets tookCopy 1; GATEWAY then finds the copy valid, keeps tookCopy 0, and
    // MENU/PREV from it does not drop the copy.
    if (M_NetInterface.ValidDataFlag())
        return 0;
    if (NetInterface *live = LiveInterface())
        M_NetInterface = *live;
    // Must follow the assignment above, which would otherwise overwrite the preference's name with
    // the one in the live settings.
    if (::Prefs *p = CurrentPrefs())
        CopyText(M_NetInterface.MachineName(), NetInterface::kTextSize, p->NetworkMachineName());
    // The flags are set last so that they hold whatever the assignment brought over from the live
    // object.
    M_NetInterface.ValidDataFlag(1);
    M_NetInterface.LocalUserPasswordChangedFlag(0);
    M_NetInterface.ChangedFlag(0);
    if (took)
        *took = 1;
    return 0;
}

int M_SetNetInterface()
{
    if (M_NetInterface.ValidDataFlag())
        if (::Prefs *p = CurrentPrefs())
            p->NetworkMachineName(M_NetInterface.MachineName());
    NetInterface *live = LiveInterface();
    // By this point the machine name may already be in the preferences; a missing file system
    // fails only the part that follows.
    if (!live)
        return err::Failed;
    *live = M_NetInterface;
    return live->SaveInterfaceData();
}

int M_ResetNetInterface()
{
    // Only the valid flags and the password texts are cleared. Other values, and the changed
    // flags, stay until the next take replaces them, so nothing may rely on them while the valid
    // flag is 0.
    M_NetInterface.ValidDataFlag(0);
    Wipe(M_NetInterface.LocalUserPassword(), NetInterface::kTextSize);
    M_NetServer.ValidDataFlag(0);
    M_NetServer.UserPassword("");
    Wipe(M_NetServer.TempUserPassword(), NetServer::kTempSize);
    return 0;
}

int M_GetNetServer(int *took)
{
    if (M_NetServer.ValidDataFlag())
        return 0;
    if (NetServer *live = LiveServer())
        M_NetServer = *live;  // the temporary log-in texts start empty
    // Cleared after the assignment, so that texts copied from the live server do not survive it.
    M_NetServer.TempUserName()[0] = 0;
    Wipe(M_NetServer.TempUserPassword(), NetServer::kTempSize);
    M_NetServer.ValidDataFlag(1);
    M_NetServer.ChangedFlag(0);
    if (took)
        *took = 1;
    return 0;
}

int M_SetNetServer()
{
    if (M_NetServer.ValidDataFlag())
        if (::Prefs *p = CurrentPrefs()) {
            p->NetworkTransferProtocolFlag(M_NetServer.Protocol());
            p->NetworkServerIP(M_NetServer.ServerIP());
            p->NetworkClientWorkgroup(M_NetServer.ClientWorkgroup());
            p->NetworkServerName(M_NetServer.ServerName());
            p->NetworkServerShare(M_NetServer.ShareName());
        }
    // Cleared before the assignment so that the live server receives the invalid mark together
    // with the new settings; the old log-in may not fit the new server.
    M_NetServer.ValidUserLoginFlag(0);
    if (NetServer *live = LiveServer())
        *live = M_NetServer;
    return 0;
}

int M_SetNetServerLogin()
{
    M_NetServer.ValidUserLoginFlag(1);
    // Passes on the log-in alone, unlike M_SetNetServer, which assigns the whole object. An edited
    // address or name that has not been saved therefore does not reach the live server from here.
    if (NetServer *live = LiveServer()) {
        live->UserName(M_NetServer.UserName());
        live->UserPassword(M_NetServer.UserPassword());
        live->ValidUserLoginFlag(M_NetServer.ValidUserLoginFlag());
    }
    return 0;
}

// ---- shared key handling ----------------------------------------------------

namespace netpage {

CopyKey Classify(unsigned key)
{
    switch (key) {
    case panelkey::kMenuPrev: return CopyKey::Back;
    case panelkey::kMenuEscFP: return CopyKey::Escape;
    case panelkey::kCancel: return CopyKey::Cancel;
    default: return CopyKey::None;
    }
}

// The caller gives up the page in either case: the manager receives it, or it is deleted here when
// there is no manager. It must not be used after the call.
int Push(Dialog *next)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(next);
    else
        delete next;
    return 0;
}

void InterfaceEntries(int on)
{
    if (auto hook = MORVA_OptionMenuHooks().interfaceFlag)
        hook(on);
}

void FtpEntries(int on)
{
    if (auto hook = MORVA_OptionMenuHooks().ftpFlag)
        hook(on);
}

void CifsEntries(int on)
{
    if (auto hook = MORVA_OptionMenuHooks().cifsFlag)
        hook(on);
}

}  // namespace netpage

namespace {

// The keys of the bases: `store` is the page's CopyChanges, `page` the page,
// `base` the base key handling for every other key. MENU/PREV goes back one
// page, MENU/ESC (FP) and CANCEL close the chain.
template <typename Page, typename Store, typename Base>
int CopyKeys(Page &page, unsigned key, int tookCopy, Store store, Base base)
{
    switch (netpage::Classify(key)) {
    case netpage::CopyKey::None: return base(key);
    // Drops the copy without calling store, so the value on the page is lost along with everything
    // typed on earlier pages.
    case netpage::CopyKey::Cancel: M_ResetNetInterface(); return page.Complete();
    case netpage::CopyKey::Back:
    case netpage::CopyKey::Escape: break;
    }
    // Storing matters for a page that does not own the copy, since the value then stays for the
    // other pages. When tookCopy is set, the value goes with the copy in the next step.
    store();
    if (tookCopy)
        M_ResetNetInterface();
    return netpage::Classify(key) == netpage::CopyKey::Back ? page.Previous() : page.Complete();
}

// The end of a chain: the save page when the copy changed, else the copy
// dropped and the chain closed.
int EndOfChain(Dialog &page, int changed, Dialog *(*save)(int level))
{
    // The copy stays valid while the save page is up, because that page still has to write it. The
    // save page is passed as a function so that none is built when nothing changed.
    if (changed)
        return netpage::Push(save(page.Level() + 1));
    M_ResetNetInterface();
    return page.Complete();
}

}  // namespace

// ---- IPAddrDialog ------------------------------------------------------------

IPAddrDialog::IPAddrDialog(int level) : FieldDialog(level, 0, 0) {}

// Both strings are kept as pointers and not copied, so they must outlive the page; the interface
// pages pass literals from their static rows.
IPAddrDialog::IPAddrDialog(const char *className, const char *title, int level)
    : FieldDialog(level, 0, 0), className(className), title(title)
{}

int IPAddrDialog::ButtonPress(unsigned key)
{
    // The first lambda makes a virtual call and so reaches the derived page's CopyChanges. The
    // second names FieldDialog explicitly; an unqualified call would come back to this method and
    // recurse without end.
    return CopyKeys(
        *this, key, tookCopy, [this] { CopyChanges(); }, [this](unsigned k) { return FieldDialog::ButtonPress(k); });
}

int IPAddrDialog::Accept()
{
    M_ResetNetInterface();
    return Dialog::Accept();
}

// The leftmost field shows the last octet.
void IPAddrDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title));
    AddField(new StaticField(0, 0, 1, " xxx.xxx.xxx.xxx"));
    for (int i = 0; i < 4; ++i) {
        fields[i] = new NumericField(i + 1, 1 + 4 * i, 1, 3, octet[3 - i], 0, 255, numeric::kRight);
        AddField(fields[i]);
    }
}

int IPAddrDialog::CheckIPAddr() const
{
    // Fields that have not been made yet are skipped, so the check passes before AddFields has
    // run.
    for (NumericField *f : fields)
        if (f && (f->Value() < 0 || f->Value() > 255))
            return -1;
    return 0;
}

// Compares and stores in one pass, so the answer can be had only once. With 10 in octet[3] and 172
// typed in the leftmost field, the first call gives 1 and a second gives 0. Callers must put the
// result into the changed flag straight away.
int IPAddrDialog::Changed()
{
    int changed = 0;
    for (int i = 0; i < 4; ++i) {
        if (!fields[i])
            continue;
        const int value = int(fields[i]->Value());
        if (value != octet[3 - i])
            changed = 1;
        octet[3 - i] = value;
    }
    return changed;
}

int IPAddrDialog::AcceptAddress(Dialog *(*next)(int level))
{
    // Checked before CopyChanges, so that ENTER on a bad octet leaves the copy as it was and the
    // user can correct the field.
    if (CheckIPAddr() < 0)
        return Message("    INVALID", "   IP ADDRESS", 0);
    CopyChanges();
    return netpage::Push(next(Level() + 1));
}

// ---- NetworkNameDialog ---------------------------------------------------------

NetworkNameDialog::NetworkNameDialog(int level) : FieldDialog(level, 0, 0) {}

NetworkNameDialog::NetworkNameDialog(const char *className, const char *title, int maxLength, int level)
    : FieldDialog(level, 0, 0), className(className), title(title), maxLength(maxLength)
{}

int NetworkNameDialog::ButtonPress(unsigned key)
{
    return CopyKeys(
        *this, key, tookCopy, [this] { CopyChanges(); }, [this](unsigned k) { return FieldDialog::ButtonPress(k); });
}

int NetworkNameDialog::Accept()
{
    M_ResetNetInterface();
    return Dialog::Accept();
}

void NetworkNameDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title));
    field = new ScrollingTextField(1, 0, 1, 16, maxLength, textCopy, 0, 0, 1);
    AddField(field);
}

const char *NetworkNameDialog::Text() const { return field ? field->Text() : ""; }

void NetworkNameDialog::SetCopy(const char *text) { CopyText(textCopy, sizeof textCopy, text); }

void NetworkNameDialog::TrimName()
{
    if (!field)
        return;
    char text[kCopySize] = {};
    CopyText(text, sizeof text, field->Text());
    size_t n = std::strlen(text);
    // Works back from the end, so inner blanks stay: "STUDIO A" followed by two blanks goes from
    // 10 characters to 8, and a text of blanks alone becomes empty. The cast is needed because
    // isspace is undefined for negative char values.
    while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1])))
        text[--n] = 0;
    if (std::strcmp(text, field->Text()) != 0)
        field->Text(text, 0);
}

int NetworkNameDialog::Changed()
{
    // Compared before SetCopy, which makes the two texts equal. As with the address pages, a
    // second call gives 0.
    const int changed = std::strcmp(Text(), textCopy) != 0 ? 1 : 0;
    SetCopy(Text());
    return changed;
}

// ---- NetworkPasswordDialog -------------------------------------------------------

NetworkPasswordDialog::NetworkPasswordDialog(int level) : FieldDialog(level, 0, 0) {}

NetworkPasswordDialog::NetworkPasswordDialog(const char *className, const char *title, int level)
    : FieldDialog(level, 0, 0), className(className), title(title)
{}

int NetworkPasswordDialog::ButtonPress(unsigned key)
{
    return CopyKeys(
        *this, key, tookCopy, [this] { CopyChanges(); }, [this](unsigned k) { return FieldDialog::ButtonPress(k); });
}

int NetworkPasswordDialog::Accept()
{
    M_ResetNetInterface();
    return Dialog::Accept();
}

void NetworkPasswordDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title));
    field = new PasswordTextField(1, 0, 1, 16, passwordCopy);
    AddField(field);
}

const char *NetworkPasswordDialog::Text() const { return field ? field->Text() : ""; }

void NetworkPasswordDialog::SetCopy(const char *text) { CopyText(passwordCopy, sizeof passwordCopy, text); }

int NetworkPasswordDialog::Changed()
{
    const char *text = Text();
    // Because an empty password counts as a change, pressing ENTER on an empty FTP password page
    // leads to the save page even when nothing was edited.
    const int changed = (*text == 0 || std::strcmp(text, passwordCopy) != 0) ? 1 : 0;
    SetCopy(text);
    return changed;
}

// ---- NetworkSelectionDialog --------------------------------------------------------

NetworkSelectionDialog::NetworkSelectionDialog(int level) : SelectionDialog(level, 0, 0) {}

NetworkSelectionDialog::NetworkSelectionDialog(const char *className, int level)
    : SelectionDialog(level, 0, 0), className(className)
{}

int NetworkSelectionDialog::ButtonPress(unsigned key)
{
    return CopyKeys(
        *this, key, tookCopy, [this] { CopyChanges(); },
        [this](unsigned k) { return SelectionDialog::ButtonPress(k); });
}

int NetworkSelectionDialog::Accept()
{
    M_ResetNetInterface();
    return Dialog::Accept();
}

// ---- the interface chain -------------------------------------------------------------

namespace {

// A constructor has no address to put in a table, so this wraps it in a plain function. The rows
// can then name the next page without building it until the user gets there.
template <typename Page>
Dialog *Make(int level)
{
    return new Page(level);
}

Dialog *MakeSaveInterface(int level) { return new SaveInterfaceChangesDialog(level); }

int EndOfInterfaceChain(Dialog &page) { return EndOfChain(page, M_NetInterface.ChangedFlag(), MakeSaveInterface); }

// Each row ties a title to the accessor of its address block and to the maker of the page that
// follows. The pages keep a reference to their row, so rows must have static lifetime. To insert
// an address page, change the maker in the row before it.
const InterfaceAddressDialog::Row kLocalIP{"NetworkLocalIPDialog", "LOCAL IP ADDRESS", &NetInterface::LocalIPOctet,
                                           Make<NetworkSubnetMaskDialog>};
const InterfaceAddressDialog::Row kSubnetMask{"NetworkSubnetMaskDialog", "SUBNET MASK:", &NetInterface::SubnetMaskOctet,
                                              Make<NetworkGatewayDialog>};
const InterfaceAddressDialog::Row kGateway{"NetworkGatewayDialog", "GATEWAY:", &NetInterface::GatewayOctet,
                                           Make<NetworkPrimaryDNSDialog>};
const InterfaceAddressDialog::Row kPrimaryDNS{"NetworkPrimaryDNSDialog", "PRIMARY DNS:", &NetInterface::PrimaryDNSOctet,
                                              Make<NetworkSecondaryDNSDialog>};
// Leads to the same page that the DHCP choice jumps to when ENABLED, so the two branches of the
// chain join there.
const InterfaceAddressDialog::Row kSecondaryDNS{
    "NetworkSecondaryDNSDialog", "SECONDARY DNS:", &NetInterface::SecondaryDNSOctet, Make<NetworkMailServerDialog>};

const InterfaceNameDialog::Row kHostName{"NetworkHostNameDialog", "HOST NAME:", &NetInterface::HostName,
                                         Make<NetworkDHCPEnabledDialog>};
const InterfaceNameDialog::Row kLocalUserName{"NetworkLocalUserNameDialog",
                                              "FTP LOGIN NAME:", &NetInterface::LocalUserName,
                                              Make<NetworkLocalUserPasswordDialog>};

// A switch text of the copy: "1" on, anything else off.
int SwitchOn(const char *text) { return std::strcmp(text, "1") == 0 ? 1 : 0; }

// The choice pages' CopyChanges: a choice other than the switch marks the
// copy changed; the switch becomes "1" (ENABLED) or "0".
void StoreSwitch(char *text, int choice)
{
    // Compared before the text is overwritten. An empty text counts as off, so choosing DISABLED
    // on it is no change, although "0" is stored; choosing ENABLED marks the copy changed and
    // stores "1".
    if (choice != SwitchOn(text))
        M_NetInterface.OrChangedFlag(1);
    CopyText(text, NetInterface::kTextSize, choice ? "1" : "0");
}

}  // namespace

InterfaceAddressDialog::InterfaceAddressDialog(const Row &row, int level)
    : IPAddrDialog(row.className, row.title, level), row(row)
{}

void InterfaceAddressDialog::Initialize()
{
    // The copy must be taken before its block is read, and octet filled before AddFields makes the
    // fields from it; otherwise the page would open on old or zero values.
    M_GetNetInterface(&tookCopy);
    std::memcpy(octet, (M_NetInterface.*row.block)(), sizeof octet);
    IPAddrDialog::Initialize();
}

int InterfaceAddressDialog::Accept() { return AcceptAddress(row.next); }

void InterfaceAddressDialog::CopyChanges()
{
    // Changed() must run first, since it moves the fields into octet, which is then stored. ORing
    // the result keeps the mark of earlier pages: a new host name followed by an untouched address
    // still leads to the save page.
    M_NetInterface.OrChangedFlag(Changed());
    std::memcpy((M_NetInterface.*row.block)(), octet, sizeof octet);
}

NetworkLocalIPDialog::NetworkLocalIPDialog(int level) : InterfaceAddressDialog(kLocalIP, level) {}
NetworkSubnetMaskDialog::NetworkSubnetMaskDialog(int level) : InterfaceAddressDialog(kSubnetMask, level) {}
NetworkGatewayDialog::NetworkGatewayDialog(int level) : InterfaceAddressDialog(kGateway, level) {}
NetworkPrimaryDNSDialog::NetworkPrimaryDNSDialog(int level) : InterfaceAddressDialog(kPrimaryDNS, level) {}
NetworkSecondaryDNSDialog::NetworkSecondaryDNSDialog(int level) : InterfaceAddressDialog(kSecondaryDNS, level) {}

InterfaceNameDialog::InterfaceNameDialog(const Row &row, int level)
    : NetworkNameDialog(row.className, row.title, NetInterface::kMaxText, level), row(row)
{}

void InterfaceNameDialog::Initialize()
{
    M_GetNetInterface(&tookCopy);
    // The text copy serves twice: AddFields gives it to the field as its starting text, and
    // Changed() later compares the field against it.
    SetCopy((M_NetInterface.*row.text)());
    NetworkNameDialog::Initialize();
}

int InterfaceNameDialog::Accept()
{
    // Trimmed before CopyChanges, so that blanks typed after an otherwise unchanged name neither
    // count as a change nor get stored.
    TrimName();
    CopyChanges();
    return netpage::Push(row.next(Level() + 1));
}

void InterfaceNameDialog::CopyChanges()
{
    // Changed() also refreshes textCopy from the field, and the next line stores that, so the two
    // lines cannot be swapped.
    M_NetInterface.OrChangedFlag(Changed());
    CopyText((M_NetInterface.*row.text)(), NetInterface::kTextSize, textCopy);
}

NetworkHostNameDialog::NetworkHostNameDialog(int level) : InterfaceNameDialog(kHostName, level) {}
NetworkLocalUserNameDialog::NetworkLocalUserNameDialog(int level) : InterfaceNameDialog(kLocalUserName, level) {}

// ---- the choice pages ---------------------------------------------------------------

NetworkDHCPEnabledDialog::NetworkDHCPEnabledDialog(int level)
    : NetworkSelectionDialog("NetworkDHCPEnabledDialog", level)
{}

// DISABLED must stay first: choice 0 is off and 1 is on, as StoreSwitch and Accept read it and as
// SwitchOn gives it.
const char *NetworkDHCPEnabledDialog::FormatString() { return "DHCP SERVER:\n&DISABLED &ENABLED"; }

int NetworkDHCPEnabledDialog::InitialValue()
{
    // The choice pages have no Initialize of their own, so the copy is taken here, where its value
    // is first needed. This also sets tookCopy for the key handling.
    M_GetNetInterface(&tookCopy);
    return SwitchOn(M_NetInterface.DHCPEnabled());
}

void NetworkDHCPEnabledDialog::CopyChanges() { StoreSwitch(M_NetInterface.DHCPEnabled(), Choice()); }

// With DHCP the address pages are skipped and their entries hidden.
int NetworkDHCPEnabledDialog::Accept()
{
    CopyChanges();
    // Only the pages are skipped: the addresses in the copy are left as they are and show again if
    // DHCP is switched off later.
    if (Choice() == 1) {
        netpage::InterfaceEntries(0);
        return netpage::Push(new NetworkMailServerDialog(Level() + 1));
    }
    // Brings back the entries that an earlier ENABLED may have hidden.
    netpage::InterfaceEntries(1);
    return netpage::Push(new NetworkLocalIPDialog(Level() + 1));
}

NetworkFtpEnabledDialog::NetworkFtpEnabledDialog(int level) : NetworkSelectionDialog("NetworkFtpEnabledDialog", level)
{}

const char *NetworkFtpEnabledDialog::FormatString() { return "FTP SERVER:\n&DISABLED &ENABLED"; }

int NetworkFtpEnabledDialog::InitialValue()
{
    M_GetNetInterface(&tookCopy);
    return SwitchOn(M_NetInterface.FTPEnabled());
}

void NetworkFtpEnabledDialog::CopyChanges() { StoreSwitch(M_NetInterface.FTPEnabled(), Choice()); }

int NetworkFtpEnabledDialog::Accept()
{
    CopyChanges();
    // The entries follow the choice directly here, the reverse of the DHCP page, where ENABLED
    // hides them: a log-in name and password are needed only with the FTP server on.
    if (Choice() == 1) {
        netpage::FtpEntries(1);
        return netpage::Push(new NetworkLocalUserNameDialog(Level() + 1));
    }
    netpage::FtpEntries(0);
    return EndOfInterfaceChain(*this);
}

// ---- the FTP password ------------------------------------------------------------------

NetworkLocalUserPasswordDialog::NetworkLocalUserPasswordDialog(int level)
    : NetworkPasswordDialog("NetworkLocalUserPasswordDialog", "FTP PASSWORD:", level)
{}

void NetworkLocalUserPasswordDialog::Initialize()
{
    M_GetNetInterface(&tookCopy);
    SetCopy(M_NetInterface.LocalUserPassword());
    NetworkPasswordDialog::Initialize();
}

void NetworkLocalUserPasswordDialog::CopyChanges()
{
    // The single | is deliberate in effect: it evaluates both sides. With || a flag already set
    // would skip Changed(), passwordCopy would keep the old password, and the last line would
    // store that one.
    const int changed = M_NetInterface.LocalUserPasswordChangedFlag() | Changed();
    M_NetInterface.LocalUserPasswordChangedFlag(changed);
    M_NetInterface.OrChangedFlag(changed);
    CopyText(M_NetInterface.LocalUserPassword(), NetInterface::kTextSize, passwordCopy);
}

int NetworkLocalUserPasswordDialog::Accept()
{
    CopyChanges();
    return EndOfInterfaceChain(*this);
}

// ---- the interface save ---------------------------------------------------------------------

SaveInterfaceChangesDialog::SaveInterfaceChangesDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *SaveInterfaceChangesDialog::FormatString() { return " SAVE CHANGES?\n    &NO    &YES"; }

int SaveInterfaceChangesDialog::InitialValue() { return 0; }

// The files are written first; the configured mark and the dirty mark
// follow whatever they gave, the stop and the immediate state save only
// after a good write.
int SaveInterfaceChangesDialog::Accept()
{
    const bool yes = Choice() == 1;
    int result = 0;
    // NO skips the whole block with result still 0, so it ends in Complete() after the copy is
    // dropped.
    if (yes) {
        result = M_SetNetInterface();
        Controller *c = theController;
        if (::Prefs *p = CurrentPrefs())
            p->NetworkInterfaceConfiguredFlag(1);
        if (c)
            (void)c->DirtyState(Controller::kDirtyPrefs);
        if (result == 0 && c) {
            // The inner braces limit the blinking to the stop and the state save, so the block is
            // gone before a message is shown.
            BlinkOpBlock blink(this);
            (void)c->Stop(0);
            (void)c->SaveState(0);
        }
    }
    // Comes after the write, which reads the copy, and before the returns below, so that every way
    // out drops it. The result is kept in a local and is not affected.
    M_ResetNetInterface();
    // Tested before the YES message because yes is also true after a failed write; in the other
    // order the user would be told to reboot for settings that were not written.
    if (result != 0)
        return Message("ERROR SAVING", "NETWORK FILE", 1);
    if (yes)
        return Message("REBOOT TO ENABLE", "NETWORK CHANGES", 1);
    return Complete();
}
