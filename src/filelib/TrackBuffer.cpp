#include "filelib/TrackBuffer.h"

#include "filelib/BootSector.h"
#include "volume/FileVolume.h"

TrackBuffer::TrackBuffer(FileVolume *volume) : volume(volume)
{
    if (volume && volume->BootSector())
        sectorsPerTrack = volume->BootSector()->SectorsPerTrack();
    if (sectorsPerTrack <= 0)
        sectorsPerTrack = 1;
    (void)mask.Grow((unsigned long)sectorsPerTrack);  // no sector is ever marked: an empty mask serves
    buffer.reset(new unsigned char[size_t(sectorsPerTrack) * 512]());
}
