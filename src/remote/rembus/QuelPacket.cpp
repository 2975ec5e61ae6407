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
    modelII = replyLength == kLengthII;
    MORVA_veroZadirFlag = modelII ? 1 : 0;
    RTXDebug::Printf("Auto detecting Quel %s\n", modelII ? "II" : "I");
    REMBUS_ConfigureMouseJog(1, -1);
    keyBytes = modelII ? rembus::kQuelIIKeyBytes : rembus::kQuelKeyBytes;
    for (auto &b : oldData)
        b = 0x7F;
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
