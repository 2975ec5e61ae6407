/*
 * Pages that set the sample rate, bit resolution, time code rate and format, and biphase rate. For
 * the first three a base class builds the page and its Accept stores the choice through a setter
 * the subclass supplies: project pages act on the controller, while default pages write the
 * preferences and the ::Song defaults used for new projects. A getter of the same name supplies
 * the value the page opens on. The project pages for sample rate and bit resolution test for a
 * running transport and recorded audio before the base Accept; the time code rate page stores
 * first and then restarts sync. Each time code format page leads on to its rate page.
 */
#include "dialog/ProjectFormatDialogs.h"

#include <cstdio>
#include <iterator>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/PreferencePages.h"
#include "dialog/TimecodeRateDialog.h"
#include "dialog/ValueField.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"

namespace {

// Shared by all pages built here from a value field, as each has just one.
constexpr int kFieldId = 1;

// The sample rates in the order the rate field offers them.
constexpr long kRates[] = {32000, 44056, 44100,  47952,  48000,  64000,  88112, 88200,
                           95904, 96000, 128000, 176224, 176400, 191808, 192000};
constexpr int kRateCount = int(std::size(kRates));
// An index into kRates, not a rate; a rate entry added before 48000 would shift it.
constexpr int kRate48k = 4;
// The names must match kRates entry for entry, since the field returns only a position: position 2
// is "44.1" here and 44100 there.
constexpr const char *kRateChoices = "&32&44.056&44.1&47.952&48&64&88.112&88.2&95.904&96&128&176.224&176.4&191.808&192";
constexpr const char *kFormatChoices = "&16-BIT PCM&24-BIT PCM";

// The link parameter that tells linked units the default rate of new
// projects.
constexpr int kLinkDefaultSampleRate = 45;

// The position source: the low seven bits say SMPTE (1) or MTC (2); bit 7
// is a flag the format page keeps and the rate page clears when it applies
// the reference again.
constexpr int kSourceSmpte = 1, kSourceMtc = 2, kSourceVideo = 3;
constexpr int kSourceFlag = 0x80;
// Video references no video runs at.
constexpr int kVideoInvalid = 1, kVideoInvalidSlow = 3;

// The biphase rates of new projects: 0 24 frames, 1 25 frames.
constexpr int kBiphase25 = 1;

// These two convert between the field's choice and the format. The flag is masked off before the
// comparison, so 0x82 still counts as MTC and gives choice 1; anything that isn't MTC shows as
// SMPTE.
int FormatOfChoice(int choice) { return choice == 1 ? kSourceMtc : kSourceSmpte; }
int ChoiceOfFormat(int format) { return (format & ~kSourceFlag) == kSourceMtc ? 1 : 0; }

::Prefs *P()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

::Song *CurrentSong()
{
    Controller *c = theController;
    return c ? c->Song() : nullptr;
}

// Every state other than stopped counts as running, and without a controller nothing runs.
bool TransportRuns()
{
    const Controller *c = theController;
    return c && c->State() != Controller::Stopped;
}

// Channels a track takes at `rate` on this unit's card; 1 without a card.
unsigned long Interleave(unsigned long rate)
{
    const Audio *audio = theAudio;
    return audio ? audio->InterleaveFactor(rate) : 1;
}

// Takes the page over from the caller: it goes to the manager or, without one, is deleted so that
// it doesn't leak.
void PushPage(Dialog *page)
{
    if (DialogManager *m = theDialogManager)
        m->PushDialog(page);
    else
        delete page;
}

}  // namespace

// ---- sample rate ---------------------------------------------------------------

SampleRateDialog::SampleRateDialog(const char *title, int level) : FieldDialog(level, 0, 0), title(title) {}

// An index outside the table gives 48000, the same rate RateToIndex falls back to.
long SampleRateDialog::IndexToRate(int index) { return index >= 0 && index < kRateCount ? kRates[index] : 48000; }

// Only an exact match counts: 44100 gives 2, while 44099 gives 4 and opens the page on 48.
int SampleRateDialog::RateToIndex(long rate)
{
    for (int i = 0; i < kRateCount; ++i)
        if (kRates[i] == rate)
            return i;
    return kRate48k;
}

void SampleRateDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title));
    AddField(new StaticField(0, 0, 1, "  xxx.xxx KHz"));
    // The field lies over the x's of the line below it: column 2, seven characters, enough for
    // "191.808".
    rateField = new ValueField(kFieldId, 2, 1, 7, kRateChoices, RateToIndex(SampleRate()), 1);
    AddField(rateField);
}

const char *SampleRateDialog::Selection()
{
    if (!rateField)
        return nullptr;
    std::snprintf(selection, sizeof selection, "%s", rateField->Name() ? rateField->Name() : "");
    return selection;
}

