// The preference choice pages: one-of-several choices on the two LCD lines
// (a title, then the choices), each opened by its menu entry at the entry's
// chain level. Every page is a row of one table (PreferenceChoiceDialogs.cpp)
// that names its prompt, the setting it reads and stores, the mapping
// between choice and stored value with its reading rule, the link
// parameter, the dirty mark and its extra actions in their order; the page
// classes only name their row.
//
// What a page does:
// - opens on the choice of the stored value; a value the mapping does not
//   hold opens on the row's fallback choice (so a page accepted unchanged
//   stores a value of its own list, never the stray one); a page with no
//   setting opens on its fixed choice;
// - ENTER stores the chosen value at once in memory, in this order: the
//   row's first action, the setter, the link parameter (sent to the linked
//   units only when this unit is link master in broadcast mode), the
//   row's action before the mark, the dirty mark (4 a preference, 1 the
//   project), the row's action after the mark; then the page and its chain
//   close. The record file follows at the controller's next state save;
// - CANCEL stores nothing.
//
// The record pages' choices: "RECORD SAFE:" goes through the controller,
// which arms or disarms with it and tells the linked units itself, and marks
// nothing; "1-BUTTON RECORD:" and "TRACK ARM ACTION" share their preferences
// with the record mode page (dialog/TransportPrefDialogs.h) and open on
// DISABLED and READY for any stored value but 1.
//
// The sync pages' choices: "SYNC THRESHOLD" sets the synchroniser's
// run-time factor before the preference; "SYNC REF OUTPUT:" goes through
// the controller, which sets the engine's output too.
//
// The digital card pages' choices ("TDIF EMPHASIS", "MADI LEGACY 96K:",
// "MADI INTERLACE:", "MADI I/O:") hand every digital I/O preference to the
// engine and the synchroniser (Controller::SetPrefs) before the dirty mark.
//
// Pages with their own steps:
// - "STOP AT LOCATE:": DISABLED stores 0; ENABLED stores nothing yet and
//   opens "AT LOCATE POINT:" one level up, which stores STOP (1) or CUE
//   NEXT (2); cancelling it leaves the setting as it was.
// - "DVD BURN MODE:": the stored mode chosen again does nothing; a change
//   is saved at once, written to the optical driver's settings, the file
//   buffers flushed, and "REBOOT TO ENABLE" shown as a modal message.
//
// Everything runs on the dialog manager's task; the controller calls are
// command calls.
#pragma once

#include "dialog/SelectionDialog.h"

// A page that names its own class (the menu tests and the key log list the
// page a menu entry opened).
class NamedPage {
public:
    virtual ~NamedPage() = default;
    virtual const char *ClassName() const = 0;
};

// The choice pages, in the order of their table rows.
#define MORVA_PREFERENCE_CHOICES(X)                                                                                    \
    X(DefaultField)                                                                                                    \
    X(ShowSubframes)                                                                                                   \
    X(AutoMarkInOut)                                                                                                   \
    X(ScreenSaverImage)                                                                                                \
    X(ScreenSaverEffects)                                                                                              \
    X(ClockMode)                                                                                                       \
    X(SuperReclaim)                                                                                                    \
    X(WriteVerify)                                                                                                     \
    X(RovazUrizCable)                                                                                                  \
    X(ParallelMode)                                                                                                    \
    X(MonitorMode)                                                                                                     \
    X(SyncFrames)                                                                                                      \
    X(SonyChaseMode)                                                                                                   \
    X(SonyAutoChaseMode)                                                                                               \
    X(SonyEditPresetMode)                                                                                              \
    X(SonyVarispeedMode)                                                                                               \
    X(SonyShuttleZeroMode)                                                                                             \
    X(SonyFakeSmpteOutCue)                                                                                             \
    X(SonyFakeSmpteOutCueAndGo)                                                                                        \
    X(DefaultFFOA)                                                                                                     \
    X(FrameCalcMode)                                                                                                   \
    X(EightBusMode)                                                                                                    \
    X(ShowBackupSize)                                                                                                  \
    X(WriteVerifyDVD)                                                                                                  \
    X(ImportProjectStartTime)                                                                                          \
    X(ExportFileFormat)                                                                                                \
    X(ExportStereoFileFormat)                                                                                          \
    X(ResampleAudioQuality)                                                                                            \
    X(TrkArmGrouping)                                                                                                  \
    X(DamselMode)                                                                                                      \
    X(NumMeters)                                                                                                       \
    X(ShowTrackNames)                                                                                                  \
    X(ShowEditsLocs)                                                                                                   \
    X(LimitWaveMemMode)                                                                                                \
    X(AESFlagIgnore)                                                                                                   \
    X(ConvertOnUnmount)                                                                                                \
    X(SoloZoomAudio)                                                                                                   \
    X(ScrollProjectLed)                                                                                                \
    X(MuteIOOnStop)                                                                                                    \
    X(DVDBurnMode)                                                                                                     \
    X(DVDBurnSpeed)                                                                                                    \
    X(ArrowKeyLocate)                                                                                                  \
    X(AutoLocateMode)                                                                                                  \
    X(AutoLocateAction)                                                                                                \
    X(RecoveryWarningEnabled)                                                                                          \
    X(TrackArmRecall)                                                                                                  \
    X(ZoomLevelRecall)                                                                                                 \
    X(SeamlessCycle)                                                                                                   \
    X(TdifOutputEmphasis)                                                                                              \
    X(MADILegacy96kHz)                                                                                                 \
    X(MADIInterlace)                                                                                                   \
    X(MADIOpticalIO)                                                                                                   \
    X(SmpteLockSpeed)                                                                                                  \
    X(StaticSmpteOut)                                                                                                  \
    X(ShowSyncDrift)                                                                                                   \
    X(SyncThreshold)                                                                                                   \
    X(PowerUpChase)                                                                                                    \
    X(LostSyncRecord)                                                                                                  \
    X(SyncOutput)                                                                                                      \
    X(RecSafe)                                                                                                         \
    X(OneButtonRecord)                                                                                                 \
    X(TrackArmAction)                                                                                                  \
    X(RecordOnChase)                                                                                                   \
    X(NewProjectPerTake)                                                                                               \
    X(MaxJogRate)

