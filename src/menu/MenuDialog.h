// The menu page: a list's title on LCD line 0 and one entry at a time on
// line 1, in a choice field of the active entries' labels. The jog wheel
// and the touch strip move through the entries; "UP" shows the previous
// entry and "DOWN" the next (the field's own sense of the two keys is
// exchanged, so the arrows follow the list as it reads).
//
// | key                    | action                                            |
// |------------------------|---------------------------------------------------|
// | ENTER, STOP (FP)       | choose the shown entry (Accept)                   |
// | MENU/ESC (FP), CANCEL  | Cancel(): the page and its chain close            |
// | MENU/PREV              | back one list (the common key handling)           |
// | UP, DOWN               | the previous / the next entry                     |
// | any other              | the common key handling (the transport works)     |
//
// Choosing an entry stores it as the list's last chosen entry (a raw index)
// and hands the entry the page's level + 1; the entry's answer is the
// page's. The page remembers nothing itself: a list reopens at its last
// chosen entry, or at its first active one when that entry is now hidden.
//
// The page is a field dialog: a static field with the title and a choice
// field (dialog/ValueField.h) of the active entries' labels, which the
// dialog's field set owns.
//
// The status flag marks the root menu (opened by the root dialog): the
// main screen's menu status would follow that page; the status index it
// would show is kept (StatusIndex) until the screen has such a line.
#pragma once

#include "dialog/FieldDialog.h"

class MenuList;
class ValueField;

class MenuDialog : public FieldDialog {
public:
    // `extra` is the page's cancel key (0: none besides MENU/ESC (FP) and
    // CANCEL).
    MenuDialog(MenuList *list, int statusFlag, int level, unsigned extra);
    ~MenuDialog() override;

    // The label of the shown entry: the menu path reported to the macro
    // recorder and the key log. Null before the page is built.
    const char *Selection() override;
    int ButtonPress(unsigned key) override;
    int ButtonRelease(unsigned key) override;
    int Accept() override;
    void Refresh() override;
    // The title and the choice field, from the list's last chosen entry.
    void AddFields() override;

    MenuList *List() const { return list; }
    int StatusFlag() const { return statusFlag; }
    // The raw index last told to the main screen's menu status; -1 after a
    // refresh, when no entry was chosen.
    int StatusIndex() const { return statusIndex; }

private:
    MenuList *list;
    int statusFlag;
    int statusIndex = -1;
    ValueField *field = nullptr;  // owned by the field set
};
