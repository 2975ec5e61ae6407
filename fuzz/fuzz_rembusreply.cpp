// The remote bus's return line as the recorder reads it: any bytes, split
// by the receiver into front-panel and remote-unit replies, through the
// packets' checksum, key comparison, model detection and jog wheel, with
// the custom key map and the touchscreen lock switched by the input
// itself. Whatever comes, every key event names a key code of the table
// and a press or a release, and the remote unit is detected as one of its
// two models or not at all.
#include <cstdint>
#include <cstdlib>

#include "panel/MorvaEvent.h"
#include "remote/rembus/QuelPacket.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/rembus/RemoteBusPeers.h"
#include "remote/rembus/RemoteBusReceiver.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

namespace {
int gLock = 0;
int gKeymap = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    RemoteBusPeers peers;
    peers.queueEvent = [](const MorvaEvent &e, int limit) {
        if (e.Type() == 1 || e.Type() == 2) {
            if (e.Button() > 601 || limit != 0)
                std::abort();
        } else if (e.Type() != 3 || limit != 20) {
            std::abort();
        }
        return 1;
    };
    peers.pressButton = [](int key) {
        if (key < 0 || key > 601)
            std::abort();
    };
    peers.customKeymap = [] { return gKeymap; };
    peers.touchscreenLockMode = [] { return gLock; };
    rembus::InstallPeers(peers);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the maps, the lock and how the bytes are read.
    gKeymap = data[0] & 3;
    gLock = (data[0] >> 2) & 1;
    const size_t step = size_t(data[1] % 29) + 1;
    data += 2;
    size -= 2;
    RemoteBusTransmitter tx(nullptr);
    RemoteBusReceiver rx(nullptr, &tx, (data - 2)[0] >> 3 & 1);
    for (size_t at = 0; at < size; at += step) {
        const size_t n = size - at < step ? size - at : step;
        // A zero-length piece stands for a silent read.
        if (data[at] == 0x00 && n == 1)
            rx.IdlePass();
        else
            rx.Feed(data + at, long(n));
    }
    auto *quel = static_cast<QuelPacket *>(rx.Device(1));
    const int expected = quel->ExpectedLength();
    if (expected != 19 && expected != 27)
        std::abort();
    if (!quel->Detecting() && REMBUS_remoteConnected != 1)
        std::abort();
    return 0;
}
