// Help viewer: the installation folders, the help-installed check, and the
// external PDF viewer that shows the manuals. The viewer is the program
// named by the unit setting "help_viewer" (default: "MorvaPDF" in the
// product home folder). It is started with the file as its one argument and
// the environment variable MORVA_VIEWER_SOCKET naming a local socket on which
// it takes one text line per message:
//   "SCmd cmd=<n>[ ind=<n>]"                     viewer command
//   "_RRC bepdf:page_num=1 refs=<path>"          open a file (and come to front)
//   "KEY key=<n> modifiers=<n> type=<n>"          a forwarded key
// The viewer runs while that socket takes connections.
#pragma once

#include <string>

#include "settings/MorvaGlobals.h"

// The help topics and their documents are in settings/MorvaGlobals.h.

// The path of the file last shown (empty at start).
extern char *MORVA_activePDFPath;

// MORVA_debugWinOnlyFlag (debug output to the debug window only) lives with
// the other run-time options (settings/MorvaGlobals.h).

// Viewer command numbers.
constexpr int kPDFCommandRefresh = 57;
constexpr int kPDFCommandGoto = 61;

bool MORVA_CustomInstalled();
bool MORVA_HelpInstalled();
bool MORVA_PDFActive(int checkScreen);
int MORVA_ShowPDF(char *path, int reload, int extraCommand);
void MORVA_PDFCommand(int command, int argument);
void MORVA_PDFButtonMessage(unsigned key, unsigned long type, unsigned long modifiers);

// The main screen, reached through these once the graphics layer is up
// (both null before: the screen counts as not visible).
void MORVA_SetMainScreenHooks(bool (*visible)(), void (*toggleVisible)(bool));

// The local socket the viewer listens on.
std::string MORVA_PDFViewerSocket();
