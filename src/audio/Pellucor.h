// The classic and Plus card kinds: the firmware load of the driver core,
// the interface chip registers through commands 33 and 34, and the word
// transfers. Configuration, transport, play-list and disk commands build
// on this class.
#pragma once

#include "audio/Tovel.h"

class Pellucor : public Tovel {
public:
    Pellucor() = default;

    err::Code Initialize(int adaFlag) override;
    // The chip's status register (the value comes back in bits 16 and up
    // of the reply); the caller's value is untouched on failure.
    err::Code ReadOlfin(int reg, int *value, int card, int useCachedStatus) override;
    // The chip's control register.
    err::Code WriteOlfin(int reg, int value, int card) override;
    // Request 114 with {words, count, 0}; err::CommandTimedOut with no card
    // open.
    err::Code TransmitWords(const uint32_t *words, int count, int unused, int card) override;
    // Request 113, or 115 when `form` is non-zero; err::CommandTimedOut with
    // no card open.
    err::Code ReceiveWords(uint32_t *words, int count, int form, int card) override;
};