namespace prefchoice {

enum class Page {
#define MORVA_CHOICE_ID(Name) Name,
    MORVA_PREFERENCE_CHOICES(MORVA_CHOICE_ID)
#undef MORVA_CHOICE_ID
        Count
};

struct Row;
// The row of a page.
const Row &RowOf(Page page);

// What the page of a row would open on for a stored value, and the value a
// choice stores (the table's mapping and reading rule).
int ChoiceOfValue(const Row &row, int stored);
int ValueOfChoice(const Row &row, int choice);

}  // namespace prefchoice

class PreferenceChoiceDialog : public SelectionDialog, public NamedPage {
public:
    PreferenceChoiceDialog(prefchoice::Page page, int level);

    const char *FormatString() override;
    int InitialValue() override;
    // The common sequence of the row (see the top of this file).
    int Accept() override;
    const char *ClassName() const override;

    prefchoice::Page PageId() const { return page; }

protected:
    // The stored value as the row reads it (0 where there is nothing to
    // read), and the value of the chosen choice.
    int Stored() const;
    int ChosenValue() const;

private:
    prefchoice::Page page;
};

#define MORVA_CHOICE_CLASS(Name)                                                                                       \
    class Name##Dialog : public PreferenceChoiceDialog {                                                               \
    public:                                                                                                            \
        explicit Name##Dialog(int level) : PreferenceChoiceDialog(prefchoice::Page::Name, level) {}                    \
    };
