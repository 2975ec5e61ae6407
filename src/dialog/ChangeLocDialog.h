// The locate-point editing pages. EDIT LOC opens the menu ChangeLocDialog
// ("EDIT DEL NEW SWP" over "LOC:"); each choice opens one follow-on page at
// level 0 that writes its outcome into the menu's result text, which the
// menu shows after "LOC:" when it is on top again:
//
// | page             | what it does                                | result text      |
// |------------------|---------------------------------------------|------------------|
// | EditLocDialog    | a point's time and (user points) name, or a | "MODIFIED" /     |
// |                  | point made under a typed number             | "CREATED"        |
// | DeleteLocsDialog | ONE (DeleteLocDialog), RANGE (the user and  | "DELETED" (ONE)  |
// |                  | multi-mark points strictly between IN and   |                  |
// |                  | OUT) or ALL (every user and multi-mark      |                  |
// |                  | point), each asked first                    |                  |
// | NewLocDialog     | a new user point at a typed time            | "CREATED"        |
// | SwapLocDialog    | two points exchange numbers (and, with a    | "SWAPPED"        |
// |                  | multi-mark point, names)                    |                  |
//
// RenumberAllDialog (the "RENUMBER LOCATES" entry) numbers the user points
// 1, 2, 3 ... in time order after "RENUMBER ALL?".
//
// Linked units: MarkPoint passes each marked point on; after a deletion, a
// renumbering or a swap the whole list is sent again (CLEAR_LOCATES, then
// parameter 22 per point), so a unit linked as slave keeps the master's
// list. A swap exchanges the two points under the song semaphore, as every
// other change of the list does.
//
// Cancelling: EDIT LOC is the cancel key of the menu and of the EDIT, NEW,
// swap and single-delete pages; cancelling EDIT, NEW or swap closes the
// menu too, cancelling the single delete returns to the menu.
#pragma once

#include "dialog/LocateBlink.h"
#include "dialog/LocatePointDialog.h"
#include "dialog/LocatePointOps.h"
#include "dialog/SMPTETransportDialog.h"
#include "dialog/SelectionDialog.h"

class LocateIDField;
class TextField;

class ChangeLocDialog : public SelectionDialog {
public:
    explicit ChangeLocDialog(int level);
    void Initialize() override;
    int Accept() override;
    void Refresh() override;
    const char *FormatString() override;
    int InitialValue() override;

    const char *Result() const { return result; }

private:
    char result[locatepoints::kResultSize] = {};
};

// A time entry with "LOC:" on line 1, whose REWIND (FP) and FASTFWD (FP)
// move between the sub-fields; the character given blinks at column 15.
class SMPTELocDialog : public SMPTETransportDialog {
public:
    SMPTELocDialog(char blink, int level, unsigned key1, unsigned key2);
    int ButtonPress(unsigned key) override;
    int Tick() override;

protected:
    // Cancel of the follow-on pages: stops a transport the page started,
    // closes it and completes the menu under it.
    int CancelWithMenu();

private:
    LocateBlink blink;
};

class NewLocDialog : public SMPTELocDialog {
public:
    NewLocDialog(char *result, int level);
    void Initialize() override;
    int Accept() override;
    int Cancel() override;
    void AddFields() override;

    int NewID() const { return newID; }

private:
    TextField *nameField = nullptr;
    char *result;
    int newID = 0;
    char number[12] = {};
};

class EditLocDialog : public SMPTELocDialog {
public:
    EditLocDialog(char *result, int level);
    void Initialize() override;
    int Accept() override;
    int Cancel() override;
    void AddFields() override;
    SampleNumber InitialTime() override;

    // The point field's callback (existing points only).
    void SetLocID(int id, int type);
    LocateIDField *PointField() const { return pointField; }

private:
    TextField *nameField = nullptr;
    LocateIDField *pointField = nullptr;
    char *result;
    bool ready = false;
};

class DeleteLocsDialog : public SelectionDialog {
public:
    DeleteLocsDialog(char *result, int level);
    int Accept() override;
    const char *FormatString() override;
    int InitialValue() override;

private:
    int DeleteRange();
    int DeleteAll();
    // After a deletion: the link, the dirty mark, the display; closes.
    int Deleted();

    char *result;
};

class DeleteLocDialog : public LocatePointDialog {
public:
    DeleteLocDialog(char *result, int level);
    int Accept() override;
    int Cancel() override;
    void AddFields() override;

private:
    char *result;
};

class SwapLocDialog : public FieldDialog {
public:
    SwapLocDialog(char *result, int level);
    void Initialize() override;
    int Accept() override;
    int Cancel() override;
    void AddFields() override;

    void SetSwapID(int id, int type);
    void SetWithID(int id, int type);

private:
    void ShowName(TextField *name, const LocateIDField *field, int id, int type);

    char *result;
    LocateIDField *swapField = nullptr;
    LocateIDField *withField = nullptr;
    TextField *swapName = nullptr;
    TextField *withName = nullptr;
    bool ready = false;
};

class RenumberAllDialog : public SelectionDialog {
public:
    explicit RenumberAllDialog(int level);
    int Accept() override;
    const char *FormatString() override;
    int InitialValue() override;
};
