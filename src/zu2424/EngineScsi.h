// The SCSI operations the interchange engine uses, behind an interface of
// its own: the product form forwards to the recorder's SCSI manager
// (G_SCSI), a test installs a scripted one. Every call is made under the
// volume manager's bus I/O lock of the SCSI bus. The adapter byte is passed
// on and ignored below.
#pragma once

#include <cstdint>

class EngineScsi {
public:
    virtual ~EngineScsi() = default;

    virtual int32_t AllowMediaRemoval(unsigned char adapter, unsigned char target) = 0;
    virtual int32_t PreventMediaRemoval(unsigned char adapter, unsigned char target) = 0;
    // The peripheral device type (0, 1, 5 or 7), or 255 for no device.
    virtual unsigned char DoInquiry(unsigned char adapter, unsigned char target, unsigned char *buffer) = 0;
    virtual int32_t EjectMedia(unsigned char adapter, unsigned char target) = 0;
    virtual int32_t GetLastBlock(unsigned char adapter, unsigned char target) = 0;
    virtual void InitializeSCSIBus(unsigned char adapter) = 0;
    virtual bool IsLowLevelFormatted(unsigned char adapter, unsigned char target, unsigned long *error) = 0;
    virtual bool MediaPresent(unsigned char adapter, unsigned char target, unsigned long *error) = 0;
    virtual bool MediaProtected(unsigned char adapter, unsigned char target, unsigned long *error) = 0;
    virtual int32_t Read(unsigned char adapter, unsigned char target, unsigned long block, unsigned long count,
                         unsigned char *buffer, unsigned long *done) = 0;
    virtual int32_t ReadCapacity(unsigned char adapter, unsigned char target, unsigned long *blockSize) = 0;
    virtual void SCSIReset(unsigned char adapter) = 0;
    virtual int32_t StartStop(unsigned char adapter, unsigned char target, unsigned char start) = 0;
    virtual bool TestUnitReady(unsigned char adapter, unsigned char target) = 0;

    // The interface the engine uses: the installed one, else the product
    // form.
    static EngineScsi &Get();
    // Installs `scsi` (not owned); null goes back to the product form.
    static void Install(EngineScsi *scsi);
};