// Before AddFields has made the field, the answer is 48000.
long SampleRateDialog::ChosenRate() const { return IndexToRate(rateField ? rateField->Value() : kRate48k); }

int SampleRateDialog::Accept()
{
    // The overload with an argument is the store, supplied by the subclass; the one without is the
    // getter AddFields uses.
    SampleRate(ChosenRate());
    return Dialog::Accept();
}

ProjectSampleRateDialog::ProjectSampleRateDialog(int level) : SampleRateDialog("SAMPLE RATE:", level) {}

long ProjectSampleRateDialog::SampleRate() const
{
    const ::Song *s = CurrentSong();
    return s ? s->SampleRate() : 48000;
}

void ProjectSampleRateDialog::SampleRate(long rate)
{
    Controller *c = theController;
    if (!c)
        return;
    (void)c->SampleRate(rate, 0);  // the controller logs a rate it refuses
    (void)c->DirtyState(Controller::kDirtyProject);
}

// Takes on the disk are laid out for the card's interleave at their rate:
// a rate of another interleave would read them wrongly, so it is refused;
// one of the same interleave is asked for.
int ProjectSampleRateDialog::Accept()
{
    // Tested first, so a running transport is reported whether or not there is audio, and nothing
    // has been changed yet.
    if (TransportRuns())
        return Message("CAN'T CHANGE", "WHILE PLAYING", 1);
    const ::Song *s = CurrentSong();
    if (s && s->HasAudio()) {
        // The interleaves are compared, not the rates. Without a card both are 1, so no rate is
        // refused here and the question below decides.
        if (Interleave((unsigned long)s->SampleRate()) != Interleave((unsigned long)ChosenRate()))
            return Message("AUDIO RECORDED", "CANT CHANGE RATE", 1);
        // Only the answer 1, YES, goes on; any other result ends with the cancel message and the
        // old rate kept.
        if (Confirm("AUDIO RECORDED.", "CHNG RATE?", 0, "NO", "YES") != 1)
            return Message("CHANGE CANCELLED", nullptr, 1);
    }
    return SampleRateDialog::Accept();
}

DefaultSampleRateDialog::DefaultSampleRateDialog(int level) : SampleRateDialog("DEF SAMPLE RATE:", level) {}

long DefaultSampleRateDialog::SampleRate() const
{
    const ::Prefs *p = P();
    return p ? p->DefaultSampleRate() : 48000;
}

void DefaultSampleRateDialog::SampleRate(long rate)
{
    // The default is kept in two places, the preferences and the ::Song default, and both must
    // change together. Linked units are told even when there are no preferences to write.
    if (::Prefs *p = P())
        p->DefaultSampleRate(int(rate));
    prefpage::SendToLinkedUnits(kLinkDefaultSampleRate, int(rate));
    ::Song::DefaultSampleRate(rate);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
}

// ---- bit resolution --------------------------------------------------------------

AudioFormatDialog::AudioFormatDialog(const char *title, int level) : FieldDialog(level, 0, 0), title(title) {}

void AudioFormatDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title));
    // Any stored format other than 24-bit opens the page on choice 0, 16-bit.
    formatField = new ValueField(kFieldId, 3, 1, 10, kFormatChoices, AudioFormat() == kPcm24 ? 1 : 0, 1);
    AddField(formatField);
}

const char *AudioFormatDialog::Selection()
{
    if (!formatField)
        return nullptr;
    std::snprintf(selection, sizeof selection, "%s", formatField->Name() ? formatField->Name() : "");
    return selection;
}

int AudioFormatDialog::Accept()
{
    // Choice 1 is 24-bit; any other value, or a missing field, stores 16-bit.
    AudioFormat(formatField && formatField->Value() == 1 ? kPcm24 : kPcm16);
    return Dialog::Accept();
}

ProjectAudioFormatDialog::ProjectAudioFormatDialog(int level) : AudioFormatDialog("BIT RESOLUTION:", level) {}

int ProjectAudioFormatDialog::AudioFormat() const
{
    const ::Song *s = CurrentSong();
    return s ? s->AudioFormat() : kPcm16;
}

// The undo levels, the clipboard and the edit record name samples of the
// old width: they go before the width changes.
void ProjectAudioFormatDialog::AudioFormat(int format)
{
    Controller *c = theController;
    if (!c)
        return;
    (void)c->ResetUndo(0);
    // Clipboard and edit record belong to the system, which is why the system is marked dirty
    // below along with the project. Without a system the new format is still applied.
    if (::System *system = c->System()) {
        system->Clip()->Reset(SampleNumber(0));
        system->NPE()->Reset(0);
    }
    (void)c->AudioFormat(format);
    (void)c->DirtyState(Controller::kDirtyProject | Controller::kDirtySystem);
}

