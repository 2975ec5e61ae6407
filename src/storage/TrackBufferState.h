// The state of one track buffer entry as one word, and the table of the
// events that change it.
//
// An entry's state has two sides and two notes, packed into one byte that
// is read and changed as a whole (so no thread ever sees half a change):
//
//   fill  what the memory holds for playback
//     Ready    playable: the entry's samples, or zeros before the first load
//     Loading  a read from disk is in flight into the memory
//     Failed   the last read failed: played as silence, counted once
//     Silent   the entry is silence (no cluster, muted, live recording)
//   take  what recording has left in the memory
//     Empty            nothing recorded waits
//     Recorded         recorded samples wait to be written ("held" when a
//                      write could not be queued)
//     Writing          a write is in flight from the memory
//     WritingRecorded  a write is in flight and the record position marked
//                      the entry again meanwhile (its samples were dropped
//                      as late): still to be written once the write is done
//   notes
//     report     the recorded cluster is still to be reported to the engine
//     skipRefill leaving the entry frees no buffer for refilling (a slip or
//                a change of direction already reloaded it)
//     held       the write of the recorded samples could not be queued (the
//                queue was full): they wait in the memory for the storage
//                side to queue them again, and until then the memory is
//                handed out for neither loading nor recording
//
// Events and what they do, the table in TrackBufferState.cpp:
//
//   event       fill                      take
//   Load        any -> Loading            -
//   Silence     any -> Silent             -
//   Loaded      Loading/Failed -> Ready,  -
//               Ready, Silent stay
//   LoadFailed  Loading/Ready -> Failed,  -
//               Failed, Silent stay
//   Record      -                         Empty -> Recorded, Writing ->
//                                         WritingRecorded, others stay; sets report
//   Flush       -                         Recorded/WritingRecorded -> Writing;
//                                         refused from Empty and Writing;
//                                         clears held
//   Flushed     -                         Writing -> Empty, WritingRecorded ->
//                                         Recorded; refused otherwise
//   Hold        -                         Writing/WritingRecorded -> Recorded;
//                                         refused otherwise; sets held
//   Reported    -                         - (clears report)
//   SkipRefill  -                         - (sets skipRefill)
//   Refilled    -                         - (clears skipRefill)
//
// Reads never fail: the fill side is total because the streaming engine
// restarts a load it finds late and marks entries silent over a load in
// flight. The take side is where the rules bite: a flush with nothing
// recorded, or a write finished or held that was never in flight, is
// refused, leaves the entry as it was and is logged.
//
// Why two sides and not one list of named states. The state machine is the
// product of the two: 4 x 4 states, each pair reachable and each meaning
// something the streaming engine relies on, because the memory serves
// playback and recording at once. A load is queued behind a write still in
// flight (the buffer takes its next play-list entry while the recorded
// samples are still leaving: Loading/Writing); the record position marks a
// buffer whose load is in flight or failed (Loading/Recorded,
// Failed/Recorded); a write is held while the buffer already plays the next
// entry (Ready/Recorded). The states one flat list would name map onto the
// pairs as follows:
//
//   named state       fill / take
//   free              Ready / Empty (zeros before the first load)
//   loading           Loading / any
//   loaded, playing   Ready / any
//   silent            Silent / any
//   recording         any / Recorded (a mark waits to be written)
//   writing           any / Writing or WritingRecorded
//   held              any / Recorded with the held note (the storage side
//                     also keeps which writes are held back, to queue them)
//
// A flat list would need all sixteen pairs as names and would write each
// side's rule four times, once per state of the other side; one wrong row
// would couple two sides that must stay independent. Kept as a product, each
// rule is written once (the table's columns), the whole state is still one
// byte read and changed as one word (no thread sees half a change), every
// change still goes through one checked function (AudioBuffer::Apply), and
// the table test walks the whole product: every fill, take and pair of notes
// against every event.
#pragma once

#include <cstdint>
#include <optional>

enum class BufferFill : uint8_t { Ready, Loading, Failed, Silent };
enum class BufferTake : uint8_t { Empty, Recorded, Writing, WritingRecorded };
enum class BufferEvent : uint8_t {
    Load,
    Silence,
    Loaded,
    LoadFailed,
    Record,
    Flush,
    Flushed,
    Hold,
    Reported,
    SkipRefill,
    Refilled,
};

class TrackBufferState {
public:
    static constexpr int kFillStates = 4;
    static constexpr int kTakeStates = 4;
    static constexpr int kEvents = 11;

    constexpr TrackBufferState() = default;
    constexpr TrackBufferState(BufferFill f, BufferTake t, bool report = false, bool skipRefill = false,
                               bool held = false)
        : word(uint8_t(uint8_t(f) | uint8_t(t) << 2 | (report ? kReport : 0) | (skipRefill ? kSkip : 0) |
                       (held ? kHeld : 0)))
    {}
    static constexpr TrackBufferState FromWord(uint8_t w)
    {
        TrackBufferState s;
        s.word = w;
        return s;
    }

    constexpr BufferFill Fill() const { return BufferFill(word & 3); }
    constexpr BufferTake Take() const { return BufferTake(word >> 2 & 3); }
    constexpr bool ToReport() const { return word & kReport; }
    constexpr bool SkipsRefill() const { return word & kSkip; }
    constexpr bool IsHeld() const { return word & kHeld; }
    constexpr uint8_t Word() const { return word; }

    // Queries the audio thread and the streaming engine ask.
    constexpr bool Reading() const { return Fill() == BufferFill::Loading; }
    constexpr bool Playable() const { return Fill() == BufferFill::Ready; }
    constexpr bool IsSilent() const { return Fill() == BufferFill::Silent; }
    constexpr bool HasData() const { return Take() == BufferTake::Recorded || Take() == BufferTake::WritingRecorded; }
    constexpr bool IsWriting() const { return Take() == BufferTake::Writing || Take() == BufferTake::WritingRecorded; }

    constexpr bool operator==(const TrackBufferState &o) const { return word == o.word; }

    // The state `event` leads to, or nothing when the table refuses it.
    std::optional<TrackBufferState> After(BufferEvent event) const;

    static const char *Name(BufferFill f);
    static const char *Name(BufferTake t);
    static const char *Name(BufferEvent e);

private:
    static constexpr uint8_t kReport = 0x10;
    static constexpr uint8_t kSkip = 0x20;
    static constexpr uint8_t kHeld = 0x40;
    uint8_t word = 0;
};
