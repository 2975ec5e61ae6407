// The network settings pages: the unit's own interface (host name, DHCP or
// fixed addresses, name servers, the built-in FTP server and its log-in)
// and the file server it mounts as its network drive (protocol, address,
// name, CIFS share and workgroup). Each page is a menu entry of its own
// and a step of a chain that runs on from it to a "SAVE CHANGES?" page.
//
// The edited copies. The pages never touch the live settings: they edit
// M_NetInterface (a copy of FileSystem::NetSettings) and M_NetServer (a
// copy of network volume 0's server) and the save pages write the copies
// back. A copy is valid from the first page of a chain that finds it
// invalid and takes it (that page "owns" it) until it is dropped:
//
// | event                                         | the copy                     |
// |-----------------------------------------------|------------------------------|
// | a page opens and finds the copy invalid       | taken, owned by that page    |
// | ENTER on a page                               | the page's value stored      |
// | MENU/PREV or MENU/ESC (FP) on a page          | the value stored; dropped    |
// |                                               | only when this page owns it  |
// | CANCEL on a page                              | dropped                      |
// | a chain ends with nothing changed             | dropped                      |
// | the save page answered (YES or NO)            | dropped                      |
//
// So MENU/PREV into an earlier page keeps what was typed, leaving the page
// that took the copy throws it away, and a copy left valid (MENU/ESC (FP)
// on a page that does not own it) is picked up, with its changed flag, by
// the next network page opened. The protocol page never owns the server
// copy and is a plain choice page for its keys.
//
// Changes reach the unit only through the save pages: the interface save
// writes the unit's network files (NetInterface::SaveInterfaceData: the
// FTP password only as a salted crypt(3) hash) for the next start; the
// server save writes the server preferences and the live server settings,
// invalidates the server log-in and unmounts a mounted network drive. The
// DHCP, FTP server and protocol choices show or hide their menu entries at
// once, through the menu hooks the shell installs (panel/OptionParser.h),
// whatever is saved later.
//
// Names: the interface's texts hold at most 16 characters, so its name
// fields take at most 16; the server's names take 39. No page writes a
// password to the debug log.
//
// Threads: everything runs on the dialog manager's task; only one chain is
// on the stack at a time, so the copies take no lock.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"
#include "file/NetInterface.h"
#include "file/NetServer.h"

class NumericField;
class PasswordTextField;
class ScrollingTextField;

// ---- the edited copies --------------------------------------------------

extern NetInterface M_NetInterface;
extern NetServer M_NetServer;

// Takes the interface copy when it is not valid: the live settings, the
// machine name from Prefs::NetworkMachineName, valid 1, the changed flags
// 0, and *took set to 1. A valid copy is left alone, and so is *took. 0.
int M_GetNetInterface(int *took);
// Writes a valid copy's machine name into the preferences, assigns the
// copy to the live settings and writes the unit's network files: 0, or
// the files' failure (the live settings hold the copy either way).
int M_SetNetInterface();
// Drops both copies (their password texts are wiped). 0.
int M_ResetNetInterface();
// Takes the server copy (network volume 0's server; the temporary log-in
// texts start empty) when it is not valid, as M_GetNetInterface. 0.
int M_GetNetServer(int *took);
// A valid copy's protocol, address, workgroup, name and share into the
// preferences; then the copy, its log-in marked invalid, becomes the live
// server. 0.
int M_SetNetServer();
// The copy's user name and password become the live server's log-in,
// marked valid. 0.
int M_SetNetServerLogin();

// ---- the page bases -----------------------------------------------------

// The keys every base below shares, before the base key handling:
// MENU/PREV and MENU/ESC (FP) store the page's value (CopyChanges) and drop
// the copies when this page took them, then go back one page or close the
// chain; CANCEL drops the copies and closes the chain.
namespace netpage {
enum class CopyKey { None, Back, Escape, Cancel };
CopyKey Classify(unsigned key);
// Pushes a chain's next page; continue.
int Push(Dialog *next);
// Calls the menu hook for the address entries, the FTP log-in entries or
// the share entries (nothing without the hook).
void InterfaceEntries(int on);
void FtpEntries(int on);
void CifsEntries(int on);
}  // namespace netpage

