// The macro file pages (MacroFileDialogs.h).
#include "dialog/MacroFileDialogs.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "control/MacroManager.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "dialog/NetworkLoginDialogs.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "panel/MorvaEvent.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"
#include "volume/FileVolume.h"

namespace {

// The archive write mode that turns a save into a disc image and burn job.
// SaveMacrosNameFileDialog sets the mode back to 0 after handing over the job.
constexpr int kBurnWriteMode = 2;
constexpr const char *kDefaultName = "MYMACROS";
constexpr const char *kImagesFolder = "Disk Images";
// The wait after the flush before the image job is queued.
constexpr long long kFlushWaitMicros = 500'000;

// Takes over the dialog: without a manager it is deleted, so callers can pass a fresh object and
// must not use the pointer afterwards.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

// "CAN'T CONTINUE" while a macro records or plays (the message closes the
// chooser's chain); true when it was shown.
bool RefusedWhileMacroRuns(const Dialog *page)
{
    MacroManager *macros = theMacroManager;
    if (!macros)
        return false;
    if (macros->IsMacroRecording()) {
        (void)page->Message("CAN'T CONTINUE", "MACRO RECORDING", 1);
        return true;
    }
    if (macros->IsMacroPlaying()) {
        (void)page->Message("CAN'T CONTINUE", "MACRO PLAYING", 1);
        return true;
    }
    return false;
}

bool IsRootName(const char *name)
{
    return !name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "/") == 0;
}

// Writes what the volume of a drive path still holds in memory to its disk,
// then the host's buffers, so that a program reading the disk afterwards
// sees the whole file.
void FlushToDisk(const char *path)
{
    FileSystem *fs = theFileSystem;
    if (fs && path && path[0] && path[1] == ':') {
        const int id = FileSystem::LetterToVolume(path[0]);
        FileVolume *v = id >= 0 ? fs->Volume(id) : nullptr;
        // Only a mounted, writable volume with unsaved changes is updated. A failure is logged and
        // the host's buffers are still synced.
        if (v && v->IsMounted() && v->IsDirty() && !v->IsReadOnly()) {
            const err::Code rc = v->Update(1);
            if (rc != err::NoError)
                RTXDebug::Printf("Flush of volume %c: failed rc %d\n", path[0], int(rc));
        }
    }
    ::sync();
}

}  // namespace

// ---- the choosers ----------------------------------------------------------------------

SaveMacrosToDialog::SaveMacrosToDialog(int level) : SaveStorageDeviceDialog("SAVE MACROS:", 0, 1, level) {}

void SaveMacrosToDialog::Initialize()
{
    // A refusal skips the base class's Initialize and the preselection below.
    if (RefusedWhileMacroRuns(this))
        return;
    SaveStorageDeviceDialog::Initialize();
    if (DeviceCount() == 0)
        return;
    // The engine's save volume is offered first; without it the first row.
    FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    // -1 stands for no save volume and matches no row, so index 0 stays. A save volume with ID 3
    // found in row 2 gives index 2.
    const int id = save ? save->VolumeID() : -1;
    int index = 0;
    for (int i = 0; i < DeviceCount(); ++i)
        if (id != -1 && LookupDeviceID(i) == id) {
            index = i;
            break;
        }
    if (auto *field = dynamic_cast<ValueField *>(Field(1))) {
        field->SetValue(index);
        AdjustValue(index);
    }
}

// Chooses among three ways to go on: burn mode stages a folder on the system volume and asks for a
// disc name, a network device asks for a login, and a local volume opens the folder page. Burn
// mode is tested first, so it needs neither a login nor a mounted chosen volume.
int SaveMacrosToDialog::Accept()
{
    if (SaveStorageDeviceDialog::Accept() < 0)
        return Continue();
    FileSystem *fs = theFileSystem;
    Controller *c = theController;
    if (!fs)
        return Continue();
    const int id = SelectedVolumeID();
    MorvaDirExplorer *chosen = SelectedVolumeExplorer();

    if (c && c->ArchiveWriteMode() == kBurnWriteMode) {
        // The staging folder is not emptied under a job that may be
        // writing or burning it.
        Grafix *g = theGrafix;
        if (g && theBackgroundTaskManager && g->BackgroundTaskLCDOnFlag())
            return Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
        char folder[1024] = {};
        MorvaDirExplorer *system = fs->SystemDirExplorer("Temp", folder);
        if (!system)
            return Message("NO SYSTEM FOLDER", "PRESS ANY BUTTON", 1);
        char images[1200];
        // The longest result is 2 + 1023 + 1 + 11 = 1037 characters, which fits. A folder of
        // "/Temp" on drive C gives "C:/Temp/Disk Images".
        std::snprintf(images, sizeof images, "%c:%s/%s", FileSystem::VolumeToLetter(system->VolumeID()), folder,
                      kImagesFolder);
        if (fs->IsFile(images, 0))
            (void)fs->RemoveDir(images, 1, false);  // what stays is replaced below
        (void)system->CreateDirectory(kImagesFolder, MorvaDirExplorer::kFoldersOnly);
        // The name page edits this member buffer through a pointer, so this page has to outlive
        // it. Each pass starts from the default again.
        std::snprintf(name, sizeof name, "%s", kDefaultName);
        Push(new SaveMacrosNameFileDialog("NAME DISK:", name, SaveMacrosNameFileDialog::kMaxName, Level() + 1));
        return Continue();
    }

    if (RequiresNetworkLogin()) {
        Push(new ServerSaveMacrosUserNameDialog(0, Level() + 1));
        return Continue();
    }
    FileVolume *volume = fs->Volume(id);
    if (!volume || !volume->IsMounted() || !chosen) {
        Push(new MessageDialog("NO VOLUME FOUND", "PRESS ANY BUTTON", 0));
        return Continue();
    }
    {
        BlinkOpBlock blink(this, "    READING     ");
        fs->ResetUserPath(id, kDefaultName, 1);
    }
    Push(new SaveMacrosExploreDirDialog(chosen, Level() + 1));
    return Continue();
}

