// The identity blink of the locate-point pages and the time-entry pages
// that locate: one character at column 15 of LCD line 0, turned on or off
// every fifth 20 Hz dialog tick (every 250 ms), so the user sees which page
// holds the keys while both lines show a time and a point.
//
// The page calls Tick() on each of its ticks: a tick with the countdown
// above 0 only counts it down; the next flips the phase, writes the
// character (phase on) or a blank (phase off) and counts 4 again. The first
// tick writes the character.
#pragma once

class LocateBlink {
public:
    static constexpr int kColumn = 15;
    static constexpr int kTicksBetween = 4;

    explicit LocateBlink(char character) : character(character) {}
    void Tick();
    char Character() const { return character; }
    int Phase() const { return phase; }

private:
    char character;
    int countdown = 0;
    int phase = 0;
};
