/*
 * Describes ten edit chains as constant records and builds their shared pages from those records.
 * A modify runs from the crossfade page through IN and OUT to the track page, and a null prompt in
 * the record drops the page it belongs to. The chain pages keep a reference to their record, and
 * the IN and OUT pages store their times in the shared Edit_Edit before the next page is pushed
 * one level up. Whichever page comes last passes a controller operation to Edit_RunEdit, which
 * works from Edit_Edit, so the range and tracks must be stored there first.
 */
#include "dialog/EditChainDialogs.h"

#include <cstdint>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/GainChainDialogs.h"
#include "dialog/LoopChainDialogs.h"
#include "dialog/MoveChainDialogs.h"
#include "dialog/PasteChainDialogs.h"
#include "dialog/PitchChainDialogs.h"
#include "dialog/SlideChainDialogs.h"
#include "model/NPEData.h"
#include "model/System.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"

namespace {

constexpr unsigned kEraseKey = 75;
constexpr unsigned kCutKey = 78;
constexpr unsigned kCopyKey = 79;
constexpr unsigned kPasteKey = 80;
constexpr unsigned kMoveKey = 81;
constexpr unsigned kSlideKey = 76;
constexpr unsigned kLoopKey = 77;
constexpr unsigned kInsertSpaceKey = 390;
constexpr unsigned kGainFadeKey = 517;
constexpr unsigned kPitchKey = 518;
// Also serves as the type when there is no controller or system to ask, so the range check is
// given a definite type in every case.
constexpr int kMidXfade = 0;

using editchain::LowMemory;
using editchain::Push;

// The crossfade type the chain's range check uses.
int RangeXfadeType(const EditChain &chain, int standing) { return chain.standingXfadeType ? standing : kMidXfade; }

// The chain's page that follows the IN page of a modify.
Dialog *AfterIn(const EditChain &chain, int level);

// The chain's track page.
Dialog *TracksPage(const EditChain &chain, int firstStep, int level)
{
    // Copy, cut, erase and insert leave this pointer null and get the generic page, which runs the
    // edit itself.
    if (chain.tracksPage)
        return chain.tracksPage(firstStep, level);
    return new ChainTracksDialog(chain, firstStep, level);
}

}  // namespace

