#include "dialog/MessageDialog.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "remote/Display.h"
#include "rtx/RTXDebug.h"

namespace {

void CopyLine(char (&to)[20], const char *from) { std::snprintf(to, sizeof to, "%s", from ? from : ""); }

}  // namespace

TwoLineDialog::TwoLineDialog(const char *line0, const char *line1, int level) : Dialog(level, 0, 0)
{
    CopyLine(text0, line0);
    CopyLine(text1, line1);
}

void TwoLineDialog::Initialize()
{
    Dialog::Initialize();
    UpdateMask(Controller::kUpdateLine1 | Controller::kUpdateLine2, 0);
    Refresh();
}

void TwoLineDialog::Refresh()
{
    Dialog::Refresh();
    Display *display = theDisplay;
    if (!display)
        return;
    LCD *lcd = display->Lcd();
    lcd->CursorFlag(0, 0);
    lcd->Clear();
    lcd->WriteString(0, 0, text0, 1);
    lcd->WriteString(0, 1, text1, 1);
}

MessageDialog::MessageDialog(const char *line0, const char *line1, int level) : TwoLineDialog(line0, line1, level)
{
    if (DialogManager *manager = theDialogManager)
        manager->IsMessageDialog(1);
}

MessageDialog::~MessageDialog()
{
    if (DialogManager *manager = theDialogManager)
        manager->IsMessageDialog(0);
}

int MessageDialog::ButtonPress(unsigned) { return Complete(); }

int MessageDialog::Tick()
{
    DialogManager *manager = theDialogManager;
    if (manager && manager->CancelMessageDialogFlag()) {
        manager->CancelMessageDialogFlag(0);
        return Complete();
    }
    return 0;
}

MessageTimeoutDialog::MessageTimeoutDialog(const char *line0, const char *line1, int level, int ticks)
    : TwoLineDialog(line0, line1, level), ticks(ticks)
{}

int MessageTimeoutDialog::ButtonPress(unsigned) { return Complete(); }

int MessageTimeoutDialog::Tick()
{
    if (ticks <= 0)
        return Complete();
    --ticks;
    return 0;
}

LoopForeverDialog::LoopForeverDialog(const char *line0, const char *line1, int level)
    : TwoLineDialog(line0, line1, level)
{}

int LoopForeverDialog::ButtonPress(unsigned) { return 0; }

SystemCheckDialog::SystemCheckDialog(int level) : TwoLineDialog("SystemCheck", "Dialog", level) {}

int SystemCheckDialog::ButtonPress(unsigned key) { return key == panelkey::kEnter ? Accept() : 0; }

int SystemCheckDialog::Accept()
{
    RTXDebug::Printf("SystemCheck: accepted\n");
    if (DialogManager *manager = theDialogManager)
        manager->ResetPriority();
    return Complete();
}

ShutdownDialog::ShutdownDialog(int level) : TwoLineDialog("ShutdownDialog", "", level) {}

int ShutdownDialog::ButtonPress(unsigned key) { return key == panelkey::kEnter ? Complete() : 0; }
