// The one-folder file picker (SelectFileDialog.h).
#include "dialog/SelectFileDialog.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "dialog/Field.h"
#include "dialog/PanelKey.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "panel/Buttons.h"
#include "volume/CFileManagementData.h"

using namespace panelkey;

namespace {

constexpr int kAny = MorvaDirExplorer::kAnyEntry;

bool NoEntry(const char *name) { return !name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "/") == 0; }

}  // namespace

SelectFileDialog::SelectFileDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level)
    : FileManagementDialog(explorer, level), list(list)
{
    // The browser's present state: no mount is tried here.
    explorerError = explorer ? explorer->InitCheck(0) : -1;
    // explorerError is already -1 here, so AddPromptFields lays out the drive message and each
    // later handler sees an unusable browser.
    if (!explorer)
        return;
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    (void)explorer->GetSelectionName(selectionName);
    (void)explorer->GetSelectionLongName(longName);
    (void)explorer->GetCurrentDirPath(currentDirPath);
}

void SelectFileDialog::AddPromptFields(const char *prompt)
{
    // This branch leaves pathField null. ButtonPress, Refresh and UpdateSelectionName test for
    // that before they use the field.
    if (explorerError != 0) {
        AddField(new StaticField(0, 0, 0, "CANT MOUNT DRIVE"));
        AddField(new StaticField(1, 0, 1, "PRESS ANY BUTTON"));
        return;
    }
    AddField(new StaticField(0, 0, 0, prompt));
    pathField = new ScrollingStaticField(1, 0, 1, 16, ".               ", 0);
    AddField(pathField);
}

void SelectFileDialog::AddFields() { AddPromptFields("SELECT FILE:"); }

// -1 doubles as "no path field" and as the request to put the entry's name at the left edge.
int SelectFileDialog::Shift() const { return pathField ? pathField->ShiftX() : -1; }

void SelectFileDialog::ShowEntry() { UpdateSelectionName(Shift()); }

void SelectFileDialog::Initialize()
{
    FieldDialog::Initialize();
    if (explorerError != 0 || !explorer)
        return;
    (void)explorer->InitSave();  // a later page can come back here
    UpdateSelectionName(-1);
}

void SelectFileDialog::UpdateSelectionName(int shift)
{
    if (!explorer)
        return;
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    // The results of the getters are ignored, so the pointers are cleared first: a getter that
    // sets nothing leaves null, which the code below tests for, and not a pointer from the
    // previous entry.
    selectionName = longName = currentDirPath = nullptr;
    char *relative = nullptr;
    (void)explorer->GetSelectionName(selectionName);
    (void)explorer->GetSelectionLongName(longName);
    (void)explorer->GetCurrentDirPath(currentDirPath);
    (void)explorer->GetCurrentRelativeDirPath(relative);  // the path shown is what the browser has either way
    const CFileManagementData *entry = explorer->TraverseList() ? explorer->GetCurrentFileListEntry() : nullptr;
    if (entry) {
        // A listed entry is shown by the name of its source.
        const std::string source = entry->SrcPath();
        // The name starts after the last separator: "D:/Mixes/take1" gives "take1", and so does
        // "D:take1". A source without a separator is used whole.
        const size_t cut = source.find_last_of("/\\:");
        const std::string name = cut == std::string::npos ? source : source.substr(cut + 1);
        if (selectionName) {
            // The text goes into the browser's own buffer, to which selectionName points, so
            // kTextSize bounds it.
            std::snprintf(selectionName, MorvaDirExplorer::kTextSize, "%s", name.c_str());
            longName = selectionName;
        }
        std::snprintf(fullPath, sizeof fullPath, "%s", entry->SrcPath());
    } else {
        std::snprintf(fullPath, sizeof fullPath, "%c:%s/%s", FileSystem::VolumeToLetter(explorer->VolumeID()),
                      currentDirPath ? currentDirPath : "", longName ? longName : "");
    }
    if (!pathField || !selectionName || !relative)
        return;
    std::string text = relative;
    if (!text.empty())
        text += "/";
    // With the relative path "Mixes" the text is "Mixes/" and the shift 6, the column where the
    // name begins. An empty path gives 0.
    if (shift == -1)
        shift = int(text.size());
    text += NoEntry(selectionName) ? "NO FILE FOUND" : (longName ? longName : selectionName);
    pathField->Label(text.c_str(), shift < 0 ? 0 : shift);
    pathField->ShowUTF8();
}

int SelectFileDialog::ButtonPress(unsigned key)
{
    if (explorerError != 0 || !explorer || !pathField)
        return Cancel();
    const int shift = Shift();
    // The redraw comes before the key is acted on, so an ENTER passed to the base class finds
    // FullPath() matching the browser's present selection.
    if (key != kLeft && key != kRight)
        UpdateSelectionName(shift);
    if (Buttons::IsAlphaNum(key)) {
        // A search that finds nothing leaves the line as it is.
        if (explorer->SelectNextFile(char(Buttons::ToAscii(key)), kAny) == err::NoError)
            UpdateSelectionName(Shift());
        return Continue();
    }
    if (key == kUp) {
        (void)explorer->SelectPrevFile(kAny);
        UpdateSelectionName(Shift());
    } else if (key == kDown) {
        (void)explorer->SelectNextFile(kAny, false);
        UpdateSelectionName(Shift());
    }
    return FieldDialog::ButtonPress(key);
}

int SelectFileDialog::Wheel(int movement, unsigned counter)
{
    if (explorerError == 0 && explorer && movement != 0) {
        // UpdateSelectionName takes this lock again while it is held here, which works only
        // because the mutex is recursive.
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        char *before = nullptr;
        (void)explorer->GetSelectionName(before);
        // The name is copied because the pointer leads into the browser's storage, which the move
        // may overwrite. Only the sign of the movement counts: one entry for each call.
        const std::string was = before ? before : "";
        if (movement > 0)
            (void)explorer->SelectPrevFile(kAny);
        else
            (void)explorer->SelectNextFile(kAny, false);
        char *after = nullptr;
        (void)explorer->GetSelectionName(after);
        if (was != (after ? after : ""))
            UpdateSelectionName(Shift());
    }
    return FieldDialog::Wheel(movement, counter);
}

void SelectFileDialog::Refresh()
{
    FieldDialog::Refresh();
    if (pathField)
        UpdateSelectionName(Shift());
}