namespace editchain {

// Pages refer to these records instead of copying them, so a record must outlive its pages; at
// namespace scope they last for the whole run.
const EditChain kCopy{.name = "Copy",
                      .key = kCopyKey,
                      .tracksPrompt = "COPY:     TRACKS\n&ALL    &TRACK ARM",
                      .xfadePrompt = "COPY:      XFADE",
                      .inPrompt = "COPY:         IN",
                      .outPrompt = "COPY:        OUT",
                      .recallText = "CPY",
                      .lowMemory = "CAN'T DO COPY",
                      .failure = "CAN'T COPY",
                      .operation = &Controller::NPECopy,
                      .standingXfadeType = false,
                      .inOnly = false};
const EditChain kCut{.name = "Cut",
                     .key = kCutKey,
                     .tracksPrompt = "CUT:      TRACKS\n&ALL    &TRACK ARM",
                     .xfadePrompt = "CUT:       XFADE",
                     .inPrompt = "CUT:          IN",
                     .outPrompt = "CUT:         OUT",
                     .recallText = "CUT",
                     .lowMemory = "CAN'T DO CUT",
                     .failure = "CAN'T CUT",
                     .operation = &Controller::NPECut,
                     .standingXfadeType = false,
                     .inOnly = false};
// With standingXfadeType set, the range check gets the crossfade type in force: the track page
// reads it from the controller's system, the OUT page from Edit_Edit.
const EditChain kErase{.name = "Erase",
                       .key = kEraseKey,
                       .tracksPrompt = "ERASE:    TRACKS\n&ALL    &TRACK ARM",
                       .xfadePrompt = "ERASE:     XFADE",
                       .inPrompt = "ERASE:        IN",
                       .outPrompt = "ERASE:       OUT",
                       .recallText = "ERS",
                       .lowMemory = "CAN'T DO ERASE",
                       .failure = "CAN'T ERASE",
                       .operation = &Controller::NPEErase,
                       .standingXfadeType = true,
                       .inOnly = false};
// The null outPrompt makes AfterIn go straight from the IN page to the track page, and inOnly
// makes that page ask for a length instead of running the edit. InsertTimeDialog names NPEInsert
// itself and takes only the failure text from here, so a changed operation has to be changed there
// too.
const EditChain kInsert{.name = "Insert",
                        .key = kInsertSpaceKey,
                        .tracksPrompt = "INSERT:   TRACKS\n&ALL    &TRACK ARM",
                        .xfadePrompt = "INSERT:    XFADE",
                        .inPrompt = "INSERT:       IN",
                        .outPrompt = nullptr,
                        .recallText = "INS",
                        .lowMemory = "CAN'T DO INSERT",
                        .failure = "CAN'T INSERT",
                        .operation = &Controller::NPEInsert,
                        .standingXfadeType = false,
                        .inOnly = true};
// The lambda captures nothing, which is what lets it convert to the plain function pointer in the
// record. A factory is needed because the generic page would run the operation without asking for
// a destination.
const EditChain kMove{
    .name = "Move",
    .key = kMoveKey,
    .tracksPrompt = "MOVE:FROM TRACKS\n&ALL    &TRACK ARM",
    .xfadePrompt = "MOVE:      XFADE",
    .inPrompt = "MOVE:         IN",
    .outPrompt = "MOVE:        OUT",
    .recallText = "MOV",
    .lowMemory = "CAN'T DO MOVE",
    .failure = "CAN'T MOVE",
    .operation = &Controller::NPEMove,
    .standingXfadeType = true,
    .inOnly = false,
    .tracksPage = [](int firstStep, int level) -> Dialog * { return new MoveFromTracksDialog(firstStep, level); }};
// A null inPrompt makes the crossfade page's Accept jump directly to the track page, so the source
// range is not asked for again in a modify.
const EditChain kPaste{
    .name = "Paste",
    .key = kPasteKey,
    .tracksPrompt = "PASTE: TO TRACKS\n&SAME       &OTHER",
    .xfadePrompt = "PASTE:     XFADE",
    .inPrompt = nullptr,
    .outPrompt = nullptr,
    .recallText = "PST",
    .lowMemory = "CAN'T DO PASTE",
    .failure = "CAN'T PASTE",
    .operation = &Controller::NPEPaste,
    .standingXfadeType = false,
    .inOnly = false,
    .tracksPage = [](int firstStep, int level) -> Dialog * { return new PasteToTracksDialog(firstStep, level); }};
// The slide's track page leads to its time page, which runs the slide.
const EditChain kSlide{
    .name = "Slide",
    .key = kSlideKey,
    .tracksPrompt = "SLIDE:    TRACKS\n&ALL    &TRACK ARM",
    .xfadePrompt = "SLIDE:     XFADE",
    .inPrompt = "SLIDE:        IN",
    .outPrompt = "SLIDE:       OUT",
    .recallText = "SLD",
    .lowMemory = "CAN'T DO SLIDE",
    .failure = "CAN'T SLIDE",
    .operation = &Controller::NPESlide,
    .standingXfadeType = true,
    .inOnly = false,
    .tracksPage = [](int firstStep, int level) -> Dialog * { return new SlideFromTracksDialog(firstStep, level); }};
// Gain, loop and pitch check their range with a MID crossfade; their IN
// and OUT pages of a modify recall with "LOP" all three.
const EditChain kGain{
    .name = "Gain",
    .key = kGainFadeKey,
    .tracksPrompt = "GAIN/FADE:TRACKS\n&ALL    &TRACK ARM",
    .xfadePrompt = "GAIN:      XFADE",
    .inPrompt = "GAIN:         IN",
    .outPrompt = "GAIN:        OUT",
    .recallText = "LOP",
    .lowMemory = "CANT CHANGE GAIN",
    .failure = "CANT CHANGE GAIN",
    .operation = &Controller::NPEGainChange,
    .standingXfadeType = false,
    .inOnly = false,
    .tracksPage = [](int firstStep, int level) -> Dialog * { return new GainFromTracksDialog(firstStep, level); }};
const EditChain kLoop{
    .name = "Loop",
    .key = kLoopKey,
    .tracksPrompt = "LOOP:     TRACKS\n&ALL    &TRACK ARM",
    .xfadePrompt = "LOOP:      XFADE",
    .inPrompt = "LOOP:         IN",
    .outPrompt = "LOOP:        OUT",
    .recallText = "LOP",
    .lowMemory = "CAN'T DO LOOP",
    .failure = "CAN'T LOOP",
    .operation = &Controller::NPELoop,
    .standingXfadeType = false,
    .inOnly = false,
    .tracksPage = [](int firstStep, int level) -> Dialog * { return new LoopFromTracksDialog(firstStep, level); }};
// The pitch chain ends in a queued export job, not in a controller edit.
const EditChain kPitch{
    .name = "Pitch",
    .key = kPitchKey,
    .tracksPrompt = "PITCH    :TRACKS\n&ALL    &TRACK ARM",
    .xfadePrompt = "PITCH:     XFADE",
    .inPrompt = "PITCH:        IN",
    .outPrompt = "PITCH:       OUT",
    .recallText = "LOP",
    .lowMemory = "CAN'T FIX PITCH",
    .failure = nullptr,
    .operation = nullptr,
    .standingXfadeType = false,
    .inOnly = false,
    .tracksPage = [](int firstStep, int level) -> Dialog * { return new PitchFromTracksDialog(firstStep, level); }};

bool LowMemory()
{
    // A negative limit counts as 0; cast to unsigned as it is, it would become a huge number and
    // every chain would be refused. With 0 the test is never true. The division rounds down: with
    // a limit of 1024, 1048000 free bytes give 1023 and are too few, while 1048576 give 1024 and
    // are enough.
    const int limit = MORVA_lowMemLimit;
    return RTXMemory::AvailableMemory() / 1024 < uint64_t(limit < 0 ? 0 : limit);
}

void Push(Dialog *page)
{
    // The page is given away here whichever branch runs, so a caller must not use or delete it
    // after the call.
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(page);
    else
        delete page;
}

}  // namespace editchain

