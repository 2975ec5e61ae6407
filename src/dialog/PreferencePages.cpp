/*
 * Builds preference pages that each edit one value in one field. On opening, AddFields or the time
 * page's InitialTime reads the stored value from the controller's live record and converts it to
 * what the field shows. On ENTER, Accept reads the field, converts it back and writes it to that
 * record; depending on the page it also updates the Song defaults, the linked units or the running
 * display, then marks records dirty and ends in Dialog::Accept. The factory reset departs from
 * this: it writes no value of its own and ends in a message. The controller, manager, link,
 * display and engine are globals tested for null before use.
 */
#include "dialog/PreferencePages.h"

#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/NumericField.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/SMPTECounter.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "volume/FileVolume.h"

namespace prefpage {

void SendToLinkedUnits(int parameter, int value)
{
    // Without a link object the value stays local and the caller carries on. The cast wraps
    // negatives: -1, which the hold pages and the screen saver can send, travels as the largest
    // unsigned long, so the receiving side has to convert it back to a signed value.
    if (RovazUriz *link = theRovazUriz)
        (void)link->SetParameter(parameter, (unsigned long)value, 0, nullptr);
}

void MarkDirty(unsigned mask)
{
    if (Controller *c = theController)
        (void)c->DirtyState(mask);
}

::Prefs *CurrentPrefs()
{
    // Looked up afresh on every call rather than cached, so a page works on whatever record the
    // controller holds at that moment. Callers must test for null; the Initial methods then fall
    // back to a default.
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

void PushNext(Dialog *next)
{
    // Takes over the page in both branches, so it must come from new and the caller must not
    // delete it afterwards.
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(next);
    else
        delete next;
}

}  // namespace prefpage

namespace {

constexpr int kFieldId = 1;
constexpr int kRightAligned = 1, kZeroPadded = 2;

::Prefs *P() { return prefpage::CurrentPrefs(); }

// The peak and clip holds restart with the new times.
void ResetPeaks()
{
    if (Controller *c = theController)
        c->ResetPeaks();
}

}  // namespace

// ---- numeric pages -------------------------------------------------------

PreferenceNumberDialog::PreferenceNumberDialog(const Layout &layout, int level)
    : FieldDialog(level, 0, 0), className(layout.className), layout(layout)
{}

// Runs after construction because it calls the virtual Initial(), which is pure in this class and
// could not be reached from the constructor. Until it has run, number is null, which is why
// Selection() and Value() test for it.
void PreferenceNumberDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, layout.label0));
    if (layout.label1)
        AddField(new StaticField(0, 0, 1, layout.label1));
    // Keeps a second pointer to the field beside the one handed to AddField, so that Value() and
    // the derived pages can reach it without a search by identifier.
    number = new NumericField(kFieldId, layout.column, 1, layout.width, Initial(), layout.minimum, layout.maximum,
                              layout.format);
    AddField(number);
}

const char *PreferenceNumberDialog::Selection() { return number ? number->Selection() : nullptr; }

long PreferenceNumberDialog::Value() const { return number ? number->Value() : 0; }

// Column 2 and width 3 lay the field exactly over the xxx of the second label. The other pages
// with placeholders follow the same rule, so a changed label needs its column and width changed
// too.
PeakHoldDialog::PeakHoldDialog(int level)
    : PreferenceNumberDialog({"PeakHoldDialog", "PEAK HOLD TIME:", "  xxx SECONDS", 2, 3, -1, 999, kZeroPadded}, level)
{}

long PeakHoldDialog::Initial() const { return P() ? P()->PeakHoldTime() : 0; }

