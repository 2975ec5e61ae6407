// Controller: the settings that do more than store one value: the file
// names with their lengths, the default disk notes name, the double-click
// window of the wind keys, the screen saver lock and the track masks mapped
// between logical and physical tracks.
#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"

namespace {

// Copies at most `keep` characters of `text` and terminates the buffer
// (keep + 1 bytes); a null text stores an empty name.
void StoreName(char *buffer, size_t keep, const char *text)
{
    size_t n = text ? strnlen(text, keep) : 0;
    if (n)
        std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

// The double-click window of the wind keys, in microseconds.
constexpr long long kDoubleClickMicros = 500000;
// The longest default notes name before DiskNotesFileName trims to 31.
constexpr size_t kDefaultNotesLength = 27;

}  // namespace

void Controller::ImageName(const char *name) { StoreName(imageName, kNameLength, name); }
void Controller::ArchiveDirName(const char *name) { StoreName(archiveDirName, kNameLength, name); }
void Controller::ArchiveFileName(const char *name) { StoreName(archiveFileName, kNameLength, name); }
void Controller::ProjNotesFileName(const char *name) { StoreName(projNotesFileName, kNameLength, name); }
void Controller::DiskNotesFileName(const char *name) { StoreName(diskNotesFileName, kNameLength, name); }
void Controller::ZipFileName(const char *name) { StoreName(zipFileName, kNameLength, name); }
void Controller::NewProjectTemplate(const char *name) { StoreName(newProjectTemplate, kTemplateLength, name); }

void Controller::DefaultDiskNotesFileName(int volume)
{
    // Buffer sizes as the file system fills them.
    char vendor[9] = {}, product[17] = {}, revision[9] = {}, serial[40] = {}, name[30] = {};
    if (!theFileSystem || theFileSystem->GetDeviceInfo(volume, vendor, product, revision, serial, name) != 0) {
        std::strcpy(vendor, "DEVICE");
        std::strcpy(serial, "XXX");
    }
    vendor[sizeof vendor - 1] = 0;
    serial[sizeof serial - 1] = 0;
    FileSystem::StripTrailingBlanks(vendor, int(std::strlen(vendor)));
    FileSystem::StripTrailingBlanks(serial, int(std::strlen(serial)));
    char text[sizeof vendor + sizeof serial + 2];
    std::snprintf(text, sizeof text, "%s_%s", vendor, serial);
    text[kDefaultNotesLength] = 0;
    DiskNotesFileName(text);
}

bool Controller::IsDoubleClick(long long time) const
{
    long long last = LastWindKeyTime();
    return time < last || time - last < kDoubleClickMicros;
}

void Controller::ScreenSaverLock(int lock)
{
    if (theRovazUriz)
        theRovazUriz->ScreenSaverLock(lock != 0);
    screenSaverLock.store(lock, std::memory_order_relaxed);
    if (!theGrafix)
        return;
    if (lock)
        theGrafix->SetSaver();
    else
        theGrafix->ResetSaver();
}

void Controller::ChangeTrack(int track)
{
    if (track < 0 || track >= 48)
        return;
    // Other threads set bits too: one whole-mask exchange per change.
    PhysicalChannelMask old = changedTracks.load(std::memory_order_relaxed);
    PhysicalChannelMask next;
    do {
        next = old;
        next.SetTrack(track);
    } while (!changedTracks.compare_exchange_weak(old, next, std::memory_order_relaxed));
}

LogicalChannelMask Controller::TrackSelectMask() const
{
    return Physical2LogicalMask(trackSelectMask.load(std::memory_order_relaxed));
}

// ---- sync settings ---------------------------------------------------------

int Controller::SmpteRate() const
{
    int code = SyncTimecodeRate();
    return code >= 0 && code <= 7 ? code : 5;
}

int Controller::SyncFreewheelFrames() const { return Prefs()->FreewheelFrames(); }
void Controller::SyncFreewheelFrames(int frames) { Prefs()->FreewheelFrames(frames); }
int Controller::SyncVideoRef() const { return Prefs()->VideoRef(); }
void Controller::SyncVideoRef(int rate) { Prefs()->VideoRef(rate); }
int Controller::SyncBiphaseRate() const { return Prefs()->BiphaseRate(); }
void Controller::SyncBiphaseRate(int rate) { Prefs()->BiphaseRate(rate); }
int Controller::SyncBiphaseBus() const { return Prefs()->BiphaseBus(); }
void Controller::SyncBiphaseBus(int bus) { Prefs()->BiphaseBus(bus); }
int Controller::SyncSource() const { return Prefs()->SlaveSync(); }
