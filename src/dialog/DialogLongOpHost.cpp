/*
 * Passes each request of a long operation on to the globals that hold the dialogs, the display and
 * the controller. The pointers are read anew at every call, so the object may be used before those
 * exist or after they are gone: a missing one, or a null dialog, turns a call into a no-op or a 0
 * or null answer.
 */
#include "dialog/DialogLongOpHost.h"

#include "control/Controller.h"
#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "panel/LongOpBlock.h"
#include "remote/Display.h"

namespace {

class Host : public LongOpHost {
public:
    Dialog *TopDialog() override { return theDialogManager ? theDialogManager->CurDialog() : nullptr; }
    int CursorFlag(Dialog *dialog) override { return dialog ? dialog->CursorFlag() : 0; }
    void CursorOn(Dialog *dialog) override
    {
        if (dialog)
            dialog->CursorOn();
    }
    void CursorOff(Dialog *dialog) override
    {
        if (dialog)
            dialog->CursorOff();
    }
    void Refresh(Dialog *dialog) override
    {
        if (dialog)
            dialog->Refresh();
    }
    unsigned long UpdateMask() override { return theController ? theController->UpdateMask() : 0; }
    void UpdateMask(unsigned long mask) override
    {
        if (theController)
            theController->UpdateMask(mask);
    }
    void ClearUpdateBits(unsigned long bits) override
    {
        if (theController)
            theController->UpdateMask(bits, 0);
    }
    void CenterLine(int line, const char *text) override
    {
        if (theDisplay)
            theDisplay->Lcd()->CenterString(line, text, 1, 1);
    }
};

}  // namespace

LongOpHost *DialogLongOpHost()
{
    // Made on the first call and shared by all callers, who must not delete it.
    static Host host;
    return &host;
}
