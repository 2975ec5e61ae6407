// The front panel's reply: header 0xC0, six key bytes, checksum (8 bytes).
#pragma once

#include "remote/rembus/ButtonPacket.h"

class FPPacket : public ButtonPacket {
public:
    static constexpr unsigned char kHeader = 0xC0;
    static constexpr int kLength = 8;
    FPPacket();
};
