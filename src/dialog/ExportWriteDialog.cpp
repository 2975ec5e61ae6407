/*
 * Takes an export or backup from its first checks to the start of the write. Initialize runs the
 * steps from top to bottom and returns at the first refusal, so Start is reached only after the
 * mount, device, size and question checks have passed. The block count read from the archiver
 * after marking feeds both the space checks and the question. The controller, archiver, file
 * system and display are global pointers, tested for null before use. Refusals that come after
 * marking go through CancelPath, which resets the archiver.
 */
#include "dialog/ExportWriteDialog.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "model/DataSet.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/sony/SonyTransceiver.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTime.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kBackupFormat = 5;
constexpr int kImageWriteMode = 2;
constexpr int kCDAudioType = 2;
constexpr uint64_t kBlockBytes = 512;
constexpr long kCDRate = 44100;
constexpr int kCDBits = 16;

// Guards startHook, which OnStart replaces and StartStep reads.
std::mutex hookLock;
ExportDialog::StartHook startHook;

// The hook is copied under the lock and called after its release, so a hook may itself call
// OnStart without deadlocking on hookLock. An empty hook is skipped, because calling an empty
// std::function throws.
void StartStep(const char *step)
{
    ExportDialog::StartHook hook;
    {
        std::lock_guard<std::mutex> hold(hookLock);
        hook = startHook;
    }
    if (hook)
        hook(step);
}

::Prefs *P() { return theController ? theController->Prefs() : nullptr; }

// Pushes a page on top (a refusal's first page over the cancel message).
void Push(Dialog *dialog)
{
    // The page's ownership ends here for the caller: with no manager to push it on, it is deleted
    // at once.
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

std::string Size(long long bytes)
{
    char text[16] = {};
    FileSystem::SizeString(text, bytes);
    return text;
}

// A CD-audio export of a song that is not 16-bit 44.1 kHz is converted.
bool Reformats(const ::Song *song)
{
    const ::Prefs *p = P();
    // A 16-bit song at 48000 counts, and so does a 24-bit one at 44100. Without preferences or a
    // song the answer is false.
    return p && song && p->ExportType() == kCDAudioType && (song->AudioFormat() != 0 || song->SampleRate() != kCDRate);
}

}  // namespace

// ---- ExportDialog -----------------------------------------------------------

void ExportDialog::OnStart(StartHook hook)
{
    std::lock_guard<std::mutex> hold(hookLock);
    startHook = std::move(hook);
}

// Each step multiplies before it divides, so only the quotient loses a fraction. For 3000 blocks
// of 24-bit at 48000, 3000 x 16 / 24 gives 2000, then 2000 x 44100 / 48000 gives 1837. A format
// other than 2 is counted as 16-bit and skips the first step.
uint64_t ExportDialog::CDAudioBlocks(uint64_t blocks, int audioFormat, long rate)
{
    const uint64_t bits = audioFormat == 2 ? 24 : kCDBits;
    if (bits != kCDBits)
        blocks = blocks * kCDBits / bits;
    // A rate of 0 or less leaves the count as it is, which also keeps a zero out of the division.
    if (rate > 0 && rate != kCDRate)
        blocks = blocks * uint64_t(kCDRate) / uint64_t(rate);
    return blocks;
}

// The ending shrinks as the name grows, so names of up to 8 characters stay within 16 columns: 6 +
// 10, 7 + 9 and 8 + 8. A null name gives the ending alone.
std::string ExportDialog::CancelText(const char *operation)
{
    const size_t length = operation ? std::strlen(operation) : 0;
    const char *format = length <= 6 ? "%s CANCELLED" : length == 7 ? "%s CANCEL'D" : "%s CANCL'D";
    char text[48];
    std::snprintf(text, sizeof text, format, operation ? operation : "");
    return text;
}

long ExportDialog::Minutes(uint64_t blocks, long rate)
{
    if (rate <= 0)
        return 0;
    // Two 512-byte blocks make one KB, so 120000 blocks at 500 KB/s are 60000 KB, 120 seconds, 2
    // minutes. The divisions truncate: 119 seconds reads as 1 minute.
    const uint64_t minutes = blocks / 2 / uint64_t(rate) / 60;
    return minutes < 1 ? 1 : long(minutes);
}

// The update-tracks semaphore is held from here until the job ends: the
// page lives on one task (the dialog manager's), which owns it meanwhile.
ExportDialog::ExportDialog(const char *title, int level) : TapeDialog(title, level) { HoldTracks(); }

