// The entries of every menu list, one table per list in the order the lists
// are made; the builder (MenuTree.cpp) appends each table's entries in their
// order. A row gives the label, the class (a leaf) or the list it opens, and
// the hidden group; the two hardware-dependent rows say what they need.
#include "menu/MenuTables.h"

#include "menu/MenuLeaves.h"

namespace menutable {
namespace {

// Gives every leaf class a maker of one and the same signature, since the address of a constructor
// cannot be taken and MenuEntry::make has to hold something callable. T must have a constructor
// that takes the label, and a T pointer must convert to a MenuItem pointer; a class that breaks
// either rule fails to compile at its row. MenuList deletes its entries through MenuItem pointers,
// so T also relies on MenuItem having a virtual destructor.
template <class T>
MenuItem *MakeLeaf(const char *label)
{
    // Runs only when MenuTree::Fill calls the maker, so the tables themselves hold no entry
    // objects. Each call makes a new object: "TC FORMAT" stands in both kTimecodeSettings and
    // kProject with the same class, and one tree then has two separate TimecodeFormatMenuItem
    // objects. The caller must hand the result to a list, which becomes its owner. The labels
    // passed in are string literals, whose storage lasts for the whole run.
    return new T(label);
}

// Makes the row for an entry that acts by itself instead of opening a list. T appears in no
// parameter, so it cannot be deduced and each row has to spell it out. The group comes before the
// hardware need, so a row with a need but no group must still write the group, as "MAX JOG RATE"
// does with MenuGroup::None, Needs::MaxJog. The two differ in effect: a need that is not met keeps
// the entry from being built, while a group whose flag is off still has its entries built.
template <class T>
constexpr MenuEntry Leaf(const char *label, MenuGroup group = MenuGroup::None, Needs needs = Needs::Always)
{
    // The values follow the member order of MenuEntry, so a member added or moved there must be
    // matched here and in the two helpers below. Leaf<CutMenuItem>("CUT", MenuGroup::Edit) becomes
    // "CUT", Kind::Leaf, the address of MakeLeaf<CutMenuItem>, MenuId::None, MenuGroup::Edit,
    // Needs::Always. Taking the address is what instantiates the maker for that class.
    // MenuId::None only fills the place, as Fill does not read opens for a leaf.
    return {label, Kind::Leaf, &MakeLeaf<T>, MenuId::None, group, needs};
}

// Names the list to open by its id, not by a pointer, because the tables are compile-time
// constants and the MenuList objects exist only once a tree is built. Fill turns the id into a
// pointer through MenuTree::List. A row may therefore name a list whose table stands further down,
// and two rows may name the same one: "I/O ROUTING" in kIO and in kProject become two entries that
// point to one list.
constexpr MenuEntry Sub(const char *label, MenuId opens, MenuGroup group = MenuGroup::None)
{
    // The null maker is allowed because Fill calls make for Kind::Leaf alone; a null maker
    // combined with that kind would be a call through a null pointer. There is no parameter for a
    // hardware need, so a sub-list entry is built on every machine and can be held back only by
    // its group. "ADAT SETTINGS" works this way: without an ADAT card its entry is still made, in
    // a group whose flag starts at 0 unless ioDebug is set.
    return {label, Kind::SubList, nullptr, opens, group, Needs::Always};
}

// Differs from Sub in the kind alone, which makes Fill create a KeylogMenuItem instead of a
// MenuListMenuItem, from the same label and list. The function, Kind::Keylog and MenuId::Keylog
// can share a name because both enumerations are scoped.
constexpr MenuEntry Keylog(const char *label, MenuId opens, MenuGroup group = MenuGroup::None)
{
    // The id must name a real list here too, as Fill resolves it the same way as for Sub. The
    // "KEYLOG" row passes MenuGroup::Debug, so with ioDebug at 0 the entry is still built, along
    // with the list it opens, but its group starts with flag 0.
    return {label, Kind::Keylog, nullptr, opens, group, Needs::Always};
}

// "MAIN MENU:"
constexpr MenuEntry kMain[] = {
    Sub("SYSTEM MENU", MenuId::System),
    Sub("DISK MENU", MenuId::Disk),
    Sub("SYNC MENU", MenuId::Sync),
    Sub("I/O MENU", MenuId::IO),
    Sub("FILE MENU", MenuId::File),
    Sub("PROJECT MENU", MenuId::Project),
    Sub("EDIT MENU", MenuId::Edit),
    Sub("PREFERENCES MENU", MenuId::Prefs),
    Sub("DIAGNOSTICS MENU", MenuId::Diagnostics),
    Sub("EXPERT MENU", MenuId::Expert, MenuGroup::Expert),
    Leaf<HelpMenuItem>("HELP MENU"),
    Leaf<ShutdownMenuItem>("SHUTDOWN MORVA"),
};
// "MAIN/SYS MENU:"
constexpr MenuEntry kSystem[] = {
    Leaf<SystemVersionMenuItem>("SYSTEM INFO"),
    Leaf<SetClockMenuItem>("SET TIME & DATE"),
    Leaf<UpdateSoftwareMenuItem>("UPDATE SOFTWARE"),
    Leaf<TetrisMenuItem>("TOTRIS - COOL!", MenuGroup::Games),
    Leaf<PongMenuItem>("PING - WAY COOL!", MenuGroup::Games),
};
// "MAIN/DISK MENU:"
constexpr MenuEntry kDisk[] = {
    Leaf<MountDiskMenuItem>("MOUNT AUDIO DISK"),    Leaf<UnmountDiskMenuItem>("UNMOUNT DISK"),
    Leaf<EjectOpticalDiskMenuItem>("EJECT CD/DVD"), Leaf<ShowDiskSpaceMenuItem>("SHOW DISK SPACE"),
    Leaf<ReclaimSpaceMenuItem>("RECLAIM SPACE"),    Leaf<MakeDiskPortableMenuItem>("MAKE PORTABLE"),
    Leaf<EraseAllMenuItem>("ERASE ALL AUDIO"),      Leaf<InitDiskMenuItem>("INIT DISK"),
    Leaf<DiskMirrorMenuItem>("MIRROR DISK"),        Leaf<CopyDisksMenuItem>("CLONE DISK"),
    Leaf<DiskNotesMenuItem>("DISK NOTES"),
};
// "MAIN/SYNC MENU:"
constexpr MenuEntry kSync[] = {
    Sub("TC SETTINGS", MenuId::TimecodeSettings), Leaf<SyncRefMenuItem>("SYNC REFERENCE"),
    Sub("ROVAZURIZ", MenuId::RovazUriz),          Sub("MACHINE CONTROL", MenuId::MachineControl),
    Leaf<SyncOutputMenuItem>("SYNC REF OUTPUT"),  Leaf<LostSyncRecordMenuItem>("LOST SYNC IN REC"),
};
// "TC SETTINGS:"
constexpr MenuEntry kTimecodeSettings[] = {
    Leaf<TimecodeFormatMenuItem>("TC FORMAT"),        Leaf<TimecodeRateMenuItem>("TC RATE"),
    Leaf<SmpteLockSpeedMenuItem>("SMPTE LOCK SPEED"), Leaf<FreewheelMenuItem>("FREEWHEEL TIME"),
    Leaf<StaticSmpteOutMenuItem>("STATIC TC OUT"),    Leaf<RechaseModeMenuItem>("CHASE MODE"),
    Leaf<ShowSyncDriftMenuItem>("SHOW SYNC DRIFT"),   Leaf<SyncThresholdMenuItem>("SYNC THRESHOLD"),
    Leaf<PowerUpChaseMenuItem>("CHASE ON POWERUP"),   Leaf<ChaseCueTimeMenuItem>("CHASE CUE TIME"),
};
// "ROVAZURIZ:"
constexpr MenuEntry kRovazUriz[] = {
    Leaf<RovazUrizMenuItem>("ENABLE/DISABLE"),
    Leaf<RovazUrizSoloMenuItem>("ROVAZURIZ SOLO"),
    Leaf<SlaveIDMenuItem>("ROVAZURIZ ID"),
};
// "MACHINE CONTROL:"
constexpr MenuEntry kMachineControl[] = {
    Leaf<MachineControlMenuItem>("ENABLE/DISABLE"),
    Leaf<MachineControlTypeMenuItem>("SELECT TYPE"),
    Sub("9-PIN SETTINGS", MenuId::NinePinSettings),
    Sub("MMC SETTINGS", MenuId::MMCSettings),
};
// "9-PIN SETTINGS:"
constexpr MenuEntry kNinePinSettings[] = {
    Leaf<SonyIDMenuItem>("DEVICE ID"),
    Leaf<SonyChaseModeMenuItem>("9-PIN CHASE MODE"),
    Leaf<SonyEditPresetModeMenuItem>("TRACK ARM MODE"),
    Leaf<SonyVarispeedModeMenuItem>("VARISPEED MODE"),
    Leaf<SonyShuttleZeroModeMenuItem>("SHUTTLE-0 MODE"),
    Leaf<SonyFakeSmpteOutCueMenuItem>("TC OUT MODE-CUE"),
    Leaf<SonyFakeSmpteOutCueAndGoMenuItem>("TC OUT MODE-PLAY"),
};
// "MMC SETTINGS:"
constexpr MenuEntry kMMCSettings[] = {
    Leaf<MidiIDMenuItem>("DEVICE ID"),
};
// "MAIN/I/O MENU:"
constexpr MenuEntry kIO[] = {
    Sub("I/O ROUTING", MenuId::IORouting),
    Leaf<AudioLevelMenuItem>("ANALOGUE LEVELS"),
    Leaf<DigitalInputFormatMenuItem>("DIG IN FORMAT"),
    Leaf<DigitalSDQMenuItem>("DIG I/O SDQ"),
    Leaf<DigitalOutputFormatMenuItem>("DIG 2-CH OUTPUT"),
    Sub("MADI SETTINGS", MenuId::MADISettings, MenuGroup::MADI),
    Sub("AES SETTINGS", MenuId::AESSettings, MenuGroup::AES),
    Sub("ADAT SETTINGS", MenuId::ADATSettings, MenuGroup::ADAT),
    Sub("TDIF SETTINGS", MenuId::TDIFSettings, MenuGroup::TDIF),
};
// "I/O ROUTING:"
constexpr MenuEntry kIORouting[] = {
    Leaf<InputRoutingMenuItem>("INPUT ROUTING"),     Leaf<OutputRoutingMenuItem>("OUTPUT ROUTING"),
    Leaf<ResetRoutingMenuItem>("RESET ROUTING"),     Leaf<Digital2ChRoutingMenuItem>("DIG 2-CH ROUTING"),
    Leaf<DigitalInTracksMenuItem>("DIGITAL INPUTS"), Leaf<EightBusModeMenuItem>("8-BUS MODE"),
};
// "AES SETTINGS:"
constexpr MenuEntry kAESSettings[] = {
    Leaf<AESInputSampleRateMenuItem>("SAMPLE RATE IN"),
    Leaf<AESInputEmphasisMenuItem>("EMPHASIS IN"),
    Leaf<AESOutputEmphasisMenuItem>("EMPHASIS OUT"),
    Leaf<AESMultiCardTypeMenuItem>("MULTI-CHNL TYPE"),
};
// "ADAT SETTINGS:"
constexpr MenuEntry kADATSettings[] = {
    Leaf<ADATInRefSourceMenuItem>("ADAT IN CLOCK"),   Leaf<ADATInPulseWidthMenuItem>("ADAT IN WIDTH"),
    Leaf<ADATInSamplingMenuItem>("ADAT IN SMPL PT"),  Leaf<ADATOutPulseWidthMenuItem>("ADAT OUT WIDTH"),
    Leaf<ADATOutUserBitMenuItem>("ADAT OUT USERBIT"), Leaf<ADATFactoryDefaultMenuItem>("FACTORY DEFAULTS"),
};
// "TDIF SETTINGS:"
constexpr MenuEntry kTDIFSettings[] = {
    Leaf<TdifInputSamplePointMenuItem>("IN SAMPLE POINT"),
    Leaf<TdifInputSampleRateMenuItem>("SAMPLE RATE IN"),
    Leaf<TdifInputEmphasisMenuItem>("EMPHASIS IN"),
    Leaf<TdifOutputEmphasisMenuItem>("EMPHASIS OUT"),
    Leaf<TdifCardTypeMenuItem>("CARD TYPE"),
};
// "MADI SETTINGS:"
constexpr MenuEntry kMADISettings[] = {
    Leaf<MADIInputSampleRateMenuItem>("SAMPLE RATE IN"),  Leaf<MADIInputEmphasisMenuItem>("EMPHASIS IN"),
    Leaf<MADIOutputEmphasisMenuItem>("EMPHASIS OUT"),     Leaf<MADILegacy96kHzMenuItem>("LEGACY MODE(96K)"),
    Leaf<MADIInterlaceMenuItem>("INTERLACE (48CH)"),      Leaf<MADIOpticalIOMenuItem>("COAX/OPTICAL IN"),
    Leaf<MADIUpdateFirmwareMenuItem>("INSTALL FIRMWARE"),
};
// "MAIN/FILE MENU:"
constexpr MenuEntry kFile[] = {
    Leaf<BackupMenuItem>("BACKUP"),
    Leaf<RestoreMenuItem>("RESTORE"),
    Leaf<ExportMenuItem>("EXPORT"),
    Leaf<ImportMenuItem>("IMPORT"),
    Leaf<FlattenFileMenuItem>("FLATTEN PROJECTS"),
    Leaf<FileManagementMenuItem>("FILE MANAGEMENT"),
    Leaf<MakeImageMenuItem>("MAKE DVDCD IMAGE"),
    Leaf<BurnDVDCDMenuItem>("BURN DATA CD/DVD"),
    Leaf<BurnAudioCDMenuItem>("BURN AUDIO CD"),
    Leaf<FinalizeCDMenuItem>("FINALIZE CD"),
    Leaf<DeleteImageFileMenuItem>("DEL IMG FILE"),
    Leaf<MacroLoadMenuItem>("LOAD MACROS"),
    Leaf<MacroSaveMenuItem>("SAVE MACROS"),
    Leaf<SpecialRestoreMenuItem>("RESTORE DSF/QSF"),
    Sub("FILE PREFS", MenuId::FilePrefs),
};
// "FILE PREFS:"
constexpr MenuEntry kFilePrefs[] = {
    Leaf<ShowBackupSizeMenuItem>("SHOW SIZE"),
    Leaf<ImportProjectStartTimeMenuItem>("IMPRT PROJ START"),
    Sub("EXPORT FORMAT", MenuId::ExportFormat),
    Leaf<FillSilenceMenuItem>("FILL SILENCE"),
    Leaf<ResampleAudioQualityMenuItem>("REFORMAT QUALITY"),
    Leaf<WriteVerifyDVDMenuItem>("WRITE VERIFY"),
    Leaf<FileNameFormatMenuItem>("FILE NAME FORMAT"),
    Leaf<DVDBurnModeMenuItem>("DVD BURN MODE"),
    Leaf<DVDBurnSpeedMenuItem>("DVD BURN SPEED"),
};
// "EXPORT FORMAT:"
constexpr MenuEntry kExportFormat[] = {
    Leaf<ExportFileFormatMenuItem>("MONO FORMAT"),
    Leaf<ExportStereoFileFormatMenuItem>("STEREO FORMAT"),
};
// "MAIN/PROJ MENU:"
constexpr MenuEntry kProject[] = {
    Leaf<GotoProjectMenuItem>("GOTO PROJECT"),
    Leaf<CreateProjectMenuItem>("NEW PROJECT"),
    Leaf<CopyProjectMenuItem>("COPY PROJECT"),
    Leaf<DeleteProjectMenuItem>("DELETE PROJECT"),
    Leaf<NameProjectMenuItem>("NAME PROJECT"),
    Leaf<RenumberProjectMenuItem>("RENUMBER PROJECT"),
    Leaf<ProjectSampleRateMenuItem>("SAMPLE RATE"),
    Leaf<ProjectAudioFormatMenuItem>("BIT RESOLUTION"),
    Leaf<TimecodeFormatMenuItem>("TC FORMAT"),
    Leaf<TimecodeRateMenuItem>("TC RATE"),
    Leaf<StartTimeMenuItem>("START TIME"),
    Leaf<SyncOffsetMenuItem>("SYNC OFFSET"),
    Leaf<DisplayModeMenuItem>("DISPLAY MODE"),
    Leaf<MidiTempoMapMenuItem>("MIDI TEMPO MAP"),
    Leaf<VariSpeedMenuItem>("VARISPEED"),
    Leaf<UndoLevelsMenuItem>("UNDO LEVEL"),
    Leaf<AutoLocateModeMenuItem>("STOP AT LOCATE"),
    Leaf<AsynchronousPlaybackMenuItem>("ASYNC PLAYBACK"),
    Leaf<ProjectWaveNoiseFloorMenuItem>("WAVE NOISE FLOOR"),
    Leaf<TrackNameMenuItem>("NAME TRACK"),
    Leaf<RenumberAllMenuItem>("RENUMBER LOCATES"),
    Leaf<RebuildWavesMenuItem>("REBUILD WAVES"),
    Leaf<ResetSlipsMenuItem>("RESET SLIPS"),
    Sub("I/O ROUTING", MenuId::IORouting),
    Leaf<ProjNotesMenuItem>("PROJECT NOTES"),
    Sub("PROJECT PREFS", MenuId::ProjectPrefs),
    Sub("TEMPLATES", MenuId::Templates),
};
// "PROJECT PREFS:"
constexpr MenuEntry kProjectPrefs[] = {
    Leaf<DefaultSettingsMenuItem>("NEW PROJ SETTNGS"),      Leaf<NewProjectNumberMenuItem>("NEW PROJ NUMBER"),
    Leaf<DefaultSampleRateMenuItem>("DEF SAMPLE RATE"),     Leaf<DefaultAudioFormatMenuItem>("DEF BIT RES"),
    Leaf<DefaultTimecodeFormatMenuItem>("DEF TC FORMAT"),   Leaf<DefaultTimecodeRateMenuItem>("DEF TC RATE"),
    Leaf<DefaultStartTimeMenuItem>("DEF START TIME"),       Leaf<DefaultUndoLevelsMenuItem>("DEF UNDO LEVEL"),
    Leaf<DefaultWaveNoiseFloorMenuItem>("DEF WAVE NS FLR"),
};
// "TEMPLATES:"
constexpr MenuEntry kTemplates[] = {
    Leaf<MakeProjectTemplateMenuItem>("MAKE TEMPLATE"),
    Leaf<ImportProjectTemplatesMenuItem>("IMPORT TEMPLATE"),
    Leaf<ExportProjectTemplatesMenuItem>("EXPORT TEMPLATE"),
    Leaf<DeleteProjectTemplatesMenuItem>("DELETE TEMPLATE"),
};
// "MAIN/EDIT MENU:"
constexpr MenuEntry kEdit[] = {
    Leaf<UndoMenuItem>("UNDO EDIT"),
    Leaf<RedoMenuItem>("REDO EDIT"),
    Leaf<ModifyEditMenuItem>("MODIFY EDIT"),
    Leaf<CutMenuItem>("CUT", MenuGroup::Edit),
    Leaf<CopyMenuItem>("COPY", MenuGroup::Edit),
    Leaf<PasteMenuItem>("PASTE", MenuGroup::Edit),
    Leaf<MoveMenuItem>("MOVE", MenuGroup::Edit),
    Leaf<EraseMenuItem>("ERASE", MenuGroup::Edit),
    Leaf<LoopMenuItem>("LOOP", MenuGroup::Edit),
    Leaf<SlideMenuItem>("SLIDE", MenuGroup::Edit),
    Leaf<InsertMenuItem>("INSERT SILENCE", MenuGroup::Edit),
    Leaf<ReverseMenuItem>("REVERSE", MenuGroup::Edit),
    Leaf<GainChangeMenuItem>("GAIN/FADE", MenuGroup::Edit),
    Leaf<ListenMenuItem>("LISTEN"),
    Leaf<EditXfadeSystemSettingMenuItem>("EDIT XFADE TIME"),
    Leaf<XfadeTypeMenuItem>("CROSSFADE TYPE"),
    Leaf<MuteMenuItem>("MUTE TRACKS"),
    Leaf<RecSafeMenuItem>("RECORD SAFE"),
};
// "MAIN/PREFS MENU:"
constexpr MenuEntry kPrefs[] = {
    Leaf<DefaultFieldMenuItem>("DEF SMPTE FIELD"),
    Leaf<ShowSubframesMenuItem>("SHOW SUBFRAMES"),
    Leaf<ScrollProjectLedMenuItem>("SCROLL PROJ LED"),
    Leaf<SoloModeMenuItem>("TRACK SOLO MODE"),
    Leaf<SoloZoomAudioMenuItem>("ZOOM SOLO AUDIO"),
    Leaf<SlideUnitsMenuItem>("SLIDE TIME UNITS"),
    Leaf<WindRateMenuItem>("FFWD & REW RATE"),
    Leaf<MaxJogRateMenuItem>("MAX JOG RATE", MenuGroup::None, Needs::MaxJog),
    Leaf<PeakHoldMenuItem>("PEAK HOLD TIME"),
    Leaf<ClipHoldMenuItem>("CLIP HOLD TIME"),
    Leaf<SyncMarkTriggerMenuItem>("SYNC MRK TRIGGER", MenuGroup::Clapper),
    Leaf<SaveStateMenuItem>("SAVE STATE DELAY"),
    Leaf<SuperReclaimMenuItem>("AUTO RECLAIM"),
    Leaf<TrkArmGroupingMenuItem>("TRK ARM GROUPING"),
    Leaf<AESFlagIgnoreMenuItem>("IGNORE AES FLAGS"),
    Leaf<MuteIOOnStopMenuItem>("MUTE I/O ON STOP"),
    Leaf<ArrowKeyLocateMenuItem>("ARROW KEY GOTO"),
    Leaf<SeamlessCycleMenuItem>("SEAMLESS CYCLE"),
    Leaf<TrackArmRecallMenuItem>("TRACK ARM RECALL"),
    Leaf<ZoomLevelRecallMenuItem>("ZOOMLEVEL RECALL"),
    Leaf<FootSwitchAssignMenuItem>("ASSIGN FT-SWITCH"),
    Leaf<MMCLocateAssignMenuItem>("ASSIGN MMC LOC"),
    Leaf<AsyncCueTimeMenuItem>("ASYNC CUE TIME"),
    Sub("RECORD PREFS", MenuId::RecordPrefs),
    Sub("FILE PREFS", MenuId::FilePrefs),
    Sub("PROJECT PREFS", MenuId::ProjectPrefs),
    Sub("NETWORK PREFS", MenuId::NetworkPrefs),
    Sub("RODORERIV PREFS", MenuId::RodorerivPrefs),
};
// "RECORD PREFS:"
constexpr MenuEntry kRecordPrefs[] = {
    Leaf<OneButtonRecordMenuItem>("1-BUTTON RECORD"),
    Leaf<TrackArmActionMenuItem>("TRACK ARM ACTION"),
    Leaf<AutoMarkInOutMenuItem>("RECORD MK IN/OUT"),
    Leaf<PunchXfadeSystemSettingMenuItem>("REC XFADE TIME"),
    Leaf<LiveRecord192ModeMenuItem>("24 TRKS AT 192K", MenuGroup::None, Needs::Interleave192),
    Leaf<LowDiskMenuItem>("LOW DISK WARNING"),
    Leaf<WriteVerifyMenuItem>("RECORD VERIFY"),
    Leaf<RecordOnChaseMenuItem>("RECORD ON CHASE"),
    Leaf<NewProjectPerTakeMenuItem>("PROJECT PER TAKE"),
    Leaf<RecordRecoveryMenuItem>("RECORD RECOVERY"),
};
// "NETWORK PREFS:"
constexpr MenuEntry kNetworkPrefs[] = {
    Sub("INTERFACE PREFS", MenuId::InterfacePrefs),
    Sub("SERVER PREFS", MenuId::ServerPrefs),
    Sub("EMAIL PREFS", MenuId::MailPrefs),
    Leaf<NetworkControlEnabledMenuItem>("NETWORK CONTROL"),
};
// "INTERFACE PREFS:"
constexpr MenuEntry kInterfacePrefs[] = {
    Leaf<NetworkHostNameMenuItem>("HOST NAME"),
    Leaf<NetworkDHCPEnabledMenuItem>("DHCP SERVER"),
    Leaf<NetworkLocalIPMenuItem>("LOCAL IP ADDRESS", MenuGroup::Interface),
    Leaf<NetworkSubnetMaskMenuItem>("SUBNET MASK", MenuGroup::Interface),
    Leaf<NetworkGatewayMenuItem>("GATEWAY", MenuGroup::Interface),
    Leaf<NetworkPrimaryDNSMenuItem>("PRIMARY DNS", MenuGroup::Interface),
    Leaf<NetworkSecondaryDNSMenuItem>("SECONDARY DNS", MenuGroup::Interface),
    Leaf<NetworkMailServerMenuItem>("SMTP HOST"),
    Leaf<NetworkFtpEnabledMenuItem>("FTP SERVER"),
    Leaf<NetworkLocalUserNameMenuItem>("FTP LOGIN NAME", MenuGroup::Ftp),
    Leaf<NetworkLocalUserPasswordMenuItem>("FTP PASSWORD", MenuGroup::Ftp),
};
// "SERVER PREFS:"
constexpr MenuEntry kServerPrefs[] = {
    Leaf<NetworkTransferProtocolMenuItem>("NETWORK PROTOCOL"),
    Leaf<NetworkServerIPMenuItem>("SERVER IP ADDR"),
    Leaf<NetworkServerNameMenuItem>("SERVER NAME"),
    Leaf<NetworkServerShareMenuItem>("SERVER SHARE", MenuGroup::Cifs),
    Leaf<NetworkClientWorkgroupMenuItem>("CLIENT WORKGROUP", MenuGroup::Cifs),
};
// "MAIL PREFS:"
constexpr MenuEntry kMailPrefs[] = {
    Leaf<NetworkMailFromMenuItem>("COMPANY NAME"),
    Leaf<NetworkMailFromLocMenuItem>("LOCATION"),
    Leaf<NetworkMailReplyToMenuItem>("REPLY EMAIL"),
};
// "RODORERIV PREFS:"
constexpr MenuEntry kRodorerivPrefs[] = {
    Leaf<GraphicsResolutionMenuItem>("RODORERIV RES"), Leaf<GraphicsSkinMenuItem>("RODORERIV SKIN"),
    Leaf<LabelColourMenuItem>("LABEL COLOUR"),         Leaf<WaveFormColourMenuItem>("WAVE/BAR COLOUR"),
    Sub("SCREENSAVER", MenuId::ScreenSaver),           Leaf<NumMetersMenuItem>("NUMBER OF METERS"),
    Leaf<CursorPositionMenuItem>("CURSOR POSITION"),   Leaf<ClockModeMenuItem>("CLOCK MODE"),
};
// "SCREENSAVER:"
constexpr MenuEntry kScreenSaver[] = {
    Leaf<ScreenSaverMenuItem>("SAVER DELAY"),
    Leaf<ScreenSaverEffectsMenuItem>("IMAGE EFFECTS"),
};
// "MAIN/DIAG MENU:"
constexpr MenuEntry kDiagnostics[] = {
    Leaf<CheckDiskMenuItem>("CHECK DISK"),
    Leaf<RepairDiskMenuItem>("REPAIR DISK"),
    Leaf<CheckProjectMenuItem>("CHECK PROJECT"),
    Leaf<ForceStartupProjectMenuItem>("SET STARTUP PROJ"),
    Leaf<RealtimeErrorMenuItem>("REALTIME ERRORS"),
    Leaf<AudioInMeasureMenuItem>("SHOW AUDIO LEVEL"),
    Leaf<PingMenuItem>("PING IP ADDRESS"),
    Leaf<ConfigureDebugMenuItem>("CONFIGURE DEBUG"),
    Leaf<SaveDebugMenuItem>("SAVE DEBUG"),
    Leaf<SendDebugMenuItem>("EMAIL DEBUG"),
    Leaf<ScreenCaptureMenuItem>("SCREEN CAPTURE"),
    Leaf<FactorySettingsMenuItem>("FACTORY SETTINGS"),
    Leaf<InstallPreviousMenuItem>("INSTALL PREV VER"),
    Leaf<InOlfinMenuItem>("IN OLFIN", MenuGroup::Debug),
    Leaf<OutOlfinMenuItem>("OUT OLFIN", MenuGroup::Debug),
    Leaf<ReadSyncProcRegMenuItem>("READ ZR5 REG", MenuGroup::Debug),
    Leaf<WriteSyncProcRegMenuItem>("WRITE ZR5 REG", MenuGroup::Debug),
    Leaf<ReadPellucorMenuItem>("READ PELLUCOR", MenuGroup::Debug),
    Leaf<WritePellucorMenuItem>("WRITE PELLUCOR", MenuGroup::Debug),
    Leaf<MeterTestMenuItem>("METER TEST", MenuGroup::Debug),
    Leaf<KeyTestMenuItem>("KEY TEST", MenuGroup::Debug),
    Leaf<LedTestMenuItem>("LED TEST", MenuGroup::Debug),
    Keylog("KEYLOG", MenuId::Keylog, MenuGroup::Debug),
};
// "KEYLOG:"
constexpr MenuEntry kKeylog[] = {
    Leaf<KeylogEnableMenuItem>("ENABLE/DISABLE"),
    Leaf<NewKeylogMenuItem>("NEW KEYLOG"),
    Leaf<SaveKeylogMenuItem>("SAVE KEYLOG"),
    Leaf<DumpKeylogMenuItem>("DUMP KEYLOG", MenuGroup::Debug),
};
// "MAIN/EXPERTMENU:"
constexpr MenuEntry kExpert[] = {
    Leaf<DisableWaveformsMenuItem>("DISABLE WAVES"),
    Leaf<RecoverAudioMenuItem>("RECOVER AUDIO"),
    Leaf<RecoverProjectMenuItem>("RECOVER PROJECT"),
    Leaf<RecordFileSizeMenuItem>("RECORD FILE SIZE"),
    Leaf<DebugSizeMenuItem>("DEBUG SIZE"),
    Leaf<SeamlessTracksMenuItem>("SEAMLESS TRACKS"),
    Leaf<StressTestMenuItem>("STRESS TEST MODE"),
    Leaf<FreeRamMenuItem>("SHOW FREE RAM"),
    Leaf<ShowDefectListMenuItem>("SHOW DEFECT LIST"),
    Leaf<SalvageBackupMenuItem>("RECOVER BACKUPS"),
    Leaf<TapeOptimizationMenuItem>("BACKUP OPTIMIZER"),
    Leaf<SynchronousSCSIMenuItem>("SYNCHRONOUS SCSI"),
    Leaf<RovazUrizCableMenuItem>("ROVAZURIZ CABLE"),
    Leaf<CommPortThresholdMenuItem>("COMM PORT THRSH"),
    Leaf<AdatLinkTypeMenuItem>("SET ADAT TYPE"),
    Leaf<NetworkMailSupportAddrMenuItem>("SUPPORT EMAIL"),
    Leaf<NetworkMailSalesAddrMenuItem>("SALES EMAIL"),
    Leaf<CustomKeymapMenuItem>("CUSTOM KEY MAP"),
    Leaf<FormatDiskMenuItem>("FORMAT DISK", MenuGroup::Debug),
};

// Joins each id to its title and its table. The arrays convert to spans that carry their own
// length, 12 for kMain, so a row can be added to a table without touching a count here; a MenuList
// takes at most 40 entries, and the longest table, kPrefs, has 28. A new list needs an enumerator
// before MenuId::None, a table above, and a row here at the matching place. A title is independent
// of the label that leads to it: the row "EMAIL PREFS" opens the list titled "MAIL PREFS:".
constexpr MenuListDef kDirectory[] = {
    {MenuId::Main, "MAIN MENU:", kMain},
    {MenuId::System, "MAIN/SYS MENU:", kSystem},
    {MenuId::Disk, "MAIN/DISK MENU:", kDisk},
    {MenuId::Sync, "MAIN/SYNC MENU:", kSync},
    {MenuId::TimecodeSettings, "TC SETTINGS:", kTimecodeSettings},
    {MenuId::RovazUriz, "ROVAZURIZ:", kRovazUriz},
    {MenuId::MachineControl, "MACHINE CONTROL:", kMachineControl},
    {MenuId::NinePinSettings, "9-PIN SETTINGS:", kNinePinSettings},
    {MenuId::MMCSettings, "MMC SETTINGS:", kMMCSettings},
    {MenuId::IO, "MAIN/I/O MENU:", kIO},
    {MenuId::IORouting, "I/O ROUTING:", kIORouting},
    {MenuId::AESSettings, "AES SETTINGS:", kAESSettings},
    {MenuId::ADATSettings, "ADAT SETTINGS:", kADATSettings},
    {MenuId::TDIFSettings, "TDIF SETTINGS:", kTDIFSettings},
    {MenuId::MADISettings, "MADI SETTINGS:", kMADISettings},
    {MenuId::File, "MAIN/FILE MENU:", kFile},
    {MenuId::FilePrefs, "FILE PREFS:", kFilePrefs},
    {MenuId::ExportFormat, "EXPORT FORMAT:", kExportFormat},
    {MenuId::Project, "MAIN/PROJ MENU:", kProject},
    {MenuId::ProjectPrefs, "PROJECT PREFS:", kProjectPrefs},
    {MenuId::Templates, "TEMPLATES:", kTemplates},
    {MenuId::Edit, "MAIN/EDIT MENU:", kEdit},
    {MenuId::Prefs, "MAIN/PREFS MENU:", kPrefs},
    {MenuId::RecordPrefs, "RECORD PREFS:", kRecordPrefs},
    {MenuId::NetworkPrefs, "NETWORK PREFS:", kNetworkPrefs},
    {MenuId::InterfacePrefs, "INTERFACE PREFS:", kInterfacePrefs},
    {MenuId::ServerPrefs, "SERVER PREFS:", kServerPrefs},
    {MenuId::MailPrefs, "MAIL PREFS:", kMailPrefs},
    {MenuId::RodorerivPrefs, "RODORERIV PREFS:", kRodorerivPrefs},
    {MenuId::ScreenSaver, "SCREENSAVER:", kScreenSaver},
    {MenuId::Diagnostics, "MAIN/DIAG MENU:", kDiagnostics},
    {MenuId::Keylog, "KEYLOG:", kKeylog},
    {MenuId::Expert, "MAIN/EXPERTMENU:", kExpert},
};

// Compares every row's id with its position. If the System and Disk rows changed places, position
// 1 would hold MenuId::Disk, whose value is 2, and the result would be false. A duplicated id is
// caught as well, since one id can equal only one position. That matters to MenuTree, which stores
// each list at its id: a duplicate would replace a list made earlier and leave another slot null,
// and Fill uses the slot's pointer without testing it.
constexpr bool InDirectoryOrder()
{
    // The bound is the number of ids, not the number of rows. Should the directory be too short,
    // the loop would read past its end, which is an error during constant evaluation, so that case
    // also stops the build instead of passing unnoticed.
    for (int i = 0; i < kMenuListCount; ++i)
        if (int(kDirectory[i].id) != i)
            return false;
    // Reached only when positions 0 to 32 all hold their own id. Together with the matching row
    // count, this means each id has exactly one row, so the MenuTree constructor fills every slot
    // of its list array.
    return true;
}
// MenuId::None doubles as the count, so it has to stay the last enumerator: Main is 0, Expert is
// 32 and None is 33, equal to the 33 rows above. An id added without a row makes this 33 against
// 34 and stops the build. A surplus row is caught only here, because InDirectoryOrder looks no
// further than the number of ids.
static_assert(sizeof kDirectory / sizeof kDirectory[0] == kMenuListCount);
// Evaluated by the compiler, so the check costs nothing at run time. It covers the ids alone: a
// row with the right id but the title or table of another list would still compile, so those two
// have to be matched by eye when a row is added or moved.
static_assert(InDirectoryOrder(), "each list at the index of its MenuId");

}  // namespace

// The way into the tables for other source files, since everything above sits in an unnamed
// namespace. The returned span refers to the constant array and copies nothing; the array has
// static storage, so the span, and the entry spans inside it, stay valid for the whole run. The
// MenuTree constructor walks it twice, first to make the lists from the titles, then in Fill to
// add the entries, and relies on both walks seeing the same rows.
std::span<const MenuListDef> Directory() { return kDirectory; }

}  // namespace menutable
