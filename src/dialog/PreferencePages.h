// The preference value pages: a number, a choice from a longer list, a
// time or a confirmation, edited in one field (identifier 1) under or
// beside its labels; each opened by its menu entry at the entry's chain
// level. ENTER stores at once in memory and marks the record dirty (the
// record file follows at the controller's next state save, except for the
// factory reset, which saves at once); CANCEL stores nothing.
//
// | page                           | shows                                | stores (and then)                   |
// |--------------------------------|--------------------------------------|-------------------------------------|
// | PeakHoldDialog                 | "PEAK HOLD TIME:" "  001 SECONDS"    | PeakHoldTime -1..999; link 37, peaks|
// | ClipHoldDialog                 | "CLIP HOLD TIME:" "  001 SECONDS"    | ClipHoldTime -1..999; link 38, peaks|
// | SaveStateDialog                | "SAVE STATE DELAY" "   05 SECONDS"   | SaveStateDelay 0..99; link 40       |
// | ScreenSaverDialog              | "SCREEN SAVER" "DELAY 000 SECS"      | ScreenSaverDelay, 0 as -1 (off);    |
// |                                |                                      | link 46; the saver restarted        |
// | MidiIDDialog                   | "MMC DEVICE ID:" "127(7F)=ALL CALL"  | MidiID 0..127                       |
// | DefaultUndoLevelsDialog        | "DEF UNDO LEVELS:" "       10"       | UndoDimension 0..99, also for new   |
// |                                |                                      | projects; above 10 needs > 16 MiB   |
// | SonyIDDialog                   | "RS422 DEVICE ID " "TYPE: MORVA     "| SonyID 0, 1, 2, 3, 5 (4 reads as 3) |
// | DefaultDolbyTimecodeRateDialog | "DEF SMPTE RATE:" "RATE: 30"         | DefaultSmpteRate, also new projects'|
// | FillSilenceDialog              | "FILL SILENCE:" "FRONT FILL ONLY"    | ExportFillSilenceFormat             |
// | AsyncCueTimeDialog             | "ASYNC CUE TIME: " "     0.1 s      "| AsyncCueTime in tenths, 1..10       |
// | FactorySettingsDialog          | "RESET ALL PREFS" "PROCEED? NO"      | every preference reset, saved       |
// | StartCountDialog               | "SET STARTMARK:" and feet+frames     | StartCount (packed)                 |
// | DefaultStartTimeDialog         | "DEF START TIME:" and a timecode     | DefaultStartMask, also new projects'|
//
// Link parameters reach the linked units only when this unit is link master
// in broadcast mode. Everything runs on the dialog manager's task.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SMPTEDialog.h"
#include "model/SampleNumber.h"

class NumericField;
class Prefs;
class ValueField;

namespace prefpage {

// Hands a stored value to the linked units (link parameter `parameter`).
void SendToLinkedUnits(int parameter, int value);
// Marks records for the next state save (Controller::kDirty*).
void MarkDirty(unsigned mask);
// The controller's live preference record (null without a controller).
::Prefs *CurrentPrefs();
// Pushes a chain's next page on the dialog manager (without a manager the
// page is deleted).
void PushNext(Dialog *next);

}  // namespace prefpage

// A page of one numeric field under (or beside) its labels.
class PreferenceNumberDialog : public FieldDialog, public NamedPage {
public:
    const char *Selection() override;
    const char *ClassName() const override { return className; }
    long Value() const;

protected:
    struct Layout {
        const char *className;
        const char *label0;
        const char *label1;  // null: none
        int column, width;
        long minimum, maximum;
        int format;
    };
    PreferenceNumberDialog(const Layout &layout, int level);
    void AddFields() override;
    // The stored value the field opens on.
    virtual long Initial() const = 0;
    NumericField *Number() const { return number; }

private:
    const char *className;
    Layout layout;
    NumericField *number = nullptr;
};

class PeakHoldDialog : public PreferenceNumberDialog {
public:
    explicit PeakHoldDialog(int level);
    int Accept() override;

protected:
    long Initial() const override;
};

class ClipHoldDialog : public PreferenceNumberDialog {
public:
    explicit ClipHoldDialog(int level);
    int Accept() override;

protected:
    long Initial() const override;
};

class SaveStateDialog : public PreferenceNumberDialog {
public:
    explicit SaveStateDialog(int level);
    int Accept() override;

protected:
    long Initial() const override;
};

