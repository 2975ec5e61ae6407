// The import chain's file list (ImportDialogs.h): one file of the source
// folder at a time, its format and its queued track, and the keys that put
// it on a track or take it off.
#include <cstdio>
#include <cstring>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/Field.h"
#include "dialog/ImportDialogs.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "file/CImportFileData.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "panel/Buttons.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/CFileManagementData.h"

using namespace panelkey;

namespace {

// Keeps the explorer's selected file and the archiver's queue in step on one page. A move of the
// selection ends in UpdateSelectionName, which copies the name into fileName; the queue calls then
// work on that name, and ShowTrack reads the outcome back from the archiver. Accept makes sure
// that something is queued before FormatStep chooses the next question from the rate and depth the
// archiver reports. The importchain helpers are shared with the other pages of the chain.
constexpr unsigned kMarkIn = 86;
constexpr unsigned kMarkOut = 87;
constexpr int kTracks = 48;
// Volume ids 0 to 9 are the audio disks, whose list entries name the file
// by its source path.
constexpr int kLastAudioVolume = 9;
constexpr int kFormatId = 1, kTrackId = 2, kNameId = 3, kTrkLabelId = 4;

// The file's own format: a header refused only for its rate or depth
// still says what it holds.
bool FormatKnown(err::Code rc) { return rc == err::NoError || rc == err::BadSampleRate || rc == err::BadBitDepth; }

}  // namespace

// ---- helpers shared by the chain --------------------------------------------

namespace importchain {

std::string FormatLabel(int rate, int bits)
{
    // 44056 and 44100 are shown in hundreds, as 440 and 441, because in thousands both would read
    // 44. Other rates lose their fraction: 88200 with 24 bits gives "PCM 88/24".
    const int shown = rate == 44056 || rate == 44100 ? rate / 100 : rate / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "PCM%3d/%2d", shown, bits);
    return text;
}

// Gives an empty string when there is no explorer or nothing is selected, so callers must expect
// an empty name.
std::string SelectedFileName(MorvaDirExplorer *explorer)
{
    std::string name;
    if (!explorer)
        return name;
    char *selected = nullptr;
    if (explorer->GetSelectionName(selected) == err::NoError && selected)
        name = selected;
    if (explorer->VolumeID() >= 0 && explorer->VolumeID() <= kLastAudioVolume)
        if (CFileManagementData *entry = explorer->GetCurrentFileListEntry()) {
            const char *source = entry->SrcPath();
            const char *slash = std::strrchr(source, '/');
            // Only the part after the last slash is kept: "a/b/KICK.WAV" becomes "KICK.WAV", and a
            // path without a slash is taken whole.
            name = slash ? slash + 1 : source;
        }
    return name;
}

// Pushes the message and runs ProcessDialog before returning, so the caller goes on with its own
// work afterwards. Without a manager the message is dropped.
void Wait(const char *line0, const char *line1)
{
    DialogManager *manager = theDialogManager;
    if (!manager)
        return;
    manager->PushDialog(new MessageDialog(line0, line1, 0));
    manager->ProcessDialog();
}

// Destination 1 is the clip. Missing preferences count as no clip, so the comparisons with the
// song are then skipped.
bool ToClip()
{
    const ::Prefs *p = theController ? theController->Prefs() : nullptr;
    return p && p->ImportDestination() == 1;
}

// Both conditions must hold: the archive device is a network drive and the protocol flag is not
// zero. Without preferences nothing is refused.
bool ReformatRefused()
{
    const ::Prefs *p = theController ? theController->Prefs() : nullptr;
    return p && FileSystem::IsNetworkDrive(p->ArchiveDevice()) && p->NetworkTransferProtocolFlag() != 0;
}

// Returns the message's own result, which the calling Accept passes on as its answer.
int RefuseReformat(const Dialog *from)
{
    RTXDebug::Printf("Import: can't reformat via FTP\n");
    const int system = theFileSystem ? theFileSystem->GetSystemVolumeID() : -1;
    char line[24];
    std::snprintf(line, sizeof line, "COPY FILES TO %c:", FileSystem::VolumeToLetter(system));
    return from->Message(line, "  THEN IMPORT  ", 0);
}

}  // namespace importchain

// ---- ImportFileStatusDialog ---------------------------------------------------

ImportFileStatusDialog::ImportFileStatusDialog(MorvaDirExplorer *explorer, int level, int mode)
    : FieldDialog(level, 0, 0), explorer(explorer), mode(mode), dirError(explorer ? int(explorer->InitCheck(0)) : -1)
{}

// The next browse starts in the parent folder with this one selected, and
// nothing stays queued once the list has gone.
ImportFileStatusDialog::~ImportFileStatusDialog()
{
    if (explorer && explorer->OpenParentDirectory() == err::NoError)
        (void)explorer->InitSave();
    if (Archiver *archiver = theArchiver)
        (void)archiver->DelFile(nullptr, 1);
}

