/*
 * Builds the panel pages for AES, TDIF and MADI cards: choices that end up in the preferences,
 * one-shot message pages, and status pages whose selector triggers a new reading. Readings pass
 * through small code-to-text tables, and a code without a row gets a fallback text or the page's
 * placeholder. The controller, audio, synchronizer and dialog manager are reached through global
 * pointers that are tested for null before use. The two TDIF setting pages may run as a chain of
 * two, channels 1-24 and then 25-48; they collect their answers in M_DigIO, and the last page of
 * the chain writes both to the preferences.
 */
#include "dialog/DigitalCardDialogs.h"

#include <algorithm>
#include <cstring>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/NumericField.h"
#include "dialog/PanelKey.h"
#include "dialog/PreferencePages.h"
#include "dialog/ValueField.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "sync/Synchronize.h"

// Holds the TDIF answers between the pages of a chain: index 0 is for channels 1-24, index 1 for
// 25-48. Values are kept in preference form, so a bank is 1 to 3 and a sample point is -1 to 1,
// not the field's 0 to 2.
DigIORecord M_DigIO = {};

namespace {

constexpr int kFieldId = 1;
// The selectors of the AES pages offer pairs of the first 24 channels for
// sync.
constexpr int kSyncPairChannels = 24;
// A song rate above this cuts the MADI status channels on offer from 48 to 24; 48000 itself still
// gives 48.
constexpr long kMaxSingleRate = 48000;

::Prefs *P()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

// Takes the count as a member function pointer so one null test serves both card types. Without
// audio the result is 0, which has no row in the card tables and so leads to the "not installed"
// or "none" text.
int Installed(int (Audio::*count)())
{
    Audio *audio = theAudio;
    return audio ? (audio->*count)() : 0;
}

// Call this after the new values are in Prefs, so that SetPrefs runs with them in place.
void ApplyPrefs()
{
    if (Controller *c = theController)
        (void)c->SetPrefs();
}

// The page takes the track key lights from the controller until it closes.
void TakeTrackLights(Dialog *page)
{
    if (Controller *c = theController)
        c->TrackSelectMask(LogicalChannelMask());
    page->UpdateMask(4, 0);
}

struct CodeText {
    int code;
    const char *text;
};

// Scans for an exact match, so the rows need no order and a rate of 44099 finds nothing. A null
// result means "no such code", and the callers choose what to show then. The texts are string
// literals, so the returned pointer stays valid.
template <size_t N>
const char *TextOf(const CodeText (&table)[N], int code)
{
    for (const CodeText &row : table)
        if (row.code == code)
            return row.text;
    return nullptr;
}

// Each text is padded to 16 characters, the width of an LCD line.
constexpr CodeText kAESErrors[] = {
    {1, " VALIDITY ERROR "}, {2, "CONFIDENCE ERROR"}, {3, " SLIP SMPL ERROR"}, {4, " CRC ERROR      "},
    {5, " PARITY ERROR   "}, {6, " BIPHASE ERROR  "}, {7, " NO LOCK ERROR  "},
};
// 44056 and 47952 are the pulled-down rates of 44.1 and 48 kHz.
constexpr CodeText kRates[] = {
    {32000, "SRATE:    32 kHz"}, {44056, "SRATE:  44.1 kHz"}, {44100, "SRATE:  44.1 kHz"},
    {47952, "SRATE:    48 kHz"}, {48000, "SRATE:    48 kHz"},
};
constexpr CodeText kEmphases[] = {
    {0, "EMPH: J.17      "}, {1, "EMPH: 50/15uS   "}, {2, "EMPH: NONE      "}, {3, "EMPH: NOT INDCTD"}};
constexpr CodeText kTdifRates[] = {
    {32000, "IN:    32 KHz"}, {44056, "IN:  44.1 KHz"}, {44100, "IN:  44.1 KHz"},
    {47952, "IN:    48 KHz"}, {48000, "IN:    48 KHz"},
};
constexpr CodeText kAESCards[] = {
    {8, "   8 CHANNELS   "}, {16, "  16 CHANNELS   "}, {24, "  24 CHANNELS   "}, {48, "  48 CHANNELS   "}};
// There is no row for 16 as there is for AES; a count without a row shows the page's NONE text.
constexpr CodeText kTdifCards[] = {{8, "   8 TRACK"}, {24, "  24 TRACK"}, {48, "  48 TRACK"}};

}  // namespace

