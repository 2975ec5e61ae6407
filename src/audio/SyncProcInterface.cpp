#include "audio/SyncProcInterface.h"

#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"

SyncProcInterface *theSPC = nullptr;

SyncProcInterface::SyncProcInterface() { theSPC = this; }

SyncProcInterface::~SyncProcInterface()
{
    if (theSPC == this)
        theSPC = nullptr;
}

SyncProcInterface *SyncProcInterface::Create()
{
    if (!theSPC)
        new SyncProcInterface();
    return theSPC;
}

uint32_t SyncProcInterface::GetInstalledFirmwareVersion()
{
    int handle = RTXDriver::Open(kMADIDevice, 2, 0, 0);
    if (handle < 0)
        return 0;
    uint32_t block[1] = {uint32_t(kVersionRegister)};
    uint32_t word = 0;
    if (RTXDriver::Control(handle, kReadRegister, block, 1) == 0) {
        word = block[0];
        Printf("Firmware Check: Found MADI Card (Type: %02xh Version: %d.%02d.%02d)\n", (word >> 24) & 0xFF,
               int((word >> 16) & 0xFF), int((word >> 8) & 0xFF), int(word & 0xFF));
    }
    RTXDriver::Close(handle);
    return word;
}
