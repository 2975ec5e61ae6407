#!/usr/bin/env python3
"""Walks the recorder's whole front-panel menu tree over its simulated
panel, with "DOWN", "ENTER" and "MENU/PREV" only, reading the LCD.

usage: menu_walk.py PTY LISTING LEAVES

LISTING is a menu-tree listing (the menu tests' golden form): every list
with its entries in order, each entry shown or hidden, with its class, the
list it opens or its leaf's level, and its hidden group. LEAVES is the
leaves' golden listing: per leaf class the dialog it opens and its
arguments when chosen at chain level 2 ("CutMenuItem
CutFromTracksDialog(1, 2)").

The walk starts on the root page, opens "MAIN MENU:" with "MENU/PREV", and
in every list goes from its first entry down to its last: a sub-list entry
is opened, walked and left with "MENU/PREV"; a leaf is opened and its
dialog's shell checked (the class name on the LCD, 16 characters a line),
"MENU/PREV" must show the list again, and after a second opening "ENTER"
must show the list (a shell at level 0) or the root page (any other
level), from where the walk goes back down to the entry the way it came:
every list reopens at its last chosen entry ("KEYLOG:" at its first,
from where it goes down to the entry). A leaf that refuses with one
of its messages (nothing to redo, no disks, no files, a missing
template) is closed with "ENTER" the same way. An entry of no hidden
group must show; an entry of a group may show or not (the unit's options
decide). The walk ends back on the root page.

Prints one line per entry reached ("entry: LIST|LABEL|CLASS|LEVEL", the
level empty for a sub-list entry) and, for a leaf, the debug line its
shell logs ("shell: Dialog shell: CLASS(ARGUMENTS)", the golden
arguments with the chain level of the entry) or the message it showed
("message: LINE0|LINE1"); then "reached: N"; exits 0, or 1 with the
reason on the first step that failed.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel_peer  # noqa: E402

LIMIT = panel_peer.LIMIT
# How long a hidden group's trailing entries get to show after "DOWN". The
# walk's unit shows every group, so the wait runs out only where an entry is
# really missing; a short one would end a list early on a loaded machine.
END_WAIT = LIMIT


class MenuPanel(panel_peer.Panel):
    """The panel peer's terminal, with the LCD's lines stripped of their
    padding and waits that may give up quietly."""

    def send(self, text):
        answer = self.ask(text)
        if answer != "OK":
            raise RuntimeError("%r answered %r" % (text, answer))

    def tap(self, key):
        self.send("press " + key)
        self.send("release " + key)

    def shown(self):
        first, second, _ = self.lcd()
        return first.rstrip(), second.rstrip()

    def wait(self, test, what, limit=LIMIT):
        """The LCD once `test` holds for it; None after `limit` seconds
        when `what` is None, else a failure naming `what`."""
        deadline = time.monotonic() + limit
        while True:
            shown = self.shown()
            if test(shown):
                return shown
            if time.monotonic() > deadline:
                if what is None:
                    return None
                raise RuntimeError("waited for %s; LCD stayed |%s|%s|" % (what, shown[0], shown[1]))
            time.sleep(0.01)


ENTRY = re.compile(r'^  (on |off) "([^"]*)" (\w+)(?: > "([^"]*)"| level (\d+))(?: (M_\w+))?$')
LIST = re.compile(r'^"([^"]*)" level (\d+), (\d+) entries$')


def read_listing(path):
    lists, current = {}, None
    for text in open(path):
        text = text.rstrip("\n")
        m = LIST.match(text)
        if m:
            current = lists.setdefault(m.group(1), [])
            continue
        m = ENTRY.match(text)
        if not m or current is None:
            raise RuntimeError("bad listing line %r" % text)
        current.append(dict(label=m.group(2), cls=m.group(3), opens=m.group(4),
                            level=int(m.group(5)) if m.group(5) else None, group=m.group(6)))
    return lists


# The messages a leaf with its own checks may answer with instead of its
# dialog, on a unit whose state the walk does not set.
REFUSALS = {("CAN'T CONVERT", "NO DISKS MOUNTED"), ("TOO MANY PROJS!", "PRESS ANY BUTTON"),
            ("NOTHING TO REDO", "PRESS ANY BUTTON"), ("NOTHING TO REDO", "ZERO UNDO LEVELS"),
            ("NO DISKS MOUNTED", "PRESS ANY BUTTON"), (" NO FILES FOUND", "PRESS ANY BUTTON"),
            ("MISSING TEMPLATE", "PRESS ANY BUTTON"), (" TASK RUNNING!", "   TRY LATER"),
            (" STORAGE DEVICE", "   NOT FOUND"), ("NO DISKS FOUND", "   TO UNMOUNT"),
            # The edit chains on a unit without IN and OUT marks.
            ("IN NOT DEFINED", "PRESS ANY BUTTON"),
            # The paste chain on a unit with an empty clipboard.
            ("NOTHING TO PASTE", "PRESS ANY BUTTON"),
            # The link's solo page on a unit that is not linked.
            ("NOT ROVAZURIZ-ED", "CAN'T SOLO UNIT"),
            # The undo page on a unit with no edit yet (undo switched off).
            ("NOTHING TO UNDO", "PRESS ANY BUTTON"), ("  CANNOT UNDO", "0 LEVEL SELECTED"),
            # The modify page on a unit with no edit yet (undo switched off).
            ("NO ACTIVE EDIT", "PRESS ANY BUTTON"), ("  CAN'T MODIFY", "ZERO UNDO LEVELS"),
            # The reverse and listen pages on a unit with an empty clipboard.
            ("NOTHING TO RVRS", "PRESS ANY BUTTON"), ("NOTHING IN CLIP", "PRESS ANY BUTTON"),
            # The MADI firmware page on a unit with no firmware images.
            ("NO MADI FIRMWARE", "UPDATES FOUND"),
            # The disc image lists over an empty image folder, and the burn
            # target on a unit without an optical drive.
            (" NO FILE FOUND", "PRESS ANY BUTTON"), ("NO CD/DVD BURNER", "PRESS ANY BUTTON")}
DIALOG = re.compile(r'^(\w+)\((.*)\)$')
# Leaves whose dialog is built: the page it opens with, instead of the
# shell's class name. Each opens with NO chosen, so ENTER leaves it as a
# shell's ENTER does, or is left with "MENU/PREV" (LEFT_WITH_PREV).
# A second line of None takes any second line (the choices' layout is the
# page's own).
PAGES = {"ShutdownDialog": ("SYSTEM SHUTDOWN", "PROCEED? NO YES"),
         # The factor follows the title; its ENTER applies the factor.
         "VariSpeedDialog": (re.compile(r"V-SPEED:[+-]"), None),
         "MachineControlDialog": ("ENABLE 9-PIN?", None),
         "MachineControlTypeDialog": ("MACH CTRL TYPE:", None),
         # A new project's 30 fps is on the last choice line: only the
         # up mark shows beside the title.
         "TimecodeRateDialog": ("TC RATE:      ^", None),
         # The disk choosers: the highlighted volume on line 1. ENTER on the
         # main disk, mounted already, closes the chain.
         "MountDiskDialog": ("MOUNT DISK:", None),
         "UnmountDiskDialog": ("UNMOUNT DISK:", None),
         # ENTER would go on into the chain: left with "MENU/PREV".
         "InitDiskDialog": ("INIT DISK:", None),
         "FormatDeviceDialog": ("FORMAT DISK:", None),
         "CopyDiskSourceDialog": ("CLONE FROM DISK:", None),
         "DiskMirrorMasterDialog": ("MOUNT MAIN DISK:", None),
         "CheckDiskDialog": ("CHECK DISK:", None),
         "RepairDiskDialog": ("REPAIR DISK:", None),
         "ShowDefectListDialog": ("DEFECT LIST:", None),
         # NO first: ENTER closes it.
         "EjectOpticalDiskDialog": ("EJECT CD/DVD?", None),
         # "FILE MANAGEMENT": the volume chooser of the file browser, the
         # highlighted volume's capacity beside the title.
         "BrowserDialog": (re.compile(r"BROWSE: "), None),
         # The edit chains' track pages, where the unit has marks.
         "CutFromTracksDialog": ("CUT:      TRACKS", "ALL    TRACK ARM"),
         "CopyFromTracksDialog": ("COPY:     TRACKS", "ALL    TRACK ARM"),
         "EraseFromTracksDialog": ("ERASE:    TRACKS", "ALL    TRACK ARM"),
         "InsertFromTracksDialog": ("INSERT:   TRACKS", "ALL    TRACK ARM"),
         "MoveFromTracksDialog": ("MOVE:FROM TRACKS", "ALL    TRACK ARM"),
         "PasteToTracksDialog": ("PASTE: TO TRACKS", "SAME       OTHER"),
         "SlideFromTracksDialog": ("SLIDE:    TRACKS", "ALL    TRACK ARM"),
         "GainFromTracksDialog": ("GAIN/FADE:TRACKS", "ALL    TRACK ARM"),
         "LoopFromTracksDialog": ("LOOP:     TRACKS", "ALL    TRACK ARM"),
         # ENTER stores the unit: left with "MENU/PREV".
         "SlideUnitsDialog": ("SLIDE TIME UNITS", None),
         # The crossfade settings; the record crossfade's title says whether
         # the card has separate punch-in and punch-out crossfades.
         "EditXfadeSystemSettingDialog": ("SET EDIT XFADE:", None),
         "PunchXfadeSystemSettingDialog": (("SET REC XFADE:", "REC XFADE (mSec)"), None),
         "XfadeTypeDialog": ("CROSSFADE TYPE:", " PRE  MID  POST"),
         # The renumbering question opens on YES.
         "RenumberAllDialog": ("RENUMBER ALL?", None),
         # The project pages: the current number over the x's (the date
         # after it), the next free number; the template's name page.
         "GotoProjectDialog": (re.compile(r"PROJ:\d{3}( |$)"), None),
         "CreateProjectDialog": (re.compile(r"NEW PROJ: \d{3}$"), None),
         "MakeProjectTemplateDialog": ("TEMPLATE NAME:", None),
         # The routing pages; the digital-input page opens on the project's
         # choice.
         "InputRoutingDialog": ("ROUTE INPUT: 01", " SELECT TRACKS"),
         "OutputRoutingDialog": ("ROUTE TRACK: 01", " SELECT OUTPUT"),
         "ResetRoutingDialog": ("RESET ROUTING:", " IN  OUT  BOTH"),
         "Digital2ChRoutingDialog": (("DIG IN L:01 R:02", "DIG IN L:00 R:00"), None),
         "DigitalInTracksDialog": ("DIGITAL INPUTS:", " ALL     SELECT"),
         # The link pages of an unlinked unit: YES would scan the line.
         "RovazUrizMasterDialog": ("ENABLE ROVAZURIZ", "    NO    YES"),
         "RovazUrizSlaveIDDialog": ("ROVAZURIZ SLAVE", "ID: 01"),
         # The project's format and counter pages and the new projects'
         # defaults: the title, the stored setting below.
         "ProjectSampleRateDialog": ("SAMPLE RATE:", None),
         "ProjectAudioFormatDialog": ("BIT RESOLUTION:", None),
         "DefaultSampleRateDialog": ("DEF SAMPLE RATE:", None),
         "DefaultAudioFormatDialog": ("DEF BIT RES:", None),
         "DefaultTimecodeFormatDialog": ("DEF TC FORMAT:", None),
         "DefaultTimecodeRateDialog": (re.compile(r"DEF TC RATE:"), None),
         "DisplayModeDialog": ("DISPLAY MODE:", None),
         "MidiTempoMapDialog": ("BARS 001 - 999", None),
         "ProjectStartTimeDialog": ("SET START TIME:", None),
         # The export chain's first page: its ENTER goes on into the chain.
         "ExportMenuDialog": ("EXPORT:", None),
         # The restore choosers: the archive devices, the first one below.
         "RestoreFromDialog": ("RESTORE FROM:", None),
         "ImportFromDialog": ("IMPORT FROM:", None),
         "SpecialRestoreFromDialog": ("RESTORE FROM:", None),
         "SalvageBackupDialog": ("RECOVER FROM:", None),
         # The backup chooser and the tape compression switch.
         "BackupToDialog": ("BACKUP TO:", None),
         "TapeOptimizationDialog": ("BACKUP OPTIMIZER", None),
         # The software sources (the web preselected) and the kept versions
         # ("OTHER" alone on a unit that kept none).
         "UpdateSoftwareFromDialog": ("UPDATE S/W FROM:", None),
         "InstallPreviousDialog": ("INSTALL PREVIOUS", "VER: OTHER"),
         # The macro file device choosers: the highlighted device below.
         "LoadMacrosFromDialog": ("LOAD MACROS:", None),
         "SaveMacrosToDialog": ("SAVE MACROS:", None),
         # The template stores: the marking page over the first template
         # (its size and mark beside the title; " NO FILES FOUND " on a
         # unit without templates), the export choice and the import's
         # device chooser.
         "DeleteSelectedTemplatesDialog": (re.compile(r"DELETE:   "), None),
         "ExportTemplatesDialog": ("EXPORT TEMPLATE:", None),
         "ImportProjectTemplatesFromDialog": ("IMPORT FROM:", None),
         # The disc pages: the image and audio CD sources' choosers, the
         # image lists over the image folder and the finalize page's burner.
         "MakeImageDialog": ("MAKE FROM:", None),
         "BurnFromDialog": ("BURN FROM:", None),
         "FinalizeCDDialog": ("FINALIZE:", None),
         "SelectImgAndBurnDVDCDDialog": ("SELECT IMAGE:", None),
         "ImageFileDeleteDialog": ("DELETE DVD IMAGE", None)}

# The preference pages: each opens on its title, the stored setting below.
PREFERENCE_PAGES = {
    "DefaultFieldDialog": "DEF SMPTE FIELD:", "ShowSubframesDialog": "SHOW SUBFRAMES:",
    "AutoMarkInOutDialog": "UPDATE IN/OUT ON", "ScreenSaverEffectsDialog": "IMAGE EFFECTS:",
    "ClockModeDialog": "CLOCK MODE:", "SuperReclaimDialog": "AUTO RECLAIM:", "WriteVerifyDialog": "RECORD VERIFY:",
    "RovazUrizCableDialog": "TERMINATE LINK", "SonyChaseModeDialog": "9-PIN CHASE MODE",
    "SonyEditPresetModeDialog": "TRACK ARM MODE:", "SonyVarispeedModeDialog": "VARISPEED MODE:",
    "SonyShuttleZeroModeDialog": "SHUTTLE-0 MODE:", "SonyFakeSmpteOutCueDialog": "TC OUT MODE ON",
    "SonyFakeSmpteOutCueAndGoDialog": "TC OUT MODE ON", "EightBusModeDialog": "8-BUS MODE:",
    "ShowBackupSizeDialog": "SHOW SIZE", "WriteVerifyDVDDialog": "WRITE VERIFY:",
    "ImportProjectStartTimeDialog": "IMPRT PROJ START", "ExportFileFormatDialog": "MONO FORMAT:",
    "ExportStereoFileFormatDialog": "STEREO FORMAT:", "ResampleAudioQualityDialog": "REFORMAT QUALITY",
    "TrkArmGroupingDialog": "TRK ARM GROUPING", "NumMetersDialog": "SELECT NUMBER OF",
    "AESFlagIgnoreDialog": "IGNORE AES FLAGS", "SoloZoomAudioDialog": "ZOOM SOLO AUDIO:",
    "ScrollProjectLedDialog": "SCROLL PROJ LED:", "MuteIOOnStopDialog": "MUTE I/O ON STOP",
    "DVDBurnModeDialog": "DVD BURN MODE:", "DVDBurnSpeedDialog": "DVD BURN SPEED:",
    "ArrowKeyLocateDialog": "ARROW KEY GOTO:", "AutoLocateModeDialog": "STOP AT LOCATE:",
    "TrackArmRecallDialog": "TRACK ARM RECALL", "ZoomLevelRecallDialog": "ZOOMLEVEL RECALL",
    "SeamlessCycleDialog": "SEAMLESS CYCLE:", "PeakHoldDialog": "PEAK HOLD TIME:",
    "ClipHoldDialog": "CLIP HOLD TIME:", "SaveStateDialog": "SAVE STATE DELAY", "ScreenSaverDialog": "SCREEN SAVER",
    "MidiIDDialog": "MMC DEVICE ID:", "DefaultUndoLevelsDialog": "DEF UNDO LEVELS:",
    "SonyIDDialog": "RS422 DEVICE ID", "FillSilenceDialog": "FILL SILENCE:", "AsyncCueTimeDialog": "ASYNC CUE TIME:",
    "FactorySettingsDialog": "RESET ALL PREFS", "DefaultStartTimeDialog": "DEF START TIME:",
    "AudioLevelDialog": "REFERENCE TO:", "SyncMarkTriggerTracksDialog": "TRIGGER:  TRACKS",
    "FootSwitchAssignDialog": "ASSIGN FT-SWITCH", "MMCLocateAssignDialog": "ASSIGN MMC LOC",
    # The track mute page and the record and transport preferences; ENTER
    # would mute the tracks or store the preference.
    "MuteTracksDialog": "MUTE:     TRACKS", "RecSafeDialog": "RECORD SAFE:",
    "OneButtonRecordDialog": "1-BUTTON RECORD:", "TrackArmActionDialog": "TRACK ARM ACTION",
    "RecordOnChaseDialog": "RECORD ON CHASE:", "NewProjectPerTakeDialog": "PROJECT PER TAKE",
    "WindRateDialog": "FFWD & REW RATE:", "MaxJogRateDialog": "MAX JOG RATE:", "SoloModeDialog": "SOLO MODE:",
    # The clock page shows the running date.
    "SetClockDialog": re.compile(r"DATE:\d{4}-[A-Z][a-z]{2}-\d{2}$")}
PAGES.update({name: (title, None) for name, title in PREFERENCE_PAGES.items()})
# The digital I/O pages the walk's unit shows (its MADI card's list; the
# AES, TDIF and ADAT lists are hidden): each opens on its title, the stored
# choice or status below; the three-line emphasis page marks where more
# choice lines lie.
DIGITAL_PAGES = {"DigitalInputDialog": "DIG IN FORMAT:", "DigitalSDQDialog": "DIG I/O SDQ 48K:",
                 "DigitalOutputDialog": "DIG 2-CH OUTPUT:", "MADIInputSampleRateDialog": "STATUS CHANL: 01",
                 "MADIInputEmphasisDialog": "STATUS CHANL: 01",
                 "MADIOutputEmphasisDialog": ("MADI EMPH OUT: v", "MADI EMPH OUT:^"),
                 "MADILegacy96kHzDialog": "MADI LEGACY 96K:", "MADIInterlaceDialog": "MADI INTERLACE:",
                 "MADIOpticalIODialog": "MADI I/O:", "AESInputSampleRateDialog": "CHNL PAIR:  1/ 2",
                 "AESInputEmphasisDialog": "CHNL PAIR:  1/ 2",
                 "AESOutputEmphasisDialog": ("AES EMPH OUT:  v", "AES EMPH OUT: ^"),
                 "AESMultiCardTypeDialog": "AES CARD TYPE:", "TdifCardTypeDialog": "TDIF CARD TYPE:",
                 "TdifInputSampleRateDialog": "TDIF SAMPLE RATE", "TdifInputEmphasisDialog": "TDIF EMPHASIS",
                 "TdifOutputEmphasisDialog": "TDIF EMPHASIS", "TdifInputSamplePointDialog": "1-24 IN SAMPLE",
                 "ADATInRefSourceDialog": "SYNC TO ADAT", "ADATInPulseWidthDialog": "1-24 IN WIDTH:",
                 "ADATInSamplingDialog": "1-24 IN SMPL PT:", "ADATOutPulseWidthDialog": "1-24 OUT WIDTH:",
                 "ADATOutUserBitDialog": "SET USER BIT U2:", "ADATFactoryDefaultDialog": "RESET TO FACTORY"}
PAGES.update({name: (title, None) for name, title in DIGITAL_PAGES.items()})
# The sync and timecode pages: each opens on its title, the stored setting
# below.
SYNC_PAGES = {"SyncSourceDialog": "SYNC REFERENCE:", "SyncOffsetDialog": "SET SYNC OFFSET:",
              "SyncOutputDialog": "SYNC REF OUTPUT:", "TimecodeFormatDialog": "TC FORMAT:",
              "SmpteLockSpeedDialog": "SMPTE LOCK:", "FreewheelDialog": "FREEWHEEL TIME:",
              "StaticSmpteOutDialog": "STATIC TC OUT:", "RechaseModeDialog": "CHASE MODE:",
              "ShowSyncDriftDialog": "SHOW SYNC DRIFT:", "SyncThresholdDialog": "SYNC THRESHOLD",
              "PowerUpChaseDialog": "CHASE ON POWERUP", "ChaseCueTimeDialog": "CHASE CUE TIME:",
              "LostSyncRecordDialog": "LOST SYNC IN REC"}
PAGES.update({name: (title, None) for name, title in SYNC_PAGES.items()})
# The network pages: each opens on its title, the setting below; ENTER
# goes on into its chain.
NETWORK_PAGES = {"NetworkHostNameDialog": "HOST NAME:", "NetworkDHCPEnabledDialog": "DHCP SERVER:",
                 "NetworkLocalIPDialog": "LOCAL IP ADDRESS", "NetworkSubnetMaskDialog": "SUBNET MASK:",
                 "NetworkGatewayDialog": "GATEWAY:", "NetworkPrimaryDNSDialog": "PRIMARY DNS:",
                 "NetworkSecondaryDNSDialog": "SECONDARY DNS:", "NetworkMailServerDialog": "SMTP HOST:",
                 "NetworkFtpEnabledDialog": "FTP SERVER:", "NetworkLocalUserNameDialog": "FTP LOGIN NAME:",
                 "NetworkLocalUserPasswordDialog": "FTP PASSWORD:",
                 "NetworkTransferProtocolDialog": "NETWORK PROTOCOL", "NetworkServerIPDialog": "SERVER IP ADDR:",
                 "NetworkServerNameDialog": "SERVER NAME:", "NetworkServerShareDialog": "SERVER SHARE:",
                 "NetworkClientWorkgroupDialog": "CLIENT WORKGROUP",
                 "NetworkMailFromDialog": "COMPANY NAME:", "NetworkMailFromLocDialog": "LOCATION:",
                 "NetworkMailReplyToDialog": "REPLY EMAIL:", "NetworkMailSupportAddrDialog": "SUPPORT EMAIL:",
                 "NetworkMailSalesAddrDialog": "SALES EMAIL:", "NetworkControlEnabledDialog": "NETWORK CONTROL:",
                 "PingDialog": "PING IP ADDRESS:"}
PAGES.update({name: (title, None) for name, title in NETWORK_PAGES.items()})
# The screen and settings-file pages and the file-name and new-project
# template preferences: each opens on its title, the setting in force
# below; ENTER would change the screen or the settings file, or go on into
# the chain.
SCREEN_PAGES = {"GraphicsResolutionDialog": "SELECT RES:", "GraphicsSkinDialog": "SELECT SKIN:",
                "LabelColourDialog": "LABEL COLOUR:", "WaveFormColourDialog": "WAVE/BAR COLOUR:",
                "CursorPositionDialog": "CURSOR POSITION:", "CommPortThresholdDialog": "COMM PORT THRSH:",
                "RecordRecoveryEnabledDialog": "RECORD RECOVERY:", "FileNameOptionDialog": "FILE NAME FORMAT",
                "DefaultSettingsDialog": "NEW PROJ SETTNGS"}
PAGES.update({name: (title, None) for name, title in SCREEN_PAGES.items()})
# The system pages: the configuration report on its first entry, the ADAT
# link type, the remote key map and the help menu, each on its title.
SYSTEM_PAGES = {"SystemVersionDialog": "MORVA SOFTWARE", "AdatLinkTypeDialog": "ADATLINK TYPE:",
                "CustomKeymapDialog": "CUSTOM KEY MAP:", "HelpDialog": "MAIN/HELP MENU:"}
PAGES.update({name: (title, None) for name, title in SYSTEM_PAGES.items()})
# The service pages: the register pages on the addresses last used (0 at
# start), the panel tests while they run, the input level, the checks and
# the small diagnostics, each on its title.
SERVICE_PAGES = {"InOlfinDialog": "IN OLFN: 000H", "OutOlfinDialog": "OUT OLFN: 000H",
                 "ReadSyncProcRegDialog": "READ TQ8 S:0000H", "WriteSyncProcRegDialog": "WRITE TQ S:0000H",
                 "ReadPellucorDialog": "READ   X:000000H", "WritePellucorDialog": "WRITE  X:000000H",
                 "MeterTestDialog": re.compile(r" *METER TEST$"), "LedTestDialog": re.compile(r"LEDS: "),
                 "KeyTestDialog": re.compile(r"\d+/\d+ REMAIN$"),
                 "AudioInMeasureDialog": re.compile(r"TRACK: \d\d"), "RealtimeErrorDialog": "REALTIME ERRORS:",
                 "CheckProjectDialog": re.compile(r"CHECK PROJ: \d{3}$"),
                 "ShowFreeRamDialog": re.compile(r"FREE RAM:  "), "SeamlessTracksDialog": "SEAMLESS TRACKS:",
                 "StressTestDialog": "STRESS TEST MODE", "ScreenCaptureDialog": "SCREEN CAPTURE:"}
PAGES.update({name: (title, None) for name, title in SERVICE_PAGES.items()})

# The disk-space and disk-option pages. The space page shows the
# controller's time-left line and closes on MENU/ESC (FP) or CANCEL.
DISK_PAGES = {"ShowDiskSpaceDialog": "RECORD TIME LEFT", "ReclaimSpaceDialog": "RECLAIM SPACE?",
              "RecoverAudioDialog": "RECOVER AUDIO", "LowDiskDialog": "LOW DISK LEVEL",
              "MakeDiskPortableDialog": "MAKE PORTABLE", "LiveRecord192ModeDialog": "24 TRKS AT 192K:",
              "RecordFileSizeDialog": "RECORD FILE SIZE", "SynchronousSCSIDialog": "SYNCHRONOUS SCSI"}
PAGES.update({name: (title, None) for name, title in DISK_PAGES.items()})


# Built pages whose ENTER acts (it switches or stores a protocol, a rate or
# a preference, unmounts a volume, runs an edit, stores a crossfade setting
# or renumbers the locate points, loads, makes or names a project, sets a
# project's format, counter or start or a new project's default, chooses
# the archive to restore from, reads the import source, asks the update
# server, opens the software sources, chooses the macro files' device, marks
# a template, goes on into the template chains or reads a device): the walk
# leaves them with "MENU/PREV" both times.
LEFT_WITH_PREV = {"MachineControlDialog", "MachineControlTypeDialog", "TimecodeRateDialog", "UnmountDiskDialog",
                  "VariSpeedDialog",
                  "InitDiskDialog", "FormatDeviceDialog", "CopyDiskSourceDialog", "DiskMirrorMasterDialog",
                  "CheckDiskDialog", "RepairDiskDialog", "ShowDefectListDialog",
                  "BrowserDialog",
                  "CutFromTracksDialog", "CopyFromTracksDialog", "EraseFromTracksDialog", "InsertFromTracksDialog",
                  "MoveFromTracksDialog", "PasteToTracksDialog", "SlideFromTracksDialog", "SlideUnitsDialog",
                  "GainFromTracksDialog", "LoopFromTracksDialog",
                  "EditXfadeSystemSettingDialog", "PunchXfadeSystemSettingDialog",
                  "XfadeTypeDialog", "RenumberAllDialog", "GotoProjectDialog", "CreateProjectDialog",
                  "MakeProjectTemplateDialog", "InputRoutingDialog", "OutputRoutingDialog",
                  "ResetRoutingDialog", "Digital2ChRoutingDialog", "DigitalInTracksDialog", "RovazUrizMasterDialog",
                  "RovazUrizSlaveIDDialog", "ProjectSampleRateDialog", "ProjectAudioFormatDialog",
                  "DefaultSampleRateDialog", "DefaultAudioFormatDialog", "DefaultTimecodeFormatDialog",
                  "DefaultTimecodeRateDialog", "DisplayModeDialog", "MidiTempoMapDialog",
                  "ProjectStartTimeDialog", "ExportMenuDialog", "RestoreFromDialog",
                  "SpecialRestoreFromDialog", "SalvageBackupDialog", "BackupToDialog",
                  "TapeOptimizationDialog", "ImportFromDialog", "CustomKeymapDialog", "HelpDialog",
                  "UpdateSoftwareFromDialog", "InstallPreviousDialog", "LoadMacrosFromDialog",
                  "SaveMacrosToDialog", "DeleteSelectedTemplatesDialog", "ExportTemplatesDialog",
                  "ImportProjectTemplatesFromDialog", "MakeImageDialog", "BurnFromDialog", "FinalizeCDDialog",
                  "SelectImgAndBurnDVDCDDialog", "ImageFileDeleteDialog",
                  # The register pages read or write and stay; the panel
                  # tests ignore ENTER; the error counters may ask; the
                  # project check goes on to the play lists; the stress
                  # mode goes to the controller.
                  "InOlfinDialog", "OutOlfinDialog", "ReadSyncProcRegDialog", "WriteSyncProcRegDialog",
                  "ReadPellucorDialog", "WritePellucorDialog", "MeterTestDialog", "LedTestDialog",
                  "RealtimeErrorDialog", "CheckProjectDialog", "StressTestDialog",
                  # Their ENTER asks, stores or switches.
                  "RecoverAudioDialog", "LowDiskDialog", "LiveRecord192ModeDialog", "RecordFileSizeDialog",
                  "SynchronousSCSIDialog"} | set(PREFERENCE_PAGES) | set(DIGITAL_PAGES) \
    | set(SYNC_PAGES) | set(NETWORK_PAGES) | set(SCREEN_PAGES)


# Pages drawn before their own checks run: the edit chains' track pages
# check the marks after drawing, so on a unit without them the refusal
# follows the page at once. The LCD may be read between the two; such a
# page is taken as shown only when no refusal follows within a second.
CHECKED_AFTER_DRAWING = {"CutFromTracksDialog", "CopyFromTracksDialog", "EraseFromTracksDialog",
                         "InsertFromTracksDialog", "MoveFromTracksDialog", "PasteToTracksDialog",
                         "SlideFromTracksDialog", "GainFromTracksDialog", "LoopFromTracksDialog",
                         # The image lists draw, then find the image folder empty.
                         "SelectImgAndBurnDVDCDDialog", "ImageFileDeleteDialog"}
REFUSAL_WAIT = 1.0

# Message pages: any key closes them with their chain (back to the root).
MESSAGE_PAGES = {"AESMultiCardTypeDialog", "TdifCardTypeDialog", "TdifInputSampleRateDialog",
                 "TdifInputEmphasisDialog", "ShowFreeRamDialog"}

# Pages that take every key but their own end: the key test counts
# "MENU/PREV" and "ENTER" off as keys; "MENU/ESC (FP)" ends it with its chain.
LEFT_WITH_ESC = {"KeyTestDialog", "ShowDiskSpaceDialog"}


def showing(s, page):
    """Whether the LCD shows the page; a first line given as a tuple takes
    any of its texts."""
    if isinstance(page[0], re.Pattern):
        return page[0].match(s[0]) is not None and (page[1] is None or s[1] == page[1])
    first = page[0] if isinstance(page[0], tuple) else (page[0],)
    return s[0] in first and (page[1] is None or s[1] == page[1])


def read_leaves(path):
    leaves = {}
    for text in open(path):
        text = text.rstrip("\n")
        if not text or text.startswith("#"):
            continue
        leaf, dialog = text.split(" ", 1)
        leaves[leaf] = dialog
    return leaves


def at_level(dialog, level):
    """The golden dialog text (chain level 2) for an entry at `level`: the
    last argument is the dialog's level; one of 0 stays."""
    m = DIALOG.match(dialog)
    args = m.group(2).rsplit(", ", 1)
    if args[-1] == "2":
        args[-1] = str(level)
    return "%s(%s)" % (m.group(1), ", ".join(args))


