// The keyboard layer's raw key codes: one number per physical key of a
// standard PC keyboard, 1 (Escape) to 105 (the extra key left of Z on
// international keyboards), laid out row by row as the panel-key mapping
// expects them. SDL reports keys by USB scancode; RawKeyFromScancode turns
// those into raw codes.
#pragma once

#include <cstdint>

namespace platform {

// Codes of the keyboard messages the window layer delivers.
enum KeyMessageCode : uint32_t {
    kKeyDownMessage = 0x4B455944,          // a key went down
    kKeyUpMessage = 0x4B455955,            // a key came up
    kUnmappedKeyDownMessage = 0x554B5944,  // a key without a character went down
    kUnmappedKeyUpMessage = 0x554B5955,    // ... came up
    kPulseMessage = 0x50554C53,            // the window's periodic pulse
};

// A key going down or up, mapped or not (not the pulse).
inline bool IsKeyMessage(uint32_t what)
{
    return what == kKeyDownMessage || what == kKeyUpMessage || what == kUnmappedKeyDownMessage ||
           what == kUnmappedKeyUpMessage;
}

// Raw codes the keyboard filter treats specially.
enum RawKey : int {
    kRawPrintScreen = 14,
    kRawScrollLock = 15,
    kRawPause = 16,
    kRawNumLock = 34,
    kRawCapsLock = 59,
    kRawLeftControl = 92,
    kRawExtra = 105,  // the key left of Z on international keyboards
};

// The raw code of an SDL scancode (the USB HID usage numbers SDL uses);
// 0 for a key without one.
int RawKeyFromScancode(int scancode);

}  // namespace platform
