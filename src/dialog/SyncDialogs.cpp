/*
 * Runs the panel page that picks the sync reference and switches slave sync on or off, and the
 * page that edits the sync offset with its sign. The reference page builds its list from the
 * controller's current rates and maps the source code to an entry. Accepting maps the entry back
 * to a code, refuses what the hardware or timecode format rules out, then restarts sync on the new
 * source. Pressing a sync key first skips the list and only toggles sync. Both pages work on the
 * one global controller, and a free function sets the engine's offset before biphase chasing
 * starts.
 */
#include "dialog/SyncDialogs.h"

#include <cstdio>
#include <cstring>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DigitalCardDialogs.h"
#include "dialog/PanelKey.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "sync/Synchronize.h"

namespace {

// The root page's keys that open and close these pages.
constexpr unsigned kSyncKey = panelkey::kSyncKey, kExtSyncFPKey = 67, kOffsetKey = 96, kShiftFPKey = 392;

// Sync source codes.
constexpr int kSourceInternal = 0, kSmpte = 1, kMtc = 2, kSourceVideo = 3, kSourceWordClock = 4, kTwoChannel = 5,
              kAdat = 6, kBiphase = 8, kAesMulti = 9, kTdifLR = 10, kTdifWord = 11, kMadi = 12;
// Timecode sources, under the flag bit kept above them.
constexpr int kTimecodeSmpte = 1, kTimecodeMtc = 2, kTimecodeSourceFlag = 0x80;
// Video references no video runs at.
constexpr int kVideoInvalid = 1, kVideoInvalidSlow = 3;
// Bit 0 of the digital format: the two-channel input is S/PDIF.
constexpr int kSPDIFForm = 1;

::Prefs *P()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

// The flag bit is masked off so that callers can compare with the plain codes: 0x82 and 2 both
// read as MTC.
int TimecodeSource(const Controller *c) { return c->SyncTimecodeSource() & ~kTimecodeSourceFlag; }

// These are the two codes that VideoText shows as "INVALID"; keep the two in step.
bool InvalidVideo(int video) { return video == kVideoInvalid || video == kVideoInvalidSlow; }

// Timecode sources and biphase start no sync at power-up by themselves.
int StartUpSyncMode(int source, int on) { return source == kSmpte || source == kMtc || source == kBiphase ? 0 : on; }

const char *RateText(int code)
{
    static const char *const kRates[] = {"24", "25", "29.97", "29.97 DF", "30 DF", "30", "23.976"};
    return code >= 0 && code < int(std::size(kRates)) ? kRates[code] : "???";
}

const char *VideoText(int video)
{
    static const char *const kVideo[] = {"NTSC", "INVALID", "PAL/SECAM", "INVALID", "SLOW PAL", "SLOW PAL-"};
    return video >= 0 && video < int(std::size(kVideo)) ? kVideo[video] : "???";
}

const char *WordClockText(unsigned long rate)
{
    static const struct {
        unsigned long rate;
        const char *text;
    } kRates[] = {
        {32000, "32 kHz"},  {44056, "44.056"},  {44100, "44.1  "},  {47952, "47.952"},  {48000, "48 kHz"},
        {64000, "64 kHz"},  {88112, "88.112"},  {88200, "88.2  "},  {95904, "95.904"},  {96000, "96 kHz"},
        {128000, "128kHz"}, {176224, "176.22"}, {176400, "176.4 "}, {191808, "191.81"}, {192000, "192kHz"},
    };
    for (const auto &r : kRates)
        if (r.rate == rate)
            return r.text;
    return "???";
}

// Runs a follow-on page at level 0 until it closes, accepted or not.
void RunModally(Dialog *page)
{
    DialogManager *manager = theDialogManager;
    // The page is handed over by the caller. With no manager to run it, it is deleted here, so
    // callers must not keep the pointer.
    if (!manager) {
        delete page;
        return;
    }
    manager->PushDialog(page);
    manager->ProcessDialog();
}

// What accepting an entry checks and stores.
struct Choice {
    // The controller's sync source code to store, not the list entry.
    int code;
    const char *refusal0;  // null: never refused here
    // May be filled in although nothing is refused, so only refusal0 decides.
    const char *refusal1;
};

}  // namespace

// ---- the sync reference -----------------------------------------------------------------

SyncSourceDialog::SyncSourceDialog(int mode, int level) : FieldDialog(level, kSyncKey, kExtSyncFPKey), mode(mode) {}

