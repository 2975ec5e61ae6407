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
