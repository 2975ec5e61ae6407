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

// The unit's home folder (no trailing slash). Read from the environment on
// each call so tests can point it elsewhere.
std::string UnitRoot();

// The host path of a fixed folder.
std::string FolderPath(Folder folder);

// The host path of a path of the recorder: an absolute path is placed under
// the unit's home (with the fixed folders mapped as above); a relative path
// is returned unchanged.
std::string MapPath(const std::string &recorderPath);

// Creates a folder and its parents; true when it exists afterwards.
bool MakeFolders(const std::string &hostPath);

}  // namespace platform
