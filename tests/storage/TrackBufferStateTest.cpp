// The track buffer entry's state machine: every event from every state
// against the list of transitions the streaming engine relies on, and a ring
// that refuses an illegal change, logs it and leaves the entry as it was.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

#include "storage/AudioBuffer.h"
#include "storage/TrackBufferState.h"
#include "support/LogCapture.h"

namespace {

using F = BufferFill;
using T = BufferTake;
using Ev = BufferEvent;

const F kFills[] = {F::Ready, F::Loading, F::Failed, F::Silent};
const T kTakes[] = {T::Empty, T::Recorded, T::Writing, T::WritingRecorded};
const Ev kEvents[] = {Ev::Load,    Ev::Silence, Ev::Loaded,   Ev::LoadFailed, Ev::Record,  Ev::Flush,
                      Ev::Flushed, Ev::Hold,    Ev::Reported, Ev::SkipRefill, Ev::Refilled};

// Where each event takes the fill side; every fill state accepts every
// fill event (loads are restarted and silenced while in flight).
F FillAfter(F f, Ev e)
{
    switch (e) {
    case Ev::Load: return F::Loading;
    case Ev::Silence: return F::Silent;
    case Ev::Loaded: return f == F::Loading || f == F::Failed ? F::Ready : f;
    case Ev::LoadFailed: return f == F::Loading || f == F::Ready ? F::Failed : f;
    default: return f;
    }
}

// The take side: the writer's rules. Absent: refused.
std::optional<T> TakeAfter(T t, Ev e)
{
    static const std::map<std::pair<T, Ev>, T> legal = {
        {{T::Empty, Ev::Record}, T::Recorded},
        {{T::Recorded, Ev::Record}, T::Recorded},
        {{T::Writing, Ev::Record}, T::WritingRecorded},
        {{T::WritingRecorded, Ev::Record}, T::WritingRecorded},
        {{T::Recorded, Ev::Flush}, T::Writing},
        // A write queued behind one still in flight (samples marked late).
        {{T::WritingRecorded, Ev::Flush}, T::Writing},
        {{T::Writing, Ev::Flushed}, T::Empty},
        {{T::WritingRecorded, Ev::Flushed}, T::Recorded},
        {{T::Writing, Ev::Hold}, T::Recorded},
        {{T::WritingRecorded, Ev::Hold}, T::Recorded},
    };
    switch (e) {
    case Ev::Record:
    case Ev::Flush:
    case Ev::Flushed:
    case Ev::Hold: {
        auto it = legal.find({t, e});
        if (it == legal.end())
            return std::nullopt;
        return it->second;
    }
    default: return t;
    }
}

TEST(TrackBufferState, EveryEventFromEveryStateFollowsTheRules)
{
    for (F f : kFills)
        for (T t : kTakes)
            for (int notes = 0; notes < 8; ++notes)
                for (Ev e : kEvents) {
                    bool report = notes & 1, skip = notes & 2, held = notes & 4;
                    TrackBufferState from(f, t, report, skip, held);
                    SCOPED_TRACE(std::string(TrackBufferState::Name(e)) + " from " + TrackBufferState::Name(f) + "/" +
                                 TrackBufferState::Name(t) + " notes " + std::to_string(notes));
                    std::optional<TrackBufferState> to = from.After(e);
                    std::optional<T> take = TakeAfter(t, e);
                    ASSERT_EQ(to.has_value(), take.has_value());
                    if (!to)
                        continue;
                    EXPECT_EQ(to->Fill(), FillAfter(f, e));
                    EXPECT_EQ(to->Take(), *take);
                    EXPECT_EQ(to->ToReport(), e == Ev::Record || (report && e != Ev::Reported));
                    EXPECT_EQ(to->SkipsRefill(), e == Ev::SkipRefill || (skip && e != Ev::Refilled));
                    // Held from the refused queueing of a write until the
                    // write is queued.
                    EXPECT_EQ(to->IsHeld(), e == Ev::Hold || (held && e != Ev::Flush));
                }
}

TEST(TrackBufferState, QueriesReadTheOneWord)
{
    struct Case {
        F f;
        T t;
        bool reading, playable, silent, hasData, writing;
    };
    const Case cases[] = {
        {F::Ready, T::Empty, false, true, false, false, false},
        {F::Loading, T::Writing, true, false, false, false, true},
        {F::Failed, T::Recorded, false, false, false, true, false},
        {F::Silent, T::WritingRecorded, false, false, true, true, true},
    };
    for (const Case &c : cases) {
        TrackBufferState s(c.f, c.t);
        SCOPED_TRACE(std::string(TrackBufferState::Name(c.f)) + "/" + TrackBufferState::Name(c.t));
        EXPECT_EQ(s.Reading(), c.reading);
        EXPECT_EQ(s.Playable(), c.playable);
        EXPECT_EQ(s.IsSilent(), c.silent);
        EXPECT_EQ(s.HasData(), c.hasData);
        EXPECT_EQ(s.IsWriting(), c.writing);
        EXPECT_EQ(TrackBufferState::FromWord(s.Word()), s);
    }
}

// Through the ring: the writer's path from a recorded buffer to a finished
// write, and the illegal changes a confused caller could ask for on the
// way, each refused, counted, logged, and without effect on the entry.
TEST(TrackBufferState, RingRefusesIllegalChangesAndKeepsTheEntry)
{
    AudioBuffer ring(4, 4096);
    struct Step {
        Ev event;
        bool accepted;
        F fill;
        T take;
        bool held = false;
    };
    const Step steps[] = {
        {Ev::Flush, false, F::Ready, T::Empty},    // nothing recorded to write
        {Ev::Flushed, false, F::Ready, T::Empty},  // no write in flight
        {Ev::Record, true, F::Ready, T::Recorded},
        {Ev::Hold, false, F::Ready, T::Recorded},  // no write to hold back
        {Ev::Flush, true, F::Ready, T::Writing},
        {Ev::Flush, false, F::Ready, T::Writing},           // the same samples twice
        {Ev::Load, true, F::Loading, T::Writing},           // a load queued behind the write
        {Ev::Hold, true, F::Loading, T::Recorded, true},    // the queue was full
        {Ev::Record, true, F::Loading, T::Recorded, true},  // the record position came round: still held
        {Ev::Flush, true, F::Loading, T::Writing},
        {Ev::Loaded, true, F::Ready, T::Writing},
        {Ev::Flushed, true, F::Ready, T::Empty},
        {Ev::Flushed, false, F::Ready, T::Empty},  // a second completion
        {Ev::Hold, false, F::Ready, T::Empty},
    };
    int refused = 0;
    morva::test::LogCapture log;
    for (const Step &s : steps) {
        TrackBufferState before = ring.State(1);
        SCOPED_TRACE(std::string(TrackBufferState::Name(s.event)) + " from " + TrackBufferState::Name(before.Take()));
        EXPECT_EQ(ring.Apply(1, s.event), s.accepted);
        if (!s.accepted) {
            ++refused;
            EXPECT_EQ(ring.State(1), before);
            std::string line = std::string("Track buffer 1: ") + TrackBufferState::Name(s.event) + " refused (";
            EXPECT_GE(log.Count(line), 1);
        }
        EXPECT_EQ(ring.State(1).Fill(), s.fill);
        EXPECT_EQ(ring.State(1).Take(), s.take);
        EXPECT_EQ(ring.IsHeld(1), s.held);
        EXPECT_EQ(ring.RefusedTransitions(), refused);
        EXPECT_EQ(log.Count(" refused ("), refused);
    }
    // The other entries never moved.
    for (int i : {0, 2, 3})
        EXPECT_EQ(ring.State(i), TrackBufferState());
}

}  // namespace
