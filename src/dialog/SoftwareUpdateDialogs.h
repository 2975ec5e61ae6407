// The pages that install new control software: the source chooser, the
// update server's version list, the kept earlier versions and the install
// question that ends in the shut-down.
//
// | page                      | opened by                                   | what it does                         |
// |---------------------------|---------------------------------------------|--------------------------------------|
// | UpdateSoftwareFromDialog  | "UPDATE SOFTWARE" (newer only), "OTHER" of  | the volumes and the web, the last    |
// |                           | the earlier versions (every version)        | preselected; the web to the version  |
// |                           |                                             | list, a share needing a log-in to    |
// |                           |                                             | the log-in, any other volume to the  |
// |                           |                                             | update file page                     |
// | GetSoftwareUpdateDialog   | the web in the source chooser               | the catalogue's versions of the      |
// |                           |                                             | fourth generation ("INSTALL          |
// |                           |                                             | SOFTWARE"); ENTER downloads one      |
// | InstallPreviousDialog     | "INSTALL PREV VER"                          | "OTHER" and the kept versions;       |
// |                           |                                             | ENTER copies one back                |
// | InstallSoftwareDialog     | the version list, the earlier versions, the | "UPGRADE TO VER  ", "RE-INSTALL VER  "|
// |                           | update file page                            | or "DOWNGRADE TO VER"; YES installs  |
// |                           |                                             | and shuts the recorder down          |
//
// Installing is the one thing that can leave a recorder that does not
// start, so every refusal comes before anything is replaced: the archive
// lands in the install folder ("/boot/home/morva/install"), the install
// service verifies its signature and its member names before it unpacks
// anything or runs its install script, and only a successful installation
// goes on to the shut-down. A failure shows "SOFTWARE INSTALL" / "FAILED"
// and the recorder keeps running. An archive left in the install folder
// (declined, refused, failed) is removed ("MORVA*"), as it is before every
// new download.
//
// The services (catalogue, download, earlier versions, copy, installation)
// are the shell's, reached through the shell hooks (panel/ShellHooks.h).
// Every page runs on the dialog manager's task; every message is shown one
// level above the page that raised it, so the key that closes it closes
// the chain.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/QuitDialog.h"
#include "dialog/StorageDeviceDialog.h"
#include "panel/ShellHooks.h"

class ValueField;

// The leftover install files, by the file system manager's pattern on the
// boot volume.
constexpr const char *kLeftoverInstallFiles = "C:/boot/home/morva/install/MORVA*";

// "UPDATE S/W FROM:" (`update` 1) or "INSTALL S/W FROM" (0): the software
// chooser with its last device (the web, when offered) preselected.
class UpdateSoftwareFromDialog : public SoftwareStorageDeviceDialog {
public:
    UpdateSoftwareFromDialog(int update, int level);
    void Initialize() override;
    int Accept() override;
    // 1: only versions newer than the running one are offered.
    int NewerOnly() const { return newerOnly; }

private:
    int newerOnly;
};

// A list of offered versions on "VER: xxxxxxxxxxx" under a title, each
// option "&%-11.11s" of a version text; CANCEL closes the chain. Owns the
// entries and the option text.
class SoftwareVersionListDialog : public FieldDialog, public NamedPage {
public:
    ~SoftwareVersionListDialog() override;
    void AddFields() override;
    int Cancel() override;
    // The listed options' texts, in order (for the pages that show them).
    const char *Options() const { return options; }

protected:
    SoftwareVersionListDialog(const char *title, int level);
    // Appends "&%-11.11s" of the text to the options.
    void AddOption(const char *text);
    // The option the field starts on.
    void InitialOption(int option) { initial = option; }
    int ChosenOption() const;

    SoftwareUpdate *entries = nullptr;
    int count = 0;

private:
    const char *title;
    char *options = nullptr;
    size_t optionsSize = 0;
    int initial = 0;
    ValueField *field = nullptr;
};

// "INSTALL SOFTWARE": the update server's versions of the fourth
// generation, newer than the running software unless `allVersions`.
class GetSoftwareUpdateDialog : public SoftwareVersionListDialog {
public:
    GetSoftwareUpdateDialog(int allVersions, int level);
    const char *ClassName() const override { return "GetSoftwareUpdateDialog"; }
    void Initialize() override;
    int Accept() override;
    int AllVersions() const { return allVersions; }
    // How many versions are listed.
    int Listed() const { return listed; }

private:
    int allVersions;
    int listed = 0;
    // The catalogue entry of each listed option: room for every entry the
    // catalogue service gives.
    int index[40] = {};
};

// "INSTALL PREVIOUS": "OTHER" (the source chooser for every version), then
// the archives kept from earlier installations.
class InstallPreviousDialog : public SoftwareVersionListDialog {
public:
    explicit InstallPreviousDialog(int level);
    const char *ClassName() const override { return "InstallPreviousDialog"; }
    void Initialize() override;
    int Accept() override;
};

// The install question for the archive of `version` in the install folder:
// "%7.7s?" of the version, NO and YES. YES installs under "   INSTALLING   "
// and, installed, shuts down (making the disks portable for a downgrade),
// ending on "REBOOT MORVA TO " / "COMPLETE INSTALL"; NO removes the archive.
// A version of an older generation is refused at once ("CAN'T DOWNGRADE ").
class InstallSoftwareDialog : public QuitDialog {
public:
    InstallSoftwareDialog(const char *version, int level);
    void Initialize() override;
    int Accept() override;
    const char *Version() const { return version; }
    const char *Title() const { return titleText; }

private:
    char version[20] = {};
    char titleText[17] = {};
    char promptText[12] = {};
};
