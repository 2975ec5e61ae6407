/*
 * Plays audio CDs through a drive object that Init opens and Exit lets go. Operations on the drive
 * first consult a shared device-state word: in a blocking state the int methods return that state
 * and the bool queries return false, without touching the drive. Playback checks its track range
 * against the disc's table of contents before starting. Failed drive calls mostly leave their
 * errno text in a buffer, which is kept until it is fetched or overwritten.
 */
#include "shell/CDPlayer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "bgtask/BackgroundTaskManager.h"
#include "platform/CDDevice.h"
#include "rtx/RTXDebug.h"

CD_Player *theCD_Player = nullptr;

namespace {

std::mutex sourceMutex;
CD_Player::DeviceSource &Source()
{
    // Built on first use, so a source can be set during static initialisation too. Callers hold
    // sourceMutex while using the reference.
    static CD_Player::DeviceSource source;
    return source;
}

}  // namespace

void CD_Player::SetDeviceSource(DeviceSource source)
{
    std::lock_guard<std::mutex> lock(sourceMutex);
    Source() = std::move(source);
}

CD_Player::CD_Player()
{
    // The volume to come back to after a mute; no drive is open yet, so
    // this is full volume until Mute reads the drive.
    savedLeft = 255;
    savedRight = 255;
    theCD_Player = this;
}

CD_Player::~CD_Player()
{
    Exit();
    // A player made later has taken the pointer over, and destroying this one must not clear it.
    if (theCD_Player == this)
        theCD_Player = nullptr;
}

// The state is copied once, so that the tests and the result agree even if another task changes it
// meanwhile. An open door does not block, otherwise Close could never load the tray; kNotReady
// does block and is returned as it is.
long CD_Player::AccessBlocked() const
{
    long status = DVD_status;
    if (status == 0 || status == kNoMedia || status == kMediaChanged || status == kDoorOpen)
        return 0;
    return status;
}

int CD_Player::Init()
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    if (initialised)
        return 0;
    std::shared_ptr<platform::CDDevice> found;
    DeviceSource source;
    {
        // The source is copied under the lock but called outside it, so a slow open holds nobody
        // up and a source may itself call SetDeviceSource.
        std::lock_guard<std::mutex> lock(sourceMutex);
        source = Source();
    }
    // Cleared so that an old error is not taken for the reason no drive was found; if it is still
    // 0 afterwards, ENODEV stands in.
    errno = 0;
    if (source)
        found = source();
    else
        found = platform::OpenHostCDDevice();
    if (!found || !found->IsCDDrive()) {
        if (errno == 0)
            errno = ENODEV;
        if (errno == ENODEV) {
            // No drive at all is a unit without one, not a fault.
            std::snprintf(lastError, sizeof lastError, "%.80s", std::strerror(errno));
            Printf("CD_Player: %s (normal without a CD drive)\n", lastError);
        } else {
            TraceError();
        }
        return -1;
    }
    device = std::move(found);
    Printf("CD_Player: Successfully initialized\n");
    initialised = true;
    B_DEV_status = device->MediaStatus() == 0 ? 0 : kNoMedia;
    return 0;
}

// Drops this object's share of the drive; Init can then open one again.
void CD_Player::Exit()
{
    device.reset();
    initialised = false;
}

bool CD_Player::DoorOpen() const { return DVD_status == kDoorOpen; }
bool CD_Player::DoorClosed() const { return !DoorOpen(); }

int CD_Player::GetMediaStatus()
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    if (!device)
        return -1;
    accessStatus = device->MediaStatus() == 0 ? 0 : kNoMedia;
    return 0;
}

int CD_Player::GetTracks(int *first, int *last)
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    platform::CDTableOfContents toc;
    if (!device || device->ReadTOC(&toc) != 0)
        return -1;
    if (first)
        *first = toc.firstTrack;
    if (last)
        *last = toc.lastTrack;
    return 0;
}

int CD_Player::Play(int first, int last)
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    if (int s = GetMediaStatus())
        return s;
    int lo = 0, hi = 0;
    if (GetTracks(&lo, &hi) != 0)
        return -1;
    // On a disc with tracks 1 to 12, 3 to 5 is accepted, while 5 to 3, 0 to 5 and 3 to 13 are
    // refused. The refusal is only printed and does not reach GetLastError.
    if (last < first || first < lo || last > hi) {
        Printf("CD_Player::Invalid track range\n");
        return -1;
    }
    if (device->PlayTracks(first, 1, last, 1) != 0) {
        TraceError();
        return -1;
    }
    return 0;
}

int CD_Player::PlayFrom(int track)
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    int lo = 0, hi = 0;
    if (GetTracks(&lo, &hi) != 0)
        return -1;
    if (track < lo || track > hi) {
        Printf("CD_Player::Invalid track\n");
        return -1;
    }
    // Plays on to the end of the disc: PlayFrom(4) with 12 tracks becomes Play(4, 12).
    return Play(track, hi);
}

int CD_Player::Pause()
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    if (!device || device->PauseAudio() != 0) {
        TraceError();
        return -1;
    }
    return 0;
}

