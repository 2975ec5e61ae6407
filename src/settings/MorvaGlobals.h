// Globals of the application: the version, the serial port handles that the
// start-up opens, and the values that the settings file feeds at start-up
// (read by the graphics, the remote bus, the audio cards and record
// recovery).
#pragma once

#include <cstdint>

#include "model/ChannelMask.h"

class RTXCommPort;
class RTXSimpleCommPort;

// Version, filled by the system start-up (0 and a blank until then).
extern uint32_t MORVA_majorVer;
extern uint32_t MORVA_minorVer;
extern uint32_t MORVA_buildVer;
extern uint32_t MORVA_buildType;
extern char MORVA_buildTypeChar;
// The development build number (0 for a release).
extern int MORVA_devNum;

// Serial ports opened by the system start-up; null when a port cannot be
// opened. molcdPort is never opened.
extern RTXSimpleCommPort *remotePort;
extern RTXSimpleCommPort *remotePort2;
extern RTXSimpleCommPort *molcdPort;
extern RTXCommPort *rovazUrizPort;
extern RTXCommPort *midiPort;
extern RTXCommPort *sonyPort;

// Settings-fed values, with their built-in defaults.
extern int32_t MORVA_grafixResolution;  // 1
extern int32_t MORVA_grafixWidth;       // 1440
extern int32_t MORVA_grafixHeight;      // 900
extern int32_t MORVA_grafixSkin;        // 0
constexpr int kGrafixSkinPathSize = 1024;
extern char MORVA_grafixSkinPath[kGrafixSkinPathSize];
extern int32_t MORVA_grafixLabelColour;     // 0
extern int32_t MORVA_grafixWaveColour;      // 0
extern int32_t MORVA_grafixCursorPos;       // 1
extern int32_t MORVA_tracksViewExpandMode;  // 0
extern int32_t MORVA_remoteCommPort;        // 2: both remote-bus ports
extern int32_t MORVA_commPortThreshold;     // 0
extern int32_t Tovel_adatLinkType;          // 0, or kAdatLinkTypeII
constexpr int32_t kAdatLinkTypeII = 0x112ADA36;
extern int32_t MORVA_useCFTFlag;  // record recovery on when non-zero
// 1 when the release notes are to be shown (first start of this version).
extern int32_t MORVA_showNewVerReadMe;

// The help topics the help menu offers and their documents, which lie in
// the help folder (a recorder path, mapped below the unit's home).
constexpr int MORVA_numHelpTopics = 2;
extern const char *MORVA_helpTopicNames[MORVA_numHelpTopics];
extern const char *MORVA_helpTopicFiles[MORVA_numHelpTopics];
constexpr const char *MORVA_helpFolder = "/boot/home/morva/resources/help";

// The unit's record-recovery folder name.
constexpr int kCftFolderSize = 256;
extern char MORVA_cftFolder[kCftFolderSize];

// Set at start-up when the processor runs at 1450 MHz or more; the
// remote-bus transmitter then arms its watchdog.
extern int32_t MORVA_rbusWatchdogFlag;
// A text printed at start-up when not empty.
constexpr int kOptionsSize = 500;
extern char MORVA_options[kOptionsSize];

// The tracks whose play and record streams print debug output; empty at
// start, toggled by the dialog manager's track-debug key.
extern PhysicalChannelMask MORVA_playDebug;
extern PhysicalChannelMask MORVA_recordDebug;

// The optical drive's state word: above 0 while a disc is being burned,
// else the drive's last device status (0, or the no-media, loading,
// media-changed or door-open code). Written by the background task manager;
// read by the file layer, the CD player and the dialogs.
extern volatile long DVD_status;

// Run-time option: debug output to the debug window only (no main screen
// is shown, so nothing is drawn to it).
extern int MORVA_debugWinOnlyFlag;
