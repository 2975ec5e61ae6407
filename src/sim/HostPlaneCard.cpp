#include "sim/HostPlaneCard.h"

namespace sim {

void HostPlaneCard::SetInput(int channel, ChannelInput input)
{
    std::lock_guard<std::mutex> g(mutex);
    plane.SetInput(channel, input);
}

void HostPlaneCard::SetOutput(std::shared_ptr<OutputFile> file)
{
    std::lock_guard<std::mutex> g(mutex);
    plane.SetOutput(std::move(file));
}

void HostPlaneCard::SetCapture(bool on)
{
    std::lock_guard<std::mutex> g(mutex);
    plane.SetCapture(on);
}

std::vector<unsigned char> HostPlaneCard::Capture(int channel) const
{
    std::lock_guard<std::mutex> g(mutex);
    return plane.Capture(channel);
}

uint64_t HostPlaneCard::Periods() const
{
    std::lock_guard<std::mutex> g(mutex);
    return plane.Periods();
}

uint64_t HostPlaneCard::LateBuffers() const
{
    std::lock_guard<std::mutex> g(mutex);
    return plane.LateBuffers();
}

uint64_t HostPlaneCard::LostRecords() const
{
    std::lock_guard<std::mutex> g(mutex);
    return plane.LostRecords();
}

uint64_t HostPlaneCard::RecordsTaken() const
{
    std::lock_guard<std::mutex> g(mutex);
    return recordsTaken;
}

}  // namespace sim