// The inverse of the switch in Accept; a source added to one needs its case in the other. Code 5
// serves two entries, told apart by the digital format: with S/PDIF set it is the S/PDIF entry,
// otherwise the AES one.
int SyncSourceDialog::EntryOfSource(int source, bool spdif)
{
    switch (source) {
    case kSmpte: return kSMPTE;
    case kMtc: return kMTC;
    case kSourceVideo: return kVideo;
    case kSourceWordClock: return kWordClock;
    case kTwoChannel: return spdif ? kSPDIF2Ch : kAES2Ch;
    case kAdat: return kADAT;
    case kAesMulti: return kAESMulti;
    case kTdifLR: return kTdifLRIn;
    case kTdifWord: return kTdifWordSync;
    case kMadi: return kMADI;
    default: return kInternal;  // the link's reference, biphase and unknown codes
    }
}

void SyncSourceDialog::ComposeList(char *out, size_t size, int timecodeRate, int videoRef, unsigned long ioRate,
                                   bool madiOptical)
{
    // Each "&" starts an entry, and their order must agree with the entry constants that
    // EntryOfSource returns and Accept switches on. MTC and SMPTE show the same rate because the
    // controller keeps one timecode rate for both.
    std::snprintf(out, size,
                  "&MADI (%s)&TDIF WORD SYNC&TDIF L/R IN&ADAT&AES MULTI-CH&S/PDIF 2CH SYNC&AES 2CH SYNC"
                  "&MTC: %s&SMPTE: %s&VIDEO: %s&WORDCLK: %s&INTERNAL",
                  madiOptical ? "OPTICAL" : "COAX", RateText(timecodeRate), RateText(timecodeRate), VideoText(videoRef),
                  WordClockText(ioRate));
}

void SyncSourceDialog::AddFields()
{
    const Controller *c = theController;
    const ::Prefs *p = P();
    const Synchronize *sync = theSynchronizer;
    // Without a controller the list still builds, with rate code 5 ("30") and video code 0
    // ("NTSC").
    ComposeList(choices, sizeof choices, c ? c->SyncTimecodeRate() : 5, c ? c->SyncVideoRef() : 0,
                sync ? sync->GetIOSampleRate() : 0, p && p->MADIOpticalIO() != 0);
    const int entry = EntryOfSource(c ? c->SyncSource() : kSourceInternal, p && (p->DigitalFormat() & kSPDIFForm));
    AddField(new StaticField(0, 0, 0, "SYNC REFERENCE:"));
    list = new ValueField(1, 0, 1, 16, choices, entry, 1);
    AddField(list);
}

void SyncSourceDialog::Initialize()
{
    FieldDialog::Initialize();
    if (theRovazUriz && theRovazUriz->IsSlave())
        (void)Message("CANT CHANGE SYNC", "IN ROVAZURIZ", 1);
}

int SyncSourceDialog::Entry() const { return list ? list->Value() : kInternal; }

const char *SyncSourceDialog::Selection()
{
    if (!list)
        return nullptr;
    // Copied into a member, so the returned pointer lasts as long as the dialog, but the next call
    // overwrites the text.
    std::snprintf(selection, sizeof selection, "%s", list->Name() ? list->Name() : "");
    return selection;
}

int SyncSourceDialog::ButtonPress(unsigned key)
{
    // The keys that open this page toggle sync when pressed again straight away. Once another key
    // has been handled, they go to the base class like the rest.
    if ((key == kSyncKey || key == kExtSyncFPKey) && firstKey)
        return ToggleSync();
    firstKey = false;
    return FieldDialog::ButtonPress(key);
}

int SyncSourceDialog::ToggleSync()
{
    Controller *c = theController;
    if (!c)
        return Complete();
    const int on = c->SlaveSyncFlag() ? 0 : 1;
    const int source = c->SyncSource();
    // Only switching on can be refused; switching off skips these checks.
    if (on) {
        // Refused only when the running timecode is known to be the other format; any other
        // timecode code passes.
        if (source == kSmpte && TimecodeSource(c) == kTimecodeMtc)
            return Message("CURRENT TIMECODE", "FORMAT IS MTC", 0);
        if (source == kMtc && TimecodeSource(c) == kTimecodeSmpte)
            return Message("CURRENT TIMECODE", "FORMAT IS SMPTE", 0);
        if (source == kSourceVideo && InvalidVideo(c->SyncVideoRef()))
            return Message("INVALID VID RATE", "CHECK TC RATE", 0);
        // The engine gets its chase offset before the slave flag goes on below.
        if (source == kBiphase)
            M_SlippedSync();
    }
    {
        BlinkOpBlock blink(this);
        ::Prefs *p = P();
        (void)c->RechaseMode(p ? p->RechaseFlag() : 0);
        (void)c->SlaveSyncFlag(on);
        // Stores what power-up should do, which can differ from the state just set: switching on
        // with video stores 1, with SMPTE, MTC or biphase 0.
        if (p)
            p->StartUpSyncMode(StartUpSyncMode(source, on));
        (void)c->DirtyState(Controller::kDirtyPrefs);
    }
    return Complete();
}

