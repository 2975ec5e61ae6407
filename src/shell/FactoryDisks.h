// The simulated unit's factory preparation: a default disk image the unit
// builder has just created is formatted as the unit's audio volume (a
// broadcast-wave audio volume of 32 KiB clusters, three to a metacluster,
// with its folders),
// the way a unit leaves the factory. The builder calls the formatter only
// for images it made itself, so an existing disk is never formatted again.
#pragma once

#include <string>

namespace factory {

// Formats a disk image file through the file system's formatter (its
// partition at sector 32, then the volume) and lays out the folders a
// recording disk is mounted by; 0 or an error code. Runs
// before the file system is started: it brings a manager up for the call
// and takes it down again (a running one is left alone: 16).
int FormatAudioDisk(const std::string &imagePath);

// The smallest disk, in MiB, that takes the factory's audio volume: its
// 32 KiB clusters must number at least FAT32's minimum.
unsigned long SmallestAudioDiskMB();

// Installs FormatAudioDisk as the unit builder's disk formatter, with the
// smallest disk it formats.
void InstallDiskFormatter();

}  // namespace factory