// ---- the source-track page ------------------------------------------------------

ChainTracksDialog::ChainTracksDialog(const EditChain &chain, int firstStep, int level)
    : SourceTracksDialog(firstStep, level, chain.key, 0), chain(chain)
{}

void ChainTracksDialog::Initialize()
{
    Controller *c = theController;
    const ::System *system = c ? c->System() : nullptr;
    const int standing = system ? system->NPE()->XfadeType() : kMidXfade;
    // Type and IN-only flag are set ahead of the base's Initialize, so that they are in place when
    // it takes the marks; MarksTaken reports the outcome below.
    XfadeType(RangeXfadeType(chain, standing));
    InOnlyFlag(chain.inOnly ? 1 : 0);
    SourceTracksDialog::Initialize();
    // A range already refused has its message on top; one refusal is
    // enough.
    if (MarksTaken() && LowMemory())
        Message("OUT OF MEMORY", chain.lowMemory, 1);
}

int ChainTracksDialog::Accept()
{
    Controller *c = theController;
    // With no track armed the page stays open and neither the record nor the controller is
    // touched.
    if (!c || c->EditMask().IsZero())
        return Continue();
    SourceTracksDialog::Accept();
    // The mask is read from the controller again after the base's Accept, so the record gets the
    // tracks as they stand at that moment.
    Edit_Edit->FromTracksLogical(c->EditMask());
    // The edit cannot run yet, because the end of the range is known only once the length page has
    // added the length to IN.
    if (chain.inOnly) {
        Push(new InsertTimeDialog(Level() + 1));
        return Continue();
    }
    // In a modify this first undoes the earlier edit, then sets the controller's data from
    // Edit_Edit and runs the operation. The operation is called without a null check, so a chain
    // whose track page is this one must supply it.
    return Edit_RunEdit(this, chain.operation, chain.failure);
}

// ---- the modify pages ---------------------------------------------------------

ChainXfadeDialog::ChainXfadeDialog(const EditChain &chain, int level)
    : XfadeDialog(chain.xfadePrompt, level, chain.key, 1), chain(chain)
{}

