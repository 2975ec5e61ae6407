#include "zu2424/Volume.h"

#include <sys/stat.h>

#include <cstdio>

#include "zu2424/EngineTypes.h"

const char *VolumeTypeName(VolumeType type)
{
    static const char *const kNames[] = {"MEMORY", "NON_STD", "WAVEFRAME", "HFS",
                                         "AKAI",   "FAT-32",  "FAIRLIGHT", "BACKUP"};
    const int i = int(type);
    return i >= 0 && i < int(sizeof kNames / sizeof kNames[0]) ? kNames[i] : "";
}

Volume::Volume(const char *name, VolumeType type, DeviceHandle *handle, unsigned char partition)
    : TwStringHashNode(name), mType(type), mHandle(handle), mPartition(partition)
{}

void Volume::FillQueryList(EDLFormat, TrackQueryList *) {}

const char *StandardVolume::DefaultNativeVolumeName()
{
    static const char *const name = [] {
        struct stat st {};
        const long created = stat("/boot", &st) == 0 ? long(st.st_ctime) : 0;
        static char buffer[cMaxVolumeName + 1];
        std::snprintf(buffer, sizeof buffer, "boot[%ld]", created);
        return buffer;
    }();
    return name;
}

VolumeList::~VolumeList()
{
    // Out of the name table first: its buckets must not reach deleted nodes.
    while (Volume *v = mOrder.GetHead()) {
        Remove(v);
        delete v;
    }
}

void VolumeList::AddVolume(Volume *volume)
{
    Put(volume);
    mOrder.PutTail(volume);
}

void VolumeList::RemoveVolume(Volume *volume)
{
    Remove(volume);
    mOrder.Remove(volume);
}

Volume *VolumeList::FindVolume(const char *name)
{
    if (name == nullptr)
        return nullptr;
    return static_cast<Volume *>(Get(name));
}