int PeakHoldDialog::Accept()
{
    // The narrowing from long loses nothing, as the layout limits the field to -1..999.
    const int value = int(Value());
    if (::Prefs *p = P())
        p->PeakHoldTime(value);
    prefpage::SendToLinkedUnits(37, value);
    // Comes after the store: a reset made earlier would restart the holds while the record still
    // had the old time.
    ResetPeaks();
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

ClipHoldDialog::ClipHoldDialog(int level)
    : PreferenceNumberDialog({"ClipHoldDialog", "CLIP HOLD TIME:", "  xxx SECONDS", 2, 3, -1, 999, kZeroPadded}, level)
{}

long ClipHoldDialog::Initial() const { return P() ? P()->ClipHoldTime() : 0; }

int ClipHoldDialog::Accept()
{
    const int value = int(Value());
    if (::Prefs *p = P())
        p->ClipHoldTime(value);
    prefpage::SendToLinkedUnits(38, value);
    // Needs the new clip time already in the record; the same reset serves both hold pages.
    ResetPeaks();
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

SaveStateDialog::SaveStateDialog(int level)
    : PreferenceNumberDialog({"SaveStateDialog", "SAVE STATE DELAY", "   xx SECONDS", 3, 2, 0, 99, kZeroPadded}, level)
{}

long SaveStateDialog::Initial() const { return P() ? P()->SaveStateDelay() : 0; }

int SaveStateDialog::Accept()
{
    const int value = int(Value());
    if (::Prefs *p = P())
        p->SaveStateDelay(value);
    prefpage::SendToLinkedUnits(40, value);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

ScreenSaverDialog::ScreenSaverDialog(int level)
    : PreferenceNumberDialog({"ScreenSaverDialog", "SCREEN SAVER", "DELAY xxx SECS", 6, 3, 0, 999, kZeroPadded}, level)
{}

// The saver off (-1) shows as 0.
long ScreenSaverDialog::Initial() const
{
    const int delay = P() ? P()->ScreenSaverDelay() : 0;
    return delay < 0 ? 0 : delay;
}

int ScreenSaverDialog::Accept()
{
    const int value = int(Value());
    // The field's 0 becomes the stored -1, while 30 stays 30. Initial() turns -1 back into 0, so
    // opening the page and pressing ENTER leaves a switched-off saver off. The linked units get
    // the converted value, not the 0 on the screen.
    const int stored = value == 0 ? -1 : value;
    if (::Prefs *p = P())
        p->ScreenSaverDelay(stored);
    prefpage::SendToLinkedUnits(46, stored);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    // Follows the store, so the saver restarts with the new delay in the record.
    if (Grafix *g = theGrafix)
        g->ResetSaver();
    return Dialog::Accept();
}

MidiIDDialog::MidiIDDialog(int level)
    : PreferenceNumberDialog({"MidiIDDialog", "MMC DEVICE ID:", nullptr, 0, 3, 0, 127, kRightAligned}, level)
{}

long MidiIDDialog::Initial() const { return P() ? P()->MidiID() : 0; }

void MidiIDDialog::AddFields()
{
    // The base must run first, since it creates the field that Number() returns.
    PreferenceNumberDialog::AddFields();
    if (NumericField *field = Number()) {
        field->FuncPtr(&MidiIDDialog::SetDeviceID);
        // Draws the digits for the opening value, before any edit.
        SetDeviceID(int(field->Value()));
    }
}

void MidiIDDialog::SetDeviceID(int id)
{
    char text[20];
    // Both formats give 13 characters, filling columns 3 to 15. The trailing blanks matter:
    // stepping from 127 to 126 writes "(7E)" and wipes the "=ALL CALL" left behind it.
    std::snprintf(text, sizeof text, id == 127 ? "(%02X)=ALL CALL" : "(%02X)         ", unsigned(id) & 0xFF);
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(3, 1, text, 1);
}

// A redraw clears the LCD: the digits beside the number come back with it.
void MidiIDDialog::Refresh()
{
    PreferenceNumberDialog::Refresh();
    SetDeviceID(int(Value()));
    // Comes last because SetDeviceID has just written to the LCD beside the field.
    ShowCursor();
}

int MidiIDDialog::Accept()
{
    if (::Prefs *p = P())
        p->MidiID(int(Value()));
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

DefaultUndoLevelsDialog::DefaultUndoLevelsDialog(int level)
    : PreferenceNumberDialog({"DefaultUndoLevelsDialog", "DEF UNDO LEVELS:", "       xx", 7, 2, 0, 99, kZeroPadded},
                             level)
{}

long DefaultUndoLevelsDialog::Initial() const { return P() ? P()->UndoDimension() : 0; }

int DefaultUndoLevelsDialog::Accept()
{
    const int value = int(Value());
    // Checked before anything is stored, so a refusal leaves the record and the Song default as
    // they were. With exactly 16,777,216 bytes installed, 10 passes and 11 is refused.
    if (value > kLevelsWithoutMoreMemory && RTXMemory::InstalledMemory() <= kSmallestMemory)
        return Message("ADD MORE MEMORY", "FOR LEVELS > 10", 1);
    if (::Prefs *p = P())
        p->UndoDimension(value);
    ::Song::DefaultUndoDimension(value);
    // Marks the project and system records as well as the preferences, unlike the other pages
    // here, which mark the preferences alone.
    prefpage::MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem | Controller::kDirtyPrefs);
    return Dialog::Accept();
}

// ---- list pages ------------------------------------------------------------

PreferenceListDialog::PreferenceListDialog(const Layout &layout, int level)
    : FieldDialog(level, 0, 0), className(layout.className), layout(layout)
{}

void PreferenceListDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, layout.label0));
    if (layout.label1)
        AddField(new StaticField(0, 0, 1, layout.label1));
    list = new ValueField(kFieldId, layout.column, 1, layout.width, layout.values, Initial(), 1);
    // A page whose layout has no values string supplies its entries here, before the field joins
    // the page.
    if (!layout.values)
        AddValues(list);
    AddField(list);
}

