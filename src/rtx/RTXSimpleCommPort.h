// The thin handle on one of the host's own serial ports that the remote-bus
// tasks read and write directly, blocking with the port's read timeout
// (2 s). A handle without a device answers every call without touching the
// host: reads wait 2 s and return 0, writes report every byte as written.
#pragma once

#include <string>

namespace platform {
class SerialPort;
}

class RTXSimpleCommPort {
public:
    // Takes ownership of the port object (null: no device).
    explicit RTXSimpleCommPort(platform::SerialPort *port);
    ~RTXSimpleCommPort();
    RTXSimpleCommPort(const RTXSimpleCommPort &) = delete;
    RTXSimpleCommPort &operator=(const RTXSimpleCommPort &) = delete;

    int Open(const char *name);
    void Close();
    long Read(void *buffer, unsigned long count);
    long WaitForInput();
    long Write(const void *data, unsigned long count);
    int SetDataRate(int bitsPerSecond);
    void ClearInput();
    void ClearOutput();
    bool HasDevice() const { return port != nullptr; }
    long DataRate() const;
    // Writes take the time a real line at the data rate would (for a
    // pseudo-terminal to a simulated device; see platform::SerialPort).
    void LineTiming(bool on);
    // The line's wait left to the writer's own sleep, and how long the line
    // is busy with what was written (platform::SerialPort); 0 without a
    // device or line timing.
    void DeferLineWait(bool on);
    long long LineBusyUs() const;

private:
    friend class RTXCommPort;
    platform::SerialPort *port;
    // The device this handle holds against a second handle on it ("" for
    // none): set by RTXCommPort::GetSimplePort.
    std::string held;
};
