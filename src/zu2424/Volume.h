// The engine's volumes as the volume manager sees them: a named place with a
// kind, an optional device, a partition, space counters, write protection
// and waveform support. The full volume interface (data sets, folders,
// project walks) builds on this base; here it holds what the manager calls.
//
// A volume is a string hash node under its name, so a VolumeList finds it
// by name. Volume kinds whose storage is not built yet answer as empty.
#pragma once

#include <cstdint>

#include "zu2424/EngineTypes.h"
#include "zu2424rt/TwFIFOList.h"
#include "zu2424rt/TwHashTable.h"

class DeviceHandle;
class TrackQueryList;

class Volume : public TwStringHashNode {
public:
    Volume(const char *name, VolumeType type, DeviceHandle *handle = nullptr, unsigned char partition = 0);
    ~Volume() override = default;

    const char *GetName() const { return Name(); }
    virtual VolumeType GetVolumeType() { return mType; }
    DeviceHandle *GetDeviceHandle() const { return mHandle; }
    unsigned char GetPartition() const { return mPartition; }

    // Bytes of the whole volume, as the manager set them at mount.
    virtual long long GetTotalSpace() { return mTotalSpace; }
    void SetTotalSpace(long long bytes) { mTotalSpace = bytes; }
    // Free bytes as the medium reports them now (the base keeps no medium:
    // the last stored figure).
    virtual long long GetAvailableSpace() { return mSpaceAvailable; }
    // Stores the free space the manager last learnt.
    void SetSpaceAvailable(long long bytes) { mSpaceAvailable = bytes; }
    // Free bytes a user can fill.
    virtual long long GetUserSpaceAvailable() { return mSpaceAvailable; }
    // The free space last stored; the argument is not used.
    virtual long long GetLastAvailableSpace(unsigned char) { return mSpaceAvailable; }

    bool IsWriteProtected() const { return mWriteProtected; }
    void SetWriteProtect(unsigned char on) { mWriteProtected = on != 0; }

    virtual bool SupportsWaveForms() { return false; }
    // Prepares the volume's waveform data; 0 on success.
    virtual int32_t InitWaveFormVol() { return 0; }

    virtual EDLFormat GetDefaultEDLFormat() { return kEDLOpenRI; }
    // Adds the volume's tracks in `format` to `list`; nothing here.
    virtual void FillQueryList(EDLFormat format, TrackQueryList *list);

private:
    VolumeType mType;
    DeviceHandle *mHandle;  // not owned: the manager's device list owns it
    unsigned char mPartition;
    long long mTotalSpace = 0;
    long long mSpaceAvailable = 0;
    bool mWriteProtected = false;
};

// The engine's volume in memory (kind 0).
class MemoryVolume : public Volume {
public:
    explicit MemoryVolume(const char *name) : Volume(name, kMemoryVolume) {}
};

// A volume of the host's file system (kind 1).
class StandardVolume : public Volume {
public:
    StandardVolume(const char *name, DeviceHandle *handle) : Volume(name, kNonStdVolume, handle) {}
    static Volume *Creator(const char *name, DeviceHandle *handle) { return new StandardVolume(name, handle); }
    // "boot[%ld]" of the creation time of "/boot", made once.
    static const char *DefaultNativeVolumeName();
};

// A partition of a Mac disk on the SCSI bus (kind 3).
class MACVolume : public Volume {
public:
    MACVolume(const char *name, DeviceHandle *handle, unsigned char partition)
        : Volume(name, kHFSVolume, handle, partition)
    {}
};

// One of the recorder's own volumes (table 8).
class mxMorvaVolume : public Volume {
public:
    mxMorvaVolume(const char *name, DeviceHandle *handle) : Volume(name, kMorvaVolume, handle) {}
};

// The volumes of one kind: found by exact name, walked in order of
// addition. Adding and removing never delete; destroying the list deletes
// the volumes still in it. The volume manager's table lock guards it.
class VolumeList : public TwStringHashTable {
public:
    VolumeList() : TwStringHashTable(7, false) {}
    ~VolumeList() override;

    void AddVolume(Volume *volume);
    void RemoveVolume(Volume *volume);
    Volume *FindVolume(const char *name);
    Volume *GetFirstVolume() { return mOrder.Head(); }
    Volume *GetNextVolume(Volume *volume) { return mOrder.GetNext(volume); }
    uint32_t Count() const { return mOrder.Size(); }

private:
    TwFIFOList<Volume> mOrder;
};
