#include "sim/LoggedDevice.h"

namespace sim {

// Once full the log is a ring: the newest request takes the oldest one's
// place, so a device on a busy path (the audio thread's hundred requests a
// period) pays a copy of one request, not a shift of the whole log.
void RequestLog::Add(const DeviceRequest &request)
{
    std::lock_guard g(mutex);
    if (requests.size() < kMaxRequests) {
        requests.push_back(request);
        return;
    }
    requests[oldest] = request;
    oldest = (oldest + 1) % kMaxRequests;
}

std::vector<DeviceRequest> RequestLog::Requests() const
{
    std::lock_guard g(mutex);
    std::vector<DeviceRequest> out;
    out.reserve(requests.size());
    out.insert(out.end(), requests.begin() + long(oldest), requests.end());
    out.insert(out.end(), requests.begin(), requests.begin() + long(oldest));
    return out;
}

size_t RequestLog::Count() const
{
    std::lock_guard g(mutex);
    return requests.size();
}

void RequestLog::Clear()
{
    std::lock_guard g(mutex);
    requests.clear();
    oldest = 0;
}

}  // namespace sim
