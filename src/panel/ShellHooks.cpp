/*
 * Forwards calls from the panel to functions the shell supplies, through one atomic function
 * pointer per service. Each pointer starts at a local default and PanelInstallShellHooks replaces
 * it, putting the default back for a null member, so the pointers are never null and the shellhook
 * functions call them without a check. Some of those functions also guard the caller's arguments,
 * clear the outputs first or tidy the returned list, so that installed hooks and defaults leave
 * results of the same form.
 */
#include "panel/ShellHooks.h"

#include <atomic>

namespace {

// The defaults below have the exact signatures of the hooks they stand in for, and their results
// are the "nothing there" or "failed" values a caller already has to handle.
bool NoHelpInstalled() { return false; }
bool NoHelpActive(int) { return false; }
void NoHelpCommand(int, int) {}
void NoHelpButtonMessage(unsigned, unsigned long, unsigned long) {}

int NoCDMedia() { return 0; }
void NoCDError(char *text, int size)
{
    // Ends the text at once, so a caller that prints it after a failed call shows an empty line
    // and not what its buffer held before.
    if (text && size > 0)
        text[0] = '\0';
}
int NoCDPlay(int) { return -1; }
int NoCDStop() { return -1; }
void NoEnableEdits() {}
int NoSendEmail(char *, char *, char *, char *, char *) { return -1; }
void NoSystemConfigText(std::string *) {}
void NoSystemConfig(std::string *, std::vector<SystemConfigEntry> *) {}
int NoShowPDF(char *, int, int) { return -1; }
void NoDiskReport() {}
// Returns -1 and not 0, because 0 would read as a catalogue that was fetched and offers nothing.
int NoUpdateCatalogue(SoftwareUpdate **) { return -1; }
// For the install services 0 means success, so the default must be non-zero.
int NoInstallSoftwareUpdate(char *) { return 1; }
int NoPreviousVersions(SoftwareUpdate **) { return 0; }
int NoInstallPreviousVersion(char *) { return 1; }
int NoInstallSoftware(const char *) { return 1; }
int NoMADIFirmware(SoftwareUpdate **, int *) { return 0; }

// The hook is held as an atomic pointer to a function of type F, so a task reading it while it is
// replaced gets either the old or the new function.
template <typename F>
using Hook = std::atomic<F *>;

// Constant-initialised: a hook read before start-up installs one finds the
// default.
constinit Hook<bool()> gHelpInstalled{&NoHelpInstalled};
constinit Hook<bool(int)> gHelpActive{&NoHelpActive};
constinit Hook<void(int, int)> gHelpCommand{&NoHelpCommand};
constinit Hook<void(unsigned, unsigned long, unsigned long)> gHelpButtonMessage{&NoHelpButtonMessage};
constinit Hook<int()> gCDMedia{&NoCDMedia};
constinit Hook<void(char *, int)> gCDError{&NoCDError};
constinit Hook<int(int)> gCDPlayFrom{&NoCDPlay};
constinit Hook<int()> gCDStop{&NoCDStop};
constinit Hook<void()> gEnableEdits{&NoEnableEdits};
constinit Hook<int(char *, char *, char *, char *, char *)> gSendEmail{&NoSendEmail};
constinit Hook<void(std::string *)> gSystemConfigText{&NoSystemConfigText};
constinit Hook<void(std::string *, std::vector<SystemConfigEntry> *)> gSystemConfig{&NoSystemConfig};
constinit Hook<int(char *, int, int)> gShowPDF{&NoShowPDF};
constinit Hook<void()> gDiskReport{&NoDiskReport};
constinit Hook<int(SoftwareUpdate **)> gUpdateCatalogue{&NoUpdateCatalogue};
constinit Hook<int(char *)> gInstallSoftwareUpdate{&NoInstallSoftwareUpdate};
constinit Hook<int(SoftwareUpdate **)> gPreviousVersions{&NoPreviousVersions};
constinit Hook<int(char *)> gInstallPreviousVersion{&NoInstallPreviousVersion};
constinit Hook<int(const char *)> gInstallSoftware{&NoInstallSoftware};
constinit Hook<int(SoftwareUpdate **, int *)> gMADIFirmware{&NoMADIFirmware};

// F is deduced from all three arguments, so a hook or default whose signature differs from the
// slot's does not compile. Storing the fallback for null is what keeps every slot callable.
template <typename F>
void Install(Hook<F> &hook, F *installed, F *fallback)
{
    hook.store(installed ? installed : fallback);
}

}  // namespace

