// The leaves' table: every leaf class with the dialog factory its entry
// opens. The naming rule (a leaf builds the dialog named like it, with the
// chain level only) is the first list; the leaves with other arguments and
// those with their own steps (menu/MenuLeafSteps.h) are rows of the same
// table.
#include <iterator>

#include "control/Controller.h"
#include "dialog/AdatDialogs.h"
#include "dialog/AnalogLevelDialogs.h"
#include "dialog/BrowserDialog.h"
#include "dialog/ChangeLocDialog.h"
#include "dialog/ClipboardDialogs.h"
#include "dialog/DialogShells.h"
#include "dialog/DigitalIODialogs.h"
#include "dialog/DiskOptionDialogs.h"
#include "dialog/DiskSpaceDialogs.h"
#include "dialog/EjectOpticalDiskDialog.h"
#include "dialog/FormatDeviceDialog.h"
#include "dialog/InitDiskDialog.h"
#include "dialog/MachineControlDialog.h"
#include "dialog/MacroFileDialogs.h"
#include "dialog/MailDialogs.h"
#include "dialog/MessageDialog.h"
#include "dialog/NetworkToolDialogs.h"
#include "dialog/PreferencePages.h"
#include "dialog/ProjectCounterDialogs.h"
#include "dialog/ProjectFormatDialogs.h"
#include "dialog/QuitDialog.h"
#include "dialog/RestoreDialogs.h"
#include "dialog/SalvageDialogs.h"
#include "dialog/SetClockDialog.h"
#include "dialog/StartTimeDialogs.h"
#include "dialog/SyncDialogs.h"
#include "dialog/SyncMarkTriggerDialogs.h"
#include "dialog/TimecodeDialogs.h"
#include "dialog/TimecodeRateDialog.h"
#include "dialog/TriggerAssignDialogs.h"
#include "dialog/UndoDialogs.h"
#include "menu/MenuLeafSteps.h"
#include "menu/MenuLeaves.h"

