#include "remote/rembus/RemoteBusReceiver.h"

#include <chrono>
#include <thread>

#include "platform/Thread.h"
#include "remote/Display.h"
#include "remote/rembus/FPPacket.h"
#include "remote/rembus/QuelPacket.h"
#include "remote/rembus/RemoteBusPeers.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "remote/rembus/WheelDecoder.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSimpleCommPort.h"
#include "rtx/RTXTimer.h"
#include "settings/Options.h"

RemoteBusReceiver::RemoteBusReceiver(RTXSimpleCommPort *p, RemoteBusTransmitter *tx, int lock)
    : RTXTask("RBR:RemoteBusReceiver", 80, 20, 1024), port(p),
      errTimer(std::make_unique<ErrorTimer>(int(MORVA_rbusFlag), "RemBUS")), wheel(std::make_unique<WheelDecoder>()),
      transmitter(tx), lockOut(lock)
{
    RTXTimer::Schedule(errTimer.get());
    Reset();
}

// The task's loop ends before the packets it feeds go: asked to stop and
// woken, it leaves within its read time-out.
RemoteBusReceiver::~RemoteBusReceiver()
{
    StopFlag(1);
    if (ID() != -1)
        platform::Interrupt(ID());
    for (int i = 0; i < 5000 && inMain.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void RemoteBusReceiver::Reset()
{
    slaves.clear();
    slaves.push_back(std::make_unique<FPPacket>());
    slaves.push_back(std::make_unique<QuelPacket>(wheel.get()));
    for (auto &s : slaves) {
        s->ResetAutoDetect();
        s->IsLockedOut(lastLockOut);
    }
    ReportConnected();
    if (Display *display = theDisplay)
        display->Reset();
    rembus::InitFilters();
}

void RemoteBusReceiver::ReportConnected()
{
    if (!transmitter)
        return;
    for (auto &s : slaves)
        transmitter->DeviceConnected(s->HeaderByte(), s->PacketCount() > 0);
}

void RemoteBusReceiver::Feed(const uint8_t *bytes, long count)
{
    for (long i = 0; i < count; ++i)
        Received(bytes[i]);
    ReportConnected();
}

void RemoteBusReceiver::Received(uint8_t byte)
{
    idleCount = 0;
    const int locked = lockOut && rembus::TouchscreenLockMode() != 0 ? 1 : 0;
    if (locked != lastLockOut) {
        for (auto &s : slaves)
            s->IsLockedOut(locked);
        lastLockOut = locked;
    }
    const int n = DeviceCount();
    if (byte & 0x80) {
        for (int l = 0; l < n; ++l) {
            if (slaves[size_t(l)]->HeaderByte() != byte)
                continue;
            // Devices between the last one that answered and this one did
            // not answer their polls.
            for (int d = (current + 1) % n; d != l; d = (d + 1) % n)
                slaves[size_t(d)]->ResetAutoDetect();
            current = l;
            slaves[size_t(l)]->Reset();
            break;
        }
    }
    slaves[size_t(current)]->AddByte(byte, errTimer.get());
}

void RemoteBusReceiver::IdlePass()
{
    if (idleCount++ == 0)
        RTXDebug::Printf("Idle Remote Bus! (Is it dead?)\n");
    for (auto &s : slaves)
        s->ResetAutoDetect();
    // The rate this bus's transmitter paused for, else one asked for with
    // no transmitter to pause.
    int rate = transmitter ? transmitter->PendingBaudRate() : 0;
    if (rate == 0 && !transmitter)
        rate = MORVA_remoteBaudRate;
    if (rate != 0) {
        RTXDebug::Printf("Changing to baud rate of %d\n", rate);
        if (port) {
            port->ClearInput();
            port->ClearOutput();
            port->SetDataRate(rate);
        }
        if (MORVA_remoteBaudRate == rate)
            MORVA_remoteBaudRate = 0;
        Reset();
        current = 0;
        if (transmitter)
            transmitter->Resume();
    }
    ReportConnected();
}

void RemoteBusReceiver::Main()
{
    inMain = true;
    struct Leave {
        std::atomic<bool> &flag;
        ~Leave() { flag = false; }
    } leave{inMain};
    // Without a bus the task parks for good.
    while (!port && !StopFlag()) {
        Stop();
        Sleep(291);
    }
    std::vector<uint8_t> buffer(kReadBuffer);
    long pollsAtByte = transmitter ? transmitter->Polls() : 0;
    while (!StopFlag()) {
        // One wait and one read: whatever has arrived within the port's
        // read time-out, up to the buffer (rather than a look at how many
        // bytes wait and then a read of that many).
        const long r = port->Read(buffer.data(), (unsigned long)kReadBuffer);
        if (StopFlag())
            break;
        if (r == 0 && !port->HasDevice()) {
            // A port without a device (a unit with one bus) has no bus to
            // go silent: its read only waited.
            timeOuts.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (r == 0 && port->HasDevice()) {
            // Nothing within the port's read time-out: the bus is silent
            // when the transmitter's polls went unanswered. A host that held
            // the transmitter back sent none, and its stall is no dead bus.
            // A transmitter paused for a baud rate waits for this pass. (A
            // port without a device waits in its read instead.)
            if (!transmitter || transmitter->PendingBaudRate() != 0 ||
                transmitter->Polls() - pollsAtByte >= kSilentPolls)
                IdlePass();
            timeOuts.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (r < 0)
            Sleep(29);  // a failing port: no busy loop
        if (r <= 0) {
            IdlePass();
        } else {
            if (transmitter)
                pollsAtByte = transmitter->Polls();
            Feed(buffer.data(), r);
        }
    }
}
