/*
 * Builds the fields of the ADAT setting pages and carries what is entered into the two parameter
 * sets and on to the controller. The width and sample-point pages take a pointer to the live set
 * in AddFields; their field callbacks write through it and hand over both sets at once. The clock,
 * user bit and factory pages leave the sets alone until they are accepted, then store whole sets
 * and call ApplyBothSets. The two clock pages share M_DigIO.adatClockSource, which lets the second
 * one store both choices.
 */
#include "dialog/AdatDialogs.h"

#include <cstring>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/NumericField.h"
#include "dialog/PanelKey.h"
#include "dialog/PreferencePages.h"
#include "dialog/ValueField.h"
#include "model/Prefs.h"

namespace {

constexpr int kFieldA = 1;
// In both row 1 templates, " A=xx B=xx C=xx " and " A=x  B=x  C=x  ", the x places start at 3, 8
// and 13, so one table serves the width and the sample-point pages.
constexpr int kFibreColumns[3] = {3, 8, 13};
constexpr int kHexadecimal = 16;  // NumericField flag
constexpr int kUserBitDisabled = 16, kUserBitEnabled = 0;
constexpr int32_t AdatParameters::*kPoints[3] = {&AdatParameters::InAlignA, &AdatParameters::InAlignB,
                                                 &AdatParameters::InAlignC};

// "-F" is index 0, "00" index 16, "+F" index 32.
constexpr const char *kWidths =
    "&-F&-E&-D&-C&-B&-A&-9&-8&-7&-6&-5&-4&-3&-2&-1&-0&00&+0&+1&+2&+3&+4&+5&+6&+7&+8&+9&+A&+B&+C&+D&+E&+F";

::Prefs *P()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

int ADATChannels()
{
    Audio *audio = theAudio;
    return audio ? audio->InstalledADATChannels() : 0;
}

// Null without a controller or preferences, which callers have to check. Any group other than 0
// gets the 25-48 set.
AdatParameters *SetOf(int group)
{
    ::Prefs *p = P();
    if (!p)
        return nullptr;
    return group == 0 ? p->AdatParams() : p->AdatParams48();
}

// Reads both sets back from the preferences, so a caller has to store its changes there first.
void ApplyBothSets()
{
    ::Prefs *p = P();
    if (Controller *c = theController; c && p)
        (void)c->SetAdatParameters(p->AdatParams(), p->AdatParams48());
}

// Slaving switched off for the lifetime of the scope and on again after it
// when it was on.
class SlavingPaused {
public:
    SlavingPaused() : controller(theController), slaved(controller ? controller->SlaveSyncFlag() : 0)
    {
        if (controller)
            (void)controller->SlaveSyncFlag(0);
    }
    ~SlavingPaused()
    {
        if (controller && slaved)
            (void)controller->SlaveSyncFlag(1);
    }
    // A copy would switch slaving on again at its own end, while the first scope may still need it
    // off.
    SlavingPaused(const SlavingPaused &) = delete;
    SlavingPaused &operator=(const SlavingPaused &) = delete;

private:
    // Declared before `slaved`, because members are initialized in this order and the initializer
    // of `slaved` reads `controller`.
    Controller *controller;
    int slaved;
};

// Pushes the 25-48 page when a group-0 page goes on to it.
bool OpenSecondGroup(int group, Dialog *(*make)(int level), int level)
{
    if (!digio::PagesOn(group, ADATChannels()))
        return false;
    // The page is made only when there is a manager to take it.
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(make(level + 1));
    return true;
}

}  // namespace

namespace adatpage {

void UpdateParameters(int group, AdatParameters *working)
{
    ::Prefs *p = P();
    Controller *c = theController;
    // Each group's set has a fixed argument place: first for 1-24, second for 25-48. The other
    // place is filled from the preferences.
    if (p && c)
        (void)(group == 1 ? c->SetAdatParameters(p->AdatParams(), working)
                          : c->SetAdatParameters(working, p->AdatParams48()));
    prefpage::MarkDirty(Controller::kDirtyPrefs);
}

}  // namespace adatpage

// ---- pulse widths -----------------------------------------------------------------

AdatPulseWidthDialog::AdatPulseWidthDialog(const Fibres &fibres, const char *title, int group, int level)
    : FieldDialog(level, 0, 0), fibres(fibres), title(title), group(group)
{
    // The 33 entries of 3 characters take 99 of the 112 bytes. strncpy stops one short of the end,
    // and the zero-filled array supplies the terminator.
    std::strncpy(choices, kWidths, sizeof choices - 1);
}

