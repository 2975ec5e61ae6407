/*
 * Turns a reply packet's byte and bit into a key code and back again. The tables are fixed data,
 * except that the second model's four variants are copied from one standard form and patched when
 * first needed. KeyAt reads a code by position; FindKey searches the other way, and LocateKey runs
 * it over the front panel's table and then the remote unit's. REMBUS_CustomKeymap changes only an
 * index, which QuelIIButtonMasks reads on each call.
 */
#include "remote/rembus/RemoteKeyMaps.h"

#include <atomic>

#include "remote/LED.h"
#include "rtx/RTXDebug.h"

namespace rembus {

const ButtonMask M_FPButtonMasks[kFPKeyBytes] = {
    {{1, 2, 3, 4, 5, 6, 7, 0}},      {{9, 10, 11, 12, 13, 14, 15, 0}},  {{17, 18, 19, 20, 21, 22, 23, 0}},
    {{59, 60, 55, 58, 57, 0, 0, 0}}, {{61, 62, 63, 64, 65, 66, 67, 0}}, {{8, 16, 24, 0, 68, 0, 0, 0}},
};

// Key 99 stands twice, at byte 8 bit 6 and byte 14 bit 5. KeyAt reports it from both places, while
// FindKey yields byte 8 bit 6.
const ButtonMask M_QuelButtonMasks[kQuelKeyBytes] = {
    {{82, 71, 2, 18, 124, 108, 62, 0}},       {{53, 54, 49, 52, 51, 150, 151, 0}},
    {{69, 70, 85, 73, 91, 102, 64, 0}},       {{81, 8, 7, 6, 5, 4, 3, 0}},
    {{9, 24, 23, 22, 21, 20, 19, 0}},         {{127, 133, 134, 107, 119, 137, 122, 0}},
    {{121, 140, 120, 132, 131, 145, 146, 0}}, {{110, 111, 112, 97, 109, 66, 99, 0}},
    {{72, 80, 10, 139, 142, 148, 106, 0}},    {{84, 65, 68, 98, 103, 94, 90, 0}},
    {{92, 74, 75, 76, 77, 78, 79, 0}},        {{1, 16, 15, 14, 13, 12, 11, 0}},
    {{17, 135, 141, 123, 136, 138, 143, 0}},  {{125, 126, 128, 129, 130, 99, 144, 0}},
    {{116, 117, 118, 147, 113, 114, 115, 0}}, {{100, 101, 63, 86, 87, 104, 105, 0}},
};

namespace {

// The standard form of the second model's map.
constexpr ButtonMask kQuelIIStandard[kQuelIIKeyBytes] = {
    {{8, 16, 147, 24, 32, 97, 40, 0}},        {{53, 54, 49, 52, 51, 6, 7, 0}},
    {{9, 10, 11, 12, 13, 14, 15, 0}},         {{100, 62, 101, 63, 116, 117, 118, 0}},
    {{17, 18, 19, 20, 21, 22, 23, 0}},        {{25, 26, 27, 28, 29, 30, 31, 0}},
    {{113, 114, 115, 148, 110, 111, 112, 0}}, {{33, 34, 35, 36, 37, 38, 39, 0}},
    {{48, 136, 402, 433, 119, 522, 548, 0}},  {{41, 42, 43, 44, 45, 46, 47, 0}},
    {{109, 90, 66, 99, 135, 141, 123, 0}},    {{395, 396, 397, 398, 399, 400, 401, 0}},
    {{93, 411, 488, 490, 394, 431, 432, 0}},  {{138, 143, 139, 127, 133, 134, 107, 0}},
    {{91, 413, 414, 415, 417, 416, 418, 0}},  {{420, 421, 422, 423, 424, 425, 427, 0}},
    {{130, 72, 102, 131, 489, 104, 5, 0}},    {{137, 122, 124, 125, 126, 128, 129, 0}},
    {{82, 84, 65, 68, 98, 103, 94, 0}},       {{69, 70, 85, 151, 88, 429, 92, 0}},
    {{547, 144, 142, 121, 140, 120, 132, 0}}, {{64, 71, 73, 74, 75, 81, 77, 0}},
    {{79, 80, 517, 86, 87, 106, 105, 0}},     {{145, 146, 108, 1, 2, 3, 4, 0}},
};

struct CustomMaps {
    ButtonMask map[kCustomKeymaps][kQuelIIKeyBytes];
    CustomMaps()
    {
        for (int m = 0; m < kCustomKeymaps; ++m) {
            for (int i = 0; i < kQuelIIKeyBytes; ++i)
                map[m][i] = kQuelIIStandard[i];
            // Packet byte n is entry n - 1.
            if (m == 2 || m == 3)
                for (int b = 4; b <= 6; ++b) {
                    // Index 6 is packet byte 7, whose bits 4 to 6 hold 110 to 112 in the standard
                    // form. With b = 5 this puts 117 in place of 111, and the next line puts 111
                    // where 117 was, so no code is lost.
                    map[m][6].key[b] = 116 + uint32_t(b - 4);  // 7, 8, 9
                    map[m][3].key[b] = 110 + uint32_t(b - 4);  // 1, 2, 3
                }
            if (m == 1 || m == 3) {
                map[m][1].key[3] = 49;  // PLAY
                map[m][1].key[2] = 52;  // STOP
            }
        }
    }
};

const CustomMaps &Maps()
{
    // The language runs this construction once even if tasks race to the first call. Nothing
    // writes the maps afterwards, so a pointer handed out keeps showing the same map after another
    // is selected.
    static const CustomMaps maps;
    return maps;
}

std::atomic<int> gMapInUse{0};
std::atomic<int> gMapSelected{0};

}  // namespace

const ButtonMask *QuelIIButtonMasks() { return Maps().map[gMapInUse.load(std::memory_order_acquire)]; }

const ButtonMask *QuelIIButtonMasks(int map) { return Maps().map[map >= 0 && map < kCustomKeymaps ? map : 0]; }

uint32_t KeyAt(const ButtonMask *map, int keyBytes, int byte, int bit)
{
    if (!map || byte < 1 || byte > keyBytes || bit < 0 || bit > 6)
        return 0;
    return map[byte - 1].key[bit];
}

bool FindKey(const ButtonMask *map, int keyBytes, uint32_t key, int *byte, int *bit)
{
    // 0 marks an empty position, so a search for it would match a gap. On false, byte and bit are
    // left untouched.
    if (!map || key == 0)
        return false;
    for (int i = 0; i < keyBytes; ++i)
        for (int b = 0; b < 7; ++b)
            if (map[i].key[b] == key) {
                *byte = i + 1;
                *bit = b;
                return true;
            }
    return false;
}

bool LocateKey(uint32_t key, bool remoteModelII, bool remotePresent, int *device, int *byte, int *bit)
{
    // A code can be on both devices, and the panel wins: key 1 gives device 0, byte 1, bit 0,
    // though the first-model map also has it at byte 12 bit 0.
    if (FindKey(M_FPButtonMasks, kFPKeyBytes, key, byte, bit)) {
        *device = 0;
        return true;
    }
    if (!remotePresent)
        return false;
    const bool found = remoteModelII ? FindKey(QuelIIButtonMasks(), kQuelIIKeyBytes, key, byte, bit)
                                     : FindKey(M_QuelButtonMasks, kQuelKeyBytes, key, byte, bit);
    if (found)
        *device = 1;
    return found;
}

}  // namespace rembus

int REMBUS_CustomKeymap(int map)
{
    static const char *const kNames[rembus::kCustomKeymaps] = {"Standard", "MCI Transport", "MCI Locator",
                                                               "MCD Transport & Locator"};
    const bool known = map >= 0 && map < rembus::kCustomKeymaps;
    RTXDebug::Printf("Using %s keymap\n", known ? kNames[map] : "Unknown");
    rembus::gMapSelected.store(map, std::memory_order_relaxed);
    // An unknown value such as 7 selects map 0 here, because the index is used unchecked;
    // gMapSelected, the lights call and the return value all carry the 7.
    rembus::gMapInUse.store(known ? map : 0, std::memory_order_release);
    DISPLAY_CustomLEDmap(map);
    return map;
}

int REMBUS_CustomKeymapInUse() { return rembus::gMapSelected.load(std::memory_order_relaxed); }
