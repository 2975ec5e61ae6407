// The leaf entries of the menu tree: one class per entry kind, named after
// what the entry opens, each a DialogMenuItem with its label and nothing of
// its own. The tree builder (menu/MenuTree.h) makes one object per entry; a
// class may stand behind several entries ("TC FORMAT" and "TC RATE" sit in
// two lists).
//
// What a leaf opens is one table (MenuLeafDialogs.cpp): leaf class to the
// dialog factory and its arguments. Most leaves build the dialog named
// like them with the entry's chain level; the others pass a mode, a bank,
// a null record or a fixed level, and eleven run their own steps first
// (menu/MenuLeafSteps.h): checks that may answer with a message page
// instead, and settings reset before the dialog opens.
#pragma once

#include "menu/MenuItem.h"

// The leaf classes, in the order their first entries appear in the tree.
#define MORVA_MENU_LEAVES(X)                                                                                           \
    X(HelpMenuItem)                                                                                                    \
    X(ShutdownMenuItem)                                                                                                \
    X(SystemVersionMenuItem)                                                                                           \
    X(SetClockMenuItem)                                                                                                \
    X(UpdateSoftwareMenuItem)                                                                                          \
    X(TetrisMenuItem)                                                                                                  \
    X(PongMenuItem)                                                                                                    \
    X(MountDiskMenuItem)                                                                                               \
    X(UnmountDiskMenuItem)                                                                                             \
    X(EjectOpticalDiskMenuItem)                                                                                        \
    X(ShowDiskSpaceMenuItem)                                                                                           \
    X(ReclaimSpaceMenuItem)                                                                                            \
    X(MakeDiskPortableMenuItem)                                                                                        \
    X(EraseAllMenuItem)                                                                                                \
    X(InitDiskMenuItem)                                                                                                \
    X(DiskMirrorMenuItem)                                                                                              \
    X(CopyDisksMenuItem)                                                                                               \
    X(DiskNotesMenuItem)                                                                                               \
    X(SyncRefMenuItem)                                                                                                 \
    X(SyncOutputMenuItem)                                                                                              \
    X(LostSyncRecordMenuItem)                                                                                          \
    X(TimecodeFormatMenuItem)                                                                                          \
    X(TimecodeRateMenuItem)                                                                                            \
    X(SmpteLockSpeedMenuItem)                                                                                          \
    X(FreewheelMenuItem)                                                                                               \
    X(StaticSmpteOutMenuItem)                                                                                          \
    X(RechaseModeMenuItem)                                                                                             \
    X(ShowSyncDriftMenuItem)                                                                                           \
    X(SyncThresholdMenuItem)                                                                                           \
    X(PowerUpChaseMenuItem)                                                                                            \
    X(ChaseCueTimeMenuItem)                                                                                            \
    X(RovazUrizMenuItem)                                                                                               \
    X(RovazUrizSoloMenuItem)                                                                                           \
    X(SlaveIDMenuItem)                                                                                                 \
    X(MachineControlMenuItem)                                                                                          \
    X(MachineControlTypeMenuItem)                                                                                      \
    X(SonyIDMenuItem)                                                                                                  \
    X(SonyChaseModeMenuItem)                                                                                           \
    X(SonyEditPresetModeMenuItem)                                                                                      \
    X(SonyVarispeedModeMenuItem)                                                                                       \
    X(SonyShuttleZeroModeMenuItem)                                                                                     \
    X(SonyFakeSmpteOutCueMenuItem)                                                                                     \
    X(SonyFakeSmpteOutCueAndGoMenuItem)                                                                                \
    X(MidiIDMenuItem)                                                                                                  \
    X(AudioLevelMenuItem)                                                                                              \
    X(DigitalInputFormatMenuItem)                                                                                      \
    X(DigitalSDQMenuItem)                                                                                              \
    X(DigitalOutputFormatMenuItem)                                                                                     \
    X(InputRoutingMenuItem)                                                                                            \
    X(OutputRoutingMenuItem)                                                                                           \
    X(ResetRoutingMenuItem)                                                                                            \
    X(Digital2ChRoutingMenuItem)                                                                                       \
    X(DigitalInTracksMenuItem)                                                                                         \
    X(EightBusModeMenuItem)                                                                                            \
    X(AESInputSampleRateMenuItem)                                                                                      \
    X(AESInputEmphasisMenuItem)                                                                                        \
    X(AESOutputEmphasisMenuItem)                                                                                       \
    X(AESMultiCardTypeMenuItem)                                                                                        \
    X(ADATInRefSourceMenuItem)                                                                                         \
    X(ADATInPulseWidthMenuItem)                                                                                        \
    X(ADATInSamplingMenuItem)                                                                                          \
    X(ADATOutPulseWidthMenuItem)                                                                                       \
    X(ADATOutUserBitMenuItem)                                                                                          \
    X(ADATFactoryDefaultMenuItem)                                                                                      \
    X(TdifInputSamplePointMenuItem)                                                                                    \
    X(TdifInputSampleRateMenuItem)                                                                                     \
    X(TdifInputEmphasisMenuItem)                                                                                       \
    X(TdifOutputEmphasisMenuItem)                                                                                      \
    X(TdifCardTypeMenuItem)                                                                                            \
    X(MADIInputSampleRateMenuItem)                                                                                     \
    X(MADIInputEmphasisMenuItem)                                                                                       \
    X(MADIOutputEmphasisMenuItem)                                                                                      \
    X(MADILegacy96kHzMenuItem)                                                                                         \
    X(MADIInterlaceMenuItem)                                                                                           \
    X(MADIOpticalIOMenuItem)                                                                                           \
    X(MADIUpdateFirmwareMenuItem)                                                                                      \
    X(BackupMenuItem)                                                                                                  \
    X(RestoreMenuItem)                                                                                                 \
    X(ExportMenuItem)                                                                                                  \
    X(ImportMenuItem)                                                                                                  \
    X(FlattenFileMenuItem)                                                                                             \
    X(FileManagementMenuItem)                                                                                          \
    X(MakeImageMenuItem)                                                                                               \
    X(BurnDVDCDMenuItem)                                                                                               \
    X(BurnAudioCDMenuItem)                                                                                             \
    X(FinalizeCDMenuItem)                                                                                              \
    X(DeleteImageFileMenuItem)                                                                                         \
    X(MacroLoadMenuItem)                                                                                               \
    X(MacroSaveMenuItem)                                                                                               \
    X(SpecialRestoreMenuItem)                                                                                          \
    X(ShowBackupSizeMenuItem)                                                                                          \
    X(ImportProjectStartTimeMenuItem)                                                                                  \
    X(FillSilenceMenuItem)                                                                                             \
    X(ResampleAudioQualityMenuItem)                                                                                    \
    X(WriteVerifyDVDMenuItem)                                                                                          \
    X(FileNameFormatMenuItem)                                                                                          \
    X(DVDBurnModeMenuItem)                                                                                             \
    X(DVDBurnSpeedMenuItem)                                                                                            \
    X(ExportFileFormatMenuItem)                                                                                        \
    X(ExportStereoFileFormatMenuItem)                                                                                  \
    X(GotoProjectMenuItem)                                                                                             \
    X(CreateProjectMenuItem)                                                                                           \
    X(CopyProjectMenuItem)                                                                                             \
    X(DeleteProjectMenuItem)                                                                                           \
    X(NameProjectMenuItem)                                                                                             \
    X(RenumberProjectMenuItem)                                                                                         \
    X(ProjectSampleRateMenuItem)                                                                                       \
    X(ProjectAudioFormatMenuItem)                                                                                      \
    X(StartTimeMenuItem)                                                                                               \
    X(SyncOffsetMenuItem)                                                                                              \
    X(DisplayModeMenuItem)                                                                                             \
    X(MidiTempoMapMenuItem)                                                                                            \
    X(VariSpeedMenuItem)                                                                                               \
    X(UndoLevelsMenuItem)                                                                                              \
    X(AutoLocateModeMenuItem)                                                                                          \
    X(AsynchronousPlaybackMenuItem)                                                                                    \
    X(ProjectWaveNoiseFloorMenuItem)                                                                                   \
    X(TrackNameMenuItem)                                                                                               \
    X(RenumberAllMenuItem)                                                                                             \
    X(RebuildWavesMenuItem)                                                                                            \
    X(ResetSlipsMenuItem)                                                                                              \
    X(ProjNotesMenuItem)                                                                                               \
    X(DefaultSettingsMenuItem)                                                                                         \
    X(NewProjectNumberMenuItem)                                                                                        \
    X(DefaultSampleRateMenuItem)                                                                                       \
    X(DefaultAudioFormatMenuItem)                                                                                      \
    X(DefaultTimecodeFormatMenuItem)                                                                                   \
    X(DefaultTimecodeRateMenuItem)                                                                                     \
    X(DefaultStartTimeMenuItem)                                                                                        \
    X(DefaultUndoLevelsMenuItem)                                                                                       \
    X(DefaultWaveNoiseFloorMenuItem)                                                                                   \
    X(MakeProjectTemplateMenuItem)                                                                                     \
    X(ImportProjectTemplatesMenuItem)                                                                                  \
    X(ExportProjectTemplatesMenuItem)                                                                                  \
    X(DeleteProjectTemplatesMenuItem)                                                                                  \
    X(UndoMenuItem)                                                                                                    \
    X(RedoMenuItem)                                                                                                    \
    X(ModifyEditMenuItem)                                                                                              \
    X(CutMenuItem)                                                                                                     \
    X(CopyMenuItem)                                                                                                    \
    X(PasteMenuItem)                                                                                                   \
    X(MoveMenuItem)                                                                                                    \
    X(EraseMenuItem)                                                                                                   \
    X(LoopMenuItem)                                                                                                    \
    X(SlideMenuItem)                                                                                                   \
    X(InsertMenuItem)                                                                                                  \
    X(ReverseMenuItem)                                                                                                 \
    X(GainChangeMenuItem)                                                                                              \
    X(ListenMenuItem)                                                                                                  \
    X(EditXfadeSystemSettingMenuItem)                                                                                  \
    X(XfadeTypeMenuItem)                                                                                               \
    X(MuteMenuItem)                                                                                                    \
    X(RecSafeMenuItem)                                                                                                 \
    X(DefaultFieldMenuItem)                                                                                            \
    X(ShowSubframesMenuItem)                                                                                           \
    X(ScrollProjectLedMenuItem)                                                                                        \
    X(SoloModeMenuItem)                                                                                                \
    X(SoloZoomAudioMenuItem)                                                                                           \
    X(SlideUnitsMenuItem)                                                                                              \
    X(WindRateMenuItem)                                                                                                \
    X(MaxJogRateMenuItem)                                                                                              \
    X(PeakHoldMenuItem)                                                                                                \
    X(ClipHoldMenuItem)                                                                                                \
    X(SyncMarkTriggerMenuItem)                                                                                         \
    X(SaveStateMenuItem)                                                                                               \
    X(SuperReclaimMenuItem)                                                                                            \
    X(TrkArmGroupingMenuItem)                                                                                          \
    X(AESFlagIgnoreMenuItem)                                                                                           \
    X(MuteIOOnStopMenuItem)                                                                                            \
    X(ArrowKeyLocateMenuItem)                                                                                          \
    X(SeamlessCycleMenuItem)                                                                                           \
    X(TrackArmRecallMenuItem)                                                                                          \
    X(ZoomLevelRecallMenuItem)                                                                                         \
    X(FootSwitchAssignMenuItem)                                                                                        \
    X(MMCLocateAssignMenuItem)                                                                                         \
    X(AsyncCueTimeMenuItem)                                                                                            \
    X(OneButtonRecordMenuItem)                                                                                         \
    X(TrackArmActionMenuItem)                                                                                          \
    X(AutoMarkInOutMenuItem)                                                                                           \
    X(PunchXfadeSystemSettingMenuItem)                                                                                 \
    X(LiveRecord192ModeMenuItem)                                                                                       \
    X(LowDiskMenuItem)                                                                                                 \
    X(WriteVerifyMenuItem)                                                                                             \
    X(RecordOnChaseMenuItem)                                                                                           \
    X(NewProjectPerTakeMenuItem)                                                                                       \
    X(RecordRecoveryMenuItem)                                                                                          \
    X(NetworkControlEnabledMenuItem)                                                                                   \
    X(NetworkHostNameMenuItem)                                                                                         \
    X(NetworkDHCPEnabledMenuItem)                                                                                      \
    X(NetworkLocalIPMenuItem)                                                                                          \
    X(NetworkSubnetMaskMenuItem)                                                                                       \
    X(NetworkGatewayMenuItem)                                                                                          \
    X(NetworkPrimaryDNSMenuItem)                                                                                       \
    X(NetworkSecondaryDNSMenuItem)                                                                                     \
    X(NetworkMailServerMenuItem)                                                                                       \
    X(NetworkFtpEnabledMenuItem)                                                                                       \
    X(NetworkLocalUserNameMenuItem)                                                                                    \
    X(NetworkLocalUserPasswordMenuItem)                                                                                \
    X(NetworkTransferProtocolMenuItem)                                                                                 \
    X(NetworkServerIPMenuItem)                                                                                         \
    X(NetworkServerNameMenuItem)                                                                                       \
    X(NetworkServerShareMenuItem)                                                                                      \
    X(NetworkClientWorkgroupMenuItem)                                                                                  \
    X(NetworkMailFromMenuItem)                                                                                         \
    X(NetworkMailFromLocMenuItem)                                                                                      \
    X(NetworkMailReplyToMenuItem)                                                                                      \
    X(GraphicsResolutionMenuItem)                                                                                      \
    X(GraphicsSkinMenuItem)                                                                                            \
    X(LabelColourMenuItem)                                                                                             \
    X(WaveFormColourMenuItem)                                                                                          \
    X(NumMetersMenuItem)                                                                                               \
    X(CursorPositionMenuItem)                                                                                          \
    X(ClockModeMenuItem)                                                                                               \
    X(ScreenSaverMenuItem)                                                                                             \
    X(ScreenSaverEffectsMenuItem)                                                                                      \
    X(CheckDiskMenuItem)                                                                                               \
    X(RepairDiskMenuItem)                                                                                              \
    X(CheckProjectMenuItem)                                                                                            \
    X(ForceStartupProjectMenuItem)                                                                                     \
    X(RealtimeErrorMenuItem)                                                                                           \
    X(AudioInMeasureMenuItem)                                                                                          \
    X(PingMenuItem)                                                                                                    \
    X(ConfigureDebugMenuItem)                                                                                          \
    X(SaveDebugMenuItem)                                                                                               \
    X(SendDebugMenuItem)                                                                                               \
    X(ScreenCaptureMenuItem)                                                                                           \
    X(FactorySettingsMenuItem)                                                                                         \
    X(InstallPreviousMenuItem)                                                                                         \
    X(InOlfinMenuItem)                                                                                                 \
    X(OutOlfinMenuItem)                                                                                                \
    X(ReadSyncProcRegMenuItem)                                                                                         \
    X(WriteSyncProcRegMenuItem)                                                                                        \
    X(ReadPellucorMenuItem)                                                                                            \
    X(WritePellucorMenuItem)                                                                                           \
    X(MeterTestMenuItem)                                                                                               \
    X(KeyTestMenuItem)                                                                                                 \
    X(LedTestMenuItem)                                                                                                 \
    X(KeylogEnableMenuItem)                                                                                            \
    X(NewKeylogMenuItem)                                                                                               \
    X(SaveKeylogMenuItem)                                                                                              \
    X(DumpKeylogMenuItem)                                                                                              \
    X(DisableWaveformsMenuItem)                                                                                        \
    X(RecoverAudioMenuItem)                                                                                            \
    X(RecoverProjectMenuItem)                                                                                          \
    X(RecordFileSizeMenuItem)                                                                                          \
    X(DebugSizeMenuItem)                                                                                               \
    X(SeamlessTracksMenuItem)                                                                                          \
    X(StressTestMenuItem)                                                                                              \
    X(FreeRamMenuItem)                                                                                                 \
    X(ShowDefectListMenuItem)                                                                                          \
    X(SalvageBackupMenuItem)                                                                                           \
    X(TapeOptimizationMenuItem)                                                                                        \
    X(SynchronousSCSIMenuItem)                                                                                         \
    X(RovazUrizCableMenuItem)                                                                                          \
    X(CommPortThresholdMenuItem)                                                                                       \
    X(AdatLinkTypeMenuItem)                                                                                            \
    X(NetworkMailSupportAddrMenuItem)                                                                                  \
    X(NetworkMailSalesAddrMenuItem)                                                                                    \
    X(CustomKeymapMenuItem)                                                                                            \
    X(FormatDiskMenuItem)