// An IPv4 address on row 1: " xxx.xxx.xxx.xxx" with four right-aligned
// octet fields (identifiers 1 to 4, columns 1, 5, 9 and 13, 0 to 255). A
// digit that would pass 255 is refused; after the third digit the focus
// moves to the next octet. Octets are kept last first, as the settings
// keep them: octet 3 is the leftmost field.
class IPAddrDialog : public FieldDialog, public NamedPage {
public:
    explicit IPAddrDialog(int level);
    int ButtonPress(unsigned key) override;
    // Drops the copies and closes the chain; every address page of the
    // chains overrides it.
    int Accept() override;
    void AddFields() override;
    virtual void CopyChanges() {}
    const char *ClassName() const override { return className; }

    // -1 when a field holds a value outside 0 to 255, else 0.
    int CheckIPAddr() const;
    // 1 when a field differs from the page's octets; the fields become the
    // octets.
    int Changed();
    const int *Octets() const { return octet; }
    int TookCopy() const { return tookCopy; }

protected:
    IPAddrDialog(const char *className, const char *title, int level);
    // The address accept: "    INVALID" / "   IP ADDRESS" (unchained) on
    // a bad octet; else CopyChanges and `next` pushed (made only then).
    int AcceptAddress(Dialog *(*next)(int level));

    int octet[4] = {};
    int tookCopy = 0;

private:
    const char *className = "IPAddrDialog";
    const char *title = "";
    NumericField *fields[4] = {};
};

// A name on row 1: a scrolling text field of 16 columns.
class NetworkNameDialog : public FieldDialog, public NamedPage {
public:
    static constexpr int kCopySize = 40;  // 39 characters and the terminator

    explicit NetworkNameDialog(int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;
    virtual void CopyChanges() {}
    const char *ClassName() const override { return className; }

    // Cuts trailing white space off the field's text.
    void TrimName();
    // 1 when the field's text differs from the text copy; the text copy
    // becomes the field's text.
    int Changed();
    // The field's text ("" before the fields are made).
    const char *Text() const;
    int TookCopy() const { return tookCopy; }

protected:
    NetworkNameDialog(const char *className, const char *title, int maxLength, int level);
    void SetCopy(const char *text);

    char textCopy[kCopySize] = {};
    int tookCopy = 0;

private:
    const char *className = "NetworkNameDialog";
    const char *title = "";
    int maxLength = kCopySize - 1;
    ScrollingTextField *field = nullptr;
};

// A password on row 1: one "*" per character, at most 16.
class NetworkPasswordDialog : public FieldDialog, public NamedPage {
public:
    static constexpr int kCopySize = 40;

