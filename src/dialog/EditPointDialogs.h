// The time pages of the edit chains: the source IN (FromStartDialog), OUT
// (FromEndDialog) and reference point (FromRefDialog), and the destination
// start with its destination points (ToStartDialog). Each is a time entry
// during which the transport keeps working (SMPTETransportDialog): the
// prompt on line 0, the time on line 1. A chain derives its own page with
// its prompt, its recall label ("CPY", handed to the locate-point recall)
// and its edit key as the cancel key, and pushes its next page after the
// base's Accept.
//
// | page            | opens on                                 | Accept stores               |
// |-----------------|------------------------------------------|-----------------------------|
// | FromStartDialog | the record's FromStart (located there    | FromStart, the IN mark      |
// |                 | first), else the current position        |                             |
// | FromEndDialog   | FromEnd, the same way                    | FromEnd, the OUT mark       |
// | FromRefDialog   | FromRef, else the current position       | FromRef, the reference mark |
// | ToStartDialog   | ToStart, else the current position       | ToStart (and a first point) |
//
// Every one first lets Edit_ModifyCancel see a key: on a modify chain
// MODIFY EDIT, CANCEL and MENU/PREV abandon the modify and close the chain.
//
// Destination points (ToStartDialog): MARK IN adds a point of kind 0 (the
// source IN lands there), MARK OUT kind 1 (the source OUT), MARK SYNC kind
// 2 (the reference point) when the chain has a reference distance, else
// the default kind; then the page accepts. A point that would put the
// source or its reference before the timeline's zero shows "BAD RANGE" and
// is not added. ENTER adds a point of the default kind only when there is
// none yet. Nothing makes a FromRefDialog today; it is there for the
// chains that take a reference point.
#pragma once

#include "dialog/SMPTETransportDialog.h"
#include "model/SampleNumber.h"

// The three source points share one page: which point it is decides
// where the time goes and which mark is set.
class SourcePointDialog : public SMPTETransportDialog {
public:
    enum class Point { In, Out, Ref };

    SourcePointDialog(Point point, const char *prompt, const char *recallText, int level, unsigned cancelKey);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    SampleNumber InitialTime() override;

private:
    Point point;
};

class FromStartDialog : public SourcePointDialog {
public:
    FromStartDialog(const char *prompt, const char *recallText, int level, unsigned cancelKey)
        : SourcePointDialog(Point::In, prompt, recallText, level, cancelKey)
    {}
};

class FromEndDialog : public SourcePointDialog {
public:
    FromEndDialog(const char *prompt, const char *recallText, int level, unsigned cancelKey)
        : SourcePointDialog(Point::Out, prompt, recallText, level, cancelKey)
    {}
};

class FromRefDialog : public SourcePointDialog {
public:
    FromRefDialog(const char *prompt, const char *recallText, int level, unsigned cancelKey)
        : SourcePointDialog(Point::Ref, prompt, recallText, level, cancelKey)
    {}
};

class ToStartDialog : public SMPTETransportDialog {
public:
    // The kinds of destination point: where the source's IN, OUT or
    // reference point lands.
    enum PointKind : int { kInPoint = 0, kOutPoint = 1, kRefPoint = 2 };

    ToStartDialog(const char *prompt, const char *recallText, int level, unsigned cancelKey);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    SampleNumber InitialTime() override;

    // The distance from the source IN to its reference point (0: none).
    virtual SampleNumber RefDelta() const = 0;
    // The length of the source range.
    virtual SampleNumber MarkLength() const = 0;

    // Whether a point of `kind` at `position` keeps the source on the
    // timeline: the source OUT (kind 1) needs the source length before it,
    // the reference point (kind 2) its distance from IN.
    bool IsPointValid(SampleNumber position, int kind) const;
    int DefaultPointKind() const { return defaultPointKind; }

private:
    int MarkPoint(int kind);

    int defaultPointKind = kInPoint;
};