ExportDialog::~ExportDialog()
{
    // Runs whether the write was started or cancelled, but touches the system volume's explorer
    // only in disc image mode.
    Controller *c = theController;
    FileSystem *fs = theFileSystem;
    if (c && fs && c->ArchiveWriteMode() == kImageWriteMode)
        if (MorvaDirExplorer *explorer = fs->DirExplorer(fs->GetSystemVolumeID()))
            explorer->InitClear();
}

bool ExportDialog::DeviceThere()
{
    Archiver *archiver = theArchiver;
    if (archiver && !archiver->NoDevice())
        return true;
    ::Prefs *p = P();
    const int preferred = p ? p->ArchiveDevice() : 0;
    if (preferred > 0) {
        // The 24 bytes hold even the largest ID: 3 characters, 10 digits, 10 more characters and
        // the NUL.
        char line[24];
        std::snprintf(line, sizeof line, " ID%2d NOT FOUND", preferred);
        (void)Message(" ARCHIVE DEVICE", line, 1);
    } else {
        (void)Message(" ARCHIVE DEVICE", "  PREF NOT SET", 1);
    }
    return false;
}

bool ExportDialog::FitsTheMedia(uint64_t bytes)
{
    Controller *c = theController;
    FileSystem *fs = theFileSystem;
    // Only a disc image is measured here; in the other write modes the answer is true without a
    // look at the free space.
    if (!c || !fs || c->ArchiveWriteMode() != kImageWriteMode)
        return true;
    FileVolume *disc = fs->Volume(FileSystem::UseHostConnectedDVD());
    const long long discFree = disc ? disc->FreeBytes() : 0;
    // The negative test comes first because a negative count cast to unsigned would look enormous
    // and let the data through. A missing disc counts as 0 bytes free, so a write that isn't empty
    // is refused.
    if (discFree < 0 || bytes > uint64_t(discFree)) {
        const long long over = (long long)(bytes - uint64_t(discFree < 0 ? 0 : discFree));
        RTXDebug::Printf("Can't add file: %s over %s limit\n", Size(over).c_str(), Size(discFree).c_str());
        CancelPath();
        Push(new MessageDialog("DATA DOESN'T FIT", (Size(over) + " OVER LIMIT").c_str(), 0));
        return false;
    }
    FileVolume *system = fs->Volume(fs->GetSystemVolumeID());
    const long long systemFree = system ? system->FreeBytes() : 0;
    // The system volume must have room for twice the write: with 300 MB to write and 500 MB free,
    // 600 MB is needed and 100 MB is reported missing.
    if (systemFree < 0 || 2 * bytes > uint64_t(systemFree)) {
        const long long missing = (long long)(2 * bytes - uint64_t(systemFree < 0 ? 0 : systemFree));
        // Seven characters of the name keep the line at 15 columns: a blank, the letter, the
        // colon, the name and " FULL".
        const std::string name = fs->GetSystemVolumeVolName().substr(0, 7);
        const char letter = FileSystem::VolumeToLetter(fs->GetSystemVolumeID());
        char line[24];
        std::snprintf(line, sizeof line, " %c:%s FULL", letter, name.c_str());
        RTXDebug::Printf("%c:%s FULL %s\n", letter, name.c_str(), Size(missing).c_str());
        CancelPath();
        Push(new MessageDialog(line, (Size(missing) + " XTRA REQ'D").c_str(), 0));
        return false;
    }
    return true;
}

std::string ExportDialog::QuestionText(uint64_t blocks, uint64_t bytes, int show, long rate)
{
    char line[32];
    if (show == 2 && rate > 0) {
        const long minutes = Minutes(blocks, rate);
        std::snprintf(line, sizeof line, minutes == 1 ? "%ld MINUTE" : "%ld MINUTES", minutes);
    } else {
        // A device never timed has no rate to divide by: the size is asked.
        std::snprintf(line, sizeof line, " %s REQUIRED", Size((long long)bytes).c_str());
    }
    return line;
}

bool ExportDialog::Proceed(uint64_t blocks, uint64_t bytes)
{
    ::Prefs *p = P();
    const int show = p ? p->ShowBackupSize() : 0;
    // Any other setting asks nothing and lets the write go on.
    if (show != 1 && show != 2)
        return true;
    Archiver *archiver = theArchiver;
    const long rate = archiver ? archiver->DeviceXferRate() : 0;
    return Confirm(QuestionText(blocks, bytes, show, rate).c_str(), "PROCEED?", 1, "NO", "YES") == 1;
}