namespace digio {

// Tells whether a second page must follow. (0, 48) is true, while (1, 48) is false, which is what
// ends the chain after the second page; (0, 24) is false as one page covers that card.
bool PagesOn(int group, int cardChannels) { return group == 0 && cardChannels == 48; }

// Pairs count from 0, so pair n needs 2 * (n + 1) channels. With 8 channels a stored 3 needs 8 and
// is kept, while a stored 4 needs 10 and falls back to 0. With no channels the result is 0 for
// whatever was stored.
int StartPair(int stored, int channels) { return stored < 0 || 2 * (stored + 1) > channels ? 0 : stored; }

// Null means no error, and the status page relies on that to go on to the rate or emphasis. A
// nonzero status without a row, such as 9, still gives a text.
const char *AESErrorText(int status)
{
    if (status == 0)
        return nullptr;
    const char *text = TextOf(kAESErrors, status);
    return text ? text : " NO AES!        ";
}

// Null for a rate without a row; StatusLine turns that into the placeholder label.
const char *RateText(int rate) { return TextOf(kRates, rate); }

const char *EmphasisText(int emphasis) { return TextOf(kEmphases, emphasis); }

}  // namespace digio

// ---- choice pages on three lines --------------------------------------------

OutputEmphasisDialog::OutputEmphasisDialog(const char *className, const char *prompt, int level)
    : MultiSelectionDialog(level, 0, 0), className(className), prompt(prompt)
{}

// The stored codes 0 to 3 serve directly as choice numbers. A value outside them, such as 7,
// selects 2 (NONE), while missing preferences select 3 (NOT-INDICTD).
int OutputEmphasisDialog::InitialValue()
{
    const ::Prefs *p = P();
    const int stored = p ? p->DigitalOutEmphasis() : 3;
    return stored == 0 || stored == 1 || stored == 3 ? stored : 2;
}

// The AES and MADI pages share this and write the same preference, so a choice made on one is the
// starting choice on the other.
int OutputEmphasisDialog::Accept()
{
    if (::Prefs *p = P())
        p->DigitalOutEmphasis(Choice());
    ApplyPrefs();
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

// The & entries stand in the order of the codes in kEmphases, because Accept stores Choice()
// without converting it. Reordering them would change what gets stored.
AESOutputEmphasisDialog::AESOutputEmphasisDialog(int level)
    : OutputEmphasisDialog("AESOutputEmphasisDialog", "AES EMPH OUT:\n &J.17  &50/15us  \n&NONE &NOT-INDICTD", level)
{}

MADIOutputEmphasisDialog::MADIOutputEmphasisDialog(int level)
    : OutputEmphasisDialog("MADIOutputEmphasisDialog", "MADI EMPH OUT:\n &J.17  &50/15us  \n&NONE &NOT-INDICTD", level)
{}

// ---- message pages ---------------------------------------------------------

CardMessageDialog::CardMessageDialog(const char *className, const char *title, const char *placeholder, int level)
    : MessageDialog(title, placeholder, level), className(className)
{}

// Text() belongs to the derived class, so it can't be called from the base constructor; the
// placeholder stands in until here. The text is fetched once per call, so the page doesn't follow
// later changes on the card.
void CardMessageDialog::Initialize()
{
    MessageDialog::Initialize();
    Line1(Text());
    Refresh();
}

AESMultiCardTypeDialog::AESMultiCardTypeDialog(int level)
    : CardMessageDialog("AESMultiCardTypeDialog", "AES CARD TYPE:", "", level)
{}

const char *AESMultiCardTypeDialog::Text() const
{
    const char *text = TextOf(kAESCards, Installed(&Audio::InstalledAESChannels));
    return text ? text : " NOT INSTALLED  ";
}

TdifCardTypeDialog::TdifCardTypeDialog(int level)
    : CardMessageDialog("TdifCardTypeDialog", "TDIF CARD TYPE:", "", level)
{}

const char *TdifCardTypeDialog::Text() const
{
    const char *text = TextOf(kTdifCards, Installed(&Audio::InstalledTDIFChannels));
    return text ? text : "  NONE    ";
}

TdifInputSampleRateDialog::TdifInputSampleRateDialog(int level)
    : CardMessageDialog("TdifInputSampleRateDialog", "TDIF SAMPLE RATE", "IN:", level)
{}

// A missing synchronizer and a rate without a row both show NO CONNECT.
const char *TdifInputSampleRateDialog::Text() const
{
    Synchronize *sync = theSynchronizer;
    const char *text = sync ? TextOf(kTdifRates, int(sync->GetTDIFInSampleRate(nullptr))) : nullptr;
    return text ? text : "IN: NO CONNECT";
}

TdifInputEmphasisDialog::TdifInputEmphasisDialog(int level)
    : CardMessageDialog("TdifInputEmphasisDialog", "TDIF EMPHASIS", "IN:", level)
{}

const char *TdifInputEmphasisDialog::Text() const
{
    Synchronize *sync = theSynchronizer;
    return sync && sync->GetTDIFInEmphasis() ? "IN:    ON" : "IN:    OFF";
}

// ---- live status pages -------------------------------------------------------

CardStatusDialog::CardStatusDialog(const Layout &layout, int level) : FieldDialog(level, 0, 0), layout(layout) {}

// The derived class supplies the selector, and the callback reaches that class's ShowStatus
// through the virtual call. The status field is kept in a member so StatusLine can change its
// label later.
void CardStatusDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, layout.label0));
    status = new StaticField(0, 0, 1, layout.label1);
    AddField(status);
    selector = MakeSelector();
    selector->FuncPtr(&CardStatusDialog::ShowStatus);
    AddField(selector);
}

