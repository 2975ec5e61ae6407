// A simulated device that keeps a log of the requests it was given, so tests
// can see what a driver sent: each Control call with its request number,
// block address and length, and each transfer with its position and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/InheritingMutex.h"
#include "sim/DeviceTable.h"

namespace sim {

struct DeviceRequest {
    enum Kind { Control, Read, Write, ReadPos, WritePos };
    Kind kind = Control;
    uint32_t command = 0;         // Control: the request number
    const void *block = nullptr;  // Control: the caller's block
    size_t length = 0;            // Control: the length as passed; transfers: bytes
    int64_t position = 0;         // ReadPos, WritePos
};

class RequestLog {
public:
    void Add(const DeviceRequest &request);
    // The requests kept, oldest first.
    std::vector<DeviceRequest> Requests() const;
    size_t Count() const;
    void Clear();
    // At most this many requests are kept; older ones are dropped.
    static constexpr size_t kMaxRequests = 4096;

private:
    // Taken by every request, the real-time audio thread's too: it
    // inherits priority, as the device table's lock does.
    mutable platform::InheritingMutex mutex;
    std::vector<DeviceRequest> requests;  // guarded by mutex
    size_t oldest = 0;                    // guarded by mutex: the oldest entry once full
};

class LoggedDevice : public Device {
public:
    RequestLog &Log() { return log; }

protected:
    void LogControl(uint32_t command, const void *block, size_t length)
    {
        log.Add({DeviceRequest::Control, command, block, length, 0});
    }
    void LogTransfer(DeviceRequest::Kind kind, int64_t position, size_t size)
    {
        log.Add({kind, 0, nullptr, size, position});
    }

private:
    RequestLog log;
};

}  // namespace sim
