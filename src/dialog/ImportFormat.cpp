// The import chain's format questions (ImportDialogs.h): take the queued
// files as they are, or reformat them to a chosen rate, depth and quality.
// Each answer is the archiver's target for every queued file.
#include <cstdio>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/Field.h"
#include "dialog/ImportDialogs.h"
#include "dialog/PreferencePages.h"
#include "dialog/ValueField.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "rtx/RTXDebug.h"

namespace {

// Turns the answers of several pages into the archiver's target rate and depth. Accepting the
// files as they are leads from ImportDetectFormatDialog straight to ImportDialog, while
// reformatting passes through the sample rate, bit resolution and quality pages, each pushing the
// next one level up. If the destination is a clip, rate and depth are compared with the current
// song and a difference is refused. Without a song, 48000 Hz and 16 bits take its place.
constexpr int kChoiceReformat = 0;
constexpr int kRateFieldId = 1;
// This is an index into kTable, where entry 4 is 48000, so a change to the order of the table must
// be followed here.
constexpr int kRate48k = 4;
// A conversion reaches at most this ratio of rates, either way.
constexpr long kMaxRatio = 12;

// Takes over the dialog: without a manager to receive it, it is deleted here.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

const ::Song *CurrentSong() { return theController ? theController->Song() : nullptr; }

long SongRate()
{
    const ::Song *s = CurrentSong();
    return s ? long(s->SampleRate()) : 48000;
}

int SongFormat()
{
    const ::Song *s = CurrentSong();
    return s ? s->AudioFormat() : AudioFormatDialog::kPcm16;
}

// Formats other than kPcm24 count as 16 bits.
int SongBits() { return SongFormat() == AudioFormatDialog::kPcm24 ? 24 : 16; }

// "CAN'T IMPORT%3dK" / "FILE TO%3dK CLIP": the clip keeps the song's rate.
int RateMismatch(const Dialog *from, long rate)
{
    char line0[24], line1[24];
    // Whole thousands only: 44100 gives "CAN'T IMPORT 44K", which fills 16 columns.
    std::snprintf(line0, sizeof line0, "CAN'T IMPORT%3dK", int(rate / 1000));
    std::snprintf(line1, sizeof line1, "FILE TO%3dK CLIP", int(SongRate() / 1000));
    return from->Message(line0, line1, 0);
}

// "CAN'T IMPORT %2db" / "FILE TO %2db CLIP": the clip keeps the song's depth.
int DepthMismatch(const Dialog *from, int bits)
{
    char line0[24], line1[24];
    std::snprintf(line0, sizeof line0, "CAN'T IMPORT %2db", bits);
    std::snprintf(line1, sizeof line1, "FILE TO %2db CLIP", SongBits());
    return from->Message(line0, line1, 0);
}

const char *CantCreate() { return importchain::ToClip() ? "CANT CREATE CLIP" : "CANT CREATE PROJ"; }

Archiver *A() { return theArchiver; }

}  // namespace

// ---- ImportDetectFormatDialog -----------------------------------------------

ImportDetectFormatDialog::ImportDetectFormatDialog(int rate, int bits, int level)
    : SelectionDialog(level, 0, 0), rate(rate), bits(bits),
      format(importchain::FormatLabel(rate, bits) + " FORMAT\n&REFORMAT  &ACCEPT")
{}

int ImportDetectFormatDialog::Accept()
{
    (void)Dialog::Accept();
    if (Choice() == kChoiceReformat) {
        if (importchain::ReformatRefused())
            return importchain::RefuseReformat(this);
        Push(new ImportSampleRateDialog(rate, Level() + 1));
        return Continue();
    }
    return AcceptFormat();
}