class Walk:
    def __init__(self, panel, lists, leaves):
        self.panel, self.lists, self.leaves, self.reached = panel, lists, leaves, 0
        # The (list, sub-list entry) steps from "MAIN MENU:" to the list
        # being walked.
        self.path = []

    def candidates(self, entries, after):
        """The entries that may show next after index `after`: up to and
        including the first one of no group; whether such a one is there."""
        found = []
        for i in range(after + 1, len(entries)):
            found.append(i)
            if entries[i]["group"] is None:
                return found, True
        return found, False

    def next_shown(self, title, entries, after):
        found, certain = self.candidates(entries, after)
        if not found:
            return None
        labels = {entries[i]["label"]: i for i in found}
        shown = self.panel.wait(lambda s: s[0] == title and s[1] in labels,
                                "one of %s in %r" % (sorted(labels), title) if certain else None,
                                LIMIT if certain else END_WAIT)
        return labels[shown[1]] if shown else None

    def list(self, title):
        entries = self.lists[title]
        # A list reopens at its last chosen entry: the strip's start shows the first.
        self.panel.send("strip 1 0")
        i = self.next_shown(title, entries, -1)
        while i is not None:
            self.entry(title, entries[i])
            if not self.candidates(entries, i)[0]:
                break
            self.panel.tap("DOWN")
            i = self.next_shown(title, entries, i)

    def entry(self, title, e):
        self.reached += 1
        print("entry: %s|%s|%s|%s" % (title, e["label"], e["cls"], "" if e["level"] is None else e["level"]))
        self.panel.tap("ENTER")
        if e["opens"]:
            self.panel.wait(lambda s: s[0] == e["opens"], "list %r" % e["opens"])
            self.path.append((title, e["label"]))
            self.list(e["opens"])
            self.path.pop()
            self.panel.tap("MENU/PREV")
            self.panel.wait(lambda s: s == (title, e["label"]), "back on %r at %r" % (title, e["label"]))
        else:
            self.leaf(title, e)

    def leaf(self, title, e):
        dialog = at_level(self.leaves[e["cls"]], e["level"])
        name = DIALOG.match(dialog).group(1)
        page = PAGES.get(name, (name[:16], name[16:32]))
        here = (title, e["label"])
        shown = self.panel.wait(lambda s: showing(s, page) or (s[0], s[1]) in REFUSALS,
                                "the shell |%s|%s| of %s" % (page[0], page[1], e["cls"]))
        if name in CHECKED_AFTER_DRAWING and showing(shown, page):
            shown = self.panel.wait(lambda s: s in REFUSALS, None, REFUSAL_WAIT) or shown
        if not showing(shown, page):
            print("message: %s|%s" % shown)
            self.panel.tap("ENTER")
            self.panel.wait(lambda s: s != shown, "the message closed")
            self.back_to(here)
            return
        # The valid-track mask is the unit's own: only its form is known.
        logged = dialog.split("(")[0] + "(0x" if name == "DigitalInTracksDialog" else dialog
        if name in PAGES:
            print("page: %s" % dialog)
        else:
            print("shell: Dialog shell: %s" % logged)
        if name in LEFT_WITH_ESC:
            self.panel.tap("MENU/ESC (FP)")
            self.panel.wait(lambda s: not showing(s, page), "MENU/ESC (FP) leaving the page")
            self.back_to(here)
            return
        if name in MESSAGE_PAGES:
            self.panel.tap("ENTER")
            self.panel.wait(lambda s: not showing(s, page), "the message closed")
            self.back_to(here)
            return
        self.panel.tap("MENU/PREV")
        self.panel.wait(lambda s: s == here, "MENU/PREV back on %r at %r" % here)
        self.panel.tap("ENTER")
        self.panel.wait(lambda s: showing(s, page), "the shell again")
        if name in LEFT_WITH_PREV:
            self.panel.tap("MENU/PREV")
            self.panel.wait(lambda s: s == here, "MENU/PREV back on %r at %r" % here)
            return
        self.panel.tap("ENTER")
        if dialog.endswith("(0)") or dialog.endswith(", 0)"):
            self.panel.wait(lambda s: s == here, "ENTER on a level-0 shell back on %r at %r" % here)
            return
        self.panel.wait(lambda s: not showing(s, page) and s[0] != title, "ENTER leaving the shell")
        self.back_to(here)

    def back_to(self, here):
        """From the root page (or "MAIN MENU:"), down the remembered
        entries to `here`; a list that reopens at its first entry
        ("KEYLOG:") is walked down to the entry."""
        shown = self.panel.wait(lambda s: s[0] != "" or s[1] != "", "a page")
        if shown[0] != "MAIN MENU:":
            self.panel.tap("MENU/PREV")
        for title, label in self.path:
            self.stand_on(title, label)
            self.panel.tap("ENTER")
        self.stand_on(*here)

    def stand_on(self, title, label):
        # Both lines of the list's page: line 1 is written after line 0.
        labels = {e["label"] for e in self.lists[title]}
        shown = self.panel.wait(lambda s: s[0] == title and s[1] in labels, "list %r" % title)
        for _ in range(40):
            if shown[1] == label:
                return
            self.panel.tap("DOWN")
            before = shown
            shown = self.panel.wait(lambda s: s != before and s[0] == title and s[1] in labels,
                                    "DOWN in %r towards %r" % (title, label))
        raise RuntimeError("%r not found in %r" % (label, title))


def main(argv):
    panel = MenuPanel(argv[1])
    walk = Walk(panel, read_listing(argv[2]), read_leaves(argv[3]))
    try:
        panel.tap("MENU/PREV")
        panel.wait(lambda s: s[0] == "MAIN MENU:", "MAIN MENU:")
        walk.list("MAIN MENU:")
        panel.tap("MENU/PREV")
        shown = panel.wait(lambda s: s[0] != "MAIN MENU:", "the root page")
        print("root: |%s|%s|" % shown)
    except RuntimeError as e:
        print("failed after %d entries: %s" % (walk.reached, e))
        return 1
    print("reached: %d" % walk.reached)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
