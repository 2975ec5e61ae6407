/*
 * Hands out handles on the host's serial ports and passes their calls on to a
 * platform::SerialPort. GetSimplePort picks the device, opens it, claims its name in gHeld and
 * sets the line parameters; the destructor gives the claim back. Without a device name, or when
 * the open or the claim fails, the caller still gets a handle, but with a null port, so the
 * methods check port before they forward.
 */
#include "rtx/RTXSimpleCommPort.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "platform/SerialPort.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"

namespace {
// The devices a handle holds: one handle per device, so two buses never
// write one line (a port number past the configured ones falls back to
// port 0, which another bus may hold already).
std::mutex gHeldLock;
std::set<std::string> gHeld;  // guarded by gHeldLock

// Gives false when another handle has the device already. Test and claim are one step under the
// lock, so two tasks opening the same device cannot both succeed.
bool Hold(const std::string &device)
{
    std::lock_guard<std::mutex> g(gHeldLock);
    return gHeld.insert(device).second;
}

void Release(const std::string &device)
{
    std::lock_guard<std::mutex> g(gHeldLock);
    gHeld.erase(device);
}
}  // namespace

RTXSimpleCommPort::RTXSimpleCommPort(platform::SerialPort *p) : port(p) {}

RTXSimpleCommPort::~RTXSimpleCommPort()
{
    // The port object is destroyed before the name is released, so no new handle can claim the
    // device while this object still exists. An empty name means no claim was made.
    delete port;
    if (!held.empty())
        Release(held);
}

int RTXSimpleCommPort::Open(const char *name) { return port ? port->Open(name ? name : "") : 0; }

void RTXSimpleCommPort::Close()
{
    if (port)
        port->Close();
}

long RTXSimpleCommPort::Read(void *buffer, unsigned long count)
{
    if (!port) {
        // The pause matches the read timeout GetSimplePort sets, so a task that reads in a loop
        // does not spin without a device.
        RTXTask::Sleepus(2'000'000);
        return 0;
    }
    return port->Read(buffer, count);
}

long RTXSimpleCommPort::WaitForInput() { return port ? port->WaitForInput() : 0; }

long RTXSimpleCommPort::Write(const void *data, unsigned long count)
{
    return port ? port->Write(data, count) : long(count);
}

int RTXSimpleCommPort::SetDataRate(int bps)
{
    if (!port)
        return 0;
    switch (bps) {
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200: return port->SetDataRate(bps);
    // Rates outside the list, such as 1200 or 4800, become 38400 here, although GetSimplePort
    // accepts those two.
    default: return port->SetDataRate(38400);
    }
}

void RTXSimpleCommPort::ClearInput()
{
    if (port)
        port->ClearInput();
}

void RTXSimpleCommPort::ClearOutput()
{
    if (port)
        port->ClearOutput();
}

long RTXSimpleCommPort::DataRate() const { return port ? port->DataRate() : 0; }

void RTXSimpleCommPort::LineTiming(bool on)
{
    if (port)
        port->LineTiming(on);
}

void RTXSimpleCommPort::DeferLineWait(bool on)
{
    if (port)
        port->DeferLineWait(on);
}

long long RTXSimpleCommPort::LineBusyUs() const { return port ? port->LineBusyUs() : 0; }

RTXSimpleCommPort *RTXCommPort::GetSimplePort(PortNumType index, BaudRateType rate, DataBitsType bits, ParityType par,
                                              StopBitsType stop)
{
    int count = numBePorts;
    // With four ports configured, both -1 and 4 select port 0.
    int i = (index < 0 || index >= count) ? 0 : index;
    std::string name = platform::SerialPort::DeviceName(i).substr(0, 32);
    // The handle gets a port object of its own: the table's objects stay the
    // table's, so each is destroyed exactly once.
    auto *serial = new platform::SerialPort;
    int fd = name.empty() ? -1 : serial->Open(name);
    if (name.empty()) {
        // A unit without serial ports in its configuration: normal, said once.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            RTXDebug::Printf("No serial ports configured (normal without a remote bus)\n");
        delete serial;
        return new RTXSimpleCommPort(nullptr);
    }
    if (fd == platform::SerialPort::kNotATerminal) {
        RTXDebug::Printf("Serial port %s refused: not a terminal (of %d)\n", name.c_str(), count);
        delete serial;
        return new RTXSimpleCommPort(nullptr);
    }
    // Hold runs only after a successful open, so a failed open leaves no claim behind. The handle
    // returned here keeps an empty held, so destroying it cannot release the claim of the handle
    // that has the device.
    if (fd <= 0 || !Hold(name)) {
        RTXDebug::Printf("In use--serial port %s (of %d)\n", name.c_str(), count);
        delete serial;
        return new RTXSimpleCommPort(nullptr);
    }
    RTXDebug::Printf("Opening serial port %s (of %d)\n", name.c_str(), count);
    long bps;
    switch (rate) {
    case Baud1200: bps = 1200; break;
    case Baud2400: bps = 2400; break;
    case Baud4800: bps = 4800; break;
    case Baud9600: bps = 9600; break;
    case Baud19200: bps = 19200; break;
    case Baud38400: bps = 38400; break;
    case Baud57600: bps = 57600; break;
    case Baud115200: bps = 115200; break;
    default: bps = 38400; break;
    }
    serial->SetDataRate(bps);
    serial->SetDataBits(bits == Bits8 ? 8 : 7);
    serial->SetStopBits(stop == TwoStopBits ? 2 : 1);
    serial->SetParity(par == OddParity    ? platform::SerialPort::OddParity
                      : par == EvenParity ? platform::SerialPort::EvenParity
                                          : platform::SerialPort::NoParity);
    serial->SetBlocking(true);
    serial->SetTimeout(2'000'000);
    auto *handle = new RTXSimpleCommPort(serial);
    handle->held = name;
    return handle;
}
