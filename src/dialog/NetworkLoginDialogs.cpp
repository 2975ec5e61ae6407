/*
 * Takes an operation on the network drive from a typed name and password to a mounted volume and
 * its browser page. The two base pages share the server copy M_NetServer: the name page leaves its
 * text and a changed flag there, and the password page adds its own, applies the log-in, mounts
 * and keeps the result. The per-operation classes come from one macro and differ only in class
 * name, next page and browser function.
 */
#include "dialog/NetworkLoginDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "dialog/BrowseFileDialog.h"
#include "dialog/DialogShells.h"
#include "dialog/ExportDialogs.h"
#include "dialog/MacroFileDialogs.h"
#include "dialog/SaveCFTDialogs.h"
#include "dialog/TextField.h"
#include "dialog/UpdateSoftwareExploreFileDialog.h"
#include "file/FileSystem.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/RTXDebug.h"

// ---- the user-name page ----------------------------------------------------------

NetworkServerUserNameBaseDialog::NetworkServerUserNameBaseDialog(int volume, int level)
    : NetworkServerUserNameBaseDialog("NetworkServerUserNameBaseDialog", volume, level)
{}

NetworkServerUserNameBaseDialog::NetworkServerUserNameBaseDialog(const char *className, int volume, int level)
    : NetworkNameDialog(className, "USER NAME:", kMaxName, level), volume(volume)
{}

void NetworkServerUserNameBaseDialog::Initialize()
{
    M_GetNetServer(&tookCopy);
    SetCopy(M_NetServer.TempUserName());
    NetworkNameDialog::Initialize();
}

void NetworkServerUserNameBaseDialog::AddFields() { NetworkNameDialog::AddFields(); }

// An untouched field returns early, so ENTER on an empty name sets no flag and leaves the copy's
// UserName as it was; the password page's CopyChanges makes up for that.
void NetworkServerUserNameBaseDialog::CopyChanges()
{
    if (!Changed())
        return;
    M_NetServer.OrChangedFlag(1);
    // The precision bounds the read of textCopy and the size bounds the write, so the stored text
    // is cut to kTempSize - 1 characters and terminated.
    std::snprintf(M_NetServer.TempUserName(), NetServer::kTempSize, "%.*s", NetServer::kTempSize - 1, textCopy);
    M_NetServer.UserName(M_NetServer.TempUserName());
}

int NetworkServerUserNameBaseDialog::Accept()
{
    TrimName();
    CopyChanges();
    return Complete();
}

// The base Accept is called by its qualified name because Accept is virtual: a plain call would
// land in the operation's override, which calls this method again without end. The password page
// is already constructed before the name is stored, so it reads the copy in Initialize, not in its
// constructor.
int NetworkServerUserNameBaseDialog::AcceptAndAsk(Dialog *password)
{
    (void)NetworkServerUserNameBaseDialog::Accept();  // the page stays under the password page
    return netpage::Push(password);
}

// ---- the password page ----------------------------------------------------------------

NetworkServerUserPasswordBaseDialog::NetworkServerUserPasswordBaseDialog(int volume, int level)
    : NetworkServerUserPasswordBaseDialog("NetworkServerUserPasswordBaseDialog", volume, level)
{}

NetworkServerUserPasswordBaseDialog::NetworkServerUserPasswordBaseDialog(const char *className, int volume, int level)
    : NetworkPasswordDialog(className, "USER PASSWORD:", level), volume(volume)
{}

void NetworkServerUserPasswordBaseDialog::Initialize()
{
    M_GetNetServer(&tookCopy);
    SetCopy(M_NetServer.TempUserPassword());
    NetworkPasswordDialog::Initialize();
}

void NetworkServerUserPasswordBaseDialog::AddFields() { NetworkPasswordDialog::AddFields(); }

void NetworkServerUserPasswordBaseDialog::CopyChanges()
{
    if (!Changed())
        return;
    M_NetServer.OrChangedFlag(1);
    std::snprintf(M_NetServer.TempUserPassword(), NetServer::kTempSize, "%.*s", NetServer::kTempSize - 1, passwordCopy);
    M_NetServer.UserPassword(M_NetServer.TempUserPassword());
    // Written here too because a name page left untouched did not store it. The password is thus
    // paired with the temporary name, even an empty one, not with a name the copy held before.
    M_NetServer.UserName(M_NetServer.TempUserName());
}

// The mount's refusal comes back as the server's answer; a failure
// without one counts as a plain negative result.
int NetworkServerUserPasswordBaseDialog::Accept()
{
    CopyChanges();
    // Cleared so that an accept that skips the mount counts as no failure.
    mountResult = 0;
    // Either page can have set the flag, so a typed name with an untouched password still mounts.
    // With neither changed the mount is skipped, and a drive already mounted can be browsed. The
    // log-in goes live first because MountNetVolume is given no name or password.
    if (M_NetServer.ChangedFlag()) {
        (void)M_SetNetServerLogin();
        BlinkOpBlock blink(this, "    MOUNTING    ");
        FileSystem *fs = theFileSystem;
        // Preset to OK so that an answer the mount leaves alone is not read as a refusal and rc
        // decides instead.
        int answer = NetServer::kServerOK;
        const err::Code rc = fs ? fs->MountNetVolume(0, &answer) : err::Failed;
        // The server's answer wins over rc. Without one, rc is forced negative: 7 and -7 both
        // become -7, which the test below zero in AcceptAndBrowse catches.
        if (answer != NetServer::kServerOK)
            mountResult = answer;
        else if (rc != err::NoError)
            mountResult = -std::abs(int(rc));
        if (mountResult != 0)
            RTXDebug::Printf("Network drive log-in: mount result %d\n", mountResult);
    }
    // Comes after CopyChanges, which reads this buffer. Unlike a plain memset, explicit_bzero is
    // not optimised away when the buffer is not read again.
    explicit_bzero(passwordCopy, sizeof passwordCopy);
    return NetworkPasswordDialog::Accept();
}

