/*
 * Turns keys, typed digits and wheel positions into a place in the song's point list. Stepping,
 * the wheel and the letter search settle on a place through SetIndex, while marks and typed digits
 * look a number up through SetID. Both set the cursor column, count that setting and report the
 * point. The count of typed digits carries over from one Digit call to the next.
 */
#include "dialog/LocateChoice.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "model/LocatePoint.h"
#include "model/Song.h"

bool LocateChoice::Choosable(const Song &song, int place) const
{
    const LocatePoint *p = song.Index2Point(place);
    return p && (allFlag || Song::IsEditablePoint(p->ID(), p->Type()));
}

void LocateChoice::Report() const
{
    if (onChange)
        onChange(pointID, pointType);
}

void LocateChoice::SetIndex(const Song &song, int place)
{
    index = place;
    pointID = 0;
    if (place < 0)
        return;
    if (const LocatePoint *p = song.Index2Point(place)) {
        pointID = p->ID();
        pointType = p->Type();
    }
    // Lands on the last character shown: a three-digit number in a field of width 4 gives 3 + 4 -
    // 5 = 2.
    cursorX = IDWidth() + width - 5;
    ++cursorSets;
    Report();
}

int LocateChoice::SetID(const Song &song, int id, int type)
{
    // Stored before the look-up, so a number that names no point stays as typed and the next digit
    // can build on it.
    pointID = id;
    const int place = song.PointIndex(id, type);
    const LocatePoint *p = song.Index2Point(place);
    if (!p)
        return -1;
    index = place;
    pointID = p->ID();
    pointType = p->Type();
    cursorX = IDWidth() + width - 5;
    ++cursorSets;
    Report();
    return place;
}

void LocateChoice::Initialize(const Song &song, int lastID, int lastType)
{
    idDigits = 0;
    if (!allFlag && !Song::IsEditablePoint(lastID, lastType))
        return;  // the constructed place 0 stays, with nothing reported
    SetIndex(song, song.PointIndex(lastID, lastType));
    for (int place = 0; index < 0 && place < song.NumPoints(); ++place)
        if (Choosable(song, place))
            SetIndex(song, place);
    if (index < 0)
        SetID(song, -1, 0);
}

bool LocateChoice::Up(const Song &song)
{
    idDigits = 0;
    for (int place = index + 1; place < song.NumPoints(); ++place)
        if (Choosable(song, place)) {
            SetIndex(song, place);
            return true;
        }
    return false;
}

bool LocateChoice::Down(const Song &song)
{
    idDigits = 0;
    int place = index - 1;
    // The list may have shrunk since the index was set: with index 9 and 5 points left, the search
    // starts at place 4.
    if (place >= song.NumPoints())
        place = song.NumPoints() - 1;
    for (; place >= 0; --place)
        if (Choosable(song, place)) {
            SetIndex(song, place);
            return true;
        }
    return false;
}

bool LocateChoice::Mark(const Song &song, int id)
{
    idDigits = 0;
    return SetID(song, id, 0) >= 0;
}

bool LocateChoice::Digit(const Song &song, int digit)
{
    if (idDigits == 0) {
        idDigits = 1;
        SetID(song, digit, 0);
    } else {
        // Typing 1, 2, 3 gives 1, 12, 123 while idDigits runs 1, 2, 0, so a fourth digit starts a
        // new number.
        idDigits = (idDigits + 1) % 3;
        SetID(song, pointID * 10 + digit, 0);
    }
    return true;
}

bool LocateChoice::Letter(const Song &song, int c)
{
    idDigits = 0;
    const int n = song.NumPoints();
    // Starting one past the current place and wrapping round lets repeated presses step through
    // points that share a first letter.
    const int start = index < 0 ? 0 : index + 1;
    const int wanted = std::toupper(c);
    for (int i = 0; i < n; ++i) {
        const int place = (start + i) % n;
        const LocatePoint *p = song.Index2Point(place);
        if (p && std::toupper(static_cast<unsigned char>(p->Name()[0])) == wanted && wanted != 0) {
            SetIndex(song, place);
            return true;
        }
    }
    return false;
}

bool LocateChoice::WheelTo(const Song &song, int place)
{
    if (place == index || !Choosable(song, place))
        return false;
    SetIndex(song, place);
    return true;
}

int LocateChoice::IDWidth() const
{
    if (Song::IsReservedName(pointID, pointType))
        return Song::ReservedNameWidth(pointID);
    if (pointType == -1)
        return 5;
    if (pointType == -2)
        return 6;
    return 3;
}

void LocateChoice::Text(const Song &song, char *out) const
{
    if (Song::IsReservedName(pointID, pointType)) {
        snprintf(out, kTextSize, "%s ", Song::ReservedName(pointID));
        return;
    }
    if (pointType == -1 || pointType == -2) {
        // Blanks go in first, so a place without a point still shows twelve blanks.
        std::memset(out, ' ', 12);
        out[12] = 0;
        if (const LocatePoint *p = song.Index2Point(index))
            snprintf(out, kTextSize, "%-12.12s", p->Name());
        return;
    }
    snprintf(out, kTextSize, "%03d ", pointID);
}
