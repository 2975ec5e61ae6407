/*
 * Turns controller, synchroniser and engine state into the words, numbers and lamp colours of the
 * status panels. Constant tables describe the rows, and the panel classes address those rows by
 * index, so a table and the code using it must change together. The Update methods push values and
 * remember a few flags; Animate then uses these flags on each tick to blink or replace single
 * rows. Several rows are shared between the two, and the flags decide which one writes. Small
 * code-to-name tables supply most of the texts.
 */
#include "views/StatusPanels.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "sync/Synchronize.h"
#include "views/NamedColors.h"

namespace views {

// clang-format off
const ControlType digitalTextStatusControls[1] = {
    {0, "Digital", nullptr, 1, 0, 0, 0},
};

const ControlType digitalStatusControls[1] = {
    {1, "", nullptr, 1, 0, 0.85, 1},
};

// Shares pair up to 1 (0.7 + 0.3, 0.61 + 0.39, 0.4 + 0.6 twice) and the last two rows take a whole
// line, so ten rows make six lines. SyncStatusView sets the colours of lamps 4 and 6 by index, and
// its updates use the same numbers.
const ControlType syncStatusControls[10] = {
    {1, "S Rate", "kHz", 0.7, 0.23, 0.55, 1},
    {1, nullptr, "Bit", 0.3, 0.05, 0.2, 1},
    {1, "TC Set", nullptr, 0.61, 0.23, 0.55, 1},
    {1, "In", nullptr, 0.39, 0.07, 0.39, 1},
    {5, "Sync", nullptr, 0.4, 0.23, 0.33, 1},
    {1, "Clk", nullptr, 0.6, 0.15, 0.6, 1},
    {5, "Chase", nullptr, 0.4, 0.23, 0.33, 1},
    {1, "Pos", nullptr, 0.6, 0.15, 0.6, 1},
    {4, "Offset", nullptr, 1, 0.23, 1, 1},
    {1, "ROVAZUriz", nullptr, 1, 0.36, 1, 1},
};

// Eight half rows, two to a line. The read-out edges are fractions of the whole panel, so 0.1 is a
// fifth of a row.
const ControlType transportStatusControls[8] = {
    {5, nullptr, "Varispeed", 0.5, 0, 0.1, 1},
    {3, nullptr, "%", 0.5, 0, 0.25, 1},
    {5, nullptr, "AutoPlay", 0.5, 0, 0.1, 1},
    {5, nullptr, "AutoPunch", 0.5, 0, 0.1, 1},
    {5, nullptr, "Cycle", 0.5, 0, 0.1, 1},
    {5, nullptr, "AutoInput", 0.5, 0, 0.1, 1},
    {3, nullptr, "s PreRoll", 0.5, 0, 0.15, 1},
    {3, nullptr, "s PostRoll", 0.5, 0, 0.15, 1},
};

// Every row fills a line. Rows 4 to 7 are handled as a block by UpdateMarkStatus and must stay
// together.
const ControlType editStatusControls[8] = {
    {3, "Record Crossfade", "ms", 1, 0.6, 0.89, 1},
    {3, "Edit Crossfade", "ms", 1, 0.6, 0.89, 1},
    {1, "Last Edit", nullptr, 1, 0.38, 1, 1},
    {1, "Undo/Redo Level", nullptr, 1, 0.6, 1, 1},
    {4, "Mark In", nullptr, 1, 0.38, 1, 1},
    {4, "Mark Sync", nullptr, 1, 0.38, 1, 1},
    {4, "Mark Out", nullptr, 1, 0.38, 1, 1},
    {4, "Range", nullptr, 1, 0.38, 1, 1},
};
// clang-format on

namespace {

// A code and its name, for the small lookup tables below.
struct Named {
    long code;
    const char *name;
};

// Searches in order and returns the first match; `otherwise` covers every code without an entry.
// The result points at a literal or at the caller's own fallback.
template <size_t N>
const char *NameOf(const Named (&table)[N], long code, const char *otherwise)
{
    for (const Named &row : table)
        if (row.code == code)
            return row.name;
    return otherwise;
}

// 48000 has no entry: UpdateSampleStatus passes "48" as the fallback, which therefore also appears
// for unknown rates.
constexpr Named kSampleRates[] = {
    {32000, "32"},       {44056, "44.056"}, {44100, "44.1"},     {47952, "47.952"}, {64000, "64"},
    {88112, "88.112"},   {88200, "88.2"},   {95904, "95.904"},   {96000, "96"},     {128000, "128"},
    {176224, "176.224"}, {176400, "176.4"}, {191808, "191.808"}, {192000, "192"},
};

constexpr Named kTimecodeRates[] = {
    {0, "24"}, {1, "25"}, {2, "29.97"}, {3, "29.97D"}, {4, "30D"}, {5, "30"}, {6, "23.976"}, {7, "23.976D"},
};

// Code 3 has no entry and falls back to the caller's plain "Video".
constexpr Named kVideoRefs[] = {
    {0, "Video NTSC"}, {1, "VideoINVLD"}, {2, "Video PAL"}, {4, "Video SPAL"}, {5, "VideoSPAL-"},
};

// "Word 176.4 " keeps its trailing blank.
constexpr Named kWordClocks[] = {
    {32000, "Word 32k"},  {44056, "Word 44.0"},   {44100, "Word 44.1"},    {47952, "Word 47.9"},   {48000, "Word 48k"},
    {64000, "Word 64k"},  {88112, "Word 88.1"},   {88200, "Word 88.2"},    {95904, "Word 95.9"},   {96000, "Word 96k"},
    {128000, "Word 128"}, {176224, "Word 176.2"}, {176400, "Word 176.4 "}, {191808, "Word 191.8"}, {192000, "Word 192"},
};

constexpr Named kEditOperations[] = {
    {1, "Record"}, {2, "Cut"},     {3, "Copy"},    {4, "Paste"},   {5, "Move"},       {6, "Erase"},  {7, "Loop"},
    {8, "Slide"},  {9, "Reverse"}, {10, "Import"}, {11, "Insert"}, {12, "Gain/Fade"}, {13, "Pitch"},
};

// The synchroniser the engine follows when the multi-unit link drives the
// clock and the position.
constexpr int kLinkSource = 7;
// Two bits are tested together: locked means that bit 3 is set and bit 2 is clear. A flag of 0xB
// masks to 8 and counts as locked; 0xC does not.
constexpr int kLockMask = 0xC;
constexpr int kLocked = 8;

int ProjectTimecodeRate()
{
    // Without a controller the result is -1, which matches no rate, so the project's row falls
    // back to "30".
    Controller *controller = theController;
    return controller ? controller->SyncTimecodeRate() : -1;
}

// The source the engine's link overrides, if it does.
int LinkedOr(int source)
{
    // Clock and position names both pass through here, so each switch needs a case for
    // kLinkSource.
    RI8 *ri8 = theRI8;
    return ri8 && ri8->GetSynchronizer() == kLinkSource ? kLinkSource : source;
}

std::string ClockReference(int spdif)
{
    // Anything but a controller with its slave flag set means the internal clock. `spdif` matters
    // for source 5 alone, where it picks between two names for the same code.
    Controller *controller = theController;
    if (!controller || !controller->SlaveSyncFlag())
        return "Internal";
    switch (LinkedOr(controller->SyncSource())) {
    case 1: return "SMPTE";
    case 2: return "MTC";
    case 3: return NameOf(kVideoRefs, controller->SyncVideoRef(), "Video");
    case 4: {
        Synchronize *sync = theSynchronizer;
        // Without a synchroniser the rate is taken as 0, which has no entry, so the plain "Word"
        // is shown.
        return NameOf(kWordClocks, sync ? long(sync->GetIOSampleRate()) : 0, "Word");
    }
    case 5: return spdif ? "S/PDIF" : "AES/EBU";
    case 6: return "ADAT";
    case 7: return "QvxLink";
    case 8: return "Biphase";
    case 9: return "AES I/O";
    case 10: return "TDIF";
    case 11: return "TDIF Word";
    case 12: return "MADI";
    default: return "Internal";
    }
}

const char *PositionReference()
{
    Controller *controller = theController;
    if (!controller || !controller->SlaveChaseFlag())
        return "Internal";
    // These codes are not those of ClockReference: 3 is Biphase here but a video reference there.
    switch (LinkedOr(controller->TimecodeReference())) {
    case 1: return "SMPTE";
    case 2: return "MTC";
    case 3: return "Biphase";
    case 7: return "QvxLink";
    default: return "Internal";
    }
}

// The incoming timecode's name and whether it differs from the project's
// rate `r`.
const char *IncomingRate(int incoming, int r, bool *mismatch)
{
    // Codes 0 to 6 name one exact rate and must equal `r`.
    switch (incoming) {
    case 0: *mismatch = r != 0; return "24";
    case 1: *mismatch = r != 1; return "25";
    case 2: *mismatch = r != 2; return "29.97";
    case 3: *mismatch = r != 3; return "29.97D";
    case 4: *mismatch = r != 4; return "30D";
    case 5: *mismatch = r != 5; return "30";
    case 6: *mismatch = r != 6; return "23.976";
    // From here on the code leaves two rates possible, and either one is accepted: "DF" agrees
    // with project rates 3 and 4, "NON-DF" with 2 and 5, "24 ?" with 0 and 6. An unknown code
    // shows dashes and never counts as a mismatch.
    case 10: *mismatch = r != 0 && r != 6; return "24 ?";
    case 14: *mismatch = r != 4 && r != 3; return "DF";
    case 15: *mismatch = r != 5 && r != 2; return "NON-DF";
    default: *mismatch = false; return " ---- ";
    }
}

}  // namespace

// ---- DigitalTextView ----

DigitalTextView::DigitalTextView(platform::Bitmap *bitmap, Rect frame, const char *name)
    : LabelStatusControlsView(bitmap, frame, name, 1, digitalTextStatusControls, false, false)
{}

// ---- DigitalStatusView ----

DigitalStatusView::DigitalStatusView(platform::Bitmap *bitmap, Rect frame, const char *name)
    : LabelStatusControlsView(bitmap, frame, name, 1, digitalStatusControls, false, false)
{}

void DigitalStatusView::UpdateStatus(int newFormat, int newFactor)
{
    // Both values are compared, since a change of the rate factor alone alters the suffix.
    if (newFormat == format && newFactor == rateFactor)
        return;
    format = newFormat;
    rateFactor = newFactor;
    // The low bit only tells two variants of a kind apart, so it is masked off: 2 and 3 are both
    // kind 2, shown as "AES 2" and "S/PDIF". For the other kinds it makes no difference to the
    // name.
    const int kind = format & ~1;
    const char *name = kind == 2    ? ((format & 1) ? "S/PDIF" : "AES 2")
                       : kind == 4  ? "ADAT"
                       : kind == 8  ? "TDIF"
                       : kind == 16 ? "AES M"
                       : kind == 32 ? "MADI"
                                    : "None";
    const char *suffix = rateFactor == 2 ? ":D" : rateFactor == 4 ? ":Q" : "";
    std::snprintf(statusText, sizeof statusText, "%s%s%s", "", name, suffix);
    // Black text makes the read-out switch to a yellow field, so a present format stands out;
    // "None" stays yellow on black.
    controls[0]->Color(kind != 0 ? NBlack : NYellow);
    controls[0]->Text(statusText);
    Invalidate();
}

// ---- SyncStatusView ----

SyncStatusView::SyncStatusView(platform::Bitmap *bitmap, Rect frame, const char *name, bool withDivider)
    : LabelStatusControlsView(bitmap, frame, name, 10, syncStatusControls, true, withDivider)
{
    // Lamps are created yellow; these two light up green.
    controls[4]->Color(NGreen);
    controls[6]->Color(NGreen);
}

void SyncStatusView::UpdateSampleStatus(long sampleRate, int audioFormat)
{
    controls[0]->Text(NameOf(kSampleRates, sampleRate, "48"));
    controls[1]->Text(audioFormat == 2 ? "24" : "16");
}

void SyncStatusView::UpdateSyncStatus(int syncLight, int chaseLight, int spdif, SampleNumber offset, int sign,
                                      int drift)
{
    // Decides who writes row 8: the offset goes out below only while this is 0, otherwise Animate
    // puts the drift line there. Once drift is off, the next offset replaces that line even if it
    // has not changed.
    showDrift = drift;
    controls[2]->Text(NameOf(kTimecodeRates, ProjectTimecodeRate(), "30"));
    controls[4]->Value(syncLight);
    controls[6]->Value(chaseLight);
    controls[5]->Text(ClockReference(spdif).c_str());
    controls[7]->Text(PositionReference());
    if (showDrift == 0)
        controls[8]->CurSample(offset, sign);
}

void SyncStatusView::UpdateLinkStatus(int linkOn, int linkID, int solo, int soloID)
{
    // An ID of 0 is the master, a positive one a slave, a negative one disabled. For ID 3 the text
    // is "Slave ID3" with the link on and "ID3 Disabled" with it off.
    if (linkOn) {
        if (linkID == 0)
            std::snprintf(linkText, sizeof linkText, "Master");
        else if (linkID > 0)
            std::snprintf(linkText, sizeof linkText, "Slave ID%d", linkID);
        else
            std::snprintf(linkText, sizeof linkText, "Disabled");
    } else {
        if (linkID == 0)
            std::snprintf(linkText, sizeof linkText, "MstrDisabled");
        else if (linkID > 0)
            std::snprintf(linkText, sizeof linkText, "ID%d Disabled", linkID);
        else
            std::snprintf(linkText, sizeof linkText, "Disabled");
    }
    // Puts the link text back at each update, so the row recovers by itself when a solo ends on
    // the other text.
    controls[9]->Text(linkText);
    // Prepared even when nothing is soloed, because Animate only chooses between the two finished
    // strings.
    if (soloID == 0)
        std::snprintf(soloText, sizeof soloText, "Soloing Mstr");
    else if (soloID > 0)
        std::snprintf(soloText, sizeof soloText, "Soloing ID%d", soloID);
    else
        std::snprintf(soloText, sizeof soloText, "Soloed");
    soloActive = solo;
}

int SyncStatusView::IncomingTimecodeRate()
{
    Controller *controller = theController;
    // Returns -1 without a controller, which IncomingRate shows as dashes without a mismatch.
    return controller ? controller->IncomingSmpteRate() : -1;
}

void SyncStatusView::Animate(int flash)
{
    Controller *controller = theController;
    const int incoming = IncomingTimecodeRate();
    bool mismatch = false;
    const char *text = IncomingRate(incoming, ProjectTimecodeRate(), &mismatch);
    // Lock affects the colour only. A mismatch blinks in either case, but turns red only when the
    // synchroniser is locked.
    const bool locked = controller && (controller->SyncLockFlag() & kLockMask) == kLocked;
    // Blanks the name in the tick phase where `flash` is 0, which makes a mismatch blink.
    if (mismatch && flash == 0)
        text = "      ";
    controls[3]->Color(locked && mismatch ? NRed : NYellow);
    controls[3]->Text(text);
    if (showDrift) {
        // No drift is measured here: the count shown is 0.
        const int drift = 0;
        char line[32];
        std::snprintf(line, sizeof line, drift > 0 ? "DRIFT: +%d Smpls" : "DRIFT: %d Smpls", drift);
        // Row 8 is a timecode read-out, which replaces texts longer than 21 characters by dashes;
        // "DRIFT: 0 Smpls" has 14. The same line sent every tick is dropped there without a
        // redraw.
        controls[8]->Text(line);
    }
    // Alternates the two texts while a solo is active; otherwise row 9 keeps what UpdateLinkStatus
    // wrote.
    if (soloActive)
        controls[9]->Text(flash ? soloText : linkText);
}

// ---- TransportStatusView ----

TransportStatusView::TransportStatusView(platform::Bitmap *bitmap, Rect frame, const char *name, bool withDivider)
    : LabelStatusControlsView(bitmap, frame, name, 8, transportStatusControls, true, withDivider)
{
    // Colours for rows 0 to 5 in table order. Rows 6 and 7 get theirs from UpdateTransportStatus.
    static constexpr rgb_color kColours[6] = {NRed, NRed, NGreen, NRed, NGreen, NGreen};
    for (int i = 0; i < 6; ++i)
        controls[size_t(i)]->Color(kColours[i]);
}

void TransportStatusView::UpdateTransportStatus(int autoInput, int autoPlay, int autoPunch, int preRollOn, int preRoll,
                                                int postRoll, int cycleLight, int varispeedLight, int varispeed,
                                                int inCents, int nudging)
{
    // The arguments do not come in row order, so the indexes here have to be checked against the
    // table when either changes.
    controls[2]->Value(autoPlay);
    controls[3]->Value(autoPunch);
    controls[4]->Value(cycleLight);
    controls[5]->Value(autoInput);
    // Both roll times stay readable when rolls are off; they only turn grey.
    const rgb_color rolls = preRollOn ? NGreen : MedGrey;
    controls[6]->Color(rolls);
    controls[7]->Color(rolls);
    controls[6]->Value(preRoll);
    controls[7]->Value(postRoll);
    controls[0]->Value(varispeedLight);
    // Decimals go before the value because Value formats with them. Cents are whole numbers, while
    // percent arrives in hundredths: 1234 reads "12.34".
    controls[1]->Decimal(inCents ? 0 : 2);
    controls[1]->RearLabel(inCents ? "cents" : "%    ");
    controls[1]->Value(varispeed);
    // While set, Animate keeps overwriting row 1 with the factor of the current nudge frequency.
    nudgeActive = nudging;
}

void TransportStatusView::Animate(int)
{
    if (!nudgeActive)
        return;
    Controller *controller = theController;
    Synchronize *sync = theSynchronizer;
    // Uses the decimals chosen by the last update. If either object is absent, the row keeps its
    // last number.
    if (controller && sync)
        controls[1]->Value(controller->FreqToFactor((unsigned long)sync->NudgeFreq()));
}

// ---- EditStatusView ----

EditStatusView::EditStatusView(platform::Bitmap *bitmap, Rect frame, const char *name, bool withDivider)
    : LabelStatusControlsView(bitmap, frame, name, 8, editStatusControls, true, withDivider)
{
    // The four position rows differ from the yellow default, with the sync mark in its own colour.
    controls[4]->Color(LocGrey);
    controls[5]->Color(LocPurple);
    controls[6]->Color(LocGrey);
    controls[7]->Color(LocGrey);
}

void EditStatusView::UpdateEditStatus(int recordCrossfade, int editCrossfade, int undoLevels, int undoInUse,
                                      int lastOperation)
{
    controls[0]->Value(recordCrossfade);
    controls[1]->Value(editCrossfade);
    controls[2]->Text(NameOf(kEditOperations, lastOperation, "None"));
    char level[32];
    // In use first, then the total: 3 of 10 levels reads "3/10".
    std::snprintf(level, sizeof level, "%d/%d", undoInUse, undoLevels);
    controls[3]->Text(level);
}

void EditStatusView::UpdateMarkStatus(int, SampleNumber in, SampleNumber out, SampleNumber sync, int waiting)
{
    // Every position row is reset to dashes first. This also makes a mark that has not moved count
    // as new, so the CurSample calls below format it again.
    for (int i = 4; i <= 7; ++i)
        controls[size_t(i)]->CurSample(SampleNumber::Invalid());
    controls[4]->CurSample(in);
    controls[6]->CurSample(out);
    waitingForSync = waiting;
    // While waiting, row 5 is left to Animate and shows dashes until its first tick.
    if (waitingForSync == 0)
        controls[5]->CurSample(sync);
    // Both marks carry the bias, so the subtraction cancels it and Bias puts it back for the
    // read-out, which removes it before formatting. With either mark invalid the raw 0 is sent,
    // which shows as dashes.
    if (!in.IsInvalid() && !out.IsInvalid())
        controls[7]->CurSample(SampleNumber((long long)out - (long long)in).Bias());
    else
        controls[7]->CurSample(SampleNumber(0));
}

void EditStatusView::Animate(int flash)
{
    // Blinks by alternating the message with blanks, both short enough for a timecode read-out.
    // The row leaves this text when UpdateMarkStatus next sends a position.
    if (waitingForSync)
        controls[5]->Text(flash ? " -- WAITING -- " : "               ");
}

}  // namespace views
