#include "remote/rembus/QuelPacket.h"

#include "remote/Display.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/rembus/RemoteBusPeers.h"
#include "remote/rembus/WheelDecoder.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

QuelPacket::QuelPacket(WheelDecoder *w)
    : ButtonPacket(kHeader, kLengthII, "Quel", rembus::kQuelIIKeyBytes, nullptr), wheel(w)
{}

const ButtonMask *QuelPacket::Map() const { return modelII ? rembus::QuelIIButtonMasks() : rembus::M_QuelButtonMasks; }

void QuelPacket::Process()
{
    ButtonPacket::Process();
    const int at = keyBytes + 1;
    if (wheel && at < length)
        wheel->Process(oldData[size_t(at)], newData[size_t(at)]);
}

void QuelPacket::ReleaseHeld()
{
    const ButtonMask *keys = Map();
    for (int i = 1; i <= keyBytes && i < length; ++i) {
        const unsigned held = ~unsigned(oldData[size_t(i)]) & 0x7F;
        for (int bit = 0; bit < 7; ++bit)
            if (held & (1u << bit))
                if (const uint32_t key = rembus::KeyAt(keys, keyBytes, i, bit))
                    SendButton(key, 2);
        oldData[size_t(i)] = 0x7F;
    }
}

void QuelPacket::ResetAutoDetect()
{
    SlavePacket::ResetAutoDetect();
    if (detecting)
        return;
    detecting = 1;
    REMBUS_remoteConnected = 0;
    shortReplyPoint = length - kLengthI;
    expectedLength = length;
    RTXDebug::Printf("Auto detecting Quel ...\n");
    REMBUS_ConfigureMouseJog(0, -1);
}

void QuelPacket::AutoDetect(int replyLength)
{
    detecting = 0;
    shortReplyPoint = 0;
    shortVote = false;
    longVote = false;
    REMBUS_remoteConnected = 1;
    expectedLength = replyLength;
    const bool foundII = replyLength == kLengthII;
    // The keys stand as the last good reply showed them: the dialogs were
    // told of those presses. The same model found again (a missed reply, a
    // silence of the host) keeps comparing with that reply, so a key let
    // go meanwhile still reaches them as a release and one still held
    // sends nothing. Another model's keys sit elsewhere: each key the old
    // map shows held is released first, and the new map starts all up.
    if (foundII != modelII) {
        ReleaseHeld();
        // The new map's key bytes reach past the old one's (the old wheel
        // byte among them): every byte starts all up.
        for (auto &b : oldData)
            b = 0x7F;
    }
    modelII = foundII;
    MORVA_veroZadirFlag = modelII ? 1 : 0;
    RTXDebug::Printf("Auto detecting Quel %s\n", modelII ? "II" : "I");
    REMBUS_ConfigureMouseJog(1, -1);
    keyBytes = modelII ? rembus::kQuelIIKeyBytes : rembus::kQuelKeyBytes;
    // The wheel's byte (after the key bytes) and the rest start afresh.
    for (size_t i = size_t(keyBytes) + 1; i < oldData.size(); ++i)
        oldData[i] = 0x7F;
    // The reset count is no reading of the wheel: the first reply after a
    // detection sets where the wheel stands, so a unit found again after a
    // silence does not jog by the distance from the reset value.
    if (wheel)
        wheel->Prime();
    if (Display *display = theDisplay)
        display->Reset();
    rembus::InitFilters();
    REMBUS_CustomKeymap(rembus::CustomKeymapPref());
}
