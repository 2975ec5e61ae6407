// A serial device of the host, driven through termios. The unit
// configuration names the devices ("serial_port_0" ... "serial_port_7");
// tests use pseudo-terminals.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Status.h"

namespace platform {

class SerialPort {
public:
    enum Parity { NoParity, OddParity, EvenParity };

    // The configured devices, in index order (at most `max`): fills `table`
    // with unopened port objects and sets `count`.
    static void Scan(SerialPort **table, int max, int *count);
    // Closes and destroys the table's objects.
    static void Release(SerialPort **table, int max, int *count);
    // The device name of a configured index ("" when none): the override
    // when one is set, else the unit configuration's.
    static std::string DeviceName(int index);
    // Puts a device in place of the configured one of an index (a
    // simulated peer's pseudo-terminal); an empty name takes it away.
    static void DeviceOverride(int index, const std::string &device);

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // A descriptor (> 0) or a negative status.
    // The descriptor (above 0) on success. Only a character device whose
    // terminal set-up succeeds is kept: anything else (a regular file, a
    // device that is no terminal) gives kNotATerminal and nothing stays
    // open; a name that cannot be opened gives the open's status.
    static constexpr int kNotATerminal = B_BAD_VALUE;
    int Open(const std::string &device);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int SetDataRate(long bitsPerSecond);
    int SetDataBits(int bits);  // 7 or 8
    int SetStopBits(int bits);  // 1 or 2
    int SetParity(Parity parity);
    void SetBlocking(bool blocking) { blocking_ = blocking; }
    void SetTimeout(int64_t microseconds) { timeoutUs_ = microseconds; }
    // Blocking: waits up to the timeout for data, then reads what has
    // arrived (up to `count`) at once; returns bytes read (0 on timeout) or
    // a negative status.
    long Read(void *buffer, unsigned long count);
    long Write(const void *data, unsigned long count);
    // Waits up to the timeout for input, then the count of bytes waiting.
    long WaitForInput();
    void ClearInput();
    void ClearOutput();
    long DataRate() const { return rate_.load(std::memory_order_relaxed); }
    // Line timing for a device without a line of its own (a pseudo-terminal
    // to a simulated peer): the bytes leave at the data rate (10 bits a
    // byte), and a write returns once all but the last 16 bytes queued
    // would have left the line, as a UART's transmitter with its 16-byte
    // buffer holds its writer. A writer of single bytes so never waits for
    // each byte in turn. Off by default.
    static constexpr int kLineFifoBytes = 16;
    void LineTiming(bool on) { lineTiming_ = on; }
    bool LineTiming() const { return lineTiming_; }
    // Line timing with the wait deferred to the writer: a write waits only
    // until the line has taken the writes before it (all but the last 16
    // bytes), then returns without waiting for its own bytes, and
    // LineBusyUs says how long it would have held its writer. A writer that
    // sleeps after its write anyway (the remote bus transmitter between
    // frames) adds that to its sleep and wakes once instead of twice; its
    // bytes keep the line's pace either way. Off by default.
    void DeferLineWait(bool on) { deferLineWait_ = on; }
    // Microseconds until all but the last 16 bytes written have left the
    // line: 0 without line timing, or once they have.
    int64_t LineBusyUs() const;

private:
    int Apply();
    void WaitForLine(unsigned long bytes);
    int fd_ = -1;
    // Changed by the task that reads the line while another writes to it.
    std::atomic<long> rate_{38400};
    int dataBits_ = 8;
    int stopBits_ = 1;
    Parity parity_ = NoParity;
    bool blocking_ = true;
    int64_t timeoutUs_ = 2'000'000;
    bool lineTiming_ = false;
    bool deferLineWait_ = false;
    int64_t lineFreeAtUs_ = 0;  // monotonic time the line is idle again
};

}  // namespace platform
