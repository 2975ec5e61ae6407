/*
 * Routes the engine's SCSI calls to whichever implementation is installed, falling back to one
 * static forwarder. Callers ask Get() for the interface; it reads an atomic pointer that Install()
 * writes, and null selects the forwarder. The forwarder keeps no state and tests G_SCSI in each
 * call, so a manager that comes up later is used without another Install().
 */
#include "zu2424/EngineScsi.h"

#include <atomic>

#include "scsi/SDevice.h"

namespace {

// Forwards to the recorder's SCSI manager; with none (a unit whose SCSI
// layer is not up) every target answers as absent and every command fails.
class ManagerScsi : public EngineScsi {
public:
    int32_t AllowMediaRemoval(unsigned char a, unsigned char t) override
    {
        return G_SCSI != nullptr ? int32_t(G_SCSI->AllowMediaRemoval(a, t)) : kNoManager;
    }
    int32_t PreventMediaRemoval(unsigned char a, unsigned char t) override
    {
        return G_SCSI != nullptr ? int32_t(G_SCSI->PreventMediaRemoval(a, t)) : kNoManager;
    }
    unsigned char DoInquiry(unsigned char a, unsigned char t, unsigned char *buffer) override
    {
        return G_SCSI != nullptr ? static_cast<unsigned char>(G_SCSI->DoInquiry(a, t, buffer)) : 255;
    }
    int32_t EjectMedia(unsigned char a, unsigned char t) override
    {
        return G_SCSI != nullptr ? int32_t(G_SCSI->EjectMedia(a, t)) : kNoManager;
    }
    int32_t GetLastBlock(unsigned char a, unsigned char t) override
    {
        // The result is a block number, not a status, so the fallback is 0 rather than kNoManager.
        return G_SCSI != nullptr ? G_SCSI->GetLastBlock(a, t) : 0;
    }
    void InitializeSCSIBus(unsigned char a) override
    {
        if (G_SCSI != nullptr)
            (void)G_SCSI->InitializeSCSIBus(a);
    }
    bool IsLowLevelFormatted(unsigned char a, unsigned char t, unsigned long *error) override
    {
        if (G_SCSI == nullptr) {
            // The caller may pass a null `error` here. Stored as unsigned long, kNoManager becomes
            // the largest value of that type, not a negative one.
            if (error != nullptr)
                *error = kNoManager;
            return false;
        }
        return G_SCSI->IsLowLevelFormatted(a, t, error) != 0;
    }
    bool MediaPresent(unsigned char a, unsigned char t, unsigned long *) override
    {
        return G_SCSI != nullptr && G_SCSI->MediaPresent(a, t) != 0;
    }
    bool MediaProtected(unsigned char a, unsigned char t, unsigned long *) override
    {
        return G_SCSI != nullptr && G_SCSI->MediaProtected(a, t) != 0;
    }
    int32_t Read(unsigned char a, unsigned char t, unsigned long block, unsigned long count, unsigned char *buffer,
                 unsigned long *done) override
    {
        // Without a manager neither `buffer` nor `done` is written, so the result has to be looked
        // at before either is used.
        return G_SCSI != nullptr ? int32_t(G_SCSI->Read(a, t, block, count, buffer, done)) : kNoManager;
    }
    int32_t ReadCapacity(unsigned char a, unsigned char t, unsigned long *blockSize) override
    {
        return G_SCSI != nullptr ? int32_t(G_SCSI->ReadCapacity(a, t, blockSize)) : kNoManager;
    }
    void SCSIReset(unsigned char a) override
    {
        if (G_SCSI != nullptr)
            (void)G_SCSI->SCSIReset(a);
    }
    int32_t StartStop(unsigned char a, unsigned char t, unsigned char) override
    {
        return G_SCSI != nullptr ? int32_t(G_SCSI->StartStop(a, t)) : kNoManager;
    }
    bool TestUnitReady(unsigned char a, unsigned char t) override
    {
        return G_SCSI != nullptr && G_SCSI->TestUnitReady(a, t) != 0;
    }

private:
    static constexpr int32_t kNoManager = -1;
};

ManagerScsi gManagerScsi;
std::atomic<EngineScsi *> gInstalled{nullptr};

}  // namespace

EngineScsi &EngineScsi::Get()
{
    // Loaded once, so the null test and the dereference see the same pointer even if Install()
    // runs in between.
    EngineScsi *s = gInstalled.load(std::memory_order_acquire);
    return s != nullptr ? *s : gManagerScsi;
}

// The release store pairs with the acquire load in Get(), so a thread that picks up `scsi` sees it
// fully built. The object must outlive its last use through Get().
void EngineScsi::Install(EngineScsi *scsi) { gInstalled.store(scsi, std::memory_order_release); }
