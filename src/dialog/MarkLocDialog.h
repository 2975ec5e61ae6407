// The mark page: holding MARK LOC (or SHIFT + MARK IN / MARK OUT, or MARK
// SYNC) opens it, releasing the key that opened it marks. While the key is
// held the user may type a point number in pairs of digits, or switch the
// kind of mark.
//
// | kind | point marked      | number and type when it opens          | snap | operation on release       |
// |------|-------------------|----------------------------------------|------|----------------------------|
// | 0    | user point        | the lowest free user number, type 0    | 0    | MarkPoint(snapped, n, 0)   |
// | 1    | IN                | -1, type 0                             | -1   | MarkIn(snapped)            |
// | 2    | OUT               | -2, type 0                             | -2   | MarkOut(snapped)           |
// | 3    | SYNC              | -3, type 0                             | -3   | MarkRef(snapped)           |
// | 4    | multi-mark in     | in point of the first free range, -1   | 0    | MarkMultiIn(latched, n)    |
// | 5    | multi-mark out    | out point of the first free range, -2  | 0    | MarkMultiOut(latched, n)   |
//
// | key                         | what it does                                          |
// |-----------------------------|-------------------------------------------------------|
// | MENU/ESC (FP), CANCEL       | closes the page, nothing marked                        |
// | UP, MARK IN                 | kind 1                                                 |
// | DOWN, MARK OUT              | kind 2                                                 |
// | MARK SYNC                   | kind 3                                                 |
// | a digit                     | the first of a pair starts a number, the second ends   |
// |                             | it (a third starts a new one); multi-mark kinds number |
// |                             | the range; the kind stays                              |
// | any other                   | the base's (the transport)                             |
//
// The position is latched once when the page opens; line 0 shows it
// snapped, line 1 the point with "MARKING". The MARK LOC light is on
// exactly while the page is open; "M" blinks at column 15 of line 0.
// Refusals, each for one second (or until a key) and closing the page:
// a user point on another user point's exact position ("DUPLICATE" on
// line 1), no free user number or 999 user points (" NO POINTS LEFT " over
// "LOC:999 OVERFLOW"), a multi-mark range of 0 or above 99 (the same with
// 100). Marking IN or OUT while cycle play is on runs the cycle again on
// the marks when the range is usable.
#pragma once

#include "dialog/LocateBlink.h"
#include "dialog/MessageDialog.h"
#include "model/SampleNumber.h"

class Controller;
class Song;

class MarkLocDialog : public CursorDialog {
public:
    enum Kind { kUser = 0, kIn = 1, kOut = 2, kSync = 3, kMultiIn = 4, kMultiOut = 5 };

    MarkLocDialog(unsigned key, int kind, int level);
    ~MarkLocDialog() override;
    void Initialize() override;
    void Finish() override;
    int ButtonPress(unsigned key) override;
    int ButtonRelease(unsigned key) override;
    int Tick() override;
    int Accept() override;

    // Line 0: the snapped position; line 1: the point and "MARKING".
    void ShowMark();
    // The position snapped in the direction of the present kind.
    SampleNumber ApplySnap(SampleNumber sample) const;

    unsigned Key() const { return key; }
    int MarkKind() const { return kind; }
    int PointID() const { return pointID; }
    int PointType() const { return pointType; }
    SampleNumber MarkedSample() const { return marked; }

private:
    // The kind, with the number and type it starts from.
    void SetKind(int newKind);
    void Digit(int digit);
    int MarkUserPoint(Controller &c, Song &song, SampleNumber snapped);
    void MarkReserved(Controller &c, SampleNumber snapped);
    int MarkMultiPoint(Controller &c);
    // Cycle play running: the cycle again over the present IN and OUT.
    void RearmCycle(Controller &c);
    void StoreLastLocate(Controller &c) const;

    unsigned key;
    int kind;
    int pointID = 0;
    int pointType = 0;
    SampleNumber marked = SampleNumber(0);
    int digitFlag = 0;
    LocateBlink blink{'M'};
};
