// The software update's file page (UpdateSoftwareExploreFileDialog.h).
#include "dialog/UpdateSoftwareExploreFileDialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "file/FileSystem.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/RTXDebug.h"

namespace {

// The names the copies arrive under; neither begins with "MORVA", so the
// removal of the old install files never takes them, and the installer
// never takes them for an archive.
constexpr const char *kArchiveCopy = "~UPDATE.TMP";
constexpr const char *kSignatureCopy = "~UPDATESIG.TMP";

// The version of an update file's name, "MORVA_v%d.%d.%d%6s" with the
// suffix cut at its first "." (the installer reads the same form; the
// dialogs do not link the shell's update code): non-zero when fewer than
// three numbers were read.
int InstallVersion(const char *name, int *major, int *minor, int *patch, char *suffix)
{
    int a = 0, b = 0, c = 0;
    char s[8] = "";
    if (!name || std::sscanf(name, "MORVA_v%d.%d.%d%6s", &a, &b, &c, s) < 3)
        return 1;
    if (char *dot = std::strchr(s, '.'))
        *dot = '\0';
    *major = a;
    *minor = b;
    *patch = c;
    std::strcpy(suffix, s);
    return 0;
}

std::string InstallPath(const char *name)
{
    return std::string(UpdateSoftwareExploreFileDialog::kInstallFolder) + "/" + name;
}

}  // namespace

UpdateSoftwareExploreFileDialog::UpdateSoftwareExploreFileDialog(MorvaDirExplorer *explorer, int level)
    : ExploreFileDialog(explorer, level)
{}

void UpdateSoftwareExploreFileDialog::AddFields() { AddSelectionFields("UPDATE S/W FROM:"); }

bool UpdateSoftwareExploreFileDialog::VersionText(const char *name, char *text, int size)
{
    int major = 0, minor = 0, patch = 0;
    char suffix[16] = "";
    if (InstallVersion(name, &major, &minor, &patch, suffix) != 0)
        return false;
    if (patch != 0 || suffix[0] != '\0')
        std::snprintf(text, size_t(size), "%d.%d.%d%s", major, minor, patch, suffix);
    else
        std::snprintf(text, size_t(size), "%d.%d", major, minor);
    return true;
}

int UpdateSoftwareExploreFileDialog::Accept()
{
    UpdateSelectionName(-1);
    // The file's own (long) name, as the selected path ends.
    const std::string source = SelectedPath();
    const size_t slash = source.find_last_of('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    char version[64];
    if (!VersionText(name.c_str(), version, sizeof version)) {
        WaitForMessage(" NOT A S/W FILE ", "CANT INSTALL S/W");
        return Continue();
    }
    RTXDebug::Printf("UpdateSoftwareExploreFileDialog(): Found version %s (%s)\n", version, name.c_str());

    FileSystem *fs = theFileSystem;
    bool copied = false;
    if (fs) {
        BlinkOpBlock blink(this, "  COPYING FILE  ");
        const std::string archive = InstallPath(kArchiveCopy);
        const std::string signature = InstallPath(kSignatureCopy);
        const std::string sourceSignature = source + ".sig";
        // The archive and its signature (the installer refuses an archive
        // without one) arrive under their temporary names first.
        err::Code rc = fs->CopyFile(archive.c_str(), source.c_str(), true, false, nullptr);
        const bool signed_ = rc == err::NoError && fs->IsFile(sourceSignature.c_str(), 0);
        if (signed_)
            rc = fs->CopyFile(signature.c_str(), sourceSignature.c_str(), true, false, nullptr);
        if (rc == err::NoError) {
            // Only now do the old install files go.
            const std::string old = InstallPath("MORVA*");
            (void)fs->RemoveFile(old.c_str());  // there may be none
            rc = fs->RenameFile(archive.c_str(), name.c_str());
            if (rc == err::NoError && signed_) {
                const std::string signatureName = name + ".sig";
                rc = fs->RenameFile(signature.c_str(), signatureName.c_str());
            }
        }
        copied = rc == err::NoError;
        if (!copied) {
            RTXDebug::Printf("UpdateSoftwareExploreFileDialog: copy rc %d\n", int(rc));
            (void)fs->RemoveFile(archive.c_str());  // either may not be there
            (void)fs->RemoveFile(signature.c_str());
        }
    }
    if (!copied) {
        RTXDebug::Printf("UpdateSoftwareExploreFileDialog: Can't copy Version %s\n", version);
        return Message("S/W COPY FAILED", "CANT INSTALL S/W", 1);
    }
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new InstallSoftwareDialog(version, Level() + 1));
    return Continue();
}
