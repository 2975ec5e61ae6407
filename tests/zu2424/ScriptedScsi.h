// The engine's SCSI operations answered from a script: which targets have a
// medium, and a record of every call with whether the caller held the
// volume manager's SCSI bus lock.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zu2424/EngineScsi.h"
#include "zu2424/VolumeManager.h"

namespace morva::test {

class ScriptedScsi : public EngineScsi {
public:
    struct Call {
        std::string op;
        int target;
        bool underBusLock;
    };

    ScriptedScsi() { EngineScsi::Install(this); }
    ~ScriptedScsi() override { EngineScsi::Install(nullptr); }

    std::set<int> withMedium;
    // The manager whose bus lock the calls should hold (else gVolumeManager).
    VolumeManager *manager = nullptr;

    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> g(lock_);
        return calls_;
    }
    int Count(const std::string &op)
    {
        int n = 0;
        for (const Call &c : Calls())
            n += c.op == op;
        return n;
    }

    int32_t AllowMediaRemoval(unsigned char, unsigned char t) override { return Note("AllowMediaRemoval", t); }
    int32_t PreventMediaRemoval(unsigned char, unsigned char t) override { return Note("PreventMediaRemoval", t); }
    unsigned char DoInquiry(unsigned char, unsigned char t, unsigned char *) override
    {
        Note("DoInquiry", t);
        return 255;
    }
    int32_t EjectMedia(unsigned char, unsigned char t) override { return Note("EjectMedia", t); }
    int32_t GetLastBlock(unsigned char, unsigned char t) override { return Note("GetLastBlock", t); }
    void InitializeSCSIBus(unsigned char) override { Note("InitializeSCSIBus", -1); }
    bool IsLowLevelFormatted(unsigned char, unsigned char t, unsigned long *) override
    {
        Note("IsLowLevelFormatted", t);
        return true;
    }
    bool MediaPresent(unsigned char, unsigned char t, unsigned long *) override
    {
        Note("MediaPresent", t);
        return withMedium.count(t) > 0;
    }
    bool MediaProtected(unsigned char, unsigned char t, unsigned long *) override
    {
        Note("MediaProtected", t);
        return false;
    }
    int32_t Read(unsigned char, unsigned char t, unsigned long, unsigned long, unsigned char *,
                 unsigned long *) override
    {
        return Note("Read", t) - 1;
    }
    int32_t ReadCapacity(unsigned char, unsigned char t, unsigned long *) override
    {
        return Note("ReadCapacity", t) - 1;
    }
    void SCSIReset(unsigned char) override { Note("SCSIReset", -1); }
    int32_t StartStop(unsigned char, unsigned char t, unsigned char) override { return Note("StartStop", t); }
    bool TestUnitReady(unsigned char, unsigned char t) override { return Note("TestUnitReady", t) == 0; }

private:
    // True when the SCSI bus lock of the engine's volume manager is held
    // (by the caller: a lock held elsewhere would have kept it waiting).
    bool BusLockHeld()
    {
        VolumeManager *vm = manager != nullptr ? manager : gVolumeManager;
        if (vm == nullptr)
            return false;
        CMutex *bus = vm->GetBusIOResource(kSCSIBus);
        bool held = false;
        std::thread probe([&] {
            if (bus->TryObtain())
                bus->release();
            else
                held = true;
        });
        probe.join();
        return held;
    }

    int32_t Note(const char *op, int target)
    {
        const bool held = BusLockHeld();
        std::lock_guard<std::mutex> g(lock_);
        calls_.push_back({op, target, held});
        return 0;
    }

    std::mutex lock_;
    std::vector<Call> calls_;
};

}  // namespace morva::test
