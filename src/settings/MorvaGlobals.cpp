/*
 * Gives the application's globals the values they hold until start-up, the settings file or a
 * running task replaces them.
 */
#include "settings/MorvaGlobals.h"

uint32_t MORVA_majorVer = 0;
uint32_t MORVA_minorVer = 0;
uint32_t MORVA_buildVer = 0;
uint32_t MORVA_buildType = 0;
char MORVA_buildTypeChar = ' ';
int MORVA_devNum = 0;

// Null both before start-up opens a port and after a failed open, so test a handle before using
// it.
RTXSimpleCommPort *remotePort = nullptr;
RTXSimpleCommPort *remotePort2 = nullptr;
RTXSimpleCommPort *molcdPort = nullptr;
RTXCommPort *rovazUrizPort = nullptr;
RTXCommPort *midiPort = nullptr;
RTXCommPort *sonyPort = nullptr;

int MORVA_debugWinOnlyFlag = 0;
int32_t MORVA_grafixResolution = 1;
int32_t MORVA_grafixWidth = 1440;
int32_t MORVA_grafixHeight = 900;
int32_t MORVA_grafixSkin = 0;
char MORVA_grafixSkinPath[kGrafixSkinPathSize] = "";
int32_t MORVA_grafixLabelColour = 0;
int32_t MORVA_grafixWaveColour = 0;
int32_t MORVA_grafixCursorPos = 1;
int32_t MORVA_tracksViewExpandMode = 0;
int32_t MORVA_remoteCommPort = 2;
int32_t MORVA_commPortThreshold = 0;
int32_t Tovel_adatLinkType = 0;
int32_t MORVA_useCFTFlag = 0;
int32_t MORVA_showNewVerReadMe = 0;
// Name and file pair up by index: entry 1 is "RELEASE NOTES" with ReleaseNotes.pdf. Extend both
// lists together with MORVA_numHelpTopics, or the missing entries are null.
const char *MORVA_helpTopicNames[MORVA_numHelpTopics] = {"MANUAL", "RELEASE NOTES"};
const char *MORVA_helpTopicFiles[MORVA_numHelpTopics] = {"MORVAManual.pdf", "ReleaseNotes.pdf"};

char MORVA_cftFolder[kCftFolderSize] = "CFT_MORVA";

int32_t MORVA_rbusWatchdogFlag = 0;
char MORVA_options[kOptionsSize] = "";
volatile long DVD_status = 0;

PhysicalChannelMask MORVA_playDebug;
PhysicalChannelMask MORVA_recordDebug;