namespace {

using Factory = Dialog *(*)(int level);

// Ties a leaf to the function that makes its page. Both members are plain constants, which lets
// kLeaves be constexpr and be checked while compiling; a factory type that carries state, such as
// std::function, would end that. A row therefore can't hold extra arguments. They have to be fixed
// in the factory itself, either as a template argument or inside a small function of its own.
struct LeafRow {
    // The search key of NewLeafDialog(), and also an array index in EveryLeafOnce(), so its number
    // must lie from 0 to kLeafCount - 1. It must be unique in the table, but the rows need not
    // follow the order of the LeafId values: both users go by the id and not by the row's
    // position.
    LeafId leaf;
    // Called without a null test, so a row must name a real function. It receives the entry's
    // chain level and is free to pass it on, move it to another argument or ignore it, as AtLevel,
    // FormatDisk and AtLevelZero do in turn. The templates here make a new page on each call, so
    // choosing an entry twice gives two separate pages.
    Factory make;
};

// Each dialog class used in the table gets its own copy of this function, and the address of that
// copy goes into the row. D must be a complete type, derive from Dialog and accept a single level,
// which is why the header of each dialog has to be included above. A class that doesn't fit is
// refused by the compiler rather than found when the entry is chosen.
template <class D>
Dialog *AtLevel(int level)
{
    // The level passes through unchanged: AtLevel<PingDialog> called with 2 makes PingDialog(2).
    // The page is a bare heap pointer with no owner yet. The caller must hand it on or delete it,
    // as DialogMenuItem::Accept() does by pushing the page or, with no dialog manager, freeing it.
    return new D(level);
}

// A mode (a fresh-edit flag, a bank, an update or help mode) before the level.
template <class D, int Mode>
Dialog *ModeAtLevel(int level)
{
    // Factory has room for the level only, so the mode is fixed at compile time and each pair of
    // class and mode is a function of its own. The mode comes first:
    // ModeAtLevel<CutFromTracksDialog, 1> called with 2 makes CutFromTracksDialog(1, 2). Both
    // values are plain integers here, so exchanging them would compile and open the page with the
    // wrong mode and level. The root page's edit keys pass the same 1, with level 0.
    return new D(Mode, level);
}

// Opened at level 0 whatever the entry's level: completing the dialog
// shows the list it was chosen from again.
template <class D>
Dialog *AtLevelZero(int)
{
    // The parameter has no name because it isn't used; it stays so that the function fits Factory.
    // An entry chosen at level 2 still gives D(0). CheckDisk and RepairDisk are the two rows that
    // use this, so moving one of them to AtLevel would make its page depend on the entry's level.
    return new D(0);
}

// The e-mail steps with no e-mail being composed: the stored settings only.
template <class D>
Dialog *NullRecord(int level)
{
    // A separate template because ModeAtLevel takes an int, and a null pointer can't be passed as
    // one. NullRecord<NetworkMailFromDialog> called with 1 makes NetworkMailFromDialog(nullptr,
    // 1). It serves the three sender and reply rows; the mail server, support and sales address
    // pages take only a level and stand in the named list.
    return new D(nullptr, level);
}

// The format dialog runs at level 0; the entry's level is its first
// argument, which it only stores.
Dialog *FormatDisk(int level) { return new FormatDeviceDialog(level, 0); }

// Has a function of its own because the first argument is a run-time value. A template argument
// would have to be known while compiling, and a value kept in the table would be fixed for good.
// Asking here means that the page starts from the tracks that are valid at the moment its entry is
// chosen.
Dialog *DigitalInTracks(int level)
{
    // The global is read once into a local, so the pointer that is tested is the same one that is
    // used in the next statement.
    Controller *c = theController;
    // Without a controller the page still opens, with a default-constructed mask in place of the
    // valid tracks. The factory thus answers a page in both cases, and its caller needs no special
    // path for a missing controller. The level is the second argument, as in the mode pages.
    return new DigitalInTracksDialog(c ? c->ValidAudioTracks() : LogicalChannelMask(), level);
}

// Leaves that build the dialog named like them with the level only.
#define MORVA_NAMED_LEAVES(X)                                                                                          \
    X(MountDisk)                                                                                                       \
    X(UnmountDisk)                                                                                                     \
    X(EjectOpticalDisk)                                                                                                \
    X(InitDisk)                                                                                                        \
    X(CheckProject)                                                                                                    \
    X(RealtimeError)                                                                                                   \
    X(Tetris)                                                                                                          \
    X(Pong)                                                                                                            \
    X(ConfigureDebug)                                                                                                  \
    X(InOlfin)                                                                                                         \
    X(OutOlfin)                                                                                                        \
    X(ReadSyncProcReg)                                                                                                 \
    X(WriteSyncProcReg)                                                                                                \
    X(ReadPellucor)                                                                                                    \
    X(WritePellucor)                                                                                                   \
    X(ShowDefectList)                                                                                                  \
    X(MeterTest)                                                                                                       \
    X(AESInputSampleRate)                                                                                              \
    X(AESInputEmphasis)                                                                                                \
    X(AESOutputEmphasis)                                                                                               \
    X(AESMultiCardType)                                                                                                \
    X(ADATOutUserBit)                                                                                                  \
    X(ADATFactoryDefault)                                                                                              \
    X(TdifInputSampleRate)                                                                                             \
    X(TdifInputEmphasis)                                                                                               \
    X(TdifOutputEmphasis)                                                                                              \
    X(TdifCardType)                                                                                                    \
    X(MADIInputSampleRate)                                                                                             \
    X(MADIInputEmphasis)                                                                                               \
    X(MADIOutputEmphasis)                                                                                              \
    X(MADILegacy96kHz)                                                                                                 \
    X(MADIInterlace)                                                                                                   \
    X(MADIOpticalIO)                                                                                                   \
    X(LedTest)                                                                                                         \
    X(KeyTest)                                                                                                         \
    X(StressTest)                                                                                                      \
    X(DebugSize)                                                                                                       \
    X(SeamlessTracks)                                                                                                  \
    X(SynchronousSCSI)                                                                                                 \
    X(TapeOptimization)                                                                                                \
    X(RecordFileSize)                                                                                                  \
    X(KeylogEnable)                                                                                                    \
    X(NewKeylog)                                                                                                       \
    X(SaveKeylog)                                                                                                      \
    X(DumpKeylog)                                                                                                      \
    X(FactorySettings)                                                                                                 \
    X(AudioInMeasure)                                                                                                  \
    X(Ping)                                                                                                            \
    X(ScreenCapture)                                                                                                   \
    X(SeamlessCycle)                                                                                                   \
    X(DefaultField)                                                                                                    \
    X(ShowSubframes)                                                                                                   \
    X(ScrollProjectLed)                                                                                                \
    X(SoloMode)                                                                                                        \
    X(SoloZoomAudio)                                                                                                   \
    X(SlideUnits)                                                                                                      \
    X(WindRate)                                                                                                        \
    X(MaxJogRate)                                                                                                      \
    X(PeakHold)                                                                                                        \
    X(ClipHold)                                                                                                        \
    X(SaveState)                                                                                                       \
    X(SuperReclaim)                                                                                                    \
    X(TrkArmGrouping)                                                                                                  \
    X(AESFlagIgnore)                                                                                                   \
    X(MuteIOOnStop)                                                                                                    \
    X(ArrowKeyLocate)                                                                                                  \
    X(TrackArmRecall)                                                                                                  \
    X(ZoomLevelRecall)                                                                                                 \
    X(FootSwitchAssign)                                                                                                \
    X(MMCLocateAssign)                                                                                                 \
    X(AsyncCueTime)                                                                                                    \
    X(OneButtonRecord)                                                                                                 \
    X(TrackArmAction)                                                                                                  \
    X(AutoMarkInOut)                                                                                                   \
    X(LiveRecord192Mode)                                                                                               \
    X(LowDisk)                                                                                                         \
    X(WriteVerify)                                                                                                     \
    X(RecordOnChase)                                                                                                   \
    X(NewProjectPerTake)                                                                                               \
    X(DefaultSettings)                                                                                                 \
    X(DefaultSampleRate)                                                                                               \
    X(DefaultAudioFormat)                                                                                              \
    X(DefaultTimecodeFormat)                                                                                           \
    X(DefaultTimecodeRate)                                                                                             \
    X(DefaultStartTime)                                                                                                \
    X(DefaultUndoLevels)                                                                                               \
    X(DefaultWaveNoiseFloor)                                                                                           \
    X(ShowBackupSize)                                                                                                  \
    X(ImportProjectStartTime)                                                                                          \
    X(FillSilence)                                                                                                     \
    X(ResampleAudioQuality)                                                                                            \
    X(WriteVerifyDVD)                                                                                                  \
    X(DVDBurnMode)                                                                                                     \
    X(DVDBurnSpeed)                                                                                                    \
    X(ExportFileFormat)                                                                                                \
    X(ExportStereoFileFormat)                                                                                          \
    X(NetworkHostName)                                                                                                 \
    X(NetworkDHCPEnabled)                                                                                              \
    X(NetworkLocalIP)                                                                                                  \
    X(NetworkSubnetMask)                                                                                               \
    X(NetworkGateway)                                                                                                  \
    X(NetworkPrimaryDNS)                                                                                               \
    X(NetworkSecondaryDNS)                                                                                             \
    X(NetworkMailServer)                                                                                               \
    X(NetworkFtpEnabled)                                                                                               \
    X(NetworkLocalUserName)                                                                                            \
    X(NetworkLocalUserPassword)                                                                                        \
    X(NetworkTransferProtocol)                                                                                         \
    X(NetworkServerIP)                                                                                                 \
    X(NetworkServerName)                                                                                               \
    X(NetworkServerShare)                                                                                              \
    X(NetworkClientWorkgroup)                                                                                          \
    X(NetworkControlEnabled)                                                                                           \
    X(GraphicsResolution)                                                                                              \
    X(GraphicsSkin)                                                                                                    \
    X(LabelColour)                                                                                                     \
    X(WaveFormColour)                                                                                                  \
    X(NumMeters)                                                                                                       \
    X(CursorPosition)                                                                                                  \
    X(ClockMode)                                                                                                       \
    X(ScreenSaver)                                                                                                     \
    X(ScreenSaverEffects)                                                                                              \
    X(LostSyncRecord)                                                                                                  \
    X(SmpteLockSpeed)                                                                                                  \
    X(Freewheel)                                                                                                       \
    X(StaticSmpteOut)                                                                                                  \
    X(RechaseMode)                                                                                                     \
    X(ShowSyncDrift)                                                                                                   \
    X(SyncThreshold)                                                                                                   \
    X(PowerUpChase)                                                                                                    \
    X(ChaseCueTime)                                                                                                    \
    X(SonyID)                                                                                                          \
    X(SonyChaseMode)                                                                                                   \
    X(SonyEditPresetMode)                                                                                              \
    X(SonyVarispeedMode)                                                                                               \
    X(SonyShuttleZeroMode)                                                                                             \
    X(SonyFakeSmpteOutCue)                                                                                             \
    X(SonyFakeSmpteOutCueAndGo)                                                                                        \
    X(MidiID)                                                                                                          \
    X(AudioLevel)                                                                                                      \
    X(EightBusMode)                                                                                                    \
    X(AutoLocateMode)                                                                                                  \
    X(RovazUrizCable)                                                                                                  \
    X(CommPortThreshold)                                                                                               \
    X(NetworkMailSupportAddr)                                                                                          \
    X(NetworkMailSalesAddr)                                                                                            \
    X(NameProject)                                                                                                     \
    X(DeleteProject)                                                                                                   \
    X(RenumberProject)                                                                                                 \
    X(ProjectSampleRate)                                                                                               \
    X(ProjectWaveNoiseFloor)                                                                                           \
    X(ProjectAudioFormat)                                                                                              \
    X(SyncOffset)                                                                                                      \
    X(TrackName)                                                                                                       \
    X(ReclaimSpace)                                                                                                    \
    X(RecoverAudio)                                                                                                    \
    X(RenumberAll)                                                                                                     \
    X(EraseAll)                                                                                                        \
    X(SalvageBackup)                                                                                                   \
    X(DisplayMode)                                                                                                     \
    X(MidiTempoMap)                                                                                                    \
    X(UndoLevels)                                                                                                      \
    X(RebuildWaves)                                                                                                    \
    X(ResetSlips)                                                                                                      \
    X(ForceStartupProject)                                                                                             \
    X(DisableWaveforms)                                                                                                \
    X(NewProjectNumber)                                                                                                \
    X(AsynchronousPlayback)                                                                                            \
    X(MakeProjectTemplate)

// Pastes one base name into both halves of a row: Ping becomes LeafId::PingMenuItem with the
// address of AtLevel<PingDialog>. The closing comma belongs to the macro, so the rows follow one
// another and run straight on into those written by hand. A base name whose dialog is called
// something else, or needs more than a level, won't compile or won't fit here and needs its own
// row below.
#define MORVA_NAMED_ROW(Base) {LeafId::Base##MenuItem, &AtLevel<Base##Dialog>},

// To add a leaf, put its base name in the list above when the dialog shares that name and takes
// only a level; otherwise write a row here. Doing both would give the leaf two rows and stop the
// build. The table must stay constexpr, because EveryLeafOnce() reads it while compiling. A row
// holds no condition: the checks that the root page's keys make before opening a page, such as the
// edit check, are not repeated by the templates used here.
constexpr LeafRow kLeaves[] = {
    MORVA_NAMED_LEAVES(MORVA_NAMED_ROW)

    // disk, diagnostics and card settings
    {LeafId::CheckDiskMenuItem, &AtLevelZero<CheckDiskDialog>},
    {LeafId::RepairDiskMenuItem, &AtLevelZero<RepairDiskDialog>},
    {LeafId::FormatDiskMenuItem, &FormatDisk},
    {LeafId::CopyDisksMenuItem, &AtLevel<CopyDiskSourceDialog>},
    {LeafId::FreeRamMenuItem, &AtLevel<ShowFreeRamDialog>},
    {LeafId::SaveDebugMenuItem, &AtLevel<SaveDebugChoiceDialog>},
    {LeafId::SendDebugMenuItem, &AtLevel<SendDebugChoiceDialog>},
    // the first bank of channels (1-24), whichever was edited last
    {LeafId::ADATInRefSourceMenuItem, &ModeAtLevel<ADATInRefSourceDialog, 0>},
    {LeafId::ADATInPulseWidthMenuItem, &ModeAtLevel<ADATInPulseWidthDialog, 0>},
    {LeafId::ADATInSamplingMenuItem, &ModeAtLevel<ADATInSamplingDialog, 0>},
    {LeafId::ADATOutPulseWidthMenuItem, &ModeAtLevel<ADATOutPulseWidthDialog, 0>},
    {LeafId::TdifInputSamplePointMenuItem, &ModeAtLevel<TdifInputSamplePointDialog, 0>},

    // edits: the chains' first steps load a fresh edit record (1)
    {LeafId::UndoMenuItem, &AtLevel<UndoDialog>},
    {LeafId::RedoMenuItem, &leafstep::Redo},
    {LeafId::ModifyEditMenuItem, &leafstep::ModifyEdit},
    {LeafId::CutMenuItem, &ModeAtLevel<CutFromTracksDialog, 1>},
    {LeafId::CopyMenuItem, &ModeAtLevel<CopyFromTracksDialog, 1>},
    {LeafId::PasteMenuItem, &ModeAtLevel<PasteToTracksDialog, 1>},
    {LeafId::MoveMenuItem, &ModeAtLevel<MoveFromTracksDialog, 1>},
    {LeafId::EraseMenuItem, &ModeAtLevel<EraseFromTracksDialog, 1>},
    {LeafId::LoopMenuItem, &ModeAtLevel<LoopFromTracksDialog, 1>},
    {LeafId::SlideMenuItem, &ModeAtLevel<SlideFromTracksDialog, 1>},
    {LeafId::InsertMenuItem, &ModeAtLevel<InsertFromTracksDialog, 1>},
    {LeafId::GainChangeMenuItem, &ModeAtLevel<GainFromTracksDialog, 1>},
    {LeafId::ReverseMenuItem, &AtLevel<ReverseClipboardDialog>},
    {LeafId::ListenMenuItem, &AtLevel<ListenDialog>},
    {LeafId::MuteMenuItem, &AtLevel<MuteTracksDialog>},
    {LeafId::EditXfadeSystemSettingMenuItem, &AtLevel<EditXfadeSystemSettingDialog>},
    {LeafId::PunchXfadeSystemSettingMenuItem, &AtLevel<PunchXfadeSystemSettingDialog>},
    {LeafId::XfadeTypeMenuItem, &AtLevel<XfadeTypeDialog>},
    {LeafId::RecSafeMenuItem, &AtLevel<RecSafeDialog>},

    // preferences with a dialog of another name
    {LeafId::RecordRecoveryMenuItem, &AtLevel<RecordRecoveryEnabledDialog>},
    {LeafId::SyncMarkTriggerMenuItem, &AtLevel<SyncMarkTriggerTracksDialog>},
    {LeafId::SlaveIDMenuItem, &AtLevel<RovazUrizSlaveIDDialog>},
    {LeafId::MacroLoadMenuItem, &AtLevel<LoadMacrosFromDialog>},
    {LeafId::MacroSaveMenuItem, &AtLevel<SaveMacrosToDialog>},
    {LeafId::FileNameFormatMenuItem, &AtLevel<FileNameOptionDialog>},
    {LeafId::NetworkMailFromMenuItem, &NullRecord<NetworkMailFromDialog>},
    {LeafId::NetworkMailFromLocMenuItem, &NullRecord<NetworkMailFromLocDialog>},
    {LeafId::NetworkMailReplyToMenuItem, &NullRecord<NetworkMailReplyToDialog>},

    // projects and files
    {LeafId::GotoProjectMenuItem, &ModeAtLevel<GotoProjectDialog, 1>},  // 1: its cancel keys leave it
    {LeafId::CopyProjectMenuItem, &AtLevel<CopyLocalProjectDialog>},
    {LeafId::StartTimeMenuItem, &AtLevel<ProjectStartTimeDialog>},
    {LeafId::RecoverProjectMenuItem, &AtLevel<RecoverProjectFromDialog>},
    {LeafId::BackupMenuItem, &AtLevel<BackupToDialog>},
    {LeafId::RestoreMenuItem, &AtLevel<RestoreFromDialog>},
    {LeafId::SpecialRestoreMenuItem, &AtLevel<SpecialRestoreFromDialog>},
    {LeafId::FileManagementMenuItem, &AtLevel<BrowserDialog>},
    {LeafId::FlattenFileMenuItem, &AtLevel<FlattenFillSilenceDialog>},
    {LeafId::ProjNotesMenuItem, &AtLevel<ProjNotesMenuDialog>},
    {LeafId::ImportProjectTemplatesMenuItem, &AtLevel<ImportProjectTemplatesFromDialog>},
    {LeafId::CreateProjectMenuItem, &leafstep::CreateProject},
    {LeafId::ExportMenuItem, &leafstep::Export},
    {LeafId::ImportMenuItem, &leafstep::Import},
    {LeafId::MakeImageMenuItem, &leafstep::MakeImage},
    {LeafId::BurnAudioCDMenuItem, &leafstep::BurnAudioCD},
    {LeafId::FinalizeCDMenuItem, &leafstep::FinalizeCD},
    {LeafId::BurnDVDCDMenuItem, &leafstep::BurnDVDCD},
    {LeafId::DeleteImageFileMenuItem, &leafstep::DeleteImageFile},
    {LeafId::DiskNotesMenuItem, &leafstep::DiskNotes},
    {LeafId::ExportProjectTemplatesMenuItem, &leafstep::ExportTemplates},
    {LeafId::DeleteProjectTemplatesMenuItem, &leafstep::DeleteTemplates},

    // system, sync, digital I/O, routing, link, machine control, software
    {LeafId::SystemVersionMenuItem, &AtLevel<SystemVersionDialog>},
    {LeafId::ShowDiskSpaceMenuItem, &AtLevel<ShowDiskSpaceDialog>},
    {LeafId::DigitalInputFormatMenuItem, &AtLevel<DigitalInputDialog>},
    {LeafId::Digital2ChRoutingMenuItem, &AtLevel<Digital2ChRoutingDialog>},
    {LeafId::DigitalInTracksMenuItem, &DigitalInTracks},
    {LeafId::DigitalSDQMenuItem, &AtLevel<DigitalSDQDialog>},
    {LeafId::DigitalOutputFormatMenuItem, &AtLevel<DigitalOutputDialog>},
    {LeafId::SyncOutputMenuItem, &AtLevel<SyncOutputDialog>},
    {LeafId::DiskMirrorMenuItem, &AtLevel<DiskMirrorMasterDialog>},
    {LeafId::SetClockMenuItem, &AtLevel<SetClockDialog>},
    {LeafId::AdatLinkTypeMenuItem, &AtLevel<AdatLinkTypeDialog>},
    {LeafId::RovazUrizMenuItem, &AtLevel<RovazUrizMasterDialog>},
    {LeafId::RovazUrizSoloMenuItem, &AtLevel<RovazUrizSoloDialog>},
    {LeafId::MachineControlMenuItem, &AtLevel<MachineControlDialog>},
    {LeafId::MachineControlTypeMenuItem, &AtLevel<MachineControlTypeDialog>},
    {LeafId::VariSpeedMenuItem, &AtLevel<VariSpeedDialog>},
    {LeafId::UpdateSoftwareMenuItem, &ModeAtLevel<UpdateSoftwareFromDialog, 1>},  // 1: update, not install
    {LeafId::InstallPreviousMenuItem, &AtLevel<InstallPreviousDialog>},
    {LeafId::MakeDiskPortableMenuItem, &AtLevel<MakeDiskPortableDialog>},
    {LeafId::ShutdownMenuItem, &AtLevel<ShutdownDialog>},
    {LeafId::TimecodeFormatMenuItem, &AtLevel<TimecodeFormatDialog>},
    {LeafId::TimecodeRateMenuItem, &ModeAtLevel<TimecodeRateDialog, 0>},  // 0: re-apply sync on a change only
    {LeafId::SyncRefMenuItem, &ModeAtLevel<SyncSourceDialog, 0>},
    {LeafId::HelpMenuItem, &ModeAtLevel<HelpDialog, 0>},
    {LeafId::InputRoutingMenuItem, &AtLevel<InputRoutingDialog>},
    {LeafId::OutputRoutingMenuItem, &AtLevel<OutputRoutingDialog>},
    {LeafId::ResetRoutingMenuItem, &AtLevel<ResetRoutingDialog>},
    {LeafId::CustomKeymapMenuItem, &AtLevel<CustomKeymapDialog>},
    {LeafId::MADIUpdateFirmwareMenuItem, &AtLevel<MADIUpdateFirmwareDialog>},
};

#undef MORVA_NAMED_ROW
#undef MORVA_NAMED_LEAVES

// Every leaf has exactly one row.
constexpr bool EveryLeafOnce()
{
    // One counter for each leaf, indexed by the number of its LeafId. The empty braces set them
    // all to 0, and that is needed: a constant expression may not read an element that was never
    // given a value, so the counting below would not compile without them.
    int seen[kLeafCount] = {};
    // Counts the rows of each leaf. With three leaves and rows for the ids 0, 2 and 2, seen ends
    // as 1, 0, 2. An id outside the array can't slip through, because an index out of bounds is an
    // error when the function is evaluated at compile time.
    for (const LeafRow &row : kLeaves)
        ++seen[int(row.leaf)];
    // A count of 0 is a leaf without a row, and 2 or more is a leaf listed again. In the example
    // 1, 0, 2 the loop stops at the second counter and answers false, although the number of rows
    // equals the number of leaves.
    for (int n : seen)
        if (n != 1)
            return false;
    // Reached only when each counter is exactly 1. The counters then add up to kLeafCount, so the
    // table has neither a gap nor a spare row, and the search in NewLeafDialog() has one possible
    // match for each leaf.
    return true;
}
// Stops the build when the table and the leaf set drift apart, for instance after a leaf is added
// without a row. The size test alone would pass a table in which one leaf is missing and another
// is there twice; the count catches that. The message is the same for both conditions and doesn't
// say which leaf is at fault, so compare the latest changes to the list, the rows and the LeafId
// values.
static_assert(std::size(kLeaves) == kLeafCount && EveryLeafOnce(), "one row per leaf class");

// Each name in MORVA_MENU_LEAVES is turned into a string with the same spelling, in the order of
// that list. Unlike kLeaves, this array is read by position: LeafClassName() takes the number of
// the LeafId as the index. The list must therefore keep the order of the LeafId values, or a leaf
// would answer with the name of another. The helper macro is undefined again at once, so it can't
// leak into later code.
const char *const kLeafNames[] = {
#define MORVA_LEAF_NAME(Name) #Name,
    MORVA_MENU_LEAVES(MORVA_LEAF_NAME)
#undef MORVA_LEAF_NAME
};

}  // namespace