// Works in a fixed order: check the entry, run any follow-on page, store the preferences, then
// restart sync. A choice accepted here leaves sync switched on, even if it was off when the page
// opened.
int SyncSourceDialog::Accept()
{
    Controller *c = theController;
    ::Prefs *p = P();
    if (!c || !p)
        return Dialog::Accept();
    Audio *audio = theAudio;
    // Takes the counting method as a member pointer so the card checks share one test; a missing
    // audio object counts as no card.
    auto installed = [audio](int (Audio::*count)()) { return audio && (audio->*count)() != 0; };
    const int tc = TimecodeSource(c);
    const bool spdif = (p->DigitalFormat() & kSPDIFForm) != 0;
    const int entry = Entry();
    // INTERNAL has no case below and keeps this default. Biphase is shown as INTERNAL too, so
    // accepting that entry unmoved replaces source 8 with 0.
    Choice choice{kSourceInternal, nullptr, nullptr};
    switch (entry) {
    case kWordClock: choice = {kSourceWordClock, nullptr, nullptr}; break;
    case kVideo:
        choice = {kSourceVideo, InvalidVideo(c->SyncVideoRef()) ? "INVALID VID RATE" : nullptr, "CHECK TC RATE"};
        break;
    case kSMPTE: choice = {kSmpte, tc == kTimecodeMtc ? "CURRENT TIMECODE" : nullptr, "FORMAT IS MTC"}; break;
    case kMTC: choice = {kMtc, tc == kTimecodeSmpte ? "CURRENT TIMECODE" : nullptr, "FORMAT IS SMPTE"}; break;
    case kAES2Ch: choice = {kTwoChannel, spdif ? "CURRENT DIG 2-CH" : nullptr, "FORMAT IS S/PDIF"}; break;
    case kSPDIF2Ch: choice = {kTwoChannel, spdif ? nullptr : "CURRENT DIG 2-CH", "FORMAT IS AES"}; break;
    case kAESMulti:
        choice = {kAesMulti, installed(&Audio::InstalledAESChannels) ? nullptr : "NO AES MULTI-CH", "CARD INSTALLED"};
        break;
    case kADAT:
        choice = {kAdat, installed(&Audio::InstalledADATChannels) ? nullptr : "NO ADAT CARD", "INSTALLED"};
        break;
    case kTdifLRIn:
        choice = {kTdifLR, installed(&Audio::InstalledTDIFChannels) ? nullptr : "NO TDIF CARD", "INSTALLED"};
        break;
    case kTdifWordSync:
        choice = {kTdifWord, installed(&Audio::InstalledTDIFChannels) ? nullptr : "NO TDIF CARD", "INSTALLED"};
        break;
    case kMADI:
        choice = {kMadi, installed(&Audio::InstalledMADIChannels) ? nullptr : "NO MADI CARD", "INSTALLED"};
        break;
    default: break;
    }
    // Returns before a follow-on page opens or anything is stored, so a refusal leaves the
    // settings as they were.
    if (choice.refusal0)
        return Message(choice.refusal0, choice.refusal1, 0);

    // Starts from the stored value, so choices other than TDIF write it back unchanged; L/R makes
    // it 0 and word sync 1.
    int tdifClock = p->TdifClockSource();
    if (choice.code == kAesMulti)
        RunModally(new AesMultiSyncChannelPairDialog(0));
    if (choice.code == kTdifLR) {
        tdifClock = 0;
        RunModally(new TdifTrackGroupDialog(0, 0, 0, 0));
    }
    if (choice.code == kTdifWord)
        tdifClock = 1;
    p->TdifClockSource(tdifClock);
    (void)c->SetPrefs();

    // Already slaved to this source means there is nothing to restart. Otherwise the source
    // changes only while slave sync is off, and the flag goes back on last.
    if (!c->SlaveSyncFlag() || c->SyncSource() != choice.code) {
        BlinkOpBlock blink(this);
        (void)c->SlaveSyncFlag(0);
        c->SyncSource(choice.code);
        (void)c->RechaseMode(p->RechaseFlag());
        p->StartUpSyncMode(StartUpSyncMode(choice.code, 1));
        (void)c->DirtyState(Controller::kDirtyPrefs);
        (void)c->SlaveSyncFlag(1);
    }
    return Dialog::Accept();
}

