// The server log-in of an operation on the network drive: when an
// operation's device chooser picks the network drive and it needs a
// log-in, the operation opens its "USER NAME:" page (network volume 0) one
// level above itself; ENTER opens its "USER PASSWORD:" page; ENTER there
// makes the typed name and password the live server's log-in, mounts the
// drive under "    MOUNTING    " and opens the operation's browser page on
// the drive's explorer one level above, under "    READING     ".
//
// Both pages work on the server copy of the network pages
// (dialog/NetworkDialogs.h) and its two temporary log-in texts, which a
// freshly taken copy holds empty: every log-in starts with empty fields.
// The user-name page normally takes the copy; MENU/PREV on the password
// page keeps name and password and shows the name page again; MENU/PREV on
// the name page or CANCEL anywhere drops them. The copy is dropped after
// the password page's accept; the log-in lives on in the live server until
// the server settings are saved again.
//
// The mount's answer ends the chain with a message that closes it:
//
// | the mount                                     | line 0             | line 1            |
// |-----------------------------------------------|--------------------|-------------------|
// | server address 0.0.0.0 or not answering       | " SERVER IP ADDR"  | "   IS INVALID"   |
// | server settings incomplete (CIFS share ...)   | "  ENTER SERVER"   | "  PREFS FIRST"   |
// | no valid log-in, an empty user name           | "USER NAME/PASSWD" | "   IS INVALID"   |
// | any other failure (the server refused it)     | " NETWORK DRIVE"   | "  NOT MOUNTED  " |
// | no failure, yet the drive is not mounted      | "   SERVER NOT   " | "    MOUNTED     " |
//
// The user name holds at most 31 characters (the temporary text), trailing
// blanks cut; the password at most 16. Neither is logged.
#pragma once

#include "dialog/NetworkDialogs.h"

class MorvaDirExplorer;

class NetworkServerUserNameBaseDialog : public NetworkNameDialog {
public:
    static constexpr int kMaxName = NetServer::kTempSize - 1;

    NetworkServerUserNameBaseDialog(int volume, int level);
    void Initialize() override;
    // Trailing blanks cut, CopyChanges, and the base's finish; the
    // operation's page then opens its password page.
    int Accept() override;
    void AddFields() override;
    void CopyChanges() override;
    int Volume() const { return volume; }

protected:
    NetworkServerUserNameBaseDialog(const char *className, int volume, int level);
    // The operation's accept: the base accept, then `password` pushed one
    // level above; continue.
    int AcceptAndAsk(Dialog *password);

private:
    int volume;
};

class NetworkServerUserPasswordBaseDialog : public NetworkPasswordDialog {
public:
    NetworkServerUserPasswordBaseDialog(int volume, int level);
    void Initialize() override;
    // CopyChanges; when the copy changed, the log-in applied and the drive
    // mounted under "    MOUNTING    " (the mount result kept); the copies
    // dropped and the chain's close result given.
    int Accept() override;
    void AddFields() override;
    void CopyChanges() override;
    // The message of a negative mount result (table above), chained; its
    // handler result.
    int MessageMountErr();
    int Volume() const { return volume; }
    int MountResult() const { return mountResult; }

    using Browser = Dialog *(*)(MorvaDirExplorer *explorer, int level);

protected:
    NetworkServerUserPasswordBaseDialog(const char *className, int volume, int level);
    // The operation's accept: the base accept, then the message, or the
    // browser page `browser` makes pushed one level above.
    int AcceptAndBrowse(Browser browser);

private:
    int volume;
    int mountResult = 0;
};

// The operations, each with its user-name page ServerXUserNameDialog, its
// password page ServerXUserPasswordDialog and the browser page it opens.
#define MORVA_SERVER_LOGINS(X)                                                                                         \
    X(SaveDebug)                                                                                                       \
    X(Backup)                                                                                                          \
    X(Restore)                                                                                                         \
    X(Export)                                                                                                          \
    X(Import)                                                                                                          \
    X(DiscardFile)                                                                                                     \
    X(SalvageFile)                                                                                                     \
    X(BrowseFile)                                                                                                      \
    X(ProjNotes)                                                                                                       \
    X(DiskNotes)                                                                                                       \
    X(ExportTemplates)                                                                                                 \
    X(ImportProjectTemplates)                                                                                          \
    X(ImportFileNameTemplates)                                                                                         \
    X(SaveMacros)                                                                                                      \
    X(LoadMacros)                                                                                                      \
    X(UpdateSoftware)                                                                                                  \
    X(SaveCFTRecoveryFiles)

#define MORVA_SERVER_LOGIN_CLASSES(Op)                                                                                 \
    class Server##Op##UserNameDialog : public NetworkServerUserNameBaseDialog {                                        \
    public:                                                                                                            \
        Server##Op##UserNameDialog(int volume, int level);                                                             \
        int Accept() override;                                                                                         \
    };                                                                                                                 \
    class Server##Op##UserPasswordDialog : public NetworkServerUserPasswordBaseDialog {                                \
    public:                                                                                                            \
        Server##Op##UserPasswordDialog(int volume, int level);                                                         \
        int Accept() override;                                                                                         \
    };
MORVA_SERVER_LOGINS(MORVA_SERVER_LOGIN_CLASSES)
#undef MORVA_SERVER_LOGIN_CLASSES