void CardStatusDialog::Initialize()
{
    FieldDialog::Initialize();
    TakeTrackLights(this);
    // The selector was built with this value before its callback was set, so that first value
    // could not reach ShowStatus. Setting it here comes after the callback is in place.
    if (selector)
        selector->SetValue(StartValue());
}

// A null text brings back the placeholder: a rate of 96000 has no row and shows "SRATE:
// xxxxxxxxx".
void CardStatusDialog::StatusLine(const char *text)
{
    if (status)
        status->Label(text ? text : layout.label1);
    Refresh();
}

AESStatusDialog::AESStatusDialog(const Layout &layout, bool showRate, int level)
    : CardStatusDialog(layout, level), showRate(showRate)
{}

NumericField *AESStatusDialog::MakeSelector()
{
    // Column 11, width 5 lays the field exactly over the "xx/xx" of the "CHNL PAIR: xx/xx" label;
    // a change to the label must move the field too.
    return new TrackPairSelectField(kFieldId, 11, 0, 5, Installed(&Audio::InstalledAESChannels), StartValue());
}

// Starts on the stored sync pair, but moving the selector here doesn't change that preference.
long AESStatusDialog::StartValue() const
{
    const ::Prefs *p = P();
    return digio::StartPair(p ? p->AesMultiSyncChannelPair() : 0, Installed(&Audio::InstalledAESChannels));
}

void AESStatusDialog::ShowStatus(int pair)
{
    int rate = 0, emphasis = 0;
    Synchronize *sync = theSynchronizer;
    // Without a synchronizer the status is 7, shown as the no-lock error. The rate and emphasis
    // are used only for status 0: status 4 shows the CRC error whatever the rate, and status 0
    // with rate 44056 shows 44.1 kHz.
    const int status = sync ? sync->GetAESInStatus(&rate, &emphasis, pair) : 7;
    if (const char *error = digio::AESErrorText(status))
        StatusLine(error);
    else
        StatusLine(showRate ? digio::RateText(rate) : digio::EmphasisText(emphasis));
}

AESInputSampleRateDialog::AESInputSampleRateDialog(int level)
    : AESStatusDialog({"AESInputSampleRateDialog", "CHNL PAIR: xx/xx", "SRATE: xxxxxxxxx"}, true, level)
{}

