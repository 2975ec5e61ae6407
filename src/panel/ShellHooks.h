// What the dialogs and the menu tree use of the shell and the menu: the
// help viewer, the audio CD player, the edit entries' switch, the support
// mail, the system configuration report, and the software update and MADI
// firmware services. Both live in the shell, which sits above every
// dialog, so the shell installs them here at start-up
// (MORVA_InstallPanelHooks) and the dialogs call them through these
// functions without including the shell.
//
// Until installed (and in a test that installs none) the help viewer reads
// as not installed and not showing and ignores commands and keys; the CD
// player finds no disc (0, with an empty error text) and fails to play or
// stop (-1); the mail is not sent (-1), the report is empty and no
// document is shown (-1); the update catalogue cannot be fetched (-1), no
// download, copy or installation succeeds (1) and neither earlier versions
// nor MADI firmware images are found (0, no list). Installing with a null
// member puts that default back.
//
// The hooks are installed once, before the tasks start, and read by any
// task.
#pragma once

#include <string>
#include <vector>

// One entry of the configuration report as the LCD shows it: a label for
// the first line and its value for the second (16 characters each).
struct SystemConfigEntry {
    std::string label;
    std::string value;
};

// One offered software or firmware version: a version text of at most 14
// characters and a file reference of at most 255 (a catalogue entry's
// download address without its scheme, an earlier version's archive name,
// a firmware image's file name).
struct SoftwareUpdate {
    char version[16];
    char file[256];
};

struct ShellHooks {
    // The help viewer (shell/Help.h): whether it is installed, whether it
    // runs and shows, one viewer command with its value, one forwarded key.
    bool (*helpInstalled)() = nullptr;
    bool (*helpActive)(int checkScreen) = nullptr;
    void (*helpCommand)(int command, int argument) = nullptr;
    void (*helpButtonMessage)(unsigned key, unsigned long type, unsigned long modifiers) = nullptr;
    // The audio CD player (theCD_Player, shell/CDPlayer.h): 1 when an audio
    // disc can be read, 0 when reading failed (with an error text), else the
    // drive's status; its last error text, cut to the size given; play from
    // a track to the end and stop, each 0 or -1 or the drive's status.
    int (*cdCheckMediaPresent)() = nullptr;
    void (*cdLastError)(char *text, int size) = nullptr;
    int (*cdPlayFrom)(int track) = nullptr;
    int (*cdStop)() = nullptr;
    // Shows or hides the edit entries of the menu as MORVA_allowEditsFlag
    // says (a disk mirror bars edits); nothing until installed.
    void (*enableEdits)() = nullptr;
    // The support mail (MORVA_SendEmail, shell/Email.h): 0 when sent, else
    // the reason it was not; a null attachment sends none.
    int (*sendEmail)(char *to, char *subject, char *from, char *body, char *attachment) = nullptr;
    // The system configuration report as text (MORVA_GetSystemConfig,
    // shell/SystemInfo.h), one "%-16s = %s" line per item.
    void (*systemConfigText)(std::string *text) = nullptr;
    // The same report as text and as LCD entries, in report order.
    void (*systemConfig)(std::string *text, std::vector<SystemConfigEntry> *entries) = nullptr;
    // Puts a PDF document on the screen in the help viewer (MORVA_ShowPDF):
    // the path, the page (1 reloads it) and the find request; 0 when shown.
    int (*showPDF)(char *path, int page, int find) = nullptr;
    // The start-up report of the drive-bay disks (what the start-up mount
    // found), one debug line a disk.
    void (*diskReport)() = nullptr;
    // The software update services (shell/SoftwareUpdate.h). The lists are
    // made with new[] and the caller releases them with delete[]; a count
    // below 1 leaves none. The catalogue's versions (-1: not fetched); the
    // download of a catalogue entry's archive into the install folder; the
    // kept earlier versions and the copy of one back into the install
    // folder; the installation of the archive in the install folder (its
    // signature verified first); the MADI firmware images and whether the
    // card's firmware is another maker's. Each 0 on success.
    int (*checkForSoftwareUpdates)(SoftwareUpdate **list) = nullptr;
    int (*installSoftwareUpdate)(char *file) = nullptr;
    int (*previousVersions)(SoftwareUpdate **list) = nullptr;
    int (*installPreviousVersion)(char *name) = nullptr;
    int (*installSoftware)(const char *version) = nullptr;
    int (*madiFirmwareVersions)(SoftwareUpdate **list, int *notOurs) = nullptr;
};

void PanelInstallShellHooks(const ShellHooks &hooks);

namespace shellhook {

bool HelpInstalled();
bool HelpActive(int checkScreen);
void HelpCommand(int command, int argument);
void HelpButtonMessage(unsigned key, unsigned long type, unsigned long modifiers);

int CDCheckMediaPresent();
// Copies at most size - 1 characters and a terminator; nothing for a null
// text or a size below 1.
void CDLastError(char *text, int size);
int CDPlayFrom(int track);
int CDStop();

void EnableEdits();

int SendEmail(char *to, char *subject, char *from, char *body, char *attachment);
// The report into *text (cleared first; nothing for a null text).
void SystemConfigText(std::string *text);
// The report as text and entries (each cleared first; either may be null).
void SystemConfig(std::string *text, std::vector<SystemConfigEntry> *entries);
// -1 until the shell installs the viewer.
int ShowPDF(char *path, int page, int find);
void DiskReport();

// The lists are the caller's (delete[]); *list is null when the count is
// below 1, and *notOurs 0 unless the service sets it.
int CheckForSoftwareUpdates(SoftwareUpdate **list);
int InstallSoftwareUpdate(char *file);
int PreviousVersions(SoftwareUpdate **list);
int InstallPreviousVersion(char *name);
int InstallSoftware(const char *version);
int MADIFirmwareVersions(SoftwareUpdate **list, int *notOurs);

}  // namespace shellhook