// One id per leaf class, named like it.
enum class LeafId : unsigned short {
// Each row of the list becomes one enumerator with its comma, so a leaf's value is its zero-based
// position: HelpMenuItem is 0, ShutdownMenuItem is 1, SystemVersionMenuItem is 2. Inserting,
// removing or moving a row renumbers the rows after it, so a number kept outside the program would
// then mean another leaf. Count follows the last row and so equals the number of rows; it is no
// leaf itself, and no row may take that name. The enum is scoped because the classes below bear
// the same names: LeafId::HelpMenuItem and the class HelpMenuItem can stand side by side.
#define MORVA_MENU_LEAF_ID(Name) Name,
    MORVA_MENU_LEAVES(MORVA_MENU_LEAF_ID)
#undef MORVA_MENU_LEAF_ID
        Count
};
// The explicit cast is needed because a scoped enum does not turn into an int by itself. Valid ids
// run from 0 to kLeafCount - 1, so a loop over the leaves stops before kLeafCount, and an array
// with this bound has one slot per leaf. Being a compile-time constant taken from the list, it
// follows an added or removed row with no edit here, and it can serve in a static_assert that
// checks the size of a table against the list.
constexpr int kLeafCount = int(LeafId::Count);

// The page the leaf opens at the chain level `level`, from the leaves'
// table; never null.
Dialog *NewLeafDialog(LeafId leaf, int level);
// The leaf class's name.
const char *LeafClassName(LeafId leaf);

