// Controller: bringing the audio disks into use and out of use (mount,
// unmount, shut-down) and the system reset they end with.
//
// Each operation first passes itself to the link's slaves and then holds
// the link guard, so the transport stops and saves made inside are not
// broadcast a second time.
#include <cstdio>
#include <cstring>
#include <string>

#include "control/Controller.h"
#include "engine/EmergencyExit.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/LongOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "volume/FileVolume.h"

namespace {

// Files of the older software generation: a disk holding any of them is
// converted before use.
constexpr const char *kOldGenerationPatterns[] = {"\\PROJECTS\\PROJ*.TXT", "\\RECOVERY\\PROJ*.TXT", "\\AUDIO\\*.~ND"};
constexpr int kVolumeIDs = 36;
constexpr int kConvertDisk = 0x1;

// The shut-down flag word: the engine's emergency exit, the monitor mute,
// and the save form in the remaining bits.
constexpr int kMonitorMute = 0x8000;
constexpr int kSaveFormBits = 0x3FFF;

// The disk notes document: its folder under the system-files folder while
// the disk is mounted, and under "\USER" on the disk itself afterwards.
constexpr const char *kDiskInfoFolder = "Disk Info Files";
constexpr const char *kUserFolder = "\\USER";
constexpr const char *kHostCopyExtensions[] = {".TXT", ".PDF"};
constexpr int kPathSize = 1024;

void RemoveIfThere(const char *path, bool logged)
{
    if (!theFileSystem->IsFile(path, 0))
        return;
    if (logged)
        RTXDebug::Printf("Delete %s\n", path);
    // A copy that cannot be removed is written over or left: the notes are
    // not worth failing the operation for.
    (void)theFileSystem->RemoveFile(path);
}

}  // namespace

// The notes name comes from what a drive reports (vendor and serial): it
// becomes one file name, never a path. Path separators, the drive colon
// and unprintable characters become '_', and so does every dot of a run
// of two or more dots, so no ".." component can climb out of the folder.
std::string Controller::SafeFileName(const char *name)
{
    std::string out = name ? name : "";
    for (char &c : out) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '/' || c == '\\' || c == ':')
            c = '_';
    }
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == '.' && out[i + 1] == '.') {
            size_t end = i;
            while (end < out.size() && out[end] == '.')
                out[end++] = '_';
            i = end;
        }
    return out.empty() ? std::string("_") : out;
}

// ---- mount -----------------------------------------------------------------

void Controller::ScanOldGenerationFiles()
{
    for (const char *pattern : kOldGenerationPatterns)
        for (int id = 0; id < kVolumeIDs; ++id) {
            FileVolume *volume = theRI8->Volume(id);
            if (volume && volume->IsFile(pattern, 0)) {
                ConvertMask(ConvertMask() | kConvertDisk);
                RTXDebug::Printf("Converting systems due to %c:\\%s\n", volume->DriveLetter(), pattern + 1);
            }
        }
}

// Brings the engine's volumes up; a mount that fails is taken down again.
err::Code Controller::MountEngine()
{
    // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
    (void)DoStop(0);
    err::Code status = theRI8->Mount();
    bool failed = status != err::NoError;
    if (!failed)
        ScanOldGenerationFiles();
    // On the hardware the projects live on the save volume: without it the
    // disks are of no use.
    FileVolume *save = theRI8->SaveVolume();
    if (theRI8->IsReal() && !(save && save->IsMounted()))
        failed = true;
    else
        RTXDebug::Printf("***Setting maximum slip samples to %xH\n", unsigned(MaxSlipSamples()));
    if (failed) {
        // The mount has failed already: its own status is what is reported.
        (void)DoUnmount(0, 0);
        if (status == err::NoError)
            status = err::UnknownError;
    }
    return status;
}

// The host copy of the disk notes document, in the system-files folder of
// the system volume: its path without extension, or false when the folder
// cannot be had.
bool Controller::HostDiskNotesBase(int volumeID, char *out, size_t size)
{
    if (!theFileSystem)
        return false;
    DefaultDiskNotesFileName(volumeID);
    DiskNotesFormat(0);
    char letter[kPathSize] = {}, base[kPathSize] = {}, folder[kPathSize] = {};
    if (theFileSystem->GetSystemPath(letter, base, folder, kDiskInfoFolder) != err::NoError)
        return false;
    std::snprintf(out, size, "%s:%s/%s/%s", letter, folder, kDiskInfoFolder, SafeFileName(DiskNotesFileName()).c_str());
    return true;
}

void Controller::RefreshHostDiskNotes()
{
    FileVolume *save = theRI8->SaveVolume();
    char path[kPathSize];
    if (!save || !HostDiskNotesBase(save->VolumeID(), path, sizeof path - 8))
        return;
    std::strcat(path, ".TXT");
    RemoveIfThere(path, false);
    // The document is a courtesy copy: a failure is logged by its writer.
    (void)DoMakeDiskNotesDoc(path, false);
}

