// Run-time options: service staff type "/NAME" or "/NAMEnumber" on the front
// panel or in the main window to switch debug output and tuning values of a
// running recorder. Each option sets or toggles one program-wide global
// (settings/Options.h) and echoes the new value to the debug log.
#pragma once

// Parses one option text (case-insensitive; the first option of the table
// that matches wins). A text that names no option does nothing.
void MORVA_ParseOption(const char *option);

// Reads the environment variable `name` and passes each word of it (at most
// 200 characters, split at blanks and tabs) to MORVA_ParseOption. Always
// returns null.
char *MORVA_ParseEnv(const char *name);

// What an option asks of the menu tree: /IODEBUG, /EXPERT, /GAMES and /CLAP
// have the menu tree show or hide the items their flag governs, once the
// flag is set and echoed. The parser sits below the menus, so the shell
// installs the menu tree's calls at start-up; until then (and with a null
// member) the option only sets its flag. Installed before the tasks start.
//
// The three network switches ride along for the network settings pages,
// which sit below the menus too: the network address entries (0 while
// DHCP is in use), the FTP log-in entries (1 with the FTP server on) and
// the network share entries (1 with CIFS chosen). Without a hook the
// pages change their settings and the menu stays as it is.
struct OptionMenuHooks {
    void (*ioDebugFlag)() = nullptr;
    void (*expertFlag)() = nullptr;
    void (*gamesFlag)() = nullptr;
    void (*clapperFlag)() = nullptr;
    void (*interfaceFlag)(int on) = nullptr;
    void (*ftpFlag)(int on) = nullptr;
    void (*cifsFlag)(int on) = nullptr;
};
void MORVA_InstallOptionMenuHooks(const OptionMenuHooks &hooks);
// The hooks installed (all null before the shell installs them).
const OptionMenuHooks &MORVA_OptionMenuHooks();

// Called by /KEYLOG to switch key logging on or off; set by the dialog
// framework once its key-log manager exists (null before: /KEYLOG does
// nothing).
extern void (*MORVA_keylogToggle)();
