// A storage device as the interchange engine sees it: its address (device
// address, bus, adapter, partition), state and file-system indicator. The
// volume manager's device lock guards a handle's state, name and counter.
#pragma once

#include <cstdint>
#include <string>

#include "zu2424/EngineTypes.h"
#include "zu2424rt/TwFIFOList.h"

struct HybStorageDeviceSpec {
    HybStorageDeviceSpec(unsigned char address, HybStorageDeviceBusType bus, unsigned char adapter,
                         unsigned char partition)
        : deviceAddress(address), busType(bus), adapter(adapter), partition(partition)
    {}
    unsigned char deviceAddress;
    HybStorageDeviceBusType busType;
    unsigned char adapter;
    unsigned char partition;
};

class DeviceHandle {
public:
    explicit DeviceHandle(const HybStorageDeviceSpec &spec) : mSpec(spec) {}
    virtual ~DeviceHandle() = default;

    unsigned char GetDeviceAddress() const { return mSpec.deviceAddress; }
    void SetDeviceAddress(unsigned char a) { mSpec.deviceAddress = a; }
    HybStorageDeviceBusType GetBusType() const { return mSpec.busType; }
    void SetBusType(HybStorageDeviceBusType b) { mSpec.busType = b; }
    unsigned char GetAdapterId() const { return mSpec.adapter; }
    void SetAdapterId(unsigned char a) { mSpec.adapter = a; }
    unsigned char GetPartition() const { return mSpec.partition; }

    unsigned char GetVolCounter() const { return mVolCounter; }
    void IncVolCounter() { ++mVolCounter; }
    void DecVolCounter()
    {
        if (mVolCounter > 0)
            --mVolCounter;
    }
    FSIndicator GetFSIndicator() const { return mFSIndicator; }
    void SetFSIndicator(FSIndicator f) { mFSIndicator = f; }
    const char *GetFSName() const { return mFSName.c_str(); }
    void SetFSName(const char *name) { mFSName = name != nullptr ? name : ""; }
    DeviceState GetDeviceState() const { return mState; }
    void SetDeviceState(DeviceState s) { mState = s; }
    unsigned short GetDeviceType() const { return mDeviceType; }
    void SetDeviceType(unsigned short t) { mDeviceType = t; }

private:
    HybStorageDeviceSpec mSpec;
    unsigned char mVolCounter = 0;
    FSIndicator mFSIndicator = kFSUnknown;
    std::string mFSName;
    DeviceState mState = kDeviceUnknown;
    unsigned short mDeviceType = 255;
};

// The volume manager's devices in order of discovery; owns the handles.
class DeviceList : public TwFIFOList<DeviceHandle> {};