LoadMacrosFromDialog::LoadMacrosFromDialog(int level) : SaveStorageDeviceDialog("LOAD MACROS:", 1, 1, level) {}

void LoadMacrosFromDialog::Initialize()
{
    if (RefusedWhileMacroRuns(this))
        return;
    SaveStorageDeviceDialog::Initialize();
}

int LoadMacrosFromDialog::Accept()
{
    if (SaveStorageDeviceDialog::Accept() < 0)
        return Continue();
    if (RequiresNetworkLogin()) {
        Push(new ServerLoadMacrosUserNameDialog(0, Level() + 1));
        return Continue();
    }
    Dialog *page;
    {
        BlinkOpBlock blink(this, "    READING     ");
        // Built while the READING text blinks but pushed only after the block ends.
        page = new LoadMacrosExploreFileDialog(SelectedVolumeExplorer(), Level() + 1);
    }
    Push(page);
    return Continue();
}

// ---- saving: the folder and the name ------------------------------------------------

SaveMacrosExploreDirDialog::SaveMacrosExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, true, true)
{}

int SaveMacrosExploreDirDialog::Accept()
{
    if (ExploreDirDialog::Accept() < 0 || !explorer)
        return Continue();
    {
        // The lock is held over the log call as well, since the two pointers are obtained from the
        // explorer and not copied here. They serve the log only; the name page asks the explorer
        // again.
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        char *selected = nullptr;
        char *folder = nullptr;
        (void)explorer->GetConvertedName(selected);
        (void)explorer->GetCurrentDirPath(folder);
        RTXDebug::Printf("SaveMacrosExploreDirDialog::Accept()  Selected:%s   CurrentDir:%s\n",
                         selected ? selected : "", folder ? folder : "");
    }
    std::snprintf(name, sizeof name, "%s", kDefaultName);
    Push(new SaveMacrosNameFileDialog("FILE NAME:", name, SaveMacrosNameFileDialog::kMaxName, Level() + 1));
    return Continue();
}

SaveMacrosNameFileDialog::SaveMacrosNameFileDialog(const char *title, char *name, int maxLength, int level)
    : LongNameDialog(title, name, maxLength + 1, &accepted, level, 0, 0), name(name)
{}