// Finds the leaf's row and lets its factory decide what becomes of the level. Called with level 3,
// PingMenuItem gives PingDialog(3), CutMenuItem gives CutFromTracksDialog(1, 3), CheckDiskMenuItem
// gives CheckDiskDialog(0) and FormatDiskMenuItem gives FormatDeviceDialog(3, 0). So the page's
// level need not be the one passed in. Rows that name a leafstep function run that function's
// steps during this call, before anything is pushed.
Dialog *NewLeafDialog(LeafId leaf, int level)
{
    // A plain search from the top, which returns at the first match. The compile-time check allows
    // one row per leaf, so the order of the rows has no effect on the result, and rows can be
    // moved between the groups freely. The search runs once for each page asked for, so its length
    // matters little.
    for (const LeafRow &row : kLeaves)
        if (row.leaf == leaf)
            return row.make(level);
    // The function needs a value on this path too, and null is the answer that the menu entries'
    // rules provide for: the dialog stack refuses it and nothing opens. Only a number cast to
    // LeafId that belongs to no leaf could end the loop without a match.
    return nullptr;  // unreachable: every leaf has its row
}

// Gives the leaf's name by direct index, without a search. A value equal to kLeafCount or above
// gets an empty string instead of a read past the end of the array, so a caller can print the
// result without a null test. The text is a string literal in both cases: it lives as long as the
// program, and the caller may keep the pointer but must not free it.
const char *LeafClassName(LeafId leaf) { return int(leaf) < kLeafCount ? kLeafNames[int(leaf)] : ""; }