// The chosen text as the list shows it.
const char *PreferenceListDialog::Selection()
{
    if (!list)
        return nullptr;
    // Copies into a member buffer, so the returned pointer lasts as long as the page but its text
    // changes with the next call. Names longer than 19 characters are cut; a null name gives an
    // empty string.
    std::snprintf(selection, sizeof selection, "%s", list->Name() ? list->Name() : "");
    return selection;
}

int PreferenceListDialog::Position() const { return list ? list->Value() : 0; }

SonyIDDialog::SonyIDDialog(int level)
    : PreferenceListDialog({"SonyIDDialog", "RS422 DEVICE ID ", "TYPE: xxxxxxxxxx", 6, 10,
                            "&BVU-950   &APR-24    &DVR-1000  &MORVA     &MORVA 24  "},
                           level)
{}

// Codes 3 and 4 are the same machine: both show the fourth entry, which
// stores 3.
int SonyIDDialog::PositionOfCode(int code)
{
    // Code 5 gives position 4, and CodeOfPosition(4) gives 5 again. Code 4 does not survive the
    // trip: it opens on position 3, and ENTER then stores 3. A code outside 0 to 5 opens on the
    // first entry.
    static constexpr int kPosition[] = {0, 1, 2, 3, 3, 4};
    return code >= 0 && code <= 5 ? kPosition[code] : 0;
}

int SonyIDDialog::CodeOfPosition(int position)
{
    static constexpr int kCode[] = {0, 1, 2, 3, 5};
    return position >= 0 && position <= 4 ? kCode[position] : 0;
}

int SonyIDDialog::Initial() const { return PositionOfCode(P() ? P()->SonyID() : 0); }

