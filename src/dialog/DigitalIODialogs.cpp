/*
 * Turns three menu choices into the format word and the two wire factors kept in the preferences,
 * then has the controller apply them. The input and output pages share that one word, so each
 * starts from the stored value and replaces only its own bits. The input page runs its checks
 * before it writes, and a refusal leaves the word untouched. The wire page edits one of two
 * factors, picked by the project's sample rate, and hands both to the controller.
 */
#include "dialog/DigitalIODialogs.h"

#include <cstdio>
#include <cstring>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DigitalCardDialogs.h"
#include "dialog/PanelKey.h"
#include "dialog/PreferencePages.h"
#include "dialog/ValueField.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"

namespace {

constexpr int kSPDIFForm = 1, kTwoChannelIn = 2, kADATIn = 4, kTDIFIn = 8, kAESMultiIn = 16, kMADIIn = 32;

::Prefs *P()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

// The cards the input page checks before choosing them, in choice order.
struct CardInput {
    int (Audio::*installed)();
    int bit;
    const char *refusal0;
    const char *refusal1;
};
// Accept indexes this table with the choice itself, so the rows must stay in the order of the
// first four Choice values: kMADI is 0 and finds row 0, kAESMulti is 3 and finds row 3.
constexpr CardInput kCardInputs[] = {
    {&Audio::InstalledMADIChannels, kMADIIn, "NO MADI CARD", "INSTALLED"},
    {&Audio::InstalledTDIFChannels, kTDIFIn, "NO TDIF CARD", "INSTALLED"},
    {&Audio::InstalledADATChannels, kADATIn, "NO ADAT CARD", "INSTALLED"},
    {&Audio::InstalledAESChannels, kAESMultiIn, "NO AES MULTI-CH", "CARD INSTALLED"},
};

// Runs the TDIF bank page at level 0 until it closes, accepted or not.
void RunTdifBankPage()
{
    DialogManager *manager = theDialogManager;
    if (!manager)
        return;
    manager->PushDialog(new TdifTrackGroupDialog(1, 0, 0, 0));
    manager->ProcessDialog();
}

}  // namespace

// ---- the input ------------------------------------------------------------------

int DigitalInputDialog::ChoiceOfFormat(int format)
{
    // The form bit is masked off first, so it cannot hide a card: 9 (TDIF with S/PDIF form)
    // becomes 8 and gives kTDIF. Two input bits, such as 10, match no case.
    switch (format & ~kSPDIFForm) {
    case kMADIIn: return kMADI;
    case kTDIFIn: return kTDIF;
    case kADATIn: return kADAT;
    case kAESMultiIn: return kAESMulti;
    case kTwoChannelIn: return format & kSPDIFForm ? kSPDIF2Ch : kAESEBU2Ch;
    default: return kAnalogue;
    }
}

DigitalInputDialog::DigitalInputDialog(int level) : FieldDialog(level, panelkey::kDigIn, 0)
{
    // The entries follow the order of Choice, because the list's value is read back as one. The
    // buffer starts zeroed and the copy stops one byte short, which keeps the text terminated.
    std::strncpy(choices, "&MADI&TDIF&ADAT&AES MULTI-CH&S/PDIF  2-CH&AES/EBU 2-CH&NONE (ANALOGUE)", sizeof choices - 1);
}

void DigitalInputDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "DIG IN FORMAT:"));
    const ::Prefs *p = P();
    list = new ValueField(1, 0, 1, 16, choices, ChoiceOfFormat(p ? p->DigitalFormat() : 0), 1);
    AddField(list);
}

const char *DigitalInputDialog::Selection()
{
    // There is no list until AddFields has run, hence the null answer.
    if (!list)
        return nullptr;
    std::snprintf(selection, sizeof selection, "%s", list->Name() ? list->Name() : "");
    return selection;
}