// ---- the sync offset --------------------------------------------------------------------

SyncOffsetDialog::SyncOffsetDialog(int level) : SMPTEDialog("SET SYNC OFFSET:", level, kSyncKey, kOffsetKey, 1)
{
    OffsetFlag(1);
}

void SyncOffsetDialog::AddFields()
{
    SMPTEDialog::AddFields();
    // Starts as plus; ShowSign puts in the song's sign once the base class is initialized.
    signLabel = new StaticField(2, 14, 1, "+");
    AddField(signLabel);
}

SampleNumber SyncOffsetDialog::InitialTime()
{
    const Controller *c = theController;
    const ::Song *song = c ? c->Song() : nullptr;
    // The sign is not part of this time but kept in signFlag. Accept undoes the bias with Unbias,
    // so the two must stay paired.
    return (song ? song->SyncOffset() : SampleNumber(0)).Bias();
}

void SyncOffsetDialog::Initialize()
{
    // The offset is entered as timecode whatever the project shows.
    DisplayMode(0);
    SMPTEDialog::Initialize();
    const Controller *c = theController;
    if (c && c->SyncSource() == kBiphase) {
        (void)Message("   CANNOT SET", "IN BIPHASE SYNC", 1);
        // Leaves before the song's sign is shown.
        return;
    }
    const ::Song *song = c ? c->Song() : nullptr;
    ShowSign(song ? song->SyncSignFlag() : 0);
}

void SyncOffsetDialog::ShowSign(int negative)
{
    // Reduced to 0 or 1, whatever the song's flag holds, since ButtonPress flips it with a plain
    // negation.
    signFlag = negative ? 1 : 0;
    if (signLabel) {
        signLabel->Label(signFlag ? "-" : "+");
        signLabel->Show();
        ShowCursor();
    }
}

int SyncOffsetDialog::ButtonPress(unsigned key)
{
    // The sign keys are used up here and do not reach the time entry: one flips the sign, the
    // other two set it outright, so repeating them changes nothing.
    switch (key) {
    case panelkey::kPlayFP: ShowSign(!signFlag); return Continue();
    case panelkey::kMinus: ShowSign(1); return Continue();
    case panelkey::kPlus: ShowSign(0); return Continue();
    default: return SMPTEDialog::ButtonPress(key);
    }
}

int SyncOffsetDialog::Accept()
{
    if (Controller *c = theController) {
        BlinkOpBlock blink(this);
        // Back to the unbiased form the song keeps; the sign travels separately as signFlag.
        SampleNumber offset = GetSample().Unbias();
        (void)c->SyncOffset(&offset, signFlag);
        (void)c->DirtyState(Controller::kDirtyProject);
    }
    return Dialog::Accept();
}

// ---- the biphase chase offset -----------------------------------------------------------

void M_SlippedSync()
{
    RI8 *engine = theRI8;
    Controller *c = theController;
    if (!engine || !c)
        return;
    DialogManager *manager = theDialogManager;
    // Holding either shift key drops the measured distance and chases with a zero offset.
    if (manager && (manager->IsButtonPressed(panelkey::kShift) || manager->IsButtonPressed(kShiftFPKey))) {
        (void)engine->SetSyncOffset(SampleNumber(0), 1);
        return;
    }
    // The counter comes biased already; biased once more it is compared
    // with the position as the engine keeps it.
    const long long counter = engine->GetBiphaseCounter().Bias().Sample();
    const long long position = c->CurSample().Sample();
    // The engine takes a distance that is never negative plus a direction flag, so the smaller
    // value is subtracted from the larger. Counter 5000 and position 2000 give 3000 with flag 1;
    // swapped, they give 3000 with flag 0. Equal values give 0 with flag 0.
    if (counter > position)
        (void)engine->SetSyncOffset(SampleNumber(counter - position), 1);
    else
        (void)engine->SetSyncOffset(SampleNumber(position - counter), 0);
}
