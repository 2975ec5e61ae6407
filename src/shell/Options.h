// Run-time options: service staff type "/NAME" or "/NAMEnumber" on the front
// panel or in the main window to switch debug output and tuning values of a
// running recorder. Each option sets or toggles one program-wide global and
// echoes the new value to the debug log.
#pragma once

// Parses one option text (case-insensitive; the first option of the table
// that matches wins). A text that names no option does nothing.
void MORVA_ParseOption(const char *option);

// Reads the environment variable `name` and passes each word of it (at most
// 200 characters, split at blanks and tabs) to MORVA_ParseOption. Always
// returns null.
char *MORVA_ParseEnv(const char *name);

// Called by /KEYLOG to switch key logging on or off; set by the dialog
// framework once its key-log manager exists (null before: /KEYLOG does
// nothing).
extern void (*MORVA_keylogToggle)();

// The option globals, with their built-in values in the definitions.
extern int MORVA_bulkDebugFlag;
extern int MORVA_buttonsFlag;
extern int MORVA_clusterDebug;
extern int MORVA_cftDebug;
extern int MORVA_checkListFlag;
extern int MORVA_clapperFlag;
extern int MORVA_seamlessCycle;
extern int MORVA_debugFlag[10];
extern int MORVA_errorFlag;
extern int MORVA_expertFlag;
extern int MORVA_ftpDebugFlag;
extern int MORVA_gamesFlag;
extern int MORVA_grafixPerfFlag;
extern int MORVA_grafixStyle;
extern int MORVA_grafixWaveFlag;
extern int MORVA_ioDebugFlag;
extern int MORVA_jogA[4];
extern int MORVA_jogB[4];
extern int MORVA_jogDeadband;
extern int MORVA_jogGearTicks;
extern int MORVA_jogRangeSwitch;
extern int MORVA_jogSlipError;
extern int MORVA_jogSlipLimit;
extern int MORVA_jogSyncFactor;
extern int MORVA_jogSamplesPerTick;
extern int MORVA_jogWheelFilter;
extern int MORVA_showListFlag;
extern int MORVA_lowMemLimit;
extern int MORVA_mungeDebug;
extern int MORVA_machineLinkFlag;
extern int MORVA_mousePortNum;
extern int MORVA_networkDebugFlag;
extern int MORVA_tagsFlag;
extern int MORVA_pauseDebugFlag;
extern int MORVA_showProjsFlag;
extern int MORVA_playTicks;
extern int MORVA_remoteBaudRate;
extern int MORVA_rbusFlag;
extern int MORVA_veroZadirFlag;
extern int MORVA_readOnlyFlag;
extern int MORVA_regionFlag;
extern int MORVA_linkCommDebugFlag;
extern int MORVA_mvlinkFastFlag;
extern int MORVA_mvlinkJogDelay;
extern int MORVA_mvlinkJogTick;
extern int MORVA_mvlinkPollFreq;
extern int MORVA_mv48JogDelay;
extern int MORVA_DQTDebugFlag;
extern int MORVA_DQTDebug2Flag;
extern int MORVA_DQTDebug3Flag;
extern int MORVA_DQTDebug4Flag;
extern int MORVA_scsiSync;
extern int MORVA_scsiUltra;
extern int MORVA_scsiWide;
extern int MORVA_screenCaptureFlag;
extern int MORVA_seemlessTracks;
extern int MORVA_slipFlag;
extern int MORVA_sonyDampFlag;
extern int MORVA_sonyDebugLevel;
extern int MORVA_soundMasterFlag;
extern int MORVA_syncRecoverTicks;
extern int MORVA_stressFlag;
extern int MORVA_stressSize;
extern int MORVA_stressTracks;
extern int MORVA_superDebugFlag;
extern int MORVA_syncResetFlag;
extern int MORVA_96kHz;
extern int MORVA_laserFlag;
extern int MORVA_waveDither;

// Switches owned by the file system, SCSI, synchroniser and card driver;
// defined here until those subsystems hold them.
extern int FILESYS_DebugFlag;
extern int FILESCSI_defectsFlag;
extern int FILESCSI_writeVerifyFlag;
extern int SYNC_quorvaneDebugFlag;
extern int SYNC_thresholdAdjust;
extern int Tovel_overlapDebugFlag;
