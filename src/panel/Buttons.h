// The recorder's key codes, 0 to 601, shared by the front panel, remote
// units, keyboard mapping, on-screen buttons, macros and key logs: their
// names (stored in macro and key-log files), the character a key types,
// which keys repeat when held, and class tests by range.
#pragma once

#include <cstdint>

class Buttons {
public:
    static constexpr uint32_t kCodes = 602;

    static void Init();
    static void Quit() {}

    // A code outside 0..601 reads as unnamed, types nothing and does not
    // repeat.
    static const char *Name(uint32_t code);
    static int ToAscii(uint32_t code);
    static int IsAscii(uint32_t code) { return ToAscii(code); }
    static bool IsRepeat(uint32_t code);
    // The lowest code whose name is exactly `name`; 0 when none.
    static uint32_t ButtonValue(const char *name);
    // 1..8 for the play and record macro keys, else 0.
    static int WhichMacro(uint32_t code);

    static bool IsTrack(uint32_t c) { return c >= 1 && c <= 48; }
    static bool IsTransport(uint32_t c) { return c >= 49 && c <= 60; }
    static bool Is2ndFunc(uint32_t c) { return c >= 69 && c <= 73; }
    static bool IsFootSwitch(uint32_t c) { return c >= 104 && c <= 106; }
    static bool IsNumeric(uint32_t c) { return c >= 109 && c <= 118; }
    static bool IsAlpha(uint32_t c) { return c >= 119 && c <= 144; }
    static bool IsAlphaNum(uint32_t c) { return c >= 109 && c <= 144; }
    static bool IsPrint(uint32_t c)
    {
        return (c >= 108 && c <= 148) || (c >= 456 && c <= 471) || (c >= 535 && c <= 546);
    }
    static bool IsSpecial(uint32_t c) { return c >= 175 && c <= 187; }
    static bool IsMacro(uint32_t c) { return c >= 395 && c <= 410; }
    static bool IsPlayMacro(uint32_t c) { return c >= 395 && c <= 402; }
    static bool IsRecordMacro(uint32_t c) { return c >= 403 && c <= 410; }

    // Codes the shell itself uses.
    enum : uint32_t { NULL_KEY = 0, PLAY = 49, STOP = 52, QUIT_MORVA = 175 };
};