AESInputEmphasisDialog::AESInputEmphasisDialog(int level)
    : AESStatusDialog({"AESInputEmphasisDialog", "CHNL PAIR: xx/xx", "EMPH: xxxxxxxxxx"}, false, level)
{}

MADIStatusDialog::MADIStatusDialog(const Layout &layout, bool showRate, int level)
    : CardStatusDialog(layout, level), showRate(showRate)
{}

NumericField *MADIStatusDialog::MakeSelector()
{
    Controller *c = theController;
    const ::Song *song = c ? c->Song() : nullptr;
    const long channels = song && song->SampleRate() > kMaxSingleRate ? 24 : 48;
    return new TrackSelectField(kFieldId, 14, 0, 2, channels, StartValue(), 0, 1);
}

// The preference counts channels from 0 and the field from 1; ShowStatus takes the 1 off again
// before storing.
long MADIStatusDialog::StartValue() const
{
    const ::Prefs *p = P();
    return (p ? p->MADIInputStatusChannel() : 0) + 1;
}

void MADIStatusDialog::ShowStatus(int channel)
{
    Synchronize *sync = theSynchronizer;
    // The channel is chosen before the reading below, which also fills in the emphasis.
    if (sync)
        sync->SetMADIUserStatusChannel(channel - 1);
    // Where the status is read, not a setting: no dirty mark.
    if (::Prefs *p = P())
        p->MADIInputStatusChannel(channel - 1);
    // Without a synchronizer the emphasis stays 3 (not indicated), and the rate is 0, which shows
    // the placeholder.
    int emphasis = 3;
    const long rate = sync ? long(sync->GetMADIInSampleRate(&emphasis)) : 0;
    StatusLine(showRate ? digio::RateText(int(rate)) : digio::EmphasisText(emphasis));
}

MADIInputSampleRateDialog::MADIInputSampleRateDialog(int level)
    : MADIStatusDialog({"MADIInputSampleRateDialog", "STATUS CHANL: xx", "SRATE: xxxxxxxxx"}, true, level)
{}

MADIInputEmphasisDialog::MADIInputEmphasisDialog(int level)
    : MADIStatusDialog({"MADIInputEmphasisDialog", "STATUS CHANL: xx", "EMPH: xxxxxxxxxx"}, false, level)
{}

// ---- the AES sync pair -----------------------------------------------------------

namespace {

int SyncPairChannels() { return std::min(Installed(&Audio::InstalledAESChannels), kSyncPairChannels); }

// Checked against the capped count, not the card's: on a 48-channel card a stored pair 15 needs 32
// channels, so it starts at 0 here although the AES status pages accept it.
int StoredSyncPair()
{
    const ::Prefs *p = P();
    return digio::StartPair(p ? p->AesMultiSyncChannelPair() : 0, SyncPairChannels());
}

}  // namespace

AesMultiSyncChannelPairDialog::AesMultiSyncChannelPairDialog(int level) : FieldDialog(level, panelkey::kSyncKey, 0) {}

void AesMultiSyncChannelPairDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "SYNC TO AES CHNL"));
    AddField(new StaticField(0, 0, 1, " PAIR: xx/xx    "));
    pair = new TrackPairSelectField(kFieldId, 7, 1, 5, SyncPairChannels(), StoredSyncPair());
    AddField(pair);
}

void AesMultiSyncChannelPairDialog::Initialize()
{
    FieldDialog::Initialize();
    TakeTrackLights(this);
    if (pair)
        pair->SetValue(StoredSyncPair());
}