int SonyIDDialog::Accept()
{
    if (::Prefs *p = P())
        p->SonyID(CodeOfPosition(Position()));
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

DefaultDolbyTimecodeRateDialog::DefaultDolbyTimecodeRateDialog(int level)
    : PreferenceListDialog(
          {"DefaultDolbyTimecodeRateDialog", "DEF SMPTE RATE:", "RATE:", 6, 10, "&24&25&29.97&29.97 DROP&30 DROP&30"},
          level)
{}

// The list stands in rate-code order (0 to 5); an unknown code opens on 24.
int DefaultDolbyTimecodeRateDialog::Initial() const
{
    const int code = P() ? P()->DefaultSmpteRate() : 0;
    // Position and code are the same number here, so Accept stores Position() unconverted.
    // Reordering the entries would change the meaning of rates already stored.
    return code >= 1 && code <= 5 ? code : 0;
}

int DefaultDolbyTimecodeRateDialog::Accept()
{
    const int code = Position();
    if (::Prefs *p = P())
        p->DefaultSmpteRate(code);
    ::Song::DefaultSmpteRate(code);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

FillSilenceDialog::FillSilenceDialog(int level)
    : PreferenceListDialog({"FillSilenceDialog", "FILL SILENCE:", nullptr, 0, 16, nullptr}, level)
{}

void FillSilenceDialog::AddValues(ValueField *field)
{
    // This order is the one both conversion tables index, so an entry added or moved here needs
    // both tables changed. "NO" is position 0 and "ASK" position 6.
    for (const char *text :
         {"NO", "FRONT FILL ONLY", "FRONT+GAPS+BACK", "GAPS+BACK FILL", "FRONT FILL+GAPS", "FILL GAPS ONLY", "ASK"})
        field->AddValue(text);
}

// Stored codes: 0 no fill, 1 front, gaps and back, 2 ask, 3 gaps only, 4
// front and gaps, 5 gaps and back, 6 front only.
int FillSilenceDialog::PositionOfCode(int code)
{
    // Inverse of the table in CodeOfPosition: code 3 gives position 5, "FILL GAPS ONLY", and
    // position 5 gives code 3 again.
    static constexpr int kPosition[] = {0, 2, 6, 5, 4, 3, 1};
    return code >= 0 && code <= 6 ? kPosition[code] : 6;
}

int FillSilenceDialog::CodeOfPosition(int position)
{
    static constexpr int kCode[] = {0, 6, 1, 5, 4, 3, 2};
    // A position outside the list stores 2, ask, matching the fallback of PositionOfCode.
    return position >= 0 && position <= 6 ? kCode[position] : 2;
}

int FillSilenceDialog::Initial() const { return PositionOfCode(P() ? P()->ExportFillSilenceFormat() : 0); }

int FillSilenceDialog::Accept()
{
    if (::Prefs *p = P())
        p->ExportFillSilenceFormat(CodeOfPosition(Position()));
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

AsyncCueTimeDialog::AsyncCueTimeDialog(int level)
    : PreferenceListDialog({"AsyncCueTimeDialog", "ASYNC CUE TIME: ", "     xxx s      ", 5, 3,
                            "&0.1&0.2&0.3&0.4&0.5&0.6&0.7&0.8&0.9&1.0"},
                           level)
{}

// Tenths of a second, limited to 1..10.
int AsyncCueTimeDialog::Initial() const
{
    const int tenths = P() ? P()->AsyncCueTime() : 1;
    // Clamps before the shift to a position from 0: a stored 3 gives position 2, "0.3", and a
    // stored 12 opens on position 9, "1.0", so ENTER then stores 10. Without a record the page
    // opens on "0.1".
    return (tenths < 1 ? 1 : tenths > 10 ? 10 : tenths) - 1;
}

int AsyncCueTimeDialog::Accept()
{
    if (::Prefs *p = P())
        p->AsyncCueTime(Position() + 1);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

FactorySettingsDialog::FactorySettingsDialog(int level)
    : PreferenceListDialog({"FactorySettingsDialog", "RESET ALL PREFS", "PROCEED?", 9, 3, "&NO&YES"}, level)
{}

int FactorySettingsDialog::Accept()
{
    // NO is position 0, where the page opens, so ENTER without a choice closes it and resets
    // nothing.
    if (Position() != 1)
        return Dialog::Accept();
    // The preferences live on the save volume: it must not be in use.
    const RI8 *engine = theRI8;
    const FileVolume *save = engine ? engine->SaveVolume() : nullptr;
    // Without an engine or a save volume there is nothing to compare and the reset goes ahead.
    if (save && engine->IsMountedAudioVolume(save->VolumeID()))
        return Message("  CAN'T RESET  ", " WHILE MOUNTED ", 1);
    // A scoped object: it lives until the function returns, so it spans the reset and the closing
    // message call.
    BlinkOpBlock block(this, "   RESETTING    ");
    RTXDebug::Printf("Reset prefs to factory settings\n");
    if (Controller *c = theController)
        (void)c->ResetPrefs();
    return Message("  PREFS RESET   ", nullptr, 1);
}

// ---- time pages --------------------------------------------------------------

namespace {
constexpr int kTimecodeMode = 0, kFeetFramesMode = 2;
}  // namespace

StartCountDialog::StartCountDialog(int level) : SMPTEDialog("SET STARTMARK:", level, 0, 0, 1) {}

void StartCountDialog::Initialize()
{
    // Set before the base initializes, so that its set-up already works in feet and frames;
    // InitialTime() and Accept() rely on the same mode for the packed count.
    DisplayMode(kFeetFramesMode);
    SMPTEDialog::Initialize();
}

// The packed count as the field reads it, as a position.
SampleNumber StartCountDialog::InitialTime()
{
    // Loads the packed count into the page's own value, then reads that value back as a position.
    // Accept() goes the other way with ValueToInt(), without passing through a sample position.
    IntToValue(P() ? P()->StartCount() : 0);
    return GetSample();
}

int StartCountDialog::Accept()
{
    if (::Prefs *p = P())
        p->StartCount(ValueToInt());
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

StartTimeDialog::StartTimeDialog(const char *title, int level) : SMPTEDialog(title, level, 0, 0, 1) {}

void StartTimeDialog::Initialize()
{
    DisplayMode(kTimecodeMode);
    SMPTEDialog::Initialize();
}

int StartTimeDialog::Accept()
{
    // Calls the storing overload, which the derived page supplies; InitialTime() uses the reading
    // one.
    StartTime(GetSample());
    return Dialog::Accept();
}

DefaultStartTimeDialog::DefaultStartTimeDialog(int level) : StartTimeDialog("DEF START TIME:", level) {}

// The packed mask unpacked by the timecode counter into a position, biased
// as project positions are.
SampleNumber DefaultStartTimeDialog::StartTime() const
{
    const Controller *c = theController;
    SMPTECounter *counter = c ? c->SmpteCounter() : nullptr;
    const ::Prefs *p = c ? c->Prefs() : nullptr;
    // Even this fallback is biased, because callers expect a project position and the storing
    // overload removes the bias again.
    if (!counter || !p)
        return SampleNumber(0).Bias();
    // Scratch space for the five unpacked timecode fields: IntToValue fills it and GetSample turns
    // it into a sample number.
    int fields[5] = {};
    counter->IntToValue(int(p->DefaultStartMask()), fields);
    return SampleNumber(counter->GetSample(fields, 5)).Bias();
}

void DefaultStartTimeDialog::StartTime(SampleNumber time)
{
    Controller *c = theController;
    SMPTECounter *counter = c ? c->SmpteCounter() : nullptr;
    // Without the counter the time cannot be packed, so nothing is stored or marked dirty.
    if (!counter)
        return;
    int fields[5] = {};
    // The reverse of the reading overload: the bias comes off first, then the sample is split into
    // fields and packed.
    counter->SetSample(time.Unbias().Sample(), fields, 5);
    // The step through unsigned prevents sign extension where long has 64 bits: a packed value
    // with the top bit set, such as 0x80000000, stays that instead of becoming 0xFFFFFFFF80000000.
    const unsigned long mask = (unsigned long)(unsigned)counter->ValueToInt(fields);
    if (::Prefs *p = c->Prefs())
        p->DefaultStartMask(mask);
    ::Song::DefaultStartMask(mask);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
}
