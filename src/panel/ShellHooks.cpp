#include "panel/ShellHooks.h"

#include <atomic>

namespace {

bool NoHelpInstalled() { return false; }
bool NoHelpActive(int) { return false; }
void NoHelpCommand(int, int) {}
void NoHelpButtonMessage(unsigned, unsigned long, unsigned long) {}

int NoCDMedia() { return 0; }
void NoCDError(char *text, int size)
{
    if (text && size > 0)
        text[0] = '\0';
}
int NoCDPlay(int) { return -1; }
int NoCDStop() { return -1; }
void NoEnableEdits() {}
int NoSendEmail(char *, char *, char *, char *, char *) { return -1; }
void NoSystemConfigText(std::string *) {}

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

template <typename F>
void Install(Hook<F> &hook, F *installed, F *fallback)
{
    hook.store(installed ? installed : fallback);
}

}  // namespace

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
    text->clear();
    gSystemConfigText.load()(text);
}

}  // namespace shellhook