    explicit NetworkPasswordDialog(int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;
    virtual void CopyChanges() {}
    const char *ClassName() const override { return className; }

    // 1 when the password differs from the copy or is empty; the copy
    // becomes the password.
    int Changed();
    const char *Text() const;
    int TookCopy() const { return tookCopy; }

protected:
    NetworkPasswordDialog(const char *className, const char *title, int level);
    void SetCopy(const char *text);

    char passwordCopy[kCopySize] = {};
    int tookCopy = 0;

private:
    const char *className = "NetworkPasswordDialog";
    const char *title = "";
    PasswordTextField *field = nullptr;
};

// A two-way choice (DISABLED / ENABLED).
class NetworkSelectionDialog : public SelectionDialog, public NamedPage {
public:
    explicit NetworkSelectionDialog(int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    virtual void CopyChanges() {}
    const char *ClassName() const override { return className; }
    int TookCopy() const { return tookCopy; }

protected:
    NetworkSelectionDialog(const char *className, int level);
    int tookCopy = 0;

private:
    const char *className = "NetworkSelectionDialog";
};

// ---- the interface chain -------------------------------------------------
//
// | page                             | row 0            | next                                |
// |----------------------------------|------------------|-------------------------------------|
// | NetworkHostNameDialog            | "HOST NAME:"     | NetworkDHCPEnabledDialog            |
// | NetworkDHCPEnabledDialog         | "DHCP SERVER:"   | ENABLED: the SMTP host page;        |
// |                                  |                  | DISABLED: NetworkLocalIPDialog      |
// | NetworkLocalIPDialog             | "LOCAL IP ADDRESS" | NetworkSubnetMaskDialog           |
// | NetworkSubnetMaskDialog          | "SUBNET MASK:"   | NetworkGatewayDialog                |
// | NetworkGatewayDialog             | "GATEWAY:"       | NetworkPrimaryDNSDialog             |
// | NetworkPrimaryDNSDialog          | "PRIMARY DNS:"   | NetworkSecondaryDNSDialog           |
// | NetworkSecondaryDNSDialog        | "SECONDARY DNS:" | the SMTP host page                  |
// | NetworkMailServerDialog          | "SMTP HOST:"     | NetworkFtpEnabledDialog             |
// | NetworkFtpEnabledDialog          | "FTP SERVER:"    | ENABLED: NetworkLocalUserNameDialog;|
// |                                  |                  | DISABLED: the end                   |
// | NetworkLocalUserNameDialog       | "FTP LOGIN NAME:"| NetworkLocalUserPasswordDialog      |
// | NetworkLocalUserPasswordDialog   | "FTP PASSWORD:"  | the end                             |
//
// The end: SaveInterfaceChangesDialog when the copy changed, else the copy
// dropped and the chain closed.

// An interface address page: one of the copy's five address blocks.
class InterfaceAddressDialog : public IPAddrDialog {
public:
    void Initialize() override;
    int Accept() override;
    void CopyChanges() override;

    // The page's row of its table.
    struct Row {
        const char *className;
        const char *title;
        int *(NetInterface::*block)();
        Dialog *(*next)(int level);
    };

protected:
    InterfaceAddressDialog(const Row &row, int level);

private:
    const Row &row;
};

#define MORVA_INTERFACE_ADDRESS_PAGES(X)                                                                               \
    X(NetworkLocalIPDialog)                                                                                            \
    X(NetworkSubnetMaskDialog) X(NetworkGatewayDialog) X(NetworkPrimaryDNSDialog) X(NetworkSecondaryDNSDialog)
#define MORVA_INTERFACE_ADDRESS_CLASS(Name)                                                                            \
    class Name : public InterfaceAddressDialog {                                                                       \
    public:                                                                                                            \
        explicit Name(int level);                                                                                      \
    };
MORVA_INTERFACE_ADDRESS_PAGES(MORVA_INTERFACE_ADDRESS_CLASS)
#undef MORVA_INTERFACE_ADDRESS_CLASS

// An interface name page: one of the copy's texts (16 characters).
class InterfaceNameDialog : public NetworkNameDialog {
public:
    void Initialize() override;
    int Accept() override;
    void CopyChanges() override;