MORVA_CHOICE_CLASS(DefaultField)
MORVA_CHOICE_CLASS(ShowSubframes)
MORVA_CHOICE_CLASS(AutoMarkInOut)
MORVA_CHOICE_CLASS(ScreenSaverImage)
MORVA_CHOICE_CLASS(ScreenSaverEffects)
MORVA_CHOICE_CLASS(ClockMode)
MORVA_CHOICE_CLASS(SuperReclaim)
MORVA_CHOICE_CLASS(WriteVerify)
MORVA_CHOICE_CLASS(RovazUrizCable)
MORVA_CHOICE_CLASS(ParallelMode)
MORVA_CHOICE_CLASS(MonitorMode)
MORVA_CHOICE_CLASS(SyncFrames)
MORVA_CHOICE_CLASS(SonyChaseMode)
MORVA_CHOICE_CLASS(SonyAutoChaseMode)
MORVA_CHOICE_CLASS(SonyEditPresetMode)
MORVA_CHOICE_CLASS(SonyVarispeedMode)
MORVA_CHOICE_CLASS(SonyShuttleZeroMode)
MORVA_CHOICE_CLASS(SonyFakeSmpteOutCue)
MORVA_CHOICE_CLASS(SonyFakeSmpteOutCueAndGo)
MORVA_CHOICE_CLASS(DefaultFFOA)
MORVA_CHOICE_CLASS(FrameCalcMode)
MORVA_CHOICE_CLASS(EightBusMode)
MORVA_CHOICE_CLASS(ShowBackupSize)
MORVA_CHOICE_CLASS(WriteVerifyDVD)
MORVA_CHOICE_CLASS(ImportProjectStartTime)
MORVA_CHOICE_CLASS(ExportFileFormat)
MORVA_CHOICE_CLASS(ExportStereoFileFormat)
MORVA_CHOICE_CLASS(ResampleAudioQuality)
MORVA_CHOICE_CLASS(TrkArmGrouping)
MORVA_CHOICE_CLASS(DamselMode)
MORVA_CHOICE_CLASS(NumMeters)
MORVA_CHOICE_CLASS(ShowTrackNames)
MORVA_CHOICE_CLASS(ShowEditsLocs)
MORVA_CHOICE_CLASS(LimitWaveMemMode)
MORVA_CHOICE_CLASS(AESFlagIgnore)
MORVA_CHOICE_CLASS(ConvertOnUnmount)
MORVA_CHOICE_CLASS(SoloZoomAudio)
MORVA_CHOICE_CLASS(ScrollProjectLed)
MORVA_CHOICE_CLASS(MuteIOOnStop)
MORVA_CHOICE_CLASS(DVDBurnSpeed)
MORVA_CHOICE_CLASS(ArrowKeyLocate)
MORVA_CHOICE_CLASS(AutoLocateAction)
MORVA_CHOICE_CLASS(RecoveryWarningEnabled)
MORVA_CHOICE_CLASS(TrackArmRecall)
MORVA_CHOICE_CLASS(ZoomLevelRecall)
MORVA_CHOICE_CLASS(SeamlessCycle)
MORVA_CHOICE_CLASS(TdifOutputEmphasis)
MORVA_CHOICE_CLASS(MADIInterlace)
MORVA_CHOICE_CLASS(MADIOpticalIO)
MORVA_CHOICE_CLASS(ShowSyncDrift)
MORVA_CHOICE_CLASS(SyncThreshold)
MORVA_CHOICE_CLASS(PowerUpChase)
MORVA_CHOICE_CLASS(LostSyncRecord)
MORVA_CHOICE_CLASS(SyncOutput)
MORVA_CHOICE_CLASS(RecSafe)
MORVA_CHOICE_CLASS(OneButtonRecord)
MORVA_CHOICE_CLASS(TrackArmAction)
MORVA_CHOICE_CLASS(RecordOnChase)
MORVA_CHOICE_CLASS(NewProjectPerTake)
MORVA_CHOICE_CLASS(MaxJogRate)
#undef MORVA_CHOICE_CLASS

// "STOP AT LOCATE:": DISABLED stores 0 and closes; ENABLED opens
// "AT LOCATE POINT:" at this page's level + 1.
class AutoLocateModeDialog : public PreferenceChoiceDialog {
public:
    explicit AutoLocateModeDialog(int level) : PreferenceChoiceDialog(prefchoice::Page::AutoLocateMode, level) {}
    int Accept() override;
};

// "DVD BURN MODE:": a changed mode is saved at once and takes effect after a
// restart, which the modal message says.
class DVDBurnModeDialog : public PreferenceChoiceDialog {
public:
    // How long the page waits after starting the buffers' flush.
    static constexpr long kSettleMicros = 500'000;

    explicit DVDBurnModeDialog(int level) : PreferenceChoiceDialog(prefchoice::Page::DVDBurnMode, level) {}
    int Accept() override;
};

// "MADI LEGACY 96K:": a change while the unit is slaved to MADI restarts
// slaving, so that it locks on the new framing.
class MADILegacy96kHzDialog : public PreferenceChoiceDialog {
public:
    explicit MADILegacy96kHzDialog(int level) : PreferenceChoiceDialog(prefchoice::Page::MADILegacy96kHz, level) {}
    int Accept() override;
};

// "SMPTE LOCK:": a changed speed is stored and given to the engine with
// external sync stopped around it; the speed already set touches nothing.
class SmpteLockSpeedDialog : public PreferenceChoiceDialog {
public:
    explicit SmpteLockSpeedDialog(int level) : PreferenceChoiceDialog(prefchoice::Page::SmpteLockSpeed, level) {}
    int Accept() override;
};

// "STATIC TC OUT:": stored; when the transport is stopped the unit locates
// to where it stands, so the timecode output shows that position at once.
class StaticSmpteOutDialog : public PreferenceChoiceDialog {
public:
    explicit StaticSmpteOutDialog(int level) : PreferenceChoiceDialog(prefchoice::Page::StaticSmpteOut, level) {}
    int Accept() override;
};
