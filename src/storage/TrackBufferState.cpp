// The transition table of a track buffer entry (see TrackBufferState.h).
#include "storage/TrackBufferState.h"

namespace {

using F = BufferFill;
using T = BufferTake;

// One row per event: the fill and take each state goes to (kStay keeps
// it, kNo refuses the event), and the notes the event sets or clears.
constexpr int kStay = -1;
constexpr int kNo = -2;
// These three repeat the private note bits of TrackBufferState and must match them, since After
// merges a row's notes straight into the state word.
constexpr uint8_t kReportNote = 0x10;
constexpr uint8_t kSkipNote = 0x20;
constexpr uint8_t kHeldNote = 0x40;

// The two sides are looked up independently, but a kNo on either one refuses the whole event,
// notes included.
struct Row {
    BufferEvent event;
    const char *name;
    int fillTo[TrackBufferState::kFillStates];  // indexed by BufferFill
    int takeTo[TrackBufferState::kTakeStates];  // indexed by BufferTake
    uint8_t setNotes;
    uint8_t clearNotes;
};

// Taken from the enums, so reordering an enum changes these values but not the table's columns,
// which are positional.
constexpr int L = int(F::Loading), R = int(F::Ready), X = int(F::Failed), S = int(F::Silent);
constexpr int E = int(T::Empty), D = int(T::Recorded), W = int(T::Writing), WD = int(T::WritingRecorded);

//                                      fill from: Ready Loading Failed Silent   take from: Empty Recorded Writing
//                                      WritingRec
constexpr Row kTable[] = {
    {BufferEvent::Load, "Load", {L, L, L, L}, {kStay, kStay, kStay, kStay}, 0, 0},
    {BufferEvent::Silence, "Silence", {S, S, S, S}, {kStay, kStay, kStay, kStay}, 0, 0},
    {BufferEvent::Loaded, "Loaded", {kStay, R, R, kStay}, {kStay, kStay, kStay, kStay}, 0, 0},
    {BufferEvent::LoadFailed, "LoadFailed", {X, X, kStay, kStay}, {kStay, kStay, kStay, kStay}, 0, 0},
    {BufferEvent::Record, "Record", {kStay, kStay, kStay, kStay}, {D, kStay, WD, kStay}, kReportNote, 0},
    {BufferEvent::Flush, "Flush", {kStay, kStay, kStay, kStay}, {kNo, W, kNo, W}, 0, kHeldNote},
    {BufferEvent::Flushed, "Flushed", {kStay, kStay, kStay, kStay}, {kNo, kNo, E, D}, 0, 0},
    {BufferEvent::Hold, "Hold", {kStay, kStay, kStay, kStay}, {kNo, kNo, D, D}, kHeldNote, 0},
    {BufferEvent::Reported, "Reported", {kStay, kStay, kStay, kStay}, {kStay, kStay, kStay, kStay}, 0, kReportNote},
    {BufferEvent::SkipRefill, "SkipRefill", {kStay, kStay, kStay, kStay}, {kStay, kStay, kStay, kStay}, kSkipNote, 0},
    {BufferEvent::Refilled, "Refilled", {kStay, kStay, kStay, kStay}, {kStay, kStay, kStay, kStay}, 0, kSkipNote},
};
// The array takes its size from the rows written, so a row left out or added shows up here.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == TrackBufferState::kEvents, "one row per event");

constexpr bool RowsInEventOrder()
{
    for (int i = 0; i < TrackBufferState::kEvents; ++i)
        if (int(kTable[i].event) != i)
            return false;
    return true;
}
// After and Name pick a row by the event's number without looking at its event field, so two
// swapped rows would silently apply each other's rules.
static_assert(RowsInEventOrder(), "the table is indexed by event");

}  // namespace

// Works out the next state and leaves this one unchanged; storing the result is up to the caller.
std::optional<TrackBufferState> TrackBufferState::After(BufferEvent event) const
{
    int e = int(event);
    if (e < 0 || e >= kEvents)
        return std::nullopt;
    const Row &row = kTable[e];
    int fill = row.fillTo[int(Fill())];
    int take = row.takeTo[int(Take())];
    if (fill == kNo || take == kNo)
        return std::nullopt;
    // Keeps only the note bits, then sets, then clears. Flush on 0x54 (Ready, Recorded, report,
    // held) leaves 0x10, and Writing adds 0x08, giving 0x18.
    uint8_t notes = uint8_t((word & (kReport | kSkip | kHeld)) | row.setNotes) & uint8_t(~row.clearNotes);
    BufferFill f = fill == kStay ? Fill() : BufferFill(fill);
    BufferTake t = take == kStay ? Take() : BufferTake(take);
    return FromWord(uint8_t(TrackBufferState(f, t).word | notes));
}

const char *TrackBufferState::Name(BufferFill f)
{
    static const char *const names[] = {"Ready", "Loading", "Failed", "Silent"};
    // The mask keeps the index inside the four names whatever value was cast to the enum.
    return names[int(f) & 3];
}

const char *TrackBufferState::Name(BufferTake t)
{
    static const char *const names[] = {"Empty", "Recorded", "Writing", "WritingRecorded"};
    return names[int(t) & 3];
}

const char *TrackBufferState::Name(BufferEvent e)
{
    int i = int(e);
    // An event number can lie past the last row, so it is checked before the table is read.
    return i >= 0 && i < kEvents ? kTable[i].name : "?";
}
