/*
 * Runs the analogue level pages as a chain in which each page makes the next. One shared page
 * class does the work, and the four concrete pages differ only in the Layout they pass: labels,
 * choices, bit position and following page. Each accept changes just its own two bits of the level
 * word.
 */
#include "dialog/AnalogLevelDialogs.h"

#include "control/Controller.h"
#include "dialog/PreferencePages.h"
#include "dialog/ValueField.h"
#include "model/Prefs.h"

namespace {

constexpr int kFieldId = 1;
constexpr int kFieldColumn = 8, kFieldWidth = 6;
// The position in the list is the stored index, so both lists must keep the same order. Entries at
// one position describe one setting: 4 - 18 gives -14.
constexpr const char *kFullScaleLevels = "&+18 dBu&+20 dBu&+22 dBu&+24 dBu";
constexpr const char *kReferenceLevels = "&-14 dBFS&-16 dBFS&-18 dBFS&-20 dBFS";

// Turns a constructor, whose address cannot be taken, into a function that Layout::next can point
// to.
template <class D>
Dialog *Make(int level)
{
    return new D(level);
}

}  // namespace

AudioLevelDialog::AudioLevelDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *AudioLevelDialog::FormatString() { return "REFERENCE TO:\n &0 dBFS  &+4 dBu"; }

int AudioLevelDialog::Accept()
{
    if (Choice() == 0)
        prefpage::PushNext(new AnalogInMaxDialog(Level() + 1));
    else
        prefpage::PushNext(new AnalogInHeadroomDialog(Level() + 1));
    return Continue();
}

AnalogLevelPage::AnalogLevelPage(const Layout &layout, int level) : FieldDialog(level, 0, 0), layout(layout) {}

int AnalogLevelPage::WithLevelIndex(int levels, int shift, int index)
{
    // With levels 20, shift 2 and index 3, clearing bits 2-3 leaves 16, and adding 12 gives 28.
    // The mask on `index` keeps a larger number out of the neighbouring bits.
    return (levels & ~(3 << shift)) | ((index & 3) << shift);
}

void AnalogLevelPage::AddFields()
{
    Controller *c = theController;
    const int levels = c && c->Prefs() ? c->Prefs()->AudioLevel() : 0;
    AddField(new StaticField(0, 0, 0, layout.label0));
    AddField(new StaticField(0, 0, 1, layout.label1));
    choice =
        new ValueField(kFieldId, kFieldColumn, 1, kFieldWidth, layout.choices, LevelIndex(levels, layout.shift), 1);
    AddField(choice);
}

int AnalogLevelPage::Position() const { return choice ? choice->Value() : 0; }

int AnalogLevelPage::Accept()
{
    Controller *c = theController;
    if (c && c->Prefs()) {
        // The controller stores the word and sets the card's levels from it.
        (void)c->AudioLevel(WithLevelIndex(c->Prefs()->AudioLevel(), layout.shift, Position()));
        prefpage::MarkDirty(Controller::kDirtyPrefs);
    }
    if (!layout.next)
        return Dialog::Accept();
    prefpage::PushNext(layout.next(Level() + 1));
    return Continue();
}

AnalogInMaxDialog::AnalogInMaxDialog(int level)
    : AnalogLevelPage(
          {"AnalogInMaxDialog", "ANALOGUE IN:", "0 dBFS= ", kFullScaleLevels, kInputShift, &Make<AnalogOutMaxDialog>},
          level)
{}

AnalogOutMaxDialog::AnalogOutMaxDialog(int level)
    : AnalogLevelPage({"AnalogOutMaxDialog", "ANALOGUE OUT:", "0 dBFS= ", kFullScaleLevels, kOutputShift, nullptr},
                      level)
{}

AnalogInHeadroomDialog::AnalogInHeadroomDialog(int level)
    : AnalogLevelPage({"AnalogInHeadroomDialog", "ANALOGUE IN:", "+4 dBu= ", kReferenceLevels, kInputShift,
                       &Make<AnalogOutHeadroomDialog>},
                      level)
{}

AnalogOutHeadroomDialog::AnalogOutHeadroomDialog(int level)
    : AnalogLevelPage({"AnalogOutHeadroomDialog", "ANALOGUE OUT:", "+4 dBu= ", kReferenceLevels, kOutputShift, nullptr},
                      level)
{}