err::Code Controller::DoMount()
{
    ConvertMask(0);
    if (theRovazUriz)
        theRovazUriz->Mount(0, 0, 0);
    RovazUrizBlock linkGuard;
    if (!theRI8)
        return err::UnknownError;
    err::Code status = theRI8->MountedFlag() ? err::NoError : MountEngine();
    bool failed = status != err::NoError;
    // The preferences are saved whatever happened: the device the last
    // run was asked to boot from is forgotten once the disks were tried.
    Prefs()->BeOSDevice(-1);
    if (err::Code rc = SavePrefs(1))
        RTXDebug::Printf("Mount: preferences not saved (%d)\n", int(rc));
    if (status == err::NoError)
        status = ResetSystemAndSong(1);
    if (!failed)
        RefreshHostDiskNotes();
    return status;
}

// ---- unmount ---------------------------------------------------------------

void Controller::WriteDiskNotesToDisk(FileVolume *save)
{
    if (!theFileSystem || !save)
        return;
    std::string folder = std::string(1, save->DriveLetter()) + ":" + kUserFolder + "/" + kDiskInfoFolder;
    // A folder that cannot be made shows in the document's own failure.
    if (!theFileSystem->IsFile(folder.c_str(), 0x10))
        (void)theFileSystem->CreateDir(folder.c_str(), 0x10, true);
    std::string path = folder + "/" + SafeFileName(DiskNotesFileName()) + ".TXT";
    RemoveIfThere(path.c_str(), false);
    (void)DoMakeDiskNotesDoc(path.c_str(), false);
}

void Controller::RemoveHostDiskNotes(int volumeID)
{
    char base[kPathSize], path[kPathSize + 8];
    if (!HostDiskNotesBase(volumeID, base, sizeof base))
        return;
    for (const char *extension : kHostCopyExtensions) {
        std::snprintf(path, sizeof path, "%s%s", base, extension);
        RemoveIfThere(path, true);
    }
}

err::Code Controller::DoUnmount(int unmountMode, int writeNotes)
{
    err::Code status = err::NoError;
    int volumeID = -1;
    if (theRI8 && theRI8->MountedFlag()) {
        FileVolume *save = theRI8->SaveVolume();
        if (save)
            volumeID = save->VolumeID();
        // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
        (void)DoStop(0);
        RTXSemaphoreBlock hold(Grafix::SongSem());
        if (writeNotes)
            WriteDiskNotesToDisk(save);
        status = theRI8->Unmount(unmountMode);
    }
    if (status == err::NoError)
        status = ResetSystemAndSong(0);
    NewTempSong();
    if (theRI8 && !theRI8->MountedFlag() && writeNotes && volumeID != -1)
        RemoveHostDiskNotes(volumeID);
    return status;
}

// ---- shut-down -------------------------------------------------------------

err::Code Controller::DoShutdown(LongOpBlock *progress, int flags, int unmountMode, int writeNotes)
{
    // Whatever the caches hold reaches the disks before anything else.
    (void)RTXSystem::SyncCommand();
    if (theRovazUriz)
        theRovazUriz->Mount(1, unmountMode, flags);
    RovazUrizBlock linkGuard;
    if (flags & kEmergencyExit)
        RI8_EmergencyExit();
    // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
    (void)DoStop(0);
    if ((flags & kMonitorMute) && theRI8)
        (void)theRI8->MonitorMute(0);
    flags &= kSaveFormBits;
    if (progress)
        progress->Printf("  SAVING STATE  ");
    // A failed save is logged by the save itself; the shut-down goes on
    // and reports the unmount.
    (void)DoSaveState(flags);
    if (flags != 0 && theRI8 && theRI8->MountedFlag()) {
        (void)DoMakeAllProjNotesDocs(progress);
        (void)DoMakePortable(progress);
    }
    if (progress)
        progress->Printf("   UNMOUNTING   ");
    return DoUnmount(unmountMode, writeNotes);
}

// ---- system reset ----------------------------------------------------------

err::Code Controller::ResetSystemAndSong(int newSong)
{
    RTXSemaphoreBlock hold(Grafix::SongSem());
    ClearDirtyMask();
    err::Code status = LoadSystem();
    if (status == err::FileNotFound)
        status = err::NoError;
    (void)RecallSystemSettings();
    if (newSong) {
        NewSong();
    } else {
        if (::Song *current = Song())
            current->Reset(1);
        for (int track = 0; track < 48; ++track)
            ChangeTrack(track);
    }
    projectLoaded = 0;
    if (status == err::NoError) {
        Update();
        if (theRI8)
            (void)theRI8->UpdateVolumes();
    } else if (theRI8 && theRI8->MountedFlag()) {
        // A system that cannot be read leaves nothing to work on: the
        // volumes go down, so no later save writes over what is there.
        (void)theRI8->Unmount(0);
    }
    ReCue();
    return status;
}