// The files as they are: a rate of the table, 16 or 24 bits, and for a
// clip the song's own rate and depth.
int ImportDetectFormatDialog::AcceptFormat()
{
    // The rate must match a table entry exactly. A 22050 Hz file is turned away with "  AT 22.050
    // KHz" as the second line.
    if (ImportSampleRateDialog::RateToIndex(rate) < 0) {
        RTXDebug::Printf("Import can't select %3.3f KHz file(s)\n", rate / 1000.0);
        char line1[32];
        std::snprintf(line1, sizeof line1, "  AT %-3.3f KHz", rate / 1000.0);
        importchain::Wait(CantCreate(), line1);
        return Continue();
    }
    const bool clip = importchain::ToClip();
    // Compared before the target is set, so a refused rate does not reach the archiver.
    if (clip && rate != SongRate())
        return RateMismatch(this, rate);
    if (Archiver *archiver = A())
        archiver->SetTargetSampleRate(rate);
    if (bits != 16 && bits != 24) {
        RTXDebug::Printf("Import: can't select %d bit file(s)\n", bits);
        char line1[32];
        std::snprintf(line1, sizeof line1, "IN %d BIT FORMAT", bits);
        importchain::Wait(CantCreate(), line1);
        return Continue();
    }
    if (clip && bits != SongBits())
        return DepthMismatch(this, bits);
    if (Archiver *archiver = A())
        archiver->SetTargetBitsPerSample(bits);
    Push(new ImportDialog("IMPORT:", Level() + 1));
    return Continue();
}

// ---- ImportMultipleFormatDialog ---------------------------------------------

ImportMultipleFormatDialog::ImportMultipleFormatDialog(int level) : SelectionDialog(level, 0, 0) {}

int ImportMultipleFormatDialog::Accept()
{
    (void)Dialog::Accept();
    if (Choice() != kChoiceReformat)
        return 1;  // VIEW: back to the file list
    if (importchain::ReformatRefused())
        return importchain::RefuseReformat(this);
    // The -1 says that the files share no known rate, which makes Reaches accept each rate of the
    // table.
    Push(new ImportSampleRateDialog(-1, Level() + 1));
    return Continue();
}

// ---- ImportSampleRateDialog -------------------------------------------------

const ImportSampleRateDialog::Rate ImportSampleRateDialog::kTable[kRates] = {
    {32000, "32     "},  {44056, "44.056 "},  {44100, "44.1   "},  {47952, "47.952 "},  {48000, "48     "},
    {64000, "64     "},  {88112, "88.112 "},  {88200, "88.2   "},  {95904, "95.904 "},  {96000, "96     "},
    {128000, "128    "}, {176224, "176.224"}, {176400, "176.400"}, {191808, "191.808"}, {192000, "192    "},
};

ImportSampleRateDialog::ImportSampleRateDialog(int rate, int level) : FieldDialog(level, 0, 0), fileRate(rate)
{
    // listed holds table indices, not rates. As kTable rises, listed rises too, and the search for
    // the starting entry in AddFields depends on that order.
    for (int i = 0; i < kRates; ++i)
        if (Reaches(fileRate, kTable[i].hz))
            listed.push_back(i);
}

long ImportSampleRateDialog::IndexToRate(int index) { return index >= 0 && index < kRates ? kTable[index].hz : -1; }

const char *ImportSampleRateDialog::IndexToString(int index)
{
    return index >= 0 && index < kRates ? kTable[index].text : "UNKNOWN";
}

int ImportSampleRateDialog::RateToIndex(long hz)
{
    for (int i = 0; i < kRates; ++i)
        if (kTable[i].hz == hz)
            return i;
    return -1;
}

bool ImportSampleRateDialog::Reaches(long from, long to)
{
    if (from == -1)
        return true;
    if (from <= 0)
        return false;
    // Multiplying avoids the rounding of an integer division. From 8000 Hz the limit is 96000, so
    // 96000 is offered and 128000 is not; downwards, 192000 reaches 32000 because 12 * 32000 is
    // 384000.
    return to < from ? from <= kMaxRatio * to : to <= kMaxRatio * from;
}

// A song rate that is not in the table starts the page from 48000.
int ImportSampleRateDialog::InitialValue() const
{
    const int index = RateToIndex(SampleRate());
    return index < 0 ? kRate48k : index;
}

