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
//                                         refused from Empty and Writing
//   Flushed     -                         Writing -> Empty, WritingRecorded ->
//                                         Recorded; refused otherwise
//   Hold        -                         Writing/WritingRecorded -> Recorded;
//                                         refused otherwise
//   Reported    -                         - (clears report)
//   SkipRefill  -                         - (sets skipRefill)
//   Refilled    -                         - (clears skipRefill)
//
// Reads never fail: the fill side is total because the streaming engine
// restarts a load it finds late and marks entries silent over a load in
// flight. The take side is where the rules bite: a flush with nothing
// recorded, or a write finished or held that was never in flight, is
// refused, leaves the entry as it was and is logged.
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
    constexpr TrackBufferState(BufferFill f, BufferTake t, bool report = false, bool skipRefill = false)
        : word(uint8_t(uint8_t(f) | uint8_t(t) << 2 | (report ? kReport : 0) | (skipRefill ? kSkip : 0)))
    {
    }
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
    uint8_t word = 0;
};
