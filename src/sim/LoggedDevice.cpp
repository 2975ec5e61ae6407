#include "sim/LoggedDevice.h"

namespace sim {

void RequestLog::Add(const DeviceRequest &request)
{
    std::lock_guard<std::mutex> g(mutex);
    if (requests.size() >= kMaxRequests)
        requests.erase(requests.begin());
    requests.push_back(request);
}

std::vector<DeviceRequest> RequestLog::Requests() const
{
    std::lock_guard<std::mutex> g(mutex);
    return requests;
}

size_t RequestLog::Count() const
{
    std::lock_guard<std::mutex> g(mutex);
    return requests.size();
}

void RequestLog::Clear()
{
    std::lock_guard<std::mutex> g(mutex);
    requests.clear();
}

}  // namespace sim
