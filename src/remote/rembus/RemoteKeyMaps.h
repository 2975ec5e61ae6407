// The key maps of the remote-bus devices: for each key byte of a reply
// packet, the key code on each of bits 0 to 6 (0: no key; entry 7 is always
// 0). The front panel's map and the remote unit's first-model map are fixed;
// the second model's map comes in four custom forms (REMBUS_CustomKeymap):
// maps 2 and 3 swap the number pad's rows 1-2-3 and 7-8-9, maps 1 and 3 swap
// PLAY and STOP.
//
// Threads: the maps in use are chosen by one atomic word, so a reader (the
// receiver of either bus) always sees one whole map, never half of a swap.
#pragma once

#include <cstdint>

struct ButtonMask {
    uint32_t key[8];
};

namespace rembus {
constexpr int kFPKeyBytes = 6;
constexpr int kQuelKeyBytes = 16;
constexpr int kQuelIIKeyBytes = 24;
constexpr int kCustomKeymaps = 4;

extern const ButtonMask M_FPButtonMasks[kFPKeyBytes];
extern const ButtonMask M_QuelButtonMasks[kQuelKeyBytes];
// The second model's map in use (the custom map selected last).
const ButtonMask *QuelIIButtonMasks();
// The second model's map in custom form 0 to 3.
const ButtonMask *QuelIIButtonMasks(int map);
// The key code of packet byte `byte` (1 on), bit `bit`, in a map of
// `keyBytes` bytes; 0 outside it.
uint32_t KeyAt(const ButtonMask *map, int keyBytes, int byte, int bit);
// Where a key lies in a map: its packet byte (1 on) and bit, false when the
// map has no such key (the first place when it has it twice).
bool FindKey(const ButtonMask *map, int keyBytes, uint32_t key, int *byte, int *bit);
// Where a key is on the bus's devices, as a panel presses it: the front
// panel's map first (device 0), then the remote unit's (device 1) for its
// model and the custom map in use. False for a key on neither.
bool LocateKey(uint32_t key, bool remoteModelII, bool remotePresent, int *device, int *byte, int *bit);
}  // namespace rembus

// Selects the remote unit's custom key map (0 "Standard", 1 "MCI Transport",
// 2 "MCI Locator", 3 "MCD Transport & Locator"; any other value is logged as
// "Unknown" and keeps the standard rows), logs "Using %s keymap", moves the
// PLAY and STOP lights to match, and returns its argument.
int REMBUS_CustomKeymap(int map);
// The map last selected.
int REMBUS_CustomKeymapInUse();