void ExportDialog::Start()
{
    // Lives until the end of the method, so it spans the lock, the machine control changes and the
    // Export call.
    BlinkOpBlock blink(this);
    Controller *c = theController;
    if (theDisplay && c && Reformats(c->Song()))
        theDisplay->Lcd()->WriteString(0, 0, "  REFORMATTING  ", 1);
    Archiver *archiver = theArchiver;
    if (FileSystem *fs = theFileSystem; fs && archiver)
        (void)fs->Lock(archiver->Device(), nullptr);
    StartStep("Lock");
    if (MIDIReceiver *midi = theMIDIReceiver)
        midi->EnableMMC(0);
    if (SonyTransceiver *sony = theSonyTransceiver)
        sony->Enable(0);
    StartStep("MachineControlOff");
    if (archiver && archiver->Export() != 0)
        RTXDebug::Printf("ExportDialog: the archiver refused the write\n");
    // Reports that the call was made, not that it succeeded; a refusal goes to the debug log.
    StartStep("Export");
}

void ExportDialog::CancelPath()
{
    {
        // The inner scope destroys this block before the cancel message below is shown.
        BlinkOpBlock blink(this, "   CANCELLING   ");
        if (Controller *c = theController)
            (void)c->RefreshWaves();
        if (Archiver *archiver = theArchiver)
            (void)archiver->Reset();
    }
    (void)Message(CancelText(ShortName()).c_str(), nullptr, 1);
}

void ExportDialog::Initialize()
{
    TapeDialog::Initialize();
    Controller *c = theController;
    Archiver *archiver = theArchiver;
    if (!theRI8 || !theRI8->MountedFlag()) {
        (void)Message("NO DISKS MOUNTED", nullptr, 1);
        return;
    }
    // DeviceThere is tested first so that its own message appears. Past this line c and archiver
    // are known to be non-null, and the rest of the method uses them unchecked.
    if (!DeviceThere() || !c || !archiver)
        return;
    {
        BlinkOpBlock blink(this, "");
        (void)c->Stop(0);
        (void)c->TrackSolo(0, -1);
        (void)c->SaveState(0);
    }
    // With grouping off the log gives 1 dataset however many projects are selected. With it on, a
    // backup logs the archiver's count and an export the system's.
    const int selected = archiver->SelectedProjectCount();
    const bool backup = c->ArchiveFormat() == kBackupFormat;
    if (backup) {
        RTXDebug::Printf("Backup %d projects in %d dataset(s)\n", selected, archiver->Grouping() ? selected : 1);
    } else {
        ::System *system = c->System();
        const int grouped = system ? system->Projects()->SelectedCount() : 0;
        RTXDebug::Printf("Export %d projects in %d dataset(s)\n", selected, archiver->Grouping() ? grouped : 1);
    }
    {
        BlinkOpBlock blink(this, " MARKING FILES  ");
        MarkProjects(&blink, false, true, backup, true);
        if (DataSet *set = archiver->DataSet())
            set->BackupTime(RTXTime::GetDOSDateTime(nullptr));
    }
    // Must be read after MarkProjects, since the total is that of the marked blocks.
    uint64_t blocks = archiver->TotalBlockCount();
    const ::Prefs *p = P();
    if (const ::Song *song = c->Song(); song && p && p->ExportType() == kCDAudioType)
        blocks = CDAudioBlocks(blocks, song->AudioFormat(), song->SampleRate());
    RTXDebug::Printf("Total: %08x blocks marked\n", unsigned(blocks));
    // Done before the exits for an empty, oversized or declined write, so none of them has to
    // clear the marks itself.
    if (RI8 *engine = theRI8)
        (void)engine->ClearMarks();
    // Also taken when the CD conversion truncates to nothing, as 1 block x 16 / 24 gives 0.
    if (blocks == 0) {
        RTXDebug::Printf("Nothing to export\n");
        CancelPath();
        Push(new MessageDialog("NO AUDIO SELECTD", "PRESS ANY BUTTON", 0));
        return;
    }
    const uint64_t bytes = blocks * kBlockBytes;
    // FitsTheMedia has already run CancelPath when it answers false. Proceed has not, so that is
    // done below for a NO.
    if (!FitsTheMedia(bytes))
        return;
    if (!Proceed(blocks, bytes)) {
        CancelPath();
        return;
    }
    Start();
}