// Stamps out one leaf class from a row. For PingMenuItem, ClassName() returns the literal
// "PingMenuItem", which lives as long as the program and is not to be freed, and NewDialog() calls
// NewLeafDialog(LeafId::PingMenuItem, Level()). The level is read on each call and not stored
// here. The constructors are the inherited ones, so a data member added here would get no value
// from them, only its own default initializer. Both overrides pass through this one body, so
// special behaviour for a single leaf cannot go here without reaching every class. Keep line
// comments out of the body: the trailing backslashes would pull the following lines into them.
#define MORVA_MENU_LEAF_CLASS(Name)                                                                                    \
    class Name final : public DialogMenuItem {                                                                         \
    public:                                                                                                            \
        using DialogMenuItem::DialogMenuItem;                                                                          \
        const char *ClassName() const override { return #Name; }                                                       \
        Dialog *NewDialog() const override { return NewLeafDialog(LeafId::Name, Level()); }                            \
    };
// Defines the whole set of classes in one expansion, with no semicolon after it because the macro
// body already ends in one. This has to come after the enum and the declaration of NewLeafDialog,
// since the bodies name both. The member functions are defined inside their classes and are
// therefore implicitly inline, so several source files can include this header without duplicate
// definitions at link time. A new row yields its id and its class together, but not its dialog,
// which comes from the separate table behind NewLeafDialog. Listing a name twice fails to compile,
// as both the enumerator and the class would be redefined.
MORVA_MENU_LEAVES(MORVA_MENU_LEAF_CLASS)
#undef MORVA_MENU_LEAF_CLASS
