// Timing values of the ADAT optical interface, one set per block of 24
// tracks. The layout (18 little-endian 32-bit fields, 72 bytes) is part of
// the preference record's binary image.
#pragma once

#include <cstdint>

class AdatParameters {
public:
    AdatParameters() { FactoryDefaults(); }

    // Every field 0 except the reference pulse source, which is automatic (3).
    void FactoryDefaults()
    {
        InExtendPulseA = InExtendPulseB = InExtendPulseC = 0;
        InExtendDelayA = InExtendDelayB = InExtendDelayC = 0;
        InAlignA = InAlignB = InAlignC = 0;
        RefplsSource = 3;
        SpeedMode = 0;
        UserBitDisable = 0;
        OutExtendPulseA = OutExtendPulseB = OutExtendPulseC = 0;
        OutExtendDelayA = OutExtendDelayB = OutExtendDelayC = 0;
    }

    // A pulse width (a mode and a value) edited as one index 0 to 32:
    //   0 to 15   mode 0x20, value 15 - index
    //   16        mode 0, value unchanged
    //   17 to 32  mode 0x30, value index - 17
    // GetIndex logs a pair outside that table and gives 16; SetIndex changes
    // nothing for an index outside 0 to 32.
    static constexpr int kPulseModeOff = 0, kPulseModeShort = 0x20, kPulseModeLong = 0x30;
    static constexpr int kMaxPulseIndex = 32;
    static int GetIndex(int mode, int value);
    static void SetIndex(int *mode, int *value, int index);

    // In the order of the record. The pulse modes (InExtendPulse*,
    // OutExtendPulse*) are 0, 0x20 or 0x30 and the pulse values
    // (InExtendDelay*, OutExtendDelay*) 0 to 15; SpeedMode and UserBitDisable
    // hold their bits where register 54 has them (bits 2-3, bit 4).
    int32_t InExtendPulseA, InExtendPulseB, InExtendPulseC;
    int32_t InExtendDelayA, InExtendDelayB, InExtendDelayC;
    int32_t InAlignA, InAlignB, InAlignC;
    int32_t RefplsSource;
    int32_t SpeedMode;
    int32_t UserBitDisable;
    int32_t OutExtendPulseA, OutExtendPulseB, OutExtendPulseC;
    int32_t OutExtendDelayA, OutExtendDelayB, OutExtendDelayC;
};

static_assert(sizeof(AdatParameters) == 72, "AdatParameters is a fixed 72-byte block");
