// The globals behind the run-time options: service staff type "/NAME" or
// "/NAMEnumber" on the front panel or in the main window to switch debug
// output and tuning values of a running recorder. The shell's option parser
// (panel/OptionParser.h) writes them; every layer reads them.
#pragma once

#include "util/RelaxedInt.h"

// The settings the options change. Tasks read them while an option may
// change them, so each is a relaxed atomic.

// The option globals, with their built-in values in the definitions.
extern RelaxedInt MORVA_bulkDebugFlag;
extern RelaxedInt MORVA_buttonsFlag;
extern RelaxedInt MORVA_clusterDebug;
extern RelaxedInt MORVA_cftDebug;
extern RelaxedInt MORVA_checkListFlag;
extern RelaxedInt MORVA_clapperFlag;
extern RelaxedInt MORVA_seamlessCycle;
extern RelaxedInt MORVA_debugFlag[10];
extern RelaxedInt MORVA_errorFlag;
extern RelaxedInt MORVA_expertFlag;
extern RelaxedInt MORVA_ftpDebugFlag;
extern RelaxedInt MORVA_gamesFlag;
extern RelaxedInt MORVA_grafixPerfFlag;
extern RelaxedInt MORVA_grafixStyle;
extern RelaxedInt MORVA_grafixWaveFlag;
extern RelaxedInt MORVA_ioDebugFlag;
extern RelaxedInt MORVA_jogA[4];
extern RelaxedInt MORVA_jogB[4];
extern RelaxedInt MORVA_jogDeadband;
extern RelaxedInt MORVA_jogGearTicks;
extern RelaxedInt MORVA_jogRangeSwitch;
extern RelaxedInt MORVA_jogSlipError;
extern RelaxedInt MORVA_jogSlipLimit;
extern RelaxedInt MORVA_jogSyncFactor;
extern RelaxedInt MORVA_jogSamplesPerTick;
extern RelaxedInt MORVA_jogWheelFilter;
extern RelaxedInt MORVA_showListFlag;
extern RelaxedInt MORVA_lowMemLimit;
extern RelaxedInt MORVA_mungeDebug;
extern RelaxedInt MORVA_machineLinkFlag;
extern RelaxedInt MORVA_mousePortNum;
extern RelaxedInt MORVA_networkDebugFlag;
extern RelaxedInt MORVA_tagsFlag;
extern RelaxedInt MORVA_pauseDebugFlag;
extern RelaxedInt MORVA_showProjsFlag;
extern RelaxedInt MORVA_playTicks;
// A project to load after the next mount instead of the current one (0:
// none); the mount sets it back to 0 when it uses it.
extern RelaxedInt MORVA_forceStartupProject;
extern RelaxedInt MORVA_remoteBaudRate;
extern RelaxedInt MORVA_rbusFlag;
extern RelaxedInt MORVA_veroZadirFlag;
extern RelaxedInt MORVA_readOnlyFlag;
extern RelaxedInt MORVA_regionFlag;
extern RelaxedInt MORVA_linkCommDebugFlag;
extern RelaxedInt MORVA_mvlinkFastFlag;
extern RelaxedInt MORVA_mvlinkJogDelay;
extern RelaxedInt MORVA_mvlinkJogTick;
extern RelaxedInt MORVA_mvlinkPollFreq;
extern RelaxedInt MORVA_mv48JogDelay;
extern RelaxedInt MORVA_DQTDebugFlag;
extern RelaxedInt MORVA_DQTDebug2Flag;
extern RelaxedInt MORVA_DQTDebug3Flag;
extern RelaxedInt MORVA_DQTDebug4Flag;
extern RelaxedInt MORVA_scsiSync;
extern RelaxedInt MORVA_scsiUltra;
extern RelaxedInt MORVA_scsiWide;
extern RelaxedInt MORVA_screenCaptureFlag;
extern RelaxedInt MORVA_seemlessTracks;
extern RelaxedInt MORVA_slipFlag;
extern RelaxedInt MORVA_sonyDampFlag;
extern RelaxedInt MORVA_sonyDebugLevel;
extern RelaxedInt MORVA_soundMasterFlag;
extern RelaxedInt MORVA_syncRecoverTicks;
extern RelaxedInt MORVA_stressFlag;
extern RelaxedInt MORVA_stressSize;
extern RelaxedInt MORVA_stressTracks;
extern RelaxedInt MORVA_superDebugFlag;
extern RelaxedInt MORVA_syncResetFlag;
extern RelaxedInt MORVA_96kHz;
extern RelaxedInt MORVA_laserFlag;
extern RelaxedInt MORVA_waveDither;

// Switches of the file system, SCSI, synchroniser and card driver, kept
// here with the other option globals so the parser reaches them all.
extern RelaxedInt FILESYS_DebugFlag;
extern RelaxedInt FILESCSI_defectsFlag;
extern RelaxedInt FILESCSI_writeVerifyFlag;
extern RelaxedInt SYNC_quorvaneDebugFlag;
extern RelaxedInt SYNC_thresholdAdjust;
extern RelaxedInt Tovel_overlapDebugFlag;

// Switches of the dialogs: whether the unit is a station (no macro or
// key-log copies of its keys), whether the key-test or light-test page is
// open (keys reach it unfolded and uncopied), and the synchroniser debug
// output the "SYNC DEBUG" key flips.
extern RelaxedInt MORVA_stationFlag;
extern RelaxedInt DIALOG_sessionControllerTestFlag;
extern RelaxedInt MORVA_syncDebugFlag;
// The most lines the on-screen debug list keeps (a settings dialog sets it).
extern RelaxedInt MORVA_debugLines;
