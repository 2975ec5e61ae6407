/*
 * Plays an audio CD drive in memory, with one mutex over the disc, the door, the playback state
 * and the volumes. Device calls check in a fixed order, first the errno set by FailWith, then,
 * where the disc itself is needed, whether one lies behind a closed door; they give 0, or -1 with
 * errno set. No time passes here: a play stays running or paused until FinishPlay, a stop, an
 * eject or a change of disc or door ends it.
 */
#include "sim/SimCDDrive.h"

#include <cerrno>

namespace sim {

using Lock = std::lock_guard<std::mutex>;

SimCDDrive::SimCDDrive() = default;

// The new disc starts with no play under way, so the status of the disc before it can't be taken
// for its own.
void SimCDDrive::InsertDisc(int firstTrack, const std::vector<uint8_t> &control)
{
    Lock lock(mutex_);
    discIn_ = true;
    doorOpen_ = false;
    firstTrack_ = firstTrack;
    control_ = control;
    status_ = platform::kCDAudioNoStatus;
    track_ = 0;
}

void SimCDDrive::RemoveDisc()
{
    Lock lock(mutex_);
    discIn_ = false;
    control_.clear();
    status_ = platform::kCDAudioNoStatus;
    track_ = 0;
}

// Opening ends a play; closing leaves the status alone and makes a disc still in the tray readable
// again.
void SimCDDrive::SetDoorOpen(bool open)
{
    Lock lock(mutex_);
    doorOpen_ = open;
    if (open) {
        status_ = platform::kCDAudioNoStatus;
        track_ = 0;
    }
}

bool SimCDDrive::DoorOpen() const
{
    Lock lock(mutex_);
    return doorOpen_;
}

// Without a play running or paused this changes nothing.
void SimCDDrive::FinishPlay()
{
    Lock lock(mutex_);
    if (status_ == platform::kCDAudioPlaying || status_ == platform::kCDAudioPaused) {
        status_ = platform::kCDAudioCompleted;
        track_ = 0;
    }
}

void SimCDDrive::FailWith(int err)
{
    Lock lock(mutex_);
    failErrno_ = err;
}
int SimCDDrive::EjectCount() const
{
    Lock lock(mutex_);
    return ejects_;
}
int SimCDDrive::LoadCount() const
{
    Lock lock(mutex_);
    return loads_;
}
int SimCDDrive::PlayCount() const
{
    Lock lock(mutex_);
    return plays_;
}

void SimCDDrive::LastPlay(int *startTrack, int *startIndex, int *endTrack, int *endIndex) const
{
    Lock lock(mutex_);
    *startTrack = playStart_[0];
    *startIndex = playStart_[1];
    *endTrack = playEnd_[0];
    *endIndex = playEnd_[1];
}

uint8_t SimCDDrive::LeftVolume() const
{
    Lock lock(mutex_);
    return left_;
}
uint8_t SimCDDrive::RightVolume() const
{
    Lock lock(mutex_);
    return right_;
}
uint8_t SimCDDrive::AudioStatus() const
{
    Lock lock(mutex_);
    return status_;
}

// Comes before any other check or change, so a call that fails here isn't counted and leaves the
// state as it was.
bool SimCDDrive::Fails()
{
    if (failErrno_ == 0)
        return false;
    errno = failErrno_;
    return true;
}

// A disc behind an open door counts as no medium, like an empty tray.
bool SimCDDrive::Readable()
{
    if (!discIn_ || doorOpen_) {
        errno = ENOMEDIUM;
        return false;
    }
    return true;
}

int SimCDDrive::MediaStatus()
{
    Lock lock(mutex_);
    if (Fails())
        return -1;
    return Readable() ? 0 : -1;
}

// The disc stays in the open tray: discIn_ is kept, so Load makes it readable again.
int SimCDDrive::Eject()
{
    Lock lock(mutex_);
    if (Fails())
        return -1;
    ++ejects_;
    doorOpen_ = true;
    status_ = platform::kCDAudioNoStatus;
    track_ = 0;
    return 0;
}

int SimCDDrive::Load()
{
    Lock lock(mutex_);
    if (Fails())
        return -1;
    ++loads_;
    doorOpen_ = false;
    return 0;
}

int SimCDDrive::ReadTOC(platform::CDTableOfContents *toc)
{
    Lock lock(mutex_);
    if (Fails() || !Readable())
        return -1;
    if (control_.empty()) {
        errno = EIO;
        return -1;
    }
    toc->firstTrack = firstTrack_;
    // First track 1 with 12 control fields gives 1 + 12 - 1 = 12.
    toc->lastTrack = firstTrack_ + static_cast<int>(control_.size()) - 1;
    toc->control = control_;
    return 0;
}

int SimCDDrive::PlayTracks(int startTrack, int startIndex, int endTrack, int endIndex)
{
    Lock lock(mutex_);
    if (Fails() || !Readable())
        return -1;
    int last = firstTrack_ + static_cast<int>(control_.size()) - 1;
    // The range tests must come first: they keep the index into control_ in bounds. With tracks 1
    // to 12, start 3 reads control_[2]; with no tracks, last is below firstTrack_ and every range
    // is refused before the lookup.
    if (startTrack < firstTrack_ || endTrack > last || endTrack < startTrack ||
        (control_[startTrack - firstTrack_] & platform::kCDDataTrack)) {
        errno = EINVAL;
        return -1;
    }
    ++plays_;
    playStart_[0] = startTrack;
    playStart_[1] = startIndex;
    playEnd_[0] = endTrack;
    playEnd_[1] = endIndex;
    status_ = platform::kCDAudioPlaying;
    track_ = startTrack;
    return 0;
}

// Needs neither a disc nor a play, so stopping twice is no error.
int SimCDDrive::StopAudio()
{
    Lock lock(mutex_);
    if (Fails())
        return -1;
    status_ = platform::kCDAudioNoStatus;
    track_ = 0;
    return 0;
}

int SimCDDrive::PauseAudio()
{
    Lock lock(mutex_);
    if (Fails())
        return -1;
    // Only a running play can be paused; a second pause in a row fails.
    if (status_ != platform::kCDAudioPlaying) {
        errno = EINVAL;
        return -1;
    }
    status_ = platform::kCDAudioPaused;
    return 0;
}

int SimCDDrive::ResumeAudio()
{
    Lock lock(mutex_);
    if (Fails())
        return -1;
    if (status_ != platform::kCDAudioPaused) {
        errno = EINVAL;
        return -1;
    }
    status_ = platform::kCDAudioPlaying;
    return 0;
}

int SimCDDrive::ReadPosition(platform::CDPosition *position)
{
    Lock lock(mutex_);
    if (Fails() || !Readable())
        return -1;
    position->audioStatus = status_;
    // The start track of the play for as long as it lasts, then 0.
    position->track = static_cast<uint8_t>(track_);
    return 0;
}

int SimCDDrive::SetVolume(uint8_t left, uint8_t right)
{
    Lock lock(mutex_);
    if (Fails())
        return -1;
    left_ = left;
    right_ = right;
    return 0;
}

int SimCDDrive::GetVolume(uint8_t *left, uint8_t *right)
{
    Lock lock(mutex_);
    if (Fails())
        return -1;
    *left = left_;
    *right = right_;
    return 0;
}

}  // namespace sim
