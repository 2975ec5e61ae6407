// The import chain's start page (ImportDialogs.h): checks, sizes, asks and
// hands the queued files to the archiver.
#include <cstdio>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/ExportWriteDialog.h"
#include "dialog/ImportDialogs.h"
#include "engine/RI8.h"
#include "file/CImportFileData.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/ChannelMask.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/sony/SonyTransceiver.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "util/CDList.h"
#include "volume/FileVolume.h"

namespace {

// Count walks track indexes 0 to 47, one file list for each.
constexpr int kTracks = 48;
// Proceed turns the byte total into whole blocks with this, dropping the remainder: 1,300 bytes
// count as 2 blocks.
constexpr uint64_t kBlockBytes = 512;
// The edit the controller prepares before a clip import.
constexpr int kImportEdit = 10;

::Prefs *P() { return theController ? theController->Prefs() : nullptr; }

std::string Size(long long bytes)
{
    char text[16] = {};
    FileSystem::SizeString(text, bytes);
    return text;
}

}  // namespace

namespace importchain {

// Scales by sample width first and by rate second, multiplying before dividing in 64 bits so that
// little precision is lost. 1,000,000 bytes going from 24 to 16 bits become 666,666, and going on
// from 48000 to 96000 they become 1,333,332. A width or rate of zero or less skips its step, which
// also rules out dividing by zero.
uint64_t TargetBytes(uint32_t dataLength, int bits, int targetBits, int rate, int targetRate)
{
    uint64_t bytes = dataLength;
    if (bits > 0 && targetBits > 0 && targetBits != bits)
        bytes = bytes * uint64_t(targetBits) / uint64_t(bits);
    if (rate > 0 && targetRate > 0 && targetRate != rate)
        bytes = bytes * uint64_t(targetRate) / uint64_t(rate);
    return bytes;
}

// The limit follows each queued track's first file's target rate: at double
// and quadruple rates a track takes two or four channels, so fewer remain.
// A file counts once, on its start track.
Tally Count()
{
    Tally tally;
    Archiver *archiver = theArchiver;
    Controller *c = theController;
    if (!archiver || !c)
        return tally;
    // This is the machine's physical track count, which the loop divides by the channels each
    // logical track needs.
    const int physical = c->NumPhysicalTracks();
    for (int t = 0; t < kTracks; ++t) {
        CDList<CImportFileData> *list = archiver->ImportFileList(t);
        CImportFileData *first = list ? list->peekHead() : nullptr;
        if (!first)
            continue;
        const int perTrack = c->PhysicalTracksPerLogicalTrack(first->TargetSampleRate());
        // The limit is rewritten at each track that has files, so the last such track decides the
        // value returned. 48 physical tracks at two per track give 24. A count of zero or less is
        // taken as one to keep the division valid.
        tally.limit = physical / (perTrack > 0 ? perTrack : 1);
        // Indexes start at 0, so with a limit of 24 the tracks 0 to 23 are used and index 24 is
        // the first one beyond. Files queued there add nothing to the byte total.
        if (t >= tally.limit) {
            ++tally.beyond;
            continue;
        }
        ++tally.used;
        for (CImportFileData *e = first; e; e = list->next(e))
            if (e->StartTrack() == t)
                tally.bytes += TargetBytes(uint32_t(e->DataLength()), e->BitsPerSample(), e->TargetBitsPerSample(),
                                           e->SampleRate(), e->TargetSampleRate());
    }
    return tally;
}

}  // namespace importchain

// ---- ImportDialog -------------------------------------------------------------

ImportDialog::ImportDialog(const char *title, int level) : TapeDialog(title, level) { HoldTracks(); }

// The result may be negative, and Fits relies on that to report the full shortfall. 1,000,000 free
// bytes with 2,000 KB reserved give -1,048,000. The cast comes before the multiplication so that
// the product is formed in 64 bits.
long long ImportDialog::Room(long long freeBytes, unsigned long reserveKB)
{
    return freeBytes - (long long)reserveKB * 1024;
}

// On failure the user has already been told why when this returns false, so the caller just
// leaves.
bool ImportDialog::DeviceThere()
{
    Archiver *archiver = theArchiver;
    if (archiver && !archiver->NoDevice())
        return true;
    ::Prefs *p = P();
    // Missing preferences read as 0 and lead to the "PREF NOT SET" text.
    const int preferred = p ? p->ArchiveDevice() : 0;
    if (preferred > 0) {
        char line[24];
        std::snprintf(line, sizeof line, " ID%2d NOT FOUND", preferred);
        (void)Message(" ARCHIVE DEVICE", line, 1);
    } else {
        (void)Message(" ARCHIVE DEVICE", "  PREF NOT SET", 1);
    }
    return false;
}

// The size or time question; a device never timed (rate 0) has no rate to
// divide by, so it is asked the size.
bool ImportDialog::Proceed(uint64_t bytes)
{
    ::Prefs *p = P();
    const int show = p ? p->ShowBackupSize() : 0;
    // Any setting other than 1 or 2 means no question, and the import goes on as if confirmed.
    if (show != 1 && show != 2)
        return true;
    Archiver *archiver = theArchiver;
    const long rate = archiver ? archiver->DeviceXferRate() : 0;
    const std::string question = ExportDialog::QuestionText(bytes / kBlockBytes, bytes, show, rate);
    return Confirm(question.c_str(), "PROCEED?", 1, "NO", "YES") == 1;
}

