// The nudge state of a chase: while the engine plays against a reference
// that can be nudged, each measured error (master minus engine, samples)
// picks a band of a table, and each band moves the audio clock by a fixed
// offset from its base frequency. A positive error (the master ahead) climbs
// to bands of positive offsets, which speed the clock up.
//
// Two tables: the MIDI time code table (bands -3 to 3) for the MIDI time
// code master, the timecode table (bands -10 to 10) for every other master
// that nudges. Bounds are samples at 48 kHz, scaled to the sync clock's
// rate. The bands of neighbouring rows overlap, so a band is left only when
// the error passes the far bound of its own row; a new band holds for at
// least two further measurements (timeInState must pass 1 before a move).
//
// A value type owned by the synchroniser; no thread of its own.
#pragma once

#include <iterator>
#include <span>

class SyncNudge {
public:
    struct Row {
        int lower, upper;  // the band, samples at 48 kHz
        int offset;        // Hz added to the base clock
    };
    enum Table { MtcTable, SmpteTable };
    // The rows of a table, lowest state first, and its lowest state.
    static std::span<const Row> Rows(Table table);
    static int Lowest(Table table);
    static int Highest(Table table) { return -Lowest(table); }
    static const Row &RowOf(Table table, int state);
    // A bound at 48 kHz scaled to `sampleRate`, truncated towards zero.
    static int Bound(int bound, unsigned long sampleRate);

    void Reset() { state = lastState = timeInState = 0; }
    // One measurement; true when the band changed (the caller moves the
    // clock to RowOf(table, State()).offset).
    bool Step(int error, bool forward, unsigned long sampleRate, Table table);

    int State() const { return state; }
    int LastState() const { return lastState; }
    int TimeInState() const { return timeInState; }

private:
    // A change or a stay for 1000 measurements stops the count.
    static constexpr int kMaxTimeInState = 1000;
    int state = 0;
    int lastState = 0;
    int timeInState = 0;
};