int DigitalInputDialog::Accept()
{
    Controller *c = theController;
    ::Prefs *p = P();
    const int stored = p ? p->DigitalFormat() : 0;
    const int choice = list ? list->Value() : kAnalogue;
    // Only the form bit survives from the stored word, which drops the previous input. Stored 3
    // with ADAT chosen gives 1 | 4 = 5; NONE leaves just 1.
    int format = stored & kSPDIFForm;
    if (choice >= kMADI && choice <= kAESMulti) {
        const CardInput &card = kCardInputs[choice];
        Audio *audio = theAudio;
        if (!audio || (audio->*card.installed)() == 0) {
            Message(card.refusal0, card.refusal1, 0);
            return Continue();
        }
        format |= card.bit;
        // The bank page's outcome is not looked at: TDIF is stored even when that page was
        // cancelled.
        if (choice == kTDIF)
            RunTdifBankPage();
    } else if (choice == kSPDIF2Ch) {
        format = kTwoChannelIn | kSPDIFForm;
    } else if (choice == kAESEBU2Ch) {
        // The form bit is left out on purpose here: with the two-channel input it tells AES/EBU
        // (2) from S/PDIF (3).
        format = kTwoChannelIn;
    }
    if (c)
        (void)c->SetPrefs();
    // SetDigitalIO takes no format, so the new word is stored before the call.
    if (p && format != stored) {
        BlinkOpBlock block(this);
        p->DigitalFormat(format);
        if (c)
            (void)c->SetDigitalIO();
        prefpage::MarkDirty(Controller::kDirtyPrefs);
    }
    return Dialog::Accept();
}

// ---- the two-channel output form ------------------------------------------------

DigitalOutputDialog::DigitalOutputDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *DigitalOutputDialog::FormatString() { return "DIG 2-CH OUTPUT:\n &AES/EBU &S/PDIF"; }

int DigitalOutputDialog::InitialValue()
{
    const ::Prefs *p = P();
    return p && (p->DigitalFormat() & kSPDIFForm) ? 1 : 0;
}

int DigitalOutputDialog::Accept()
{
    Controller *c = theController;
    ::Prefs *p = P();
    const int stored = p ? p->DigitalFormat() : 0;
    // The input bits pass through unchanged: stored 32 becomes 33 for S/PDIF and returns to 32 for
    // AES/EBU.
    const int format = Choice() == 1 ? stored | kSPDIFForm : stored & ~kSPDIFForm;
    // The unit slaved to the two-channel input cannot follow it through a
    // change of its form: slaving is switched off and stays off.
    if (c && format != stored && c->SlaveSyncFlag() && (stored & kTwoChannelIn)) {
        BlinkOpBlock block(this);
        (void)c->SlaveSyncFlag(0);
    }
    // Unlike the input page, this one stores, applies and marks dirty even when the form is
    // unchanged.
    if (p)
        p->DigitalFormat(format);
    if (c)
        (void)c->SetDigitalIO();
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

// ---- wires per channel ------------------------------------------------------------

DigitalSDQDialog::DigitalSDQDialog(int level) : SelectionDialog(level, 0, 0) {}

int DigitalSDQDialog::RateClass()
{
    Controller *c = theController;
    const ::Song *song = c ? c->Song() : nullptr;
    // Without a song the rate counts as 48000, so only SINGLE is offered. 88200 and 96000 give
    // class 1, 176400 gives class 2.
    const long rate = song ? song->SampleRate() : 48000;
    return rate <= 48000 ? 0 : rate <= 96000 ? 1 : 2;
}

const char *DigitalSDQDialog::FormatString()
{
    static const char *const prompts[] = {"DIG I/O SDQ 48K:\n&SINGLE", "DIG I/O SDQ 96K:\n&SINGLE &DUAL",
                                          "DIG I/O SDQ 192:\n&SINGLE &DUAL &QUAD"};
    return prompts[RateClass()];
}

int DigitalSDQDialog::InitialValue()
{
    const ::Prefs *p = P();
    if (!p)
        return 0;
    // A stored factor the class does not offer opens on SINGLE, for example 4 at class 1.
    switch (RateClass()) {
    case 1: return p->SDQFactor96k() == 2 ? 1 : 0;
    case 2: return p->SDQFactor192k() == 4 ? 2 : p->SDQFactor192k() == 2 ? 1 : 0;
    default: return 0;
    }
}

int DigitalSDQDialog::Accept()
{
    static constexpr int kFactors[] = {1, 2, 4};
    // The choice's position picks the factor, so 2 (QUAD) gives 4; a position outside the table
    // counts as SINGLE.
    const int factor = kFactors[Choice() >= 0 && Choice() <= 2 ? Choice() : 0];
    const ::Prefs *p = P();
    // Both factors are loaded because SetSDQFactor takes both. At class 0 neither is replaced, and
    // the stored pair is passed back as it was.
    int factor96 = p ? p->SDQFactor96k() : 1;
    int factor192 = p ? p->SDQFactor192k() : 1;
    const int rateClass = RateClass();
    if (rateClass == 2)
        factor192 = factor;
    else if (rateClass == 1)
        factor96 = factor;
    if (Controller *c = theController) {
        BlinkOpBlock block(this);
        (void)c->SetSDQFactor(factor96, factor192);
    }
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}