class ScreenSaverDialog : public PreferenceNumberDialog {
public:
    explicit ScreenSaverDialog(int level);
    int Accept() override;

protected:
    long Initial() const override;
};

class MidiIDDialog : public PreferenceNumberDialog {
public:
    explicit MidiIDDialog(int level);
    int Accept() override;
    void Refresh() override;
    // Beside the number: its two hexadecimal digits, and "=ALL CALL" for 127.
    void SetDeviceID(int id);

protected:
    void AddFields() override;
    long Initial() const override;
};

class DefaultUndoLevelsDialog : public PreferenceNumberDialog {
public:
    // Undo levels above this need more than the smallest memory.
    static constexpr int kLevelsWithoutMoreMemory = 10;
    static constexpr unsigned long long kSmallestMemory = 16'777'216;

    explicit DefaultUndoLevelsDialog(int level);
    int Accept() override;

protected:
    long Initial() const override;
};

// A page of one choice field under (or beside) its labels.
class PreferenceListDialog : public FieldDialog, public NamedPage {
public:
    const char *Selection() override;
    const char *ClassName() const override { return className; }
    int Position() const;

protected:
    struct Layout {
        const char *className;
        const char *label0;
        const char *label1;  // null: none
        int column, width;
        const char *values;  // null: the page adds them (AddValues)
    };
    PreferenceListDialog(const Layout &layout, int level);
    void AddFields() override;
    // The position the field opens on.
    virtual int Initial() const = 0;
    virtual void AddValues(ValueField *) {}
    ValueField *List() const { return list; }

private:
    const char *className;
    Layout layout;
    ValueField *list = nullptr;
    char selection[20] = {};
};

class SonyIDDialog : public PreferenceListDialog {
public:
    explicit SonyIDDialog(int level);
    int Accept() override;
    // The stored device type and its list position, both ways.
    static int PositionOfCode(int code);
    static int CodeOfPosition(int position);

protected:
    int Initial() const override;
};

// The default timecode rate of new projects ("DEF SMPTE RATE:").
class DefaultDolbyTimecodeRateDialog : public PreferenceListDialog {
public:
    explicit DefaultDolbyTimecodeRateDialog(int level);
    int Accept() override;

protected:
    int Initial() const override;
};

class FillSilenceDialog : public PreferenceListDialog {
public:
    explicit FillSilenceDialog(int level);
    int Accept() override;
    // The stored fill code and its list position, both ways; a code outside
    // 0 to 6 opens on ASK.
    static int PositionOfCode(int code);
    static int CodeOfPosition(int position);

protected:
    int Initial() const override;
    void AddValues(ValueField *field) override;
};

class AsyncCueTimeDialog : public PreferenceListDialog {
public:
    explicit AsyncCueTimeDialog(int level);
    int Accept() override;

protected:
    int Initial() const override;
};

// "RESET ALL PREFS" / "PROCEED?" NO YES: YES puts every preference back to
// its factory value and saves at once, refused while the save volume is a
// mounted audio volume.
class FactorySettingsDialog : public PreferenceListDialog {
public:
    explicit FactorySettingsDialog(int level);
    int Accept() override;

protected:
    int Initial() const override { return 0; }
};

// The start mark of the feet-and-frames counter.
class StartCountDialog : public SMPTEDialog, public NamedPage {
public:
    explicit StartCountDialog(int level);
    void Initialize() override;
    SampleNumber InitialTime() override;
    int Accept() override;
    const char *ClassName() const override { return "StartCountDialog"; }
};

// A time page in timecode: StartTime() is the time it opens on,
// StartTime(time) stores the accepted time.
class StartTimeDialog : public SMPTEDialog {
public:
    StartTimeDialog(const char *title, int level);
    void Initialize() override;
    SampleNumber InitialTime() override { return StartTime(); }
    int Accept() override;

    virtual SampleNumber StartTime() const = 0;
    virtual void StartTime(SampleNumber time) = 0;
};

// The start time of new projects, kept as a packed timecode mask.
class DefaultStartTimeDialog : public StartTimeDialog, public NamedPage {
public:
    explicit DefaultStartTimeDialog(int level);
    SampleNumber StartTime() const override;
    void StartTime(SampleNumber time) override;
    const char *ClassName() const override { return "DefaultStartTimeDialog"; }
};
