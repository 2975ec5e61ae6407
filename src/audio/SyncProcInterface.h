// The sync processor card driver as the audio interface meets it: the
// firmware word of the card in the MADI slot, read without an object.
#pragma once

#include <cstdint>

class SyncProcInterface {
public:
    // The MADI card's device file and its register requests.
    static constexpr const char *kMADIDevice = "/dev/misc/morva/madi/1";
    static constexpr unsigned long kReadRegister = 16;
    static constexpr int kVersionRegister = 15;

    // Opens the MADI device and reads its version word (type in bits 24 to
    // 31, version in bits 16 to 23, 8 to 15 and 0 to 7); 0 when there is
    // no card or the read fails.
    static uint32_t GetInstalledFirmwareVersion();
};