void ImportFileStatusDialog::AddFields()
{
    formatField = new StaticField(kFormatId, 0, 0, "          ");
    AddField(formatField);
    AddField(new StaticField(kTrkLabelId, 10, 0, "TRK:"));
    trackField = new StaticField(kTrackId, 14, 0, "  ");
    AddField(trackField);
    nameField = new ScrollingStaticField(kNameId, 0, 1, 16, ".               ", 0);
    AddField(nameField);
}

void ImportFileStatusDialog::Initialize()
{
    FieldDialog::Initialize();
    CursorOff();
    if (dirError != 0) {
        RTXDebug::Printf("ImportFileStatusDialog dir err %d\n", dirError);
        if (explorer)
            explorer->DebugDump(0);
    } else {
        (void)explorer->SelectFirstFile(MorvaDirExplorer::kFilesOnly);
        // The -1 scrolls the line to the file name, past the folder path. After a directory error
        // nothing is selected, and the next button cancels the page.
        UpdateSelectionName(-1);
    }
    if (Controller *c = theController)
        (void)c->SetEditFlag(1);
    ShowTrack();
    // Mode 1 comes from ALL FILES, where the queue is already filled, so the format question goes
    // on top at once and this list waits beneath it.
    if (mode == 1)
        FormatStep();
}

int ImportFileStatusDialog::Shift() const { return nameField ? nameField->ShiftX() : 0; }

// An offset of -1 starts the line at the file name; another value is used as the scroll position
// itself, which lets Step keep the column the user had scrolled to.
void ImportFileStatusDialog::UpdateSelectionName(int offset)
{
    if (!explorer)
        return;
    // fileName is the key for the later lookup, add and delete calls, so it has to be set before
    // ShowTrack runs below.
    std::snprintf(fileName, sizeof fileName, "%s", importchain::SelectedFileName(explorer).c_str());
    CImportFileData found;
    // This starting value makes the label read as unknown when there is no archiver to check the
    // file.
    err::Code rc = err::FileNotFound;
    if (Archiver *archiver = theArchiver)
        rc = archiver->CheckFile(fileName, &found, 0, 0, 0, false);
    if (formatField)
        formatField->Label(FormatKnown(rc) ? importchain::FormatLabel(found.SampleRate(), found.BitsPerSample()).c_str()
                                           : "???FORMAT ");
    std::string path;
    char *relative = nullptr;
    if (explorer->GetCurrentRelativeDirPath(relative) == err::NoError && relative)
        path = relative;
    if (!path.empty())
        path += "/";
    // With the folder "Takes/Day1" the prefix is "Takes/Day1/", so the name starts at column 11.
    const int nameStart = int(path.size());
    path += fileName;
    if (nameField)
        nameField->Label(path.c_str(), offset == -1 ? nameStart : offset);
    ShowTrack();
    if (formatField)
        formatField->Show();
    if (nameField)
        nameField->ShowUTF8();
}

// The track counts from 0; -1 stands for a file that is not queued, an empty name or no archiver.
int ImportFileStatusDialog::QueuedTrack() const
{
    const Archiver *archiver = theArchiver;
    int track = -1;
    if (!archiver || !fileName[0] || !archiver->LookupFile(fileName, &track, nullptr))
        return -1;
    return track;
}

void ImportFileStatusDialog::ShowTrack()
{
    if (!trackField)
        return;
    const int track = QueuedTrack();
    char text[8] = "  ";
    // Tracks are shown counting from 1, so track 0 reads "01" and track 47 reads "48". The
    // remainder keeps the text to the two columns of the field.
    if (track >= 0)
        std::snprintf(text, sizeof text, "%02d", (track + 1) % 100);
    trackField->Label(text);
    trackField->Show();
}

// Stricter than the format label: a file with a refused rate or depth still shows its format there
// but cannot be added here.
bool ImportFileStatusDialog::OKtoAdd()
{
    Archiver *archiver = theArchiver;
    CImportFileData found;
    const err::Code rc = archiver ? archiver->CheckFile(fileName, &found, 0, 0, 0, false) : err::NoVolume;
    if (rc == err::NoError)
        return true;
    importchain::Wait("WAV HEADER ERROR", "CANT IMPORT FILE");
    RTXDebug::Printf("Import: can't select %s : %s\n", fileName, ErrorText(int(rc)));
    return false;
}

void ImportFileStatusDialog::Add(int track)
{
    Archiver *archiver = theArchiver;
    // AddFile takes a pointer, so it gets a local copy. A track of -1 names no particular track,
    // and ShowTrack then asks the queue where the file went.
    int chosen = track;
    const err::Code rc = archiver ? archiver->AddFile(fileName, &chosen, 0, 0, 0) : err::NoVolume;
    if (rc == err::NoError) {
        ShowTrack();
        return;
    }
    importchain::Wait("FILE IMPORT ERR", " CAN'T ADD FILE");
    RTXDebug::Printf("FILE IMPORT ERR: CAN'T ADD FILE\n");
    RTXDebug::Printf("ErrorCode = %04xH [%s]\n", unsigned(rc), ErrorText(int(rc)));
}