// Each slot is stored on its own, so the set does not change as one step: a task calling in
// meanwhile could meet some new hooks and some old ones. A new member of ShellHooks needs a
// default, a slot and a line here.
void PanelInstallShellHooks(const ShellHooks &hooks)
{
    Install(gHelpInstalled, hooks.helpInstalled, &NoHelpInstalled);
    Install(gHelpActive, hooks.helpActive, &NoHelpActive);
    Install(gHelpCommand, hooks.helpCommand, &NoHelpCommand);
    Install(gHelpButtonMessage, hooks.helpButtonMessage, &NoHelpButtonMessage);
    Install(gCDMedia, hooks.cdCheckMediaPresent, &NoCDMedia);
    Install(gCDError, hooks.cdLastError, &NoCDError);
    Install(gCDPlayFrom, hooks.cdPlayFrom, &NoCDPlay);
    Install(gCDStop, hooks.cdStop, &NoCDStop);
    Install(gEnableEdits, hooks.enableEdits, &NoEnableEdits);
    Install(gSendEmail, hooks.sendEmail, &NoSendEmail);
    Install(gSystemConfigText, hooks.systemConfigText, &NoSystemConfigText);
    Install(gSystemConfig, hooks.systemConfig, &NoSystemConfig);
    Install(gShowPDF, hooks.showPDF, &NoShowPDF);
    Install(gDiskReport, hooks.diskReport, &NoDiskReport);
    Install(gUpdateCatalogue, hooks.checkForSoftwareUpdates, &NoUpdateCatalogue);
    Install(gInstallSoftwareUpdate, hooks.installSoftwareUpdate, &NoInstallSoftwareUpdate);
    Install(gPreviousVersions, hooks.previousVersions, &NoPreviousVersions);
    Install(gInstallPreviousVersion, hooks.installPreviousVersion, &NoInstallPreviousVersion);
    Install(gInstallSoftware, hooks.installSoftware, &NoInstallSoftware);
    Install(gMADIFirmware, hooks.madiFirmwareVersions, &NoMADIFirmware);
}

namespace shellhook {

bool HelpInstalled() { return gHelpInstalled.load()(); }
bool HelpActive(int checkScreen) { return gHelpActive.load()(checkScreen); }
void HelpCommand(int command, int argument) { gHelpCommand.load()(command, argument); }
void HelpButtonMessage(unsigned key, unsigned long type, unsigned long modifiers)
{
    gHelpButtonMessage.load()(key, type, modifiers);
}

int CDCheckMediaPresent() { return gCDMedia.load()(); }

void CDLastError(char *text, int size)
{
    // Checked before the call, so the hook gets a buffer with room for at least the terminator.
    if (!text || size < 1)
        return;
    gCDError.load()(text, size);
}

int CDPlayFrom(int track) { return gCDPlayFrom.load()(track); }
int CDStop() { return gCDStop.load()(); }
void EnableEdits() { gEnableEdits.load()(); }

int SendEmail(char *to, char *subject, char *from, char *body, char *attachment)
{
    return gSendEmail.load()(to, subject, from, body, attachment);
}

void SystemConfigText(std::string *text)
{
    if (!text)
        return;
    // Cleared here because the default hook writes nothing; without this the caller's old text
    // would pass for a report.
    text->clear();
    gSystemConfigText.load()(text);
}

void SystemConfig(std::string *text, std::vector<SystemConfigEntry> *entries)
{
    // Either output may be null and is handed on as it is, so an installed hook has to test both
    // pointers before it writes.
    if (text)
        text->clear();
    if (entries)
        entries->clear();
    gSystemConfig.load()(text, entries);
}

int ShowPDF(char *path, int page, int find) { return gShowPDF.load()(path, page, find); }
void DiskReport() { gDiskReport.load()(); }

namespace {

// A list that comes with no entries is released here, so a caller holds
// one only when the count says there is something in it.
int Listed(int count, SoftwareUpdate **list)
{
    // The count is returned unchanged, so a failure of -1 stays distinct from an empty 0. If a
    // service returns 0 but made an array, the array is freed and the caller sees 0 and null.
    if (count < 1 && *list) {
        delete[] * list;
        *list = nullptr;
    }
    return count;
}

}  // namespace

int CheckForSoftwareUpdates(SoftwareUpdate **list)
{
    // The service fills a local pointer that starts null, so a hook that never touches it still
    // yields a null list. The caller's own pointer is overwritten without being freed, and list
    // itself must not be null.
    SoftwareUpdate *made = nullptr;
    const int count = Listed(gUpdateCatalogue.load()(&made), &made);
    *list = made;
    return count;
}

int InstallSoftwareUpdate(char *file) { return gInstallSoftwareUpdate.load()(file); }

int PreviousVersions(SoftwareUpdate **list)
{
    SoftwareUpdate *made = nullptr;
    const int count = Listed(gPreviousVersions.load()(&made), &made);
    *list = made;
    return count;
}

int InstallPreviousVersion(char *name) { return gInstallPreviousVersion.load()(name); }
int InstallSoftware(const char *version) { return gInstallSoftware.load()(version); }

int MADIFirmwareVersions(SoftwareUpdate **list, int *notOurs)
{
    SoftwareUpdate *made = nullptr;
    // Starts at 0 so that a service which leaves the flag alone reports 0. The service always gets
    // a valid pointer, even when the caller passes null for notOurs.
    int flag = 0;
    const int count = Listed(gMADIFirmware.load()(&made, &flag), &made);
    *list = made;
    if (notOurs)
        *notOurs = flag;
    return count;
}

}  // namespace shellhook