void AdatPulseWidthDialog::AddFields()
{
    // Until this runs `working` is null and SetIndex does nothing.
    working = SetOf(group);
    AddField(new StaticField(0, 0, 0, title));
    AddField(new StaticField(0, 0, 1, " A=xx B=xx C=xx "));
    using Callback = void (AdatPulseWidthDialog::*)(int);
    // A field callback receives only the index, so each fibre has its own method that adds the
    // fibre number.
    static constexpr Callback kCallbacks[3] = {&AdatPulseWidthDialog::SetIndexA, &AdatPulseWidthDialog::SetIndexB,
                                               &AdatPulseWidthDialog::SetIndexC};
    for (int fibre = 0; fibre < 3; ++fibre) {
        // Without a set the field opens on index 16, "00".
        const int index =
            working ? AdatParameters::GetIndex(working->*fibres.direction[fibre], working->*fibres.size[fibre]) : 16;
        auto *field = new ValueField(kFieldA + fibre, kFibreColumns[fibre], 1, 2, choices, index, 1);
        field->FuncPtr(kCallbacks[fibre]);
        AddField(field);
    }
}

void AdatPulseWidthDialog::SetIndex(int fibre, int index)
{
    if (!working)
        return;
    // The reverse of GetIndex in AddFields: one index from 0 to 32 is split into the fibre's
    // direction and size members of the live set.
    AdatParameters::SetIndex(&(working->*fibres.direction[fibre]), &(working->*fibres.size[fibre]), index);
    UpdateParameters();
}

// The qualification is needed, since the bare name would find this method itself.
void AdatPulseWidthDialog::UpdateParameters() { adatpage::UpdateParameters(group, working); }

int AdatPulseWidthDialog::ButtonPress(unsigned key)
{
    // Only the key code is exchanged here; the stepping is left to FieldDialog, and other keys
    // pass unchanged.
    if (key == panelkey::kPlus)
        key = panelkey::kUp;
    else if (key == panelkey::kMinus)
        key = panelkey::kDown;
    return FieldDialog::ButtonPress(key);
}

int AdatPulseWidthDialog::Accept()
{
    // Nothing is stored here, as every change already went out through SetIndex. NextGroup is
    // virtual so that an input page is followed by an input page and an output page by an output
    // page.
    if (digio::PagesOn(group, ADATChannels())) {
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(NextGroup(Level() + 1));
        return Continue();
    }
    return Dialog::Accept();
}

// The first row fills Fibres::direction and the second Fibres::size. All six pointers have the
// same type, so exchanged rows would still compile and mix up the two values.
ADATInPulseWidthDialog::ADATInPulseWidthDialog(int group, int level)
    : AdatPulseWidthDialog(
          {{&AdatParameters::InExtendPulseA, &AdatParameters::InExtendPulseB, &AdatParameters::InExtendPulseC},
           {&AdatParameters::InExtendDelayA, &AdatParameters::InExtendDelayB, &AdatParameters::InExtendDelayC}},
          group == 0 ? "1-24 IN WIDTH:" : "25-48 IN WIDTH:", group, level)
{}

ADATOutPulseWidthDialog::ADATOutPulseWidthDialog(int group, int level)
    : AdatPulseWidthDialog(
          {{&AdatParameters::OutExtendPulseA, &AdatParameters::OutExtendPulseB, &AdatParameters::OutExtendPulseC},
           {&AdatParameters::OutExtendDelayA, &AdatParameters::OutExtendDelayB, &AdatParameters::OutExtendDelayC}},
          group == 0 ? "1-24 OUT WIDTH:" : "25-48 Out WIDTH:", group, level)
{}

// ---- sample points ------------------------------------------------------------------

ADATInSamplingDialog::ADATInSamplingDialog(int group, int level) : FieldDialog(level, 0, 0), group(group) {}

void ADATInSamplingDialog::AddFields()
{
    working = SetOf(group);
    AddField(new StaticField(0, 0, 0, group == 0 ? "1-24 IN SMPL PT:" : "25-48 IN SMPL PT"));
    AddField(new StaticField(0, 0, 1, " A=x  B=x  C=x  "));
    using Callback = void (ADATInSamplingDialog::*)(int);
    static constexpr Callback kCallbacks[3] = {&ADATInSamplingDialog::SetIndexA, &ADATInSamplingDialog::SetIndexB,
                                               &ADATInSamplingDialog::SetIndexC};
    for (int fibre = 0; fibre < 3; ++fibre) {
        const long point = working ? working->*kPoints[fibre] : 0;
        // The limits 0 to 15 keep a point to one hexadecimal digit, which fits the field's width
        // of 1: a stored 10 shows as A.
        auto *field = new NumericField(kFieldA + fibre, kFibreColumns[fibre], 1, 1, point, 0, 15, kHexadecimal);
        field->FuncPtr(kCallbacks[fibre]);
        AddField(field);
    }
}