// The format of a project changes only while it holds no audio.
int ProjectAudioFormatDialog::Accept()
{
    if (TransportRuns())
        return Message("CAN'T CHANGE FMT", "WHILE PLAYING", 1);
    const ::Song *s = CurrentSong();
    // Stricter than the sample rate page: recorded audio refuses the change outright, with no
    // question asked.
    if (s && s->HasAudio())
        return Message("AUDIO RECORDED", "CAN'T CHANGE FMT", 1);
    return AudioFormatDialog::Accept();
}

DefaultAudioFormatDialog::DefaultAudioFormatDialog(int level) : AudioFormatDialog("DEF BIT RES:", level) {}

int DefaultAudioFormatDialog::AudioFormat() const
{
    const ::Prefs *p = P();
    return p ? p->DefaultAudioFormat() : kPcm16;
}

void DefaultAudioFormatDialog::AudioFormat(int format)
{
    // As with the default rate, the preferences and the ::Song default are set together so that
    // they agree.
    if (::Prefs *p = P())
        p->DefaultAudioFormat(format);
    ::Song::DefaultAudioFormat(format);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
}

// ---- time code rate --------------------------------------------------------------

SmpteRateDialog::SmpteRateDialog(const char *title, int level) : MultiSelectionDialog(level, 0, 0), title(title) {}

const char *SmpteRateDialog::FormatString()
{
    // The buffer is static and shared by the project and default pages, so each call overwrites
    // the text of the one before. The first line is the title; the ampersands mark the choices,
    // whose order has to agree with TimecodeRateDialog's choice numbers.
    static char text[128];
    std::snprintf(text, sizeof text,
                  "%s\n&23.976          \n   &24      &25   \n&29.97ND &29.97DF \n  &30ND    &30DF  ",
                  title ? title : "");
    return text;
}

// Opening and accepting use the matching pair of conversions in TimecodeRateDialog, so the code
// that was stored is the one the page opens on again.
int SmpteRateDialog::InitialValue() { return TimecodeRateDialog::ChoiceOfRate(SmpteRate()); }

int SmpteRateDialog::Accept()
{
    SmpteRate(TimecodeRateDialog::RateOfChoice(Choice()));
    return Dialog::Accept();
}

ProjectTimecodeRateDialog::ProjectTimecodeRateDialog(int level) : SmpteRateDialog("TC RATE:", level) {}

int ProjectTimecodeRateDialog::SmpteRate() const
{
    const Controller *c = theController;
    return c ? c->SyncTimecodeRate() : 5;
}

void ProjectTimecodeRateDialog::SmpteRate(int code)
{
    // The video reference is derived from the same code as the rate, so the two can't drift apart.
    // Without a controller neither is stored.
    Controller *c = theController;
    if (!c)
        return;
    (void)c->SmpteRate(code);
    (void)c->VideoRate(Controller::VideoRefOfTimecodeRate(code));
    (void)c->DirtyState(Controller::kDirtyProject);
}

// The rate and its video reference are stored first; a slaved unit then
// takes up sync again at the new rate.
int ProjectTimecodeRateDialog::Accept()
{
    // The base result is held back and returned at the end, once sync has been dealt with. A unit
    // that isn't slaved has nothing more to do.
    const int pops = SmpteRateDialog::Accept();
    Controller *c = theController;
    if (!c || !c->SlaveSyncFlag())
        return pops;
    // Both are read before sync is switched off, and they choose among the three cases below: time
    // code, video, and anything else.
    const int source = c->SyncSource();
    const int position = c->SyncTimecodeSource();
    if (source == kSourceSmpte || source == kSourceMtc) {
        // Sync is off while source and reference change and comes back on with both in place, so
        // it doesn't run on a half-changed pair. A position of 0x82 loses its flag and gives MTC;
        // anything other than MTC gives SMPTE.
        BlinkOpBlock blink(this);
        (void)c->SlaveSyncFlag(0);
        // Sync follows the project's time code format.
        const int format = (position & ~kSourceFlag) == kSourceMtc ? kSourceMtc : kSourceSmpte;
        c->SyncSource(format);
        c->TimecodeReference(format);
        (void)c->SlaveSyncFlag(1);
        return pops;
    }
    if (source == kSourceVideo) {
        // Read after the new rate and its reference were stored, so a rate just chosen on this
        // page is what gets tested.
        const int video = c->SyncVideoRef();
        if (video == kVideoInvalid || video == kVideoInvalidSlow) {
            {
                // The inner scope ends the blinking before the message is shown.
                BlinkOpBlock blink(this);
                (void)c->SlaveSyncFlag(0);
            }
            // The rate stays stored, sync off, this page open under the message.
            return Message("INVALID VID RATE", "CHECK TC RATE", 0);
        }
        BlinkOpBlock blink(this);
        (void)c->SlaveSyncFlag(0);
        // The reference is applied again only when the flag is set, and then without it: 0x81
        // becomes 1. Sync is restarted either way.
        if (position & kSourceFlag)
            c->TimecodeReference(position & ~kSourceFlag);
        (void)c->SlaveSyncFlag(1);
        return pops;
    }
    // For the remaining sources it is the chase flag, not the sync flag, that is switched off and
    // on around the change, and only when the position carries the flag. Otherwise sync is left
    // alone.
    if (position & kSourceFlag) {
        BlinkOpBlock blink(this);
        (void)c->SlaveChaseFlag(0);
        c->TimecodeReference(position & ~kSourceFlag);
        (void)c->SlaveChaseFlag(1);
    }
    return pops;
}