int CD_Player::Resume()
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    if (!device || device->ResumeAudio() != 0) {
        TraceError();
        return -1;
    }
    return 0;
}

int CD_Player::Stop()
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    if (!device || device->StopAudio() != 0) {
        TraceError();
        return -1;
    }
    return 0;
}

// The outputs are written only on success, so callers must not use them after false.
bool CD_Player::ReadPosition(unsigned *status, unsigned *track)
{
    platform::CDPosition pos;
    if (!device || device->ReadPosition(&pos) != 0)
        return false;
    *status = pos.audioStatus;
    *track = pos.track;
    return true;
}

int CD_Player::CurrentTrack()
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    unsigned status = 0, track = 0;
    if (!ReadPosition(&status, &track))
        return 0;
    // Status 17 counts here but not in IsPaused; 18 counts in both only with a nonzero track. Any
    // other status gives 0, as does a position that cannot be read.
    if ((status >= 1 && status <= 17) || (status == 18 && track != 0))
        return static_cast<int>(track);
    return 0;
}

bool CD_Player::IsPaused()
{
    if (AccessBlocked())
        return false;
    unsigned status = 0, track = 0;
    if (!ReadPosition(&status, &track))
        return false;
    return (status >= 1 && status <= 16) || (status == 18 && track != 0);
}

// False also covers a blocked drive and an unreadable position, so it does not prove that the disc
// is playing.
bool CD_Player::HasCompleted()
{
    if (AccessBlocked())
        return false;
    unsigned status = 0, track = 0;
    if (!ReadPosition(&status, &track))
        return false;
    return status > 18;
}

int CD_Player::IsAudio(int track)
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    platform::CDTableOfContents toc;
    if (!device || device->ReadTOC(&toc) != 0)
        return -1;
    int index = track - toc.firstTrack;
    // The control bytes start at the disc's first track: with first track 1, track 3 uses index 2.
    // The size test covers a table with fewer control bytes than its track range promises.
    if (track < toc.firstTrack || track > toc.lastTrack || index >= static_cast<int>(toc.control.size())) {
        Printf("CD_Player::Track out of range\n");
        return -1;
    }
    return (toc.control[index] & platform::kCDDataTrack) ? 0 : 1;
}

// A readable table of contents is the proof of a disc. Compare the result with 1, because a
// blocking state is nonzero too.
int CD_Player::CheckMediaPresent()
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    platform::CDTableOfContents toc;
    return (device && device->ReadTOC(&toc) == 0) ? 1 : 0;
}

int CD_Player::GetVolume(int *left, int *right)
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    uint8_t l = 0, r = 0;
    if (!device || device->GetVolume(&l, &r) != 0) {
        TraceError();
        return -1;
    }
    if (left)
        *left = l;
    if (right)
        *right = r;
    return 0;
}

int CD_Player::SetVolume(int left, int right)
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    // Without the clamp the cast would wrap: 300 would become 44 instead of 255.
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    if (!device || device->SetVolume(clamp(left), clamp(right)) != 0) {
        TraceError();
        return -1;
    }
    return 0;
}

int CD_Player::Mute()
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    // A second Mute would read back 0 and 0 and lose the volume to return to.
    if (muted)
        return 0;
    int l = 0, r = 0;
    // If the volume cannot be read, the player stays unmuted, since there would be nothing to
    // restore.
    if (GetVolume(&l, &r) != 0)
        return -1;
    savedLeft = l;
    savedRight = r;
    muted = true;
    return SetVolume(0, 0);
}

int CD_Player::UnMute()
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    // Without a Mute before it this does nothing, so the saved values never override a volume in
    // use.
    if (!muted)
        return 0;
    muted = false;
    return SetVolume(savedLeft, savedRight);
}

// A drive that refuses still gives 0; the failure shows only in the error text.
int CD_Player::Eject()
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    if (DoorOpen()) {
        Printf("CD_Player::Door already open.\n");
    } else if (device && device->Eject() != 0) {
        TraceError();
    }
    return 0;
}

int CD_Player::Close()
{
    if (long b = AccessBlocked())
        return static_cast<int>(b);
    if (DoorOpen()) {
        if (device && device->Load() != 0)
            TraceError();
    } else {
        Printf("CD_Player::Door already closed.\n");
    }
    return 0;
}

void CD_Player::GetLastError(char *buffer, int length)
{
    // A buffer below 80 bytes gets nothing and the error is kept. At exactly 80 the text is cut to
    // 79 characters to leave room for the terminator.
    if (!buffer || length < kErrorLength)
        return;
    std::snprintf(buffer, static_cast<size_t>(length), "%.80s", lastError);
    // Each error is handed out once; the next call gives an empty string until something fails
    // again.
    lastError[0] = '\0';
}

// The text comes from errno, so call this straight after the failing call, before anything else
// can change it.
void CD_Player::TraceError()
{
    std::snprintf(lastError, sizeof lastError, "%.80s", std::strerror(errno));
    Printf("CD_Player: %s\n", lastError);
}
