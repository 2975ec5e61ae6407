#include "shell/PanelHooks.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/SyncProcInterface.h"
#include "menu/MainDial.h"
#include "panel/OptionParser.h"
#include "panel/ShellHooks.h"
#include "shell/CDPlayer.h"
#include "shell/DriveBays.h"
#include "shell/Email.h"
#include "shell/Help.h"
#include "shell/SoftwareUpdate.h"
#include "shell/SystemInfo.h"

namespace {

// The CD player is made after the tasks start and deleted at quit; until it
// exists (and after) a call answers as with no player installed.
int CDMedia() { return theCD_Player ? theCD_Player->CheckMediaPresent() : 0; }

// The player copies its text only into a buffer of its full error length;
// a smaller one gets the text cut to fit.
void CDError(char *text, int size)
{
    char full[CD_Player::kErrorLength + 1] = {};
    if (theCD_Player)
        theCD_Player->GetLastError(full, int(sizeof full));
    std::snprintf(text, size_t(size), "%s", full);
}

int CDPlayFrom(int track) { return theCD_Player ? theCD_Player->PlayFrom(track) : -1; }
int CDStop() { return theCD_Player ? theCD_Player->Stop() : -1; }

// The text report only: no LCD pages, no disk lines asked for.
void SystemConfigText(std::string *text) { MORVA_GetSystemConfig(text, nullptr, nullptr, nullptr); }

// The report with its LCD pages: room for every configuration item and
// every disk line, so no entry is left out.
void SystemConfig(std::string *text, std::vector<SystemConfigEntry> *entries)
{
    constexpr int kRoom = 64 + kMaxDiskLines;
    std::vector<SystemInfoParameter> pages(kRoom);
    int count = kRoom;
    MORVA_GetSystemConfig(text, entries ? pages.data() : nullptr, entries ? &count : nullptr, nullptr);
    if (!entries)
        return;
    for (int i = 0; i < count && i < kRoom; ++i) {
        const SystemInfoParameter &p = pages[size_t(i)];
        entries->push_back({std::string(p.line1, strnlen(p.line1, sizeof p.line1)),
                            std::string(p.line2, strnlen(p.line2, sizeof p.line2))});
    }
}

// The MADI card's version word, for the firmware list's maker check: 0 when
// read; a unit without the sync processor interface has nothing to read.
int ReadMADIVersion(unsigned long *version)
{
    SyncProcInterface *spc = theSPC;
    return spc && spc->GetMADIVersion(version) == err::NoError ? 0 : -1;
}

}  // namespace

void MORVA_InstallPanelHooks()
{
    ShellHooks shell;
    shell.helpInstalled = MORVA_HelpInstalled;
    shell.helpActive = MORVA_PDFActive;
    shell.helpCommand = MORVA_PDFCommand;
    shell.helpButtonMessage = MORVA_PDFButtonMessage;
    shell.cdCheckMediaPresent = CDMedia;
    shell.cdLastError = CDError;
    shell.cdPlayFrom = CDPlayFrom;
    shell.cdStop = CDStop;
    shell.enableEdits = MAINDIAL_EnableEdits;
    shell.sendEmail = MORVA_SendEmail;
    shell.systemConfigText = SystemConfigText;
    shell.systemConfig = SystemConfig;
    shell.showPDF = MORVA_ShowPDF;
    shell.diskReport = drivebays::Report;
    shell.checkForSoftwareUpdates = MORVA_CheckForSoftwareUpdates;
    shell.installSoftwareUpdate = MORVA_InstallSoftwareUpdate;
    shell.previousVersions = MORVA_PreviousVersions;
    shell.installPreviousVersion = MORVA_InstallPreviousVersion;
    shell.installSoftware = MORVA_InstallSoftware;
    shell.madiFirmwareVersions = MORVA_MADIFirmwareVersions;
    PanelInstallShellHooks(shell);
    MORVA_SetMADIVersionReader(ReadMADIVersion);

    OptionMenuHooks menu;
    menu.ioDebugFlag = MAINDIAL_IoDebugFlag;
    menu.expertFlag = MAINDIAL_ExpertFlag;
    menu.gamesFlag = MAINDIAL_GamesFlag;
    menu.clapperFlag = MAINDIAL_ClapperFlag;
    menu.interfaceFlag = MAINDIAL_InterfaceFlag;
    menu.ftpFlag = MAINDIAL_FtpFlag;
    menu.cifsFlag = MAINDIAL_CifsFlag;
    MORVA_InstallOptionMenuHooks(menu);
}