int NetworkServerUserPasswordBaseDialog::MessageMountErr()
{
    switch (mountResult) {
    case NetServer::kBadServer: return Message(" SERVER IP ADDR", "   IS INVALID", 1);
    case NetServer::kIncomplete: return Message("  ENTER SERVER", "  PREFS FIRST", 1);
    case NetServer::kNoValidLogin: return Message("USER NAME/PASSWD", "   IS INVALID", 1);
    default: return Message(" NETWORK DRIVE", "  NOT MOUNTED  ", 1);
    }
}

// Accept is qualified for the same reason as in AcceptAndAsk. The mount state is asked even when
// mountResult is 0, since an unchanged log-in means that no mount was tried.
int NetworkServerUserPasswordBaseDialog::AcceptAndBrowse(Browser browser)
{
    (void)NetworkServerUserPasswordBaseDialog::Accept();  // the chain ends below
    if (mountResult < 0)
        return MessageMountErr();
    FileSystem *fs = theFileSystem;
    if (fs && fs->IsNetVolumeMounted(volume)) {
        // The block lives until the return expression is done, so the browser page is built and
        // pushed within it.
        BlinkOpBlock blink(this, "    READING     ");
        return netpage::Push(browser(fs->NetworkExplorer(volume), Level() + 1));
    }
    return Message("   SERVER NOT   ", "    MOUNTED     ", 1);
}

// ---- the operations ---------------------------------------------------------------------

namespace {

// Wraps a page constructor, whose address cannot be taken, in a plain function that fits Browser.
template <typename Page>
Dialog *Browse(MorvaDirExplorer *explorer, int level)
{
    return new Page(explorer, level);
}

// The export and the file browser may make folders and enter the root.
template <typename Page>
Dialog *BrowseAnywhere(MorvaDirExplorer *explorer, int level)
{
    return new Page(explorer, level, true, true);
}

// The macro below pastes these names together from k, the operation and Browser, so an operation
// added to MORVA_SERVER_LOGINS needs a matching constant here or its password page does not
// compile.
constexpr NetworkServerUserPasswordBaseDialog::Browser kSaveDebugBrowser = Browse<SaveDebugExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kBackupBrowser = Browse<BackupExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kRestoreBrowser = Browse<RestoreExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kExportBrowser = BrowseAnywhere<ExportExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kImportBrowser = Browse<ImportExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kDiscardFileBrowser = Browse<DiscardFileExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kSalvageFileBrowser = Browse<SalvageFileExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kBrowseFileBrowser = BrowseAnywhere<BrowseFileDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kProjNotesBrowser = Browse<ProjNotesExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kDiskNotesBrowser = Browse<DiskNotesExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kExportTemplatesBrowser =
    Browse<ExportTemplatesExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kImportProjectTemplatesBrowser =
    Browse<ImportProjectTemplatesExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kImportFileNameTemplatesBrowser =
    Browse<ImportFileNameTemplatesExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kSaveMacrosBrowser = Browse<SaveMacrosExploreDirDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kLoadMacrosBrowser = Browse<LoadMacrosExploreFileDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kUpdateSoftwareBrowser = Browse<UpdateSoftwareExploreFileDialog>;
constexpr NetworkServerUserPasswordBaseDialog::Browser kSaveCFTRecoveryFilesBrowser = Browse<SaveCFTExploreDirDialog>;

}  // namespace

// For Backup this defines ServerBackupUserNameDialog, whose Accept pushes
// ServerBackupUserPasswordDialog one level up, whose Accept in turn hands kBackupBrowser to
// AcceptAndBrowse.
#define MORVA_SERVER_LOGIN_METHODS(Op)                                                                                 \
    Server##Op##UserNameDialog::Server##Op##UserNameDialog(int volume, int level)                                      \
        : NetworkServerUserNameBaseDialog("Server" #Op "UserNameDialog", volume, level)                                \
    {}                                                                                                                 \
    int Server##Op##UserNameDialog::Accept()                                                                           \
    {                                                                                                                  \
        return AcceptAndAsk(new Server##Op##UserPasswordDialog(Volume(), Level() + 1));                                \
    }                                                                                                                  \
    Server##Op##UserPasswordDialog::Server##Op##UserPasswordDialog(int volume, int level)                              \
        : NetworkServerUserPasswordBaseDialog("Server" #Op "UserPasswordDialog", volume, level)                        \
    {}                                                                                                                 \
    int Server##Op##UserPasswordDialog::Accept() { return AcceptAndBrowse(k##Op##Browser); }
MORVA_SERVER_LOGINS(MORVA_SERVER_LOGIN_METHODS)
#undef MORVA_SERVER_LOGIN_METHODS
