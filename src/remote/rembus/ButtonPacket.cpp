/*
 * Turns differences between the key bytes of two replies into button events, once the base class
 * has processed the packet.
 */
#include "remote/rembus/ButtonPacket.h"

ButtonPacket::ButtonPacket(unsigned char h, int len, const char *n, int bytes, const ButtonMask *m)
    : SlavePacket(h, len, n), keyBytes(bytes), map(m)
{}

void ButtonPacket::Process()
{
    SlavePacket::Process();
    const ButtonMask *keys = Map();
    for (int i = 1; i <= keyBytes && i < length; ++i) {
        // Old 0x7F against new 0x7D leaves 0x02: only bit 1 changed, and it now reads 0, so a
        // press (1) goes out.
        const unsigned changed = unsigned(newData[size_t(i)] ^ oldData[size_t(i)]) & 0x7F;
        if (!changed)
            continue;
        for (int bit = 0; bit < 7; ++bit) {
            if (!(changed & (1u << bit)))
                continue;
            const uint32_t key = rembus::KeyAt(keys, keyBytes, i, bit);
            if (key != 0)
                SendButton(key, (newData[size_t(i)] >> bit) & 1 ? 2 : 1);
        }
    }
}
