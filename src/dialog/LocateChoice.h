// The choice of one of the song's locate points, as the locate point field
// (LocateIDField) edits it: the point's place in the song's sorted list, its
// number and type, the digits typed into a point number, and the text the
// field shows. The field adds the keys, the wheel counter and the LCD.
//
// Rules of the room:
// - A point can be chosen when `allFlag` is set or the point is editable
//   (Song::IsEditablePoint: the reserved points -5 to -9 only with the
//   flag). "UP", "DOWN", the wheel and the opening choice keep to those;
//   typed numbers, the mark keys and the letter search do not.
// - A typed number or mark naming a point that does not exist changes the
//   chosen number only and reports nothing; the dialog checks that the
//   point exists before it acts on it.
// - Every choice of an existing place reports (id, type) through the
//   change callback, which must be set before Initialize.
// - The song is the one given to each call; the choice keeps no pointer
//   into its list.
#pragma once

#include <functional>

class Song;

class LocateChoice {
public:
    using Callback = std::function<void(int id, int type)>;
    // The shown text's room: a named point's twelve characters and a blank.
    static constexpr int kTextSize = 16;

    LocateChoice(int width, int allFlag) : width(width), allFlag(allFlag) {}

    void OnChange(Callback callback) { onChange = std::move(callback); }
    void AllFlag(int on) { allFlag = on; }
    int AllFlag() const { return allFlag; }
    int PointID() const { return pointID; }
    int PointType() const { return pointType; }
    int Index() const { return index; }
    int IdDigits() const { return idDigits; }
    // The cursor column within the field (the last character of the shown
    // number or name), as the last choice of a place set it; CursorSets
    // counts those settings, so the field knows when to take it over.
    int CursorX() const { return cursorX; }
    int CursorSets() const { return cursorSets; }

    // Whether the point at `place` exists and can be chosen.
    bool Choosable(const Song &song, int place) const;

    // The opening choice: the last located point (lastID, lastType) when it
    // can be chosen; else the first point that can; else IN.
    void Initialize(const Song &song, int lastID, int lastType);
    void SetIndex(const Song &song, int place);
    // The place found, or -1 (then only the number changed).
    int SetID(const Song &song, int id, int type);

    // The keys; each gives whether the field shows the choice again.
    bool Up(const Song &song);
    bool Down(const Song &song);
    bool Mark(const Song &song, int id);
    bool Digit(const Song &song, int digit);
    bool Letter(const Song &song, int c);
    // The wheel counter's place.
    bool WheelTo(const Song &song, int place);

    // The width of the shown number or name.
    int IDWidth() const;
    // The text the field writes at its place.
    void Text(const Song &song, char *out) const;

private:
    void Report() const;

    int width;
    int allFlag;
    int pointID = 0;
    int pointType = 0;
    int index = 0;
    int idDigits = 0;
    int cursorX = 0;
    int cursorSets = 0;
    Callback onChange;
};
