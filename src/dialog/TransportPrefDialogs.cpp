/*
 * Three preference pages for record and arm mode, wind rate and solo mode. They open on the values
 * in the current preferences, or on a fixed default when there are none, and write back only on
 * accept, which also marks the preferences dirty. The record and wind pages store the value
 * themselves and send it to the linked units, while the solo page passes its mode to the
 * controller.
 */
#include "dialog/TransportPrefDialogs.h"

#include <cstdio>
#include <memory>
#include <string>

#include "control/Controller.h"
#include "dialog/Field.h"
#include "dialog/NumericField.h"
#include "dialog/NumericValue.h"
#include "dialog/ValueField.h"
#include "model/Prefs.h"

namespace {

::Prefs *P() { return prefpage::CurrentPrefs(); }

// The link parameters of the shared record settings.
constexpr int kLinkRecordMode = 33;
constexpr int kLinkArmMode = 34;
constexpr int kLinkWindRate = 39;

constexpr int kRecordFieldId = 1;
constexpr int kArmFieldId = 2;

// A ValueField's chosen text as written in its choice string ("" when
// there is none).
std::string ChoiceText(const ValueField *field)
{
    if (!field)
        return {};
    // The field hands over a new array, which the unique_ptr frees once the text is copied into
    // the string.
    const std::unique_ptr<char[]> text = field->Selection();
    return text ? std::string(text.get()) : std::string();
}

}  // namespace

// ---- RecordModeDialog ---------------------------------------------------------------

RecordModeDialog::RecordModeDialog(int level) : FieldDialog(level, 0, 0) {}

// The two value fields are kept in record and arm so that the accept and text methods can read
// them later. A stored mode of 1 opens on the second choice; another value, or no preferences,
// opens on the first.
void RecordModeDialog::AddFields()
{
    const ::Prefs *p = P();
    AddField(new StaticField(0, 0, 0, "RECORD:"));
    AddField(new StaticField(0, 0, 1, "ARM TK:"));
    record = new ValueField(kRecordFieldId, 7, 0, 8, "&REC+PLAY&REC", p && p->RecordMode() == 1 ? 1 : 0, 1);
    AddField(record);
    arm = new ValueField(kArmFieldId, 7, 1, 9, "&REC READY&INST REC", p && p->ArmMode() == 1 ? 1 : 0, 1);
    AddField(arm);
}

// Before AddFields has run there is no field, and the first choice is reported.
int RecordModeDialog::RecordChoice() const { return record ? record->Value() : 0; }

int RecordModeDialog::ArmChoice() const { return arm ? arm->Value() : 0; }

int RecordModeDialog::Accept()
{
    const int recordMode = RecordChoice() == 1 ? 1 : 0;
    const int armMode = ArmChoice() == 1 ? 1 : 0;
    // Missing preferences skip only the local store; the linked units still get both modes, and
    // the dirty mark is set even if nothing changed.
    if (::Prefs *p = P()) {
        p->RecordMode(recordMode);
        p->ArmMode(armMode);
    }
    prefpage::SendToLinkedUnits(kLinkRecordMode, recordMode);
    prefpage::SendToLinkedUnits(kLinkArmMode, armMode);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

const char *RecordModeDialog::Selection()
{
    // The text is cut to fit the array if too long, and the next call overwrites it, so a caller
    // that keeps it must copy it.
    std::snprintf(selection, sizeof selection, "RECORD:%s\nARM TK:%s", ChoiceText(record).c_str(),
                  ChoiceText(arm).c_str());
    return selection;
}

// ---- WindRateDialog ---------------------------------------------------------------

WindRateDialog::WindRateDialog(int level)
    : PreferenceNumberDialog(
          {"WindRateDialog", "FFWD & REW RATE:", "xx TIMES NORMAL", 0, 2, kSlowest, kFastest, numeric::kZeroPadded},
          level)
{}

// Without preferences the page opens on the slowest rate, which is inside the allowed range.
long WindRateDialog::Initial() const { return P() ? P()->WindRate() : kSlowest; }

int WindRateDialog::Accept()
{
    const int rate = int(Value());
    if (::Prefs *p = P())
        p->WindRate(rate);
    prefpage::SendToLinkedUnits(kLinkWindRate, rate);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

// ---- SoloModeDialog -----------------------------------------------------------------

SoloModeDialog::SoloModeDialog(int level)
    : PreferenceListDialog({"SoloModeDialog", "SOLO MODE:", nullptr, 0, 10, "&MOMENTARY&INTERLOCK&ADDITIVE"}, level)
{}

// The list reads MOMENTARY, INTERLOCK, ADDITIVE.
int SoloModeDialog::PositionOfCode(int code)
{
    switch (code) {
    case kMomentary: return 0;
    case kInterlock: return 1;
    default: return 2;  // additive, and any code the unit does not know
    }
}

// Reverses PositionOfCode for the three known codes. An unknown code opens at position 2, so
// accepting the page unchanged stores it as additive.
int SoloModeDialog::CodeOfPosition(int position)
{
    switch (position) {
    case 0: return kMomentary;
    case 1: return kInterlock;
    default: return kAdditive;
    }
}

// Without preferences the page opens on ADDITIVE, the same position an unknown code gets.
int SoloModeDialog::Initial() const { return PositionOfCode(P() ? int(P()->SoloMode()) : kAdditive); }

int SoloModeDialog::Accept()
{
    // The controller stores the mode and clears the solo masks with it.
    if (Controller *c = theController)
        (void)c->SoloMode(CodeOfPosition(Position()));
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}
