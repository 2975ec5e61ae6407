// Where the unit's files live. Every fixed path of the recorder ("/boot/home",
// the archive partition "/Archive", the settings folder, "drivers", ...) is
// mapped below one root folder, the unit's home: $MORVA_ROOT, else
// $XDG_DATA_HOME/morva, else ~/.local/share/morva.
#pragma once

#include <string>

namespace platform {

enum class Folder {
    Root,      // the unit's home itself
    BootHome,  // "/boot/home"
    Settings,  // the common settings folder ("/boot/home/config/settings")
    Archive,   // the archive partition ("/Archive")
    Drivers,   // card firmware images
    Devices,   // images and state of the simulated hardware
};

// The unit's home folder (no trailing slash), always an absolute path (a
// relative one is taken from the current folder). Read from the environment
// on each call so tests can point it elsewhere.
std::string UnitRoot();
// Makes the home's environment setting an absolute path with its links
// resolved, once at start-up (before any thread starts): every later path
// of the home then compares as the host resolves it.
void ResolveUnitRoot();

// The host path of a fixed folder.
std::string FolderPath(Folder folder);

// The host path of a path of the recorder: an absolute path is placed under
// the unit's home (with the fixed folders mapped as above); a relative path
// is returned unchanged.
std::string MapPath(const std::string &recorderPath);

// Resolves the "." and ".." parts of an absolute path as text (empty parts
// dropped, no trailing "/"); false when a ".." would climb above "/".
bool ResolveDotSegments(const std::string &path, std::string *out);

// Where a recorder path lands, checked before any host call touches it.
enum class Confined {
    Inside,   // a host path inside the unit's home
    Root,     // the unit's home itself
    Outside,  // it leaves the home: refused, nothing may be touched
};
// Whether a symbolic link in the last part of the path is followed: a
// removal or rename acts on the link itself, every other use on what the
// link names.
enum class LastLink { Follow, Keep };

// The one check that keeps the recorder's paths inside the unit's home.
// "." and ".." are resolved as text on the recorder path (climbing above
// its "/" leaves the home), the result is mapped as MapPath does, and a
// symbolic link on the way (and, with Follow, in the last part) that leads
// out of the home makes the path Outside. A relative or empty path names no
// place in the home and is Outside. `hostPath` gets the host path for
// Inside and Root and is left empty for Outside.
Confined ConfineToHome(const std::string &recorderPath, LastLink last, std::string *hostPath);

// ConfineToHome for a path beside one it has just let through, while
// nothing else can change the folders between the two (under the same
// hold of the file system semaphore): when the host folder of the path is
// the host folder of `checkedHostPath`, those folders are not looked at a
// second time and only the last part is (with Follow). Any other path gets
// the whole check. The answers are ConfineToHome's.
Confined ConfineBeside(const std::string &recorderPath, LastLink last, const std::string &checkedHostPath,
                       std::string *hostPath);

// The text step of ConfineToHome alone: "." and ".." resolved and the
// result mapped and kept below the home, with no look at the host file
// system, so a link on the way is not noticed. Outside as ConfineToHome
// says for the text; `hostPath` gets the host path for Inside and Root.
Confined PlaceInHome(const std::string &recorderPath, std::string *hostPath);

// Opens a host path from PlaceInHome with open(2)'s flags and mode in one
// call that fails when any part of the path, from "/" on, is a symbolic
// link: a path with no link at all lies where its text says, inside the
// home, so no other check is needed. Nothing is cached, so a home that is
// moved or replaced is met as it is now. -1 with errno when it could not
// open the file that way (a link on the way, a kernel without the call,
// any failure of the open): the caller then takes the whole check
// (ConfineToHome) and opens by path, so every answer stays that check's.
int OpenWithoutLinks(const std::string &hostPath, int flags, unsigned mode);

// Creates a folder and its parents; true when it exists afterwards.
bool MakeFolders(const std::string &hostPath);

}  // namespace platform