void ADATInSamplingDialog::SetPoint(int fibre, int point)
{
    if (!working)
        return;
    working->*kPoints[fibre] = point;
    adatpage::UpdateParameters(group, working);
}

int ADATInSamplingDialog::Accept()
{
    // OpenSecondGroup adds the 1 to the level itself, so the current level is passed.
    if (OpenSecondGroup(
            group, [](int level) -> Dialog * { return new ADATInSamplingDialog(1, level); }, Level()))
        return Continue();
    return Dialog::Accept();
}

// ---- the clock fibre ---------------------------------------------------------------

ADATInRefSourceDialog::ADATInRefSourceDialog(int group, int level) : FieldDialog(level, 0, 0), group(group)
{
    std::strncpy(choices, group == 0 ? "&FIBER A&FIBER B&FIBER C&AUTOMATIC" : "&FIBER D&FIBER E&FIBER F&AUTOMATIC",
                 sizeof choices - 1);
    // Gives the second group's slot its stored source, which stays there until a 25-48 page is
    // accepted.
    if (group == 0)
        if (const AdatParameters *set48 = SetOf(1))
            M_DigIO.adatClockSource[1] = set48->RefplsSource;
}

void ADATInRefSourceDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "SYNC TO ADAT"));
    AddField(new StaticField(0, 0, 1, group == 0 ? "1-24: xxxxxxxxx " : "24-48: xxxxxxxxx"));
    const AdatParameters *set = SetOf(group);
    const int stored = set ? set->RefplsSource : 0;
    // A stored source outside 0 to 3 opens on the first fibre: 5 becomes 0, and accepting the page
    // unchanged then stores 0.
    source = new ValueField(kFieldA, group == 0 ? 6 : 7, 1, 9, choices, stored >= 1 && stored <= 3 ? stored : 0, 1);
    AddField(source);
}

// Each page first puts its choice in its slot, and only the last page goes on to the preferences.
// With FIBER B on the first page and AUTOMATIC on the second, the slots hold 1 and 3, and the
// second page stores both. Cancelling there leaves both sets as they were.
int ADATInRefSourceDialog::Accept()
{
    M_DigIO.adatClockSource[group] = source ? source->Value() : 0;
    if (OpenSecondGroup(
            group, [](int level) -> Dialog * { return new ADATInRefSourceDialog(1, level); }, Level()))
        return Continue();
    if (::Prefs *p = P()) {
        // Lives to the end of this block, so slaving comes back only after ApplyBothSets has run.
        SlavingPaused paused;
        // Starts from a copy of the stored set, so that the other parameters keep their values
        // when the whole set is written back.
        AdatParameters set = *p->AdatParams();
        set.RefplsSource = M_DigIO.adatClockSource[0];
        p->AdatParams(&set);
        if (group == 1) {
            AdatParameters set48 = *p->AdatParams48();
            set48.RefplsSource = M_DigIO.adatClockSource[1];
            p->AdatParams48(&set48);
        }
        ApplyBothSets();
    }
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

// ---- user bit and factory values -----------------------------------------------------

ADATOutUserBitDialog::ADATOutUserBitDialog(int level) : SelectionDialog(level, 0, 0) {}

int ADATOutUserBitDialog::InitialValue()
{
    // The 1-24 set alone decides what is shown, since Accept gives both sets the same value. A
    // missing set, or any value other than 0, opens on DISABLED.
    const AdatParameters *set = SetOf(0);
    return set && set->UserBitDisable == kUserBitEnabled ? 1 : 0;
}

int ADATOutUserBitDialog::Accept()
{
    const int value = Choice() == 0 ? kUserBitDisabled : kUserBitEnabled;
    if (::Prefs *p = P()) {
        AdatParameters set = *p->AdatParams(), set48 = *p->AdatParams48();
        set.UserBitDisable = set48.UserBitDisable = value;
        p->AdatParams(&set);
        p->AdatParams48(&set48);
        ApplyBothSets();
    }
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

ADATFactoryDefaultDialog::ADATFactoryDefaultDialog(int level) : SelectionDialog(level, 0, 0) {}

int ADATFactoryDefaultDialog::Accept()
{
    // Choice 0 is NO and closes the page with neither set touched.
    if (Choice() == 1) {
        if (::Prefs *p = P()) {
            SlavingPaused paused;
            // The factory values are those a default-constructed AdatParameters holds, so changing
            // its member defaults changes this reset too.
            const AdatParameters factory;
            p->AdatParams(&factory);
            p->AdatParams48(&factory);
            ApplyBothSets();
        }
        prefpage::MarkDirty(Controller::kDirtyPrefs);
    }
    return Dialog::Accept();
}