    // The page's row of its table.
    struct Row {
        const char *className;
        const char *title;
        char *(NetInterface::*text)();
        Dialog *(*next)(int level);
    };

protected:
    InterfaceNameDialog(const Row &row, int level);

private:
    const Row &row;
};

class NetworkHostNameDialog : public InterfaceNameDialog {
public:
    explicit NetworkHostNameDialog(int level);
};

class NetworkLocalUserNameDialog : public InterfaceNameDialog {
public:
    explicit NetworkLocalUserNameDialog(int level);
};

class NetworkDHCPEnabledDialog : public NetworkSelectionDialog {
public:
    explicit NetworkDHCPEnabledDialog(int level);
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
    void CopyChanges() override;
};

class NetworkFtpEnabledDialog : public NetworkSelectionDialog {
public:
    explicit NetworkFtpEnabledDialog(int level);
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
    void CopyChanges() override;
};

class NetworkLocalUserPasswordDialog : public NetworkPasswordDialog {
public:
    explicit NetworkLocalUserPasswordDialog(int level);
    void Initialize() override;
    int Accept() override;
    // The password-changed flag ORs in Changed() (an empty password counts
    // as a change), the changed flag ORs in that flag, the password is
    // stored.
    void CopyChanges() override;
};

// " SAVE CHANGES?" NO / YES, NO first. YES writes the copy (M_SetNetInterface),
// marks the interface configured and the preferences dirty whatever the
// result, and on success stops the transport and saves the state at once:
// "REBOOT TO ENABLE" / "NETWORK CHANGES", or "ERROR SAVING" / "NETWORK
// FILE" when the files could not be written. Either answer drops the copy.
class SaveInterfaceChangesDialog : public SelectionDialog, public NamedPage {
public:
    explicit SaveInterfaceChangesDialog(int level);
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
    const char *ClassName() const override { return "SaveInterfaceChangesDialog"; }
};

// ---- the server chain ------------------------------------------------------
//
// | page                          | row 0              | next                               |
// |-------------------------------|--------------------|------------------------------------|
// | NetworkTransferProtocolDialog | "NETWORK PROTOCOL" | NetworkServerIPDialog              |
// | NetworkServerIPDialog         | "SERVER IP ADDR:"  | NetworkServerNameDialog            |
// | NetworkServerNameDialog       | "SERVER NAME:"     | CIFS in the copy: the share page;  |
// |                               |                    | FTP: the end                       |
// | NetworkServerShareDialog      | "SERVER SHARE:"    | NetworkClientWorkgroupDialog       |
// | NetworkClientWorkgroupDialog  | "CLIENT WORKGROUP" | the end                            |
//
// The end: SaveServerChangesDialog when the copy changed, else the copy
// dropped and the chain closed.

class NetworkTransferProtocolDialog : public SelectionDialog, public NamedPage {
public:
    explicit NetworkTransferProtocolDialog(int level);
    const char *FormatString() override;
    // Takes the server copy (never owning it) and opens on the protocol
    // preference.
    int InitialValue() override;
    int Accept() override;
    const char *ClassName() const override { return "NetworkTransferProtocolDialog"; }
    // 1 when the choice differs from the protocol remembered; remembers it.
    int Changed();
    void CopyChanges();

private:
    int protocol = 0;
};

class NetworkServerIPDialog : public IPAddrDialog {
public:
    explicit NetworkServerIPDialog(int level);
    void Initialize() override;
    int Accept() override;
    void CopyChanges() override;
};

// A server name page: one of the copy's texts (39 characters).
class ServerNameDialog : public NetworkNameDialog {
public:
    void Initialize() override;
    int Accept() override;
    void CopyChanges() override;

    // The page's row of its table.
    struct Row {
        const char *className;
        const char *title;
        const char *(NetServer::*get)() const;
        void (NetServer::*set)(const char *);
        Dialog *(*next)(Dialog *from);
    };

protected:
    ServerNameDialog(const Row &row, int level);

private:
    const Row &row;
};

#define MORVA_SERVER_NAME_PAGES(X)                                                                                     \
    X(NetworkServerNameDialog) X(NetworkServerShareDialog) X(NetworkClientWorkgroupDialog)
#define MORVA_SERVER_NAME_CLASS(Name)                                                                                  \
    class Name : public ServerNameDialog {                                                                             \
    public:                                                                                                            \
        explicit Name(int level);                                                                                      \
    };
MORVA_SERVER_NAME_PAGES(MORVA_SERVER_NAME_CLASS)
#undef MORVA_SERVER_NAME_CLASS

// " SAVE CHANGES?" NO / YES, NO first. YES writes the server preferences
// and the live server (log-in invalidated), marks the server configured,
// stops the transport and saves the state at once, then unmounts a
// mounted network drive under "   UNMOUNTING   "; "REBOOT TO ENABLE" /
// "NETWORK CHANGES" when it is still mounted. Either answer drops the copy.
class SaveServerChangesDialog : public SelectionDialog, public NamedPage {
public:
    explicit SaveServerChangesDialog(int level);
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
    const char *ClassName() const override { return "SaveServerChangesDialog"; }
};