DefaultTimecodeRateDialog::DefaultTimecodeRateDialog(int level) : SmpteRateDialog("DEF TC RATE:", level) {}

int DefaultTimecodeRateDialog::SmpteRate() const
{
    const ::Prefs *p = P();
    return p ? p->DefaultSmpteRate() : 5;
}

void DefaultTimecodeRateDialog::SmpteRate(int code)
{
    // The default video rate is derived from the same code, as on the project page, but it goes
    // only to ::Song and not to the preferences.
    if (::Prefs *p = P())
        p->DefaultSmpteRate(code);
    ::Song::DefaultSmpteRate(code);
    ::Song::DefaultVideoRate(Controller::VideoRefOfTimecodeRate(code));
    prefpage::MarkDirty(Controller::kDirtyPrefs);
}

// ---- time code format ------------------------------------------------------------

ProjectTimecodeFormatDialog::ProjectTimecodeFormatDialog(int level) : SelectionDialog(level, 0, 0) {}

int ProjectTimecodeFormatDialog::InitialValue()
{
    const Controller *c = theController;
    return ChoiceOfFormat(c ? c->SyncTimecodeSource() : kSourceSmpte);
}

int ProjectTimecodeFormatDialog::Accept()
{
    if (Controller *c = theController) {
        // Only the low bits are replaced and the flag is carried over: 0x81 with MTC chosen
        // becomes 0x82.
        c->SyncTimecodeSource((c->SyncTimecodeSource() & kSourceFlag) | FormatOfChoice(Choice()));
        (void)c->DirtyState(Controller::kDirtyProject);
    }
    // The format is already stored when the rate page opens over this one, so leaving the rate
    // page without a choice doesn't bring the old format back. Continue keeps this page open
    // underneath.
    PushPage(new ProjectTimecodeRateDialog(Level() + 1));
    return Continue();
}

DefaultTimecodeFormatDialog::DefaultTimecodeFormatDialog(int level) : SelectionDialog(level, 0, 0) {}

int DefaultTimecodeFormatDialog::InitialValue()
{
    const ::Prefs *p = P();
    return ChoiceOfFormat(p ? p->DefaultTimecodeFormat() : kSourceSmpte);
}

int DefaultTimecodeFormatDialog::Accept()
{
    // Taken once, so that the preferences and the ::Song default get the same format. No flag is
    // kept here, unlike on the project page.
    const int format = FormatOfChoice(Choice());
    if (::Prefs *p = P())
        p->DefaultTimecodeFormat(format);
    ::Song::DefaultTimecodeFormat(format);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    PushPage(new DefaultTimecodeRateDialog(Level() + 1));
    return Continue();
}

// ---- biphase rate ----------------------------------------------------------------

DefaultBiphaseRateDialog::DefaultBiphaseRateDialog(int level) : FieldDialog(level, 0, 0) {}

void DefaultBiphaseRateDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "DEF BIPHASE"));
    AddField(new StaticField(0, 0, 1, "RATE:"));
    const ::Prefs *p = P();
    // What is stored is a code, not the frame count: 1 opens on 25, while any other code, or no
    // preferences, opens on 24.
    rateField = new ValueField(kFieldId, 6, 1, 2, "&24&25", p && p->DefaultBiphaseRate() == kBiphase25 ? 1 : 0, 1);
    AddField(rateField);
}

int DefaultBiphaseRateDialog::Accept()
{
    // The reverse of the test in AddFields: choice 1 stores 1 for 25 frames, and choice 0 or a
    // missing field stores 0 for 24.
    const int rate = rateField && rateField->Value() == 1 ? kBiphase25 : 0;
    if (::Prefs *p = P())
        p->DefaultBiphaseRate(rate);
    ::Song::DefaultBiphaseRate(rate);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}
