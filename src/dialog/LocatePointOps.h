// What the locate-point pages share: the look-up of a user point standing
// exactly on a position, the result text of the point editing menu, the
// " NO POINTS LEFT " refusal, the display's notice that the points changed,
// and the refresh of a linked unit's point list.
//
// Rules of the room: the dialog manager's task only; the song is the
// controller's live one, read without the song semaphore as every page
// reads it (the list changes only on this task or under the semaphore).
#pragma once

#include "model/SampleNumber.h"

class Dialog;
class LocatePoint;
class Song;

namespace locatepoints {

// A user point may be numbered 1 to 999; a song holds at most that many.
constexpr int kMaxUserPoints = 999;
// Multi-mark ranges are numbered 1 to 99.
constexpr int kMaxRanges = 99;
// The refusal and timeout pages stay one second (20 dialog ticks).
constexpr int kMessageTicks = 20;
// The link parameter that carries one locate point.
constexpr int kPointParameter = 22;

// The user point (type 0, number above 0) lying exactly at `at`, or null.
// Every point at that position is looked at, so a reserved mark on the
// same sample does not hide a user point there.
LocatePoint *UserPointAt(const Song &song, SampleNumber at);

// The menu's result text for a point and a word: "%s %s" with a reserved
// point's name, "IN %02d %s" / "OUT %02d %s" with a multi-mark range,
// "%03d %s" for any other number; nothing is written for number 0 of type
// 0. `buffer` holds at least kResultSize characters.
constexpr int kResultSize = 20;
void FormatPrompt(char *buffer, int id, int type, const char *word);

// Pushes " NO POINTS LEFT " over "LOC:%03d OVERFLOW" with `number` one
// level above `page`, for one second or until a key; it closes `page`
// with it.
void NoPointsLeft(const Dialog &page, int number);

// Pushes an empty line 0 over "LOC:%03d DUPLICATE" with `id` one level
// above `page`, for one second or until a key; it closes `page` with it.
void Duplicate(const Dialog &page, int id);

// The text of a name field as a point's name: trailing blanks dropped.
// `out` holds at least kResultSize characters.
void NameText(const char *field, char *out);

// Tells the display facade that the locate points changed.
void PointsChanged();

// Sends the whole point list to the linked units again: CLEAR_LOCATES,
// then one parameter 22 per point in list order. The link sends only as a
// broadcasting master.
void RefreshLinkedPoints(const Song &song);

}  // namespace locatepoints