int AesMultiSyncChannelPairDialog::Accept()
{
    // The field's value is stored as it is, from 0, matching what StoredSyncPair gives back to the
    // field.
    if (::Prefs *p = P())
        p->AesMultiSyncChannelPair(int(pair ? pair->Value() : 0));
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

// ---- the TDIF bank ------------------------------------------------------------------

TdifTrackGroupDialog::TdifTrackGroupDialog(int frame, int allow, int group, int level)
    : FieldDialog(level, panelkey::kDigIn, panelkey::kSyncKey), frame(frame), allow(allow), group(group)
{
    // Each entry is 12 characters after its &, the width given to the bank field.
    std::strncpy(choices,
                 group == 0 ? "&L/R IN 1-8  &L/R IN 9-16 &L/R IN 17-24" : "&L/R IN 25-32&L/R IN 33-40&L/R IN 41-48",
                 sizeof choices - 1);
    // The 25-48 slot keeps what is stored unless its own page changes it.
    if (group == 0)
        if (const ::Prefs *p = P())
            M_DigIO.tdifTrackGroup[1] = p->TdifTrackGroup48();
}

// Stored banks run from 1 to 3 and the field from 0 to 2, so a stored 2 selects entry 1. A value
// out of range, or missing preferences, selects the first entry.
void TdifTrackGroupDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, frame ? "FRAME TO TDIF" : "SYNC TO TDIF"));
    AddField(new StaticField(0, 0, 1, "BNK:xxxxxxxxxxxx"));
    const ::Prefs *p = P();
    const int stored = p ? (group == 0 ? p->TdifTrackGroup() : p->TdifTrackGroup48()) : 1;
    bank = new ValueField(kFieldId, 4, 1, 12, choices, stored >= 1 && stored <= 3 ? stored - 1 : 0, 1);
    AddField(bank);
}

int TdifTrackGroupDialog::Accept()
{
    M_DigIO.tdifTrackGroup[group] = (bank ? bank->Value() : 0) + 1;
    // On a 48-channel card the first page stays open and pushes the second, one level higher
    // because this page now lies beneath it. Nothing has gone to the preferences yet, so leaving
    // the second page without accepting leaves them as they were.
    if (digio::PagesOn(group, Installed(&Audio::InstalledTDIFChannels))) {
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(new TdifTrackGroupDialog(frame, allow, 1, Level() + 1));
        return Continue();
    }
    // Reached by the last page of the chain, so both indexes are filled. On a smaller card index 1
    // still holds the value the constructor loaded and is written back unchanged.
    if (::Prefs *p = P()) {
        p->TdifTrackGroup(M_DigIO.tdifTrackGroup[0]);
        p->TdifTrackGroup48(M_DigIO.tdifTrackGroup[1]);
    }
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

// ---- the TDIF sample point ------------------------------------------------------------

TdifInputSamplePointDialog::TdifInputSamplePointDialog(int group, int level) : FieldDialog(level, 0, 0), group(group)
{
    std::strncpy(choices, "&1/4&1/2&3/4", sizeof choices - 1);
    if (group == 0)
        if (const ::Prefs *p = P())
            M_DigIO.tdifSamplePoint[1] = p->TdifSamplePoint48();
}

void TdifInputSamplePointDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, group == 0 ? "1-24 IN SAMPLE" : "25-48 IN SAMPLE"));
    AddField(new StaticField(0, 0, 1, "POINT:  xxx BIT"));
    const ::Prefs *p = P();
    const int stored = p ? (group == 0 ? p->TdifSamplePoint() : p->TdifSamplePoint48()) : 0;
    // Stored -1, 0 and 1 mean 1/4, 1/2 and 3/4, at field positions 0, 1 and 2; another stored
    // value selects 1/2. Accept reverses this by subtracting 1.
    point = new ValueField(kFieldId, 8, 1, 3, choices, stored == 1 ? 2 : stored == -1 ? 0 : 1, 1);
    AddField(point);
}

int TdifInputSamplePointDialog::Accept()
{
    M_DigIO.tdifSamplePoint[group] = (point ? point->Value() : 1) - 1;
    if (digio::PagesOn(group, Installed(&Audio::InstalledTDIFChannels))) {
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(new TdifInputSamplePointDialog(1, Level() + 1));
        return Continue();
    }
    Controller *c = theController;
    // The flag is read before it is cleared, so that slave sync is off while the new sample points
    // are applied and comes back on below only if it was on before.
    const int slaved = c ? c->SlaveSyncFlag() : 0;
    if (c)
        (void)c->SlaveSyncFlag(0);
    if (::Prefs *p = P()) {
        p->TdifSamplePoint(M_DigIO.tdifSamplePoint[0]);
        p->TdifSamplePoint48(M_DigIO.tdifSamplePoint[1]);
    }
    ApplyPrefs();
    if (c && slaved)
        (void)c->SlaveSyncFlag(1);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}
