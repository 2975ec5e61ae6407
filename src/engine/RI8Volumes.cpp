// RI8: the mounted volume and the audio folder of a volume id, where the
// record-recovery tick and its region writer take them from.
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "volume/DirMatch.h"
#include "volume/FileVolume.h"

FileVolume *RI8::Volume(int id) const
{
    if (!theFileSystem || id < 0 || id >= FileSystem::kNumVolumes)
        return nullptr;
    FileVolume *volume = theFileSystem->Volume(id);
    return volume && volume->IsMounted() ? volume : nullptr;
}

Directory *RI8::AudioDir(int id) const
{
    FileVolume *volume = Volume(id);
    if (!volume || !volume->RootDir())
        return nullptr;
    DirMatch match;
    if (volume->InitFindFirst(&match, "\\AUDIO", 0x20) != 0)
        return nullptr;
    DirEntry *e = match.FindFirst(0);
    Directory *audio = nullptr;
    if (!e || volume->GetDir(&audio, e, match.Dir()) != 0)
        return nullptr;
    return audio;
}
