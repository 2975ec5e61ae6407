#include "dialog/EditRecord.h"

#include "control/Controller.h"
#include "dialog/Dialog.h"
#include "dialog/PanelKey.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr unsigned kModifyEdit = 74;

// Whether a modify chain holds the controller's parameters exchanged with
// those of the edit being modified (dialog manager's task only).
bool modifyExchanged = false;

void ExchangeBack()
{
    modifyExchanged = false;
    if (Controller *c = theController)
        (void)c->UndoNPE();  // exchanges two records; it answers err::NoError
}

}  // namespace

NPEData Edit_NPEStruct;
NPEData *const Edit_Edit = &Edit_NPEStruct;
int Edit_ModifyFlag = 0;

void Edit_GetData(int modify)
{
    if (Controller *c = theController)
        c->NPEGetData(Edit_Edit);
    else
        Edit_Edit->Reset(1);
    Edit_ModifyFlag = modify;
}

void Edit_SetData()
{
    Controller *c = theController;
    modifyExchanged = false;
    if (!c)
        return;
    if (Edit_ModifyFlag) {
        const err::Code undone = c->UndoEdit();
        if (undone != err::NoError)
            RTXDebug::Printf("Modify: undo of the edit being modified answered %d\n", int(undone));
    }
    c->NPESetData(Edit_Edit);
}

int Edit_ModifyCancel(unsigned key)
{
    if (!Edit_ModifyFlag)
        return 0;
    if (key != kModifyEdit && key != panelkey::kCancel && key != panelkey::kMenuPrev)
        return 0;
    ExchangeBack();
    return 1;
}

void Edit_ModifyBegun() { modifyExchanged = true; }

void Edit_ModifyEnded()
{
    if (modifyExchanged)
        ExchangeBack();
}

err::Code Edit_Run(Dialog *page, EditOperation operation, const char *failure, const char *blinkText)
{
    Controller *c = theController;
    err::Code status = err::NoError;
    {
        BlinkOpBlock block(page, blinkText);
        Edit_SetData();
        if (c)
            status = (c->*operation)(&block);
    }
    if (status == err::NoError)
        return status;
    RTXDebug::Printf("Edit failed: %d (%s)\n", int(status), failure);
    if (Edit_ModifyFlag && c) {
        // The controller's rollback of the failed edit keeps the level
        // undone for the modify redoable: redo it, so neither the earlier
        // edit is lost nor a half-made new one stays.
        const err::Code redone = c->RedoEdit();
        if (redone != err::NoError)
            RTXDebug::Printf("Modify: redo of the earlier edit answered %d\n", int(redone));
    }
    return status;
}

int Edit_RunEdit(Dialog *page, EditOperation operation, const char *failure, const char *blinkText)
{
    if (Edit_Run(page, operation, failure, blinkText) == err::NoError)
        return page->Complete();
    return page->Message("NO DISK SPACE", failure, 1);
}
