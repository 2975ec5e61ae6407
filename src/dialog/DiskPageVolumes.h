// What the disk pages ask of a volume slot: the volume, its drive label for
// the LCD, and whether the engine has it mounted as an audio disk.
#pragma once

#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "volume/FileVolume.h"

namespace diskpage {

inline FileVolume *VolumeOf(int id)
{
    FileSystem *fs = theFileSystem;
    return fs ? fs->Volume(id) : nullptr;
}

// "?" for a slot without a volume.
inline const char *LabelOf(int id)
{
    FileVolume *v = VolumeOf(id);
    return v ? v->DriveLabel() : "?";
}

inline bool MountedByEngine(int id)
{
    RI8 *engine = theRI8;
    return engine && engine->IsMountedAudioVolume(id);
}

}  // namespace diskpage
