#include "dialog/EditRecord.h"

#include "control/Controller.h"

NPEData Edit_Edit;
int Edit_ModifyFlag = 0;

void Edit_GetData(int modify)
{
    if (Controller *c = theController)
        c->NPEGetData(&Edit_Edit);
    else
        Edit_Edit.Reset(1);
    Edit_ModifyFlag = modify;
}
