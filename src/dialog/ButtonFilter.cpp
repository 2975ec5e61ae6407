#include "dialog/ButtonFilter.h"

#include <cstring>

#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "panel/Buttons.h"
#include "panel/OptionParser.h"
#include "remote/Display.h"
#include "remote/LED.h"
#include "rtx/RTXDebug.h"

using namespace panelkey;

namespace {

bool Held(unsigned key) { return theDialogManager && theDialogManager->IsButtonPressed(key); }

void Light(unsigned key, bool on)
{
    if (Display *display = theDisplay)
        display->Led()->ButtonLight(key, on ? 1 : 0);
}

}  // namespace

// ---- translation pairs ----

template <int Capacity>
void TranslatePairs<Capacity>::Add(unsigned from, unsigned to)
{
    if (count >= Capacity) {
        RTXDebug::Printf("NO MORE BUTTON SPACE!\n");
        return;
    }
    fromKeys[count] = from;
    toKeys[count] = to;
    ++count;
}

template <int Capacity>
unsigned TranslatePairs<Capacity>::Find(unsigned from) const
{
    for (int i = 0; i < count; ++i)
        if (fromKeys[i] == from)
            return toKeys[i];
    return 0;
}

template <int Capacity>
unsigned TranslatePairs<Capacity>::Press(unsigned key)
{
    const unsigned to = Find(key);
    if (to == 0)
        return key;
    pendingFrom = key;
    pendingTo = to;
    return to;
}

template <int Capacity>
unsigned TranslatePairs<Capacity>::Release(unsigned key)
{
    if (pendingFrom == 0 || key != pendingFrom)
        return key;
    const unsigned to = pendingTo;
    pendingFrom = pendingTo = 0;
    return to;
}

template class TranslatePairs<LatchedButtonFilter::kMaxPairs>;
template class TranslatePairs<ModifierButtonFilter::kMaxPairs>;

// ---- group filter ----

GroupButtonFilter::GroupButtonFilter(unsigned groupKey, unsigned first, unsigned last, unsigned newFirst)
    : groupKey(groupKey), first(first), last(last), newFirst(newFirst),
      translateCount(new uint8_t[last >= first ? last - first + 1 : 1]())
{}

unsigned GroupButtonFilter::ButtonPress(unsigned key)
{
    if (!Held(groupKey) || !InGroup(key))
        return key;
    ++translateCount[key - first];
    return Translated(key);
}

// The group key need not be held any more: every translated press gets a
// translated release.
unsigned GroupButtonFilter::ButtonRelease(unsigned key)
{
    if (!InGroup(key) || translateCount[key - first] == 0)
        return key;
    --translateCount[key - first];
    return Translated(key);
}

// ---- latch filter ----

LatchedButtonFilter::LatchedButtonFilter(unsigned latchKey) : latchKey(latchKey) {}

void LatchedButtonFilter::ShowLatch() const
{
    Light(latchKey, latched);
    if (latchKey == kShift)
        Light(kShift2, latched);
}

unsigned LatchedButtonFilter::ButtonPress(unsigned key)
{
    clearOnRelease = true;
    if (key == latchKey) {
        if (!latched) {
            latched = true;
            ShowLatch();
            clearOnRelease = false;
        }
        return key;
    }
    return latched ? pairs.Press(key) : key;
}

// A tapped latch (nothing pressed while it was down) stays latched on its
// release; a latch held over other keys, or tapped again, drops on it; so
// does any latch once the latch key is no longer held (the release of the
// translated key that followed a tap).
unsigned LatchedButtonFilter::ButtonRelease(unsigned key)
{
    key = pairs.Release(key);
    if ((key == latchKey && clearOnRelease) || !Held(latchKey)) {
        latched = false;
        ShowLatch();
        clearOnRelease = false;
    }
    return key;
}

// ---- modifier filter ----

ModifierButtonFilter::ModifierButtonFilter(unsigned modifierKey) : modifierKey(modifierKey) {}

void ModifierButtonFilter::ShowModifier() const { Light(modifierKey, held); }

unsigned ModifierButtonFilter::ButtonPress(unsigned key)
{
    if (key == modifierKey) {
        held = true;
        ShowModifier();
        if (Display *display = theDisplay)
            display->Led()->ShiftFlag(1);
        return key;
    }
    return held ? pairs.Press(key) : key;
}

unsigned ModifierButtonFilter::ButtonRelease(unsigned key)
{
    if (key == modifierKey) {
        held = false;
        ShowModifier();
        if (Display *display = theDisplay)
            display->Led()->ShiftFlag(0);
        return key;
    }
    return pairs.Release(key);
}

// ---- option filter ----

namespace {

// The character a key types on the option line: its ASCII character, line
// feed for "ENTER", "/" for "#" and "=" for "&"; 0 for none.
char OptionChar(unsigned key)
{
    if (key == kEnter)
        return '\n';
    const int c = Buttons::ToAscii(key);
    if (c == '#')
        return '/';
    if (c == '&')
        return '=';
    return char(c);
}

}  // namespace

unsigned OptionButtonFilter::ButtonPress(unsigned key)
{
    const char c = OptionChar(key);
    if (position == 0) {
        if (c == '/' && Held(kShift))
            line[position++] = '/';
        return key;
    }
    if (c == 0) {
        position = 0;  // a key without a character abandons the line
    } else if (c == '\n') {
        line[position] = 0;
        position = 0;
        RTXDebug::Printf("ParseOption: '%s'\n", line);
        MORVA_ParseOption(line);
    } else if (position + 1 >= kLineSize) {
        position = 0;  // no room for the character and the terminator
    } else {
        line[position++] = c;
    }
    return key;
}

// ---- the remote unit's keypad ----

const QuelIICharButton QuelIICharToButton[kQuelIICharCount] = {
    {'A', 119}, {'B', 120}, {'C', 121}, {'D', 122}, {'E', 123}, {'F', 124}, {'G', 125}, {'H', 126}, {'I', 127},
    {'J', 128}, {'K', 129}, {'L', 130}, {'M', 131}, {'N', 132}, {'O', 133}, {'P', 134}, {'Q', 135}, {'R', 136},
    {'S', 137}, {'T', 138}, {'U', 139}, {'V', 140}, {'W', 141}, {'X', 142}, {'Y', 143}, {'Z', 144}, {'0', 109},
    {'1', 110}, {'2', 111}, {'3', 112}, {'4', 113}, {'5', 114}, {'6', 115}, {'7', 116}, {'8', 117}, {'9', 118},
    {31, 63},   {30, 62},   {28, 100},  {29, 101},  {'+', 148}, {'-', 147}, {' ', 108}, {10, 99},   {27, 102},
    {8, 107},   {11, 424},  {12, 425},  {12, 49},   {11, 52},
};

void InitQuelIIButtonToChar(int *table)
{
    std::memset(table, 0, sizeof(int) * DialogManager::kKeyCodes);
    for (const QuelIICharButton &pair : QuelIICharToButton)
        table[pair.key] = pair.character;
}
