// The least folder page of the import source (ImportDialogs.h): the root and
// the volume's top folders, one at a time.
#include <string>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/Field.h"
#include "dialog/ImportDialogs.h"
#include "dialog/PanelKey.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "rtx/RTXDebug.h"

using namespace panelkey;

// Moves through the folders of a mounted source volume, with the root as an extra position above
// the first folder. The explorer holds the selected folder, while onRoot says that the page stands
// on the root instead. Keys and wheel both go through Step, which updates the two together and
// then has ShowEntry redraw the line. The mount check is made once, here; when it fails, the page
// shows a message and a button press completes it.
ImportExploreDirDialog::ImportExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : FieldDialog(level, 0, 0), explorer(explorer),
      mounted(explorer && explorer->Volume() && explorer->InitCheck(0) == err::NoError)
{}

void ImportExploreDirDialog::AddFields()
{
    if (!mounted) {
        AddField(new StaticField(0, 0, 0, "CANT MOUNT DRIVE"));
        AddField(new StaticField(0, 0, 1, "PRESS ANY BUTTON"));
        return;
    }
    AddField(new StaticField(0, 0, 0, "SELECT FOLDER:"));
    line = new ScrollingStaticField(1, 0, 1, 16, ".               ", 0);
    AddField(line);
}

void ImportExploreDirDialog::Initialize()
{
    FieldDialog::Initialize();
    if (!mounted)
        return;
    (void)explorer->OpenRootDirectory();
    (void)explorer->SelectRootDirectory();
    onRoot = true;
    ShowEntry();
}

void ImportExploreDirDialog::Refresh()
{
    FieldDialog::Refresh();
    ShowEntry();
}

void ImportExploreDirDialog::ShowEntry()
{
    // Refresh also comes here on an unmounted page, for which AddFields made no scrolling line.
    if (!line)
        return;
    std::string text = "<root directory>";
    char *name = nullptr;
    if (!onRoot && explorer->GetSelectionName(name) == err::NoError && name)
        text = std::string(name) + "/";
    line->Label(text.c_str(), 0);
    line->ShowUTF8();
    SetCursor(0, 1);
}

void ImportExploreDirDialog::Step(int direction)
{
    if (direction > 0) {
        if (onRoot) {
            // With no folder to select, onRoot stays true and the page goes on showing the root.
            if (explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) == err::NoError)
                onRoot = false;
        } else {
            (void)explorer->SelectNextFile(MorvaDirExplorer::kFoldersOnly, false);
        }
    } else if (!onRoot) {
        char *before = nullptr;
        // The old name is copied as text before the move, so the comparison does not rest on the
        // explorer's own buffer.
        std::string was;
        if (explorer->GetSelectionName(before) == err::NoError && before)
            was = before;
        (void)explorer->SelectPrevFile(MorvaDirExplorer::kFoldersOnly);
        char *after = nullptr;
        // A step up counts only if the name changed. On the first folder the name stays the same
        // or is lost, so the page falls back to the root.
        const bool moved = explorer->GetSelectionName(after) == err::NoError && after && was != after;
        if (!moved) {
            (void)explorer->SelectRootDirectory();
            onRoot = true;
        }
    }
    ShowEntry();
}

int ImportExploreDirDialog::ButtonPress(unsigned key)
{
    if (!mounted)
        return Complete();
    switch (key) {
    case kUp: Step(-1); return Continue();
    case kDown: Step(1); return Continue();
    default: return FieldDialog::ButtonPress(key);
    }
}

int ImportExploreDirDialog::Wheel(int movement, unsigned)
{
    // The signs are opposite: a positive movement steps up towards the root.
    if (mounted && movement != 0)
        Step(movement > 0 ? -1 : 1);
    return Continue();
}

int ImportExploreDirDialog::Accept()
{
    if (!mounted)
        return Complete();
    char *name = nullptr;
    const bool named = !onRoot && explorer->GetSelectionName(name) == err::NoError && name;
    RTXDebug::Printf("ImportExploreDirDialog::Accept()  Selected:%s\n", named ? name : "<root directory>");
    (void)explorer->InitSave();
    const ::Prefs *p = theController ? theController->Prefs() : nullptr;
    Dialog *next = nullptr;
    // Destination 2 means that the user is still to be asked; with another value the question is
    // skipped.
    if (p && p->ImportDestination() == 2)
        next = new ImportToDialog(Level() + 1);
    else
        next = new ImportChoiceDialog(Level() + 1);
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(next);
    else
        delete next;
    return Continue();
}
