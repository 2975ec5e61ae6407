// The recorder's own drive bays as the running program sees them: the
// disks the streaming engine found as devices 0 to 9 are the bays' disks,
// held in the volume slots of the same numbers ('0' to '9'), which the
// engine mounts its recording disk from.
#pragma once

namespace drivebays {

// Gives every drive-bay slot whose device is a disk that device, so the
// engine can mount it. Slots that already have a device keep it. Runs once
// the file system has scanned its devices.
void Attach();

// One line per drive-bay disk: its audio volume with label, size and free
// space, and whether it is the disk the engine records to; a disk without
// an audio volume says so. A disk the engine has not mounted is mounted
// for the look and let go again, with nothing written.
void Report();

}  // namespace drivebays