// Builds the target path, saves the macros there and, in burn mode, queues the disc job. A local
// save and a failed one end with a message; a name not accepted or a NO to overwriting returns
// Continue with the page open.
int SaveMacrosNameFileDialog::Accept()
{
    FileSystem *fs = theFileSystem;
    Controller *c = theController;
    const ::Prefs *prefs = c ? c->Prefs() : nullptr;
    // The volume comes from the archive device in the preferences, not from the page that opened
    // this one.
    const int id = prefs ? prefs->ArchiveDevice() : -1;
    (void)LongNameDialog::Accept();  // the page stays; `accepted` tells the outcome
    if (!accepted || !fs)
        return Continue();

    char local[32];
    // Used as file name, disc folder name and image name alike; at most 31 characters are taken.
    std::snprintf(local, sizeof local, "%.31s", name);
    std::string selection;
    std::string folder;
    if (MorvaDirExplorer *explorer = fs->DirExplorer(id)) {
        // Both names are copied into strings under the lock, so the path can be built after it is
        // released.
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        char *selected = nullptr;
        char *path = nullptr;
        if (explorer->GetSelectionName(selected) == err::NoError && selected)
            selection = selected;
        if (explorer->GetCurrentDirPath(path) == err::NoError && path)
            folder = path;
    } else {
        RTXDebug::Printf("Can't find disk %c:\n", FileSystem::VolumeToLetter(id));
    }
    // Drive D, folder "/Shows" and selection "Act1" give "D:/Shows/Act1"; with a root selection
    // the target stays "D:/Shows". Without an explorer both parts are empty and the target is just
    // the drive.
    std::string target = std::string(1, FileSystem::VolumeToLetter(id)) + ":" + folder;
    if (!IsRootName(selection.c_str()))
        target += "/" + selection;

    const bool disc = c && c->ArchiveWriteMode() == kBurnWriteMode;
    if (disc) {
        // Images of earlier discs go; the disc's own folder is made afresh.
        const std::string images = target + "/*.IMG";
        (void)fs->RemoveFile(images.c_str());  // none may be there
        // In burn mode the name becomes a folder too: target "D:/Temp" and name "MYMACROS" end in
        // "D:/Temp/MYMACROS/MYMACROS.MAC".
        target += "/";
        target += local;
        if (fs->IsFile(target.c_str(), 0))
            (void)fs->RemoveDir(target.c_str(), 1, false);
        const err::Code made = fs->CreateDir(target.c_str(), 0, true);
        if (made != err::NoError)
            RTXDebug::Printf("SaveMacrosNameFileDialog: Can't make %s rc %d\n", target.c_str(), int(made));
    }

    const std::string full = target + "/" + local + ".MAC";
    if (fs->IsFile(full.c_str(), 0)) {
        RTXDebug::Printf("%s Overwrite?\n", full.c_str());
        if (Confirm("OVERWRITE FILE?", 0, "NO", "YES") != 1) {
            // Cleared so that this acceptance is not taken for the next one.
            accepted = 0;
            return Continue();
        }
        // The old file stays until the new one is whole: the macro manager
        // replaces it only then.
    }

    // Counts as a failed save when there is no macro manager.
    int rc = -1;
    {
        BlinkOpBlock blink(this, "     SAVING     ");
        if (MacroManager *macros = theMacroManager)
            rc = macros->SaveMacrosAs(full.c_str());
    }
    // A failed save returns before the job is queued, so no image is requested for a folder
    // without its macro file.
    if (rc != 0) {
        RTXDebug::Printf("SaveMacrosNameFileDialog: Can't save macros\n");
        return Message("SAVE FAILED", "CANT SAVE MACROS", 1);
    }
    if (disc) {
        // The image is made from what is on the disk: the file is flushed
        // there before the job is queued.
        FlushToDisk(full.c_str());
        (void)RTXTask::Sleepus(kFlushWaitMicros);
        // `disc` is true only with a controller, so `c` is not null here. The image name is set
        // before the event is queued, because the event itself carries no name.
        c->ImageName(local);
        if (BackgroundTaskManager *tasks = theBackgroundTaskManager)
            (void)tasks->QueueEvent(MorvaEvent(BackgroundTaskManager::kMakeImageAndBurn, 0, 0, 0), 0);
        // Back to the ordinary mode, so the next save is not staged for a disc unless burn mode is
        // set again.
        c->ArchiveWriteMode(0);
        return Complete();
    }
    RTXDebug::Printf("SaveMacrosNameFileDialog: Saved macros\n");
    return Message("MACROS SAVED", "PRESS ANY BUTTON", 1);
}

// ---- loading -------------------------------------------------------------------------

LoadMacrosExploreFileDialog::LoadMacrosExploreFileDialog(MorvaDirExplorer *explorer, int level)
    : ExploreFileDialog(explorer, level)
{}

void LoadMacrosExploreFileDialog::AddFields() { AddSelectionFields("LOAD MACROS:"); }

int LoadMacrosExploreFileDialog::Accept()
{
    UpdateSelectionName(-1);
    const std::string name = Name();
    // The text is searched anywhere in the name and in two spellings only: "SHOW.mac.bak" passes,
    // "SHOW.Mac" does not.
    if (name.find(".mac") == std::string::npos && name.find(".MAC") == std::string::npos) {
        WaitForMessage("NOT A MACRO FILE", "CANT LOAD MACROS");
        return Continue();
    }
    // Any result but 0 is a failure, which includes a missing macro manager.
    int rc = -1;
    {
        BlinkOpBlock blink(this, "    LOADING     ");
        if (MacroManager *macros = theMacroManager)
            rc = macros->LoadMacrosAs(SelectedPath());
    }
    if (rc != 0) {
        RTXDebug::Printf("LoadMacrosExploreFileDialog: Can't load macros\n");
        return Message("LOAD FAILED", "CANT LOAD MACROS", 1);
    }
    RTXDebug::Printf("LoadMacrosExploreFileDialog: Loaded macros\n");
    return Message("MACROS LOADED", "PRESS ANY BUTTON", 1);
}
