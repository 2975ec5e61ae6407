// The button filters: the links of the dialog manager's chain that may
// translate a key before anything else sees it. Every press passes the
// filters in slot order through ButtonPress, every release through
// ButtonRelease, each filter seeing the previous one's result; each returns
// the key to pass on. The chain's result is the key that is logged,
// recorded into macros, entered in the held-key table and given to the
// dialog. The dialog manager owns the filters in its slots and builds the
// chain in InitFilters:
//
// | slot | filter                               | what it does                                   |
// |------|--------------------------------------|------------------------------------------------|
// | 1    | GroupButtonFilter(149, 1, 12, 13)    | TRACK SHIFT held: TRACK 1-12 -> TRACK 13-24     |
// | 2    | GroupButtonFilter(149, 78, 81, 74)   | TRACK SHIFT held: CUT..MOVE -> MODIFY EDIT..LOOP|
// | 3    | ModifierButtonFilter(61)             | MENU/ESC (FP) held: its five pairs              |
// | 4    | LatchedButtonFilter(103)             | SHIFT latched: its pair list                    |
// | 5    | OptionButtonFilter                   | collects "/OPTION" lines typed on the keys      |
//
// Every filter that translates a press remembers it, so the matching
// release is translated too even when the group, modifier or latch key was
// let go first: a translated press never leaves its key held for ever.
// Everything runs on the dialog manager's task.
#pragma once

#include <cstdint>
#include <memory>

class ButtonFilter {
public:
    virtual ~ButtonFilter() = default;
    virtual unsigned ButtonPress(unsigned key) { return key; }
    virtual unsigned ButtonRelease(unsigned key) { return key; }
};

// While the group key is held, first..last become newFirst.. . Each key of
// the group counts its translated presses, and a release is translated
// while its key's count is above zero.
class GroupButtonFilter : public ButtonFilter {
public:
    GroupButtonFilter(unsigned groupKey, unsigned first, unsigned last, unsigned newFirst);
    unsigned ButtonPress(unsigned key) override;
    unsigned ButtonRelease(unsigned key) override;

private:
    bool InGroup(unsigned key) const { return first <= key && key <= last; }
    unsigned Translated(unsigned key) const { return newFirst + (key - first); }

    unsigned groupKey;
    unsigned first;
    unsigned last;
    unsigned newFirst;
    std::unique_ptr<uint8_t[]> translateCount;  // one counter per key of first..last
};

// A list of translation pairs, searched in the order they were added; the
// first match wins. A pair beyond the capacity is refused with "NO MORE
// BUTTON SPACE!". The pair of the press translated last stays pending
// until its key's release, which it translates too.
template <int Capacity>
class TranslatePairs {
public:
    void Add(unsigned from, unsigned to);
    // The "to" key of `from`, 0 when it has none.
    unsigned Find(unsigned from) const;
    int Count() const { return count; }
    // A press: its "to" key, the pair then pending; the key itself when it
    // has no pair.
    unsigned Press(unsigned key);
    // A release: the pending pair's "to" key when it is that pair's key (the
    // pair then cleared); else the key itself.
    unsigned Release(unsigned key);

private:
    int count = 0;
    unsigned fromKeys[Capacity] = {};
    unsigned toKeys[Capacity] = {};
    unsigned pendingFrom = 0;
    unsigned pendingTo = 0;
};

// The latch ("SHIFT"): tapped, it stays latched (its light on) for the next
// key, which is translated, and drops with that key's release; held, it
// stays latched for every key pressed meanwhile and drops with its own
// release; tapped again while latched, it drops on that release.
class LatchedButtonFilter : public ButtonFilter {
public:
    static constexpr int kMaxPairs = 32;
    explicit LatchedButtonFilter(unsigned latchKey);
    unsigned ButtonPress(unsigned key) override;
    unsigned ButtonRelease(unsigned key) override;
    void AddTranslate(unsigned from, unsigned to) { pairs.Add(from, to); }
    // The latch key's light follows the latched flag (and "SHIFT (2)"'s
    // with "SHIFT"'s).
    void ShowLatch() const;
    bool Latched() const { return latched; }

private:
    unsigned latchKey;
    bool latched = false;
    bool clearOnRelease = false;
    TranslatePairs<kMaxPairs> pairs;
};

// The modifier ("MENU/ESC (FP)"): translates its pairs only while it is
// held; its light and the panel's shift indicator show that it is held.
class ModifierButtonFilter : public ButtonFilter {
public:
    static constexpr int kMaxPairs = 10;
    explicit ModifierButtonFilter(unsigned modifierKey);
    unsigned ButtonPress(unsigned key) override;
    unsigned ButtonRelease(unsigned key) override;
    void AddTranslate(unsigned from, unsigned to) { pairs.Add(from, to); }
    void ShowModifier() const;

private:
    unsigned modifierKey;
    bool held = false;
    TranslatePairs<kMaxPairs> pairs;
};

// Collects a run-time option line typed on the keys: "#" ("/") pressed
// while "SHIFT" is held starts it, the character keys fill it ("&" types
// "="), "ENTER" logs it as "ParseOption: '...'" and hands it to the option
// parser. A key without a character abandons the line, and so does a
// character that would not fit (the line holds 255); neither is logged.
// Every key passes on unchanged.
class OptionButtonFilter : public ButtonFilter {
public:
    static constexpr int kLineSize = 256;
    unsigned ButtonPress(unsigned key) override;
    // True while a line is being typed.
    bool Typing() const { return position != 0; }

private:
    char line[kLineSize] = {};
    int position = 0;
};

// The remote unit's alphanumeric keypad: 50 pairs {character, key code}.
// InitQuelIIButtonToChar clears a table of 602 entries and stores each
// pair's character at its key code: the dialog manager's character table.
struct QuelIICharButton {
    int character;
    unsigned key;
};
inline constexpr int kQuelIICharCount = 50;
extern const QuelIICharButton QuelIICharToButton[kQuelIICharCount];
void InitQuelIIButtonToChar(int *table);
