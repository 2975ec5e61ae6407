// The remote unit's reply: header 0x90, the key bytes (24 on the second
// model, 16 on the first), the jog wheel's 7-bit count, checksum (27 or 19
// bytes). The model is detected from the replies (see SlavePacket): while
// detecting, REMBUS_remoteConnected is 0 and the mouse may jog; once found,
// the key map and the light buffers follow the model and the custom key
// map is applied again. Found again as the same model, the unit's keys are
// compared with its last good reply, so no release is lost to detection.
#pragma once

#include "remote/rembus/ButtonPacket.h"

class WheelDecoder;

class QuelPacket : public ButtonPacket {
public:
    static constexpr unsigned char kHeader = 0x90;
    static constexpr int kLengthII = 27;
    static constexpr int kLengthI = 19;
    explicit QuelPacket(WheelDecoder *wheel);
    void Process() override;
    void ResetAutoDetect() override;
    void AutoDetect(int replyLength) override;

protected:
    const ButtonMask *Map() const override;

private:
    // A release for every key the last good reply showed held (by the map
    // in use), and those keys up.
    void ReleaseHeld();

    WheelDecoder *wheel;
    bool modelII = true;
};
