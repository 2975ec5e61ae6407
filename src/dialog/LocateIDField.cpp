/*
 * Routes panel keys and wheel turns to a LocateChoice and writes the outcome on the LCD. The
 * handlers fetch the controller's song on each call, let the choice work on it and, when it asks
 * for a redraw, go through Shown, which moves the cursor and rewrites the text. Without a song,
 * Initialize leaves the wheel range and the opening choice as constructed.
 */
#include "dialog/LocateIDField.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "model/Song.h"
#include "panel/Buttons.h"

using namespace panelkey;

namespace {

constexpr unsigned kMarkIn = 86;
constexpr unsigned kMarkOut = 87;
constexpr unsigned kMarkSync = 88;
constexpr int kIn = -1, kOut = -2, kSync = -3;

bool Held(unsigned key) { return theDialogManager && theDialogManager->IsButtonPressed(key); }

// The controller's song; null before one is loaded (the field then keeps
// its choice and answers no key).
const Song *TheSong() { return theController ? theController->Song() : nullptr; }

}  // namespace

LocateIDField::LocateIDField(int id, int x, int y, int w, int allFlag)
    : Field(id, x, y, w, 1), choice(w, allFlag), counter(0, 1, 4)
{}

void LocateIDField::FollowCursor()
{
    // Comparing the number of settings, not the columns, leaves a cursor moved since then alone
    // until the next choice of a place.
    if (choice.CursorSets() != cursorSets) {
        cursorSets = choice.CursorSets();
        CursorX(choice.CursorX());
    }
}

void LocateIDField::Initialize(Dialog *owner)
{
    Field::Initialize(owner);
    const Song *song = TheSong();
    if (!song)
        return;
    // Places count from 0, so 12 points give the wheel 0 to 11.
    counter.MinMax(0, song->NumPoints() - 1);
    choice.Initialize(*song, theController->LastLocateID(), theController->LastLocateType());
    FollowCursor();
}

void LocateIDField::SetIndex(int i)
{
    if (const Song *song = TheSong())
        choice.SetIndex(*song, i);
    FollowCursor();
}

int LocateIDField::SetID(int id, int type)
{
    const Song *song = TheSong();
    const int place = song ? choice.SetID(*song, id, type) : -1;
    FollowCursor();
    return place;
}

void LocateIDField::Shown()
{
    FollowCursor();
    Show();
    if (Owner())
        Owner()->ShowCursor();
}

int LocateIDField::ButtonPress(unsigned key)
{
    const Song *found = TheSong();
    // Without a song these keys are swallowed; the rest still reach the base field.
    const bool choosing =
        key == kUp || key == kDown || key == kMarkIn || key == kMarkOut || key == kMarkSync || Buttons::IsAscii(key);
    if (!found)
        return choosing ? 0 : Field::ButtonPress(key);
    const Song &song = *found;
    bool show = false;
    // The mark key pressed second finds the other one held and picks SYNC. Digits are tested
    // before letters, so a key that passes both tests extends the number.
    if (key == kUp)
        show = choice.Up(song);
    else if (key == kDown)
        show = choice.Down(song);
    else if (key == kMarkIn)
        show = choice.Mark(song, Held(kMarkOut) ? kSync : kIn);
    else if (key == kMarkOut)
        show = choice.Mark(song, Held(kMarkIn) ? kSync : kOut);
    else if (key == kMarkSync)
        show = choice.Mark(song, kSync);
    else if (Buttons::IsNumeric(key))
        show = choice.Digit(song, int(key - kDigit0));
    else if (Buttons::IsAscii(key))
        show = choice.Letter(song, Buttons::ToAscii(key));
    else
        return Field::ButtonPress(key);
    if (show)
        Shown();
    return 0;
}

void LocateIDField::Wheel(int delta)
{
    // The counter moves on even when its place cannot be chosen, so further turning gets past such
    // points.
    counter.Add(delta);
    const Song *song = TheSong();
    if (song && choice.WheelTo(*song, counter.Value()))
        Shown();
}

void LocateIDField::Show() const
{
    char text[LocateChoice::kTextSize];
    const Song *song = TheSong();
    if (!song) {
        snprintf(text, sizeof text, "%03d ", choice.PointID());
        Write(x, text);
        return;
    }
    choice.Text(*song, text);
    Write(x, text);
}