ChainXfadeDialog::~ChainXfadeDialog()
{
    // Swaps the controller's parameters back only if the exchange is still held. Edit_SetData and
    // Edit_ModifyCancel both clear that flag, so a chain that ran its edit or was cancelled is not
    // swapped a second time. Being in the destructor, this covers every way the page can close.
    Edit_ModifyEnded();
    ResetEditXFadeTime();
}

void ChainXfadeDialog::Initialize()
{
    XfadeDialog::Initialize();
    // Only records that the parameters are exchanged, so that the destructor knows to swap them
    // back; no exchange is made here.
    Edit_ModifyBegun();
}

int ChainXfadeDialog::Accept()
{
    XfadeDialog::Accept();
    if (chain.inPrompt)
        Push(new ChainFromStartDialog(chain, Level() + 1));
    else
        Push(TracksPage(chain, 0, Level() + 1));
    return Continue();
}

ChainFromStartDialog::ChainFromStartDialog(const EditChain &chain, int level)
    : FromStartDialog(chain.inPrompt, chain.recallText, level, chain.key), chain(chain)
{}

int ChainFromStartDialog::Accept()
{
    // The base stores IN in Edit_Edit first, because the OUT page measures its range from that
    // value.
    FromStartDialog::Accept();
    Push(AfterIn(chain, Level() + 1));
    return Continue();
}

ChainFromEndDialog::ChainFromEndDialog(const EditChain &chain, int level)
    : FromEndDialog(chain.outPrompt, chain.recallText, level, chain.key), chain(chain)
{}

int ChainFromEndDialog::Accept()
{
    const int type = RangeXfadeType(chain, Edit_Edit->XfadeType());
    // OUT is taken from the entry, since it is not stored yet. A refused range therefore leaves
    // FromEnd and the OUT mark as they were, and the page stays open for another time.
    if (!SMPTETransportDialog::IsValidEdit((long long)Edit_Edit->FromStart(), (long long)GetSample(),
                                           Edit_Edit->EditXfadeCount(), type, 1))
        return Continue();
    FromEndDialog::Accept();
    Push(TracksPage(chain, 0, Level() + 1));
    return Continue();
}

namespace {

Dialog *AfterIn(const EditChain &chain, int level)
{
    if (chain.outPrompt)
        return new ChainFromEndDialog(chain, level);
    return TracksPage(chain, 0, level);
}

}  // namespace

// ---- the insert length ----------------------------------------------------------

InsertTimeDialog::InsertTimeDialog(int level) : SMPTEDialog("INSERT SILENCE:", level, kInsertSpaceKey, 0, 1) {}

void InsertTimeDialog::Initialize()
{
    // Set before the base's Initialize, so the base already sees the flag while it sets the page
    // up.
    OffsetFlag(1);
    SMPTEDialog::Initialize();
}

SampleNumber InsertTimeDialog::InitialTime()
{
    // Offers the length of the current range. With IN at bias + 48000 and OUT at bias + 96000 the
    // bias cancels to give 48000, and it is added again because SampleNumber values carry it. An
    // undefined point, or an OUT at or before IN, offers zero.
    long long length = 0;
    if (!Edit_Edit->FromEnd().IsInvalid() && !Edit_Edit->FromStart().IsInvalid())
        length = (long long)Edit_Edit->FromEnd() - (long long)Edit_Edit->FromStart();
    return SampleNumber(SampleNumber::ZeroBias() + (length > 0 ? length : 0));
}

int InsertTimeDialog::Accept()
{
    const long long in = Edit_Edit->FromStart();
    // IN already carries the bias, so the typed length must lose its own before the two are added:
    // IN at bias + 48000 and a length of 1000 give OUT at bias + 49000.
    const long long out = in + (long long)GetSample().Unbias();
    Edit_Edit->FromEnd(SampleNumber(out));
    // MID matches the cleared standingXfadeType in kInsert, so the track page and this page check
    // with the same type.
    if (!SMPTETransportDialog::IsValidEdit(in, out, Edit_Edit->EditXfadeCount(), kMidXfade, 1))
        return Continue();
    return Edit_RunEdit(this, &Controller::NPEInsert, editchain::kInsert.failure);
}