// True only if the archiver took something off, which lets callers use the result as a test of
// whether the file was queued.
bool ImportFileStatusDialog::Remove()
{
    Archiver *archiver = theArchiver;
    return archiver && fileName[0] && archiver->DelFile(fileName, 0) != 0;
}

// Returns false when the explorer cannot move, leaving the shown name alone. The arrow keys turn
// that into a message, while the wheel ignores it.
bool ImportFileStatusDialog::Step(int direction)
{
    if (!explorer)
        return false;
    const err::Code rc = direction > 0 ? explorer->SelectNextFile(MorvaDirExplorer::kFilesOnly, false)
                                       : explorer->SelectPrevFile(MorvaDirExplorer::kFilesOnly);
    if (rc != err::NoError)
        return false;
    UpdateSelectionName(Shift());
    return true;
}

void ImportFileStatusDialog::FormatStep()
{
    const Archiver *archiver = theArchiver;
    const int rate = archiver ? archiver->GetFileSampleRate() : -1;
    const int bits = archiver ? archiver->GetFileBitsPerSample() : -1;
    DialogManager *manager = theDialogManager;
    // A rate or depth of -1 means there is no single format to accept as it is. The cast gives
    // both branches of the conditional a common type, which two different dialog pointers lack.
    Dialog *next = rate == -1 || bits == -1 ? static_cast<Dialog *>(new ImportMultipleFormatDialog(Level() + 1))
                                            : new ImportDetectFormatDialog(rate, bits, Level() + 1);
    if (manager)
        manager->PushDialog(next);
    else
        delete next;
}

int ImportFileStatusDialog::ButtonPress(unsigned key)
{
    if (dirError != 0)
        return Cancel();
    if (key == kMarkOut || key == kMinus) {
        if (Remove())
            ShowTrack();
    } else if (key == kDown) {
        if (!Step(1))
            importchain::Wait("END OF DIRECTORY", "PRESS ANY BUTTON");
    } else if (key == kUp) {
        if (!Step(-1))
            importchain::Wait("TOP OF DIRECTORY", "PRESS ANY BUTTON");
    } else if (key == kSpace) {
        // Space toggles: if nothing could be removed, the file was not queued, and it is added
        // instead.
        if (Remove())
            ShowTrack();
        else if (OKtoAdd())
            Add(-1);
    } else if (key == kMarkIn || key == kPlus) {
        // A file already queued keeps its track; these keys do not add it again.
        if (QueuedTrack() < 0 && OKtoAdd())
            Add(-1);
    }
    // The track keys are 48 consecutive codes, so kTrack1 + 4 is track 4, shown as "05".
    if (key >= kTrack1 && key < kTrack1 + unsigned(kTracks)) {
        const int track = int(key - kTrack1);
        const int queued = QueuedTrack();
        if (queued == track) {
            if (Remove())
                ShowTrack();
        } else if (OKtoAdd()) {
            // Moving to another track takes the file off its old one first. This comes after
            // OKtoAdd, so a refused header leaves the old assignment in place.
            if (Remove())
                ShowTrack();
            Add(track);
        }
    } else if (const int c = Buttons::ToAscii(key); c != 0 && explorer) {
        // The typed character goes to the explorer to find the next file; if none is found, the
        // page stays as it was.
        if (explorer->SelectNextFile(char(c), MorvaDirExplorer::kFilesOnly) == err::NoError)
            UpdateSelectionName(-1);
    }
    return FieldDialog::ButtonPress(key);
}

int ImportFileStatusDialog::Wheel(int movement, unsigned counter)
{
    if (dirError == 0 && movement != 0)
        (void)Step(movement < 0 ? 1 : -1);
    return FieldDialog::Wheel(movement, counter);
}

int ImportFileStatusDialog::Accept()
{
    char *converted = nullptr;
    char *relative = nullptr;
    if (explorer) {
        (void)explorer->GetConvertedName(converted);
        (void)explorer->GetCurrentRelativeDirPath(relative);
    }
    RTXDebug::Printf("ImportFileStatusDialog::Accept()  Selected:%s   CurrentRelativeDir:%s\n",
                     converted ? converted : "", relative ? relative : "");
    // The base's finishing: the page itself stays under the next step.
    (void)Dialog::Accept();
    Archiver *archiver = theArchiver;
    // With an empty queue the file on show is queued by itself, so a single file can be accepted
    // without choosing a track first.
    if (archiver && archiver->CountFiles(-1) == 0 && OKtoAdd())
        Add(-1);
    // Counted again because the attempt above may have been refused.
    if (!archiver || archiver->CountFiles(-1) == 0) {
        importchain::Wait(" NO VALID FILES ", "PRESS ANY BUTTON");
        return Continue();
    }
    FormatStep();
    return Continue();
}
