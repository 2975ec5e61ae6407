// The locate point field: one of the song's locate points, chosen with "UP"
// and "DOWN" over the sorted points, the wheel, a typed point number (three
// digits a number, the fourth starting the next), the mark keys ("MARK IN",
// "MARK OUT", both together SYNC, "MARK SYNC") or a name's first letter.
// LocateChoice keeps the choice; this field adds the keys, the wheel counter
// over the point places and the LCD. Each choice of an existing point is
// reported to the owning dialog's callback (set it before the dialog opens).
#pragma once

#include "dialog/Field.h"
#include "dialog/LocateChoice.h"
#include "util/WheelMap.h"

class LocateIDField : public Field {
public:
    LocateIDField(int id, int x, int y, int w, int allFlag);

    void Initialize(Dialog *dialog) override;
    int ButtonPress(unsigned key) override;
    void Wheel(int delta) override;
    void Show() const override;

    template <class D>
    void FuncPtr(void (D::*callback)(int id, int type))
    {
        choice.OnChange([this, callback](int id, int type) {
            if (auto *d = dynamic_cast<D *>(Owner()))
                (d->*callback)(id, type);
        });
    }
    void AllFlag(int on) { choice.AllFlag(on); }
    int PointID() const { return choice.PointID(); }
    int PointType() const { return choice.PointType(); }
    int Index() const { return choice.Index(); }
    void SetIndex(int i);
    int SetID(int id, int type);
    int IDWidth() const { return choice.IDWidth(); }

private:
    // Takes over the cursor column the choice set and shows the field.
    void Shown();
    void FollowCursor();

    LocateChoice choice;
    WheelCounter counter;
    int cursorSets = 0;
};