// A missing engine or volume counts as no free space, so then only an import of zero bytes fits.
bool ImportDialog::Fits(uint64_t bytes)
{
    RI8 *engine = theRI8;
    FileVolume *volume = engine ? engine->SaveVolume() : nullptr;
    const long long freeBytes = volume ? volume->FreeBytes() : 0;
    const long long room = Room(freeBytes < 0 ? 0 : freeBytes, engine ? engine->ReservedDiskSpace(volume) : 0);
    // The sign is tested first, because a negative room cast to unsigned would become huge and let
    // any import pass.
    if (room >= 0 && bytes <= uint64_t(room))
        return true;
    // A negative room is added on top of the import's own size. 5,000,000 bytes need 3,000,000
    // more with a room of 2,000,000, but 6,048,000 more with a room of -1,048,000.
    const long long shortfall = (long long)(bytes - uint64_t(room < 0 ? 0 : room)) + (room < 0 ? -room : 0);
    const std::string size = Size(shortfall);
    RTXDebug::Printf("AUDIO DISK FULL %s\n", size.c_str());
    importchain::Wait("AUDIO DISK FULL", (size + " XTRA REQ'D").c_str());
    return false;
}

void ImportDialog::Start()
{
    Controller *c = theController;
    if (importchain::ToClip()) {
        Line0("IMPORT TO CLIP:");
        Refresh();
        if (c)
            (void)c->PreEdit(kImportEdit);
        Step("PreEdit");
    } else {
        Line0("IMPORT TO PROJ:");
        Refresh();
    }
    // This object lives until the function returns, so it spans the lock, the remote switches and
    // the import call.
    BlinkOpBlock blink(this, "");
    Archiver *archiver = theArchiver;
    if (FileSystem *fs = theFileSystem; fs && archiver)
        (void)fs->Lock(archiver->Device(), nullptr);
    Step("Lock");
    // Both remote control inputs are switched off before the archiver starts, and they are still
    // off when this function returns.
    if (MIDIReceiver *midi = theMIDIReceiver)
        midi->EnableMMC(0);
    if (SonyTransceiver *sony = theSonyTransceiver)
        sony->Enable(0);
    Step("MachineControlOff");
    // A nonzero result is a refusal. It goes to the debug log, not to a message on the panel.
    if (archiver && archiver->Import() != 0)
        RTXDebug::Printf("ImportDialog: the archiver refused the import\n");
    Step("Import");
}

// The inner scope ends the blinking text before the closing message is put up.
void ImportDialog::CancelPath()
{
    {
        BlinkOpBlock blink(this, "   CANCELLING   ");
        if (Controller *c = theController)
            (void)c->RefreshWaves();
        if (Archiver *archiver = theArchiver)
            (void)archiver->Reset();
    }
    (void)Message("IMPORT CANCELLED", nullptr, 1);
}

// The checks up to the device test return without touching the archiver or transport. Once the
// reset block has run, each refusal leaves through CancelPath instead.
void ImportDialog::Initialize()
{
    TapeDialog::Initialize();
    Controller *c = theController;
    Archiver *archiver = theArchiver;
    if (!theRI8 || !theRI8->MountedFlag()) {
        (void)Message("NO DISKS MOUNTED", nullptr, 1);
        return;
    }
    if (FileSystem::MirrorActive()) {
        (void)Message("  CAN'T IMPORT  ", " IN DISK MIRROR ", 1);
        return;
    }
    if (!DeviceThere() || !c || !archiver)
        return;
    {
        BlinkOpBlock blink(this, "");
        (void)archiver->Reset();
        (void)c->Stop(0);
        (void)c->TrackSolo(0, -1);
        LogicalChannelMask none;
        (void)c->SetEditMask(&none, 0);
        archiver->ArchiveTracks(none);
        (void)c->DirtyState(Controller::kDirtySystem);
        (void)c->SaveState(0);
    }
    // The tally is taken after the archiver's reset, so it describes the queue that Start will
    // import.
    const importchain::Tally tally = importchain::Count();
    // This covers an empty queue as well as one whose tracks all lie beyond the limit.
    if (tally.used == 0) {
        char line[24];
        std::snprintf(line, sizeof line, "IMPORT TO 1 - %d", tally.limit);
        importchain::Wait(line, "PRESS ANY BUTTON");
        CancelPath();
        return;
    }
    if (tally.beyond > 0) {
        char line[24];
        std::snprintf(line, sizeof line, " %d TRACKS ONLY", tally.limit);
        // Going on needs no new tally, since the bytes already leave out the tracks beyond the
        // limit.
        if (Confirm(line, "PROCEED?", 1, "NO", "YES") != 1) {
            CancelPath();
            return;
        }
    }
    // The order matters: space is checked after the user agrees, and Fits shows its own disk full
    // message before the cancel path runs.
    if (!Proceed(tally.bytes) || !Fits(tally.bytes)) {
        CancelPath();
        return;
    }
    Start();
}
