// A reply packet that carries keys: each key byte's bits 0 to 6 are keys
// (0 held down, 1 up) named by the device's key map. Processing a good
// packet compares its key bytes with the last good packet's, byte by byte
// and bit 0 to 6, and sends a press for every key whose bit went to 0 and a
// release for every key whose bit went to 1.
#pragma once

#include "remote/rembus/RemoteKeyMaps.h"
#include "remote/rembus/SlavePacket.h"

class ButtonPacket : public SlavePacket {
public:
    ButtonPacket(unsigned char header, int length, const char *name, int keyBytes, const ButtonMask *map);
    void Process() override;
    int KeyBytes() const { return keyBytes; }

protected:
    // The key map in use (the remote unit's follows the custom map).
    virtual const ButtonMask *Map() const { return map; }

    int keyBytes;
    const ButtonMask *map;
};