long ImportSampleRateDialog::SampleRate() const { return SongRate(); }

// The two SampleRate methods face different places: reading gives the song's rate as a starting
// point, and writing sets the archiver's target.
void ImportSampleRateDialog::SampleRate(long rate)
{
    if (Archiver *archiver = A())
        archiver->SetTargetSampleRate(int(rate));
}

void ImportSampleRateDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "SAMPLE RATE:"));
    AddField(new StaticField(0, 9, 1, " KHz"));
    // The field starts on the song's rate, or on the nearest listed rate
    // above it (the last listed when none lies above).
    const int initial = InitialValue();
    // For an 8000 Hz file and a 192000 Hz song, the list ends at 96000 and no entry reaches the
    // song's index 14, so the field starts on 96000, the last one.
    int start = listed.empty() ? 0 : int(listed.size()) - 1;
    for (size_t i = 0; i < listed.size(); ++i)
        if (listed[i] >= initial) {
            start = int(i);
            break;
        }
    rateField = new ValueField(kRateFieldId, 2, 1, 7, nullptr, start, 1);
    for (int index : listed)
        rateField->AddValue(kTable[index].text);
    AddField(rateField);
}

int ImportSampleRateDialog::Accept()
{
    const int at = rateField ? rateField->Value() : -1;
    // The field's value is a position in listed and has to be translated. For a 768000 Hz file the
    // first rate listed is 64000, so position 0 stands for table index 5. A missing field or an
    // empty list gives -1, and the page stays.
    const long chosen = at >= 0 && at < int(listed.size()) ? IndexToRate(listed[size_t(at)]) : -1;
    if (chosen <= 0)
        return Continue();
    // Checked before the answer is stored, so after a refusal the user can choose again on this
    // page.
    if (importchain::ToClip() && chosen != SongRate())
        return RateMismatch(this, chosen);
    (void)Dialog::Accept();
    SampleRate(chosen);
    Push(new ImportAudioFormatDialog(Level() + 1));
    return Continue();
}

// ---- ImportAudioFormatDialog --------------------------------------------------

ImportAudioFormatDialog::ImportAudioFormatDialog(int level) : AudioFormatDialog("BIT RESOLUTION:", level) {}

int ImportAudioFormatDialog::AudioFormat() const { return SongFormat(); }

// Writes the archiver's target depth, although the matching getter reads the song's format.
void ImportAudioFormatDialog::AudioFormat(int format)
{
    if (Archiver *archiver = A())
        archiver->SetTargetBitsPerSample(format == kPcm24 ? 24 : 16);
}

int ImportAudioFormatDialog::Accept()
{
    auto *field = dynamic_cast<ValueField *>(Field(1));
    // Only value 1 selects 24 bits; if the field is missing or of another type, the cast gives
    // null and 16 bits are used.
    const int format = field && field->Value() == 1 ? kPcm24 : kPcm16;
    if (importchain::ToClip() && format != SongFormat())
        return DepthMismatch(this, format == kPcm24 ? 24 : 16);
    (void)AudioFormatDialog::Accept();
    Push(new ImportReformatQualityDialog(Level() + 1));
    return Continue();
}

// ---- ImportReformatQualityDialog ----------------------------------------------

ImportReformatQualityDialog::ImportReformatQualityDialog(int level) : SelectionDialog(level, 0, 0) {}

int ImportReformatQualityDialog::InitialValue()
{
    const ::Prefs *p = theController ? theController->Prefs() : nullptr;
    return p ? p->ResampleAudioQualityFormat() : 0;
}

int ImportReformatQualityDialog::Accept()
{
    if (::Prefs *p = theController ? theController->Prefs() : nullptr)
        p->RateConvertMode(Choice());
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    // The reformatting branch joins the accepting one here: both end in the same import page, with
    // the targets already set.
    Push(new ImportDialog("IMPORT:", Level() + 1));
    return Continue();
}
