// The sync processor card driver as the interface chip meets it: one object,
// theSPC, made by Create; the firmware word of the card in the MADI slot,
// read without an object. Detection, the FPGA download, the registers and
// the interrupt thread build on this class; until then the card reports
// nothing installed and its start succeeds.
#pragma once

#include <cstdint>

class SyncProcInterface {
public:
    // The MADI card's device file and its register requests.
    static constexpr const char *kMADIDevice = "/dev/misc/morva/madi/1";
    static constexpr unsigned long kReadRegister = 16;
    static constexpr int kVersionRegister = 15;

    virtual ~SyncProcInterface();

    // Makes theSPC when it does not exist; returns it.
    static SyncProcInterface *Create();
    virtual int Initialize() { return 0; }
    virtual int Shutdown() { return 0; }
    // The sync processor kind: 0 none, 1 first, 2 second generation.
    virtual int IsSPC_Installed() { return 0; }
    // True with the MADI card's channels and highest rate.
    virtual bool IsMADI_Installed(int *, unsigned long *) { return false; }
    // Feature flags and the free-wheel flags RestartFreewheel sets.
    virtual int IsSMPTEIn_Installed() { return 0; }
    virtual int IsMTCIn_Installed() { return 0; }
    virtual int IsBiPhaseInFree_Installed() { return 0; }
    virtual int IsSMPTEInFreewheel_Enabled() { return 0; }
    virtual int IsMTCInFreewheel_Enabled() { return 0; }
    virtual int IsBiPhaseInFreewheel_Enabled() { return 0; }
    // Restarts the free-wheel logic on a source (0 timecode, 1 MIDI time
    // code, 2 biphase) with a type.
    virtual void RestartFreewheel(int, int) {}
    virtual void EnableMADIIn() {}
    virtual void DisableMADIIn() {}
    virtual void SetROVAZUrizToMasterForMORVA1() {}
    virtual void SetROVAZUrizToSlaveForMORVA1() {}
    virtual void SetROVAZUrizToConfigurationForMORVA1() {}

    // Opens the MADI device and reads its version word (type in bits 24 to
    // 31, version in bits 16 to 23, 8 to 15 and 0 to 7); 0 when there is
    // no card or the read fails.
    static uint32_t GetInstalledFirmwareVersion();

protected:
    SyncProcInterface();
};

// The sync processor card driver; null until made.
extern SyncProcInterface *theSPC;
