// The staging folders of the jobs with external programs, in the system
// volume's "Temp" folder: "Image Source" (a folder to image that lies on
// a native volume, a disc or the network volume, copied there first),
// "Zip Sources" (files to zip from such volumes) and "Zip" (an archive
// made there before it is copied to such a volume).
#pragma once

#include <string>

namespace staging {

constexpr const char *kImageSource = "Image Source";
constexpr const char *kZipSources = "Zip Sources";
constexpr const char *kZip = "Zip";

// Whether a drive path lies on a volume a program cannot reach directly (a
// native audio or interchange volume, a disc read by the recorder, the
// network volume), so that it is staged; false for a host volume's path
// and for a path that names no volume.
bool OnStagedVolume(const std::string &recorderPath);
// The volume id of a drive path ("1:/USER/X"); -1 without a drive.
int DriveOf(const std::string &recorderPath);
// The recorder path "<letter>:<system files>/Temp/<name>" of the system
// volume; empty without a system volume.
std::string TempFolder(const char *name);
// Empties a staging folder (recorder path on a host volume), making it
// when missing; false when it is not a host folder or cannot be made.
bool FreshFolder(const std::string &recorderPath);
// Removes a staging folder with its contents; nothing when it is not there.
void RemoveFolder(const std::string &recorderPath);
// Copies the folder `source` (any volume) to the new folder `staged`
// (a host volume's recorder path), replacing what was there: 0 or the
// copy's code (the partial copy removed).
int StageFolder(const std::string &source, const std::string &staged);

}  // namespace staging
